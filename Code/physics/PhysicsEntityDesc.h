#pragma once
// What an entity hands the physics manager to make its body:
//   PhysicsBehavior ("/NE/Types/Physics/PhysicsBehavior"): the designed
//     behaviour of a body (static or simulated);
//   PhysicsEntityDesc: the description built from a behaviour and filled by
//     the entity: owner, shape (a collision shape object or a box
//     primitive), mass (-1: the behaviour decides), the four collision-group
//     mask words, and after creation the physics entity made from it.
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "resources/ResourceRef.h"
#include "types/TypeDecl.h"

class PhysicsBehavior : public Object {
    NS_DECLARE_CLASS(PhysicsBehavior, Object)
public:
    PhysicsBehavior() = default;
    bool mStatic = false;
};

inline ObjectType* PhysicsBehavior::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<PhysicsBehavior, false>("/NE/Types/Physics/", "PhysicsBehavior",
                                                                  &Object::GetTypeDesc);
}

struct PhysicsEntityDesc {
    // A description of the behaviour (static when the behaviour is).
    static PhysicsEntityDesc FromBehavior(const TypeRes& behavior) {
        PhysicsEntityDesc desc;
        desc.mBehavior = behavior;
        const PhysicsBehavior* b = behavior.GetAs<PhysicsBehavior>();
        desc.mStatic = b && b->mStatic;
        return desc;
    }
    bool HasShape() const { return bool(mShape) || mHasPrimitive; }
    // Completes the body after creation (nothing to do for the bodies made here).
    void Finish() {}

    TypeRes mBehavior;
    WeakPtr<Object> mOwner;
    bool mStatic = false;
    float mMass = -1.0f;
    uint32 mMasks[4] = {0, 0, 0, 0};
    SmartPtr<Object> mShape;
    bool mHasPrimitive = false;
    Vector mBoxCentre{0, 0, 0, 0};
    Vector mBoxHalfExtents{0, 0, 0, 0};
    Quaternion mBoxRotation{0, 0, 0, 1};
    // Set by the physics manager when it made the body.
    SmartPtr<Object> mCreated;
};
