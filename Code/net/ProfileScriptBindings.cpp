#include "net/ProfileScriptBindings.h"

#include "net/NullOnlineServices.h"
#include "net/PlayerProfile.h"
#include "net/PlayerProfilePreferences.h"
#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"

namespace {

const BindingClass* sPreferencesClass = nullptr;

// ---- the preferences ----

PlayerProfilePreferences& CheckPreferences(lua_State* L) {
    Object* object = ToBindingObject(L, 1, sPreferencesClass);
    if (!object) luaL_argerror(L, 1, "PlayerProfilePreferences expected (call it with ':')");
    return *static_cast<PlayerProfilePreferences*>(object);
}

template <float (PlayerProfilePreferences::*Get)() const>
int PreferencesFloat(lua_State* L) {
    lua_pushnumber(L, (CheckPreferences(L).*Get)());
    return 1;
}
template <bool (PlayerProfilePreferences::*Get)() const>
int PreferencesBool(lua_State* L) {
    lua_pushboolean(L, (CheckPreferences(L).*Get)());
    return 1;
}
template <int32 (PlayerProfilePreferences::*Get)() const>
int PreferencesInt(lua_State* L) {
    lua_pushinteger(L, (CheckPreferences(L).*Get)());
    return 1;
}
template <void (PlayerProfilePreferences::*Set)(float)>
int PreferencesSetFloat(lua_State* L) {
    (CheckPreferences(L).*Set)(float(luaL_checknumber(L, 2)));
    return 0;
}
template <void (PlayerProfilePreferences::*Set)(bool)>
int PreferencesSetBool(lua_State* L) {
    (CheckPreferences(L).*Set)(lua_toboolean(L, 2) != 0);
    return 0;
}
template <void (PlayerProfilePreferences::*Set)(int32)>
int PreferencesSetInt(lua_State* L) {
    (CheckPreferences(L).*Set)(int32(luaL_checkinteger(L, 2)));
    return 0;
}
int PreferencesSetSouthpaw(lua_State* L) {
    CheckPreferences(L).SetSouthpawControlsEnabled(lua_toboolean(L, 2) != 0, lua_toboolean(L, 3) != 0);
    return 0;
}

using P = PlayerProfilePreferences;
const BindingMethod kPreferencesMethods[] = {
    {"Brightness", PreferencesFloat<&P::Brightness>},
    {"BrightnessPercent", PreferencesFloat<&P::BrightnessPercent>},
    {"SetBrightness", PreferencesSetFloat<&P::SetBrightness>},
    {"Contrast", PreferencesFloat<&P::Contrast>},
    {"SetContrast", PreferencesSetFloat<&P::SetContrast>},
    {"AimSensitivityPercent", PreferencesFloat<&P::AimSensitivityPercent>},
    {"SetAimSensitivity", PreferencesSetFloat<&P::SetAimSensitivity>},
    {"MusicGainPercent", PreferencesFloat<&P::MusicGainPercent>},
    {"SetMusicGain", PreferencesSetFloat<&P::SetMusicGain>},
    {"FxGainPercent", PreferencesFloat<&P::FxGainPercent>},
    {"SetFxGain", PreferencesSetFloat<&P::SetFxGain>},
    {"VoiceGainPercent", PreferencesFloat<&P::VoiceGainPercent>},
    {"SetVoiceGain", PreferencesSetFloat<&P::SetVoiceGain>},
    {"MicrophoneRecieveGainPercent", PreferencesFloat<&P::MicrophoneRecieveGainPercent>},
    {"SetMicrophoneRecieveGain", PreferencesSetFloat<&P::SetMicrophoneRecieveGain>},
    {"Difficulty", PreferencesInt<&P::Difficulty>},
    {"SetDifficulty", PreferencesSetInt<&P::SetDifficulty>},
    {"MaxChapter", PreferencesInt<&P::MaxChapter>},
    {"SetMaxChapter", PreferencesSetInt<&P::SetMaxChapter>},
    {"AimAssist", PreferencesBool<&P::AimAssist>},
    {"SetAimAssist", PreferencesSetBool<&P::SetAimAssist>},
    {"CameraInverted", PreferencesBool<&P::CameraInverted>},
    {"SetCameraInverted", PreferencesSetBool<&P::SetCameraInverted>},
    {"Subtitles", PreferencesBool<&P::Subtitles>},
    {"SetSubtitles", PreferencesSetBool<&P::SetSubtitles>},
    {"TutorialEnabled", PreferencesBool<&P::TutorialEnabled>},
    {"SetTutorialEnabled", PreferencesSetBool<&P::SetTutorialEnabled>},
    {"GameBeaten", PreferencesBool<&P::GameBeaten>},
    {"SetGameBeaten", PreferencesSetBool<&P::SetGameBeaten>},
    {"SouthpawControlsEnabled", PreferencesBool<&P::SouthpawControlsEnabled>},
    {"SetSouthpawControlsEnabled", PreferencesSetSouthpaw},
    {"HUD", PreferencesBool<&P::HUD>},
    {"SetHUD", PreferencesSetBool<&P::SetHUD>},
    {"IsDirty", PreferencesBool<&P::IsDirty>},
    {nullptr, nullptr},
};

// ---- profiles: tables {index = n} whose methods find the profile anew ----

PlayerProfile* CheckProfile(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_getfield(L, 1, "index");
    const int32 index = int32(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return GetPlayerProfileMgr().GetPlayerProfile(index);
}

int ProfileGetName(lua_State* L) {
    PlayerProfile* profile = CheckProfile(L);
    if (!profile) return 0;
    const String name = profile->GetName();
    lua_pushlstring(L, name.CStr(), name.Length());
    return 1;
}

int ProfileGetOnlineId(lua_State* L) {
    PlayerProfile* profile = CheckProfile(L);
    if (!profile) return 0;
    const String id = profile->GetOnlineId();
    lua_pushlstring(L, id.CStr(), id.Length());
    return 1;
}

int ProfileSettings(lua_State* L) {
    PlayerProfile* profile = CheckProfile(L);
    PlayerProfilePreferences* preferences = profile ? profile->Settings() : nullptr;
    if (!preferences) return 0;
    PushObjectHandle(L, preferences->GetSelf().Lock());
    return 1;
}

// ---- the manager ----

int MgrLogIn(lua_State* L) {
    GetPlayerProfileMgr().LogIn(int32(luaL_optinteger(L, 2, 0)), lua_toboolean(L, 3) != 0, lua_toboolean(L, 4) != 0,
                                int32(luaL_optinteger(L, 5, 0)), nullptr, nullptr);
    return 0;
}
int MgrLogOut(lua_State*) { return GetPlayerProfileMgr().LogOut(), 0; }
int MgrIsLoggedIn(lua_State* L) { return lua_pushboolean(L, GetPlayerProfileMgr().IsLoggedIn()), 1; }
int MgrIsBusy(lua_State* L) { return lua_pushboolean(L, GetPlayerProfileMgr().IsBusy()), 1; }
int MgrIsPlayingWithoutSignIn(lua_State* L) {
    return lua_pushboolean(L, GetPlayerProfileMgr().IsPlayingWithoutSignIn()), 1;
}
int MgrShowingSysUI(lua_State* L) { return lua_pushboolean(L, GetPlayerProfileMgr().ShowingSysUI()), 1; }
int MgrWaitingForAsync(lua_State* L) { return lua_pushboolean(L, GetPlayerProfileMgr().WaitingForAsync()), 1; }
int MgrOnlineConnectionRequired(lua_State* L) {
    return lua_pushboolean(L, GetPlayerProfileMgr().OnlineConnectionRequired()), 1;
}
int MgrSetOnlineConnectionRequired(lua_State* L) {
    GetPlayerProfileMgr().SetOnlineConnectionRequired(lua_toboolean(L, 2) != 0);
    return 0;
}
int MgrGetLastError(lua_State* L) {
    const char* error = GetPlayerProfileMgr().GetLastError();
    if (!error) return 0;
    lua_pushstring(L, error);
    return 1;
}

const luaL_Reg kProfileMethods[] = {
    {"GetName", ProfileGetName},
    {"GetOnlineId", ProfileGetOnlineId},
    {"Settings", ProfileSettings},
    {nullptr, nullptr},
};

int MgrGetPlayerProfile(lua_State* L) {
    const int32 index = int32(luaL_optinteger(L, 2, 0));
    if (!GetPlayerProfileMgr().GetPlayerProfile(index)) return 0;
    lua_newtable(L);
    lua_pushinteger(L, index);
    lua_setfield(L, -2, "index");
    for (const luaL_Reg* method = kProfileMethods; method->name; ++method) {
        lua_pushcfunction(L, method->func);
        lua_setfield(L, -2, method->name);
    }
    return 1;
}

// ScriptSaveProfile(index): true when everything was written.
int MgrScriptSaveProfile(lua_State* L) {
    struct Outcome {
        bool ok = false;
        static void Done(void* self, uint32 code) { static_cast<Outcome*>(self)->ok = (code & 0xFFu) != 0; }
    };
    Outcome outcome;
    GetPlayerProfileMgr().SaveProfile(int32(luaL_optinteger(L, 2, 0)), &Outcome::Done, &outcome);
    lua_pushboolean(L, outcome.ok);
    return 1;
}

const luaL_Reg kMgrMethods[] = {
    {"LogIn", MgrLogIn},
    {"LogOut", MgrLogOut},
    {"IsLoggedIn", MgrIsLoggedIn},
    {"IsBusy", MgrIsBusy},
    {"IsPlayingWithoutSignIn", MgrIsPlayingWithoutSignIn},
    {"ShowingSysUI", MgrShowingSysUI},
    {"GetLastError", MgrGetLastError},
    {"GetPlayerProfile", MgrGetPlayerProfile},
    {"ScriptSaveProfile", MgrScriptSaveProfile},
    {"SetOnlineConnectionRequired", MgrSetOnlineConnectionRequired},
    {"OnlineConnectionRequired", MgrOnlineConnectionRequired},
    {"WaitingForAsync", MgrWaitingForAsync},
    {nullptr, nullptr},
};

// GetPlayerProfileMgr(): the manager table (one per script machine).
int GetPlayerProfileMgrScript(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "PlayerProfileMgr");
    return 1;
}

}  // namespace

void AddProfileScriptClasses() {
    sPreferencesClass =
        RegisterBindingClass("PlayerProfilePreferences", "Object", kPreferencesMethods, "PlayerProfilePreferences");
}

int OpenLuaProfiles(lua_State* L) {
    lua_newtable(L);
    for (const luaL_Reg* method = kMgrMethods; method->name; ++method) {
        lua_pushcfunction(L, method->func);
        lua_setfield(L, -2, method->name);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, "PlayerProfileMgr");
    lua_register(L, "GetPlayerProfileMgr", GetPlayerProfileMgrScript);
    return 0;
}
