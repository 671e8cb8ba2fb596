#pragma once
// The least of the physics system that the application frame uses: loading
// it during the frame's Init and shutting it down during Shutdown. A service
// front (see Base/Seam.h): PhysicsSystemSeam installs the system; without a
// physics module the NullPhysicsSystem (physics/NullPhysicsSystem.h) has
// nothing to load, which counts as success.

class PhysicsSystem {
public:
    virtual ~PhysicsSystem() = default;
    // Loads and initialises the system; true on success.
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
};

// The installed system's Init and Shutdown.
inline bool InitPhysics();
inline void ShutdownPhysics();

#include "physics/NullPhysicsSystem.h"
