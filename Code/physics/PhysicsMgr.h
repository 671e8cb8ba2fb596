#pragma once
// PhysicsMgr: a world's physics as the world framework uses it. Built from a
// PhysicsMgrDesc; NullPhysicsMgr simulates nothing.
#include "types/TypeDecl.h"

class PhysicsMgr : public Object {
    NS_DECLARE_CLASS(PhysicsMgr, Object)
public:
    ~PhysicsMgr() override = default;
    // Paused mode: the simulation holds still while it is on.
    virtual void SetPauseMode(bool paused) = 0;
    virtual bool IsPaused() const = 0;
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
