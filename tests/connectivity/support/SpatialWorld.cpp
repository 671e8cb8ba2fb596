#include "connectivity/support/SpatialWorld.h"

#include "types/ObjectType.h"

NS_IMPLEMENT_CLASS(SpatialTestEntity, Entity, "/NE/Types/Tests/")

void SpatialTestEntity::UpdateRenderObject(DrawDesc* desc, uint32 mask) {
    SceneObject* r = static_cast<SceneObject*>(desc);
    ++mFills;
    if (mask & 1) {
        r->mMin = mBox.mMin;
        r->mMax = mBox.mMax;
    }
    if (mask & 2) r->mFlags = (r->mFlags & SceneObject::kStatic) | (mRenderFlags & ~1u);
    r->mNearDistance = mNear;
    r->mFarDistance = mFar;
    if (mIsZone && (mask & 4) && mMgr) mMgr->SetZonePortals(GetSelf(), mPolygons, 1.0f, TypeRes(), mPriority);
}

void SpatialTestEntity::SetBox(const Box& box) {
    mBox = box;
    mPosition.mValue = box.GetCenter();
    mPosition.mValue.w = 0.0f;
}

ConvexPolygon MakeQuad(const Vector& c, const Vector& u, const Vector& v) {
    ConvexPolygon p;
    p.AddVertex(c - u - v);
    p.AddVertex(c + u - v);
    p.AddVertex(c + u + v);
    p.AddVertex(c - u + v);
    p.UpdatePlane();
    return p;
}

Box MakeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    return Box(Vector(x0, y0, z0, 0), Vector(x1, y1, z1, 0));
}

void SpatialWorldTest::SetUp() {
    mMgr = NewObject<ConnectivityMgrImpl>(ConnectivityMgrImpl::GetTypeDesc());
    ASSERT_TRUE(mMgr);
}

void SpatialWorldTest::TearDown() {
    for (SmartPtr<SpatialTestEntity>& e : mEntities)
        if (e->mSpatialRecord) mMgr->RemoveObject(e->GetSelf());
    mEntities.Clear();
    for (SmartPtr<SpatialTestEntity>& r : mRooms) r.Reset();
    mMgr.Reset();
}

SmartPtr<SpatialTestEntity> SpatialWorldTest::AddZone(const Box& box, const Array<ConvexPolygon>& polygons,
                                                      uint32 priority) {
    SmartPtr<SpatialTestEntity> e = NewObject<SpatialTestEntity>(SpatialTestEntity::GetTypeDesc());
    e->mMgr = mMgr.Get();
    e->SetBox(box);
    e->mIsZone = true;
    e->mPolygons = polygons;
    e->mPriority = priority;
    mEntities.PushBack(e);
    mMgr->AddObject(e->GetSelf(), 7);
    return e;
}

SmartPtr<SpatialTestEntity> SpatialWorldTest::AddMember(const Box& box, uint32 flags) {
    SmartPtr<SpatialTestEntity> e = NewObject<SpatialTestEntity>(SpatialTestEntity::GetTypeDesc());
    e->mMgr = mMgr.Get();
    e->SetBox(box);
    e->mRenderFlags = flags;
    mEntities.PushBack(e);
    mMgr->AddObject(e->GetSelf(), 7);
    return e;
}

void SpatialWorldTest::Move(SpatialTestEntity& e, const Box& box) {
    e.SetBox(box);
    mMgr->AddObject(e.GetSelf(), ConnectivityMgr::kBoundsChanged);
}

void SpatialWorldTest::MakeThreeRooms() {
    const Vector y(0, 1, 0, 0), z(0, 0, 1, 0);
    for (int i = 0; i < 3; ++i) {
        Array<ConvexPolygon> polygons;
        const float x0 = 10.0f * float(i), x1 = x0 + 10.0f;
        if (i > 0) polygons.PushBack(MakeQuad(Vector(x0, 1, 5, 0), z, y));  // faces -x
        if (i < 2) polygons.PushBack(MakeQuad(Vector(x1, 1, 5, 0), y, z));  // faces +x
        mRooms[i] = AddZone(MakeBox(x0, 0, 0, x1, 4, 10), polygons);
    }
    Update();
}
