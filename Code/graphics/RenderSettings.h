#pragma once
// RenderSettings: the client's settings for drawing a level that the level
// itself decides (its level information fills them when it loads).
#include "Base/Types.h"

struct RenderSettings {
    bool mEnableMeshLod = true;
    // LOD strength (0: the old algorithm), and where the LOD falloff starts.
    uint32 mIdealPPT = 8;
    float mMinLodDistance = 4.0f;
};
