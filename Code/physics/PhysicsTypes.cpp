#include "physics/PhysicsTypes.h"

#include "types/Archive.h"
#include "types/Serializers.h"
#include "types/Setting.h"

NS_IMPLEMENT_ABSTRACT_CLASS(PhysicsObject, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_ABSTRACT_CLASS(PhysicsNetworkingBase, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_ABSTRACT_CLASS(Joint6DOFBase, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(Joint6DOF, Joint6DOFBase, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(Joint, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_ABSTRACT_CLASS(ForceFieldBase, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(ForceField, ForceFieldBase, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(ForceFieldDescriptor, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(EventCallback, Object, "/NE/Types/Physics/")

// The settings of section "Physics" that the managers and their bodies read
// (the physics system's own start-up settings are declared with it).
BoolSetting gPhysXDebuggerEnable("Physics", "PhysXDebuggerEnable", 0, false);
BoolSetting gUseFullEntityNamesInVRD("Physics", "UseFullEntityNamesInVRD", 0, false);
StringSetting gPhysXDebuggerHost("Physics", "PhysXDebuggerHost", 0, String("localhost"));
BoolSetting gPhysicsAllowSleep("Physics", "AllowSleep", 0, true);
IntSetting gDefaultSolverIterationCount("Physics", "DefaultSolverIterationCount", 0, 16);

Joint6DOF::Joint6DOF() = default;
Joint6DOF::~Joint6DOF() = default;
Joint::Joint() = default;
Joint::~Joint() = default;
ForceField::ForceField() = default;
ForceField::~ForceField() = default;
EventCallback::EventCallback() = default;
EventCallback::~EventCallback() = default;
ForceFieldDescriptor::ForceFieldDescriptor() = default;
ForceFieldDescriptor::~ForceFieldDescriptor() = default;

void ForceFieldDescriptor::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    archive.BeginGroup("ForceFieldDescriptor", 1);
    NS_PROPERTY(archive, mCoordinateSystem, "Coordinate system to use for force field",
                PropEnum("CARTESIAN, SPHERICAL, CYLINDRICAL, TOROIDAL"));
    NS_PROPERTY(archive, mForceFieldConstant, "Force field constant");
    NS_PROPERTY(archive, mPositionTarget, "Force field position target");
    NS_PROPERTY(archive, mNoise, "Force field noise");
    NS_PROPERTY(archive, mVelocityTarget, "Force field velocity target");
    NS_PROPERTY(archive, mDim1PositionMultiplier, "Dimension 1 force field position multiplier");
    NS_PROPERTY(archive, mDim2PositionMultiplier, "Dimension 2 force field position multiplier");
    NS_PROPERTY(archive, mDim3PositionMultiplier, "Dimension 3 force field position multiplier");
    NS_PROPERTY(archive, mForceAppliedToReachTargetVelocity, "Force applied to help reach target velocity.");
    NS_PROPERTY(archive, mFallOffLinear, "Linear force fall of");
    NS_PROPERTY(archive, mFallOffQuadratic, "Quadratic force fall of");
    archive.EndGroup();
}
