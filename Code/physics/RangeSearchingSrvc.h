#pragma once
// RangeSearchingSrvc: a world's query service. Game code asks it, not the
// physics layer, for the entities within a sphere, box or capsule; it
// forwards each query to the world's PhysicsMgr, filters the hits by type
// and hands them out in pooled result sets that return to the service when
// the caller's RangeSearchResults goes. Eight sets are made when the
// physics manager is bound; more are made on demand and kept afterwards.
//
// It also widens a ray cast's ignore list with everything attached below
// the ignored entities (ExtendIgnoreList).
#include <vector>

#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "physics/Raycast.h"
#include "types/TypeDecl.h"

class PhysicsMgr;

// One pooled result: what the physics layer returned and what passed the
// type filter. Both arrays keep their storage between uses.
class RangeSearchResultSet {
public:
    RangeSearchResultSet() {
        mHits.Reserve(32);
        mResults.Reserve(32);
    }
    Array<SmartPtr<Object>> mHits;
    Array<SmartPtr<Object>> mResults;
    int32 mUsers = 0;  // result records holding this set
};

class RangeSearchingSrvc;

// What a range query gives its caller. Copies share the set; the set goes
// back to the pool when the last copy is released.
class RangeSearchResults {
public:
    RangeSearchResults() = default;
    RangeSearchResults(const RangeSearchResults& other);
    RangeSearchResults& operator=(const RangeSearchResults& other);
    ~RangeSearchResults() { Release(); }

    const SmartPtr<Object>* Begin() const { return mSet ? mSet->mResults.begin() : nullptr; }
    const SmartPtr<Object>* End() const { return mSet ? mSet->mResults.end() : nullptr; }
    bool IsEmpty() const { return Count() == 0; }
    uint32 Count() const { return mSet ? uint32(mSet->mResults.Size()) : 0; }
    const SmartPtr<Object>& operator[](uint32 i) const { return mSet->mResults[i]; }
    // Every hit the physics layer gave, before the type filter.
    uint32 HitCount() const { return mSet ? uint32(mSet->mHits.Size()) : 0; }
    void Release();

private:
    friend class RangeSearchingSrvc;
    SmartPtr<Object> mService;
    RangeSearchResultSet* mSet = nullptr;
};

class RangeSearchingSrvc : public Object {
    NS_DECLARE_CLASS(RangeSearchingSrvc, Object)
public:
    static constexpr uint32 kInitialSets = 8;

    RangeSearchingSrvc() = default;
    ~RangeSearchingSrvc() override;

    // Keeps the physics manager (null: a world without physics; queries
    // find nothing) and fills the pool.
    virtual void Bind(const WeakPtr<PhysicsMgr>& physics);
    bool IsBound() const { return mBound; }
    PhysicsMgr* GetPhysicsMgr() const { return mPhysics.Get(); }

    // Range queries. type (may be null) keeps only objects of that type or
    // a subclass; flags and extra pass through to the physics layer.
    RangeSearchResults& FindAll(RangeSearchResults& out, const Vector& centre, float radius, const ObjectType* type,
                                uint32 flags, int32 extra);
    RangeSearchResults& FindAllInBox(RangeSearchResults& out, const Vector& minimum, const Vector& maximum,
                                     const ObjectType* type, uint32 flags, int32 extra);
    RangeSearchResults& FindAllInCapsule(RangeSearchResults& out, const Vector& start, const Vector& end, float radius,
                                         const ObjectType* type, uint32 flags, int32 extra);

    // Ray casts and sweeps through the physics manager. The plain forms
    // keep the ignore list as given; the others first add everything
    // attached below the ignored entities. On a hit the entity is copied
    // into the slot callers read and the answer is true.
    bool Raycast(RaycastQuery& query, RaycastHit& hit);
    bool RaycastPlain(RaycastQuery& query, RaycastHit& hit);
    bool RaycastEntity(const WeakPtr<Object>& entity, RaycastQuery& query, RaycastHit& hit);
    bool RaycastAll(RaycastQuery& query, Array<RaycastHit>& hits);
    bool RaycastAllPlain(RaycastQuery& query, Array<RaycastHit>& hits);
    bool Sweep(SweepQuery& query, SweepHit& hit, bool extendIgnore);

    // The forms the world framework's area queries use (overridable, so a
    // test can stand in for the physics scene): every entity of type (null:
    // any) within radius of centre, and one ray cast with the ignore list
    // widened as Raycast does.
    virtual void CollectInRadius(Array<WeakPtr<Object>>& out, const Vector& centre, float radius,
                                 const ObjectType* type);
    virtual bool CastRay(const RaycastQuery& query, RaycastHit& hit);

    // Appends the attached children of every listed entity that still
    // lives, walking the appended ones too, so whole attachment trees end up
    // listed. Duplicates stay.
    static void ExtendIgnoreList(Array<WeakPtr<Object>>& ignore);

    uint32 GetFreeSetCount() const { return uint32(mFreeSets.size()); }
    uint32 GetUsedSetCount() const { return uint32(mUsedSets.size()); }

private:
    friend class RangeSearchResults;
    RangeSearchResultSet* TakeSet(RangeSearchResults& out);
    void Filter(RangeSearchResultSet& set, const ObjectType* type);
    void ReturnSet(RangeSearchResultSet* set);

    WeakPtr<PhysicsMgr> mPhysics;
    bool mBound = false;
    std::vector<RangeSearchResultSet*> mUsedSets;
    std::vector<RangeSearchResultSet*> mFreeSets;
};

inline ObjectType* RangeSearchingSrvc::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RangeSearchingSrvc, false>("/NE/Types/Physics/", "RangeSearchingSrvc",
                                                                     &Object::GetTypeDesc);
}
