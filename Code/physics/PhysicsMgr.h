#pragma once
// PhysicsMgr: a world's physics as the world framework uses it. Built from a
// PhysicsMgrDesc; NullPhysicsMgr simulates nothing.
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/Array.h"
#include "types/TypeDecl.h"

struct RaycastQuery;
struct RaycastHit;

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
    // Stops the simulation (the region is emptied) and the final cleanup
    // after its objects went.
    virtual void Shutdown(int32 mode) {}
    virtual void FinalCleanup() {}
    // An entity's body: moved kinematically, teleported, or unregistered.
    virtual void MoveKinematic(const WeakPtr<Object>& entity, const Vector& position, const Quaternion& rotation) {}
    virtual void TeleportEntity(const WeakPtr<Object>& entity, const Vector& position, const Quaternion& rotation) {}
    virtual void UnregisterEntity(const WeakPtr<Object>& entity, bool keep) {}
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

// RangeSearchingSrvc: range queries over a world's physics. Bound to the
// world's physics manager (a null handle for a world without physics).
class RangeSearchingSrvc : public Object {
    NS_DECLARE_CLASS(RangeSearchingSrvc, Object)
public:
    RangeSearchingSrvc() = default;
    virtual void Bind(const WeakPtr<PhysicsMgr>& physics) {
        mPhysics = physics;
        mBound = true;
    }
    bool IsBound() const { return mBound; }
    PhysicsMgr* GetPhysicsMgr() const { return mPhysics.Get(); }
    // Appends every entity of type (null: any) whose bounds come within
    // radius of centre; nothing without a physics scene.
    virtual void FindAll(Array<WeakPtr<Object>>& out, const Vector& centre, float radius, const ObjectType* type) {}
    // Casts the ray into hit; false when it met nothing.
    virtual bool Raycast(const RaycastQuery& query, RaycastHit& hit) { return false; }

private:
    WeakPtr<PhysicsMgr> mPhysics;
    bool mBound = false;
};

inline ObjectType* RangeSearchingSrvc::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RangeSearchingSrvc, false>("/NE/Types/Physics/", "RangeSearchingSrvc",
                                                                     &Object::GetTypeDesc);
}
