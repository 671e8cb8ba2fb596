#pragma once
// The preferences of a player profile: the display, controls, audio and game
// options of the option menus, kept and saved with the profile.
//
// PlayerProfilePreferences is the interface ("/NE/Types/Engine/PlayerProfilePreferences",
// abstract); PlayerProfilePreferencesCommon the one implementation. Setters
// take what the menus show: the float values as fractions 0-1 of their range
// (brightness and contrast 0.25-1.75, aim sensitivity 0.4-2.0, the four gains
// -48-0 dB), clamped; a setter whose result equals the stored value changes
// nothing, otherwise it stores it, marks the preferences dirty and applies it
// where it has an engine-wide effect (the "Graphics.Brightness",
// "Graphics.Contrast", "Input.EnableForceFeedback" and "Game.TutorialEnabled"
// settings when registered, the mixers and the gamepad bindings through
// ProfileHost, the censor flag and the voice-over suffix).
//
// Values read from a saved profile (SerializeData) pass the same bounds:
// a float outside its range is clamped, a value that is not a number keeps
// what was there, a difficulty is brought into 0-5.
#include "Base/String.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Archive;

// Difficulty values, in order (NORMAL is the default).
enum ProfileDifficulty : int32 {
    kDifficultyLowest = 0,
    kDifficultyLow = 1,
    kDifficultyNormal = 2,
    kDifficultyHigh = 3,
    kDifficultyHighest = 4,
    kDifficultyEvenMoreHighest = 5,
};
constexpr const char* kProfileDifficultyNames = "LOWEST, LOW, NORMAL, HIGH, HIGHEST, EVEN_MORE_HIGHEST";

// The gain range of the four audio values (dB).
constexpr float kProfileGainMin = -48.0f;
constexpr float kProfileGainMax = 0.0f;

class PlayerProfilePreferences : public Object {
    NS_DECLARE_CLASS(PlayerProfilePreferences, Object)
public:
    // The stored values (profile data format) through an archive.
    virtual void SerializeData(Archive& archive) = 0;
    // Pushes every value with an engine-wide effect to the engine.
    virtual void Apply() = 0;
    virtual bool IsDirty() const = 0;
    virtual void MarkDirty(bool dirty) = 0;

    virtual float BrightnessPercent() const = 0;
    virtual float ContrastPercent() const = 0;
    virtual float AimSensitivityPercent() const = 0;
    virtual float MusicGainPercent() const = 0;
    virtual float FxGainPercent() const = 0;
    virtual float VoiceGainPercent() const = 0;
    virtual float MicrophoneRecieveGainPercent() const = 0;
    virtual bool UsingEnglishVoiceOver() const = 0;
    virtual float Brightness() const = 0;
    virtual float Contrast() const = 0;
    virtual float AimSensitivity() const = 0;
    virtual bool AimAssist() const = 0;
    virtual bool CameraInverted() const = 0;
    virtual int32 ControlsBinding() const = 0;
    virtual bool ForceFeedback() const = 0;
    virtual bool Mute() const = 0;
    virtual bool PlayerCensored() const = 0;
    virtual bool TutorialEnabled() const = 0;
    virtual float MusicGain() const = 0;
    virtual float FxGain() const = 0;
    virtual float VoiceGain() const = 0;
    virtual int32 Difficulty() const = 0;
    virtual const String& DesiredAvatar() const = 0;
    virtual bool Subtitles() const = 0;
    virtual bool GameBeaten() const = 0;
    virtual bool ShowAfterTouchOverlay() const = 0;
    virtual bool DisableSixaxis() const = 0;
    virtual int32 MaxChapter() const = 0;
    virtual bool SouthpawControlsEnabled() const = 0;
    virtual bool SwapFireButtonsWhenDualWielding() const = 0;
    virtual float MicrophoneReceiveGain() const = 0;
    virtual bool EssenceMessages() const = 0;
    virtual bool HUD() const = 0;

    virtual void SetBrightness(float fraction) = 0;
    virtual void SetContrast(float fraction) = 0;
    virtual void SetAimSensitivity(float fraction) = 0;
    virtual void SetAimAssist(bool value) = 0;
    virtual void SetCameraInverted(bool value) = 0;
    virtual void SetControlsBinding(int32 value) = 0;
    virtual void SetForceFeedback(bool value) = 0;
    virtual void SetPlayerCensored(bool value) = 0;
    virtual void SetMute(bool value) = 0;
    virtual void SetMusicGain(float fraction) = 0;
    virtual void SetTutorialEnabled(bool value) = 0;
    // Every mixer to the lowest gain; no stored value changes.
    virtual void SilenceMixers() = 0;
    virtual void SetFxGain(float fraction) = 0;
    virtual void SetVoiceGain(float fraction) = 0;
    virtual void SetUseEnglishVoiceOver(bool value) = 0;
    virtual void SetDifficulty(int32 value) = 0;
    virtual void SetDesiredAvatar(const String& value) = 0;
    virtual void SetSubtitles(bool value) = 0;
    virtual void SetGameBeaten(bool value) = 0;
    virtual void SetShowAfterTouchOverlay(bool value) = 0;
    virtual void SetDisableSixaxis(bool value) = 0;
    virtual void SetMaxChapter(int32 value) = 0;
    virtual void SetSouthpawControlsEnabled(bool value, bool force) = 0;
    virtual void SetSwapFireButtonsWhenDualWielding(bool value) = 0;
    virtual void SetBrightnessDefaults() = 0;
    virtual void SetControlsDefaults() = 0;
    virtual void SetAudioDefaults() = 0;
    virtual void SetGameDefaults() = 0;
    virtual void SetMicrophoneRecieveGain(float fraction) = 0;
    virtual void SetEssenceMessages(bool value) = 0;
    virtual void SetHUD(bool value) = 0;
};

class PlayerProfilePreferencesCommon : public PlayerProfilePreferences {
    NS_DECLARE_CLASS(PlayerProfilePreferencesCommon, PlayerProfilePreferences)
public:
    PlayerProfilePreferencesCommon();

    // The type's configurable defaults (four groups).
    void SerializeProperties(Archive& archive) override;
    // Creation: the four default groups, then clean.
    void OnPropertiesLoaded() override;
    // The same for an object made without the registry.
    void ApplyCreationDefaults();

    void SerializeData(Archive& archive) override;
    void Apply() override;
    bool IsDirty() const override { return mDirty; }
    void MarkDirty(bool dirty) override { mDirty = dirty; }

    float BrightnessPercent() const override;
    float ContrastPercent() const override;
    float AimSensitivityPercent() const override;
    float MusicGainPercent() const override;
    float FxGainPercent() const override;
    float VoiceGainPercent() const override;
    float MicrophoneRecieveGainPercent() const override;
    bool UsingEnglishVoiceOver() const override { return mUseEnglishVoiceOver; }
    float Brightness() const override { return mBrightness; }
    float Contrast() const override { return mContrast; }
    float AimSensitivity() const override { return mAimSensitivity; }
    bool AimAssist() const override { return mAimAssist; }
    bool CameraInverted() const override { return mCameraInverted; }
    int32 ControlsBinding() const override { return mControlsBinding; }
    bool ForceFeedback() const override { return mForceFeedback; }
    bool Mute() const override { return mMute; }
    bool PlayerCensored() const override { return mPlayerCensored; }
    bool TutorialEnabled() const override { return mTutorialEnabled; }
    float MusicGain() const override { return mMusicGain; }
    float FxGain() const override { return mFxGain; }
    float VoiceGain() const override { return mVoiceGain; }
    int32 Difficulty() const override { return mDifficulty; }
    const String& DesiredAvatar() const override { return mDesiredAvatar; }
    bool Subtitles() const override { return mSubtitles; }
    bool GameBeaten() const override { return mGameBeaten; }
    bool ShowAfterTouchOverlay() const override { return mShowAfterTouchOverlay; }
    bool DisableSixaxis() const override { return mDisableSixaxis; }
    int32 MaxChapter() const override { return mMaxChapter; }
    bool SouthpawControlsEnabled() const override { return mSouthpawControlsEnabled; }
    bool SwapFireButtonsWhenDualWielding() const override { return mSwapFireButtonsWhenDualWielding; }
    float MicrophoneReceiveGain() const override { return mMicrophoneReceiveGain; }
    bool EssenceMessages() const override { return mEssenceMessages; }
    bool HUD() const override { return mHud; }

    void SetBrightness(float fraction) override;
    void SetContrast(float fraction) override;
    void SetAimSensitivity(float fraction) override;
    void SetAimAssist(bool value) override;
    void SetCameraInverted(bool value) override;
    void SetControlsBinding(int32 value) override;
    void SetForceFeedback(bool value) override;
    void SetPlayerCensored(bool value) override;
    void SetMute(bool value) override;
    void SetMusicGain(float fraction) override;
    void SetTutorialEnabled(bool value) override;
    void SilenceMixers() override;
    void SetFxGain(float fraction) override;
    void SetVoiceGain(float fraction) override;
    void SetUseEnglishVoiceOver(bool value) override;
    void SetDifficulty(int32 value) override;
    void SetDesiredAvatar(const String& value) override;
    void SetSubtitles(bool value) override;
    void SetGameBeaten(bool value) override;
    void SetShowAfterTouchOverlay(bool value) override;
    void SetDisableSixaxis(bool value) override;
    void SetMaxChapter(int32 value) override;
    void SetSouthpawControlsEnabled(bool value, bool force) override;
    void SetSwapFireButtonsWhenDualWielding(bool value) override;
    void SetBrightnessDefaults() override;
    void SetControlsDefaults() override;
    void SetAudioDefaults() override;
    void SetGameDefaults() override;
    void SetMicrophoneRecieveGain(float fraction) override;
    void SetEssenceMessages(bool value) override;
    void SetHUD(bool value) override;

    // The type's defaults (fractions 0-1 for the float values).
    float brightnessDefault = 0.5f;
    float aimSensitivityDefault = 0.5f;
    bool aimAssistDefault = true;
    bool forceFeedbackDefault = true;
    bool cameraInvertedDefault = false;
    bool southpawControlsDefault = false;
    bool swapFireButtonsWhenDualWieldingDefault = false;
    float musicVolumeDefault = 1.0f;
    float effectsVolumeDefault = 1.0f;
    float voiceVolumeDefault = 1.0f;
    bool useEnglishVoiceOverDefault = false;
    float microphoneReceiveGainDefault = 1.0f;
    int32 difficultyDefault = kDifficultyNormal;
    bool playerCensoredDefault = false;
    bool tutorialEnabledDefault = true;
    bool subtitlesDefault = false;
    bool essenceMessagesDefault = true;
    bool hudDefault = true;

private:
    // Stores a float from a fraction of its range; true when it changed.
    bool SetRangeValue(float& value, float fraction, float min, float max);
    template <class T>
    bool SetPlain(T& value, const T& next);
    void ApplyGain(int32 group, float gain);
    void RebindSticks();

    float mBrightness = 1.0f;
    float mContrast = 1.0f;
    float mAimSensitivity = 1.0f;
    bool mAimAssist = true;
    bool mCameraInverted = false;
    int32 mControlsBinding = 0;
    bool mForceFeedback = true;
    bool mMute = false;
    float mMusicGain = 0.0f;
    float mFxGain = 0.0f;
    float mVoiceGain = 0.0f;
    bool mUseEnglishVoiceOver = false;
    int32 mDifficulty = kDifficultyNormal;
    String mDesiredAvatar;
    bool mSubtitles = false;
    bool mGameBeaten = false;
    bool mShowAfterTouchOverlay = true;
    bool mDisableSixaxis = false;
    bool mSouthpawControlsEnabled = false;
    bool mSwapFireButtonsWhenDualWielding = false;
    int32 mMaxChapter = 0;
    bool mPlayerCensored = false;
    bool mTutorialEnabled = true;
    float mMicrophoneReceiveGain = 1.0f;
    bool mEssenceMessages = true;
    bool mHud = true;

    bool mDirty = false;
    bool mCreated = false;
};

// Two floats count as equal within a relative millionth.
bool ProfileFloatsEqual(float a, float b);
