#pragma once
// ReferenceVisitArchive: an archive that neither reads nor writes. Run
// through an object's properties, it visits every reference to a named
// object instance the object holds and lets a callback rename it, or clears
// the references that match a given name.
//
// A visited reference's path is made absolute first: a reference with no
// scope stands in the archive's scope, a relative one is joined to it ("/"
// when the archive has none). A reference whose object is not loaded is
// cleared when the archive was made with clear-unresolved, else counted as
// unresolved (mNamedRefCount).
#include <functional>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "types/Archive.h"

class Object;

struct ReferenceVisit {
    bool start = false;          // the one call made when the archive is built
    WeakPtr<Object>* handle = nullptr;
    String path;                 // absolute scope and name
    int32 index = -1;            // the name's instance number
    void* context = nullptr;
    String renamed;              // filled by the callback: the reference takes it
};

class ReferenceVisitArchive : public Archive {
public:
    using Callback = std::function<void(ReferenceVisit& visit)>;

    explicit ReferenceVisitArchive(Callback callback);
    // The archive's scope is the object's.
    ReferenceVisitArchive(const SmartPtr<Object>& object, Callback callback, bool clearUnresolved);

    Archive& VisitReference(WeakPtr<Object>& handle, ScopedName& name, const ObjectType* required) override;
    // The reference code releases a handle before visiting it while a
    // callback is bound.
    bool IsCountingReferences() const override { return bool(mCallback); }

    // References equal to this name (scope, name and number) are cleared
    // instead of visited.
    void SetMatchName(const ScopedName& name) { mMatchName = name; }
    int32 GetClearedCount() const { return mClearedCount; }
    uint32 GetUnresolvedCount() const { return mNamedRefCount; }
    void* mContext = nullptr;

private:
    void Clear(WeakPtr<Object>& handle, ScopedName& name);

    Callback mCallback;
    ScopedName mMatchName;
    bool mClearUnresolved = false;
    int32 mClearedCount = 0;
};

// Runs the archive over an object's properties: the callback may rename each
// reference; returns the number of references left unresolved.
uint32 VisitReferences(const SmartPtr<Object>& object, const ReferenceVisitArchive::Callback& callback,
                       bool clearUnresolved = false);
// Clears the object's references to the named instance; returns how many.
int32 ClearReferencesTo(const SmartPtr<Object>& object, const ScopedName& name);
