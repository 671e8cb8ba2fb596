#pragma once
// The records that cross the physics manager's interface besides the query
// records (physics/Raycast.h) and the body description
// (physics/PhysicsEntityDesc.h):
//   PhysicsContact       one contact handed to an entity's contact callback;
//   ForceState           the force and torque accumulators of a body, one per
//                        force mode;
//   TriggerCallbackDesc  an entity's trigger registration;
//   PhysicsBodyRef       an entity's contact-callback registration;
//   JointBreakRecord     what the joint-break listener hears of an SDK joint
//                        that belongs to no engine joint;
//   DebugRenderSource    what a debug-render capture draws beside the bodies.
//
// Force modes, in this order: 0 force, 1 impulse, 2 velocity change,
// 3 smooth impulse, 4 smooth velocity change, 5 acceleration.
#include "Base/Array.h"
#include "Base/Callback.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"

class Object;

enum PhysicsForceMode : int32 {
    kForceModeForce = 0,
    kForceModeImpulse = 1,
    kForceModeVelocityChange = 2,
    kForceModeSmoothImpulse = 3,
    kForceModeSmoothVelocityChange = 4,
    kForceModeAcceleration = 5,
    kForceModeCount = 6,
};

struct PhysicsContact {
    Vector mPosition{0, 0, 0, 0};
    Vector mNormal{0, 0, 0, 0};
    Vector mNormalForce{0, 0, 0, 0};
    Vector mFrictionForce{0, 0, 0, 0};
    SmartPtr<Object> mEntityA;
    SmartPtr<Object> mEntityB;
    int32 mReserved = 0;
    uint32 mSurface = 0;         // surface reference of the touched material; 0 none
    int32 mKind = 0;             // 1 sliding contact, 2 impact
    bool mControllers = false;   // a contact between two character controllers
    Symbol mMaterialName;

    // Zeroes the normal and friction forces.
    void ClearContactForces() {
        mNormalForce = Vector(0, 0, 0, 0);
        mFrictionForce = Vector(0, 0, 0, 0);
    }
};

struct ForceState {
    Vector mForces[kForceModeCount] = {};
    Vector mTorques[kForceModeCount] = {};
    bool mIsStatic = false;
};

using PhysicsContactCallback = SmartCallback<void, const PhysicsContact&>;

struct TriggerCallbackDesc {
    SmartPtr<Object> mEntity;
    int32 mEventMask = 1;  // 1 enter, 2 leave
    SmartCallback2<void, const SmartPtr<Object>&, int32> mCallback;
};

struct PhysicsBodyRef {
    SmartPtr<Object> mEntity;
    PhysicsContactCallback mCallback;
    TypeRes mResource;
    // Bit 1 (2): also the contacts of a character controller's hits on
    // static shapes.
    int32 mFlags = 1;
};

struct JointBreakRecord {
    Vector mAnchor{0, 0, 0, 0};
    Vector mAxis{0, 0, 0, 0};
    float mImpulse = 0.0f;
    uint32 mSurfaces[2] = {0, 0};
};

using JointBreakListener = SmartCallback<void, const JointBreakRecord&>;
// One triangle of an entity's collision: its three corners.
using TriangleCallback = SmartCallback<void, const Vector*>;

class DebugRenderSource {
public:
    virtual ~DebugRenderSource() = default;
    // Appends the lines to draw, two points per line.
    virtual void GetLines(Array<Vector>& out) = 0;
    // The entities whose bodies are drawn with the lines.
    virtual void GetEntities(Array<WeakPtr<Object>>& out) = 0;
};

// The one shared zero time value whose address the managers hand out.
inline constexpr float kPhysicsZeroTime = 0.0f;
