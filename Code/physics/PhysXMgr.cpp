#include "physics/PhysXMgr.h"

#include "physics/PhysXSdk.h"
#include "physics/PhysicsHeaps.h"
#include "physics/PhysicsPose.h"
#include "physics/PhysicsTypes.h"
#include "physics/descriptors/DebugRenderOptions.h"
#include "Base/Log.h"
#include "types/Archive.h"
#include "types/BaseEntity.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(PhysXMgr, PhysXMgrInterface, "/NE/Types/Physics/")

namespace {

constexpr const char* kPhysicsNetworkingType = "/NE/Types/Engine/PhysicsNetworking";

bool IsReplicaRole(int32 role) { return role == 2 || role == 4 || role == 6; }

SdkMaterialDesc ToSdkMaterialDesc(const SceneMaterialValues& values) {
    SdkMaterialDesc desc;
    desc.dynamicFriction = values.mDynamicFriction;
    desc.staticFriction = values.mStaticFriction;
    desc.restitution = values.mRestitution;
    desc.frictionCombineMode = values.mFrictionCombineMode;
    desc.restitutionCombineMode = values.mRestitutionCombineMode;
    return desc;
}

}  // namespace

int32 SceneMaterials::CreateMaterial(const SceneMaterialValues& values) {
    SdkMaterial* material = mScene ? mScene->CreateMaterial(ToSdkMaterialDesc(values)) : nullptr;
    return material ? int32(material->GetMaterialIndex()) : -1;
}

void SceneMaterials::SetMaterial(int32 index, const SceneMaterialValues& values) {
    SdkMaterial* material = mScene && index >= 0 ? mScene->GetMaterialFromIndex(uint16(index)) : nullptr;
    if (material) material->LoadFromDesc(ToSdkMaterialDesc(values));
}

PhysXMgr::PhysXMgr() = default;

PhysXMgr::~PhysXMgr() {
    if (mJob) gLogPhys.Print(kLogInfo, "The world's physics scene was stepped %u times", unsigned(mSteps));
    ReleaseScene();
}

void PhysXMgr::ReleaseScene() {
    if (mLibrary) mLibrary->ForgetScene(mMaterials);
    mLibrary.Reset();
    mMaterials.mScene = nullptr;
    SceneJob* job = mJob;
    mJob = nullptr;
    // The wrapper may have released every scene already (its shutdown).
    PhysXSdk* sdk = PhysXSdk::Get();
    if (!job || !sdk) return;
    for (uint32 i = 0; i < sdk->GetSceneCount(); ++i)
        if (sdk->GetSceneJob(i) == job) {
            // A simulation under way finishes before the thread stops.
            sdk->ReleaseSceneJob(job);
            return;
        }
}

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
    mBounds.Init(*desc);
    // The forwarding of pushes on replicas, when the program has one.
    if (ObjectType* networking = registry.FindType(String(kPhysicsNetworkingType)))
        Registry::Create(mNetworking, networking, &gHeapPhysics);
    if (!ObjectCast<PhysicsNetworkingBase>(mNetworking.Get())) mNetworking.Reset();
    // The scene, simulated on its own thread.
    PhysXSdk* sdk = PhysXSdk::Get();
    if (!sdk || !sdk->IsStarted()) {
        gLogSys.Print(kLogError, "Physics: no physics system to make the world's scene");
        return false;
    }
    PhysicsSceneTemplate sceneTemplate;
    sceneTemplate.gravity = mGravity;
    if (!sdk->CreateScene(mJob, sceneTemplate, mBounds.GetHalfExtents()) || !mJob) {
        mJob = nullptr;
        return false;
    }
    mMaterials.mScene = mJob->GetScene();
    mLibrary = MaterialLibrary::Create();
    if (mLibrary) mLibrary->BindDefaultMaterial(mMaterials);
    return true;
}

SdkScene* PhysXMgr::GetScene() const { return mJob ? mJob->GetScene() : nullptr; }

uint16 PhysXMgr::GetMaterialIndex(const TypeRes& material) {
    return mLibrary && mMaterials.mScene ? mLibrary->GetMaterialIndex(mMaterials, material) : 0;
}

void PhysXMgr::SetEntityMaterial(const EntityRef&, const TypeRes& material) {
    // The scene material is made now; bodies take its index when they exist.
    GetMaterialIndex(material);
}

void PhysXMgr::Simulate(float dt) {
    PhysXSdk* sdk = PhysXSdk::Get();
    if (mStopped || !mJob || !sdk) {
        mLastStep = dt;
        return;
    }
    // Collect the simulation the last step started.
    sdk->WaitForResults(*mJob);
    // The scene is the main thread's until the next start.
    ProcessStep(dt);
    FlushBatchedQueries();
    sdk->StartSimulation(*mJob, dt);
    mLastStep = dt;
    ++mSteps;
}

void PhysXMgr::FinishFrame() {
    if (PhysXSdk* sdk = PhysXSdk::Get()) sdk->FinishPendingSimulations();
}

void PhysXMgr::QueueEntityTransform(const EntityRef& entity, const Vector& position, const Quaternion& rotation) {
    if (!entity) return;
    mPendingTransforms.PushBack(PendingTransform{entity, position, rotation});
}

void PhysXMgr::DrainPendingCommands() {
    // Entity transforms first (the queue's order); the body properties,
    // forces and switches follow them once bodies are made here.
    Array<PendingTransform> transforms;
    transforms.Swap(mPendingTransforms);
    for (const PendingTransform& pending : transforms)
        if (BaseEntity* entity = ObjectCast<BaseEntity>(pending.mEntity.Get()))
            entity->SetWorldTransform(pending.mPosition, pending.mRotation);
}

bool PhysXMgr::IsFixedStepping() const {
    const PhysXSdk* sdk = PhysXSdk::Get();
    return sdk && sdk->IsFixedStepping();
}

float PhysXMgr::GetStepFraction() const {
    const PhysXSdk* sdk = PhysXSdk::Get();
    return sdk ? sdk->GetStepFraction() : 0.0f;
}

float PhysXMgr::GetFixedTimeStep() const {
    const PhysXSdk* sdk = PhysXSdk::Get();
    return sdk ? sdk->GetFixedTimeStep() : -1.0f;
}

float PhysXMgr::GetStepRemainder() const {
    const PhysXSdk* sdk = PhysXSdk::Get();
    return sdk ? sdk->GetStepRemainder() : 0.0f;
}

void PhysXMgr::Shutdown(int32) {
    // The region is emptied: the simulation under way ends, no other starts.
    FinishFrame();
    mStopped = true;
}

void PhysXMgr::FinalCleanup() {
    mStepListeners.Clear();
    mPendingTransforms.Clear();
}

PhysicsNetworkingBase* PhysXMgr::GetNetworking() const { return ObjectCast<PhysicsNetworkingBase>(mNetworking.Get()); }

void PhysXMgr::AddForce(const EntityRef& entity, const Vector& force, int32 mode) {
    PhysicsNetworkingBase* networking = GetNetworking();
    if (networking && IsReplicaRole(mRole) && entity.IsValid()) networking->ForwardForce(entity, force, mode, 0);
}

void PhysXMgr::AddTorque(const EntityRef& entity, const Vector& torque, int32 mode) {
    PhysicsNetworkingBase* networking = GetNetworking();
    if (networking && IsReplicaRole(mRole) && entity.IsValid()) networking->ForwardForce(entity, torque, mode, 1);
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
    if (mSuspension == kRunning) DrainPendingCommands();
    CollectDebugRender();
    if (mSuspension == kRunning) TickStepListeners(dt);
}

void PhysXMgr::CaptureDebugRender(DebugRenderSource* source) {
    PhysXSdk* sdk = PhysXSdk::Get();
    if (!source || !mJob || !sdk) return;
    sdk->SetDebugRenderOwner(*mJob, true);
    if (sdk->IsDebugRenderOwner(*mJob)) mDebugLines.Arm(*source);
}

void PhysXMgr::SetDebugRenderEntities(const Array<EntityRef>& entities) {
    if (entities.IsEmpty()) return;
    mDebugLines.ClearSelection();
    for (const EntityRef& entity : entities) mDebugLines.AddSelectedBody(entity);
}

void PhysXMgr::SetVisualizationParameters(bool on) {
    PhysXSdk* sdk = PhysXSdk::Get();
    SdkPhysics* physics = sdk ? sdk->GetSdk() : nullptr;
    if (!physics) return;
    const DebugRenderOptions* options = GetDebugRenderOptions();
    if (!options) return;  // no Init: the visualisation was never switched on
    const struct {
        int32 parameter;
        bool value;
    } switches[] = {
        {SDK_PARAM_VISUALIZE_WORLD_AXES, options->mShowWorldAxes},
        {SDK_PARAM_VISUALIZE_BODY_AXES, options->mShowBodyAxes},
        {SDK_PARAM_VISUALIZE_BODY_LIN_VELOCITY, options->mShowLinearVelocity},
        {SDK_PARAM_VISUALIZE_BODY_ANG_VELOCITY, options->mShowAngularVelocity},
        {SDK_PARAM_VISUALIZE_ACTOR_AXES, options->mShowActorAxes},
        {SDK_PARAM_VISUALIZE_COLLISION_AXES, options->mShowCollisionAxes},
        {SDK_PARAM_VISUALIZE_COLLISION_AABBS, options->mShowCollisionAABBs},
        {SDK_PARAM_VISUALIZE_COLLISION_SHAPES, options->mShowCollisionShapes},
        {SDK_PARAM_VISUALIZE_COLLISION_SKELETONS, options->mShowCollisionShapes},
        {SDK_PARAM_VISUALIZE_COLLISION_VNORMALS, options->mShowCollisionVNormals},
        {SDK_PARAM_VISUALIZE_COLLISION_FNORMALS, options->mShowCollisionFNormals},
        {SDK_PARAM_VISUALIZE_COLLISION_EDGES, options->mShowCollisionEdges},
        {SDK_PARAM_VISUALIZE_CONTACT_POINT, options->mShowContactPoint},
        {SDK_PARAM_VISUALIZE_CONTACT_NORMAL, options->mShowContactNormal},
        {SDK_PARAM_VISUALIZE_JOINT_LOCAL_AXES, options->mShowJoint},
        {SDK_PARAM_VISUALIZE_JOINT_LIMITS, options->mShowJoint},
    };
    for (const auto& entry : switches) physics->SetParameter(entry.parameter, on && entry.value ? 1.0f : 0.0f);
    physics->SetParameter(SDK_PARAM_VISUALIZATION_SCALE, on ? 1.0f : 0.0f);
}

void PhysXMgr::CollectDebugRender() {
    PhysXSdk* sdk = PhysXSdk::Get();
    if (!mJob || !sdk || !sdk->IsDebugRenderOwner(*mJob)) {
        if (mVisualizationActive) SetVisualizationParameters(false);
        mVisualizationActive = false;
        return;
    }
    mVisualizationActive = true;
    SetVisualizationParameters(true);
    // The lines of the simulation collected at the start of this step.
    const SdkDebugLine* lines = nullptr;
    const uint32 count = mJob->GetScene() ? mJob->GetScene()->GetDebugLines(&lines) : 0;
    Array<PhysicsDebugLine> collected;
    collected.Reserve(count);
    for (uint32 i = 0; i < count; ++i) {
        PhysicsDebugLine line;
        line.mFrom = lines[i].p0;
        line.mTo = lines[i].p1;
        line.mColour = lines[i].color;
        collected.PushBack(line);
    }
    mDebugLines.Collect(collected.Data(), count);
    if (mDebugLines.GetState() == DebugLineCollector::kIdle) {
        sdk->SetDebugRenderOwner(*mJob, false);
        SetVisualizationParameters(false);
        mVisualizationActive = false;
    }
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

void PhysXMgr::GetGravity(Vector& out) const {
    const SdkScene* scene = GetScene();
    out = scene ? scene->GetGravity() : mGravity;
    out.w = 0.0f;
}
