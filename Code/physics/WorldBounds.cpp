#include "physics/WorldBounds.h"

#include <cfloat>
#include <cmath>

namespace {

bool WorldBoundsAreFlat(const Box& box) {
    return !(box.mMin.x < box.mMax.x && box.mMin.y < box.mMax.y && box.mMin.z < box.mMax.z);
}

bool WorldBoxesEqual(const Box& a, const Box& b) {
    return a.mMin.x == b.mMin.x && a.mMin.y == b.mMin.y && a.mMin.z == b.mMin.z && a.mMax.x == b.mMax.x &&
           a.mMax.y == b.mMax.y && a.mMax.z == b.mMax.z;
}

}  // namespace

WorldBounds::WorldBounds()
    : mBox(Vector(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f)) {}

void WorldBounds::Init(const PhysicsMgrDesc& desc) {
    mMode = desc.IsAutoBoundary() ? 1 : 0;
    const Vector& extent = *desc.GetMaxWorldExtent();
    mHalfExtents = Vector(extent.x, extent.y, extent.z, 0.0f);
    mBox = Box(Vector(-extent.x, -extent.y, -extent.z, 0.0f), Vector(extent.x, extent.y, extent.z, 0.0f));
    mLeftWorld = desc.GetCallback();
}

bool WorldBounds::CheckInside(const WeakPtr<Object>& entity, bool exempt, const Box& box) const {
    if (!WorldBoundsAreFlat(mBox) && Box::Overlap(mBox, box)) return true;
    CheckEntity(entity, exempt);
    return false;
}

void WorldBounds::CheckEntity(const WeakPtr<Object>& entity, bool exempt) const {
    if (!entity.IsValid() || exempt || !mLeftWorld.IsValid()) return;
    mLeftWorld.Invoke(entity);
}

bool WorldBounds::Grow(const Box& bodyBounds) {
    Box joined = mBox;
    joined.ExtendByPoint(bodyBounds.mMin);
    joined.ExtendByPoint(bodyBounds.mMax);
    if (WorldBoxesEqual(joined, mBox)) return true;
    const Vector half = joined.GetHalfExtents();
    const float unionAxes[3] = {half.x, half.y, half.z};
    const float configured[3] = {mHalfExtents.x, mHalfExtents.y, mHalfExtents.z};
    for (int32 axis = 0; axis < 3; ++axis) {
        if (std::fabs(unionAxes[axis] - configured[axis]) < 1e-6f) continue;
        if (!(unionAxes[axis] < configured[axis])) return false;
        if (mMode != 0) mBox = joined;
        return true;
    }
    return false;
}
