#pragma once
// NameResolveArchive: a pass (mode 2) over an object's references that finds
// the object behind each named reference through a resolver.
//
// For every reference with a name, the name's scope is completed first: an
// empty scope becomes mScope ("/" when mScope is empty); a scope that does
// not begin with "/" gets mScope (or "/") in front. The resolver is then
// asked with the handle to fill, the completed name and the required type.
// References whose handle is still empty afterwards are counted as
// unresolved. The archive keeps its own copy of the resolver.
#include "Base/Callback.h"
#include "Base/Symbol.h"
#include "types/Archive.h"

// One request to the resolver: fill handle with the object called name
// (of the required type, when one is given).
struct NameResolveRequest {
    WeakPtr<Object>* handle = nullptr;
    ScopedName name;
    const ObjectType* required = nullptr;
};

// The resolver: a callback taking the request.
using NameResolver = SmartCallback<void, NameResolveRequest&>;

class NameResolveArchive : public Archive {
public:
    explicit NameResolveArchive(const NameResolver& resolver);
    ~NameResolveArchive() override;

    Archive& AddReference(WeakPtr<Object>& handle, const ScopedName& name, const ObjectType* required) override;

    // The scope a name gets when its own is empty or relative.
    static ScopedName CompleteName(const ScopedName& name, Symbol scope);

    uint32 GetUnresolvedCount() const { return mUnresolved; }

    NameResolver mResolver;
    uint32 mUnresolved = 0;
};
