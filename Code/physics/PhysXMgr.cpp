#include "physics/PhysXMgr.h"

#include "physics/PhysicsHeaps.h"
#include "physics/PhysicsTypes.h"
#include "physics/descriptors/DebugRenderOptions.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(PhysXMgr, PhysXMgrInterface, "/NE/Types/Physics/")

PhysXMgr::PhysXMgr() = default;
PhysXMgr::~PhysXMgr() = default;

void PhysXMgr::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    static constinit PropertyDecl sStatic = PropertyDecl::Member("mStaticBehavior", "Behavior fallback");
    static constinit PropertyDecl sKinematic = PropertyDecl::Member("mKinematicBehavior", "Behavior fallback");
    static constinit PropertyDecl sDynamic = PropertyDecl::Member("mDynamicBehavior", "Behavior fallback");
    archive.SetPropertyName(&sStatic);
    SerializeTypeRes(archive, mStaticBehavior, PhysicsBehavior::GetTypeDesc());
    archive.SetPropertyName(&sKinematic);
    SerializeTypeRes(archive, mKinematicBehavior, PhysicsBehavior::GetTypeDesc());
    archive.SetPropertyName(&sDynamic);
    SerializeTypeRes(archive, mDynamicBehavior, PhysicsBehavior::GetTypeDesc());
}

bool PhysXMgr::Init(const SmartPtr<PhysicsMgrDesc>& desc) {
    if (!desc) return false;
    mRole = desc->mRole;
    mGravity = Vector(desc->mGravity.x, desc->mGravity.y, desc->mGravity.z, 0.0f);
    // The debug-render options of the editor's configuration, or the defaults.
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (ObjectType* named = registry.FindType(String(DebugRenderOptions::kConfigName)))
        Registry::Create(mDebugOptions, named, &gHeapPhysics);
    if (!ObjectCast<DebugRenderOptions>(mDebugOptions.Get()))
        Registry::Create(mDebugOptions, DebugRenderOptions::GetTypeDesc(), &gHeapPhysics);
    mBoundsMode = desc->IsAutoBoundary() ? 1 : 0;
    const Vector& extent = *desc->GetMaxWorldExtent();
    mHalfExtents = Vector(extent.x, extent.y, extent.z, 0.0f);
    mBoundsMin = Vector(-extent.x, -extent.y, -extent.z, 0.0f);
    mBoundsMax = Vector(extent.x, extent.y, extent.z, 0.0f);
    // No scene without the physics layer underneath.
    return false;
}

DebugRenderOptions* PhysXMgr::GetDebugRenderOptions() const { return ObjectCast<DebugRenderOptions>(mDebugOptions.Get()); }

void PhysXMgr::SetPauseMode(bool paused) {
    switch (mSuspension) {
        case kRunning:
            if (paused) mSuspension = kSuspendRequested;
            break;
        case kSuspendRequested:
            if (!paused) mSuspension = kRunning;
            break;
        case kSuspended:
            if (!paused) mSuspension = kResumeRequested;
            break;
        case kResumeRequested:
            if (paused) mSuspension = kSuspended;
            break;
        default:
            break;
    }
}

bool PhysXMgr::IsPaused() const { return mSuspension == kSuspendRequested || mSuspension == kSuspended; }

void PhysXMgr::CompleteSuspension() {
    if (mSuspension == kSuspendRequested)
        mSuspension = kSuspended;
    else if (mSuspension == kResumeRequested)
        mSuspension = kRunning;
}

void PhysXMgr::ProcessStep(float dt) {
    CompleteSuspension();
    if (mSuspension == kRunning) TickStepListeners(dt);
}

void PhysXMgr::AddStepListener(const SmartPtr<Object>& listener) {
    if (!ObjectCast<PhysicsObject>(listener.Get())) return;
    for (const SmartPtr<Object>& held : mStepListeners)
        if (held.Get() == listener.Get()) return;
    mStepListeners.PushBack(listener);
}

void PhysXMgr::RemoveStepListener(const SmartPtr<Object>& listener) {
    for (uint32 i = 0; i < mStepListeners.Size(); ++i)
        if (mStepListeners[i].Get() == listener.Get()) {
            mStepListeners.Erase(mStepListeners.begin() + i);
            return;
        }
}

void PhysXMgr::TickStepListeners(float dt) {
    for (uint32 i = 0; i < mStepListeners.Size();) {
        PhysicsObject* object = ObjectCast<PhysicsObject>(mStepListeners[i].Get());
        if (!object || !object->WantsUpdate()) {
            mStepListeners.Erase(mStepListeners.begin() + i);
            continue;
        }
        // Hold the object while it runs: its update may remove it.
        const SmartPtr<Object> held = mStepListeners[i];
        object->Update(dt);
        if (i < mStepListeners.Size() && mStepListeners[i].Get() == held.Get()) ++i;
    }
}

void PhysXMgr::GetGravity(Vector& out) const { out = mGravity; }
