#pragma once
// Ray queries through a world's range searching: the query and the record
// of what the ray hit.
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"

class Object;

struct RaycastHit {
    WeakPtr<Object> mEntity;  // the entity hit
    WeakPtr<Object> mObject;  // the object hit (a hit proxy or the entity)
    int32 mPartIndex = -1;
    Symbol mPartName;
    Vector mPosition{0, 0, 0, 0};
    Vector mNormal{0, 0, 0, 0};
    float mDistance = 0.0f;
};

struct RaycastQuery {
    Vector mFrom{0, 0, 0, 0};
    Vector mTo{0, 0, 0, 0};
    uint32 mCollisionFlags = 1;
    WeakPtr<Object> mIgnore;  // this entity is passed through (null: nothing)
};
