#pragma once
// SoundSys: a client's sound system as the world uses it. A front (see
// Base/Seam.h) made by type path: the sound driver registers its SoundSysImpl
// ("/NE/Types/Drivers/SoundSysImpl"); NullSoundSys ("/NE/Types/Sound/SoundSys")
// has no output device and plays nothing.
//
// Play starts a sound at a position, following its emitter entity when one
// is given, heard through the world's spatial database (the sound's
// propagation through portals); the second play value becomes the
// instance's gain. Update advances the playing instances once a frame. The
// mixer's master level is in decibels; its floor is kSoundFloorLevel.
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "types/TypeDecl.h"

class Sound;

constexpr float kSoundFloorLevel = -48.0f;

class SoundSys : public Object {
    NS_DECLARE_CLASS(SoundSys, Object)
public:
    ~SoundSys() override = default;
    // The instance that plays (null when nothing plays).
    virtual void Play(SmartPtr<Object>& out, const Sound& sound, const WeakPtr<Object>& emitter,
                      const Vector& position, const WeakPtr<Object>& connectivity, float firstValue,
                      float gain) = 0;
    // The output device; -1 without one.
    virtual int32 GetDeviceId() const = 0;
    virtual void SetDevice(int32 device) = 0;
    virtual void Update(float dt) = 0;
    virtual bool IsPlayingBackgroundMusic() const = 0;
    virtual void StopOneShots() = 0;
    virtual void Shutdown() = 0;
    virtual bool HasMixer() const = 0;
    virtual void SetMasterLevel(float decibels) = 0;

    bool HasDevice() const { return GetDeviceId() != -1; }
};

inline ObjectType* SoundSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SoundSys, true>("/NE/Types/Sound/", "SoundSysInterface",
                                                          &Object::GetTypeDesc);
}

class NullSoundSys : public SoundSys {
    NS_DECLARE_CLASS(NullSoundSys, SoundSys)
public:
    NullSoundSys() = default;
    void Play(SmartPtr<Object>& out, const Sound&, const WeakPtr<Object>&, const Vector&, const WeakPtr<Object>&,
              float, float) override {
        out.Reset();
    }
    int32 GetDeviceId() const override { return -1; }
    void SetDevice(int32) override {}
    void Update(float) override {}
    bool IsPlayingBackgroundMusic() const override { return false; }
    void StopOneShots() override {}
    void Shutdown() override {}
    bool HasMixer() const override { return false; }
    void SetMasterLevel(float) override {}
};

inline ObjectType* NullSoundSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullSoundSys, false>("/NE/Types/Sound/", "SoundSys",
                                                               &SoundSys::GetTypeDesc);
}
