#pragma once
// The operations of the Steamworks client library that this program calls,
// gathered in one interface: the library of a run is a SteamworksApi (the
// stand-in of net/steam/SteamworksStandIn.h, or a test's double). Main
// thread only, except the voice and peer-to-peer operations, which voice
// chat calls from its own thread; callbacks are delivered only inside
// RunCallbacks.
//
// An interface getter of the library that gives "no interface" is modelled
// by HasInterface: operations of an absent interface are not called.
#include <functional>

#include "Base/String.h"
#include "Base/Types.h"

// Callback ids.
enum SteamCallbackId : int32 {
    kSteamServersConnected = 101,
    kSteamServerConnectFailure = 102,
    kSteamServersDisconnected = 103,  // result 6: logged in elsewhere
    kGameLobbyJoinRequested = 333,
    kLobbyEnter = 504,       // response 1 entered, 4 full
    kLobbyDataUpdate = 505,
    kLobbyChatUpdate = 506,  // change flag 1: entered
    kLobbyMatchList = 510,
    kLobbyCreated = 513,     // result 1: OK
    kSteamShutdown = 704,
    kP2PSessionRequest = 1202,
    kP2PSessionConnectFail = 1203,
};

// One delivered callback: its id and the values the callers read of it.
struct SteamCallback {
    int32 id = 0;
    uint64 steamId = 0;    // the remote user (P2P, lobby chat) or the lobby
    uint64 otherId = 0;    // the lobby of a chat update or a join request
    int32 result = 0;      // result, response or change flag
    uint32 count = 0;      // lobbies in a match list
};

// Results of the voice operations.
enum SteamVoiceResult : int32 {
    kSteamVoiceOK = 0,
    kSteamVoiceNotInitialized = 1,  // no microphone
    kSteamVoiceNotRecording = 2,
    kSteamVoiceNoData = 3,
    kSteamVoiceBufferTooSmall = 4,
    kSteamVoiceDataCorrupted = 5,
};

enum class SteamInterface : int32 { kUser, kUserStats, kFriends, kApps, kUtils, kMatchmaking, kNetworking };

// The remote end of a peer-to-peer session.
struct SteamP2PState {
    bool active = false;
    uint32 remoteIp = 0;  // most significant byte first
    uint16 remotePort = 0;
};

// Account type 1 (individual), instance 1, universe 1.
constexpr uint64 SteamIndividualId(uint32 account) { return (uint64(1) << 56) | (uint64(1) << 52) | (uint64(1) << 32) | account; }
// Lobby ids: account type 8 (chat) with the lobby flag 0x40000 in the high word.
constexpr uint64 SteamLobbyId(uint32 account) {
    return (uint64(1) << 56) | (uint64(8) << 52) | (uint64(0x40000) << 32) | account;
}
bool IsValidSteamLobbyId(uint64 id);
bool IsValidSteamIndividualId(uint64 id);

class SteamworksApi {
public:
    using CallbackHandler = std::function<void(const SteamCallback&)>;

    virtual ~SteamworksApi() = default;

    // ---- flat ----
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    // Delivers the queued callbacks to the registered handlers.
    virtual void RunCallbacks() = 0;
    // One handler per callback id and owner (a new one replaces the owner's
    // old one; null removes it). Every owner's handler of an id is called,
    // in the order of registration.
    virtual void RegisterCallback(int32 id, CallbackHandler handler, const void* owner = nullptr) = 0;
    virtual bool HasInterface(SteamInterface which) const = 0;

    // ---- user ----
    virtual bool BLoggedOn() const = 0;
    virtual uint64 GetSteamID() const = 0;
    // A ticket into the buffer: its handle (0: none) and its length (also
    // when the buffer is too small).
    virtual uint32 GetAuthSessionTicket(uint8* buffer, uint32 capacity, uint32& length) = 0;
    virtual void CancelAuthTicket(uint32 handle) = 0;
    // ---- user: voice (callable from a voice thread) ----
    // A library without a microphone answers kSteamVoiceNotInitialized.
    virtual void StartVoiceRecording() {}
    virtual void StopVoiceRecording() {}
    // The compressed bytes waiting to be taken with GetVoice.
    virtual int32 GetAvailableVoice(uint32& compressedBytes) {
        compressedBytes = 0;
        return kSteamVoiceNotInitialized;
    }
    // Compressed voice into the buffer: as much as fits (written bytes).
    virtual int32 GetVoice(uint8* /*buffer*/, uint32 /*capacity*/, uint32& written) {
        written = 0;
        return kSteamVoiceNotInitialized;
    }
    // Compressed voice of GetVoice back to 16-bit mono PCM at sampleRate.
    virtual int32 DecompressVoice(const uint8* /*data*/, uint32 /*size*/, uint8* /*out*/, uint32 /*capacity*/,
                                  uint32& written, uint32 /*sampleRate*/) {
        written = 0;
        return kSteamVoiceDataCorrupted;
    }

    // ---- statistics ----
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetAchievement(const char* name, bool& achieved) const = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual String GetAchievementDisplayAttribute(const char* name, const char* key) const = 0;

    // ---- friends, apps, utilities ----
    virtual String GetPersonaName() const = 0;
    virtual String GetFriendPersonaName(uint64 id) const = 0;
    virtual String GetCurrentGameLanguage() const = 0;
    virtual String GetIPCountry() const = 0;
    virtual bool IsOverlayEnabled() const = 0;

    // ---- networking ----
    // Send type 2: reliable.
    virtual bool SendP2PPacket(uint64 to, const uint8* data, uint32 size, int32 sendType, int32 channel) = 0;
    virtual bool IsP2PPacketAvailable(uint32& size, int32 channel) = 0;
    virtual bool ReadP2PPacket(uint8* buffer, uint32 capacity, uint32& size, uint64& sender, int32 channel) = 0;
    virtual bool AcceptP2PSessionWithUser(uint64 id) = 0;
    virtual bool CloseP2PSessionWithUser(uint64 id) = 0;
    virtual bool GetP2PSessionState(uint64 id, SteamP2PState& state) = 0;

    // ---- matchmaking ----
    // A library without lobbies refuses every request and knows no lobby.
    // Lobby type 0: private, 2: public. The results come as LobbyCreated,
    // LobbyMatchList, LobbyDataUpdate, LobbyEnter and LobbyChatUpdate.
    virtual bool CreateLobby(int32 /*type*/, int32 /*maxMembers*/) { return false; }
    virtual bool SetLobbyData(uint64 /*lobby*/, const char* /*key*/, const char* /*value*/) { return false; }
    // Empty when the key or the lobby is unknown.
    virtual String GetLobbyData(uint64 /*lobby*/, const char* /*key*/) const { return String(); }
    virtual int32 GetLobbyMemberLimit(uint64 /*lobby*/) const { return 0; }
    virtual bool RequestLobbyList() { return false; }
    virtual uint64 GetLobbyByIndex(int32 /*index*/) const { return 0; }
    virtual bool RequestLobbyData(uint64 /*lobby*/) { return false; }
    virtual bool JoinLobby(uint64 /*lobby*/) { return false; }
    virtual void LeaveLobby(uint64 /*lobby*/) {}
    virtual int32 GetNumLobbyMembers(uint64 /*lobby*/) const { return 0; }
    virtual uint64 GetLobbyMemberByIndex(uint64 /*lobby*/, int32 /*index*/) const { return 0; }
    virtual uint64 GetLobbyOwner(uint64 /*lobby*/) const { return 0; }
};
