#include "physics/PhysicsEntityDesc.h"
#include "physics/descriptors/Attributes.h"
#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(PhysicsBehavior, Object, "/NE/Types/Physics/")

PhysicsBehavior::PhysicsBehavior() = default;

PhysicsBehavior::~PhysicsBehavior() {
    mControllerAttributes.Reset();
    mCollisionAttributes.Reset();
}

void PhysicsBehavior::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    static constinit PropertyDecl sCollision = PropertyDecl::Member("mCollisionAttributes", "Collision properties");
    static constinit PropertyDecl sController = PropertyDecl::Member("mControllerAttributes", "Controller properties");
    archive.SetPropertyName(&sCollision);
    SerializeTypeRes(archive, mCollisionAttributes, CollisionAttribs::GetTypeDesc());
    archive.SetPropertyName(&sController);
    SerializeTypeRes(archive, mControllerAttributes, ControllerAttribs::GetTypeDesc());
    NS_PROPERTY(archive, mDensity, "Density [kg/m^3]", PropRange(0.001f, 10000.0f));
    NS_PROPERTY(archive, mLinearDamping, "Linear damping", PropRange(0.001f, 100.0f));
    NS_PROPERTY(archive, mAngularDamping, "Angular damping", PropRange(0.001f, 100.0f));
    NS_PROPERTY(archive, mSkinWidth, "Skin width");
    NS_PROPERTY(archive, mPhysicsType, "Physics simulation type", PropEnum("PT_STATIC, PT_KINEMATIC, PT_DYNAMIC"));
    NS_PROPERTY(archive, mUniqueCollisionId, "Request unique collision id for object and attachments");
    NS_PROPERTY(archive, mUseCCD, "Use continuous collision detection for more robust collisions");
}

bool PhysicsBehavior::IsStatic() const {
    if (mControllerAttributes.GetAs<ControllerAttribs>() || mPhysicsType != PT_STATIC) return false;
    const CollisionAttribs* collision = mCollisionAttributes.GetAs<CollisionAttribs>();
    return !collision || collision->mResponsiveness != RESPONSIVE;
}

bool PhysicsBehavior::IsFlyer() const {
    const ControllerAttribs* controller = mControllerAttributes.GetAs<ControllerAttribs>();
    return controller && controller->mFlyer;
}
