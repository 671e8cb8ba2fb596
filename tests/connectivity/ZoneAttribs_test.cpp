#include "connectivity/support/SpatialWorld.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Ports.h"
#include "world/ContextImpl.h"
#include "world/RegionMgrImpl.h"
#include "world/Volumes.h"
#include "world/Zone.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gZoneAttribsEnvironment = AddFileEnvironment(new SpatialRegistryEnvironment);

// A world with a region and a spatial database; entities enter it as the
// region's creation path enters them.
class ZoneWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        mWorld->SetRegionMgr(mRegion);
        ASSERT_TRUE(mRegion->Init(WeakPtr<Context>(mWorld), 2, RegionMgrImpl::kInitConnectivity));
    }
    void TearDown() override {
        mWorld->Clear();
        mRegion.Reset();
        mWorld.Reset();
    }
    template <class T>
    SmartPtr<T> Enter(const Box& box) {
        SmartPtr<T> e = NewObject<T>(T::GetTypeDesc());
        if constexpr (std::is_base_of_v<Zone, T>) e->SetMeshStandIn(box, Array<ConvexPolygon>());
        mRegion->AddToRegion(e, nullptr);
        e->UpdateBounds(box);
        return e;
    }
    SmartPtr<ContextImpl> mWorld;
    SmartPtr<RegionMgrImpl> mRegion;
};

TEST_F(ZoneWorldTest, FirstFreeOverlappingAttribsAreAdoptedAndTheLastDefaultServesTheRest) {
    SmartPtr<ZoneAttribs> defaultA = Enter<ZoneAttribs>(MakeBox(500, 0, 0, 501, 1, 1));
    defaultA->mDefault = true;
    SmartPtr<ZoneAttribs> touching = Enter<ZoneAttribs>(MakeBox(10, 0, 0, 12, 1, 1));  // touches x = 10
    SmartPtr<ZoneAttribs> inside = Enter<ZoneAttribs>(MakeBox(2, 0, 2, 3, 1, 3));
    SmartPtr<ZoneAttribs> defaultB = Enter<ZoneAttribs>(MakeBox(600, 0, 0, 601, 1, 1));
    defaultB->mDefault = true;
    SmartPtr<Zone> first = Enter<Zone>(MakeBox(0, 0, 0, 10, 4, 10));
    SmartPtr<Zone> second = Enter<Zone>(MakeBox(0, 0, 0, 10, 4, 10));
    SmartPtr<Zone> far = Enter<Zone>(MakeBox(100, 0, 0, 110, 4, 10));

    SmartPtr<ZoneAttribs> chosen = first->FindZoneAttribs();
    EXPECT_EQ(chosen.Get(), touching.Get());
    first->SetZoneAttribs(chosen);
    EXPECT_EQ(touching->GetOwnerZone().Get(), first.Get());
    // The claimed one is not taken again; the next free overlapping one is.
    EXPECT_EQ(second->FindZoneAttribs().Get(), inside.Get());
    EXPECT_EQ(far->FindZoneAttribs().Get(), defaultB.Get());
}

TEST_F(ZoneWorldTest, ZoneWithoutAttribsRendersTheDefaultFogButKeepsScriptSettings) {
    SmartPtr<Zone> zone = Enter<Zone>(MakeBox(0, 0, 0, 10, 4, 10));
    zone->za.mFogColor = Color(10, 20, 30, 40);  // authored, but no attributes are found
    zone->ClearAttribChoice();
    zone->BuildRenderObject(nullptr, 1);
    const Vector fog = zone->GetRenderParams().mColors[7];
    EXPECT_FLOAT_EQ(fog.x, 96.0f / 255.0f);
    EXPECT_FLOAT_EQ(fog.w, 1.0f);
    EXPECT_FALSE(zone->GetRenderParams().mHasAmbient);
    // A script setter reaches the rendered block: the next build keeps it.
    zone->SetFogColor(Color(255, 0, 0, 255));
    zone->SetFogRange(10.0f, 20.0f);
    zone->BuildRenderObject(nullptr, 1);
    EXPECT_FLOAT_EQ(zone->GetRenderParams().mColors[7].x, 1.0f);
    EXPECT_EQ(zone->GetFogRangeMin(), 10.0f);
    EXPECT_EQ(zone->GetFogRangeMax(), 20.0f);
    zone->SetAmbientColors(Color(1, 0, 0, 0), Color(2, 0, 0, 0), Color(3, 0, 0, 0));
    EXPECT_EQ(zone->GetAmbientColor(5).r, 3);
    EXPECT_EQ(zone->GetZoneId(), &zone->mZoneId);
}

TEST_F(ZoneWorldTest, ZonesRegisterWithTheWorldsSpatialDatabase) {
    SmartPtr<Zone> zone = Enter<Zone>(MakeBox(0, 0, 0, 10, 4, 10));
    zone->SetScope(Symbol("/Levels/Test"));
    ConnectivityMgr* spatial = mWorld->GetConnectivityMgr();
    ASSERT_NE(spatial, nullptr);
    spatial->AddObject(zone->GetSelf(), 7);
    spatial->Update(3);
    WeakPtr<Object> found;
    spatial->FindZoneAtPoint(found, Vector(5, 1, 5, 0));
    EXPECT_EQ(found.Get(), zone.Get());
}

TEST_F(ZoneWorldTest, AttribsTakeTheLightMapDataOfTheirZone) {
    SmartPtr<Zone> zone = Enter<Zone>(MakeBox(0, 0, 0, 10, 4, 10));
    zone->mLightMapCoords = Vector(1, 2, 3, 4);
    ConnectivityMgr* spatial = mWorld->GetConnectivityMgr();
    spatial->AddObject(zone->GetSelf(), 7);
    SmartPtr<ZoneAttribs> attribs = Enter<ZoneAttribs>(MakeBox(2, 1, 2, 3, 2, 3));
    spatial->AddObject(attribs->GetSelf(), 7);
    spatial->Update(3);
    attribs->OnPropertiesChanged(0);
    EXPECT_EQ(attribs->mLightMapCoords, Vector(1, 2, 3, 4));
    // The relink let the zone choose again: it adopts the overlapping attributes.
    zone->BuildRenderObject(nullptr, 1);
    EXPECT_EQ(zone->GetAdoptedAttribs().Get(), attribs.Get());
}

TEST(VolumeTest, DimensionsShapeAndEnableState) {
    SmartPtr<VolumeEntity> v = NewObject<VolumeEntity>(VolumeEntity::GetTypeDesc());
    v->SetDimensions(Vector(-2, 4, -6, -1));
    EXPECT_EQ(v->mDimensions, Vector(2, 4, 6, 1));
    v->mIsCenterBaseOriented = true;
    Vector half, centre;
    ASSERT_TRUE(v->GetPrimitiveShape(half, centre));
    EXPECT_EQ(centre.y, 2.0f);  // the collision box spans y 0..4
    Box bounds;
    v->GetBounds(bounds);
    EXPECT_EQ(bounds.mMin.y, -2.0f);  // the bounds are not raised
    v->mRole = 1;
    v->Toggle();
    EXPECT_FALSE(v->IsEnabled());
    v->mRole = 4;
    v->Enable();
    EXPECT_FALSE(v->IsEnabled());
    v->mRole = 1;
    v->Enable();
    v->mFlags[RegionMgr::kPendingDestructionFlag] = 1;
    EXPECT_FALSE(v->IsEnabled());
    v->mFlags[RegionMgr::kPendingDestructionFlag] = 0;
    // The ports reach the same operations.
    PortDecl* toggle = nullptr;
    ASSERT_TRUE(FindInPort(VolumeEntity::GetTypeDesc(), Symbol("Toggle"), toggle));
    ASSERT_TRUE(FindInPort(VolumeEntity::GetTypeDesc(), Symbol("Destroy"), toggle));
}

TEST(ControlZoneTest, EllipsoidTestsAndClamping) {
    SmartPtr<ControlZone> zone = NewObject<ControlZone>(ControlZone::GetTypeDesc());
    Box bounds;
    zone->GetBounds(bounds);
    EXPECT_EQ(bounds.mMin.y, -25.0f);
    EXPECT_EQ(bounds.mMax.y, 25.0f);
    EXPECT_TRUE(zone->ContainsPoint(Vector(0, 9, 0, 0)));
    EXPECT_FALSE(zone->ContainsPoint(Vector(0, 11, 0, 0)));
    Vector out;
    zone->ClampToZone(out, Vector(1, 1, 1, 0), 1.0f);
    EXPECT_EQ(out, Vector(1, 1, 1, 0));
    zone->ClampToZone(out, Vector(60, 0, 0, 0), 1.0f);
    EXPECT_NEAR(out.x, 30.0f, 1e-4f);
    // A flat zone contains nothing and clamps nothing.
    zone->mDimensions = Vector(30, 0, 30, 0);
    EXPECT_FALSE(zone->ContainsPoint(Vector(0, 0, 0, 0)));
    zone->ClampToZone(out, Vector(60, 0, 0, 0), 1.0f);
    EXPECT_EQ(out.x, 60.0f);
}

}  // namespace
