#pragma once
// Job kinds of the render system: light pre-visibility, submitted on a counter
// the light manager allocates once (JobMgr::SubmitOne), and the animation
// frame kernel that animation instances run at once (RunJobNow) or, with the
// setting ("Animation", "UseComputeFrameJob"), submit on a counter of their own.
#include "Base/Job.h"

inline const JobType* GetLightPreVisJob() {
    static const JobType* type = nullptr;
    if (!type) type = FindJobType("LightPreVis");
    return type;
}

inline const JobType* GetAnimComputeFrameJob() {
    static const JobType* type = nullptr;
    if (!type) type = FindJobType("AnimComputeFrame");
    return type;
}
