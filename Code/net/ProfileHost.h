#pragma once
// ProfileHost: what the player profiles need from the layers above the
// online services: the localised default player name, the gamepad bindings
// of the client's input (the southpaw stick swap), the gain of the sound
// mixers the audio preferences drive, and the controller a signed-in profile
// plays with. NullProfileHost answers without a client: the name "Player",
// no bindings, mixers and controllers that go nowhere. The frame installs
// the real one through ProfileHostSeam.
#include "Base/Seam.h"
#include "Base/String.h"
#include "Base/Types.h"

// The mixer groups of the audio preferences.
enum ProfileMixerGroup : int32 {
    kProfileMixersMusic = 0,
    kProfileMixersEffects = 1,
    kProfileMixersVoice = 2,
    kProfileMixersMicrophoneReceive = 3,
    kProfileMixerGroupCount = 4,
};

class ProfileHost {
public:
    virtual ~ProfileHost() = default;
    // The localised default player name.
    virtual String GetDefaultPlayerName() const = 0;
    // The gamepad binding text of an input action ("MOVE_X"); false when the
    // client has no input bindings (no context) or the action is unknown.
    virtual bool GetGamepadBinding(const char* action, String& text) const = 0;
    virtual void SetGamepadBinding(const char* action, const String& text) = 0;
    // Sets the gain (-48 to 0) on every mixer of the group.
    virtual void SetMixerGain(int32 group, float gain) = 0;
    // The controller the signed-in player plays with.
    virtual void SetControllerIndex(int32 index) = 0;
};

class NullProfileHost : public ProfileHost {
public:
    String GetDefaultPlayerName() const override { return String("Player"); }
    bool GetGamepadBinding(const char*, String&) const override { return false; }
    void SetGamepadBinding(const char*, const String&) override {}
    void SetMixerGain(int32, float) override {}
    void SetControllerIndex(int32) override {}
};

using ProfileHostSeam = Seam<ProfileHost, NullProfileHost>;
