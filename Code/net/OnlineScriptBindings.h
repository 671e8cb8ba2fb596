#pragma once
// The script side of the matching service and voice chat:
//
//   GetMatchingService()  the service: GetState, IsHost, HostSession (a
//                         settings table: matchType, maxPlayers, minPlayers,
//                         privateSlots, scoreLimit, timeLimit, gameModeId,
//                         difficulty, useBots; fields left out keep their
//                         defaults), FindSessions (a search table: matchType,
//                         gameModeId), GetSearchResults (tables of hostName,
//                         filledPublic, filledPrivate, maxPlayers, matchType,
//                         address), JoinSession (a search result's index,
//                         1-based, and the join flag), EndSession,
//                         LeaveSession, GetSession (a table as above, or nil),
//                         DisableSessionReconnect.
//                         The operations that complete later report nothing
//                         to the script (the script form without callback).
//   MatchingServiceState  the states' names: None = 0 ... DeletingSession = 11.
//   GetVoiceMgr()         the voice manager: SetPlaybackVolume (0 to 1),
//                         MicAttached.
//
// Numbers from a script are checked: a count or kind outside its range is a
// script error naming the field, and nothing is asked of the service.
struct lua_State;

// The script module opener: the globals above.
int OpenLuaOnline(lua_State* state);
