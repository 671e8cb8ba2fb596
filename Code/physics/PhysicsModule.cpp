#include "physics/PhysicsModule.h"

#include "physics/PhysicsEntityDesc.h"
#include "physics/PhysicsMgr.h"
#include "physics/ZonePhysics.h"
#include "types/TypeList.h"

void AddPhysicsTypes(TypeList& list) {
    list.AddType(PhysicsMgr::GetTypeDesc());
    list.AddType(NullPhysicsMgr::GetTypeDesc());
    list.AddType(PhysicsMgrDesc::GetTypeDesc());
    list.AddType(RangeSearchingSrvc::GetTypeDesc());
    list.AddType(PhysicsBehavior::GetTypeDesc());
    list.AddType(ZonePhysics::GetTypeDesc());
}
