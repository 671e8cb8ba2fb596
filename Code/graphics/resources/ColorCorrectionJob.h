#pragma once
// Colour-correction textures build their lookup table with the
// "ApplyColorCorrection" kernel, run at once on the calling thread.
#include "Base/Job.h"

// The registered kind, looked up once (null until the kernels are registered).
inline const JobType* GetColorCorrectionJob() {
    static const JobType* type = nullptr;
    if (!type) type = FindJobType("ApplyColorCorrection");
    return type;
}
