// Zones, portals, blockers, zone lookups and visibility lists of the
// spatial database.
#include <cmath>

#include "connectivity/ConnectivityMgrImpl.h"
#include "connectivity/SpatialMath.h"
#include "connectivity/ZoningBsp.h"
#include "world/Entity.h"

namespace {

constexpr float kPortalReach = 0.35f;
constexpr float kInside = 0.525f;

using SpatialMath::Grow;
using SpatialMath::Touches;

Box PolygonBox(const ConvexPolygon& p) {
    Box b = Box::Empty();
    if (p.GetNumVertices()) p.GetBounds(b);
    return b;
}

bool PlanesMatch(const Plane& p, const Plane& q, float sign) {
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(p.v[i] - sign * q.v[i]) < 0.001f)) return false;
    return true;
}

// Edge plane i: normal normalize(cross(p(i-1) - p(i), N)), distance dot(normal, p(i-1)).
int32 BuildEdgePlanes(const ConvexPolygon& poly, Plane* out, int32 room) {
    const uint32 n = poly.GetNumVertices();
    const Vector normal = poly.mPlane.GetNormal();
    int32 count = 0;
    for (uint32 i = 0; i < n && count < room; ++i) {
        const Vector& prev = poly[(i + n - 1) % n];
        Vector e = Vector::Cross(prev - poly[i], normal);
        e.w = 0.0f;
        e.SafeNormalize();
        e.SafeNormalize();
        out[count++] = Plane(e, Vector::Dot(e, prev));
    }
    return count;
}

bool SameRelative(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0f); }

bool ContainsHandle(const Array<ZoneVisibilityEntry>& list, const Object* zone) {
    for (const ZoneVisibilityEntry& e : list)
        if (e.mZone.Get() == zone) return true;
    return false;
}

}  // namespace

bool PolygonsCoincideForTest(const ConvexPolygon& p, const ConvexPolygon& q);

// Equal or opposite planes (every component within 0.001) and some part of
// q left inside the prism of p's edges.
static bool PolygonsCoincide(const ConvexPolygon& p, const ConvexPolygon& q) {
    if (!PlanesMatch(p.mPlane, q.mPlane, 1.0f) && !PlanesMatch(p.mPlane, q.mPlane, -1.0f)) return false;
    Plane edges[Portal::kMaxEdges];
    const int32 count = BuildEdgePlanes(p, edges, Portal::kMaxEdges);
    ConvexVolume volume;
    for (int32 i = 0; i < count; ++i) volume.AddPlane(edges[i], kConvexPlaneSide);
    ConvexPolygon clipped;
    bool crossesNear = false;
    return volume.ClipPolygon(clipped, q, crossesNear) != 0;
}

bool PolygonsCoincideForTest(const ConvexPolygon& p, const ConvexPolygon& q) { return PolygonsCoincide(p, q); }

ConnectivityObject* ConnectivityMgrImpl::ZoneOf(const WeakPtr<Object>& entity) {
    ConnectivityObject* r = RecordOf(entity.Get());
    if (!r) return nullptr;
    if (r->mZoneData) return r;
    if (r->mZones.IsEmpty()) return nullptr;
    ConnectivityObject* z = RecordOf(r->mZones[0].Get());
    return z && z->mZoneData ? z : nullptr;
}

void ConnectivityMgrImpl::SetZonePortals(const WeakPtr<Object>& zone, const Array<ConvexPolygon>& polygons,
                                         float actualScale, const TypeRes& reverb, uint32 priority) {
    Entity* entity = ObjectCast<Entity>(zone.Get());
    ConnectivityObject* r = entity ? RecordOf(entity) : nullptr;
    if (!r) return;
    if (!r->mZoneData) {
        r->mZoneData = MakeSmart<ZoneData>();
        if (!r->mZoneData) return;
        mZoneRecords.PushBack(WeakPtr<ConnectivityObject>(entity->mSpatialRecord.GetNode()).Lock());
    }
    FreeZonePortals(*r);
    ZoneData& data = *r->mZoneData;
    data.mPolygons = polygons;
    data.mSlots.Clear();
    data.mSlots.Resize(polygons.Size());
    for (int32& slot : data.mSlots) slot = -1;
    data.mActualScale = actualScale;
    data.mReverb = reverb;
    data.mPriority = priority;
    if (!mInUpdate) mZonesDirty = true;
}

void ConnectivityMgrImpl::SetZoneBsp(const WeakPtr<Object>& zone, const TypeRes& bsp, int32 cluster) {
    ConnectivityObject* r = RecordOf(zone.Get());
    if (!r || !r->mZoneData) return;
    ZoningBsp* tree = bsp.GetAs<ZoningBsp>();
    // The cluster must lie inside the tree's cluster table: the zoning entry
    // is indexed by it and never grows to a size the level file chooses.
    if (cluster != -1 && tree && cluster >= 0 && uint32(cluster) < tree->GetNumClusters()) {
        r->mZoneData->mBsp = bsp;
        r->mZoneData->mCluster = cluster;
    } else {
        r->mZoneData->mBsp.Reset();
        r->mZoneData->mCluster = -1;
    }
    AddObject(zone, kBoundsChanged | kForceRezoning);
}

void ConnectivityMgrImpl::PlaceZone(ConnectivityObject& record) {
    if (!record.mZoneData->mPolygons.IsEmpty()) {
        const Box around = Grow(Box(record.mMin, record.mMax), kPortalReach);
        Array<WeakPtr<Object>> found;
        FindZonesInBox(around, found, &record);
        for (const WeakPtr<Object>& f : found) {
            ConnectivityObject* other = RecordOf(f.Get());
            if (other && other->mZoneData && !other->mZoneData->mPolygons.IsEmpty()) MatchPortals(record, *other);
        }
    }
    RegisterZone(WeakPtr<ConnectivityObject>(ObjectCast<Entity>(record.mOwner.Get())->mSpatialRecord.GetNode()).Lock());
}

void ConnectivityMgrImpl::MatchPortals(ConnectivityObject& a, ConnectivityObject& b) {
    ZoneData& da = *a.mZoneData;
    ZoneData& db = *b.mZoneData;
    for (size_t i = 0; i < da.mPolygons.Size(); ++i) {
        if (da.mSlots[i] != -1) continue;
        const Box grown = Grow(PolygonBox(da.mPolygons[i]), kPortalReach);
        for (size_t j = 0; j < db.mPolygons.Size(); ++j) {
            if (db.mSlots[j] != -1) continue;
            if (Touches(PolygonBox(db.mPolygons[j]), grown) && PolygonsCoincide(da.mPolygons[i], db.mPolygons[j])) {
                LinkPortal(a, int32(i), b, int32(j));
                break;
            }
        }
    }
}

void ConnectivityMgrImpl::LinkPortal(ConnectivityObject& a, int32 i, ConnectivityObject& b, int32 j) {
    int32 slot = -1;
    for (size_t k = 0; k < mPortals.Size(); ++k)
        if (mPortals[k].IsFree()) {
            slot = int32(k);
            break;
        }
    if (slot == -1) {
        mPortals.EmplaceBack();
        slot = int32(mPortals.Size()) - 1;
    }
    Portal& p = mPortals[slot];
    p.mZones[0] = a.mOwner;
    p.mZones[1] = b.mOwner;
    p.mPolygons[0] = i;
    p.mPolygons[1] = j;
    const ConvexPolygon& poly = a.mZoneData->mPolygons[i];
    p.mBox = PolygonBox(poly);
    p.mCentre = Vector(0, 0, 0, 0);
    if (poly.GetNumVertices()) poly.GetCentroid(p.mCentre);
    p.mPlane = poly.mPlane;
    p.mEdgeCount = BuildEdgePlanes(poly, p.mEdges, Portal::kMaxEdges);
    p.mAdjacent.Clear();
    for (ConnectivityObject* z : {&a, &b}) {
        for (int32 q : z->mZoneData->mSlots) {
            if (q == -1 || q == slot) continue;
            Portal& other = mPortals[q];
            const bool samePair = (other.mZones[0].Get() == p.mZones[0].Get() && other.mZones[1].Get() == p.mZones[1].Get()) ||
                                  (other.mZones[0].Get() == p.mZones[1].Get() && other.mZones[1].Get() == p.mZones[0].Get());
            if (samePair) continue;
            p.mAdjacent.PushBack(q);
            other.mAdjacent.PushBack(slot);
        }
    }
    a.mZoneData->mSlots[i] = slot;
    b.mZoneData->mSlots[j] = slot;
}

void ConnectivityMgrImpl::FreePortal(int32 slot) {
    if (slot < 0 || size_t(slot) >= mPortals.Size()) return;
    Portal& p = mPortals[slot];
    if (p.IsFree()) return;
    if (ConnectivityObject* blocker = RecordOf(p.mBlocker.Get()))
        if (blocker->mBlocker) UnlinkBlocker(*blocker);
    p.mBlocker.Reset();
    ConnectivityObject* zones[2] = {RecordOf(p.mZones[0].Get()), RecordOf(p.mZones[1].Get())};
    for (int k = 0; k < 2; ++k) {
        if (!zones[k] || !zones[k]->mZoneData) continue;
        Array<int32>& slots = zones[k]->mZoneData->mSlots;
        if (p.mPolygons[k] >= 0 && size_t(p.mPolygons[k]) < slots.Size() && slots[p.mPolygons[k]] == slot)
            slots[p.mPolygons[k]] = -1;
    }
    for (int k = 0; k < 2; ++k) {
        if (!zones[k] || !zones[k]->mZoneData) continue;
        for (int32 q : zones[k]->mZoneData->mSlots) {
            if (q == -1 || q == slot) continue;
            Array<int32>& adj = mPortals[q].mAdjacent;
            for (size_t x = 0; x < adj.Size(); ++x)
                if (adj[x] == slot) {
                    adj.Erase(adj.begin() + x);
                    break;
                }
            for (size_t x = 0; x < p.mAdjacent.Size(); ++x)
                if (p.mAdjacent[x] == q) {
                    p.mAdjacent.Erase(p.mAdjacent.begin() + x);
                    break;
                }
        }
    }
    p.mZones[0].Reset();
    p.mZones[1].Reset();
    p.mPolygons[0] = p.mPolygons[1] = -1;
    p.mAdjacent.Clear();
}

void ConnectivityMgrImpl::FreeZonePortals(ConnectivityObject& zone) {
    if (!zone.mZoneData) return;
    for (size_t i = 0; i < zone.mZoneData->mSlots.Size(); ++i) {
        const int32 slot = zone.mZoneData->mSlots[i];
        if (slot != -1) FreePortal(slot);
        zone.mZoneData->mSlots[i] = -1;
    }
}

void ConnectivityMgrImpl::RegisterZone(const SmartPtr<ConnectivityObject>& zone) {
    if (!zone || !zone->mZoneData) return;
    const ObjectType* type = zone->mZoneData->mBsp.GetType();
    ZoningEntry* entry = nullptr;
    for (ZoningEntry& e : mZoning)
        if (e.mBsp.GetType() == type) {
            entry = &e;
            break;
        }
    if (!entry) {
        ZoningEntry fresh;
        fresh.mBsp = zone->mZoneData->mBsp;
        if (type) {
            mZoning.InsertOne(mZoning.begin(), std::move(fresh));
            entry = &mZoning[0];
        } else {
            mZoning.PushBack(std::move(fresh));
            entry = &mZoning.Back();
        }
    }
    if (type) {
        const int32 c = zone->mZoneData->mCluster;
        if (c < 0) return;
        if (entry->mZones.Size() <= size_t(c)) entry->mZones.Resize(size_t(c) + 1);
        entry->mZones[c] = zone;
    } else {
        entry->mZones.PushBack(zone);
    }
}

void ConnectivityMgrImpl::UnregisterZone(const ConnectivityObject& zone) {
    for (size_t e = 0; e < mZoning.Size(); ++e) {
        ZoningEntry& entry = mZoning[e];
        bool found = false;
        for (SmartPtr<ConnectivityObject>& z : entry.mZones)
            if (z.Get() == &zone) {
                z.Reset();
                found = true;
                break;
            }
        if (!found) continue;
        bool empty = true;
        for (SmartPtr<ConnectivityObject>& z : entry.mZones)
            if (z) empty = false;
        if (empty) mZoning.Erase(mZoning.begin() + e);
        return;
    }
}

void ConnectivityMgrImpl::EvictMembers(ConnectivityObject& zone) {
    ZoneData& data = *zone.mZoneData;
    const Object* self = zone.mOwner.Get();
    auto evict = [&](Array<WeakPtr<Object>>& list) {
        Array<WeakPtr<Object>> members;
        members.Swap(list);
        for (WeakPtr<Object>& m : members) {
            ConnectivityObject* r = RecordOf(m.Get());
            if (!r) continue;
            for (size_t i = 0; i < r->mZones.Size(); ++i)
                if (r->mZones[i].Get() == self) {
                    r->mZones.Erase(r->mZones.begin() + i);
                    break;
                }
            AddObject(m, kBoundsChanged | kForceRezoning);
        }
    };
    for (int c = 0; c < 3; ++c) {
        evict(data.mBlocks[c].mTreeList);
        data.mBlocks[c].mTree.Clear();
        data.mBlocks[c].mDirty = false;
        evict(data.mPlain[c]);
    }
}

// ---- blockers ------------------------------------------------------------

void ConnectivityMgrImpl::SetPortalBlocker(const WeakPtr<Object>& entity, const TypeRes& occlusion, float closedness,
                                           bool opaque, float opaqueDistance) {
    ConnectivityObject* r = RecordOf(entity.Get());
    if (!r) return;
    if (!r->mBlocker) r->mBlocker = MakeSmart<PortalBlocker>();
    if (!r->mBlocker) return;
    SmartPtr<PortalBlocker> blocker = r->mBlocker;
    blocker->mOcclusion = occlusion;
    blocker->mClosedness = closedness;
    blocker->mOpaque = opaque ? 1 : 0;
    blocker->mOpaqueDistance = opaqueDistance;
    AddObject(entity, kBoundsChanged);
    Array<BlockerListener> listeners;
    listeners.Swap(blocker->mListeners);
    for (BlockerListener& l : listeners)
        if (l.IsLive()) l.mCall(entity);
}

void ConnectivityMgrImpl::LinkBlocker(ConnectivityObject& record) {
    PortalBlocker& blocker = *record.mBlocker;
    const Box reach = Grow(Box(record.mMin, record.mMax), 1.0f);
    for (const WeakPtr<Object>& zh : record.mZones) {
        ConnectivityObject* z = RecordOf(zh.Get());
        if (!z || !z->mZoneData) continue;
        for (size_t i = 0; i < z->mZoneData->mPolygons.Size(); ++i) {
            const int32 slot = z->mZoneData->mSlots[i];
            if (slot == -1 || mPortals[slot].mBlocker.IsValid()) continue;
            if (Touches(PolygonBox(z->mZoneData->mPolygons[i]), reach)) {
                mPortals[slot].mBlocker = record.mOwner;
                blocker.mPortal = slot;
                return;
            }
        }
    }
}

void ConnectivityMgrImpl::UnlinkBlocker(ConnectivityObject& record) {
    PortalBlocker& blocker = *record.mBlocker;
    if (blocker.mPortal == -1) return;
    if (size_t(blocker.mPortal) < mPortals.Size()) mPortals[blocker.mPortal].mBlocker.Reset();
    blocker.mPortal = -1;
}

Portal* ConnectivityMgrImpl::FindPortalAtCentre(const WeakPtr<Object>& entity) {
    ConnectivityObject* r = RecordOf(entity.Get());
    if (!r) return nullptr;
    const Vector c = (r->mMin + r->mMax) * 0.5f;
    for (Portal& p : mPortals) {
        if (SameRelative(p.mCentre.x, c.x) && SameRelative(p.mCentre.y, c.y) && SameRelative(p.mCentre.z, c.z)) return &p;
    }
    return nullptr;
}

void ConnectivityMgrImpl::SetPortalDistanceLimit(const WeakPtr<Object>& entity, float radius) {
    if (Portal* p = FindPortalAtCentre(entity)) {
        p->mLimiter = entity;
        p->mLimitSq = radius * radius;
    }
}

void ConnectivityMgrImpl::SetPortalEnabled(const WeakPtr<Object>& entity, bool enabled) {
    if (Portal* p = FindPortalAtCentre(entity)) p->mEnabled = enabled ? 1 : 0;
}

// ---- lookups ---------------------------------------------------------------

void ConnectivityMgrImpl::FindZoneAtPoint(WeakPtr<Object>& out, const Vector& point) {
    out.Reset();
    Array<WeakPtr<Object>> zones;
    if (FindZonesInBox(Box(point, point), zones, nullptr)) {
        SelectPrimaryZone(zones, point);
        out = zones[0];
    }
}

void ConnectivityMgrImpl::FindZonesInSphere(const Vector& centre, float radius, Array<WeakPtr<Object>>& out) {
    const Vector r(radius, radius, radius, radius);
    Array<WeakPtr<Object>> zones;
    if (!FindZonesInBox(Box(centre - r, centre + r), zones, nullptr)) return;
    SelectPrimaryZone(zones, centre);
    for (WeakPtr<Object>& z : zones) out.PushBack(z);
}

void ConnectivityMgrImpl::GetZoneList(Array<WeakPtr<Object>>& out) {
    out.Clear();
    for (SmartPtr<ConnectivityObject>& z : mZoneRecords) out.PushBack(z->mOwner);
}

void ConnectivityMgrImpl::GetZone(WeakPtr<Object>& out, const WeakPtr<Object>& entity) {
    out.Reset();
    if (ConnectivityObject* z = ZoneOf(entity)) out = z->mOwner;
}

const Array<WeakPtr<Object>>* ConnectivityMgrImpl::GetZones(const WeakPtr<Object>& entity) {
    ConnectivityObject* r = RecordOf(entity.Get());
    return r ? &r->mZones : nullptr;
}

float ConnectivityMgrImpl::GetZoneActualScale(const WeakPtr<Object>& entity) {
    ConnectivityObject* z = ZoneOf(entity);
    return z ? z->mZoneData->mActualScale : 1.0f;
}

const TypeRes* ConnectivityMgrImpl::GetZoneReverbSetting(const WeakPtr<Object>& entity) {
    ConnectivityObject* z = ZoneOf(entity);
    return z ? &z->mZoneData->mReverb : nullptr;
}

bool ConnectivityMgrImpl::FindNearestPortal(const WeakPtr<Object>& entity, WeakPtr<Object>* outZone,
                                            ConvexPolygon* outPolygon, Vector* outPoint) {
    ConnectivityObject* z = ZoneOf(entity);
    BaseEntity* e = ObjectCast<BaseEntity>(entity.Get());
    if (!z || !e) return false;
    const Vector x = e->GetPosition();
    float best = FLT_MAX;
    int32 bestPolygon = -1;
    Vector bestPoint;
    for (size_t i = 0; i < z->mZoneData->mPolygons.Size(); ++i) {
        const int32 slot = z->mZoneData->mSlots[i];
        if (slot == -1) continue;
        const Portal& p = mPortals[slot];
        const Vector n = p.mPlane.GetNormal();
        Vector c = x - n * p.mPlane.SignedDistance(x);
        for (int32 k = 0; k < p.mEdgeCount; ++k) {
            const float s = p.mEdges[k].SignedDistance(c);
            if (s <= -0.001f) c = c - p.mEdges[k].GetNormal() * s;
        }
        const float d = Vector::Distance(x, c);
        if (d <= best) {
            best = d;
            bestPolygon = int32(i);
            bestPoint = c;
        }
    }
    if (bestPolygon < 0) return false;
    const Portal& p = mPortals[z->mZoneData->mSlots[bestPolygon]];
    if (outZone) *outZone = p.Across(z->mOwner.Get());
    if (outPolygon) *outPolygon = z->mZoneData->mPolygons[bestPolygon];
    if (outPoint) *outPoint = bestPoint;
    return true;
}

void ConnectivityMgrImpl::GetPortalPolygons(Array<PortalPolygonEntry>& out, const WeakPtr<Object>& zone) {
    out.Clear();
    ConnectivityObject* z = RecordOf(zone.Get());
    if (!z || !z->mZoneData) return;
    out.Resize(z->mZoneData->mPolygons.Size());
    for (size_t i = 0; i < out.Size(); ++i) {
        out[i].mPolygon = z->mZoneData->mPolygons[i];
        out[i].mJoined = z->mZoneData->mSlots[i] != -1;
    }
}

const Array<ZoneVisibilityEntry>* ConnectivityMgrImpl::GetVisibilityList(const WeakPtr<Object>& zone) {
    ConnectivityObject* z = RecordOf(zone.Get());
    return z && z->mZoneData ? &z->mZoneData->mVisibility : nullptr;
}

int32 ConnectivityMgrImpl::VisibilityLevel(const WeakPtr<Object>& a, const WeakPtr<Object>& b) {
    ConnectivityObject* za = ZoneOf(a);
    ConnectivityObject* zb = ZoneOf(b);
    if (!za || !zb) return 255;
    if (za == zb) return 0;
    for (const ZoneVisibilityEntry& e : za->mZoneData->mVisibility)
        if (e.mZone.Get() == zb->mOwner.Get()) return e.mLevel;
    return 255;
}

// ---- visibility lists ------------------------------------------------------

void ConnectivityMgrImpl::RebuildVisibilityLists() {
    for (SmartPtr<ConnectivityObject>& z : mZoneRecords) z->mZoneData->mVisibility.Clear();
    Array<int32> path;
    for (SmartPtr<ConnectivityObject>& r : mObjects) {
        if (!r->mZoneData) continue;
        ConnectivityObject& z = *r;
        for (size_t i = 0; i < z.mZoneData->mPolygons.Size(); ++i) {
            const int32 slot = z.mZoneData->mSlots[i];
            if (slot == -1) continue;
            ConnectivityObject* o = RecordOf(mPortals[slot].Across(z.mOwner.Get()).Get());
            if (!o || !o->mZoneData) continue;
            if (!ContainsHandle(z.mZoneData->mVisibility, o->mOwner.Get()))
                z.mZoneData->mVisibility.PushBack(ZoneVisibilityEntry{o->mOwner, 0});
            const ConvexPolygon& poly = z.mZoneData->mPolygons[i];
            Plane plane = poly.mPlane;
            if (plane.SignedDistance((o->mMin + o->mMax) * 0.5f) < 0.0f) plane = -plane;
            plane.v.w += kInside;
            ConvexVolume v;
            v.Clear();
            v.AddPlane(plane, kConvexPlaneNear);
            path.Clear();
            path.PushBack(slot);
            WalkVisible(z, path, *o, v, poly);
        }
    }
    for (SmartPtr<ConnectivityObject>& r : mObjects) {
        if (!r->mZoneData) continue;
        Array<ZoneVisibilityEntry>& list = r->mZoneData->mVisibility;
        for (int32 k = 1; k <= 2; ++k) {
            for (size_t e = 0; e < list.Size(); ++e) {
                if (list[e].mLevel != k - 1) continue;
                ConnectivityObject* x = RecordOf(list[e].mZone.Get());
                if (!x || !x->mZoneData) continue;
                for (size_t f = 0; f < x->mZoneData->mVisibility.Size(); ++f) {
                    const ZoneVisibilityEntry y = x->mZoneData->mVisibility[f];
                    if (y.mLevel != 0 || y.mZone.Get() == r->mOwner.Get()) continue;
                    if (!ContainsHandle(list, y.mZone.Get())) list.PushBack(ZoneVisibilityEntry{y.mZone, k});
                }
            }
        }
    }
}

// Walks from zone o (seen from z through the portal chain on path) with an
// explicit stack: callbacks never run here, but portal chains can be long.
void ConnectivityMgrImpl::WalkVisible(ConnectivityObject& z, Array<int32>& path, ConnectivityObject& startZone,
                                      const ConvexVolume& startVolume, const ConvexPolygon& entry) {
    struct Frame {
        ConnectivityObject* zone;
        ConvexVolume volume;
        size_t next = 0;
    };
    Array<Frame> stack;
    stack.EmplaceBack(Frame{&startZone, startVolume, 0});
    const Vector entryNormal = entry.mPlane.GetNormal();
    while (!stack.IsEmpty()) {
        Frame& f = stack.Back();
        ZoneData& od = *f.zone->mZoneData;
        if (f.next >= od.mPolygons.Size()) {
            stack.PopBack();
            if (path.Size() > 1) path.PopBack();
            continue;
        }
        const size_t j = f.next++;
        const int32 q = od.mSlots[j];
        if (q == -1) continue;
        bool onPath = false;
        for (int32 s : path) onPath = onPath || s == q;
        if (onPath) continue;
        ConnectivityObject* n = RecordOf(mPortals[q].Across(f.zone->mOwner.Get()).Get());
        if (!n || !n->mZoneData) continue;
        ConvexPolygon clipped;
        bool crossesNear = false;
        const int32 k = f.volume.ClipPolygon(clipped, od.mPolygons[j], crossesNear);
        if (k == 0) continue;
        if (k == 1) {
            clipped = od.mPolygons[j];
        } else {
            clipped.mPlane = od.mPolygons[j].mPlane;
            if (clipped.GetArea() < 0.01f) continue;
        }
        if (Vector::Dot(entryNormal, clipped.mPlane.GetNormal()) < -1e-6f) clipped.Flip();
        ConvexVolume l;
        if (!l.SetBetweenPolygons(entry, clipped)) continue;
        if (!ContainsHandle(z.mZoneData->mVisibility, n->mOwner.Get()))
            z.mZoneData->mVisibility.PushBack(ZoneVisibilityEntry{n->mOwner, 0});
        Plane plane = clipped.mPlane;
        if (plane.SignedDistance((n->mMin + n->mMax) * 0.5f) < 0.0f) plane = -plane;
        plane.v.w += kInside;
        l.AddPlane(plane, kConvexPlaneNear);
        path.PushBack(q);
        stack.EmplaceBack(Frame{n, l, 0});
    }
}

const Portal* ConnectivityMgrImpl::GetPortal(const PathStep& step) const {
    if (step.mGeneration != mGeneration || step.mPortalIndex < 0 || size_t(step.mPortalIndex) >= mPortals.Size())
        return nullptr;
    return &mPortals[step.mPortalIndex];
}
