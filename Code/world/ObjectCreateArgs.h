#pragma once
// The creation record of an object made through a region manager: the type,
// the object that creates it (the region keeps the new object under it and
// destroys it along with its creator), the owner handed to a new entity, the
// scope (a named object), property text read into it, the package used while
// that text is read and the replication kind asked for (0: the type's).
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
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

// The creation record of an entity: the object's record and where the entity
// is placed, and optionally the parent (and its bone) it is attached to with
// a local transform.
struct alignas(16) EntityCreateArgs : ObjectCreateArgs {
    EntityCreateArgs() = default;
    explicit EntityCreateArgs(ObjectType* type) : ObjectCreateArgs(type) {}
    EntityCreateArgs(ObjectType* type, const Vector& position, const Quaternion& rotation)
        : ObjectCreateArgs(type), mPosition(position), mRotation(rotation) {}
    EntityCreateArgs(ObjectType* type, const Vector& position, const Quaternion& rotation,
                     const WeakPtr<Object>& creator)
        : ObjectCreateArgs(type, creator), mPosition(position), mRotation(rotation) {}
    EntityCreateArgs(ObjectType* type, Symbol scope, const Vector& position, const Quaternion& rotation)
        : ObjectCreateArgs(type, scope), mPosition(position), mRotation(rotation) {}

    Vector mPosition{0, 0, 0, 0};
    Quaternion mRotation{0, 0, 0, 1};
    Vector mLocalPosition{0, 0, 0, 0};
    Quaternion mLocalRotation{0, 0, 0, 1};
    WeakPtr<Object> mAttachParent;
    Symbol mAttachBone;
};
