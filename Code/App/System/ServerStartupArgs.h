#pragma once
// The start-up arguments of a dedicated server and the setting that holds
// them, ("App", "ServerStartupArgs"): the match the server hosts when it
// starts on its own.
#include "Base/Types.h"
#include "types/Setting.h"

class Archive;

struct ServerStartupArgs {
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

    // "matchType" (an enumeration of kMatchTypeNames; a loaded value outside
    // it is refused with a warning), then "maxPlayers", "minPlayers",
    // "privateSlots", "scoreLimit" and "timeLimit" as uint32.
    void Serialize(Archive& archive);

    bool operator==(const ServerStartupArgs&) const = default;
};

using ServerStartupArgsSetting = RecordSetting<ServerStartupArgs>;

// ("App", "ServerStartupArgs"): all six fields 0 by default.
extern ServerStartupArgsSetting gServerStartupArgs;
