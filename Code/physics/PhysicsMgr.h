#pragma once
// PhysicsMgr: a world's physics as the world framework uses it. Built from a
// PhysicsMgrDesc; NullPhysicsMgr simulates nothing.
#include "Base/Array.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "types/TypeDecl.h"

struct RaycastQuery;
struct RaycastHit;
struct SweepQuery;
struct SweepHit;
struct PhysicsEntityDesc;

class PhysicsMgr : public Object {
    NS_DECLARE_CLASS(PhysicsMgr, Object)
public:
    ~PhysicsMgr() override = default;
    // Paused mode: the simulation holds still while it is on.
    virtual void SetPauseMode(bool paused) = 0;
    virtual bool IsPaused() const = 0;

    // The world's frame: a simulation step of dt seconds, or the end of a
    // frame that does not simulate.
    virtual void Simulate(float dt) {}
    virtual void FinishFrame() {}
    // Checks of bodies made while the world runs; off while a level loads
    // (static bodies are expected then).
    virtual void SetRuntimeChecks(bool on) {}
    // Stops the simulation (the region is emptied) and the final cleanup
    // after its objects went.
    virtual void Shutdown(int32 mode) {}
    virtual void FinalCleanup() {}
    // An entity's body: moved kinematically, teleported, or unregistered.
    virtual void MoveKinematic(const WeakPtr<Object>& entity, const Vector& position, const Quaternion& rotation) {}
    virtual void TeleportEntity(const WeakPtr<Object>& entity, const Vector& position, const Quaternion& rotation) {}
    virtual void UnregisterEntity(const WeakPtr<Object>& entity, bool keep) {}
    // Overlap queries: append the entities whose bodies meet the shape.
    virtual void OverlapSphere(const Vector& centre, float radius, Array<SmartPtr<Object>>& out, uint32 flags,
                               int32 extra) {}
    virtual void OverlapBox(const Vector& minimum, const Vector& maximum, Array<SmartPtr<Object>>& out, uint32 flags,
                            int32 extra) {}
    // Ray casts and sweeps: true on a hit, the hit record filled.
    virtual bool RaycastSingle(const RaycastQuery& query, RaycastHit& hit) { return false; }
    virtual bool RaycastMany(const RaycastQuery& query, Array<RaycastHit>& hits) { return false; }
    virtual bool RaycastEntity(const WeakPtr<Object>& entity, const RaycastQuery& query, RaycastHit& hit) { return false; }
    virtual bool SweepShape(const SweepQuery& query, SweepHit& hit) { return false; }
    virtual void OverlapCapsule(const Vector& start, const Vector& end, float radius, Array<SmartPtr<Object>>& out,
                                uint32 flags, int32 extra) {}
    // Turns the entity's physics representation on or off.
    virtual void SetEntityEnabled(const WeakPtr<Object>& entity, bool enabled) {}
    // Makes the body the description asks for (owner, shape, mass, masks):
    // true when made, the description's mCreated then set and its masks
    // updated. A manager that simulates nothing makes none.
    virtual bool CreateEntity(PhysicsEntityDesc& desc) { return false; }
    // Pushes the entity's body by the impulse at the point (wake: wake it up).
    virtual void ApplyImpulse(const WeakPtr<Object>& entity, const Vector& impulse, const Vector& point, bool wake) {}
    // Writes the body's transform into the entity.
    virtual void SyncEntity(const WeakPtr<Object>& entity) {}
};

inline ObjectType* PhysicsMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<PhysicsMgr, true>("/NE/Types/Physics/", "PhysicsMgr", &Object::GetTypeDesc);
}

class NullPhysicsMgr : public PhysicsMgr {
    NS_DECLARE_CLASS(NullPhysicsMgr, PhysicsMgr)
public:
    NullPhysicsMgr() = default;
    void SetPauseMode(bool paused) override { mPaused = paused; }
    bool IsPaused() const override { return mPaused; }

private:
    bool mPaused = false;
};

inline ObjectType* NullPhysicsMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullPhysicsMgr, false>("/NE/Types/Physics/", "NullPhysicsMgr",
                                                                 &PhysicsMgr::GetTypeDesc);
}

// PhysicsMgrDesc: the description a world's physics manager is built from,
// named by the region's "PhysicsMgrDesc" property. The extent bounds the
// world on each axis (-extent to +extent).
class PhysicsMgrDesc : public Object {
    NS_DECLARE_CLASS(PhysicsMgrDesc, Object)
public:
    ~PhysicsMgrDesc() override = default;
    // The manager this description makes (heap "Physics"); the null handle
    // when it cannot be built.
    virtual SmartPtr<PhysicsMgr> BuildPhysicsMgr() = 0;

    Vector mMaxWorldExtent{0, 0, 0, 0};
};

inline ObjectType* PhysicsMgrDesc::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<PhysicsMgrDesc, true>("/NE/Types/Physics/", "PhysicsMgrDesc",
                                                                &Object::GetTypeDesc);
}

// The world's query service over its physics manager.
#include "physics/RangeSearchingSrvc.h"
