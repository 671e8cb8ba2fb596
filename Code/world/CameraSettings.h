#pragma once
// Depth-of-field overrides of every camera (section "Graphics"): a value
// above 0 replaces the cameras' own.
#include "types/Setting.h"

extern FloatSetting gFocalPlaneOverride;  // "FocalPlaneOverride", 0.0
extern FloatSetting gFocalDepthOverride;  // "FocalDepthOverride", 0.0
