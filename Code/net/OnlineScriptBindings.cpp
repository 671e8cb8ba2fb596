#include "net/OnlineScriptBindings.h"

#include "net/NullOnlineServices.h"
#include "net/VoiceMgr.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"

namespace {

constexpr int32 kScriptMaxPlayers = 64;

// A whole number field of the table at index, within [low, high]; absent:
// the value stays.
void OnlineScriptIntField(lua_State* L, int index, const char* name, int32 low, int32 high, int32& value) {
    lua_getfield(L, index, name);
    if (!lua_isnil(L, -1)) {
        if (!lua_isnumber(L, -1)) luaL_error(L, "%s: a number expected", name);
        const lua_Number number = lua_tonumber(L, -1);
        if (!(number >= lua_Number(low) && number <= lua_Number(high)) || number != lua_Number(int64(number)))
            luaL_error(L, "%s: a whole number from %d to %d expected", name, int(low), int(high));
        value = int32(number);
    }
    lua_pop(L, 1);
}

void OnlineScriptBoolField(lua_State* L, int index, const char* name, bool& value) {
    lua_getfield(L, index, name);
    if (!lua_isnil(L, -1)) value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
}

void PushOnlineSession(lua_State* L, const MatchingServiceData::Session& session) {
    lua_newtable(L);
    lua_pushstring(L, session.hostName.CStr());
    lua_setfield(L, -2, "hostName");
    lua_pushinteger(L, session.filledPublic);
    lua_setfield(L, -2, "filledPublic");
    lua_pushinteger(L, session.filledPrivate);
    lua_setfield(L, -2, "filledPrivate");
    lua_pushinteger(L, session.settings.maxPlayers);
    lua_setfield(L, -2, "maxPlayers");
    lua_pushinteger(L, session.settings.matchType);
    lua_setfield(L, -2, "matchType");
    lua_pushinteger(L, session.settings.gameModeId);
    lua_setfield(L, -2, "gameModeId");
    lua_pushstring(L, session.GetIpAddress().CStr());
    lua_setfield(L, -2, "address");
}

int MatchingGetState(lua_State* L) { return lua_pushinteger(L, GetMatchingService().GetState()), 1; }
int MatchingIsHost(lua_State* L) { return lua_pushboolean(L, GetMatchingService().IsHost()), 1; }

// HostSession(settings): the settings are checked, then hosting starts.
int MatchingHostSession(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    MultiplayerData::MultiplayerSettings settings;
    OnlineScriptIntField(L, 2, "matchType", 0, kMatchLan, settings.matchType);
    OnlineScriptIntField(L, 2, "maxPlayers", 1, kScriptMaxPlayers, settings.maxPlayers);
    OnlineScriptIntField(L, 2, "minPlayers", 1, settings.maxPlayers, settings.minPlayers);
    OnlineScriptIntField(L, 2, "privateSlots", 0, settings.maxPlayers - 1, settings.privateSlots);
    OnlineScriptIntField(L, 2, "scoreLimit", 0, 1000000, settings.scoreLimit);
    OnlineScriptIntField(L, 2, "timeLimit", 0, 1000000, settings.timeLimit);
    OnlineScriptIntField(L, 2, "gameModeId", 0, 1000, settings.gameModeId);
    OnlineScriptIntField(L, 2, "difficulty", 0, 5, settings.difficulty);
    OnlineScriptBoolField(L, 2, "useBots", settings.useBots);
    GetMatchingService().HostSession(settings, nullptr, nullptr);
    return 0;
}

int MatchingFindSessions(lua_State* L) {
    MatchingServiceData::SessionSearch search;
    if (!lua_isnoneornil(L, 2)) {
        luaL_checktype(L, 2, LUA_TTABLE);
        OnlineScriptIntField(L, 2, "matchType", 0, kMatchLan, search.matchType);
        OnlineScriptIntField(L, 2, "gameModeId", -1, 1000, search.gameModeId);
    }
    GetMatchingService().FindSessionsEx(search, nullptr, nullptr);
    return 0;
}

int MatchingGetSearchResults(lua_State* L) {
    const std::vector<MatchingServiceData::SessionPtr> results = GetMatchingService().GetSearchResults();
    lua_createtable(L, int(results.size()), 0);
    int at = 0;
    for (const MatchingServiceData::SessionPtr& session : results) {
        if (!session) continue;
        PushOnlineSession(L, *session);
        lua_rawseti(L, -2, ++at);
    }
    return 1;
}

// JoinSession(index, flag): the index-th result of the last search.
int MatchingJoinSession(lua_State* L) {
    const std::vector<MatchingServiceData::SessionPtr> results = GetMatchingService().GetSearchResults();
    const lua_Integer index = luaL_checkinteger(L, 2);
    if (index < 1 || index > lua_Integer(results.size()))
        return luaL_error(L, "JoinSession: no search result %d (there are %d)", int(index), int(results.size()));
    GetMatchingService().JoinSession(results[size_t(index - 1)], lua_toboolean(L, 3) != 0, nullptr, nullptr);
    return 0;
}

void IgnoreOnlineResult(void*, uint32) {}

int MatchingEndSession(lua_State*) { return GetMatchingService().EndSession(&IgnoreOnlineResult, nullptr), 0; }
int MatchingLeaveSession(lua_State*) { return GetMatchingService().LeaveSession(&IgnoreOnlineResult, nullptr), 0; }
int MatchingDisableSessionReconnect(lua_State*) { return GetMatchingService().DisableSessionReconnect(), 0; }

int MatchingGetSession(lua_State* L) {
    const MatchingServiceData::Session* session = GetMatchingService().GetSession();
    if (!session) return 0;
    PushOnlineSession(L, *session);
    return 1;
}

const luaL_Reg kMatchingMethods[] = {
    {"GetState", MatchingGetState},
    {"IsHost", MatchingIsHost},
    {"HostSession", MatchingHostSession},
    {"FindSessions", MatchingFindSessions},
    {"GetSearchResults", MatchingGetSearchResults},
    {"JoinSession", MatchingJoinSession},
    {"EndSession", MatchingEndSession},
    {"LeaveSession", MatchingLeaveSession},
    {"GetSession", MatchingGetSession},
    {"DisableSessionReconnect", MatchingDisableSessionReconnect},
    {nullptr, nullptr},
};

const char* const kMatchingStateNames[] = {
    "None",          "CreatingSession",        "FindingSessions",     "JoiningSession",
    "JoiningInvite", "WaitingForPlayers",      "ArbitrationRegistering", "ArbitrationComplete",
    "StartingSession", "SessionStarted",       "EndingSession",       "DeletingSession",
};

int VoiceSetPlaybackVolume(lua_State* L) {
    VoiceMgrSeam::Get().SetPlaybackVolume(float(luaL_checknumber(L, 2)));
    return 0;
}
int VoiceMicAttached(lua_State* L) { return lua_pushboolean(L, VoiceMgrSeam::Get().MicAttached()), 1; }

const luaL_Reg kVoiceMethods[] = {
    {"SetPlaybackVolume", VoiceSetPlaybackVolume},
    {"MicAttached", VoiceMicAttached},
    {nullptr, nullptr},
};

int GetMatchingServiceScript(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "MatchingService");
    return 1;
}

int GetVoiceMgrScript(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "VoiceMgr");
    return 1;
}

void SetOnlineMethods(lua_State* L, const luaL_Reg* methods, const char* registryName) {
    lua_newtable(L);
    for (const luaL_Reg* method = methods; method->name; ++method) {
        lua_pushcfunction(L, method->func);
        lua_setfield(L, -2, method->name);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, registryName);
}

}  // namespace

int OpenLuaOnline(lua_State* L) {
    SetOnlineMethods(L, kMatchingMethods, "MatchingService");
    SetOnlineMethods(L, kVoiceMethods, "VoiceMgr");
    lua_register(L, "GetMatchingService", GetMatchingServiceScript);
    lua_register(L, "GetVoiceMgr", GetVoiceMgrScript);
    lua_newtable(L);
    for (int32 state = 0; state < int32(sizeof(kMatchingStateNames) / sizeof(kMatchingStateNames[0])); ++state) {
        lua_pushinteger(L, state);
        lua_setfield(L, -2, kMatchingStateNames[state]);
    }
    lua_setglobal(L, "MatchingServiceState");
    return 0;
}
