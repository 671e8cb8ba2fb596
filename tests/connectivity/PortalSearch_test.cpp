#include <cmath>

#include "connectivity/ConnectivityResources.h"
#include "connectivity/support/SpatialWorld.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gPortalSearchEnvironment = AddFileEnvironment(new SpatialRegistryEnvironment);

constexpr float kHalfPi = 1.57079633f;

class PortalSearchTest : public SpatialWorldTest {
protected:
    // A door entity over door 1 (between rooms 0 and 1) blocking it.
    SmartPtr<SpatialTestEntity> AddDoor(float closedness, bool opaque, float occlusion) {
        SmartPtr<SpatialTestEntity> door = AddMember(MakeBox(9.9f, 0, 4, 10.1f, 2, 6));
        if (!mSetting) mSetting = NewObject<OcclusionSetting>(OcclusionSetting::GetTypeDesc());
        mSetting->mOcclusion = occlusion;
        TypeRes ref;
        ref.Bind(mSetting->GetSelf().GetNode(), OcclusionSetting::GetTypeDesc());
        mMgr->SetPortalBlocker(door->GetSelf(), ref, closedness, opaque, 0.0f);
        // A blocker links to its portal when it is placed.
        mMgr->AddObject(door->GetSelf(), ConnectivityMgr::kBoundsChanged | ConnectivityMgr::kForceRezoning);
        Update();
        return door;
    }
    SoundQueryInputs Plain() const {
        SoundQueryInputs in;
        in.mInnerRadius = 0.0f;
        in.mOuterRadius = 200.0f;
        in.mConeInnerAngle = 360.0f;
        in.mConeOuterAngle = 360.0f;
        return in;
    }
    SmartPtr<OcclusionSetting> mSetting;
};

TEST_F(PortalSearchTest, PathStepsFollowTheZonesEnteredAndQueriesArePooled) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> start = AddMember(MakeBox(4, 1, 4, 5, 2, 5));
    SmartPtr<SpatialTestEntity> target = AddMember(MakeBox(25, 1, 4, 26, 2, 5));
    WeakPtr<PathQuery> query;
    mMgr->FindPath(query, start->GetSelf(), target->GetSelf(), FLT_MAX);
    ASSERT_TRUE(query.IsValid());
    ASSERT_EQ(query->mState, kQueryFound);
    ASSERT_EQ(query->mResult.mPath.Size(), 2u);
    EXPECT_EQ(query->mResult.mPath[0].mZone.Get(), mRooms[1].Get());
    EXPECT_EQ(query->mResult.mPath[1].mZone.Get(), mRooms[2].Get());
    EXPECT_NEAR(query->mResult.mDistance, 2.0f * std::sqrt(30.75f) + 10.0f, 1e-3f);
    EXPECT_NE(mMgr->GetPortal(query->mResult.mPath[0]), nullptr);
    // A live query follows the world; a zoning rebuild leaves old steps without portal.
    const PathStep kept = query->mResult.mPath[0];
    mMgr->AddObject(mRooms[1]->GetSelf(), 5);
    Update();
    EXPECT_EQ(mMgr->GetPortal(kept), nullptr);
    EXPECT_EQ(query->mState, kQueryFound);
    // Released: reset and pooled at the next refresh, then handed out again.
    PathQuery* object = query.Get();
    query.Reset();
    Update();
    EXPECT_EQ(mMgr->GetPooledCount(0), 1u);
    mMgr->FindPath(query, start->GetSelf(), start->GetSelf(), FLT_MAX);
    EXPECT_EQ(query.Get(), object);
    EXPECT_EQ(query->mState, kQueryFound);
    EXPECT_TRUE(query->mResult.mPath.IsEmpty());
}

TEST_F(PortalSearchTest, ClosedDoorAddsItsOcclusionToTheSound) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> emitter = AddMember(MakeBox(4, 0.5f, 4.5f, 5, 1.5f, 5.5f));
    SmartPtr<SpatialTestEntity> listener = AddMember(MakeBox(14, 0.5f, 4.5f, 15, 1.5f, 5.5f));
    struct Case {
        float closedness;
        float occlusion;
        bool settingSet;
    } cases[] = {{1.0f, -20.0f, true}, {0.0f, 0.0f, false}};
    for (const Case& c : cases) {
        SmartPtr<SpatialTestEntity> door = AddDoor(c.closedness, true, -20.0f);
        WeakPtr<SoundQuery> query;
        mMgr->EvaluateSound(query, emitter->GetSelf(), listener->GetSelf(), Plain());
        ASSERT_EQ(query->mState, kQueryFound);
        EXPECT_NEAR(query->mOcclusion, c.occlusion, 1e-4f);
        EXPECT_EQ(query->mOcclusionSetting.IsValid(), c.settingSet);
        EXPECT_NEAR(query->mRouteLength, 10.0f, 1e-3f);
        mMgr->RemoveObject(door->GetSelf());
    }
}

TEST_F(PortalSearchTest, SameZoneSoundHasNoRoute) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> emitter = AddMember(MakeBox(1, 1, 1, 2, 2, 2));
    SmartPtr<SpatialTestEntity> listener = AddMember(MakeBox(7, 1, 1, 8, 2, 2));
    WeakPtr<SoundQuery> query;
    mMgr->EvaluateSound(query, emitter->GetSelf(), listener->GetSelf(), Plain());
    ASSERT_EQ(query->mState, kQueryFound);
    EXPECT_TRUE(query->mRoute.IsEmpty());
    EXPECT_NEAR(query->mRouteLength, 6.0f, 1e-4f);
    EXPECT_NEAR(query->mApparentPosition.x, 1.5f, 1e-4f);
    EXPECT_NEAR(query->mApparentPosition.z, 1.5f, 1e-4f);
}

TEST_F(PortalSearchTest, RightAngleCornerCostsItsAngleInOcclusion) {
    // Room A (x 0..10) opens to B (x 10..20, z 0..20) through a tiny door at
    // (10, 1, 5); B opens to C (z 20..30) through a tiny door at (10.001, 1, 20).
    const float h = 0.0005f;
    const Vector y(0, h, 0, 0), z(0, 0, h, 0), x(h, 0, 0, 0);
    Array<ConvexPolygon> a, b, c;
    a.PushBack(MakeQuad(Vector(10, 1, 5, 0), y, z));
    b.PushBack(MakeQuad(Vector(10, 1, 5, 0), z, y));
    b.PushBack(MakeQuad(Vector(10.001f, 1, 20, 0), x, y));
    c.PushBack(MakeQuad(Vector(10.001f, 1, 20, 0), y, x));
    AddZone(MakeBox(0, 0, 0, 10, 4, 10), a);
    AddZone(MakeBox(10, 0, 0, 20, 4, 20), b);
    AddZone(MakeBox(0, 0, 20, 20, 4, 30), c);
    SmartPtr<SpatialTestEntity> emitter = AddMember(MakeBox(4.9f, 0.9f, 4.9f, 5.1f, 1.1f, 5.1f));
    SmartPtr<SpatialTestEntity> listener = AddMember(MakeBox(9.901f, 0.9f, 24.9f, 10.101f, 1.1f, 25.1f));
    Update();
    WeakPtr<SoundQuery> query;
    mMgr->EvaluateSound(query, emitter->GetSelf(), listener->GetSelf(), Plain());
    ASSERT_EQ(query->mState, kQueryFound);
    ASSERT_EQ(query->mRoute.Size(), 2u);
    EXPECT_NEAR(query->mOcclusion, -kHalfPi * 1.5f, 0.01f);
    // The cone input stays with the query across refreshes.
    const float before = query->mGain;
    Update();
    EXPECT_NEAR(query->mGain, before, 1e-5f);
}

TEST_F(PortalSearchTest, OpaqueClosedDoorHidesTheZoneBehindIt) {
    MakeThreeRooms();
    struct Case {
        float closedness;
        bool room1Seen;
    } cases[] = {{1.0f, false}, {0.999f, true}};
    ConvexVolume view(MakeBox(-100, -100, -100, 100, 100, 100));
    for (const Case& c : cases) {
        SmartPtr<SpatialTestEntity> door = AddDoor(c.closedness, true, 0.0f);
        int32 told = 0;
        BlockerListener listener;
        listener.mKey = 3;
        listener.mCall = [&told](const WeakPtr<Object>&) { ++told; };
        ZoneVisibilityResult result;
        mMgr->FindVisibleZonesFromPoint(Vector(5, 1, 5, 0), view, result, &listener);
        bool seen = false;
        for (const VisibleZone& e : result.mEntries) seen = seen || e.mZone.Get() == mRooms[1].Get();
        EXPECT_EQ(seen, c.room1Seen);
        // The opaque blocker tells the caller once when it changes.
        mMgr->SetPortalBlocker(door->GetSelf(), TypeRes(), 0.5f, true, 0.0f);
        EXPECT_EQ(told, 1);
        mMgr->RemoveObject(door->GetSelf());
        Update();
    }
}

TEST_F(PortalSearchTest, ViewerInAPortalOpeningSeesTheZoneBehindOncePerSide) {
    MakeThreeRooms();
    ConvexVolume view(MakeBox(-100, -100, -100, 100, 100, 100));
    ZoneVisibilityResult result;
    mMgr->FindVisibleZonesFromPoint(Vector(10, 1, 5, 0), view, result, nullptr);
    ASSERT_FALSE(result.mEntries.IsEmpty());
    EXPECT_EQ(result.mEntries[0].mZone.Get(), mRooms[0].Get());
    int32 room1 = 0;
    for (const VisibleZone& e : result.mEntries)
        if (e.mZone.Get() == mRooms[1].Get()) {
            ++room1;
            EXPECT_EQ(e.mParent, 0);
        }
    EXPECT_EQ(room1, 2);
    // A viewer outside every zone sees nothing.
    mMgr->FindVisibleZonesFromPoint(Vector(500, 1, 5, 0), view, result, nullptr);
    EXPECT_TRUE(result.mEntries.IsEmpty());
}

// Accepts the test entities whose render flags carry bit 8.
class MarkedEntities : public ConnectivityPredicate {
public:
    bool Accept(const WeakPtr<Object>& entity) const override {
        const SpatialTestEntity* e = ObjectCast<SpatialTestEntity>(entity.Get());
        return e && (e->mRenderFlags & 256u);
    }
};

TEST_F(PortalSearchTest, NearestPrefersTheFirstZoneReachedAndFindAllCollects) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> start = AddMember(MakeBox(8, 1, 4, 9, 2, 5));
    SmartPtr<SpatialTestEntity> sameRoomFar = AddMember(MakeBox(0.5f, 1, 9, 1, 2, 9.5f), 256);
    SmartPtr<SpatialTestEntity> nextRoomNear = AddMember(MakeBox(11, 1, 4, 12, 2, 5), 256);
    SmartPtr<SpatialTestEntity> unmarked = AddMember(MakeBox(8, 1, 6, 9, 2, 7));
    SmartPtr<ConnectivityPredicate> marked(MakeSmart<MarkedEntities>());
    WeakPtr<NearestQuery> nearest;
    mMgr->FindNearest(nearest, start->GetSelf(), marked, FLT_MAX);
    ASSERT_EQ(nearest->mState, kQueryFound);
    EXPECT_EQ(nearest->mResult.mEntity.Get(), sameRoomFar.Get());
    EXPECT_TRUE(nearest->mResult.mPath.IsEmpty());

    WeakPtr<FindAllQuery> all;
    mMgr->FindAll(all, start->GetSelf(), marked, 2, FLT_MAX);
    ASSERT_EQ(all->mState, kQueryFound);
    ASSERT_EQ(all->mResults.Size(), 2u);
    EXPECT_EQ(all->mResults[0].mEntity.Get(), sameRoomFar.Get());
    EXPECT_EQ(all->mResults[1].mEntity.Get(), nextRoomNear.Get());
    ASSERT_EQ(all->mResults[1].mPath.Size(), 1u);
    EXPECT_EQ(all->mResults[1].mPath[0].mZone.Get(), mRooms[1].Get());

    // A portal beyond the maximum distance is never crossed.
    mMgr->RemoveObject(sameRoomFar->GetSelf());
    mMgr->FindNearest(nearest, start->GetSelf(), marked, 1.0f);
    EXPECT_EQ(nearest->mState, kQueryNotFound);
    mMgr->FindNearest(nearest, start->GetSelf(), SmartPtr<ConnectivityPredicate>(), FLT_MAX);
    EXPECT_EQ(nearest->mState, kQueryInvalid);
}

}  // namespace
