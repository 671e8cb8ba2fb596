#pragma once
// PhysXMgr ("/NE/Types/Physics/PhysXMgr"): the physics manager of a world with
// physics. Made by CreatePhysicsMgr and started with Init from the world's
// PhysicsMgrDesc; its step hands the scene to the simulation once per frame.
//
// Suspension (SetPauseMode): 0 running, 1 suspend requested, 2 suspended,
// 3 resume requested. true moves 0 -> 1 and 3 -> 2, false moves 1 -> 0 and
// 2 -> 3; the step completes 1 -> 2 and 3 -> 0. IsPaused is true in 1 and 2.
//
// Operations on bodies answer as NullMgr's until bodies are made here.
#include "physics/NullMgr.h"
#include "physics/PhysXMgrInterface.h"

class DebugRenderOptions;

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

    DebugRenderOptions* GetDebugRenderOptions() const;
    uint32 GetStepListenerCount() const { return uint32(mStepListeners.Size()); }

    TypeRes mStaticBehavior;
    TypeRes mKinematicBehavior;
    TypeRes mDynamicBehavior;

protected:
    // The suspension transitions a step completes (1 -> 2, 3 -> 0).
    void CompleteSuspension();
    // Ticks the step listeners that want it; the others leave the list.
    void TickStepListeners(float dt);

    int32 mRole = 0;
    int32 mSuspension = kRunning;
    Vector mGravity{0, 0, 0, 0};
    Vector mBoundsMin{0, 0, 0, 0};
    Vector mBoundsMax{0, 0, 0, 0};
    Vector mHalfExtents{0, 0, 0, 0};
    int32 mBoundsMode = 0;
    float mLastStep = 0.0f;
    SmartPtr<Object> mDebugOptions;
    Array<SmartPtr<Object>> mStepListeners;
    bool mGhost = false;
    bool mDeferJoints = false;
    bool mRuntimeWarnings = false;
};
