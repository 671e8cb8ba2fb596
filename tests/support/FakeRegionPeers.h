#pragma once
// Doubles of what a region reaches around its players and damage: avatars
// with bounds and a player, players with a connection and a camera
// controller that records what it gets, hit proxies, range searching that
// answers a given list and a wall for rays, a sound whose rumble is set, and
// an input manager that records vibration.
//
// Register them with AddRegionPeerTypes (list) in the test file's environment.
#include <string>
#include <vector>

#include "Base/Math/Geometry.h"
#include "graphics/PostProcessInfo.h"
#include "input/ForceFeedbackEvent.h"
#include "input/InputMgr.h"
#include "physics/PhysicsMgr.h"
#include "physics/Raycast.h"
#include "session/HumanPlayer.h"
#include "sound/Sound.h"
#include "sound/SoundInstance.h"
#include "types/TypeList.h"
#include "world/AvatarProperties.h"
#include "world/BaseAvatar.h"
#include "world/CameraShakeEvent.h"
#include "world/DamageData.h"
#include "world/HitProxy.h"
#include "world/PlayerLink.h"

// One damage record as a victim received it.
struct TakenDamage {
    std::string mVictim;
    int32 mAmount = 0;
    Vector mImpulse{0, 0, 0, 0};
    bool mReplica = false;
    bool mFirstHit = false;
};
inline std::vector<TakenDamage>& DamageLog() {
    static std::vector<TakenDamage> sLog;
    return sLog;
}

class FakeAvatar : public BaseAvatar {
    NS_DECLARE_CLASS(FakeAvatar, BaseAvatar)
public:
    FakeAvatar() = default;
    void GetBounds(Box& out) const override {
        out = Box(GetPosition() - mHalfExtent, GetPosition() + mHalfExtent);
    }
    bool IsLocallyControlled() const override { return mLocallyControlled; }
    float GetDamageScale(int32 kind) const override { return kind == 6 ? mDamageScale : 1.0f; }
    Vector GetHitPartPosition(int32) const override { return GetPosition(); }
    void ApplyAvatarProperties(const AvatarProperties& properties) override {
        mApplied.push_back(properties);
    }
    void OnPostSpawn() override { ++mPostSpawns; }
    bool GetPostProcess(PostProcessInfo& out) const override {
        out = mPostProcess;
        return true;
    }
    void SetPostProcess(const PostProcessInfo& settings) override { mPostProcess = settings; }
    void OnPlayingCinematicChanged() override { ++mCinematicNotices; }
    void MasterDamaged(const DamageData& d) override { DamageLog().push_back({mName, d.mAmount, d.mImpulse, false}); }
    void ReplicaDamaged(const DamageData& d) override { DamageLog().push_back({mName, d.mAmount, d.mImpulse, true}); }

    std::string mName;
    Vector mHalfExtent{0, 0, 0, 0};
    bool mLocallyControlled = false;
    float mDamageScale = 1.0f;
    std::vector<AvatarProperties> mApplied;
    int32 mPostSpawns = 0;
    PostProcessInfo mPostProcess;
    int32 mCinematicNotices = 0;
};

// A plain entity with bounds that records its damage (not an avatar).
class FakeCrate : public Entity {
    NS_DECLARE_CLASS(FakeCrate, Entity)
public:
    FakeCrate() = default;
    void GetBounds(Box& out) const override {
        out = Box(GetPosition() - mHalfExtent, GetPosition() + mHalfExtent);
    }
    void MasterDamaged(const DamageData& d) override { DamageLog().push_back({mName, d.mAmount, d.mImpulse, false}); }
    void ReplicaDamaged(const DamageData& d) override { DamageLog().push_back({mName, d.mAmount, d.mImpulse, true}); }

    std::string mName;
    Vector mHalfExtent{0, 0, 0, 0};
};

class FakeHitProxy : public HitProxy {
    NS_DECLARE_CLASS(FakeHitProxy, HitProxy)
public:
    FakeHitProxy() = default;
    bool TakeDamage(const DamageData& d, bool firstHit) override {
        DamageLog().push_back({mName, d.mAmount, d.mImpulse, false, firstHit});
        return true;
    }
    std::string mName;
};

class FakePlayer : public HumanPlayer, public PlayerLink {
    NS_DECLARE_CLASS(FakePlayer, HumanPlayer)
public:
    FakePlayer() = default;
    int32 GetReplicationRole() const override { return 1; }
    void GetAvatar(WeakPtr<Object>& out) const override { out = mAvatar; }
    int32 GetConnectionIndex() const override { return mConnection; }
    int32 GetPlayerID() const override { return mId; }
    void OnCameraShake(const CameraShakeEvent& event) override { mShakes.push_back(event.mRadius); }
    void CallCameraShake(const uint8* data, uint32 size) override { mShakeCalls.emplace_back(data, data + size); }
    void OnForceFeedback(const ForceFeedbackEvent& event) override {
        ++mFeedback;
        mLastFeedback = event;
    }
    void CallForceFeedback(const ForceFeedbackEvent&) override { ++mFeedbackCalls; }
    void CallPlaySound(const SoundPlayRecord& record) override { mSoundCalls.push_back(record.mPriority); }
    void SetAttachedAvatar(const SmartPtr<Object>& avatar) override { mAttached = avatar; }
    void SetSpawnAnimation(const TypeRes& animation) override { mSpawnAnimation = animation; }

    ForceFeedbackEvent mLastFeedback;
    WeakPtr<Object> mAvatar;
    int32 mConnection = -1;
    int32 mId = -1;
    std::vector<float> mShakes;
    std::vector<std::vector<uint8>> mShakeCalls;
    int32 mFeedback = 0;
    int32 mFeedbackCalls = 0;
    std::vector<int32> mSoundCalls;  // the subtitle priority of each sound sent
    SmartPtr<Object> mAttached;
    TypeRes mSpawnAnimation;
};

// Answers every listed entity to an area query; a ray meets mWall when it is set.
class FakeRanges : public RangeSearchingSrvc {
    NS_DECLARE_CLASS(FakeRanges, RangeSearchingSrvc)
public:
    FakeRanges() = default;
    void CollectInRadius(Array<WeakPtr<Object>>& out, const Vector&, float, const ObjectType*) override {
        for (const WeakPtr<Object>& entity : mFound) out.PushBack(entity);
    }
    bool CastRay(const RaycastQuery& query, RaycastHit& hit) override {
        ++mRays;
        mLastIgnore = query.mIgnore.IsEmpty() ? WeakPtr<Object>() : query.mIgnore[0];
        if (!mWall.Get()) return false;
        hit.mHitEntity = mWall;
        hit.mEntity = mWall;
        return true;
    }
    Array<WeakPtr<Object>> mFound;
    WeakPtr<Object> mWall;
    WeakPtr<Object> mLastIgnore;
    int32 mRays = 0;
};

class FakeSound : public SoundInstance {
    NS_DECLARE_CLASS(FakeSound, SoundInstance)
public:
    FakeSound() = default;
    RumbleSettings GetRumbleSettings() const override { return mRumble; }
    float GetPlayPosition() const override { return mPlayed; }
    float GetAmplitude() const override { return mAmplitude; }
    Vector GetPosition() const override { return mWhere; }
    RumbleSettings mRumble;
    float mPlayed = 0.0f;
    float mAmplitude = 1.0f;
    Vector mWhere{0, 0, 0, 0};
};

// One vibration an input manager was asked for.
struct Vibration {
    float mLow, mHigh, mSeconds;
};

class VibrationInput : public NullInputMgr {
    NS_DECLARE_CLASS(VibrationInput, NullInputMgr)
public:
    VibrationInput() = default;
    void SetVibration(float low, float high, float seconds) override { mVibrations.push_back({low, high, seconds}); }
    std::vector<Vibration> mVibrations;
};

inline ObjectType* FakeAvatar::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<FakeAvatar, false>("/Tests/World/", "FakeAvatar", &BaseAvatar::GetTypeDesc);
}
inline ObjectType* FakeCrate::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<FakeCrate, false>("/Tests/World/", "FakeCrate", &Entity::GetTypeDesc);
}
inline ObjectType* FakeHitProxy::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<FakeHitProxy, false>("/Tests/World/", "FakeHitProxy", &HitProxy::GetTypeDesc);
}
inline ObjectType* FakePlayer::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<FakePlayer, false>("/Tests/World/", "FakePlayer", &HumanPlayer::GetTypeDesc);
}
inline ObjectType* FakeRanges::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<FakeRanges, false>("/Tests/World/", "FakeRanges",
                                                             &RangeSearchingSrvc::GetTypeDesc);
}
inline ObjectType* FakeSound::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<FakeSound, false>("/Tests/World/", "FakeSound", &SoundInstance::GetTypeDesc);
}
inline ObjectType* VibrationInput::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<VibrationInput, false>("/Tests/World/", "VibrationInput",
                                                                 &NullInputMgr::GetTypeDesc);
}

inline void AddRegionPeerTypes(TypeList& list) {
    list.AddType(BaseAvatar::GetTypeDesc());
    list.AddType(HitProxy::GetTypeDesc());
    list.AddType(FakeAvatar::GetTypeDesc());
    list.AddType(FakeCrate::GetTypeDesc());
    list.AddType(FakeHitProxy::GetTypeDesc());
    list.AddType(FakePlayer::GetTypeDesc());
    list.AddType(FakeRanges::GetTypeDesc());
    list.AddType(FakeSound::GetTypeDesc());
    list.AddType(VibrationInput::GetTypeDesc());
}
