#include "net/PlayerProfilePreferences.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/RunEnv.h"
#include "net/OnlineServices.h"
#include "net/ProfileHost.h"
#include "types/Archive.h"
#include "types/Serializers.h"
#include "types/Setting.h"

NS_IMPLEMENT_ABSTRACT_CLASS(PlayerProfilePreferences, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(PlayerProfilePreferencesCommon, PlayerProfilePreferences, "/NE/Types/Engine/")

namespace {

constexpr float kBrightnessMin = 0.25f;
constexpr float kBrightnessMax = 1.75f;
constexpr float kAimSensitivityMin = 0.4f;
constexpr float kAimSensitivityMax = 2.0f;

// The gamepad stick swap of the southpaw layout, one row per input action:
// southpaw on replaces the first name by the second, off the second by the
// first.
struct StickSwap {
    const char* action;
    const char* first;
    const char* second;
};
constexpr StickSwap kStickSwaps[] = {
    {"MOVE_X", "GAMEPAD_LX", "GAMEPAD_RX"},         {"MOVE_Z", "GAMEPAD_LY", "GAMEPAD_RY"},
    {"LOOK_X", "GAMEPAD_RX", "GAMEPAD_LX"},         {"LOOK_Y", "GAMEPAD_RY", "GAMEPAD_LY"},
    {"RUN", "GAMEPAD_LTHUMB", "GAMEPAD_RTHUMB"},    {"CROUCH", "GAMEPAD_RTHUMB", "GAMEPAD_LTHUMB"},
};

float Clamp01(float fraction) {
    if (!(fraction >= 0.0f)) return 0.0f;  // NaN counts as the low end
    return fraction > 1.0f ? 1.0f : fraction;
}

float Percent(float value, float min, float max) { return (value - min) / (max - min); }

// A float read from a saved profile: clamped to its range; not a number
// keeps the value already there.
void BoundLoadedFloat(float& value, float loaded, float min, float max) {
    if (std::isnan(loaded)) return;
    value = loaded < min ? min : (loaded > max ? max : loaded);
}

int32 BoundDifficulty(int32 value) {
    if (value < kDifficultyLowest) return kDifficultyLowest;
    return value > kDifficultyHighest ? kDifficultyEvenMoreHighest : value;
}

// A registered setting of the engine, pushed to only on a difference (with
// notification); nothing when no such setting is registered.
void PushFloatSetting(const char* section, const char* key, float value) {
    Setting* setting = FindSetting(section, key);
    if (setting && setting->IsFloat()) {
        FloatSetting* typed = static_cast<FloatSetting*>(setting);
        if (!ProfileFloatsEqual(typed->Get(), value)) typed->Set(value);
    }
}

void PushBoolSetting(const char* section, const char* key, bool value) {
    Setting* setting = FindSetting(section, key);
    if (setting && setting->IsBool()) static_cast<BoolSetting*>(setting)->Set(value);
}

// Replaces the first occurrence of from by to; false when from is absent.
bool ReplaceStickName(String& text, const char* from, const char* to) {
    const char* found = std::strstr(text.CStr(), from);
    if (!found) return false;
    const uint32 at = uint32(found - text.CStr());
    String changed(text.CStr(), at);
    changed += to;
    changed += found + std::strlen(from);
    text = changed;
    return true;
}

// English voice-over on: the "_en" suffix, remembering the suffix of the
// language selection; off: that suffix again (never a blank one in its
// place, which would lose a localised voice-over).
void ApplyEnglishVoiceOver(bool english) {
    // Kept outside the engine heaps, which must be empty at the end of a run.
    static char sLanguageSuffix[32];
    static bool sReplaced = false;
    if (english) {
        if (!sReplaced) std::snprintf(sLanguageSuffix, sizeof(sLanguageSuffix), "%s", GetVoiceLanguageSuffix().c_str());
        sReplaced = true;
        SetVoiceLanguageSuffix("_en");
    } else if (sReplaced) {
        SetVoiceLanguageSuffix(sLanguageSuffix);
        sReplaced = false;
    }
}

}  // namespace

bool ProfileFloatsEqual(float a, float b) {
    float scale = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    if (scale < 1.0f) scale = 1.0f;
    return std::fabs(a - b) <= scale * 0.000001f;
}

PlayerProfilePreferencesCommon::PlayerProfilePreferencesCommon() = default;

void PlayerProfilePreferencesCommon::SerializeProperties(Archive& ar) {
    PlayerProfilePreferences::SerializeProperties(ar);
    {
        ArchiveGroupScope group(ar, "Display Default Settings", 0);
        NS_PROPERTY(ar, brightnessDefault, "Default brightness (fraction 0-1)");
    }
    {
        ArchiveGroupScope group(ar, "Controls Default Settings", 0);
        NS_PROPERTY(ar, aimSensitivityDefault, "Default aim sensitivity (fraction 0-1)");
        NS_PROPERTY(ar, aimAssistDefault, "Default aim assist");
        NS_PROPERTY(ar, forceFeedbackDefault, "Default force feedback");
        NS_PROPERTY(ar, cameraInvertedDefault, "Default camera inversion");
        NS_PROPERTY(ar, southpawControlsDefault, "Default southpaw stick layout");
        NS_PROPERTY(ar, swapFireButtonsWhenDualWieldingDefault, "Default fire button swap when dual wielding");
    }
    {
        ArchiveGroupScope group(ar, "Audio Default Settings", 0);
        NS_PROPERTY(ar, musicVolumeDefault, "Default music volume (fraction 0-1)");
        NS_PROPERTY(ar, effectsVolumeDefault, "Default effects volume (fraction 0-1)");
        NS_PROPERTY(ar, voiceVolumeDefault, "Default voice volume (fraction 0-1)");
        NS_PROPERTY(ar, useEnglishVoiceOverDefault, "Default English voice-over");
        NS_PROPERTY(ar, microphoneReceiveGainDefault, "Default microphone receive gain (fraction 0-1)");
    }
    {
        ArchiveGroupScope group(ar, "Game Default Settings", 0);
        NS_PROPERTY(ar, difficultyDefault, "Default difficulty", PropEnum(kProfileDifficultyNames));
        NS_PROPERTY(ar, playerCensoredDefault, "Default player censoring");
        NS_PROPERTY(ar, tutorialEnabledDefault, "Default tutorial");
        NS_PROPERTY(ar, subtitlesDefault, "Default subtitles");
        NS_PROPERTY(ar, essenceMessagesDefault, "Default essence messages");
        NS_PROPERTY(ar, hudDefault, "Default HUD");
    }
}

void PlayerProfilePreferencesCommon::OnPropertiesLoaded() {
    PlayerProfilePreferences::OnPropertiesLoaded();
    ApplyCreationDefaults();
}

void PlayerProfilePreferencesCommon::ApplyCreationDefaults() {
    if (mCreated) return;
    mCreated = true;
    SetBrightnessDefaults();
    SetControlsDefaults();
    SetAudioDefaults();
    SetGameDefaults();
    mDirty = false;
}

// ---- values ----

bool PlayerProfilePreferencesCommon::SetRangeValue(float& value, float fraction, float min, float max) {
    const float next = min + (max - min) * Clamp01(fraction);
    if (ProfileFloatsEqual(value, next)) return false;
    value = next;
    mDirty = true;
    return true;
}

template <class T>
bool PlayerProfilePreferencesCommon::SetPlain(T& value, const T& next) {
    if (value == next) return false;
    value = next;
    mDirty = true;
    return true;
}

void PlayerProfilePreferencesCommon::ApplyGain(int32 group, float gain) {
    ProfileHostSeam::Get().SetMixerGain(group, gain);
}

float PlayerProfilePreferencesCommon::BrightnessPercent() const {
    return Percent(mBrightness, kBrightnessMin, kBrightnessMax);
}
float PlayerProfilePreferencesCommon::ContrastPercent() const { return Percent(mContrast, kBrightnessMin, kBrightnessMax); }
float PlayerProfilePreferencesCommon::AimSensitivityPercent() const {
    return Percent(mAimSensitivity, kAimSensitivityMin, kAimSensitivityMax);
}
float PlayerProfilePreferencesCommon::MusicGainPercent() const { return Percent(mMusicGain, kProfileGainMin, kProfileGainMax); }
float PlayerProfilePreferencesCommon::FxGainPercent() const { return Percent(mFxGain, kProfileGainMin, kProfileGainMax); }
float PlayerProfilePreferencesCommon::VoiceGainPercent() const { return Percent(mVoiceGain, kProfileGainMin, kProfileGainMax); }
float PlayerProfilePreferencesCommon::MicrophoneRecieveGainPercent() const {
    return Percent(mMicrophoneReceiveGain, kProfileGainMin, kProfileGainMax);
}

void PlayerProfilePreferencesCommon::SetBrightness(float fraction) {
    if (SetRangeValue(mBrightness, fraction, kBrightnessMin, kBrightnessMax))
        PushFloatSetting("Graphics", "Brightness", mBrightness);
}
void PlayerProfilePreferencesCommon::SetContrast(float fraction) {
    if (SetRangeValue(mContrast, fraction, kBrightnessMin, kBrightnessMax))
        PushFloatSetting("Graphics", "Contrast", mContrast);
}
void PlayerProfilePreferencesCommon::SetAimSensitivity(float fraction) {
    SetRangeValue(mAimSensitivity, fraction, kAimSensitivityMin, kAimSensitivityMax);
}
void PlayerProfilePreferencesCommon::SetAimAssist(bool value) { SetPlain(mAimAssist, value); }
void PlayerProfilePreferencesCommon::SetCameraInverted(bool value) { SetPlain(mCameraInverted, value); }
void PlayerProfilePreferencesCommon::SetControlsBinding(int32 value) { SetPlain(mControlsBinding, value); }
void PlayerProfilePreferencesCommon::SetForceFeedback(bool value) {
    if (SetPlain(mForceFeedback, value)) PushBoolSetting("Input", "EnableForceFeedback", value);
}
void PlayerProfilePreferencesCommon::SetPlayerCensored(bool value) {
    if (SetPlain(mPlayerCensored, value)) SetCensoredOverride(value);
}
void PlayerProfilePreferencesCommon::SetMute(bool value) { SetPlain(mMute, value); }
void PlayerProfilePreferencesCommon::SetMusicGain(float fraction) {
    if (SetRangeValue(mMusicGain, fraction, kProfileGainMin, kProfileGainMax)) ApplyGain(kProfileMixersMusic, mMusicGain);
}
void PlayerProfilePreferencesCommon::SetTutorialEnabled(bool value) {
    if (SetPlain(mTutorialEnabled, value)) PushBoolSetting("Game", "TutorialEnabled", value);
}
void PlayerProfilePreferencesCommon::SilenceMixers() {
    for (int32 group = 0; group < kProfileMixerGroupCount; ++group) ApplyGain(group, kProfileGainMin);
}
void PlayerProfilePreferencesCommon::SetFxGain(float fraction) {
    if (SetRangeValue(mFxGain, fraction, kProfileGainMin, kProfileGainMax)) ApplyGain(kProfileMixersEffects, mFxGain);
}
void PlayerProfilePreferencesCommon::SetVoiceGain(float fraction) {
    if (SetRangeValue(mVoiceGain, fraction, kProfileGainMin, kProfileGainMax)) ApplyGain(kProfileMixersVoice, mVoiceGain);
}
void PlayerProfilePreferencesCommon::SetUseEnglishVoiceOver(bool value) {
    // The voice-over language stays while a game is being found or joined.
    if (GetMatchingService().GetState() != 0) return;
    if (SetPlain(mUseEnglishVoiceOver, value)) ApplyEnglishVoiceOver(value);
}
void PlayerProfilePreferencesCommon::SetDifficulty(int32 value) { SetPlain(mDifficulty, BoundDifficulty(value)); }
void PlayerProfilePreferencesCommon::SetDesiredAvatar(const String& value) { SetPlain(mDesiredAvatar, value); }
void PlayerProfilePreferencesCommon::SetSubtitles(bool value) { SetPlain(mSubtitles, value); }
void PlayerProfilePreferencesCommon::SetGameBeaten(bool value) { SetPlain(mGameBeaten, value); }
void PlayerProfilePreferencesCommon::SetShowAfterTouchOverlay(bool value) { SetPlain(mShowAfterTouchOverlay, value); }
void PlayerProfilePreferencesCommon::SetDisableSixaxis(bool value) { SetPlain(mDisableSixaxis, value); }
void PlayerProfilePreferencesCommon::SetMaxChapter(int32 value) {
    if (value > mMaxChapter) SetPlain(mMaxChapter, value);
}
void PlayerProfilePreferencesCommon::SetSouthpawControlsEnabled(bool value, bool force) {
    if (value == mSouthpawControlsEnabled && !force) return;
    SetPlain(mSouthpawControlsEnabled, value);
    RebindSticks();
}
void PlayerProfilePreferencesCommon::SetSwapFireButtonsWhenDualWielding(bool value) {
    SetPlain(mSwapFireButtonsWhenDualWielding, value);
}
void PlayerProfilePreferencesCommon::SetMicrophoneRecieveGain(float fraction) {
    if (SetRangeValue(mMicrophoneReceiveGain, fraction, kProfileGainMin, kProfileGainMax))
        ApplyGain(kProfileMixersMicrophoneReceive, mMicrophoneReceiveGain);
}
void PlayerProfilePreferencesCommon::SetEssenceMessages(bool value) { SetPlain(mEssenceMessages, value); }
void PlayerProfilePreferencesCommon::SetHUD(bool value) { SetPlain(mHud, value); }

void PlayerProfilePreferencesCommon::RebindSticks() {
    ProfileHost& host = ProfileHostSeam::Get();
    for (const StickSwap& row : kStickSwaps) {
        String text;
        if (!host.GetGamepadBinding(row.action, text)) continue;
        const char* from = mSouthpawControlsEnabled ? row.first : row.second;
        const char* to = mSouthpawControlsEnabled ? row.second : row.first;
        if (ReplaceStickName(text, from, to)) host.SetGamepadBinding(row.action, text);
    }
}

// ---- defaults ----

void PlayerProfilePreferencesCommon::SetBrightnessDefaults() { SetBrightness(brightnessDefault); }

void PlayerProfilePreferencesCommon::SetControlsDefaults() {
    SetAimSensitivity(aimSensitivityDefault);
    SetAimAssist(aimAssistDefault);
    SetForceFeedback(forceFeedbackDefault);
    SetCameraInverted(cameraInvertedDefault);
    SetSouthpawControlsEnabled(southpawControlsDefault, false);
    SetSwapFireButtonsWhenDualWielding(swapFireButtonsWhenDualWieldingDefault);
}

void PlayerProfilePreferencesCommon::SetAudioDefaults() {
    SetMusicGain(musicVolumeDefault);
    SetFxGain(effectsVolumeDefault);
    SetVoiceGain(voiceVolumeDefault);
    SetUseEnglishVoiceOver(useEnglishVoiceOverDefault);
    SetMicrophoneRecieveGain(microphoneReceiveGainDefault);
}

void PlayerProfilePreferencesCommon::SetGameDefaults() {
    SetDifficulty(difficultyDefault);
    SetPlayerCensored(playerCensoredDefault);
    SetTutorialEnabled(tutorialEnabledDefault);
    SetSubtitles(subtitlesDefault);
    SetHUD(hudDefault);
    SetEssenceMessages(essenceMessagesDefault);
}

void PlayerProfilePreferencesCommon::Apply() {
    PushFloatSetting("Graphics", "Brightness", mBrightness);
    PushFloatSetting("Graphics", "Contrast", mContrast);
    PushBoolSetting("Input", "EnableForceFeedback", mForceFeedback);
    SetCensoredOverride(mPlayerCensored);
    ApplyGain(kProfileMixersMusic, mMusicGain);
    ApplyGain(kProfileMixersEffects, mFxGain);
    ApplyGain(kProfileMixersVoice, mVoiceGain);
    ApplyGain(kProfileMixersMicrophoneReceive, mMicrophoneReceiveGain);
    ApplyEnglishVoiceOver(mUseEnglishVoiceOver);
    const bool dirty = mDirty;
    SetSouthpawControlsEnabled(mSouthpawControlsEnabled, true);
    mDirty = dirty;
}

// ---- the profile data ----

void PlayerProfilePreferencesCommon::SerializeData(Archive& ar) {
    // Loading reads into copies that then pass the setters' bounds.
    float brightness = mBrightness, contrast = mContrast, aimSensitivity = mAimSensitivity;
    float musicGain = mMusicGain, fxGain = mFxGain, voiceGain = mVoiceGain;
    float microphoneReceiveGain = mMicrophoneReceiveGain;
    int32 difficulty = mDifficulty;
    int32 maxChapter = mMaxChapter;
    NS_PROPERTY_NAMED(ar, "brightness", brightness, "");
    NS_PROPERTY_NAMED(ar, "contrast", contrast, "");
    NS_PROPERTY_NAMED(ar, "aimSensitivity", aimSensitivity, "");
    NS_PROPERTY_NAMED(ar, "aimAssist", mAimAssist, "");
    NS_PROPERTY_NAMED(ar, "cameraInverted", mCameraInverted, "");
    NS_PROPERTY_NAMED(ar, "controlsBinding", mControlsBinding, "");
    NS_PROPERTY_NAMED(ar, "forceFeedback", mForceFeedback, "");
    NS_PROPERTY_NAMED(ar, "mute", mMute, "");
    NS_PROPERTY_NAMED(ar, "musicGain", musicGain, "");
    NS_PROPERTY_NAMED(ar, "fxGain", fxGain, "");
    NS_PROPERTY_NAMED(ar, "voiceGain", voiceGain, "");
    NS_PROPERTY_NAMED(ar, "useEnglishVoiceOver", mUseEnglishVoiceOver, "");
    NS_PROPERTY_NAMED(ar, "difficulty", difficulty, "");
    NS_PROPERTY_NAMED(ar, "desiredAvatar", mDesiredAvatar, "");
    NS_PROPERTY_NAMED(ar, "subtitles", mSubtitles, "");
    NS_PROPERTY_NAMED(ar, "gameBeaten", mGameBeaten, "");
    NS_PROPERTY_NAMED(ar, "showAfterTouchOverlay", mShowAfterTouchOverlay, "");
    NS_PROPERTY_NAMED(ar, "disableSixaxis", mDisableSixaxis, "");
    NS_PROPERTY_NAMED(ar, "southpawControlsEnabled", mSouthpawControlsEnabled, "");
    NS_PROPERTY_NAMED(ar, "swapFireButtonsWhenDualWielding", mSwapFireButtonsWhenDualWielding, "");
    NS_PROPERTY_NAMED(ar, "maxChapter", maxChapter, "");
    NS_PROPERTY_NAMED(ar, "playerCensored", mPlayerCensored, "");
    NS_PROPERTY_NAMED(ar, "tutorialEnabled", mTutorialEnabled, "");
    NS_PROPERTY_NAMED(ar, "microphoneReceiveGain", microphoneReceiveGain, "");
    NS_PROPERTY_NAMED(ar, "essenceMessages", mEssenceMessages, "");
    NS_PROPERTY_NAMED(ar, "hud", mHud, "");
    if (!ar.IsLoading()) return;
    BoundLoadedFloat(mBrightness, brightness, kBrightnessMin, kBrightnessMax);
    BoundLoadedFloat(mContrast, contrast, kBrightnessMin, kBrightnessMax);
    BoundLoadedFloat(mAimSensitivity, aimSensitivity, kAimSensitivityMin, kAimSensitivityMax);
    BoundLoadedFloat(mMusicGain, musicGain, kProfileGainMin, kProfileGainMax);
    BoundLoadedFloat(mFxGain, fxGain, kProfileGainMin, kProfileGainMax);
    BoundLoadedFloat(mVoiceGain, voiceGain, kProfileGainMin, kProfileGainMax);
    BoundLoadedFloat(mMicrophoneReceiveGain, microphoneReceiveGain, kProfileGainMin, kProfileGainMax);
    mDifficulty = BoundDifficulty(difficulty);
    mMaxChapter = maxChapter < 0 ? 0 : maxChapter;
}
