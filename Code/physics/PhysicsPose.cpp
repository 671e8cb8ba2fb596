#include "physics/PhysicsPose.h"

#include "types/BaseEntity.h"

bool GetPhysicsPose(const WeakPtr<Object>& object, Vector& position, Quaternion& rotation) {
    position = Vector(0, 0, 0, 0);
    rotation = Quaternion(0, 0, 0, 1);
    Object* target = object.Get();
    if (const PhysicsPose* pose = dynamic_cast<const PhysicsPose*>(target)) {
        pose->GetPhysicsPose(position, rotation);
        return true;
    }
    if (const BaseEntity* entity = ObjectCast<BaseEntity>(target)) {
        position = entity->GetPosition();
        rotation = entity->GetRotation();
        return true;
    }
    return false;
}

bool SetPhysicsPose(const WeakPtr<Object>& object, const Vector& position, const Quaternion& rotation) {
    BaseEntity* entity = ObjectCast<BaseEntity>(object.Get());
    if (!entity) return false;
    if (dynamic_cast<const PhysicsPose*>(entity))
        entity->SetWorldTransform(position, rotation);
    else
        entity->SetTransform(position, rotation, entity->GetLinearVelocity(), entity->GetAngularVelocity());
    entity->NotifyChanged();
    return true;
}

void NotifyPhysicsPose(const WeakPtr<Object>& object) {
    if (BaseEntity* entity = ObjectCast<BaseEntity>(object.Get())) entity->NotifyChanged();
}
