#include "physics/PhysicsModule.h"

#include "physics/PhysEntity.h"
#include "physics/PhysXSdk.h"
#include "physics/PhysXMgr.h"
#include "physics/PhysicsEntityDesc.h"
#include "physics/PhysicsMgr.h"
#include "physics/PhysicsTypes.h"
#include "physics/ZonePhysics.h"
#include "physics/descriptors/Attributes.h"
#include "physics/descriptors/DebugRenderOptions.h"
#include "physics/descriptors/MaterialLibrary.h"
#include "physics/descriptors/PhysicsMaterial.h"
#include "types/TypeList.h"

void AddPhysicsTypes(TypeList& list) {
    // Once per list: a second call appends nothing.
    for (ObjectType* type : list.Types)
        if (type == PhysicsMgr::GetTypeDesc()) return;
    // In ascending byte order of the class names.
    list.AddType(CmdDebugConnectPhysXVRD::GetTypeDesc());
    list.AddType(CollisionAttribs::GetTypeDesc());
    list.AddType(ContactFilter::GetTypeDesc());
    list.AddType(ControlledEntity::GetTypeDesc());
    list.AddType(ControllerAttribs::GetTypeDesc());
    list.AddType(DebugRenderOptions::GetTypeDesc());
    list.AddType(EventCallback::GetTypeDesc());
    list.AddType(ForceField::GetTypeDesc());
    list.AddType(ForceFieldBase::GetTypeDesc());
    list.AddType(ForceFieldDescriptor::GetTypeDesc());
    list.AddType(Joint::GetTypeDesc());
    list.AddType(Joint6DOF::GetTypeDesc());
    list.AddType(Joint6DOFBase::GetTypeDesc());
    list.AddType(MaterialLibrary::GetTypeDesc());
    list.AddType(NullMgr::GetTypeDesc());
    list.AddType(PhysEntity::GetTypeDesc());
    list.AddType(PhysXMgr::GetTypeDesc());
    list.AddType(PhysXMgrInterface::GetTypeDesc());
    list.AddType(PhysicsBehavior::GetTypeDesc());
    list.AddType(PhysicsMaterial::GetTypeDesc());
    list.AddType(PhysicsMgr::GetTypeDesc());
    list.AddType(PhysicsMgrDesc::GetTypeDesc());
    list.AddType(PhysicsNetworkingBase::GetTypeDesc());
    list.AddType(PhysicsObject::GetTypeDesc());
    list.AddType(ZonePhysics::GetTypeDesc());
    // The world's query service over the manager.
    list.AddType(RangeSearchingSrvc::GetTypeDesc());
}
