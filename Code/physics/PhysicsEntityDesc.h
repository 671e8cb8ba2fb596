#pragma once
// What an entity hands the physics manager to make its body:
//   PhysicsBehavior ("/NE/Types/Physics/PhysicsBehavior"): the designed
//     behaviour of a body (static, kinematic or dynamic);
//   PhysicsEntityDesc: the description built from a behaviour and filled by
//     the entity: owner, shape (a collision shape object or a box
//     primitive), mass (-1: the behaviour decides), the four collision-group
//     mask words, and after creation the physics entity made from it.
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "resources/ResourceRef.h"
#include "types/TypeDecl.h"

// How an entity takes part in physics: static, kinematic or dynamic, its
// density, damping and skin width, continuous collision and a collision id
// of its own, and the collision and controller attribute sets that apply
// (CollisionAttribs, ControllerAttribs: physics/descriptors/Attributes.h).
class PhysicsBehavior : public Object {
    NS_DECLARE_CLASS(PhysicsBehavior, Object)
public:
    enum PhysicsType : int32 { PT_STATIC, PT_KINEMATIC, PT_DYNAMIC };

    PhysicsBehavior();
    ~PhysicsBehavior() override;
    // After Object's: "CollisionAttributes", "ControllerAttributes",
    // "Density", "LinearDamping", "AngularDamping", "SkinWidth",
    // "PhysicsType", "UniqueCollisionId", "UseCCD". A reference whose name
    // does not resolve to a resource of its class stays null.
    void SerializeProperties(Archive& archive) override;

    // No controller attributes, PT_STATIC, and no collision attributes that
    // are RESPONSIVE.
    bool IsStatic() const;
    // Controller attributes that fly.
    bool IsFlyer() const;

    TypeRes mCollisionAttributes;
    TypeRes mControllerAttributes;
    PhysicsType mPhysicsType = PT_STATIC;
    float mDensity = 1.0f;
    float mSkinWidth = 0.1f;
    float mLinearDamping = 0.1f;
    float mAngularDamping = 0.1f;
    bool mUniqueCollisionId = false;
    bool mUseCCD = false;
};

struct PhysicsEntityDesc {
    // A description of the behaviour (static when the behaviour is).
    static PhysicsEntityDesc FromBehavior(const TypeRes& behavior) {
        PhysicsEntityDesc desc;
        desc.mBehavior = behavior;
        const PhysicsBehavior* b = behavior.GetAs<PhysicsBehavior>();
        desc.mStatic = b && b->IsStatic();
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
