#pragma once
// The physics module's smaller registered classes (all under
// "/NE/Types/Physics/"):
//   PhysicsObject          abstract base of the physics objects a manager
//                          ticks as step listeners (joint objects);
//   PhysicsNetworkingBase  abstract base of the forwarding of forces on
//                          replicas to their master;
//   Joint6DOFBase, Joint6DOF, Joint  joint descriptions;
//   ForceFieldBase, ForceField, ForceFieldDescriptor  force fields and the
//                          kernel they push with;
//   EventCallback          a physics event callback.
// Their behaviour beyond registration and properties comes with the joints,
// force fields and networking.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "physics/PhysicsObject.h"
#include "types/TypeDecl.h"

class PhysicsNetworkingBase : public Object {
    NS_DECLARE_CLASS(PhysicsNetworkingBase, Object)
public:
    // A force (kind 0) or torque (kind 1) of that mode on a replica's entity.
    virtual void ForwardForce(const WeakPtr<Object>& entity, const Vector& value, int32 mode, int32 kind) = 0;
};

class Joint6DOFBase : public Object {
    NS_DECLARE_CLASS(Joint6DOFBase, Object)
public:
    virtual bool IsCreated() const = 0;
};

class Joint6DOF : public Joint6DOFBase {
    NS_DECLARE_CLASS(Joint6DOF, Joint6DOFBase)
public:
    Joint6DOF();
    ~Joint6DOF() override;
    bool IsCreated() const override { return false; }
};


class ForceFieldBase : public Object {
    NS_DECLARE_CLASS(ForceFieldBase, Object)
public:
    virtual void SetConstant(const Vector& constant) = 0;
};

class ForceField : public ForceFieldBase {
    NS_DECLARE_CLASS(ForceField, ForceFieldBase)
public:
    ForceField();
    ~ForceField() override;
    // Nothing while no scene force field exists.
    void SetConstant(const Vector&) override {}
};

class ForceFieldDescriptor : public Object {
    NS_DECLARE_CLASS(ForceFieldDescriptor, Object)
public:
    enum CoordinateSystem : int32 { CARTESIAN, SPHERICAL, CYLINDRICAL, TOROIDAL };

    ForceFieldDescriptor();
    ~ForceFieldDescriptor() override;
    void SerializeProperties(Archive& archive) override;

    CoordinateSystem mCoordinateSystem = CARTESIAN;
    Vector mForceFieldConstant{1, 1, 1, 0};
    Vector mPositionTarget{3, 0, 0, 0};
    Vector mNoise{2, 2, 2, 0};
    Vector mVelocityTarget{0, 0, 30, 0};
    Vector mDim1PositionMultiplier{10, -5, 0, 0};
    Vector mDim2PositionMultiplier{0, 0, 0, 0};
    Vector mDim3PositionMultiplier{0, 0, 0, 0};
    Vector mForceAppliedToReachTargetVelocity{0, 0, 0, 0};
    Vector mFallOffLinear{0, 0, 0, 0};
    Vector mFallOffQuadratic{0, 0, 0, 0};
};

class EventCallback : public Object {
    NS_DECLARE_CLASS(EventCallback, Object)
public:
    EventCallback();
    ~EventCallback() override;
};
