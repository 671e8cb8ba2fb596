#pragma once
// The script side of the player profiles: the global GetPlayerProfileMgr()
// gives the profile manager (LogIn, LogOut, IsLoggedIn, IsBusy,
// IsPlayingWithoutSignIn, ShowingSysUI, GetLastError, GetPlayerProfile,
// ScriptSaveProfile, SetOnlineConnectionRequired, OnlineConnectionRequired,
// WaitingForAsync); a profile answers GetName, GetOnlineId and Settings, the
// preferences object (script class "PlayerProfilePreferences").
struct lua_State;

// Registers the preferences' script class (start-up, before scripts run).
void AddProfileScriptClasses();
// The script module opener: the global GetPlayerProfileMgr.
int OpenLuaProfiles(lua_State* state);
