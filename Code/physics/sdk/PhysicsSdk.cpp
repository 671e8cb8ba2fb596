#include "physics/sdk/PhysicsSdk.h"

#include <cmath>

bool IsFiniteVector(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

namespace {
bool IsFiniteRotation(const Quaternion& q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) return false;
    const float length = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return std::fabs(length - 1.0f) < 1e-3f;
}
}  // namespace

bool SdkShapeDesc::IsValid() const {
    if (!IsFiniteVector(localPosition) || !IsFiniteRotation(localRotation)) return false;
    if (group >= 32 || !(density > 0.0f) || !std::isfinite(mass)) return false;
    switch (type) {
    case SDK_SHAPE_SPHERE:
        return radius > 0.0f && std::isfinite(radius);
    case SDK_SHAPE_CAPSULE:
        return radius > 0.0f && height >= 0.0f && std::isfinite(radius) && std::isfinite(height);
    case SDK_SHAPE_BOX:
        return IsFiniteVector(dimensions) && dimensions.x >= 0.0f && dimensions.y >= 0.0f && dimensions.z >= 0.0f;
    case SDK_SHAPE_PLANE:
        return IsFiniteVector(planeNormal) && std::isfinite(planeDistance) &&
               planeNormal.x * planeNormal.x + planeNormal.y * planeNormal.y + planeNormal.z * planeNormal.z > 0.0f;
    default:
        return false;
    }
}

bool SdkBodyDesc::IsValid() const {
    return mass >= 0.0f && std::isfinite(mass) && IsFiniteVector(massSpaceInertia) && massSpaceInertia.x >= 0.0f &&
           massSpaceInertia.y >= 0.0f && massSpaceInertia.z >= 0.0f && IsFiniteVector(linearVelocity) &&
           IsFiniteVector(angularVelocity) && wakeUpCounter >= 0.0f && linearDamping >= 0.0f &&
           angularDamping >= 0.0f && sleepLinearVelocity >= 0.0f && sleepAngularVelocity >= 0.0f &&
           solverIterationCount >= 1 && solverIterationCount <= 255;
}

bool SdkActorDesc::IsValid() const {
    if (!IsFiniteVector(globalPosition) || !IsFiniteRotation(globalRotation) || density < 0.0f) return false;
    if (body && !body->IsValid()) return false;
    for (const SdkShapeDesc& shape : shapes) {
        if (!shape.IsValid()) return false;
        if (body && shape.type == SDK_SHAPE_PLANE) return false;
    }
    // A body needs mass: given, or from shapes with volume.
    if (body && body->mass <= 0.0f && shapes.IsEmpty()) return false;
    return dominanceGroup < 32;
}

bool SdkSceneDesc::IsValid() const {
    return IsFiniteVector(gravity) && maxTimestep > 0.0f && maxIterations >= 1 &&
           (timingMethod == SDK_TIMESTEP_FIXED || timingMethod == SDK_TIMESTEP_VARIABLE);
}

bool SdkPhysicsDesc::IsValid() const { return hwPageSize > 0 && (hwPageSize & (hwPageSize - 1)) == 0; }
