// Visible zones: a portal traversal that clips each portal polygon by the
// current view volume and narrows the volume for the zone behind it.
#include <cmath>

#include "connectivity/ConnectivityMgrImpl.h"
#include "world/Entity.h"

namespace {

constexpr float kNearReach = 0.525f;

bool HasListener(const PortalBlocker& b, const BlockerListener& c) {
    for (const BlockerListener& l : b.mListeners)
        if (l.IsSame(c)) return true;
    return false;
}

}  // namespace

void ConnectivityMgrImpl::Traverse(ZoneVisibilityResult& j, int32 parent, const WeakPtr<Object>& zoneHandle,
                                   const Vector& eye, const ConvexPolygon& polygon, const ConvexVolume& volume,
                                   const BlockerListener* callback) {
    if (j.mEntries.Size() >= ZoneVisibilityResult::kMaxEntries) return;
    ConnectivityObject* z = RecordOf(zoneHandle.Get());
    if (!z || !z->mZoneData) return;
    VisibleZone& added = j.mEntries.EmplaceBack();
    added.mZone = zoneHandle;
    added.mParent = parent;
    added.mVolume = volume;
    added.mPolygon = polygon;
    const int32 h = int32(j.mEntries.Size()) - 1;
    // Polygons and slots are copied: callbacks never run here, but the
    // result array grows while we walk.
    const Array<ConvexPolygon> polygons = z->mZoneData->mPolygons;
    const Array<int32> slots = z->mZoneData->mSlots;
    for (size_t i = 0; i < polygons.Size(); ++i) {
        const int32 slot = slots[i];
        if (slot == -1 || size_t(slot) >= mPortals.Size()) continue;
        Portal& p = mPortals[slot];
        if (!p.mEnabled) continue;
        if (p.mLimiter.IsValid()) {
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a) {
                const float below = p.mBox.mMin[a] - eye[a], above = eye[a] - p.mBox.mMax[a];
                const float e = below > 0 ? below : (above > 0 ? above : 0.0f);
                d2 += e * e;
            }
            if (d2 > p.mLimitSq) continue;
        }
        if (ConnectivityObject* br = RecordOf(p.mBlocker.Get())) {
            if (br->mBlocker) {
                PortalBlocker& b = *br->mBlocker;
                if (b.mOpaque) {
                    if (callback && callback->IsLive() && !HasListener(b, *callback)) {
                        for (size_t k = 0; k < b.mListeners.Size();) {
                            if (b.mListeners[k].IsLive()) ++k;
                            else b.mListeners.Erase(b.mListeners.begin() + k);
                        }
                        b.mListeners.PushBack(*callback);
                    }
                    if (std::fabs(b.mClosedness - 1.0f) <= 1e-6f * std::fmax(std::fabs(b.mClosedness), 1.0f)) continue;
                }
                if (std::fabs(b.mOpaqueDistance) > 1e-6f) {
                    BaseEntity* be = ObjectCast<BaseEntity>(p.mBlocker.Get());
                    if (be && Vector::Distance(eye, be->GetPosition()) > b.mOpaqueDistance) continue;
                }
            }
        }
        const WeakPtr<Object> n = p.Across(zoneHandle.Get());
        const ConvexPolygon& e = polygons[i];
        const float dist = std::fabs(Vector::Dot(eye, e.mPlane.GetNormal()) - e.mPlane.GetD());
        if (dist <= kNearReach) {
            bool inside = true;
            for (int32 k = 0; k < p.mEdgeCount && inside; ++k) {
                // Edge planes of the zone's own polygon (the portal's are the first zone's).
                const uint32 count = e.GetNumVertices();
                const Vector& prev = e[(uint32(k) + count - 1) % count];
                Vector en = Vector::Cross(prev - e[uint32(k) % count], e.mPlane.GetNormal());
                en.w = 0.0f;
                en.SafeNormalize();
                en.SafeNormalize();
                if (PointBehindPlane(Plane(en, Vector::Dot(en, prev)), eye)) inside = false;
            }
            if (inside) {
                bool onChain = false;
                for (int32 a = h; a >= 0 && !onChain; a = j.mEntries[a].mParent)
                    onChain = j.mEntries[a].mZone.Get() == n.Get();
                if (onChain) continue;
                ConvexVolume front = volume;
                Plane plane = e.mPlane;
                plane.v.w += 0.01f;
                front.AddPlane(plane, kConvexPlaneNear);
                Traverse(j, h, n, eye, polygon, front, callback);
                ConvexVolume back = volume;
                Plane reversed = -e.mPlane;
                reversed.v.w += 0.01f;
                back.AddPlane(reversed, kConvexPlaneNear);
                Traverse(j, h, n, eye, polygon, back, callback);
                continue;
            }
            if (dist <= 1e-5f) continue;
        }
        ConvexPolygon clipped;
        bool crossesNear = false;
        const int32 k = j.mEntries[h].mVolume.ClipPolygon(clipped, e, crossesNear);
        if (k == 0) continue;
        if (k == 1) clipped = e;
        else clipped.mPlane = e.mPlane;
        ConvexVolume m(eye, clipped);
        for (uint32 pl = 0; pl < volume.GetNumPlanes(); ++pl)
            if (volume.mPlaneTypes[pl] == kConvexPlaneNear || volume.mPlaneTypes[pl] == kConvexPlaneFar)
                m.AddPlane(volume.mPlanes[pl], volume.mPlaneTypes[pl]);
        ConvexVolume& first = j.mEntries[0].mVolume;
        first.Prepare();
        ConnectivityObject* nr = RecordOf(n.Get());
        if (!nr) continue;
        Box box;
        if (!Box::Intersection(first.mBounds, box, Box(nr->mMin, nr->mMax))) continue;
        m.mBounds = box;
        m.mBoundsAreCurrent = true;
        m.mBoundsType = kConvexBoundsFinite;
        if (dist > kNearReach && j.mPortalsSeen) j.mPortalsSeen->PushBack(PortalRecord{zoneHandle, int32(i), {}, -1});
        if (j.mExclusions) {
            bool skip = false;
            for (const PortalRecord& r : *j.mExclusions)
                if (r.mZone.Get() == zoneHandle.Get() && r.mPolygon == int32(i)) {
                    skip = r.mFlag == 0;
                    break;
                }
            if (skip) continue;
        }
        Traverse(j, h, n, eye, clipped, m, callback);
    }
}

void ConnectivityMgrImpl::FindVisibleZonesFromZone(const WeakPtr<Object>& zone, const Vector& eye,
                                                   const ConvexPolygon& polygon, ConvexVolume& volume,
                                                   ZoneVisibilityResult& result, const BlockerListener* callback) {
    result.mEntries.Clear();
    Traverse(result, -1, zone, eye, polygon, volume, callback);
}

void ConnectivityMgrImpl::FindVisibleZonesFromZonePoint(const WeakPtr<Object>& zone, const Vector& eye,
                                                        ConvexVolume& volume, ZoneVisibilityResult& result,
                                                        const BlockerListener* callback) {
    ConvexPolygon start;
    start.mVertices[0] = eye;
    FindVisibleZonesFromZone(zone, eye, start, volume, result, callback);
}

void ConnectivityMgrImpl::FindVisibleZonesFromPoint(const Vector& point, ConvexVolume& volume,
                                                    ZoneVisibilityResult& result, const BlockerListener* callback) {
    result.mEntries.Clear();
    WeakPtr<Object> zone;
    FindZoneAtPoint(zone, point);
    if (!zone.IsValid()) return;
    ConvexPolygon start;
    start.AddVertex(point);
    Traverse(result, -1, zone, point, start, volume, callback);
}

void ConnectivityMgrImpl::FindVisibleZonesFromObject(const WeakPtr<Object>& entity, ConvexVolume& volume,
                                                     ZoneVisibilityResult& result, const BlockerListener* callback) {
    result.mEntries.Clear();
    ConnectivityObject* z = ZoneOf(entity);
    BaseEntity* e = ObjectCast<BaseEntity>(entity.Get());
    if (!z || !e) return;
    ConvexPolygon start;
    start.AddVertex(e->GetPosition());
    Traverse(result, -1, z->mOwner, e->GetPosition(), start, volume, callback);
}

void ConnectivityMgrImpl::FindVisibleZonesFromZones(const Array<WeakPtr<Object>>& zones, const Vector& eye,
                                                    const ConvexPolygon& polygon, ConvexVolume& volume,
                                                    ZoneVisibilityResult& result, const BlockerListener* callback) {
    result.mEntries.Clear();
    for (const WeakPtr<Object>& zh : zones) {
        ConnectivityObject* z = RecordOf(zh.Get());
        if (!z || !z->mZoneData || !volume.IntersectsBox(Box(z->mMin, z->mMax))) continue;
        Traverse(result, -1, zh, eye, polygon, volume, callback);
    }
}
