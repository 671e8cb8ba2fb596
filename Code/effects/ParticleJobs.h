#pragma once
// Job kinds of the particle systems: one simulation step of a system, run at
// once or, with the setting ("Graphics", "UseParticleSimJob"), submitted on a
// counter the system allocates once.
#include "Base/Job.h"

inline const JobType* GetSimulateParticlesJob() {
    static const JobType* type = nullptr;
    if (!type) type = FindJobType("SimulateParticles");
    return type;
}

inline const JobType* GetSimulateFreezeParticlesJob() {
    static const JobType* type = nullptr;
    if (!type) type = FindJobType("SimulateFreezeParticles");
    return type;
}
