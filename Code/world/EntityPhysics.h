#pragma once
// An entity's physics state: its physics properties (the "Physics" group of
// its stored form), the body the physics manager made for it, its collision
// groups and who last made it deal damage. Entity holds it as one of its
// service records (world/Entity.h); the code that uses it is
// EntityPhysics.cpp.
#include "Base/SmartPtr.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"

struct EntityPhysicsState {
    // The component slot the physics manager keeps its registration in.
    static constexpr uint32 kPhysicsRegistrationSlot = 4;
    enum SmoothStyle : int32 { SMOOTH_NONE, SMOOTH_LERP, SMOOTH_CONVERGE, SMOOTH_CD };

    // Physics
    TypeRes mPhysicsBehavior;
    float mExplicitMass = -1.0f;
    SmoothStyle mSmoothStyle = SMOOTH_CD;
    bool mOnlyRegisterBounds = false;
    bool mInterpolateKinematicMovement = false;
    float mGrabResistance = 0.0f;
    bool mGrabInflictsDamage = false;
    TypeRes mPhysicsBehaviorInUse;
    SmartPtr<Object> mPhysicsEntity;

protected:
    WeakPtr<Object> mDamageInstigator;
    uint32 mCollisionGroups[4] = {0, 0, 0, 0};
};
