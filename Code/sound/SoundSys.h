#pragma once
// SoundSys: the sound output as a client drives it: the output device, the
// mixer's master level (decibels; the floor is kSoundFloorLevel) and the
// shut-down. NullSoundSys has no device and no mixer.
#include "types/TypeDecl.h"

constexpr float kSoundFloorLevel = -48.0f;

class SoundSys : public Object {
    NS_DECLARE_CLASS(SoundSys, Object)
public:
    ~SoundSys() override = default;
    // -1: the output device failed.
    virtual void SetOutputDevice(int32 device) = 0;
    virtual void Shutdown() = 0;
    virtual bool HasMixer() const = 0;
    virtual void SetMasterLevel(float decibels) = 0;
};

class NullSoundSys : public SoundSys {
    NS_DECLARE_CLASS(NullSoundSys, SoundSys)
public:
    void SetOutputDevice(int32) override {}
    void Shutdown() override {}
    bool HasMixer() const override { return false; }
    void SetMasterLevel(float) override {}
};

inline ObjectType* SoundSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SoundSys, true>("/NE/Types/Sound/", "SoundSysInterface",
                                                          &Object::GetTypeDesc);
}
inline ObjectType* NullSoundSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullSoundSys, false>("/NE/Types/Sound/", "NullSoundSys",
                                                               &SoundSys::GetTypeDesc);
}
