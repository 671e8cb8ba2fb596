// Loads arbitrary bytes as a profile's settings file, as they are (plain
// text, or a transformed file that must not decode into anything unsafe) and
// transformed under the online profile's key, and checks that every value
// read stays within its setter's bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "net/PlayerProfilePreferences.h"
#include "net/PlayerProfileStorage.h"

namespace {

void CheckProfileSettingsBounds(PlayerProfileWindows& profile) {
    const PlayerProfilePreferences& prefs = *profile.Settings();
    if (prefs.Difficulty() < 0 || prefs.Difficulty() > 5) __builtin_trap();
    for (float value : {prefs.Brightness(), prefs.Contrast()})
        if (!(value >= 0.25f && value <= 1.75f)) __builtin_trap();
    if (!(prefs.AimSensitivity() >= 0.4f && prefs.AimSensitivity() <= 2.0f)) __builtin_trap();
    for (float gain : {prefs.MusicGain(), prefs.FxGain(), prefs.VoiceGain(), prefs.MicrophoneReceiveGain()})
        if (!(gain >= -48.0f && gain <= 1.0f)) __builtin_trap();
    if (prefs.MaxChapter() < 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // Folders that hold no settings file: the profiles start from defaults.
    const String nowhere("/nonexistent/profile-fuzz");
    const ByteBuffer bytes(data, size);

    PlayerProfileWindows local(false, nowhere);
    local.LoadSettingsBytes(bytes);
    CheckProfileSettingsBounds(local);

    PlayerProfileSteam online(12345, String("fuzz"), nowhere);
    online.LoadSettingsBytes(bytes);
    CheckProfileSettingsBounds(online);
    ByteBuffer transformed;
    if (online.EncodeData(String("settings"), bytes, transformed)) {
        PlayerProfileSteam again(12345, String("fuzz"), nowhere);
        again.LoadSettingsBytes(transformed);
        CheckProfileSettingsBounds(again);
    }
    return 0;
}
