#include <gtest/gtest.h>

#include <string>

#include "Base/Memory.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "world/GameRules.h"
#include "world/WorldHeaps.h"

namespace {

class FramesEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override { AddRecordingWorldTypes(list); }
};

[[maybe_unused]] ::testing::Environment* const gRegionFramesEnvironment = AddFileEnvironment(new FramesEnvironment);

class RegionFrames : public RecordingWorldFixture {
protected:
    // An entity on every list: "m" (master, animated), "r" (replica, queued
    // for an attachment refresh), a mover; a human player and an event.
    void Populate() {
        mMaster = Spawn<LogEntity>();
        mMaster->mTag = "m";
        mMaster->mWantsMaster = true;
        mMaster->GiveAnimationPlayer();
        mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *mMaster);
        mRegion->ScheduleUpdate(RegionMgrImpl::kListAnimation, *mMaster);
        mReplica = Spawn<LogEntity>();
        mReplica->mTag = "r";
        mReplica->mWantsReplica = true;
        mRegion->ScheduleUpdate(RegionMgrImpl::kListReplica, *mReplica);
        mMover = Spawn<LogMover>();
        ASSERT_TRUE(mMaster && mReplica && mMover);
        ASSERT_TRUE(mRegion->IsScheduled(RegionMgrImpl::kListMovers, *mMover)) << "a mover takes the movers' list";
        mPlayer = mRegion->CreateObjectHandle(ObjectCreateArgs(RecordingPlayer::GetTypeDesc()));
        ASSERT_TRUE(mPlayer);
        mRegion->QueueAttachmentUpdate(mReplica->GetSelf());
        ScheduleEventProbe();
        FrameLog().clear();
    }

    SmartPtr<LogEntity> mMaster;
    SmartPtr<LogEntity> mReplica;
    SmartPtr<LogMover> mMover;
    SmartPtr<Object> mPlayer;
};

TEST_F(RegionFrames, PassesRunInOrderForEachKindOfWorld) {
    enum Frames { kServer, kClient, kSharedServerThenClient };
    struct Case {
        const char* name;
        int32 side;
        bool shared;
        bool paused;
        bool loading;
        Frames frames;
        const char* log;
    };
    const Case cases[] = {
        {"server region", 2, false, false, false, kServer,
         "npcs player-master animation:m master:m scripts physics post-physics:m attachment:r events"},
        {"client region", 1, false, false, false, kClient,
         "scripts animation:m mover replica:r physics player-replica post-physics:m attachment:r events effects"},
        {"shared world", 2, true, false, false, kSharedServerThenClient,
         "npcs player-master animation:m master:m scripts physics player-replica post-physics:m attachment:r events "
         "| mover replica:r effects"},
        {"paused server", 2, false, true, false, kServer, "player-master animation:m master:m physics"},
        {"loading server", 2, false, false, true, kServer, ""},
        {"loading client", 1, false, false, true, kClient, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSharedWorld(c.shared);
        Make(c.side, c.loading);
        Populate();
        if (c.paused) mWorld->Pause();
        if (c.frames == kClient) {
            mRegion->UpdateClientFrame(0.05f);
        } else {
            mRegion->UpdateServerFrame(0.05f);
            if (c.frames == kSharedServerThenClient) {
                Note("|");
                mRegion->UpdateClientFrame(0.05f);
            }
        }
        EXPECT_EQ(JoinedFrameLog(), c.log);
        EXPECT_FALSE(IsSharedReplicaPass()) << "the client's part of a shared world restores the flag";
        mMaster.Reset();
        mReplica.Reset();
        mMover.Reset();
        mPlayer.Reset();
        TearDown();
    }
}

TEST_F(RegionFrames, ServerFramesEaseInAfterLoading) {
    Make(2);
    SmartPtr<LogEntity> entity = Spawn<LogEntity>();
    entity->mWantsMaster = true;
    mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *entity);
    struct Step {
        int frame;  // 1-based after loading
        float dt;
        float expected;
    };
    const Step steps[] = {{1, 0.1f, 1.0f / 600.0f}, {2, 0.001f, 0.001f}, {20, 0.1f, 1.0f / 30.0f}, {21, 0.1f, 0.1f}};
    int frame = 0;
    for (const Step& step : steps) {
        while (frame + 1 < step.frame) {
            mRegion->UpdateServerFrame(0.1f);
            ++frame;
        }
        mRegion->UpdateServerFrame(step.dt);
        ++frame;
        EXPECT_NEAR(entity->mLastDt, step.expected, 1e-6f) << "frame " << step.frame;
    }
}

TEST_F(RegionFrames, EntitiesOutsideSlowMotionRunAtRealTime) {
    Make(2);
    SmartPtr<LogEntity> slowed = Spawn<LogEntity>();
    SmartPtr<LogEntity> realTime = Spawn<LogEntity>();
    realTime->mEffectedByGameSlomo = false;
    for (LogEntity* e : {slowed.Get(), realTime.Get()}) {
        e->mWantsMaster = true;
        mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *e);
    }
    for (int i = 0; i < 25; ++i) mRegion->UpdateServerFrame(0.1f);  // past the ease-in
    gSlomoFactor = 0.25f;
    mRegion->UpdateServerFrame(0.1f);
    gSlomoFactor = 1.0f;
    EXPECT_NEAR(slowed->mLastDt, 0.1f, 1e-6f);
    EXPECT_NEAR(realTime->mLastDt, 0.4f, 1e-6f);
}

TEST_F(RegionFrames, SchedulingTwiceKeepsOneNodeAndFreeNodesAreReused) {
    Make(2);
    SmartPtr<LogEntity> entity = Spawn<LogEntity>();
    const int32 before = entity->GetUpdateRecord().mScheduleCount;
    mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *entity);
    mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *entity);
    EXPECT_EQ(mRegion->GetScheduledCount(RegionMgrImpl::kListMaster), 1u);
    EXPECT_EQ(entity->GetUpdateRecord().mScheduleCount, before + 2);

    // Leaving and joining again takes the freed node: no new block, no
    // allocation from the lists' heap.
    const uint32 blocks = mRegion->GetNodeBlockCount();
    const size_t allocations = gHeapFramework.mLiveAllocs;
    for (int i = 0; i < 100; ++i) {
        mRegion->UnscheduleUpdate(RegionMgrImpl::kListMaster, *entity);
        mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *entity);
    }
    EXPECT_EQ(mRegion->GetNodeBlockCount(), blocks);
    EXPECT_EQ(gHeapFramework.mLiveAllocs, allocations);

    // Seventeen entities on one list need a second block of sixteen.
    Array<SmartPtr<LogEntity>> many;
    for (int i = 0; i < 17; ++i) {
        many.PushBack(Spawn<LogEntity>());
        mRegion->ScheduleUpdate(RegionMgrImpl::kListReplica, *many[many.Size() - 1]);
    }
    EXPECT_EQ(mRegion->GetScheduledCount(RegionMgrImpl::kListReplica), 17u);
    EXPECT_EQ(mRegion->GetNodeBlockCount(), blocks + 2);
}

TEST_F(RegionFrames, AnEntityThatLosesInterestLeavesItsListAtTheNextFullReschedule) {
    Make(2);
    SmartPtr<LogEntity> entity = Spawn<LogEntity>();
    entity->mWantsMaster = true;
    mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *entity);
    // A reschedule asked for inside the pass: the removal is put off.
    entity->mWantsMaster = false;
    mRegion->QueueUpdateReschedule(entity->GetSelf(), true);
    mRegion->RescheduleUpdates(false);
    EXPECT_TRUE(mRegion->IsScheduled(RegionMgrImpl::kListMaster, *entity));
    mRegion->RescheduleUpdates(true);
    EXPECT_FALSE(mRegion->IsScheduled(RegionMgrImpl::kListMaster, *entity));

    // Joining is immediate, inside a pass too.
    entity->mWantsMaster = true;
    mRegion->QueueUpdateReschedule(entity->GetSelf(), true);
    mRegion->RescheduleUpdates(false);
    EXPECT_TRUE(mRegion->IsScheduled(RegionMgrImpl::kListMaster, *entity));
}

TEST_F(RegionFrames, AFloodOfReschedulesFromAFullyScheduledEntityIsIgnored) {
    Make(2);
    SmartPtr<LogEntity> entity = Spawn<LogEntity>();
    for (int i = 0; i < 31; ++i) mRegion->ScheduleUpdate(RegionMgrImpl::kListReplica, *entity);
    mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *entity);
    mRegion->RescheduleUpdates(true);
    mRegion->QueueUpdateReschedule(entity->GetSelf(), false);
    EXPECT_EQ(mRegion->GetRescheduleQueueSize(), 0u);
    mRegion->QueueUpdateReschedule(entity->GetSelf(), true);
    EXPECT_EQ(mRegion->GetRescheduleQueueSize(), 1u) << "a forced request always counts";
}

TEST_F(RegionFrames, AMovedMasterUpdatesOnceThenLeavesItsList) {
    Make(2);
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
    // Placed: one update, then it leaves at the next frame's full reschedule.
    mRegion->UpdateServerFrame(0.05f);
    EXPECT_TRUE(mRegion->IsScheduled(RegionMgrImpl::kListMaster, *entity));
    mRegion->UpdateServerFrame(0.05f);
    ASSERT_FALSE(mRegion->IsScheduled(RegionMgrImpl::kListMaster, *entity));

    entity->SetTransform(Vector(3, 0, 0), Quaternion(), Vector(), Vector());
    EXPECT_TRUE(entity->HasState(Entity::kTransformDirty));
    mRegion->UpdateServerFrame(0.05f);
    EXPECT_FLOAT_EQ(entity->GetSimPosition().x, 3.0f) << "the master copies the new transform";
    EXPECT_FALSE(entity->HasState(Entity::kTransformDirty));
    mRegion->UpdateServerFrame(0.05f);
    EXPECT_FALSE(mRegion->IsScheduled(RegionMgrImpl::kListMaster, *entity));
}

}  // namespace
