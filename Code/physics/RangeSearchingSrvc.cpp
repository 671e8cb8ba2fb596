#include "physics/RangeSearchingSrvc.h"

#include <algorithm>

#include "physics/AttachedObjects.h"
#include "physics/PhysicsMgr.h"

RangeSearchResults::RangeSearchResults(const RangeSearchResults& other) : mService(other.mService), mSet(other.mSet) {
    if (mSet) ++mSet->mUsers;
}

RangeSearchResults& RangeSearchResults::operator=(const RangeSearchResults& other) {
    if (this == &other) return *this;
    Release();
    mService = other.mService;
    mSet = other.mSet;
    if (mSet) ++mSet->mUsers;
    return *this;
}

void RangeSearchResults::Release() {
    RangeSearchResultSet* set = mSet;
    mSet = nullptr;
    if (set && --set->mUsers == 0) {
        if (auto* service = ObjectCast<RangeSearchingSrvc>(mService.Get()))
            service->ReturnSet(set);
        else
            delete set;  // the service went first; the set is the record's alone
    }
    mService.Reset();
}

RangeSearchingSrvc::~RangeSearchingSrvc() {
    for (RangeSearchResultSet* set : mFreeSets) delete set;
    // Sets still held by callers hold the service too, so none is in use
    // when the service goes.
    for (RangeSearchResultSet* set : mUsedSets) delete set;
}

void RangeSearchingSrvc::Bind(const WeakPtr<PhysicsMgr>& physics) {
    mPhysics = physics;
    mBound = true;
    while (mFreeSets.size() + mUsedSets.size() < kInitialSets) mFreeSets.push_back(new RangeSearchResultSet);
}

RangeSearchResultSet* RangeSearchingSrvc::TakeSet(RangeSearchResults& out) {
    out.Release();
    RangeSearchResultSet* set;
    if (mFreeSets.empty()) {
        set = new RangeSearchResultSet;
    } else {
        set = mFreeSets.back();
        mFreeSets.pop_back();
    }
    mUsedSets.push_back(set);
    set->mUsers = 1;
    out.mService = GetSelf().Lock();
    out.mSet = set;
    return set;
}

void RangeSearchingSrvc::ReturnSet(RangeSearchResultSet* set) {
    set->mHits.Clear();
    set->mResults.Clear();
    auto it = std::find(mUsedSets.begin(), mUsedSets.end(), set);
    if (it != mUsedSets.end()) mUsedSets.erase(it);
    mFreeSets.push_back(set);
}

void RangeSearchingSrvc::Filter(RangeSearchResultSet& set, const ObjectType* type) {
    for (const SmartPtr<Object>& hit : set.mHits) {
        Object* object = hit.Get();
        if (object && (!type || object->IsA(type))) set.mResults.PushBack(hit);
    }
}

RangeSearchResults& RangeSearchingSrvc::FindAll(RangeSearchResults& out, const Vector& centre, float radius,
                                                const ObjectType* type, uint32 flags, int32 extra) {
    RangeSearchResultSet* set = TakeSet(out);
    if (PhysicsMgr* physics = mPhysics.Get()) physics->OverlapSphere(centre, radius, set->mHits, flags, extra);
    Filter(*set, type);
    return out;
}

RangeSearchResults& RangeSearchingSrvc::FindAllInBox(RangeSearchResults& out, const Vector& minimum,
                                                     const Vector& maximum, const ObjectType* type, uint32 flags,
                                                     int32 extra) {
    RangeSearchResultSet* set = TakeSet(out);
    if (PhysicsMgr* physics = mPhysics.Get()) physics->OverlapBox(minimum, maximum, set->mHits, flags, extra);
    Filter(*set, type);
    return out;
}

RangeSearchResults& RangeSearchingSrvc::FindAllInCapsule(RangeSearchResults& out, const Vector& start,
                                                         const Vector& end, float radius, const ObjectType* type,
                                                         uint32 flags, int32 extra) {
    RangeSearchResultSet* set = TakeSet(out);
    if (PhysicsMgr* physics = mPhysics.Get())
        physics->OverlapCapsule(start, end, radius, set->mHits, flags, extra);
    Filter(*set, type);
    return out;
}

void RangeSearchingSrvc::ExtendIgnoreList(Array<WeakPtr<Object>>& ignore) {
    // The length is read again at every step: appended children are walked too.
    for (size_t i = 0; i < ignore.Size(); ++i) {
        const AttachedObjects* entity = dynamic_cast<const AttachedObjects*>(ignore[i].Get());
        if (!entity) continue;
        const Array<WeakPtr<Object>> children = entity->GetAttachedChildren();
        for (const WeakPtr<Object>& child : children) ignore.PushBack(child);
    }
}

void RangeSearchingSrvc::CollectInRadius(Array<WeakPtr<Object>>& out, const Vector& centre, float radius,
                                         const ObjectType* type) {
    RangeSearchResults results;
    FindAll(results, centre, radius, type, 0, 0);
    for (uint32 i = 0; i < results.Count(); ++i) out.PushBack(WeakPtr<Object>(results[i].GetNode()));
}

bool RangeSearchingSrvc::CastRay(const RaycastQuery& query, RaycastHit& hit) {
    RaycastQuery copy = query;
    return Raycast(copy, hit);
}

bool RangeSearchingSrvc::Raycast(RaycastQuery& query, RaycastHit& hit) {
    ExtendIgnoreList(query.mIgnore);
    return RaycastPlain(query, hit);
}

bool RangeSearchingSrvc::RaycastPlain(RaycastQuery& query, RaycastHit& hit) {
    PhysicsMgr* physics = mPhysics.Get();
    if (!physics || !physics->Raycast(query, hit)) return false;
    hit.mHitEntity = hit.mEntity;
    return true;
}

bool RangeSearchingSrvc::RaycastEntity(const WeakPtr<Object>& entity, RaycastQuery& query, RaycastHit& hit) {
    PhysicsMgr* physics = mPhysics.Get();
    if (!physics || !physics->RaycastEntity(entity, query, hit)) return false;
    hit.mHitEntity = hit.mEntity;
    return true;
}

bool RangeSearchingSrvc::RaycastAll(RaycastQuery& query, Array<RaycastHit>& hits) {
    ExtendIgnoreList(query.mIgnore);
    return RaycastAllPlain(query, hits);
}

bool RangeSearchingSrvc::RaycastAllPlain(RaycastQuery& query, Array<RaycastHit>& hits) {
    PhysicsMgr* physics = mPhysics.Get();
    if (!physics || !physics->RaycastAll(query, hits)) return false;
    for (RaycastHit& hit : hits) hit.mHitEntity = hit.mEntity;
    return true;
}

bool RangeSearchingSrvc::Sweep(SweepQuery& query, SweepHit& hit, bool extendIgnore) {
    if (extendIgnore) ExtendIgnoreList(query.mIgnore);
    PhysicsMgr* physics = mPhysics.Get();
    if (!physics || !physics->Sweep(query, hit)) return false;
    hit.mHitEntity = hit.mEntity;
    return true;
}
