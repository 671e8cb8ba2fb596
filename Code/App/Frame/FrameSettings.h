#pragma once
// The settings the frame loop reads: the frame delta ("Delta", "Client"),
// the frame cap ("Graphics") and the benchmark and profile-capture frames.
#include "types/Setting.h"

enum DeltaTimeMode : int32 {
    DM_NORMAL = 0,
    DM_FIXED = 1,
    DM_SLOMO = 2,
    DM_PAUSED = 3,
    DM_VIDEO_CAPTURE = 4,
    DM_FIXED_STEP = 5,
};

enum FrameCapMode : int32 {
    FCM_AUTO = 0,
    FCM_ON = 1,
    FCM_OFF = 2,
};

extern FloatSetting gDeltaSpeedMultiplier;      // ("Delta", "SpeedMultiplier") 1.0
extern FloatSetting gDeltaSteppingDeltaTime;    // ("Delta", "SteppingDeltaTime") 1/30
extern FloatSetting gDeltaMaxDeltaTime;         // ("Delta", "MaxDeltaTime") 0.1
extern FloatSetting gDeltaMinDeltaTime;         // ("Delta", "MinDeltaTime") 0.0
extern FloatSetting gDeltaSlomoSpeedMultiplier; // ("Delta", "SlomoSpeedMultiplier") 0.3
extern EnumSetting gClientDeltaTimeMode;        // ("Client", "DeltaTimeMode") DM_NORMAL
extern FloatSetting gGraphicsMaxFrameRate;      // ("Graphics", "MaxFrameRate") 60
extern EnumSetting gGraphicsFrameCapMode;       // ("Graphics", "FrameCapMode") FCM_AUTO
extern FloatSetting gGraphicsMaxLoadingFrameRate;  // ("Graphics", "MaxLoadingFrameRate") 30, not read here
extern IntSetting gClientProfileCaptureStartFrame;
extern IntSetting gClientProfileCaptureEndFrame;
extern IntSetting gClientBenchmarkStartFrame;
extern IntSetting gClientBenchmarkEndFrame;
extern StringSetting gAppDefaultCmdLine;        // ("App", "DefaultCmdLine") "-client"
extern StringSetting gAppLanguage;              // ("App", "Language") "en"
extern StringSetting gAppGameConfig;            // ("App", "GameConfig")
extern BoolSetting gJobsEnabled;                // ("Jobs", "Enabled") true

// While cinematic slow motion is toggled on (debug command), DM_SLOMO also
// applies ("Delta", "SlomoSpeedMultiplier").
extern bool gCinematicSlomo;
