#include "App/Frame/FrameSettings.h"

FloatSetting gDeltaSpeedMultiplier("Delta", "SpeedMultiplier", 0, 1.0f);
FloatSetting gDeltaSteppingDeltaTime("Delta", "SteppingDeltaTime", 0, 1.0f / 30.0f);
FloatSetting gDeltaMaxDeltaTime("Delta", "MaxDeltaTime", 0, 0.1f);
FloatSetting gDeltaMinDeltaTime("Delta", "MinDeltaTime", 0, 0.0f);
FloatSetting gDeltaSlomoSpeedMultiplier("Delta", "SlomoSpeedMultiplier", 0, 0.3f);
EnumSetting gClientDeltaTimeMode("Client", "DeltaTimeMode", 0,
                                 "DM_NORMAL, DM_FIXED, DM_SLOMO, DM_PAUSED, DM_VIDEO_CAPTURE, DM_FIXED_STEP", DM_NORMAL);
FloatSetting gGraphicsMaxFrameRate("Graphics", "MaxFrameRate", 0, 60.0f);
EnumSetting gGraphicsFrameCapMode("Graphics", "FrameCapMode", 0, "FCM_AUTO, FCM_ON, FCM_OFF", FCM_AUTO);
FloatSetting gGraphicsMaxLoadingFrameRate("Graphics", "MaxLoadingFrameRate", 0, 30.0f);
IntSetting gClientProfileCaptureStartFrame("Client", "ProfileCaptureStartFrame", 0, 0);
IntSetting gClientProfileCaptureEndFrame("Client", "ProfileCaptureEndFrame", 0, 0);
IntSetting gClientBenchmarkStartFrame("Client", "BenchmarkStartFrame", 0, 0);
IntSetting gClientBenchmarkEndFrame("Client", "BenchmarkEndFrame", 0, 0);
StringSetting gAppDefaultCmdLine("App", "DefaultCmdLine", 0, String("-client"));
StringSetting gAppLanguage("App", "Language", 0, String("en"));
StringSetting gAppGameConfig("App", "GameConfig", 0, String("/QV/Types/GameRules/GameConfig"));
BoolSetting gJobsEnabled("Jobs", "Enabled", 0, true);

bool gCinematicSlomo = false;
