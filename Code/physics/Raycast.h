#pragma once
// Ray casts and shape sweeps through a world's physics: the queries and the
// records of what they met.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"

class Object;

// A ray cast: from start to end, past every entity of the ignore list.
struct RaycastQuery {
    Vector mStart{0, 0, 0, 1};
    Vector mEnd{0, 0, 0, 1};
    Array<WeakPtr<Object>> mIgnore;
    uint32 mFlags = 0;
    int32 mExtra = 0;
    Object* mFilter = nullptr;
    uintptr mUser = 0;
};
// What a ray met. The service copies the physics layer's entity into
// mHitEntity, the slot callers read.
struct RaycastHit {
    Vector mPosition{0, 0, 0, 1};
    Vector mNormal{0, 0, 0, 0};
    WeakPtr<Object> mEntity;
    WeakPtr<Object> mHitEntity;
    int32 mA = 0;
    int32 mB = 0;
    int32 mPart = -1;
    Symbol mPartName;
    float mDistance = 0.0f;
    String mMaterial;
};
// A shape moved from start to end.
struct SweepQuery {
    Vector mStart{0, 0, 0, 1};
    Vector mEnd{0, 0, 0, 1};
    float mRadius = 0;
    Array<WeakPtr<Object>> mIgnore;
    uint32 mFlags = 0;
};
struct SweepHit {
    Vector mPosition{0, 0, 0, 1};
    Vector mNormal{0, 0, 0, 0};
    WeakPtr<Object> mEntity;
    WeakPtr<Object> mHitEntity;
    float mFraction = 1.0f;
};
