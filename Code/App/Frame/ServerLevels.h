#pragma once
// The application settings registered with the frame and the completion
// records of the dedicated server's online start.
#include "Base/Types.h"
#include "types/Setting.h"

extern StringSetting gAppLanguageVoiceOver;  // ("App", "LanguageVoiceOver") ""
extern BoolSetting gAppCensorContent;         // ("App", "CensorContent") false
extern BoolSetting gAppLoadLastSceneOnStart;  // ("App", "LoadLastSceneOnStart") false
extern BoolSetting gAppAutoSkipIntro;         // ("App", "AutoSkipIntro") false, no reader yet
extern BoolSetting gGraphicsFullScreen;       // ("Graphics", "FullScreen") false
extern IntSetting gGraphicsBitsPerPixel;      // ("Graphics", "BitsPerPixel") 32
extern BoolSetting gSoundEnabled;             // ("Sound", "Enabled") true

// The setting kinds of the frame-cap mode and of the dedicated server's
// start-up arguments.
using FrameCapModeSetting = EnumSetting;

// The result of an online operation the dedicated server waits for.
struct OnlineOperationRecord {
    uint32 code = 0;
    bool failed = false;
    bool signedIn = false;
    bool hosted = false;
};

// Completions handed to the profile manager (sign-in) and the matching
// service (hosting): store the code; a code whose low byte is 0 sets failed,
// any other sets signedIn (OnOperationDone) or hosted (OnOperationDone2).
void OnOperationDone(void* record, uint32 code);
void OnOperationDone2(void* record, uint32 code);

// Sign-in attempts of a dedicated server before it gives up, polls after a
// failed attempt, and the longest wait for one online completion (polls).
constexpr int32 kSignInAttempts = 16;
constexpr int32 kSignInRetryPolls = 31;
constexpr int32 kOnlinePollMilliseconds = 33;
constexpr int32 kOnlineMaxPolls = 900;  // about 30 seconds
