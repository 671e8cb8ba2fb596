#pragma once
// The program's collision set-up of every scene: the filter that lets the
// groups mask's first word stay out of filtering, the actor-group pairs that
// report their contacts, and the collision-group matrix.
#include "physics/sdk/PhysicsSdk.h"

// Actor groups 0 and 1 with 1 report start, end and ongoing touch with forces.
constexpr uint32 kReportedPairFlags =
    SDK_NOTIFY_ON_START_TOUCH | SDK_NOTIFY_ON_END_TOUCH | SDK_NOTIFY_ON_TOUCH | SDK_NOTIFY_FORCES;

void ConfigureSceneCollision(SdkScene& scene);
