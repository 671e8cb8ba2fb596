#pragma once
// The creation record of an object made through a region manager: the type,
// the object that creates it (the region keeps the new object under it and
// destroys it along with its creator), the owner handed to a new entity, the
// scope (a named object), property text read into it, the package used while
// that text is read and the replication kind asked for (0: the type's).
#include "Base/String.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"

struct ObjectCreateArgs {
    ObjectCreateArgs() = default;
    explicit ObjectCreateArgs(ObjectType* type) { mType.SetUnresolved(type); }
    ObjectCreateArgs(ObjectType* type, const WeakPtr<Object>& creator) : ObjectCreateArgs(type) { mCreator = creator; }
    ObjectCreateArgs(ObjectType* type, Symbol scope) : ObjectCreateArgs(type) { mScope = scope; }

    TypeRes mType;
    WeakPtr<Object> mCreator;
    WeakPtr<Object> mOwner;
    Symbol mScope;
    String mPropertyText;
    ObjectType* mPackage = nullptr;
    int32 mKind = 0;
};
