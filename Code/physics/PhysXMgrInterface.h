#pragma once
// PhysXMgrInterface ("/NE/Types/Physics/PhysXMgrInterface"): the operations a
// simulating manager adds to PhysicsMgr, which the physics objects and the
// world's physics factory use: its start from a description and its
// suspension state.
#include "physics/PhysicsMgr.h"

class PhysXMgrInterface : public PhysicsMgr {
    NS_DECLARE_CLASS(PhysXMgrInterface, PhysicsMgr)
public:
    // Suspension states: 0 running, 1 suspend requested, 2 suspended,
    // 3 resume requested.
    enum SuspensionState : int32 { kRunning, kSuspendRequested, kSuspended, kResumeRequested };

    // Builds the scene from the description; false when it cannot.
    virtual bool Init(const SmartPtr<PhysicsMgrDesc>& desc) = 0;
    virtual const int32* GetSuspensionStateRef() const = 0;
};
