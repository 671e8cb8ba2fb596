#include <algorithm>
#include <cmath>
#include <vector>

#include "connectivity/ConnectivityResources.h"
#include "connectivity/ZoningLayout.h"
#include "connectivity/support/SpatialWorld.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gConnectivityMgrEnvironment = AddFileEnvironment(new SpatialRegistryEnvironment);

class ZoningTest : public SpatialWorldTest {};

TEST_F(ZoningTest, DynamicObjectsAreRezonedOnlyWhenTheyLeaveTheirZoneBox) {
    const Box start = MakeBox(4, 1, 4, 5, 2, 5);
    struct Case {
        const char* name;
        Vector offset;
        bool replaced;
    } cases[] = {
        {"0.3 sideways", Vector(0.3f, 0, 0, 0), false},
        {"0.04 down", Vector(0, -0.04f, 0, 0), false},
        {"0.06 down", Vector(0, -0.06f, 0, 0), true},
        {"0.6 up", Vector(0, 0.6f, 0, 0), true},
    };
    MakeThreeRooms();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SpatialTestEntity> e = AddMember(start, 2);
        int32 chosen = 0;
        ZoneChooser chooser;
        chooser.mKey = 1;
        chooser.mCall = [&chosen](Array<WeakPtr<Object>>&, const Box&) { ++chosen; };
        mMgr->SetZoneChooser(e->GetSelf(), chooser);
        Update();
        ASSERT_EQ(chosen, 1);
        Move(*e, Box(start.mMin + c.offset, start.mMax + c.offset));
        Update();
        EXPECT_EQ(chosen, c.replaced ? 2 : 1);
        WeakPtr<Object> zone;
        mMgr->GetZone(zone, e->GetSelf());
        EXPECT_EQ(zone.Get(), mRooms[0].Get());
    }
}

TEST_F(ZoningTest, GrowingHalfExtentsRezoneInsideTheZoneBox) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> e = AddMember(MakeBox(2, 0.5f, 2, 8, 1.5f, 8), 2);
    mMgr->MakeStatic(e->GetSelf());
    Update();
    int32 chosen = 0;
    ZoneChooser chooser;
    chooser.mKey = 7;
    chooser.mCall = [&chosen](Array<WeakPtr<Object>>&, const Box&) { ++chosen; };
    // The chooser's own re-placement counts once.
    mMgr->SetZoneChooser(e->GetSelf(), chooser);
    Update();
    chosen = 0;
    // Static zone box is the bounds: shrinking keeps it inside, by a
    // half-extent change of squared length (1.5^2 + 1.5^2) >= 1.
    Move(*e, MakeBox(3.5f, 0.5f, 3.5f, 6.5f, 1.5f, 6.5f));
    Update();
    EXPECT_EQ(chosen, 1);
    chosen = 0;
    Move(*e, MakeBox(3.6f, 0.5f, 3.6f, 6.4f, 1.5f, 6.4f));  // change 0.1 per axis
    Update();
    EXPECT_EQ(chosen, 0);
}

TEST_F(ZoningTest, SmallestPriorityNumberIsPrimaryWhateverTheDepth) {
    Array<ConvexPolygon> none;
    SmartPtr<SpatialTestEntity> deep5 = AddZone(MakeBox(-10, -10, -10, 10, 10, 10), none, 5);
    SmartPtr<SpatialTestEntity> edge3 = AddZone(MakeBox(0.5f, 0.5f, 0.5f, 1.5f, 1.5f, 1.5f), none, 3);
    Update();
    WeakPtr<Object> zone;
    mMgr->FindZoneAtPoint(zone, Vector(1.4f, 1.4f, 1.4f, 0));
    EXPECT_EQ(zone.Get(), edge3.Get());
    // Equal priorities: the deeper containment (in the doubled bounds) wins.
    edge3->mPriority = 5;
    mMgr->AddObject(edge3->GetSelf(), 7);
    mMgr->SetZonePortals(edge3->GetSelf(), none, 1.0f, TypeRes(), 5);
    Update();
    mMgr->FindZoneAtPoint(zone, Vector(1.4f, 1.4f, 1.4f, 0));
    EXPECT_EQ(zone.Get(), deep5.Get());
}

// A member moved (so queued for the next Update) and then removed, or
// removed and added again, before that Update: the queued entry is passed
// over, the removed member is never filled again nor listed in a zone, and a
// re-added one is placed from its new record.
TEST_F(ZoningTest, MembersRemovedWhileQueuedArePassedOver) {
    struct Case {
        const char* name;
        bool addAgain;
        bool moveInto2;  // crosses into the third room before the removal
    } cases[] = {
        {"removed, staying", false, false},
        {"removed, crossing", false, true},
        {"removed and added again", true, true},
    };
    MakeThreeRooms();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SpatialTestEntity> e = AddMember(MakeBox(4, 1, 4, 5, 2, 5), 2);
        SmartPtr<SpatialTestEntity> other = AddMember(MakeBox(14, 1, 4, 15, 2, 5), 2);
        Update();
        Move(*e, c.moveInto2 ? MakeBox(24, 1, 4, 25, 2, 5) : MakeBox(4.1f, 1, 4, 5.1f, 2, 5));
        Move(*other, MakeBox(24, 1, 4, 25, 2, 5));
        mMgr->RemoveObject(e->GetSelf());
        if (c.addAgain) mMgr->AddObject(e->GetSelf(), 7);
        const int32 fills = e->mFills;
        Update();
        EXPECT_EQ(e->mFills, fills);
        WeakPtr<Object> zone;
        mMgr->GetZone(zone, e->GetSelf());
        EXPECT_EQ(zone.Get(), c.addAgain ? mRooms[2].Get() : nullptr);
        mMgr->GetZone(zone, other->GetSelf());
        EXPECT_EQ(zone.Get(), mRooms[2].Get());
        mMgr->RemoveObject(e->GetSelf());
        mMgr->RemoveObject(other->GetSelf());
    }
}

TEST_F(ZoningTest, RemovingAZoneMovesItsMembersOut) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> e = AddMember(MakeBox(4, 1, 4, 5, 2, 5), 2);
    ASSERT_EQ(mMgr->GetZones(e->GetSelf())->Size(), 1u);
    mMgr->RemoveObject(mRooms[0]->GetSelf());
    EXPECT_TRUE(mMgr->GetZones(e->GetSelf())->IsEmpty());
    Update();
    WeakPtr<Object> zone;
    mMgr->GetZone(zone, e->GetSelf());
    EXPECT_FALSE(zone.IsValid());
    EXPECT_EQ(mMgr->GetPortals()[0].IsFree() + mMgr->GetPortals()[1].IsFree(), 1);
}

class PortalTest : public SpatialWorldTest {};

TEST_F(PortalTest, PolygonsMatchOnlyWhenTheyCoincide) {
    const Vector y(0, 1, 0, 0), z(0, 0, 1, 0);
    struct Case {
        const char* name;
        ConvexPolygon b;
        size_t portals;
    } cases[] = {
        {"opposite faces, equal vertices", MakeQuad(Vector(10, 1, 5, 0), z, y), 1},
        {"coplanar, apart", MakeQuad(Vector(10, 1, 8.5f, 0), z, y * 0.4f), 0},
        {"plane off by 0.001", MakeQuad(Vector(10.001f, 1, 5, 0), z, y), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<ConvexPolygon> a, b;
        a.PushBack(MakeQuad(Vector(10, 1, 5, 0), y, z));
        b.PushBack(c.b);
        SmartPtr<SpatialTestEntity> za = AddZone(MakeBox(0, 0, 0, 10, 4, 10), a);
        SmartPtr<SpatialTestEntity> zb = AddZone(MakeBox(10, 0, 0, 20, 4, 10), b);
        Update();
        size_t linked = 0;
        for (const Portal& p : mMgr->GetPortals()) linked += p.IsFree() ? 0 : 1;
        EXPECT_EQ(linked, c.portals);
        mMgr->RemoveObject(za->GetSelf());
        mMgr->RemoveObject(zb->GetSelf());
        Update();
    }
}

TEST_F(PortalTest, DisabledPortalStaysDisabledAfterARebuild) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> sheet = AddMember(MakeBox(9.9f, 0, 4, 10.1f, 2, 6));
    mMgr->SetPortalEnabled(sheet->GetSelf(), false);
    ASSERT_EQ(mMgr->GetPortals()[0].mEnabled, 0);
    // Any zone change rebuilds every portal.
    mMgr->AddObject(mRooms[1]->GetSelf(), 5);
    Update();
    ASSERT_FALSE(mMgr->GetPortals()[0].IsFree());
    EXPECT_EQ(mMgr->GetPortals()[0].mEnabled, 0);
    EXPECT_EQ(mMgr->GetPortals()[1].mEnabled, 1);
}

TEST_F(PortalTest, VisibilityListsAndLevels) {
    MakeThreeRooms();
    EXPECT_TRUE(mMgr->IsZoneVisible(mRooms[0]->GetSelf(), mRooms[1]->GetSelf()));
    // Both doors lie on one line of sight: room 2 is level 0 from room 0.
    EXPECT_TRUE(mMgr->IsZoneVisible(mRooms[0]->GetSelf(), mRooms[2]->GetSelf()));
    SmartPtr<SpatialTestEntity> outside = AddMember(MakeBox(100, 0, 0, 101, 1, 1));
    EXPECT_FALSE(mMgr->IsZoneVisibleWithin2(mRooms[0]->GetSelf(), outside->GetSelf()));
}

TEST_F(PortalTest, NearestPortalClampsOntoTheOpening) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> e = AddMember(MakeBox(14.5f, 3, 8.5f, 15.5f, 3.5f, 9.5f));
    Update();
    WeakPtr<Object> across;
    Vector point;
    ASSERT_TRUE(mMgr->FindNearestPortal(e->GetSelf(), &across, nullptr, &point));
    // Centre (15, 3.25, 9): both doors are 5 away in x; the later one wins ties.
    EXPECT_EQ(across.Get(), mRooms[2].Get());
    EXPECT_NEAR(point.x, 20.0f, 1e-4f);
    EXPECT_NEAR(point.y, 2.0f, 1e-4f);
    EXPECT_NEAR(point.z, 6.0f, 1e-4f);
}

class MemberTest : public SpatialWorldTest {};

TEST_F(MemberTest, MemberRangesFilterByCategory) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> s1 = AddMember(MakeBox(1, 1, 1, 2, 2, 2), 2);
    SmartPtr<SpatialTestEntity> d1 = AddMember(MakeBox(3, 1, 1, 4, 2, 2), 2);
    SmartPtr<SpatialTestEntity> s0 = AddMember(MakeBox(5, 1, 1, 6, 2, 2), 0);
    SmartPtr<SpatialTestEntity> light = AddMember(MakeBox(7, 1, 1, 8, 2, 2), 4);
    mMgr->MakeStatic(s1->GetSelf());
    mMgr->MakeStatic(s0->GetSelf());
    ZoneMemberRanges ranges;
    mMgr->GetZoneMemberRanges(ranges, mRooms[0]->GetSelf(), 6, 2);
    Array<Object*> seen;
    for (; !ranges.IsDone(); ranges.Next()) seen.PushBack(ranges.Get().Get());
    ASSERT_EQ(seen.Size(), 2u);
    EXPECT_EQ(seen[0], s1.Get());
    EXPECT_EQ(seen[1], d1.Get());
}

TEST_F(MemberTest, CollectInVolumeTakesStaticAndDynamicMembersByFlags) {
    MakeThreeRooms();
    SmartPtr<SpatialTestEntity> s = AddMember(MakeBox(1, 1, 1, 2, 2, 2), 2);
    SmartPtr<SpatialTestEntity> d = AddMember(MakeBox(3, 1, 1, 4, 2, 2), 2);
    SmartPtr<SpatialTestEntity> far = AddMember(MakeBox(6, 1, 1, 7, 2, 2), 2);
    far->mFar = 20.0f;
    mMgr->AddObject(far->GetSelf(), 1);
    mMgr->MakeStatic(s->GetSelf());
    Update();
    ConvexVolume view(MakeBox(0, 0, 0, 10, 4, 10));
    struct Case {
        uint32 mask, bits;
        Vector viewpoint;
        std::vector<Object*> expected;
    } cases[] = {
        {1, 1, Vector(0, 0, 0, 0), {s.Get()}},
        {1, 0, Vector(6.5f, 1.5f, -18.9f, 0), {d.Get(), far.Get()}},
        {1, 0, Vector(6.5f, 1.5f, -19.0f, 0), {d.Get()}},
    };
    for (const Case& c : cases) {
        Array<Object*> out;
        mMgr->CollectInVolume(out, mRooms[0]->GetSelf(), view, c.mask, c.bits, c.viewpoint);
        // Plain lists are unordered after removals: compare as sets.
        std::vector<Object*> got(out.begin(), out.end());
        std::sort(got.begin(), got.end());
        std::vector<Object*> want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
    EXPECT_GE(mMgr->GetTreeBuildStats()->mBuilds, 1);
}

TEST_F(MemberTest, LightProbeSamplesComeFromLoadedDataOnly) {
    SmartPtr<LightProbeData> data = NewObject<LightProbeData>(LightProbeData::GetTypeDesc());
    BuildProbeGrid(*data, MakeBox(0, 0, 0, 4, 4, 4), 1.0f);
    TypeRes ref;
    ref.Bind(data->GetSelf().GetNode(), LightProbeData::GetTypeDesc());
    Array<const void*> samples;
    data->SetState(kResourceFailed);
    mMgr->SetLightProbeData(ref);
    mMgr->GetLightProbeSamples(samples, MakeBox(0, 0, 0, 1, 1, 1));
    EXPECT_TRUE(samples.IsEmpty());
    data->SetState(kResourceLoaded);
    mMgr->SetLightProbeData(ref);
    mMgr->GetLightProbeSamples(samples, MakeBox(0, 0, 0, 1, 1, 1));
    ASSERT_EQ(samples.Size(), 8u);
    for (const void* s : samples) EXPECT_LE(static_cast<const Vector*>(s)->x, 1.0f);
}

}  // namespace
