#pragma once
// NameResolveArchive: a pass (archive mode 2) that binds the references by
// name met in an object's properties to live objects through a resolver,
// typically the world's object-name resolver of the region manager.
//
// Each reference name handed to AddReference is completed against the pass's
// scope (an empty scope becomes mScope, or "/" when that is empty; a scope
// that does not begin with "/" gets mScope, or "/", in front), then the
// resolver is asked with {handle to fill, scope, name, index, required type}.
// A name whose handle is still empty afterwards is counted as unresolved.
#include "Base/Callback.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/Archive.h"

class Object;
class ObjectType;

// One question to a resolver: fill *mHandle with the object of that name
// (derived from mRequired when that is set), or leave it empty.
struct NameResolveRequest {
    WeakPtr<Object>* mHandle = nullptr;
    Symbol mScope;
    Symbol mName;
    int32 mIndex = -1;
    const ObjectType* mRequired = nullptr;
};

// A resolver: a member function `void T::F(NameResolveRequest&)` bound to
// its object.
using NameResolver = SmartCallback<void, NameResolveRequest&>;

class NameResolveArchive : public Archive {
public:
    // Keeps a clone of the resolver.
    explicit NameResolveArchive(const NameResolver& resolver);
    ~NameResolveArchive() override;

    Archive& AddReference(WeakPtr<Object>& handle, const ScopedName& name, const ObjectType* required) override;

    // The scope a name's scope is completed to.
    static Symbol CompleteScope(Symbol scope, Symbol base);

    uint32 GetUnresolvedCount() const { return mUnresolved; }

private:
    NameResolver mResolver;
    uint32 mUnresolved = 0;
};
