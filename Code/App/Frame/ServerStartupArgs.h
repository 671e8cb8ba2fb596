#pragma once
// The start-up arguments of a dedicated server and the setting that holds
// them, ("App", "ServerStartupArgs"): the level a dedicated server opens
// when it starts on its own, and the match it hosts first when the request
// asks for a multiplayer game (hostingMultiplayer).
#include "Base/Types.h"
#include "types/Setting.h"
#include "world/OpenLevelArgs.h"

class Archive;

struct ServerStartupArgs : OpenLevelArgs {
    enum MatchType : int32 {
        kMatchNormal = 0,
        kMatchRanked = 1,
        kMatchLan = 2,
    };
    static constexpr const char* kMatchTypeNames = "NORMAL, RANKED, LAN";
    static constexpr uint32 kMatchTypeCount = 3;

    int32 matchType = kMatchNormal;
    uint32 maxPlayers = 0;
    uint32 minPlayers = 0;
    uint32 privateSlots = 0;
    uint32 scoreLimit = 0;
    uint32 timeLimit = 0;

    // The level request's properties (OpenLevelArgs::Serialize), then
    // "matchType" (an enumeration of kMatchTypeNames; a loaded value outside
    // it is refused with a warning), "maxPlayers", "minPlayers",
    // "privateSlots", "scoreLimit" and "timeLimit" as uint32.
    void Serialize(Archive& archive);

    bool operator==(const ServerStartupArgs& other) const {
        return SameRequest(other) && matchType == other.matchType && maxPlayers == other.maxPlayers &&
               minPlayers == other.minPlayers && privateSlots == other.privateSlots &&
               scoreLimit == other.scoreLimit && timeLimit == other.timeLimit;
    }
};

using ServerStartupArgsSetting = RecordSetting<ServerStartupArgs>;

// ("App", "ServerStartupArgs"): all six fields 0 by default.
extern ServerStartupArgsSetting gServerStartupArgs;
