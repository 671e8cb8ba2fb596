// The repository's three-room test level end to end: cooked by the resource
// manager with its zoning tree, loaded into a server world by the level
// loader; its CSG zones register their rooms (clusters by instance id) with
// the world's spatial database, which then places entities by room.
#include <gtest/gtest.h>

#include "Base/Timer.h"
#include "connectivity/ZoningBsp.h"
#include "graphics/resources/Level.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/LevelContentRoot.h"
#include "world/ConnectivityMgr.h"
#include "world/ContextImpl.h"
#include "world/LayerPrefab.h"
#include "world/LevelLoading.h"
#include "world/RegionMgrImpl.h"
#include "world/Zone.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gRoomsLevelEnvironment =
    AddFileEnvironment(new LevelContentEnvironment);

class RoomsLevelLoad : public CachedResourceTest {
protected:
    void SetUp() override {
        for (const char* name : {"Rooms.level", "Rooms.bsp"})
            ASSERT_TRUE(LevelContentEnvironment::CopyTestContent(name)) << "no test content " << name;
        CachedResourceTest::SetUp();
    }
    void TearDown() override {
        if (mWorld) mWorld->Clear();
        mWorld.Reset();
        mRegion.Reset();
        mLevel.Reset();
        CachedResourceTest::TearDown();
    }
    // Cooks the level and loads it into a new server world with a spatial
    // database, in 4 ms slices.
    void LoadRooms() {
        ResourceEntry* entry = Resolve("/Levels/Test/Rooms.level");
        Level* level = entry ? ObjectCast<Level>(entry->mObject.Get()) : nullptr;
        ASSERT_NE(level, nullptr);
        level->SetRoleTypes(Prefab::GetTypeDesc(), Layer::GetTypeDesc(), Entity::GetTypeDesc(), nullptr, nullptr,
                            CsgZone::GetTypeDesc());
        Load(entry);
        ASSERT_EQ(level->GetState(), kResourceLoaded);
        mLevel.AssignType(Level::GetTypeDesc(), level->GetType());

        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        mWorld->SetRegionMgr(mRegion);
        ASSERT_TRUE(mRegion->Init(WeakPtr<Context>(mWorld), 2, RegionMgrImpl::kInitConnectivity));
        LevelCreateMessage message;
        LevelCreateRequest request;
        request.mResource = mLevel;
        request.mKind = 3;
        request.mScopeType = level->GetScopeType();
        message.mRequests.PushBack(request);
        mWorld->HandleCreateMessage(message);
        for (int calls = 0; mWorld->IsLoading() && calls < 200; ++calls)
            mWorld->AdvanceLoading(GetTimerCounter() + SecondsToTicks(0.004), false);
        ASSERT_FALSE(mWorld->IsLoading());
        mSpatial = mWorld->GetConnectivityMgr();
        ASSERT_NE(mSpatial, nullptr);
        mSpatial->Update(3);
    }
    // The level's CSG zone of an instance id, or null.
    CsgZone* ZoneOfInstance(int32 instance) const {
        for (const SmartPtr<Object>& o : mRegion->GetEntityRange())
            if (CsgZone* zone = ObjectCast<CsgZone>(o.Get()))
                if (zone->GetInstanceId() == instance) return zone;
        return nullptr;
    }

    TypeRes mLevel;
    SmartPtr<ContextImpl> mWorld;
    SmartPtr<RegionMgrImpl> mRegion;
    ConnectivityMgr* mSpatial = nullptr;
};

TEST_F(RoomsLevelLoad, ZonesRegisterTheirRoomsAndPlaceEntities) {
    LoadRooms();
    if (HasFatalFailure()) return;
    CsgZone* rooms[3] = {ZoneOfInstance(0), ZoneOfInstance(1), ZoneOfInstance(2)};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(rooms[i], nullptr) << i;
        ZoningBsp* tree = rooms[i]->mBsp.GetAs<ZoningBsp>();
        ASSERT_NE(tree, nullptr) << "the zone's tree came with the level";
        EXPECT_EQ(tree->GetState(), kResourceLoaded);
        EXPECT_EQ(tree->GetNumClusters(), 3u);
    }
    // Points in each room, near its walls too, lie in that room's zone.
    struct Case {
        Vector point;
        int room;
    };
    const Case cases[] = {
        {Vector(1, 1, 1, 0), 0},  {Vector(9.5f, 3, 9, 0), 0}, {Vector(10.5f, 1, 5, 0), 1},
        {Vector(19, 2, 1, 0), 1}, {Vector(25, 1, 5, 0), 2},   {Vector(29.5f, 0.5f, 0.5f, 0), 2},
    };
    for (const Case& c : cases) {
        WeakPtr<Object> found;
        mSpatial->FindZoneAtPoint(found, c.point);
        EXPECT_EQ(found.Get(), rooms[c.room]) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
    WeakPtr<Object> outside;
    mSpatial->FindZoneAtPoint(outside, Vector(45, 1, 5, 0));
    EXPECT_EQ(outside.Get(), nullptr);

    // The level's entity stands in the last room.
    Entity* standing = nullptr;
    for (const SmartPtr<Object>& o : mRegion->GetEntityRange())
        if (o->GetType() == Entity::GetTypeDesc()) standing = ObjectCast<Entity>(o.Get());
    ASSERT_NE(standing, nullptr);
    WeakPtr<Object> zone;
    standing->GetZone(zone);
    EXPECT_EQ(zone.Get(), rooms[2]);
}

}  // namespace
