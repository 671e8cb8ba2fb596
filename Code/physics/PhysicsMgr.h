#pragma once
// PhysicsMgr ("/NE/Types/Physics/PhysicsMgr"): the physics of one world as
// every other subsystem reaches it. A front (Base/Seam.h): pure operations
// only; NullMgr (physics/NullMgr.h) is the manager of a world without
// physics, PhysXMgr (physics/PhysXMgr.h) the simulating one. A world gets
// its manager from CreatePhysicsMgr with its PhysicsMgrDesc
// (physics/PhysicsMgrDesc.h).
//
// Conventions of the operations:
//   - an entity is named by its handle; an entity without a body makes every
//     body operation a no-op;
//   - result, when not null, receives 1 when the operation acted on a body
//     and 0 otherwise;
//   - changes to a body that the scene cannot take while it simulates are
//     queued and applied at the start of the next step; placement, sleep,
//     state and queries act at once;
//   - force modes are PhysicsForceMode's (physics/PhysicsRecords.h).
//
// The world's frame calls Simulate (the step), FinishFrame (waits for and
// fetches every simulation that was started), SetPauseMode / IsPaused (the
// suspension), SetRuntimeChecks (the warnings about static bodies made or
// removed while the world runs), Shutdown and FinalCleanup.
#include "Base/Array.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "physics/PhysicsRecords.h"
#include "physics/Raycast.h"
#include "resources/ResourceRef.h"
#include "types/TypeDecl.h"

struct PhysicsEntityDesc;

class PhysicsMgr : public Object {
    NS_DECLARE_CLASS(PhysicsMgr, Object)
public:
    using EntityRef = WeakPtr<Object>;

    // ---- placement (immediate) ----
    virtual void SetEntityMatrix(const EntityRef& entity, const Matrix44& matrix, int32* result) = 0;
    virtual void SetEntityRotation(const EntityRef& entity, const Quaternion& rotation, int32* result) = 0;
    virtual void SetEntityPosition(const EntityRef& entity, const Vector& position, int32* result) = 0;
    // Teleports the body (the entity follows); without a body the entity's
    // transform is set directly.
    virtual void SetEntityPose(const EntityRef& entity, const Vector& position, const Quaternion& rotation,
                               int32* result) = 0;
    // SetEntityPosition with the position given in the reference's frame.
    virtual void SetEntityPositionInFrame(const EntityRef& entity, const Vector& localPosition, const EntityRef& reference,
                                          int32* result) = 0;
    virtual void SetControllerPosition(const EntityRef& entity, const Vector& position) = 0;
    // The controller's position; zero without one.
    virtual Vector GetControllerPosition(const EntityRef& entity) = 0;
    virtual void SetControllerFrozen(const EntityRef& entity, bool frozen) = 0;
    virtual void SetControllerTimeScale(const EntityRef& entity, float scale) = 0;
    virtual void DisableGravity(const EntityRef& entity, bool disable) = 0;
    virtual void SetControllerIgnoresMoves(const EntityRef& entity, bool ignore) = 0;
    virtual void PutEntityToSleep(const EntityRef& entity) = 0;
    virtual void MoveEntityMatrix(const EntityRef& entity, const Matrix44& matrix, int32* result) = 0;
    virtual void MoveEntityRotation(const EntityRef& entity, const Quaternion& rotation, int32* result) = 0;
    virtual void MoveEntityPosition(const EntityRef& entity, const Vector& position, int32* result) = 0;
    // A kinematic move; nothing for a dynamic body that is not kinematic.
    virtual void MoveEntityPose(const EntityRef& entity, const Vector& position, const Quaternion& rotation,
                                int32* result) = 0;
    // Queued: the entity's SetWorldTransform with these, on the main thread.
    virtual void QueueEntityTransform(const EntityRef& entity, const Vector& position, const Quaternion& rotation) = 0;
    // The per-frame step of dt seconds.
    virtual void Simulate(float dt) = 0;
    // Re-applies the entity's own transform to its body.
    virtual void RefreshEntityPose(const EntityRef& entity, int32* result) = 0;

    // ---- registration ----
    // A six-degree-of-freedom joint (A) or a classic joint (B) for creation
    // at the next step.
    virtual void RegisterJointA(const SmartPtr<Object>& joint) = 0;
    virtual void RegisterJointB(const SmartPtr<Object>& joint) = 0;
    // Makes the body the description asks for: true when made, the
    // description's mCreated then set and its masks updated.
    virtual bool RegisterEntity(PhysicsEntityDesc& desc) = 0;
    virtual void UnregisterEntity(const EntityRef& entity, bool keepCollisionId) = 0;
    virtual void UnregisterJoint(const SmartPtr<Object>& joint) = 0;
    // Issues the current batch of batched rays and switches batches.
    virtual void FlushBatchedQueries() = 0;
    // Waits for every simulation started and not yet fetched, and fetches it.
    virtual void FinishFrame() = 0;
    virtual void AddForceAtPosition(const EntityRef& entity, const Vector& force, const Vector& point, int32 mode) = 0;
    virtual void AddForce(const EntityRef& entity, const Vector& force, int32 mode) = 0;
    virtual void AddTorque(const EntityRef& entity, const Vector& torque, int32 mode) = 0;
    virtual void ClearForces(const EntityRef& entity) = 0;
    virtual void SetJointBreakListener(const JointBreakListener& listener) = 0;
    virtual void SetTriggerCallback(const TriggerCallbackDesc& desc) = 0;
    virtual void SetContactCallback(const PhysicsBodyRef& ref) = 0;
    virtual void SetContactHandler(const PhysicsContactCallback& handler) = 0;
    virtual void CaptureDebugRender(DebugRenderSource* source) = 0;
    virtual void SetDebugRenderEntities(const Array<EntityRef>& entities) = 0;
    virtual bool GetEntityForces(const EntityRef& entity, ForceState& out) = 0;
    virtual void SetLinearVelocity(const EntityRef& entity, const Vector& velocity) = 0;
    virtual void SetDominanceGroup(const EntityRef& entity, int32 group) = 0;
    virtual void SetCollisionGroup(const EntityRef& entity, int32 group) = 0;
    virtual void SetPushable(const EntityRef& entity, bool pushable) = 0;
    virtual void SetControllerPushesControllers(const EntityRef& entity, bool pushes) = 0;
    virtual void SetContinuousCollision(const EntityRef& entity, bool enable, bool dynamicVsDynamic) = 0;
    virtual void MarkEntityMoved(const EntityRef& entity) = 0;

    // ---- queries ----
    // Append the entities whose bodies meet the shape.
    virtual void OverlapSphere(const Vector& centre, float radius, Array<SmartPtr<Object>>& out, uint32 flags,
                               int32 extra) = 0;
    virtual void OverlapBox(const Vector& minimum, const Vector& maximum, Array<SmartPtr<Object>>& out, uint32 flags,
                            int32 extra) = 0;
    virtual void OverlapCapsule(const Vector& start, const Vector& end, float radius, Array<SmartPtr<Object>>& out,
                                uint32 flags, int32 extra) = 0;
    // Ray casts and sweeps: true on a hit, the hit record filled.
    virtual bool RaycastAll(const RaycastQuery& query, Array<RaycastHit>& hits) = 0;
    virtual bool Raycast(const RaycastQuery& query, RaycastHit& hit) = 0;
    virtual bool RaycastEntity(const EntityRef& entity, const RaycastQuery& query, RaycastHit& hit) = 0;
    virtual bool Sweep(const SweepQuery& query, SweepHit& hit) = 0;
    // Hands the triangles of the entity's collision whose groups meet flags
    // to the callback.
    virtual bool CollectEntityTriangles(const EntityRef& entity, int32 flags, const TriangleCallback& callback) = 0;

    // ---- sleep, state and properties ----
    // The suspension: on holds the simulation still (from the next step).
    virtual void SetPauseMode(bool paused) = 0;
    // True while a suspension is requested or in force.
    virtual bool IsPaused() const = 0;
    virtual bool IsEntitySleeping(const EntityRef& entity) = 0;
    virtual void WakeEntity(const EntityRef& entity) = 0;
    virtual void SetCollisionEnabled(const EntityRef& entity, bool enabled) = 0;
    virtual void SetControllerExcludesControllers(const EntityRef& entity, bool excludes) = 0;
    virtual void SetGhostFlag(int32 flag) = 0;
    virtual void BeginDeferJoints() = 0;
    virtual void EndDeferJoints() = 0;
    virtual bool IsEntityDynamic(const EntityRef& entity) = 0;
    virtual bool IsEntityKinematic(const EntityRef& entity) = 0;
    virtual void SetEntityKinematic(const EntityRef& entity, bool kinematic) = 0;
    virtual bool IsControllerOnSlope(const EntityRef& entity) = 0;
    virtual void SetEntityMaterial(const EntityRef& entity, const TypeRes& material) = 0;
    virtual void SetLinearDamping(const EntityRef& entity, float damping) = 0;
    virtual void SetAngularDamping(const EntityRef& entity, float damping) = 0;
    virtual float GetEntityMass(const EntityRef& entity) = 0;
    virtual void SetCCDMotionThreshold(const EntityRef& entity, float threshold) = 0;
    virtual void SetRaycastEnabled(const EntityRef& entity, bool enabled) = 0;
    // The main-thread part of a step, between two simulations.
    virtual void ProcessStep(float dt) = 0;
    // Step listeners (physics objects): ticked at the end of each running step.
    virtual void AddStepListener(const SmartPtr<Object>& listener) = 0;
    virtual void RemoveStepListener(const SmartPtr<Object>& listener) = 0;
    virtual void GetGravity(Vector& out) const = 0;
    virtual void DropEntityHandle(SmartPtr<Object> entity) = 0;
    virtual bool IsFixedStepping() const = 0;
    virtual float GetStepFraction() const = 0;
    // The fixed step length when stepping is fixed, else -1.
    virtual float GetFixedTimeStep() const = 0;
    virtual float GetStepRemainder() const = 0;
    virtual const float* GetZeroTime() const = 0;
    // The fallback behaviours of bodies whose mesh names a physics type.
    virtual TypeRes GetStaticBehavior() const = 0;
    virtual TypeRes GetKinematicBehavior() const = 0;
    virtual TypeRes GetDynamicBehavior() const = 0;
    // The warnings about static bodies made or removed while the world runs;
    // off while a level loads.
    virtual void SetRuntimeChecks(bool on) = 0;
    virtual bool AreRuntimeWarningsOn() const = 0;
    // True when placing something at the entity cannot be blocked by it.
    virtual bool IsEntityPassable(const EntityRef& entity) = 0;
    virtual void WakeBodiesAround(const EntityRef& entity) = 0;

    // ---- the world's lifetime and the entity's pose ----
    // Finishes the simulation and stops stepping (the region is emptied).
    virtual void Shutdown(int32 mode) = 0;
    // Releases what is left once the world's objects went.
    virtual void FinalCleanup() = 0;
    // Writes the body's transform into the entity.
    virtual void SyncEntity(const EntityRef& entity) = 0;

    // ---- other names of the same operations ----
    void SetFrozen(bool freeze) { SetPauseMode(freeze); }
    bool IsFrozen() const { return IsPaused(); }
    void UpdateScene(float dt) { ProcessStep(dt); }
    bool IsPlacementFree(const EntityRef& entity) { return IsEntityPassable(entity); }
    bool IsSleeping(const EntityRef& entity) { return IsEntitySleeping(entity); }
    void AddPhysicsObject(const SmartPtr<Object>& object) { AddStepListener(object); }
    void RemovePhysicsObject(const SmartPtr<Object>& object) { RemoveStepListener(object); }
    // Whether the controller takes part in other controllers' moves.
    void SetControllerInteraction(const EntityRef& entity, bool interacts) {
        SetControllerExcludesControllers(entity, !interacts);
    }
    bool CollectTriangles(const EntityRef& entity, int32 flags, const TriangleCallback& callback) {
        return CollectEntityTriangles(entity, flags, callback);
    }
    void WaitForSimulation() { FinishFrame(); }
    void DeferJointCreation() { BeginDeferJoints(); }
    void ResumeJointCreation() { EndDeferJoints(); }
    void SwapQueryBatches() { FlushBatchedQueries(); }
    void SetDebugRenderTarget(DebugRenderSource* source) { CaptureDebugRender(source); }
    void SetDebugRenderSelection(const Array<EntityRef>& entities) { SetDebugRenderEntities(entities); }
};

// The manager a world with this description gets (see PhysicsMgrDesc.h).
#include "physics/PhysicsMgrDesc.h"
// The world's query service over its physics manager.
#include "physics/RangeSearchingSrvc.h"
