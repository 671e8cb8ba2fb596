#include "physics/PhysEntity.h"

#include "Base/Math/Geometry.h"

NS_IMPLEMENT_CLASS(PhysEntity, BaseEntity, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(ControlledEntity, BaseEntity, "/NE/Types/Physics/")

PhysEntity::PhysEntity() = default;
PhysEntity::~PhysEntity() = default;

void PhysEntity::GetBounds(Box& out) const {
    const Vector& position = GetPosition();
    out.mMin = Vector(position.x - mHalfExtents.x, position.y - mHalfExtents.y, position.z - mHalfExtents.z, 0.0f);
    out.mMax = Vector(position.x + mHalfExtents.x, position.y + mHalfExtents.y, position.z + mHalfExtents.z, 0.0f);
}

ControlledEntity::ControlledEntity() = default;
ControlledEntity::~ControlledEntity() = default;

void ControlledEntity::GetBounds(Box& out) const {
    const Vector& position = GetPosition();
    out.mMin = Vector(position.x - 1.0f, position.y - 1.0f, position.z - 1.0f, 0.0f);
    out.mMax = Vector(position.x + 1.0f, position.y + 1.0f, position.z + 1.0f, 0.0f);
}
