#pragma once
// PhysicsPose: how the physics managers read and set the pose of an object
// they place. The world's Entity implements PhysicsPose (its simulated
// position and rotation); any other BaseEntity is read from its replicated
// transform. Setting goes through BaseEntity::SetWorldTransform for a
// PhysicsPose, BaseEntity::SetTransform (velocities kept) for the others;
// the object is then told with NotifyChanged.
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"

class Object;

class PhysicsPose {
public:
    virtual ~PhysicsPose() = default;
    virtual void GetPhysicsPose(Vector& position, Quaternion& rotation) const = 0;
};

// The object's pose; false (identity at the origin) when it is not a
// placed object or the handle is empty.
bool GetPhysicsPose(const WeakPtr<Object>& object, Vector& position, Quaternion& rotation);
// Sets a placed object's transform and notifies it; false when it is none.
bool SetPhysicsPose(const WeakPtr<Object>& object, const Vector& position, const Quaternion& rotation);
// Notifies a placed object that its transform was re-applied.
void NotifyPhysicsPose(const WeakPtr<Object>& object);
