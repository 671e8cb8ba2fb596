#include "physics/PhysicsMgrDesc.h"

#include "physics/NullMgr.h"
#include "physics/PhysXMgrInterface.h"
#include "physics/PhysicsHeaps.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"
#include "types/ToolMenu.h"

NS_IMPLEMENT_ABSTRACT_CLASS(PhysicsMgr, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(NullMgr, PhysicsMgr, "/NE/Types/Physics/")
NS_IMPLEMENT_ABSTRACT_CLASS(PhysXMgrInterface, PhysicsMgr, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(PhysicsMgrDesc, Object, "/NE/Types/Physics/")

PhysicsMgrDesc::PhysicsMgrDesc() = default;
PhysicsMgrDesc::~PhysicsMgrDesc() = default;

void PhysicsMgrDesc::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    NS_PROPERTY(archive, mGravity, "Acceleration due to gravity [m/s^2]");
    NS_PROPERTY(archive, mMaxWorldExtent, "Maximum world extent");
    NS_PROPERTY(archive, mAutoBoundary, "Automatically calculate world bounds based on static actor bounds");
    NS_PROPERTY(archive, mAsyncRaycasts, "Enable asynchronous raycasts for this scene");
}

SmartPtr<PhysicsMgr> CreatePhysicsMgr(const SmartPtr<PhysicsMgrDesc>& desc) {
    if (!desc) {
        SmartPtr<Object> made;
        Registry::Create(made, NullMgr::GetTypeDesc(), &gHeapPhysics);
        return ObjectHandleCast<PhysicsMgr>(made);
    }
    SmartPtr<Object> made;
    if (ObjectType* type = ObjectTypeRegistry::Get().FindType(String("/NE/Types/Physics/PhysXMgr")))
        Registry::Create(made, type, &gHeapPhysics);
    SmartPtr<PhysXMgrInterface> manager = ObjectHandleCast<PhysXMgrInterface>(made);
    made.Reset();
    // A description that cannot be simulated leaves the world without a
    // manager (not the null one).
    if (!manager || !manager->Init(desc)) return SmartPtr<PhysicsMgr>();
    return SmartPtr<PhysicsMgr>(manager);
}
