#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/AnimationMgr.h"
#include "effects/EffectsMgr.h"
#include "graphics/NullGraphicsSys.h"
#include "input/InputMgr.h"
#include "net/ReplicationMgr.h"
#include "net/GameStatsSink.h"
#include "physics/NullMgr.h"
#include "physics/RangeSearchingSrvc.h"
#include "sound/SoundSys.h"
#include "types/PortConnectionMgr.h"
#include "ui/OverlayMgr.h"
#include "world/ConnectivityMgr.h"
#include "world/ContextImpl.h"
#include "world/EditorLink.h"
#include "world/EngineNpcMgr.h"
#include "world/EngineVisualization.h"
#include "world/EventScheduler.h"
#include "world/NullContext.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

using Log = std::vector<std::string>;

// Each fake notes its own destruction (and the region its shutdown) in a
// shared log, so the tests see the order in which a world lets go.
template <class Base>
class Noted : public Base {
public:
    Noted(Log* log, std::string name) : mLog(log), mName(std::move(name)) {}
    ~Noted() override {
        if (mLog) mLog->push_back(mName);
    }
    Log* mLog;
    std::string mName;
};

class NotedRegion : public Noted<NullRegionMgr> {
public:
    using Noted::Noted;
    void Shutdown() override { mLog->push_back("shutdown"); }
    uint32 GetStateFlags() const override { return mState; }
    void SetStateFlags(uint32 mask, bool on) override { mState = on ? (mState | mask) : (mState & ~mask); }
    uint32 mState = 0;
};

class NotedSink : public Noted<NullGameStatsSink> {
public:
    using Noted::Noted;
    void SetTarget(const WeakPtr<Object>& target) override { mTargets.push_back(target.Get()); }
    std::vector<Object*> mTargets;
};

// A manager that keeps the suspension it was asked for.
class PausablePhysics : public NullMgr {
public:
    void SetPauseMode(bool paused) override { mPaused = paused; }
    bool IsPaused() const override { return mPaused; }
    bool mPaused = false;
};

class NotedNpcs : public Noted<EngineNpcMgr> {
public:
    using Noted::Noted;
    void Init(const WeakPtr<Context>&) override {}
    void Update(float) override {}
};

class FixedEditor : public EditorLink {
public:
    explicit FixedEditor(bool editing) : mEditing(editing) {}
    bool IsInEditMode() const override { return mEditing; }
    bool mEditing;
};

template <class T, class... Args>
SmartPtr<T> Make(Args&&... args) {
    return NewObject<T>(nullptr, std::forward<Args>(args)...);
}

SmartPtr<ContextImpl> MakeWorld() { return NewObject<ContextImpl>(ContextImpl::GetTypeDesc()); }

}  // namespace

TEST(ContextImpl, NewWorldAnswersNullServicesAndNothingElse) {
    SmartPtr<ContextImpl> world = MakeWorld();
    ASSERT_NE(world->GetGraphicsSys(), nullptr);
    EXPECT_NE(ObjectCast<NullGraphicsSys>(world->GetGraphicsSys()), nullptr);
    ASSERT_NE(world->GetStatsSink(), nullptr);
    EXPECT_FALSE(world->GetStatsSink()->IsEnabled());
    EXPECT_EQ(world->GetConnectionIndex(), -1);
    EXPECT_FALSE(world->IsPaused());
    EXPECT_FALSE(world->IsLoading());
    EXPECT_FALSE(world->IsInEditMode());

    EXPECT_EQ(world->GetAnimationMgr(), nullptr);
    EXPECT_FALSE(world->GetEditorClient());
    EXPECT_FALSE(world->GetEditorServer());
    EXPECT_EQ(world->GetConnectivityMgr(), nullptr);
    EXPECT_EQ(world->GetEffectsMgr(), nullptr);
    EXPECT_EQ(world->GetEventScheduler(), nullptr);
    EXPECT_EQ(world->GetNpcMgr(), nullptr);
    EXPECT_EQ(world->GetOverlayMgr(), nullptr);
    EXPECT_EQ(world->GetPhysicsMgr(), nullptr);
    EXPECT_EQ(world->GetRangeSearchingSrvc(), nullptr);
    EXPECT_EQ(world->GetReplicationMgr(), nullptr);
    EXPECT_EQ(world->GetRegionMgr(), nullptr);
    EXPECT_EQ(world->GetPortConnectionMgr(), nullptr);
    EXPECT_EQ(world->GetVisualization(), nullptr);
    EXPECT_FALSE(world->GetInputMgr());
    EXPECT_FALSE(world->GetSoundSys());
}

TEST(ContextImpl, NullGraphicsHandleInstallsAFreshNullGraphicsSys) {
    Log log;
    SmartPtr<ContextImpl> world = MakeWorld();
    world->SetGraphicsSys(Make<Noted<NullGraphicsSys>>(&log, "real"));
    EXPECT_EQ(ObjectCast<NullGraphicsSys>(world->GetGraphicsSys()), nullptr) << "the real one is held";

    world->SetGraphicsSys(SmartPtr<GraphicsSys>());
    EXPECT_EQ(log, Log{"real"});
    ASSERT_NE(world->GetGraphicsSys(), nullptr);
    EXPECT_NE(ObjectCast<NullGraphicsSys>(world->GetGraphicsSys()), nullptr);
}

TEST(ContextImpl, StatsTargetReachesTheSinkCurrentAtEachStep) {
    SmartPtr<ContextImpl> world = MakeWorld();
    SmartPtr<Object> target = Make<Object>();
    SmartPtr<NotedSink> first = Make<NotedSink>(nullptr, "first");
    world->SetStatsTarget(target);
    world->SetStatsSink(first);
    EXPECT_EQ(first->mTargets, std::vector<Object*>{target.Get()}) << "a new sink gets the current target";

    SmartPtr<NotedSink> second = Make<NotedSink>(nullptr, "second");
    world->SetStatsSink(second);
    SmartPtr<Object> later = Make<Object>();
    world->SetStatsTarget(later);
    EXPECT_EQ(first->mTargets.size(), 1u) << "a replaced sink hears nothing more";
    EXPECT_EQ(second->mTargets, (std::vector<Object*>{target.Get(), later.Get()}));
}

TEST(ContextImpl, ClearShutsTheRegionDownThenReleasesVisualisationFirst) {
    Log log;
    SmartPtr<ContextImpl> world = MakeWorld();
    SmartPtr<ReplicationMgr> replication = Make<ReplicationMgr>();
    SmartPtr<NullInputMgr> input = Make<NullInputMgr>();
    SmartPtr<NullSoundSys> sound = Make<NullSoundSys>();
    NullOverlayMgr overlays;
    world->SetAnimationMgr(Make<Noted<NullAnimationMgr>>(&log, "animation"));
    world->SetConnectivityMgr(Make<Noted<ConnectivityMgr>>(&log, "connectivity"));
    world->SetEffectsMgr(Make<Noted<NullEffectsMgr>>(&log, "effects"));
    world->SetStatsSink(Make<Noted<NullGameStatsSink>>(&log, "stats"));
    world->SetGraphicsSys(Make<Noted<NullGraphicsSys>>(&log, "graphics"));
    world->SetNpcMgr(Make<NotedNpcs>(&log, "npc"));
    world->SetPhysicsMgr(Make<Noted<NullMgr>>(&log, "physics"));
    world->SetRangeSearchingSrvc(Make<Noted<RangeSearchingSrvc>>(&log, "range"));
    world->SetRegionMgr(Make<NotedRegion>(&log, "region"));
    world->SetVisualization(Make<Noted<NullVisualization>>(&log, "visualisation"));
    world->SetEventScheduler(CreateEventScheduler());
    SmartPtr<PortConnectionMgr> ports;
    CreatePortConnectionMgr(ports);
    world->SetPortConnectionMgr(ports);
    ports.Reset();
    world->SetReplicationMgr(WeakPtr<ReplicationMgr>(replication));
    world->SetInputMgr(WeakPtr<InputMgr>(input));
    world->SetSoundSys(WeakPtr<SoundSys>(sound));
    world->SetOverlayMgr(&overlays);
    world->SetConnectionIndex(3);
    EXPECT_EQ(world->GetOverlayMgr(), &overlays);
    EXPECT_EQ(world->GetReplicationMgr(), replication.Get());

    world->Clear();
    EXPECT_EQ(log, (Log{"shutdown", "visualisation", "animation", "connectivity", "effects", "stats", "graphics",
                        "npc", "physics", "range", "region"}));
    EXPECT_EQ(world->GetGraphicsSys(), nullptr) << "Clear releases the graphics system too";
    EXPECT_EQ(world->GetStatsSink(), nullptr);
    EXPECT_EQ(world->GetEventScheduler(), nullptr);
    EXPECT_EQ(world->GetPortConnectionMgr(), nullptr);
    EXPECT_EQ(world->GetOverlayMgr(), nullptr);
    EXPECT_EQ(world->GetReplicationMgr(), nullptr);
    EXPECT_FALSE(world->IsInEditMode()) << "no region manager any more";
    EXPECT_EQ(world->GetInputMgr(), input.Get()) << "the session's input manager stays reachable";
    EXPECT_EQ(world->GetSoundSys(), sound.Get());
    EXPECT_EQ(world->GetConnectionIndex(), 3);
    EXPECT_TRUE(world->mFlags[ContextImpl::kDestroyedFlag]);
    EXPECT_TRUE(replication) << "the replication manager is the session's";
}

TEST(ContextImpl, DestroyPhysicsMgrEndsItUnlessSharedOwnership) {
    Log log;
    SmartPtr<ContextImpl> world = MakeWorld();
    world->SetPhysicsMgr(Make<Noted<NullMgr>>(&log, "physics"));
    world->DestroyPhysicsMgr();
    EXPECT_EQ(log, Log{"physics"});
    EXPECT_EQ(world->GetPhysicsMgr(), nullptr);

    SmartPtr<NullMgr> kept = Make<NullMgr>();
    world->SetPhysicsMgr(kept);
    world->DestroyPhysicsMgr();
    EXPECT_EQ(world->GetPhysicsMgr(), nullptr);
    EXPECT_TRUE(kept) << "another owner keeps it";
}

TEST(ContextImpl, PauseSwitchesPhysicsAndTheRegionAndSkipsMissingOnes) {
    SmartPtr<ContextImpl> world = MakeWorld();
    world->Pause();  // neither manager yet
    EXPECT_TRUE(world->IsPaused());
    world->Resume();
    EXPECT_FALSE(world->IsPaused());

    SmartPtr<PausablePhysics> physics = Make<PausablePhysics>();
    SmartPtr<NotedRegion> region = Make<NotedRegion>(nullptr, "region");
    region->SetStateFlags(RegionMgr::kStateInitialised, true);
    world->SetPhysicsMgr(physics);
    world->SetRegionMgr(region);
    world->Pause();
    EXPECT_TRUE(physics->IsPaused());
    EXPECT_EQ(region->mState, RegionMgr::kStateInitialised | RegionMgr::kStatePaused);
    world->Resume();
    EXPECT_FALSE(physics->IsPaused());
    EXPECT_EQ(region->mState, RegionMgr::kStateInitialised) << "other state bits are left alone";
    EXPECT_FALSE(world->IsPaused());
}

TEST(ContextImpl, EditModeFollowsTheEditorOfTheRegionsSide) {
    struct Case {
        int32 role;
        bool clientEditing;
        bool serverEditing;
        bool expected;
    };
    const Case cases[] = {
        {2, true, false, true},  {4, true, false, true}, {6, false, true, false}, {1, false, true, true},
        {5, true, false, false}, {3, false, true, true}, {0, true, true, false},
    };
    for (const Case& c : cases) {
        SmartPtr<ContextImpl> world = MakeWorld();
        SmartPtr<NotedRegion> region = Make<NotedRegion>(nullptr, "region");
        region->mRole = c.role;
        world->SetRegionMgr(region);
        world->SetEditorClient(Make<FixedEditor>(c.clientEditing));
        world->SetEditorServer(Make<FixedEditor>(c.serverEditing));
        EXPECT_EQ(world->IsInEditMode(), c.expected) << "role " << c.role;
    }
    SmartPtr<ContextImpl> world = MakeWorld();
    SmartPtr<NotedRegion> region = Make<NotedRegion>(nullptr, "region");
    region->mRole = 2;
    world->SetRegionMgr(region);
    EXPECT_FALSE(world->IsInEditMode()) << "a replica-side region without an editor client";
}

TEST(ContextImpl, NullVisualisationIsInstalledAndHandedBack) {
    Log log;
    SmartPtr<ContextImpl> world = MakeWorld();
    world->SetVisualization(Make<Noted<NullVisualization>>(&log, "old"));
    SmartPtr<EngineVisualization> made = CreateNullVisualization(world);
    ASSERT_TRUE(made);
    EXPECT_NE(ObjectCast<NullVisualization>(made.Get()), nullptr);
    EXPECT_EQ(world->GetVisualization(), made.Get());
    EXPECT_EQ(log, Log{"old"});
}
