#pragma once
// PhysXMgr ("/NE/Types/Physics/PhysXMgr"): the physics manager of a world with
// physics. Made by CreatePhysicsMgr and started with Init from the world's
// PhysicsMgrDesc; its step hands the scene to the simulation once per frame.
//
// Suspension (SetPauseMode): 0 running, 1 suspend requested, 2 suspended,
// 3 resume requested. true moves 0 -> 1 and 3 -> 2, false moves 1 -> 0 and
// 2 -> 3; the step completes 1 -> 2 and 3 -> 0. IsPaused is true in 1 and 2.
//
// The step (Simulate), once per frame: collect the simulation started by the
// last step, ProcessStep (suspension, the queued changes, the step
// listeners), start the next simulation with the frame's time. Changes
// queued between two steps reach the world in the next step's ProcessStep,
// before the simulation that step starts.
//
// Operations on bodies answer as NullMgr's until bodies are made here.
#include "physics/NullMgr.h"
#include "physics/DebugLineCollector.h"
#include "physics/PhysXMgrInterface.h"
#include "physics/WorldBounds.h"
#include "physics/descriptors/MaterialLibrary.h"

class DebugRenderOptions;
class PhysicsNetworkingBase;
class SceneJob;
class SdkScene;

// The material table of one SDK scene, as the material library reaches it.
class SceneMaterials : public MaterialScene {
public:
    explicit SceneMaterials(SdkScene* scene = nullptr) : mScene(scene) {}
    int32 CreateMaterial(const SceneMaterialValues& values) override;
    void SetMaterial(int32 index, const SceneMaterialValues& values) override;
    SdkScene* mScene;
};

class PhysXMgr : public NullPhysicsAnswers<PhysXMgrInterface> {
    NS_DECLARE_CLASS(PhysXMgr, PhysXMgrInterface)
public:
    PhysXMgr();
    ~PhysXMgr() override;
    // After Object's: "StaticBehavior", "KinematicBehavior",
    // "DynamicBehavior" (each "Behavior fallback").
    void SerializeProperties(Archive& archive) override;

    bool Init(const SmartPtr<PhysicsMgrDesc>& desc) override;
    const int32* GetSuspensionStateRef() const override { return &mSuspension; }

    void SetPauseMode(bool paused) override;
    bool IsPaused() const override;
    void ProcessStep(float dt) override;
    TypeRes GetStaticBehavior() const override { return mStaticBehavior; }
    TypeRes GetKinematicBehavior() const override { return mKinematicBehavior; }
    TypeRes GetDynamicBehavior() const override { return mDynamicBehavior; }
    void SetRuntimeChecks(bool on) override { mRuntimeWarnings = on; }
    bool AreRuntimeWarningsOn() const override { return mRuntimeWarnings; }
    void SetGhostFlag(int32 flag) override { mGhost = flag != 0; }
    void BeginDeferJoints() override { mDeferJoints = true; }
    void EndDeferJoints() override { mDeferJoints = false; }
    void AddStepListener(const SmartPtr<Object>& listener) override;
    void RemoveStepListener(const SmartPtr<Object>& listener) override;
    void GetGravity(Vector& out) const override;

    void Simulate(float dt) override;
    void FinishFrame() override;
    void QueueEntityTransform(const EntityRef& entity, const Vector& position, const Quaternion& rotation) override;
    void SetEntityMaterial(const EntityRef& entity, const TypeRes& material) override;
    // On a replica (roles 2, 4 and 6) pushes are also handed to the world's
    // physics-networking object: forces as kind 0, torques as kind 1.
    void AddForce(const EntityRef& entity, const Vector& force, int32 mode) override;
    void AddTorque(const EntityRef& entity, const Vector& torque, int32 mode) override;
    // Claims the scene's debug visualisation (refused while another scene
    // of the process holds it) and, when held, arms the line collector with
    // the target and its entities' bodies.
    void CaptureDebugRender(DebugRenderSource* source) override;
    // A non-empty list replaces the debug-render selection.
    void SetDebugRenderEntities(const Array<EntityRef>& entities) override;
    bool IsFixedStepping() const override;
    float GetStepFraction() const override;
    float GetFixedTimeStep() const override;
    float GetStepRemainder() const override;
    void Shutdown(int32 mode) override;
    void FinalCleanup() override;

    DebugRenderOptions* GetDebugRenderOptions() const;
    const DebugLineCollector& GetDebugLineCollector() const { return mDebugLines; }
    bool IsVisualizationActive() const { return mVisualizationActive; }
    // The instance of "/NE/Types/Engine/PhysicsNetworking" made at Init, or
    // null when that type is missing or is no PhysicsNetworkingBase.
    PhysicsNetworkingBase* GetNetworking() const;
    uint32 GetStepListenerCount() const { return uint32(mStepListeners.Size()); }
    SceneJob* GetSceneJob() const { return mJob; }
    SdkScene* GetScene() const;
    // The scene's index of a material, made on first use.
    uint16 GetMaterialIndex(const TypeRes& material);
    float GetLastStep() const { return mLastStep; }
    WorldBounds& GetWorldBounds() { return mBounds; }
    uint32 GetStepCount() const { return mSteps; }

    TypeRes mStaticBehavior;
    TypeRes mKinematicBehavior;
    TypeRes mDynamicBehavior;

protected:
    // The suspension transitions a step completes (1 -> 2, 3 -> 0).
    void CompleteSuspension();
    // Ticks the step listeners that want it; the others leave the list.
    void TickStepListeners(float dt);
    // Applies the changes queued since the last step, in one fixed order.
    void DrainPendingCommands();
    // The step's debug visualisation: while the scene holds it, its lines go
    // to the collector; once no target armed the collector for two steps
    // the scene lets it go.
    void CollectDebugRender();
    // The SDK's visualisation switches from the debug-render options (all
    // off, scale 0, when on is false).
    void SetVisualizationParameters(bool on);
    // Gives the scene back: its materials forgotten, its job released.
    void ReleaseScene();

    struct PendingTransform {
        WeakPtr<Object> mEntity;
        Vector mPosition;
        Quaternion mRotation;
    };

    int32 mRole = 0;
    int32 mSuspension = kRunning;
    Vector mGravity{0, 0, 0, 0};
    WorldBounds mBounds;
    float mLastStep = 0.0f;
    SmartPtr<Object> mDebugOptions;
    SmartPtr<Object> mNetworking;
    DebugLineCollector mDebugLines;
    bool mVisualizationActive = false;
    Array<SmartPtr<Object>> mStepListeners;
    Array<PendingTransform> mPendingTransforms;
    SceneJob* mJob = nullptr;
    SceneMaterials mMaterials;
    SmartPtr<MaterialLibrary> mLibrary;
    uint32 mSteps = 0;
    bool mStopped = false;
    bool mGhost = false;
    bool mDeferJoints = false;
    bool mRuntimeWarnings = false;
};
