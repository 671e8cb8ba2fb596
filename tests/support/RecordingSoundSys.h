#pragma once
// Sound doubles: a sound resource whose answers the test sets, a playing
// instance whose state the test sets, and a sound system that records every
// play request and hands out such instances. RecordingSoundSys (kNoDevice)
// answers as a machine without an output device.
//
// Register them with AddRecordingSoundTypes (list) in the test file's environment.
#include <string>
#include <vector>

#include "Base/Math/Vector.h"
#include "sound/Sound.h"
#include "sound/SoundSys.h"
#include "types/TypeList.h"
#include "world/EngineNpcMgr.h"

class TestSound : public Sound {
    NS_DECLARE_CLASS(TestSound, Sound)
public:
    TestSound() = default;
    void FillPerceptionEvent(PerceptionEvent& event) const override { event.mValue = mPerceptionValue; }
    int32 GetPerceptionClass() const override { return mPerceptionClass; }
    String GetSubtitleKey() const override { return String(mSubtitleKey.c_str()); }
    void GetForceFeedback(float& strength, float& radius) const override {
        strength = mFeedbackStrength;
        radius = mFeedbackRadius;
    }
    RumbleSettings GetRumbleSettings() const override { return mRumble; }
    float GetDuration() const override { return mDuration; }

    int32 mPerceptionClass = 0;
    float mPerceptionValue = 0.0f;
    std::string mSubtitleKey;
    float mFeedbackStrength = 0.0f;
    float mFeedbackRadius = 0.0f;
    RumbleSettings mRumble;
    float mDuration = 0.0f;
};

class TestSoundInstance : public SoundInstance {
    NS_DECLARE_CLASS(TestSoundInstance, SoundInstance)
public:
    TestSoundInstance() = default;
    RumbleSettings GetRumbleSettings() const override { return mRumble; }
    float GetAmplitude() const override { return mAmplitude; }
    Vector GetPosition() const override { return mWhere; }
    bool IsPlaying() const override { return mPlaying; }
    bool IsLooping() const override { return mLooping; }
    float GetDelta() const override { return mDelta; }
    float GetDuration() const override { return mDuration; }

    RumbleSettings mRumble;
    float mAmplitude = 1.0f;
    Vector mWhere{0, 0, 0, 0};
    bool mPlaying = true;
    bool mLooping = false;
    float mDelta = 0.0f;
    float mDuration = 0.0f;
};

// One play request a sound system received.
struct PlayedSound {
    const Sound* mSound = nullptr;
    WeakPtr<Object> mEmitter;
    Vector mPosition{0, 0, 0, 0};
    float mFirstValue = 0.0f;
    float mGain = 0.0f;
    SmartPtr<TestSoundInstance> mInstance;
};

class RecordingSoundSys : public SoundSys {
    NS_DECLARE_CLASS(RecordingSoundSys, SoundSys)
public:
    static constexpr int32 kNoDevice = -1;
    RecordingSoundSys() = default;
    void Play(SmartPtr<Object>& out, const Sound& sound, const WeakPtr<Object>& emitter, const Vector& position,
              const WeakPtr<Object>&, float firstValue, float gain) override {
        SmartPtr<TestSoundInstance> instance = NewObject<TestSoundInstance>(TestSoundInstance::GetTypeDesc());
        const TestSound* test = ObjectCast<TestSound>(&sound);
        if (test) {
            instance->mRumble = test->mRumble;
            instance->mDuration = test->mDuration;
        }
        instance->mWhere = position;
        mPlayed.push_back({&sound, emitter, position, firstValue, gain, instance});
        out = instance;
    }
    int32 GetDeviceId() const override { return mDevice; }
    void SetDevice(int32 device) override { mDevice = device; }
    void Update(float dt) override { mUpdates.push_back(dt); }
    bool IsPlayingBackgroundMusic() const override { return mMusic; }
    void StopOneShots() override {}
    void Shutdown() override {}
    bool HasMixer() const override { return false; }
    void SetMasterLevel(float) override {}

    int32 mDevice = 0;
    bool mMusic = false;
    std::vector<PlayedSound> mPlayed;
    std::vector<float> mUpdates;
};

// A perception system that keeps what it was told.
class RecordingPerception : public EnginePerceptionSys {
public:
    void Report(const PerceptionEvent& event) override { mEvents.push_back(event); }
    std::vector<PerceptionEvent> mEvents;
};

inline ObjectType* TestSound::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<TestSound, false>("/Tests/Sound/", "TestSound", &Sound::GetTypeDesc);
}
inline ObjectType* TestSoundInstance::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<TestSoundInstance, false>("/Tests/Sound/", "TestSoundInstance",
                                                                    &SoundInstance::GetTypeDesc);
}
inline ObjectType* RecordingSoundSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RecordingSoundSys, false>("/Tests/Sound/", "RecordingSoundSys",
                                                                    &SoundSys::GetTypeDesc);
}

inline void AddRecordingSoundTypes(TypeList& list) {
    list.AddType(TestSound::GetTypeDesc());
    list.AddType(TestSoundInstance::GetTypeDesc());
    list.AddType(RecordingSoundSys::GetTypeDesc());
}
