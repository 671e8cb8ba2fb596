#pragma once
// The records the matching service and its callers exchange: the host's
// settings of a session, a search request, a player's remembered search
// choices, a friend entry and the session record itself.
#include <memory>
#include <vector>

#include "Base/String.h"
#include "Base/Types.h"

class Archive;

// Match types of a session and of a search.
enum MatchType : int32 {
    kMatchNormal = 0,
    kMatchRanked = 1,
    kMatchLan = 2,
};
// The names of the match types as scripts and archives see them.
extern const char* const kMatchTypeNames;  // "NORMAL, RANKED, LAN"
constexpr uint32 kMatchTypeCount = 3;

namespace MultiplayerData {

struct MultiplayerSettings {
    int32 maxPlayers = 10;
    int32 minPlayers = 2;
    int32 privateSlots = 0;
    int32 scoreLimit = 15;
    int32 timeLimit = 900;  // seconds
    // Index into the game configuration's list of multiplayer game rules.
    int32 gameModeId = 0;
    // Identifies a session for reconnecting; not compared, not written.
    int64 reconnectId = -1;
    bool useBots = false;
    int32 difficulty = 0;
    int32 matchType = kMatchLan;
    std::vector<String> maps;
    // Keys of the net regions the local player's avatar is inside, sorted;
    // a removed key leaves an empty entry that the next added key reuses.
    std::vector<String> netRegions;

    // Every field but reconnectId and netRegions.
    bool operator==(const MultiplayerSettings& other) const;
    bool operator!=(const MultiplayerSettings& other) const { return !(*this == other); }

    // maxPlayers, minPlayers, privateSlots, matchType (an enumeration of
    // three names), maps, netRegions, scoreLimit, timeLimit, gameModeId,
    // useBots, difficulty; reconnectId is not written.
    void Serialize(Archive& archive);
};

// A player's remembered search choices.
struct SearchSettings {
    int32 players = -1;
    int32 scoreLimit = -1;
    int32 timeLimit = -1;
    int32 gameModeId = 0;
    String map;
};

}  // namespace MultiplayerData

namespace MatchingServiceData {

struct SessionSearch {
    bool wantMap = false;
    bool wantPlayers = false;
    bool wantScoreLimit = false;
    bool wantTimeLimit = false;
    bool wantReconnect = false;
    int32 matchType = kMatchNormal;
    String map;
    int32 players = 0;
    int32 scoreLimit = 0;
    int32 timeLimit = 0;
    int32 gameModeId = -1;  // any game mode
    int64 reconnectId = -1;
    int32 maxResults = 25;
};

struct FriendInfo {
    String name;
    int64 playerId = 0;
    int32 appId = 0;
};

enum PartyState : int32 {
    kPartyNone = 0,
    kPartyJoining = 2,
    kPartyJoined = 3,
};

// A hosted, found or joined session. The LAN record: the host's settings,
// the host's name and the filled slots (the host not counted).
class Session {
public:
    Session() = default;
    explicit Session(int32 matchType);
    Session(const MultiplayerData::MultiplayerSettings& settings, const String& hostName);
    virtual ~Session() = default;

    virtual String GetHostOnlineId() const { return hostName; }
    // Milliseconds; -1 when not measured.
    virtual int32 Latency() const { return -1; }
    virtual String GetIpAddress() const { return String(); }
    virtual std::shared_ptr<Session> Clone() const { return std::make_shared<Session>(*this); }
    // Copies the settings into the session.
    virtual void UpdateSettings(const MultiplayerData::MultiplayerSettings& newSettings) { settings = newSettings; }

    bool HasNetRegion(const String& key) const;
    // The key goes into the first empty entry or at the end, then the list is
    // sorted by text.
    void AddNetRegion(const String& key);
    // The first entry equal to the key becomes empty.
    void RemoveNetRegion(const String& key);

    // The host holds one public slot; a private join is admitted up to one
    // more than privateSlots. Computed in 64 bits: counts from the network
    // never wrap.
    int64 GetFreePublicSlots() const;
    int64 GetFreePrivateSlots() const;
    int32 GetFilledSlots() const { return filledPublic + filledPrivate; }
    bool IsLanSession() const { return settings.matchType == kMatchLan; }
    bool IsMatchTypeOne() const { return settings.matchType == kMatchRanked; }

    MultiplayerData::MultiplayerSettings settings;
    String hostName;
    int32 filledPublic = 0;
    int32 filledPrivate = 0;
    bool desireJoin = true;
    bool allowJoin = false;
};

// A session found or joined on the local network: the host's address and
// game port.
class WindowsSession : public Session {
public:
    using Session::Session;
    String GetIpAddress() const override { return ipAddress; }
    std::shared_ptr<Session> Clone() const override { return std::make_shared<WindowsSession>(*this); }

    String ipAddress;
    uint16 port = 0;
};

using SessionPtr = std::shared_ptr<Session>;

}  // namespace MatchingServiceData
