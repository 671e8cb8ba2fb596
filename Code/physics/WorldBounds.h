#pragma once
// The bounds a world's bodies must stay inside: -extent to +extent of the
// world's physics description on each axis, and the callback told about an
// entity that leaves them. A description with automatic boundaries (mode 1)
// lets the bounds grow to take in a body when Grow allows it.
//
// Before Init the bounds are empty (minimum +FLT_MAX, maximum -FLT_MAX).
// Bounds that are flat on an axis (a zero extent) contain nothing: every
// test then reports the entity as having left the world.
#include "Base/Math/Geometry.h"
#include "physics/PhysicsMgrDesc.h"

class WorldBounds {
public:
    WorldBounds();

    void Init(const PhysicsMgrDesc& desc);

    // True when the box overlaps the bounds on all three axes (touching
    // counts); otherwise the entity is reported (CheckEntity) and false.
    bool CheckInside(const WeakPtr<Object>& entity, bool exempt, const Box& box) const;
    // Tells the callback about the entity when it still exists, is not
    // exempt and a callback is held.
    void CheckEntity(const WeakPtr<Object>& entity, bool exempt) const;
    // Takes a body's bounds into account. True when they are inside already;
    // otherwise, when the union is smaller than the configured half-extents
    // on the first axis where the two differ, the bounds become the union
    // (only with automatic boundaries) and the answer is true; false else.
    bool Grow(const Box& bodyBounds);

    int32 GetMode() const { return mMode; }
    const Box& GetBox() const { return mBox; }
    const Vector& GetHalfExtents() const { return mHalfExtents; }

private:
    int32 mMode = 0;
    Box mBox;
    Vector mHalfExtents{0, 0, 0, 0};
    LeftWorldCallback mLeftWorld;
};
