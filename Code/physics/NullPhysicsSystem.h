#pragma once
// The null physics system: nothing to load (success), nothing to shut down.
#include "Base/Seam.h"
#include "physics/Physics.h"

class NullPhysicsSystem : public PhysicsSystem {
public:
    bool Init() override { return true; }
    void Shutdown() override {}
};

using PhysicsSystemSeam = Seam<PhysicsSystem, NullPhysicsSystem>;

inline bool InitPhysics() { return PhysicsSystemSeam::Get().Init(); }
inline void ShutdownPhysics() { PhysicsSystemSeam::Get().Shutdown(); }
