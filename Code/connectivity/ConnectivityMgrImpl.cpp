#include "connectivity/ConnectivityMgrImpl.h"

#include <cmath>

#include "Base/Platform/Clock.h"
#include "connectivity/ConnectivityResources.h"
#include "connectivity/SpatialMath.h"
#include "connectivity/ZoningBsp.h"
#include "world/Context.h"
#include "world/Entity.h"

NS_IMPLEMENT_CLASS(ConnectivityMgrImpl, ConnectivityMgr, "/NE/Types/Connectivity/")

namespace {

using SpatialMath::Touches;

bool IsDying(const Object* object) { return !object || RegionMgr::IsPendingDestruction(object); }

Box BoundsOf(const SceneObject& r) { return Box(r.mMin, r.mMax); }


template <class A, class T>
void RemoveSwap(A& array, const T& value) {
    for (size_t i = 0; i < array.Size(); ++i) {
        if (array[i].Get() == value) {
            array[i] = array.Back();
            array.PopBack();
            return;
        }
    }
}

int64 Ticks() { return Platform::QueryPerformanceCounter(); }

}  // namespace

ConnectivityMgrImpl::ConnectivityMgrImpl() = default;

ConnectivityMgrImpl::~ConnectivityMgrImpl() {
    mLightProbes.Reset();
    mPoolSounds.Clear();
    mPoolFindAll.Clear();
    mPoolNearest.Clear();
    mPoolPaths.Clear();
    mLiveSounds.Clear();
    mLiveFindAll.Clear();
    mLiveNearest.Clear();
    mLivePaths.Clear();
    mPortals.Clear();
    mRebuildListeners.Clear();
    mPending.Clear();
    mPendingSpare.Clear();
    mRetired.Clear();
    mZoning.Clear();
    mZoneRecords.Clear();
    mObjects.Clear();
}

ConnectivityObject* ConnectivityMgrImpl::RecordOf(const Object* entity) {
    const Entity* e = ObjectCast<Entity>(const_cast<Object*>(entity));
    return e ? static_cast<ConnectivityObject*>(e->mSpatialRecord.Get()) : nullptr;
}

void ConnectivityMgrImpl::CallFill(ConnectivityObject& record, uint32 mask) {
    SmartPtr<Object> owner = record.mOwner.Lock();
    if (BaseEntity* entity = ObjectCast<BaseEntity>(owner.Get())) entity->UpdateRenderObject(&record, mask);
}

// ---- registration --------------------------------------------------------

void ConnectivityMgrImpl::AddObject(const WeakPtr<Object>& handle, uint32 dirtyBits) {
    Entity* entity = ObjectCast<Entity>(handle.Get());
    if (!entity || IsDying(entity)) return;
    // The record is the entity's own (no second type test, no reference
    // count): it is queued once, when it first gets dirty bits.
    if (ConnectivityObject* record = static_cast<ConnectivityObject*>(entity->mSpatialRecord.Get())) {
        if (record->mDirty == 0 && dirtyBits != 0) mPending.PushBack(record);
        record->mDirty |= dirtyBits;
        if (record->mZoneData) mZonesDirty = true;
        return;
    }
    SmartPtr<ConnectivityObject> record = MakeSmart<ConnectivityObject>();
    if (!record) return;
    record->mOwner = handle;
    entity->mSpatialRecord = record;
    entity->OnMeshStateChanged(1);
    CallFill(*record, 7);
    // The fill may have removed the entity again.
    if (entity->mSpatialRecord.Get() != record.Get()) return;
    mObjects.PushBack(record);
    PlaceObject(*record);
}

void ConnectivityMgrImpl::RemoveObject(const WeakPtr<Object>& handle) {
    Entity* entity = ObjectCast<Entity>(handle.Get());
    ConnectivityObject* raw = entity ? RecordOf(entity) : nullptr;
    if (!raw) return;
    SmartPtr<ConnectivityObject> record = WeakPtr<ConnectivityObject>(entity->mSpatialRecord.GetNode()).Lock();
    if (record->mZoneData) {
        mZonesDirty = true;
        FreeZonePortals(*record);
        UnregisterZone(*record);
        EvictMembers(*record);
    }
    if (record->mBlocker) UnlinkBlocker(*record);
    RemoveFromZoneLists(*record);
    entity->mSpatialRecord.Reset();
    entity->OnMeshStateChanged(1);
    if (record->mZoneData) RemoveSwap(mZoneRecords, record.Get());
    RemoveSwap(mObjects, record.Get());
    // A queued record (or the one whose fill is running) stays allocated
    // until Update has passed it; with no dirty bits it is skipped there.
    if (record->mDirty != 0 || record.Get() == mFilling) mRetired.PushBack(record);
    record->mDirty = 0;
}

void ConnectivityMgrImpl::Update(uint32 flags) {
    if (flags & kUpdateZoning) {
        ++mUpdateDepth;
        if (mZonesDirty) {
            mInUpdate = true;
            RebuildZoning();
            mInUpdate = false;
        }
        if (!mPending.IsEmpty()) {
            // The queue is drained from a local array (fills may queue more
            // records, or run Update again); its storage is kept for the next
            // frame.
            Array<ConnectivityObject*> pending;
            pending.Swap(mPending);
            mPending.Swap(mPendingSpare);
            for (ConnectivityObject* record : pending) {
                if (!record->mDirty) continue;
                // Records are made for entities only; a record replaced or
                // dropped since it was queued has no dirty bits.
                Object* owner = record->mOwner.Get();
                if (!owner) continue;
                Entity* entity = static_cast<Entity*>(owner);
                if (entity->mSpatialRecord.Get() != record) continue;
                UpdateObject(*record, *entity);
            }
            pending.Resize(0);  // storage kept
            mPendingSpare.Swap(pending);
        }
        if (--mUpdateDepth == 0) mRetired.Clear();
    }
    if (flags & kUpdateQueries) RefreshQueries();
}

void ConnectivityMgrImpl::ComputeZoneBox(ConnectivityObject& r) const {
    if (r.mFlags & SceneObject::kStatic) {
        Box b = BoundsOf(r);
        for (int a = 0; a < 3; ++a) {
            const float grow = 0.5f * std::fmax(0.0f, 0.01f - (b.mMax[a] - b.mMin[a]));
            b.mMin[a] -= grow;
            b.mMax[a] += grow;
        }
        r.mZoneBox = b;
    } else {
        r.mZoneBox = Box(r.mMin - Vector(0.5f, 0.05f, 0.5f, 0.0f), r.mMax + Vector(0.5f, 0.5f, 0.5f, 0.0f));
    }
}

void ConnectivityMgrImpl::ChooseOrder(ConnectivityObject& record, Array<WeakPtr<Object>>& zones) {
    if (record.mChooser.IsLive()) {
        ZoneChooser chooser = record.mChooser;
        chooser.mCall(zones, record.mZoneBox);
    } else {
        SelectPrimaryZone(zones, BoundsOf(record).GetCenter());
    }
}

void ConnectivityMgrImpl::PlaceObject(ConnectivityObject& record) {
    ComputeZoneBox(record);
    if (record.mZoneData) {
        PlaceZone(record);
    } else {
        Array<WeakPtr<Object>> zones;
        if (FindZonesInBox(record.mZoneBox, zones, &record)) {
            ChooseOrder(record, zones);
            record.mZones.Swap(zones);
            AddToZoneLists(record);
        }
    }
    if (record.mBlocker) LinkBlocker(record);
}

void ConnectivityMgrImpl::UpdateObject(ConnectivityObject& record, Entity& owner) {
    const uint32 d = record.mDirty;
    record.mDirty = 0;
    const Vector oldMin = record.mMin, oldMax = record.mMax;
    const uint32 oldFlags = record.mFlags;
    ConnectivityObject* const outerFilling = mFilling;
    mFilling = &record;
    owner.UpdateRenderObject(&record, d);
    mFilling = outerFilling;
    // A mover that stayed inside its zone box at about the same size, with
    // its flags unchanged, is done here.
    if ((d & (kBoundsChanged | kForceRezoning)) == kBoundsChanged && record.mFlags == oldFlags &&
        record.mMax.x <= record.mZoneBox.mMax.x && record.mMax.y <= record.mZoneBox.mMax.y &&
        record.mMax.z <= record.mZoneBox.mMax.z && record.mZoneBox.mMin.x <= record.mMin.x &&
        record.mZoneBox.mMin.y <= record.mMin.y && record.mZoneBox.mMin.z <= record.mMin.z) {
        const float cx = ((record.mMax.x - record.mMin.x) - (oldMax.x - oldMin.x)) * 0.5f;
        const float cy = ((record.mMax.y - record.mMin.y) - (oldMax.y - oldMin.y)) * 0.5f;
        const float cz = ((record.mMax.z - record.mMin.z) - (oldMax.z - oldMin.z)) * 0.5f;
        if (cx * cx + cy * cy + cz * cz < 1.0f) return;
    }
    bool rezone = false;
    if (d & kBoundsChanged) {
        if (d & kForceRezoning) {
            rezone = true;
        } else if (record.mMax.x <= record.mZoneBox.mMax.x && record.mMax.y <= record.mZoneBox.mMax.y &&
                   record.mMax.z <= record.mZoneBox.mMax.z && record.mZoneBox.mMin.x <= record.mMin.x &&
                   record.mZoneBox.mMin.y <= record.mMin.y && record.mZoneBox.mMin.z <= record.mMin.z) {
            const Vector change = (record.mMax - record.mMin) * 0.5f - (oldMax - oldMin) * 0.5f;
            rezone = change.x * change.x + change.y * change.y + change.z * change.z >= 1.0f;
        } else {
            rezone = true;
        }
    }
    const bool flagsChanged = (d & kFlagsChanged) && record.mFlags != oldFlags;
    if (!rezone && !flagsChanged) return;
    if ((oldFlags & 7) != (record.mFlags & 7)) {
        const uint32 newFlags = record.mFlags;
        record.mFlags = oldFlags;
        RemoveFromZoneLists(record);
        record.mFlags = newFlags;
    } else if (rezone) {
        if ((record.mFlags & SceneObject::kStatic) && !mZonesDirty) {
            RemoveFromZoneLists(record);
            record.mFlags &= ~SceneObject::kStatic;
        }
    } else {
        if (record.mFlags & SceneObject::kStatic) {
            const int32 c = int32(SceneObject::Category(record.mFlags));
            Object* owner = record.mOwner.Get();
            for (const WeakPtr<Object>& z : record.mZones) {
                ConnectivityObject* zr = RecordOf(z.Get());
                if (!zr || !zr->mZoneData || c > 2) continue;
                for (TreeItem& item : zr->mZoneData->mBlocks[c].mTree.mElements)
                    if (item.mEntity == owner) item.mFlags = record.mFlags;
            }
        }
        return;
    }
    // Re-place.
    if (record.mBlocker) UnlinkBlocker(record);
    ComputeZoneBox(record);
    Array<WeakPtr<Object>> zones;
    if (FindZonesInBox(record.mZoneBox, zones, &record)) {
        ChooseOrder(record, zones);
        bool same = zones.Size() == record.mZones.Size();
        for (size_t i = 0; same && i < zones.Size(); ++i) same = zones[i].GetNode() == record.mZones[i].GetNode();
        // A record removed from its lists above (static bit or category
        // changed) must be added again even when its zones stay the same.
        bool listed = true;
        if (same && !record.mZones.IsEmpty()) {
            ConnectivityObject* first = RecordOf(record.mZones[0].Get());
            if (first && first->mZoneData) {
                const uint32 c = SceneObject::Category(record.mFlags);
                const Array<WeakPtr<Object>>& list = (record.mFlags & SceneObject::kStatic)
                                                         ? first->mZoneData->mBlocks[c].mTreeList
                                                         : first->mZoneData->mPlain[c];
                listed = false;
                for (const WeakPtr<Object>& m : list)
                    if (m.Get() == record.mOwner.Get()) listed = true;
            }
        }
        if (!same || !listed) {
            RemoveFromZoneLists(record);
            record.mZones.Swap(zones);
            AddToZoneLists(record);
        }
    } else {
        RemoveFromZoneLists(record);
    }
    if (record.mBlocker) LinkBlocker(record);
}

bool ConnectivityMgrImpl::FindZonesInBox(const Box& box, Array<WeakPtr<Object>>& out, const ConnectivityObject* excluded) {
    out.Clear();
    Array<uint32> clusters;
    for (ZoningEntry& entry : mZoning) {
        if (entry.mBsp.GetType()) {
            ZoningBsp* bsp = entry.mBsp.GetAs<ZoningBsp>();
            if (!bsp || !bsp->QueryBox(clusters, box)) continue;
            for (uint32 c : clusters) {
                if (c >= entry.mZones.Size()) continue;
                ConnectivityObject* z = entry.mZones[c].Get();
                if (z && z != excluded) out.PushBack(z->mOwner);
            }
            return !out.IsEmpty();
        }
        for (SmartPtr<ConnectivityObject>& z : entry.mZones) {
            const ConnectivityObject* r = z.Get();
            if (!r || r == excluded) continue;
            if (SpatialMath::TouchesAxis(r->mMin.x, r->mMax.x, box.mMin.x, box.mMax.x) &&
                SpatialMath::TouchesAxis(r->mMin.z, r->mMax.z, box.mMin.z, box.mMax.z) &&
                SpatialMath::TouchesAxis(r->mMin.y, r->mMax.y, box.mMin.y, box.mMax.y))
                out.PushBack(r->mOwner);
        }
        return !out.IsEmpty();
    }
    return false;
}

void ConnectivityMgrImpl::SelectPrimaryZone(Array<WeakPtr<Object>>& zones, const Vector& point) const {
    if (zones.Size() < 2) return;
    uint32 bestPriority = 0xFFFFFFFFu;
    float bestScore = -FLT_MAX;
    size_t best = 0;
    for (size_t i = 0; i < zones.Size(); ++i) {
        ConnectivityObject* z = RecordOf(zones[i].Get());
        if (!z || !z->mZoneData) continue;
        const uint32 priority = z->mZoneData->mPriority;
        if (priority > bestPriority) continue;
        float score = 0.0f;
        if (!z->mZoneData->mBsp.GetType()) {
            const Vector half = (z->mMax - z->mMin) * 0.5f;
            const Box doubled(z->mMin - half, z->mMax + half);
            score = doubled.DistanceToSurface(point);
        }
        if (score > bestScore || priority < bestPriority) {
            bestScore = score;
            bestPriority = priority;
            best = i;
        }
    }
    if (best != 0) std::swap(zones[0], zones[best]);
}

void ConnectivityMgrImpl::AddToZoneLists(ConnectivityObject& record) {
    const uint32 c = SceneObject::Category(record.mFlags);
    if (c > 2) return;
    for (const WeakPtr<Object>& z : record.mZones) {
        ConnectivityObject* zr = RecordOf(z.Get());
        if (!zr || !zr->mZoneData) continue;
        if (record.mFlags & SceneObject::kStatic) {
            zr->mZoneData->mBlocks[c].mTreeList.PushBack(record.mOwner);
            zr->mZoneData->mBlocks[c].mDirty = true;
        } else {
            zr->mZoneData->mPlain[c].PushBack(record.mOwner);
        }
    }
}

void ConnectivityMgrImpl::RemoveFromZoneLists(ConnectivityObject& record) {
    const uint32 c = SceneObject::Category(record.mFlags);
    const SmartPtrNode* node = record.mOwner.GetNode();
    for (const WeakPtr<Object>& z : record.mZones) {
        ConnectivityObject* zr = RecordOf(z.Get());
        if (!zr || !zr->mZoneData || c > 2) continue;
        Array<WeakPtr<Object>>& list =
            (record.mFlags & SceneObject::kStatic) ? zr->mZoneData->mBlocks[c].mTreeList : zr->mZoneData->mPlain[c];
        if (record.mFlags & SceneObject::kStatic) zr->mZoneData->mBlocks[c].mDirty = true;
        // One shared node per object: comparing nodes finds the owner's entry
        // without reading every member's node.
        for (size_t i = list.Size(); i-- > 0;) {
            if (list[i].GetNode() == node) {
                list[i] = list.Back();
                list.PopBack();
                break;
            }
        }
    }
    record.mZones.Clear();
}

void ConnectivityMgrImpl::MakeStatic(const WeakPtr<Object>& entity) {
    ConnectivityObject* r = RecordOf(entity.Get());
    if (!r || IsDying(entity.Get()) || (r->mFlags & SceneObject::kStatic)) return;
    Array<WeakPtr<Object>> zones = r->mZones;
    RemoveFromZoneLists(*r);
    r->mZones.Swap(zones);
    r->mFlags |= SceneObject::kStatic;
    AddToZoneLists(*r);
}

void ConnectivityMgrImpl::MakeDynamic(const WeakPtr<Object>& entity) {
    ConnectivityObject* r = RecordOf(entity.Get());
    if (!r || IsDying(entity.Get()) || !(r->mFlags & SceneObject::kStatic)) return;
    Array<WeakPtr<Object>> zones = r->mZones;
    RemoveFromZoneLists(*r);
    r->mZones.Swap(zones);
    r->mFlags &= ~SceneObject::kStatic;
    AddToZoneLists(*r);
}

void ConnectivityMgrImpl::RebuildZoning() {
    mZonesDirty = false;
    ++mGeneration;
    // Records whose entity went away without unregistering are dropped.
    for (size_t i = 0; i < mObjects.Size();) {
        if (mObjects[i]->mOwner.IsValid()) {
            ++i;
            continue;
        }
        SmartPtr<ConnectivityObject> dead = mObjects[i];
        if (dead->mDirty != 0) {  // queued: kept until Update has passed it
            dead->mDirty = 0;
            mRetired.PushBack(dead);
        }
        if (dead->mZoneData) {
            FreeZonePortals(*dead);
            UnregisterZone(*dead);
            EvictMembers(*dead);
            RemoveSwap(mZoneRecords, dead.Get());
        }
        RemoveFromZoneLists(*dead);
        mObjects[i] = mObjects.Back();
        mObjects.PopBack();
    }
    Array<SmartPtr<ConnectivityObject>> objects = mObjects;
    for (SmartPtr<ConnectivityObject>& r : objects) {
        if (r->mZoneData) {
            FreeZonePortals(*r);
            UnregisterZone(*r);
            EvictMembers(*r);
        }
        if (r->mBlocker && r->mBlocker->mPortal != -1) {
            if (size_t(r->mBlocker->mPortal) < mPortals.Size()) mPortals[r->mBlocker->mPortal].mBlocker.Reset();
            r->mBlocker->mPortal = -1;
        }
        RemoveFromZoneLists(*r);
    }
    Array<ConnectivityObject*> pending;
    pending.Swap(mPending);
    for (ConnectivityObject* r : pending) {
        const uint32 d = r->mDirty;
        if (d == 0) continue;  // removed since it was queued
        r->mDirty = 0;
        ConnectivityObject* const outerFilling = mFilling;
        mFilling = r;
        CallFill(*r, d);
        mFilling = outerFilling;
    }
    Array<SmartPtr<ConnectivityObject>> zones = mZoneRecords;
    for (SmartPtr<ConnectivityObject>& z : zones)
        if (RecordOf(z->mOwner.Get()) == z.Get()) PlaceObject(*z);
    objects = mObjects;
    for (SmartPtr<ConnectivityObject>& r : objects)
        if (!r->mZoneData && r->mBlocker) PlaceObject(*r);
    for (SmartPtr<ConnectivityObject>& r : objects)
        if (!r->mZoneData && !r->mBlocker) PlaceObject(*r);
    for (SmartPtr<ConnectivityObject>& z : mZoneRecords)
        for (int32 c = 0; c < 3; ++c)
            if (z->mZoneData->mBlocks[c].mDirty) RebuildTree(*z, c);
    RebuildVisibilityLists();
    for (SmartPtr<ConnectivityObject>& r : objects) {
        if (IsDying(r->mOwner.Get()) || !r->mPlacement.IsLive()) continue;
        SpatialCallback call = r->mPlacement;
        call.mCall();
    }
    Array<SpatialCallback> listeners = mRebuildListeners;
    for (SpatialCallback& l : listeners)
        if (l.IsLive()) l.mCall();
    for (size_t i = 0; i < mRebuildListeners.Size();) {
        if (mRebuildListeners[i].IsLive()) ++i;
        else mRebuildListeners.Erase(mRebuildListeners.begin() + i);
    }
}

void ConnectivityMgrImpl::Validate() {
    for (SmartPtr<ConnectivityObject>& r : mObjects)
        for (const WeakPtr<Object>& z : r->mZones) (void)RecordOf(z.Get());
}

void ConnectivityMgrImpl::SetZoneChooser(const WeakPtr<Object>& entity, const ZoneChooser& callback) {
    ConnectivityObject* r = RecordOf(entity.Get());
    if (!r || r->mChooser.IsSame(callback)) return;
    r->mChooser = callback;
    AddObject(entity, kBoundsChanged | kForceRezoning);
}

void ConnectivityMgrImpl::SetPlacementCallback(const WeakPtr<Object>& entity, const SpatialCallback& callback) {
    if (ConnectivityObject* r = RecordOf(entity.Get())) r->mPlacement = callback;
}

void ConnectivityMgrImpl::AddRebuildListener(const SpatialCallback& callback) { mRebuildListeners.PushBack(callback); }

// ---- trees and members ---------------------------------------------------

void ConnectivityMgrImpl::RebuildTree(ConnectivityObject& zone, int32 c) {
    ZoneCategoryBlock& block = zone.mZoneData->mBlocks[c];
    ++mTreeStats.mBuilds;
    mTreeStats.mRunning = true;
    const int64 start = Ticks();
    block.mDirty = false;
    block.mTree.mElements.Clear();
    block.mTree.mElements.Reserve(block.mTreeList.Size());
    for (const WeakPtr<Object>& m : block.mTreeList) {
        ConnectivityObject* r = RecordOf(m.Get());
        if (!r) continue;
        TreeItem item;
        item.mMin = r->mMin;
        item.mMax = r->mMax;
        item.mFlags = r->mFlags;
        item.mNearDistance = r->mNearDistance;
        item.mFarDistance = r->mFarDistance;
        item.mEntity = m.Get();
        block.mTree.mElements.PushBack(item);
    }
    block.mTree.Rebuild();
    const int64 took = Ticks() - start;
    mTreeStats.mTotalTicks += took;
    mTreeStats.mRunning = false;
    if (!mTreeStats.mHasLongest || took > mTreeStats.mLongestTicks) {
        mTreeStats.mLongestTicks = took;
        mTreeStats.mHasLongest = true;
    }
}

namespace {

bool DistanceRejects(float nearDistance, float farDistance, const Vector& mn, const Vector& mx, const Vector& v) {
    if (!(nearDistance > 1e-6f || farDistance > 1e-6f)) return false;
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float below = mn[a] - v[a], above = v[a] - mx[a];
        const float e = below > 0 ? below : (above > 0 ? above : 0.0f);
        d2 += e * e;
    }
    const float dist = std::sqrt(d2);
    return nearDistance > dist || (farDistance > 1e-6f && farDistance <= dist);
}

bool CategoryMatches(uint32 c, uint32 mask, uint32 bits) { return ((2u * c) & mask) == (bits & 6u); }

}  // namespace

void ConnectivityMgrImpl::CollectInVolume(Array<Object*>& out, const WeakPtr<Object>& zone, ConvexVolume& volume,
                                          uint32 mask, uint32 bits, const Vector& viewpoint) {
    out.Clear();
    ConnectivityObject* z = RecordOf(zone.Get());
    if (!z || !z->mZoneData) return;
    if (!(mask & 1) || (bits & 1)) {
        if ((z->mFlags & mask) == bits && volume.IntersectsBox(BoundsOf(*z))) out.PushBack(zone.Get());
        for (uint32 c = 0; c < 3; ++c) {
            ZoneCategoryBlock& block = z->mZoneData->mBlocks[c];
            if (!CategoryMatches(c, mask, bits) || block.mTreeList.IsEmpty()) continue;
            if (block.mDirty) RebuildTree(*z, int32(c));
            out.Reserve(out.Size() + block.mTree.mElements.Size());
            struct Visitor {
                Array<Object*>& out;
                ConvexVolume& volume;
                uint32 mask, bits;
                const Vector& v;
                int TestNode(const Box& b) { return volume.ClassifyBox(b); }
                bool Passes(const TreeItem& e) const {
                    return (e.mFlags & mask) == bits && !DistanceRejects(e.mNearDistance, e.mFarDistance, e.mMin, e.mMax, v);
                }
                void AcceptRange(const TreeItem* first, const TreeItem* last) {
                    for (; first != last; ++first)
                        if (Passes(*first)) out.PushBack(first->mEntity);
                }
                void TestElement(const TreeItem& e) {
                    if (Passes(e) && volume.IntersectsBox(Box(e.mMin, e.mMax))) out.PushBack(e.mEntity);
                }
            } visitor{out, volume, mask, bits, viewpoint};
            block.mTree.Visit(visitor);
        }
    }
    if (!((mask & 1) && (bits & 1))) {
        for (uint32 c = 0; c < 3; ++c) {
            if (!CategoryMatches(c, mask, bits)) continue;
            for (const WeakPtr<Object>& m : z->mZoneData->mPlain[c]) {
                ConnectivityObject* r = RecordOf(m.Get());
                if (!r || (r->mFlags & mask) != bits) continue;
                if (DistanceRejects(r->mNearDistance, r->mFarDistance, r->mMin, r->mMax, viewpoint)) continue;
                if (volume.IntersectsBox(BoundsOf(*r))) out.PushBack(m.Get());
            }
        }
    }
}

void ConnectivityMgrImpl::GetZoneMemberRanges(ZoneMemberRanges& out, const WeakPtr<Object>& zone, uint32 mask,
                                              uint32 bits) {
    out = ZoneMemberRanges();
    ConnectivityObject* z = RecordOf(zone.Get());
    if (!z || !z->mZoneData) return;
    const bool wantStatic = !(mask & 1) || (bits & 1);
    const bool wantDynamic = !((mask & 1) && (bits & 1));
    auto categoryIncluded = [&](uint32 c) {
        if (c == 0) return (bits & 6) == 0;
        return (mask & (c == 1 ? 2u : 4u)) == (bits & 6);
    };
    for (uint32 c = 0; c < 3; ++c) {
        const Array<WeakPtr<Object>>& list = z->mZoneData->mBlocks[c].mTreeList;
        if (wantStatic && categoryIncluded(c) && !list.IsEmpty()) {
            out.mFirst[c] = list.Data();
            out.mLast[c] = list.Data() + list.Size();
        }
        const Array<WeakPtr<Object>>& plain = z->mZoneData->mPlain[c];
        if (wantDynamic && categoryIncluded(c) && !plain.IsEmpty()) {
            out.mFirst[3 + c] = plain.Data();
            out.mLast[3 + c] = plain.Data() + plain.Size();
        }
    }
    out.Start();
}

void ConnectivityMgrImpl::CollectDebugBoxes(Array<Box>& out, const WeakPtr<Object>& entity) {
    out.Clear();
    ConnectivityObject* r = RecordOf(entity.Get());
    if (!r) return;
    if (r->mZoneData) {
        for (int32 c = 0; c < 3; ++c)
            if (r->mZoneData->mBlocks[c].mDirty) RebuildTree(*r, c);
        return;
    }
    if (!(r->mFlags & SceneObject::kStatic)) return;
    const uint32 c = SceneObject::Category(r->mFlags);
    if (c > 2) return;
    const Box query = BoundsOf(*r);
    for (const WeakPtr<Object>& zh : r->mZones) {
        ConnectivityObject* z = RecordOf(zh.Get());
        if (!z || !z->mZoneData) continue;
        ZoneCategoryBlock& block = z->mZoneData->mBlocks[c];
        if (block.mDirty) RebuildTree(*z, int32(c));
        if (block.mTree.mNodes.IsEmpty()) continue;
        struct Visitor {
            Array<Box>& out;
            const Box& query;
            const Object* self;
            int TestNode(const Box& b) {
                const int32 k = Box::Classify(query, b);
                if (k >= 0) out.PushBack(b);
                return k;
            }
            void AcceptRange(const TreeItem*, const TreeItem*) {}
            void TestElement(const TreeItem& e) {
                if (e.mEntity != self && Touches(Box(e.mMin, e.mMax), query)) out.PushBack(Box(e.mMin, e.mMax));
            }
        } visitor{out, query, entity.Get()};
        block.mTree.Visit(visitor);
    }
}

void ConnectivityMgrImpl::SetLightProbeData(const TypeRes& data) {
    LightProbeData* probes = data.GetAs<LightProbeData>();
    if (!probes) return;
    if (probes->GetState() == kResourceUnloaded || probes->GetState() == kResourceLoading) probes->Load();
    if (probes->GetState() == kResourceLoaded) mLightProbes = data;
}

void ConnectivityMgrImpl::GetLightProbeSamples(Array<const void*>& out, const Box& box) {
    out.Clear();
    LightProbeData* probes = mLightProbes.GetAs<LightProbeData>();
    if (!probes || probes->mTree.mNodes.IsEmpty()) return;
    Array<const LightProbeSample*> samples;
    probes->CollectSamples(samples, box);
    for (const LightProbeSample* s : samples) out.PushBack(s);
}

bool ConnectivityMgrImpl::ZoningTreeTouches(const TypeRes& bsp, const Box& box, int32 cluster) {
    ZoningBsp* tree = bsp.GetAs<ZoningBsp>();
    if (!tree || cluster < 0) return false;
    Array<uint32> clusters;
    tree->QueryBox(clusters, box);
    for (uint32 c : clusters)
        if (int32(c) == cluster) return true;
    return false;
}
