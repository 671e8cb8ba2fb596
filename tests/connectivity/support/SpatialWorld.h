#pragma once
// A spatial database with hand-built zones and members for the connectivity
// tests: SpatialTestEntity fills its record from plain members (bounds,
// flags, distances) and, when it has zone polygons, registers them as a zone.
#include <gtest/gtest.h>

#include "Base/Math/ConvexPolygon.h"
#include "connectivity/ConnectivityMgrImpl.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "world/Entity.h"

class SpatialTestEntity : public Entity {
    NS_DECLARE_CLASS(SpatialTestEntity, Entity)
public:
    void UpdateRenderObject(DrawDesc* desc, uint32 mask) override;
    void SetBox(const Box& box);

    ConnectivityMgr* mMgr = nullptr;
    Box mBox = Box(Vector(0, 0, 0, 0), Vector(0, 0, 0, 0));
    uint32 mRenderFlags = 0;  // category and entity bits (bit 0 is the database's)
    float mNear = 0.0f;
    float mFar = 0.0f;
    bool mIsZone = false;
    Array<ConvexPolygon> mPolygons;
    uint32 mPriority = 1;
    int32 mFills = 0;
};

// The registry of a connectivity test file: the world's classes and the
// test entity.
class SpatialRegistryEnvironment : public WorldRegistryEnvironment {
protected:
    void AddMoreTypes(TypeList& list) override { list.AddType(SpatialTestEntity::GetTypeDesc()); }
};

// A quad centred on c spanned by u and v (half sizes); its normal is u x v.
ConvexPolygon MakeQuad(const Vector& c, const Vector& u, const Vector& v);
Box MakeBox(float x0, float y0, float z0, float x1, float y1, float z1);

class SpatialWorldTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A zone over box with portal polygons; registered at once.
    SmartPtr<SpatialTestEntity> AddZone(const Box& box, const Array<ConvexPolygon>& polygons, uint32 priority = 1);
    // A member with box and category flags; registered at once.
    SmartPtr<SpatialTestEntity> AddMember(const Box& box, uint32 flags = 0);
    void Move(SpatialTestEntity& e, const Box& box);
    void Update() { mMgr->Update(3); }
    // Three rooms in a row along x (each 10 wide, 4 high, 10 deep), room i
    // from x = 10 i; doors in the walls at x = 10 and x = 20 (y 0..2, z 4..6).
    void MakeThreeRooms();

    SmartPtr<ConnectivityMgrImpl> mMgr;
    Array<SmartPtr<SpatialTestEntity>> mEntities;
    SmartPtr<SpatialTestEntity> mRooms[3];
};
