#pragma once
// Recording neighbours of a world: entities, managers and players that write
// each call they get into one frame log, so tests can check the order of a
// frame's passes; and a fixture that makes a world of them.
//
// Register the doubles in the test file's environment:
//   class Env : public WorldRegistryEnvironment {
//       void AddMoreTypes(TypeList& list) override { AddRecordingWorldTypes(list); }
//   };
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Seam.h"
#include "effects/EffectsMgr.h"
#include "physics/NullMgr.h"
#include "script/ScriptMgr.h"
#include "session/HumanPlayer.h"
#include "types/TypeList.h"
#include "world/ContextImpl.h"
#include "world/EngineNpcMgr.h"
#include "world/Entity.h"
#include "world/EventScheduler.h"
#include "world/HandleCast.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldFlags.h"

inline std::vector<std::string>& FrameLog() {
    static std::vector<std::string> sLog;
    return sLog;
}
inline void Note(const std::string& line) { FrameLog().push_back(line); }
inline std::string JoinedFrameLog() {
    std::string joined;
    for (const std::string& line : FrameLog()) joined += (joined.empty() ? "" : " ") + line;
    return joined;
}

// Something an entity holds in its animation-player slot.
class FakeAnimationPlayer : public EntityComponent {};

// An entity whose wishes are set by the test and whose updates are logged
// under its tag.
class LogEntity : public Entity {
    NS_DECLARE_CLASS(LogEntity, Entity)
public:
    LogEntity() { mReplicationOverride = RO_ALWAYS; }
    bool WantsMasterUpdate() const override { return mWantsMaster; }
    bool WantsReplicaUpdate() const override { return mWantsReplica; }
    void UpdateMaster(float dt) override {
        Note("master" + Suffix());
        mLastDt = dt;
        ++mMasterUpdates;
    }
    void UpdateReplica(float dt) override {
        Note("replica" + Suffix());
        mLastDt = dt;
    }
    void UpdateAnimation(float dt, bool) override {
        Note("animation" + Suffix());
        mLastDt = dt;
    }
    void PostPhysicsUpdate(float) override { Note("post-physics" + Suffix()); }
    void UpdateAttachmentTransform(bool) override { Note("attachment" + Suffix()); }
    void GiveAnimationPlayer() { GetComponent(kAnimationPlayerSlot) = SmartPtr<EntityComponent>(new FakeAnimationPlayer); }

    bool mWantsMaster = false;
    bool mWantsReplica = false;
    std::string mTag;
    float mLastDt = -1.0f;
    int mMasterUpdates = 0;

private:
    std::string Suffix() const { return mTag.empty() ? "" : ":" + mTag; }
};

inline ObjectType* LogEntity::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<LogEntity, false>("/Tests/World/", "LogEntity", &Entity::GetTypeDesc);
}

class LogMover : public Mover {
    NS_DECLARE_CLASS(LogMover, Mover)
public:
    LogMover() { mReplicationOverride = RO_ALWAYS; }
    bool WantsReplicaUpdate() const override { return true; }
    bool WantsMasterUpdate() const override { return false; }
    void UpdateReplica(float) override { Note("mover"); }
};

inline ObjectType* LogMover::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<LogMover, false>("/Tests/World/", "LogMover", &Mover::GetTypeDesc);
}

// A plain entity (the base's own updates) that a server accepts.
class PlainEntity : public Entity {
    NS_DECLARE_CLASS(PlainEntity, Entity)
public:
    PlainEntity() { mReplicationOverride = RO_ALWAYS; }
};

inline ObjectType* PlainEntity::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<PlainEntity, false>("/Tests/World/", "PlainEntity", &Entity::GetTypeDesc);
}

class RecordingPlayer : public HumanPlayer {
    NS_DECLARE_CLASS(RecordingPlayer, HumanPlayer)
public:
    RecordingPlayer() = default;
    int32 GetReplicationRole() const override { return 1; }
    void UpdateMasterFrame(float) override { Note("player-master"); }
    void UpdateReplicaFrame(float) override { Note("player-replica"); }
};

inline ObjectType* RecordingPlayer::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RecordingPlayer, false>("/Tests/World/", "RecordingPlayer",
                                                                  &HumanPlayer::GetTypeDesc);
}

class RecordingPhysics : public NullMgr {
    NS_DECLARE_CLASS(RecordingPhysics, NullMgr)
public:
    RecordingPhysics() = default;
    void SetPauseMode(bool paused) override { mPaused = paused; }
    bool IsPaused() const override { return mPaused; }
    void Simulate(float) override { Note("physics"); }
    void FinishFrame() override { Note("physics-finish"); }
    void AddStepListener(const SmartPtr<Object>& listener) override { mListeners.push_back(listener.Get()); }
    void RemoveStepListener(const SmartPtr<Object>& listener) override {
        std::erase(mListeners, listener.Get());
    }
    void UnregisterJoint(const SmartPtr<Object>& joint) override { mUnregisteredJoints.push_back(joint.Get()); }
    std::vector<Object*> mListeners;
    std::vector<Object*> mUnregisteredJoints;

private:
    bool mPaused = false;
};

inline ObjectType* RecordingPhysics::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RecordingPhysics, false>("/Tests/World/", "RecordingPhysics",
                                                                   &NullMgr::GetTypeDesc);
}

class RecordingNpcs : public EngineNpcMgr {
    NS_DECLARE_CLASS(RecordingNpcs, EngineNpcMgr)
public:
    RecordingNpcs() = default;
    void Init(const WeakPtr<Context>&) override {}
    void Update(float) override { Note("npcs"); }
    void RegisterAvatar(const WeakPtr<Object>& entity, bool avatar) override {
        mRegistered.push_back({entity.Get(), avatar});
    }
    void UnregisterAvatar(const WeakPtr<Object>& entity) override { mUnregistered.push_back(entity.Get()); }
    std::vector<std::pair<Object*, bool>> mRegistered;
    std::vector<Object*> mUnregistered;
};

inline ObjectType* RecordingNpcs::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RecordingNpcs, false>("/Tests/World/", "RecordingNpcs",
                                                                &EngineNpcMgr::GetTypeDesc);
}

class RecordingEffects : public EffectsMgr {
    NS_DECLARE_CLASS(RecordingEffects, EffectsMgr)
public:
    RecordingEffects() = default;
    void Init(const WeakPtr<Context>&) override {}
    void Update(float) override { Note("effects"); }
    void PlayImpactEffect(Symbol, const Vector&, const Vector&) override { Note("impact-effect"); }
    void RemoveAllEffects() override { Note("remove-all-effects"); }
};

inline ObjectType* RecordingEffects::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RecordingEffects, false>("/Tests/World/", "RecordingEffects",
                                                                   &EffectsMgr::GetTypeDesc);
}

class RecordingScripts : public NullScriptMgr {
public:
    void Update(float, float) override { Note("scripts"); }
};

// Fires "events" when the world's event queue runs it.
class EventProbe : public Object {
public:
    void Fire() { Note("events"); }
};

inline void AddRecordingWorldTypes(TypeList& list) {
    list.AddType(LogEntity::GetTypeDesc());
    list.AddType(LogMover::GetTypeDesc());
    list.AddType(PlainEntity::GetTypeDesc());
    list.AddType(RecordingPlayer::GetTypeDesc());
    list.AddType(RecordingPhysics::GetTypeDesc());
    list.AddType(RecordingNpcs::GetTypeDesc());
    list.AddType(RecordingEffects::GetTypeDesc());
}

// A world whose level is still loading.
class LoadingContext : public ContextImpl {
public:
    bool IsLoading() const override { return true; }
};

// A world of recording managers: Make(side) initialises the region without
// managers of its own and installs the recording ones, a replication
// manager and the entity passes.
class RecordingWorldFixture : public ::testing::Test {
protected:
    void SetUp() override { FrameLog().clear(); }
    void TearDown() override {
        if (mWorld) mWorld->Clear();
        mRegion.Reset();
        mWorld.Reset();
        SetSharedWorld(false);
        SetSharedReplicaPass(false);
        FrameLog().clear();
    }

    void Make(int32 side, bool loading = false) {
        if (mWorld) mWorld->Clear();
        mWorld = loading ? SmartPtr<ContextImpl>(NewObject<LoadingContext>(ContextImpl::GetTypeDesc()))
                         : NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        mWorld->SetRegionMgr(mRegion);
        ASSERT_TRUE(mRegion->Init(WeakPtr<Context>(mWorld), side, 0));
        mWorld->SetPhysicsMgr(NewObject<RecordingPhysics>(RecordingPhysics::GetTypeDesc()));
        mWorld->SetNpcMgr(NewObject<RecordingNpcs>(RecordingNpcs::GetTypeDesc()));
        mWorld->SetEffectsMgr(NewObject<RecordingEffects>(RecordingEffects::GetTypeDesc()));
        mWorld->SetEventScheduler(CreateEventScheduler());
        mRegion->SetNetManagers(WeakPtr<Object>(mReplication), WeakPtr<Object>());
        mRegion->SetStateFlags(RegionMgr::kStateEntityPasses, true);
    }

    template <class T>
    SmartPtr<T> Spawn(const Vector& position = Vector(0, 0, 0), int32 kind = 0) {
        EntityCreateArgs args(T::GetTypeDesc(), position, Quaternion());
        args.mKind = kind;
        SmartPtr<Object> made = mRegion->CreateEntityHandle(args);
        return HandleCast<T>(made);
    }

    void ScheduleEventProbe() {
        mWorld->GetEventScheduler()->ScheduleCallback(ScheduledCallback(mProbe, &EventProbe::Fire),
                                                      0.0f, WeakPtr<Object>(mProbe));
    }

    SmartPtr<ContextImpl> mWorld;
    SmartPtr<RegionMgrImpl> mRegion;
    SmartPtr<Object> mReplication = NewObject<Object>(nullptr);
    SmartPtr<EventProbe> mProbe = NewObject<EventProbe>(nullptr);
    RecordingScripts mScripts;
    SeamScope<ScriptMgrSeam> mScriptScope{&mScripts};
};
