// A three-room level end to end: its zoning tree source is written by the
// box-room generator, loaded through the resource manager, registered by
// three CsgZones (clusters by instance id), members are placed, a door
// blocks a portal and paths cross the rooms.
#include "App/System/CmdLine.h"
#include "Base/RunEnv.h"
#include "connectivity/ConnectivityMgrImpl.h"
#include "connectivity/ConnectivityModule.h"
#include "connectivity/ZoningBsp.h"
#include "connectivity/ZoningLayout.h"
#include "connectivity/support/SpatialWorld.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "support/FakeCacheBackend.h"
#include "support/TempFolder.h"
#include "support/WorldModuleTypes.h"
#include "types/ObjectTypeRegistry.h"
#include "world/ContextImpl.h"
#include "world/Zone.h"

namespace {

TempFolder* gZoningEndToEndRoot = nullptr;

CacheThread* MakeFake(const String&, Symbol) { return new FakeCacheBackend(); }

class LevelEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gZoningEndToEndRoot = new TempFolder();
        SetRootDirForTesting(String(gZoningEndToEndRoot->Path().c_str()));
        CmdLine::SetStrippedInstallationForTesting(0);
        TypeList list;
        AddWorldModuleTypes(list);
        list.AddType(SpatialTestEntity::GetTypeDesc());
        ObjectTypeRegistry::Get().RegisterTypes(list);
        list.Release();
        ObjectTypeRegistry::Get().Init();
    }
    void TearDown() override {
        delete gZoningEndToEndRoot;
        gZoningEndToEndRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gZoningEndToEndEnvironment = AddFileEnvironment(new LevelEnvironment);

class ZoningEndToEndTest : public SpatialWorldTest {
protected:
    void SetUp() override {
        SpatialWorldTest::SetUp();
        mPrevious = SetCacheBackendFactory(&MakeFake);
        CacheMgr::Get();
        ResourceMgr::Get().Init();
        GetResourceLoadCounters() = ResourceLoadCounters();
        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mWorld->SetConnectivityMgr(mMgr);
    }
    void TearDown() override {
        for (SmartPtr<CsgZone>& z : mZones)
            if (z->mSpatialRecord) mMgr->RemoveObject(z->GetSelf());
        mZones.Clear();
        mTree.Reset();
        SpatialWorldTest::TearDown();
        mWorld.Reset();
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
    }

    CacheBackendFactory mPrevious = nullptr;
    SmartPtr<ContextImpl> mWorld;
    Array<SmartPtr<CsgZone>> mZones;
    TypeRes mTree;
};

TEST_F(ZoningEndToEndTest, ThreeRoomTreeLoadsRegistersAndAnswersPaths) {
    Array<Box> rooms;
    for (int i = 0; i < 3; ++i) rooms.PushBack(MakeBox(10.0f * i, 0, 0, 10.0f * i + 10, 4, 10));
    ZoningBsp source;
    ASSERT_TRUE(BuildBoxRoomTree(source, rooms));
    String text;
    source.WriteSource(text);
    gZoningEndToEndRoot->Write("Levels/Three.bsp", text.CStr());

    ResourceMgr& manager = ResourceMgr::Get();
    manager.ResolveByPath(mTree, String("/Levels/Three.bsp"), nullptr);
    ASSERT_NE(mTree.GetType(), nullptr);
    ZoningBsp* tree = mTree.GetAs<ZoningBsp>();
    ASSERT_NE(tree, nullptr);
    manager.Load(WeakPtr<Object>(mTree.GetNode()).Lock(), true, false, false, false);
    ASSERT_EQ(tree->GetState(), kResourceLoaded);
    ASSERT_EQ(tree->GetNumClusters(), 3u);
    // Cooked into the content cache and read back from there.
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);

    const Vector y(0, 1, 0, 0), z(0, 0, 1, 0);
    for (int i = 0; i < 3; ++i) {
        SmartPtr<CsgZone> zone = NewObject<CsgZone>(CsgZone::GetTypeDesc());
        Array<ConvexPolygon> polygons;
        const float x0 = 10.0f * i, x1 = x0 + 10.0f;
        if (i > 0) polygons.PushBack(MakeQuad(Vector(x0, 1, 5, 0), z, y));
        if (i < 2) polygons.PushBack(MakeQuad(Vector(x1, 1, 5, 0), y, z));
        zone->SetMeshStandIn(rooms[i], polygons);
        zone->mBsp = mTree;
        zone->mInstance = i;
        zone->SetScope(Symbol("/Levels/Three"));
        EntityWorldArgs args;
        args.mContext = mWorld;
        zone->AddToWorld(args);
        mZones.PushBack(zone);
    }
    Update();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(mZones[i]->mSpatialRecord.IsValid()) << i;

    SmartPtr<SpatialTestEntity> start = AddMember(MakeBox(4, 1, 4, 5, 2, 5));
    SmartPtr<SpatialTestEntity> target = AddMember(MakeBox(25, 1, 4, 26, 2, 5));
    WeakPtr<Object> zone;
    mMgr->GetZone(zone, target->GetSelf());
    EXPECT_EQ(zone.Get(), mZones[2].Get());

    WeakPtr<PathQuery> path;
    mMgr->FindPath(path, start->GetSelf(), target->GetSelf(), FLT_MAX);
    ASSERT_EQ(path->mState, kQueryFound);
    ASSERT_EQ(path->mResult.mPath.Size(), 2u);
    EXPECT_EQ(path->mResult.mPath[0].mZone.Get(), mZones[1].Get());
    EXPECT_EQ(path->mResult.mPath[1].mZone.Get(), mZones[2].Get());

    // A door in the first doorway blocks that portal.
    SmartPtr<SpatialTestEntity> door = AddMember(MakeBox(9.9f, 0, 4, 10.1f, 2, 6));
    mMgr->SetPortalBlocker(door->GetSelf(), TypeRes(), 1.0f, true, 0.0f);
    mMgr->AddObject(door->GetSelf(), ConnectivityMgr::kBoundsChanged | ConnectivityMgr::kForceRezoning);
    Update();
    const Portal* first = mMgr->GetPortal(path->mResult.mPath[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mBlocker.Get(), door.Get());
}

TEST_F(ZoningEndToEndTest, ClusterOutsideTheTreeRegistersWithoutIt) {
    Array<Box> rooms;
    rooms.PushBack(MakeBox(0, 0, 0, 10, 4, 10));
    ZoningBsp source;
    ASSERT_TRUE(BuildBoxRoomTree(source, rooms));
    String text;
    source.WriteSource(text);
    gZoningEndToEndRoot->Write("Levels/One.bsp", text.CStr());
    ResourceMgr::Get().ResolveByPath(mTree, String("/Levels/One.bsp"), nullptr);
    ResourceMgr::Get().Load(WeakPtr<Object>(mTree.GetNode()).Lock(), true, false, false, false);
    SmartPtr<CsgZone> zone = NewObject<CsgZone>(CsgZone::GetTypeDesc());
    zone->SetMeshStandIn(rooms[0], Array<ConvexPolygon>());
    zone->mBsp = mTree;
    zone->mInstance = 1000000;  // far beyond the tree's one cluster
    zone->SetScope(Symbol("/Levels/One"));
    EntityWorldArgs args;
    args.mContext = mWorld;
    zone->AddToWorld(args);
    mZones.PushBack(zone);
    Update();
    // Found by its bounds, as a zone without a tree.
    WeakPtr<Object> found;
    mMgr->FindZoneAtPoint(found, Vector(5, 1, 5, 0));
    EXPECT_EQ(found.Get(), zone.Get());
}

}  // namespace
