#pragma once
// The physics objects a world registers with its physics manager: the
// objects the manager ticks as step listeners, and joints, which leave the
// manager when their object leaves the world. Kept apart from the module's
// other small classes so that the world can name these two alone.
#include "Base/Array.h"
#include "types/TypeDecl.h"

class PhysicsObject : public Object {
    NS_DECLARE_CLASS(PhysicsObject, Object)
public:
    // False once the object no longer wants ticks (it then leaves the list).
    virtual bool WantsUpdate() = 0;
    virtual void Update(float dt) = 0;
    virtual void ResolveAttachments(Array<WeakPtr<Object>>& entities) = 0;
    virtual void DebugDraw(void* drawer) = 0;
};

class Joint : public Object {
    NS_DECLARE_CLASS(Joint, Object)
public:
    Joint();
    ~Joint() override;
    // Raised when a manager accepted the joint (not a property).
    bool mRegistered = false;
};
