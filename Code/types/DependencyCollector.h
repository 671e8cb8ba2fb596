#pragma once
// DependencyCollector: an archive in save mode that writes nothing and only
// collects what an object refers to: the types of its type references
// (stored by registry index, mIndexedTypes on) and the live objects of its
// named references.
//
// Options: 0x1 collect type references without flag, 0x2 those whose
// property info has flag 0x04 or 0x08, 0x8 object references. Callers pass 7
// (all type references) or 8 (object references only).
//
// Use: Reset (options), serialise one or more objects into it, read the sets.
#include <set>

#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "types/Archive.h"

class DependencyCollector : public Archive {
public:
    struct WeakPtrOrder {
        bool operator()(const WeakPtr<Object>& a, const WeakPtr<Object>& b) const { return a.GetNode() < b.GetNode(); }
    };
    using TypeSet = std::set<ObjectType*, std::less<ObjectType*>, StlAllocator<ObjectType*, BaseHeap>>;
    using ObjectSet = std::set<WeakPtr<Object>, WeakPtrOrder, StlAllocator<WeakPtr<Object>, BaseHeap>>;

    enum : uint32 {
        kCollectPlainTypes = 0x1,
        kCollectFlaggedTypes = 0x2,
        kCollectObjects = 0x8,
    };

    DependencyCollector();
    ~DependencyCollector() override;

    // Stores the options, empties the sets and clears the pending flags.
    void Reset(uint32 options);

    const TypeSet& GetPlainRefs() const { return mPlainRefs; }
    const TypeSet& GetFlag4Refs() const { return mFlag4Refs; }
    const TypeSet& GetFlag8Refs() const { return mFlag8Refs; }
    const ObjectSet& GetObjectRefs() const { return mObjectRefs; }

    Archive& SetPropertyInfo(PropertyInfo* info) override;
    Archive& SerializeUInt32(uint32& value) override;
    // Resource references hand their type over directly.
    Archive& SerializeTypeRef(ObjectType*& type) override;
    Archive& WriteReference(WeakPtr<Object>& handle, const ScopedName& name) override;

    uint32 mOptions = 0;
    TypeSet mPlainRefs;
    TypeSet mFlag4Refs;
    TypeSet mFlag8Refs;
    ObjectSet mObjectRefs;
    bool mPendingPlain = false;
    bool mPendingFlag4 = false;
    bool mPendingFlag8 = false;

private:
    // The set the pending property info selects (clearing it), or null.
    TypeSet* TakePending();
};
