#pragma once
// NullMgr ("/NE/Types/Physics/NullMgr"): the physics manager of a world
// without physics. It has no bodies: placement sets the entity's transform
// directly (result 0), every query answers no hit, registration makes
// nothing, the fixed time step is -1 and the simulation is never suspended.
//
// NullPhysicsAnswers<Base> holds those answers for any manager class Base
// derived from PhysicsMgr: NullMgr is NullPhysicsAnswers<PhysicsMgr>; a
// simulating manager starts from the same answers for the operations on
// bodies that it does not make yet, and test doubles override the few they
// watch.
#include "Base/Math/Matrix.h"
#include "physics/PhysicsEntityDesc.h"
#include "physics/PhysicsMgr.h"
#include "physics/PhysicsPose.h"

template <class Base>
class NullPhysicsAnswers : public Base {
public:
    using EntityRef = PhysicsMgr::EntityRef;

    // ---- placement ----
    void SetEntityMatrix(const EntityRef& entity, const Matrix44& matrix, int32* result) override {
        this->SetEntityPose(entity, matrix.GetTranslation(), matrix.GetQuaternion(), result);
    }
    void SetEntityRotation(const EntityRef& entity, const Quaternion& rotation, int32* result) override {
        CompletePose(&PhysicsMgr::SetEntityPose, entity, nullptr, &rotation, result);
    }
    void SetEntityPosition(const EntityRef& entity, const Vector& position, int32* result) override {
        CompletePose(&PhysicsMgr::SetEntityPose, entity, &position, nullptr, result);
    }
    void SetEntityPose(const EntityRef& entity, const Vector& position, const Quaternion& rotation,
                       int32* result) override {
        SetPhysicsPose(entity, position, rotation);
        if (result) *result = 0;
    }
    void SetEntityPositionInFrame(const EntityRef& entity, const Vector& localPosition, const EntityRef& reference,
                                  int32* result) override {
        Vector framePosition;
        Quaternion frameRotation;
        if (!GetPhysicsPose(reference, framePosition, frameRotation)) {
            if (result) *result = 0;
            return;
        }
        Vector local = localPosition;
        local.w = 1.0f;
        this->SetEntityPosition(entity, Matrix44::TransformCoord(Matrix44(framePosition, frameRotation), local),
                                result);
    }
    void SetControllerPosition(const EntityRef&, const Vector&) override {}
    Vector GetControllerPosition(const EntityRef&) override { return Vector(0, 0, 0, 0); }
    void SetControllerFrozen(const EntityRef&, bool) override {}
    void SetControllerTimeScale(const EntityRef&, float) override {}
    void DisableGravity(const EntityRef&, bool) override {}
    void SetControllerIgnoresMoves(const EntityRef&, bool) override {}
    void PutEntityToSleep(const EntityRef&) override {}
    void MoveEntityMatrix(const EntityRef& entity, const Matrix44& matrix, int32* result) override {
        this->MoveEntityPose(entity, matrix.GetTranslation(), matrix.GetQuaternion(), result);
    }
    void MoveEntityRotation(const EntityRef& entity, const Quaternion& rotation, int32* result) override {
        CompletePose(&PhysicsMgr::MoveEntityPose, entity, nullptr, &rotation, result);
    }
    void MoveEntityPosition(const EntityRef& entity, const Vector& position, int32* result) override {
        CompletePose(&PhysicsMgr::MoveEntityPose, entity, &position, nullptr, result);
    }
    void MoveEntityPose(const EntityRef& entity, const Vector& position, const Quaternion& rotation,
                        int32* result) override {
        SetPhysicsPose(entity, position, rotation);
        if (result) *result = 0;
    }
    void QueueEntityTransform(const EntityRef&, const Vector&, const Quaternion&) override {}
    void Simulate(float) override {}
    void RefreshEntityPose(const EntityRef& entity, int32* result) override {
        NotifyPhysicsPose(entity);
        if (result) *result = 0;
    }

    // ---- registration ----
    void RegisterJointA(const SmartPtr<Object>&) override {}
    void RegisterJointB(const SmartPtr<Object>&) override {}
    bool RegisterEntity(PhysicsEntityDesc&) override { return false; }
    void UnregisterEntity(const EntityRef&, bool) override {}
    void UnregisterJoint(const SmartPtr<Object>&) override {}
    void FlushBatchedQueries() override {}
    void FinishFrame() override {}
    void AddForceAtPosition(const EntityRef&, const Vector&, const Vector&, int32) override {}
    void AddForce(const EntityRef&, const Vector&, int32) override {}
    void AddTorque(const EntityRef&, const Vector&, int32) override {}
    void ClearForces(const EntityRef&) override {}
    void SetJointBreakListener(const JointBreakListener&) override {}
    void SetTriggerCallback(const TriggerCallbackDesc&) override {}
    void SetContactCallback(const PhysicsBodyRef&) override {}
    void SetContactHandler(const PhysicsContactCallback&) override {}
    void CaptureDebugRender(DebugRenderSource*) override {}
    void SetDebugRenderEntities(const Array<EntityRef>&) override {}
    bool GetEntityForces(const EntityRef&, ForceState&) override { return false; }
    void SetLinearVelocity(const EntityRef&, const Vector&) override {}
    void SetDominanceGroup(const EntityRef&, int32) override {}
    void SetCollisionGroup(const EntityRef&, int32) override {}
    void SetPushable(const EntityRef&, bool) override {}
    void SetControllerPushesControllers(const EntityRef&, bool) override {}
    void SetContinuousCollision(const EntityRef&, bool, bool) override {}
    void MarkEntityMoved(const EntityRef&) override {}

    // ---- queries ----
    void OverlapSphere(const Vector&, float, Array<SmartPtr<Object>>&, uint32, int32) override {}
    void OverlapBox(const Vector&, const Vector&, Array<SmartPtr<Object>>&, uint32, int32) override {}
    void OverlapCapsule(const Vector&, const Vector&, float, Array<SmartPtr<Object>>&, uint32, int32) override {}
    bool RaycastAll(const RaycastQuery&, Array<RaycastHit>&) override { return false; }
    bool Raycast(const RaycastQuery&, RaycastHit&) override { return false; }
    bool RaycastEntity(const EntityRef&, const RaycastQuery&, RaycastHit&) override { return false; }
    bool Sweep(const SweepQuery&, SweepHit&) override { return false; }
    bool CollectEntityTriangles(const EntityRef&, int32, const TriangleCallback&) override { return false; }

    // ---- sleep, state and properties ----
    void SetPauseMode(bool) override {}
    bool IsPaused() const override { return false; }
    bool IsEntitySleeping(const EntityRef&) override { return false; }
    void WakeEntity(const EntityRef&) override {}
    void SetCollisionEnabled(const EntityRef&, bool) override {}
    void SetControllerExcludesControllers(const EntityRef&, bool) override {}
    void SetGhostFlag(int32) override {}
    void BeginDeferJoints() override {}
    void EndDeferJoints() override {}
    bool IsEntityDynamic(const EntityRef&) override { return false; }
    bool IsEntityKinematic(const EntityRef&) override { return false; }
    void SetEntityKinematic(const EntityRef&, bool) override {}
    bool IsControllerOnSlope(const EntityRef&) override { return false; }
    void SetEntityMaterial(const EntityRef&, const TypeRes&) override {}
    void SetLinearDamping(const EntityRef&, float) override {}
    void SetAngularDamping(const EntityRef&, float) override {}
    float GetEntityMass(const EntityRef&) override { return 0.0f; }
    void SetCCDMotionThreshold(const EntityRef&, float) override {}
    void SetRaycastEnabled(const EntityRef&, bool) override {}
    void ProcessStep(float) override {}
    void AddStepListener(const SmartPtr<Object>&) override {}
    void RemoveStepListener(const SmartPtr<Object>&) override {}
    void GetGravity(Vector&) const override {}
    void DropEntityHandle(SmartPtr<Object>) override {}
    bool IsFixedStepping() const override { return false; }
    float GetStepFraction() const override { return 0.0f; }
    float GetFixedTimeStep() const override { return -1.0f; }
    float GetStepRemainder() const override { return 0.0f; }
    const float* GetZeroTime() const override { return &kPhysicsZeroTime; }
    TypeRes GetStaticBehavior() const override { return TypeRes(); }
    TypeRes GetKinematicBehavior() const override { return TypeRes(); }
    TypeRes GetDynamicBehavior() const override { return TypeRes(); }
    void SetRuntimeChecks(bool) override {}
    bool AreRuntimeWarningsOn() const override { return false; }
    bool IsEntityPassable(const EntityRef&) override { return false; }
    void WakeBodiesAround(const EntityRef&) override {}

    // ---- lifetime ----
    void Shutdown(int32) override {}
    void FinalCleanup() override {}
    void SyncEntity(const EntityRef&) override {}

protected:
    using PoseOperation = void (PhysicsMgr::*)(const EntityRef&, const Vector&, const Quaternion&, int32*);
    // Calls the pose operation with the given position or rotation and the
    // entity's current value of the other.
    void CompletePose(PoseOperation operation, const EntityRef& entity, const Vector* position,
                      const Quaternion* rotation, int32* result) {
        Vector currentPosition;
        Quaternion currentRotation;
        GetPhysicsPose(entity, currentPosition, currentRotation);
        (this->*operation)(entity, position ? *position : currentPosition, rotation ? *rotation : currentRotation,
                           result);
    }
};

class NullMgr : public NullPhysicsAnswers<PhysicsMgr> {
    NS_DECLARE_CLASS(NullMgr, PhysicsMgr)
public:
    NullMgr() = default;
};
