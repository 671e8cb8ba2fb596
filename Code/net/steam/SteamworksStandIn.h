#pragma once
// SteamworksStandIn: the Steamworks library of this build. It serves the
// calls of SteamworksApi on this machine and over UDP: the local user is an
// individual Steam id made from the setting ("Steam", "StandInAccount") or,
// when that is 0, the user id of the process; peer-to-peer packets travel as
// stand-in datagrams between the stand-ins of the players. A packet for a
// peer whose address is not known yet goes to every destination of
// ("Steam", "StandInPeers") (comma-separated "address:port", by default the
// broadcast "255.255.255.255:27015") and is taken only by the stand-in of
// its target; the answer teaches the address.
//
// Packets are delivered only from peers whose session was accepted
// (AcceptP2PSessionWithUser) or opened by sending to them; the first packet
// of another peer is held and a P2PSessionRequest callback announces it.
// Callbacks are delivered only in RunCallbacks. Tickets are random bytes.
//
// Voice: the stand-in has no microphone of its own. A capture source
// (AttachMicrophone) takes its place: what is fed into it while recording
// is 16-bit mono PCM at kStandInVoiceRate, handed out by GetVoice in the
// stand-in's lossless codec (net/steam/StandInVoice.h), at most
// kStandInMicrophoneLimit samples waiting (older ones are dropped).
//
// Every operation may be called from any thread (voice chat calls the
// voice and peer-to-peer operations from its own); the handlers run on the
// thread that calls RunCallbacks, without the stand-in's lock held.
//
// Lobbies live with the stand-in of the player who created them, which
// answers for them: a lobby list asks every destination of the peers
// setting and gathers the announcements that come back within
// kStandInLobbyListMs; lobby data, entering and leaving go to the lobby's
// creator (to every destination while it is not known). A lobby's data are
// sent whole on each request; the creator keeps its members.
//
// The stand-in datagram: "NSSI", version 1, kind, sender id, target id
// (64-bit little-endian each; the target is 0 on requests to whoever owns a
// lobby), channel (0-31), then the payload (at most kStandInMaxPayload
// bytes): a packet's bytes; nothing on a close or a lobby query; the lobby
// id on an announcement, a data request, a join or a leave; the lobby id
// and the response byte on an entry answer; the lobby data (below) on a
// data answer.
//
// Lobby data: lobby id (64-bit), member limit (16-bit, 1-kStandInMaxLobbyMembers),
// member count (8-bit, at most the limit) and the members' individual ids
// (64-bit each), key count (8-bit, at most kStandInMaxLobbyKeys), then per
// key: key length (8-bit, not 0), key, value length (16-bit), value; all
// little-endian, nothing after the last value.
#include <deque>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/Sockets.h"
#include "net/steam/SteamworksApi.h"

constexpr uint32 kStandInHeaderBytes = 23;
constexpr uint32 kStandInMaxPayload = 4096;
constexpr int32 kStandInChannels = 32;

constexpr int32 kStandInMaxLobbyMembers = 64;
constexpr int32 kStandInMaxLobbyKeys = 32;
constexpr int32 kStandInMaxLobbies = 64;  // kept per list and per stand-in
constexpr int64 kStandInLobbyListMs = 300;
constexpr int64 kStandInLobbyDataMs = 2000;
constexpr uint32 kStandInMicrophoneLimit = 11000 * 4;

enum StandInKind : uint8 {
    kStandInPacket = 1,
    kStandInClosed = 2,
    kStandInLobbyQuery = 3,
    kStandInLobbyAnnounce = 4,
    kStandInLobbyDataRequest = 5,
    kStandInLobbyData = 6,
    kStandInLobbyJoin = 7,
    kStandInLobbyEnter = 8,
    kStandInLobbyLeave = 9,
};

struct StandInLobbyData {
    uint64 lobby = 0;
    int32 memberLimit = 0;
    std::vector<uint64> members;
    std::vector<std::pair<std::string, std::string>> data;
};

// Reads the lobby data of a data answer; false unless the bytes are exactly
// one well-formed record (valid ids, counts within their limits).
bool ParseStandInLobbyData(const uint8* data, uint32 size, StandInLobbyData& out);
std::vector<uint8> BuildStandInLobbyData(const StandInLobbyData& lobby);

struct StandInMessage {
    uint8 kind = 0;
    uint64 sender = 0;
    uint64 target = 0;
    int32 channel = 0;
    const uint8* payload = nullptr;
    uint32 payloadSize = 0;
};

// Reads a stand-in datagram; false for anything that is not one (wrong
// magic or version, unknown kind, channel out of range, ids that are not
// individual ids (a target 0 only on lobby requests), a payload too long or
// not of its kind's form).
bool ParseStandInMessage(const uint8* data, uint32 size, StandInMessage& out);
// The datagram of a message.
std::vector<uint8> BuildStandInMessage(const StandInMessage& message);

class SteamworksStandIn : public SteamworksApi {
public:
    struct Options {
        uint16 port = 27015;
        String peers = String("255.255.255.255:27015");
        uint32 account = 0;  // 0: the process's user id
        String language = String("english");
        String country = String("US");
        uint32 ticketBytes = 240;
        String personaName;  // empty: the user name of the process
    };
    // The options of the settings of section "Steam".
    static Options OptionsFromSettings();

    explicit SteamworksStandIn(const Options& options);
    ~SteamworksStandIn() override;

    bool Init() override;
    void Shutdown() override;
    void RunCallbacks() override;
    void RegisterCallback(int32 id, CallbackHandler handler, const void* owner = nullptr) override;
    bool HasInterface(SteamInterface) const override { return mRunning; }

    bool BLoggedOn() const override { return mRunning && mLoggedOn; }
    uint64 GetSteamID() const override { return mSteamId; }
    uint32 GetAuthSessionTicket(uint8* buffer, uint32 capacity, uint32& length) override;
    void CancelAuthTicket(uint32 handle) override;

    void StartVoiceRecording() override;
    void StopVoiceRecording() override;
    int32 GetAvailableVoice(uint32& compressedBytes) override;
    int32 GetVoice(uint8* buffer, uint32 capacity, uint32& written) override;
    int32 DecompressVoice(const uint8* data, uint32 size, uint8* out, uint32 capacity, uint32& written,
                          uint32 sampleRate) override;
    // The capture source: attached (true) it takes the place of a microphone.
    void AttachMicrophone(bool attached);
    // Speech into the capture source; kept only while recording.
    void FeedMicrophone(const int16* samples, uint32 count);
    bool IsRecording() const;

    bool RequestCurrentStats() override { return mRunning; }
    bool GetAchievement(const char* name, bool& achieved) const override;
    bool SetAchievement(const char* name) override;
    bool ClearAchievement(const char* name) override;
    bool StoreStats() override { return mRunning; }
    String GetAchievementDisplayAttribute(const char* name, const char* key) const override;

    String GetPersonaName() const override { return mOptions.personaName; }
    String GetFriendPersonaName(uint64 id) const override;
    String GetCurrentGameLanguage() const override { return mOptions.language; }
    String GetIPCountry() const override { return mOptions.country; }
    bool IsOverlayEnabled() const override { return false; }

    bool SendP2PPacket(uint64 to, const uint8* data, uint32 size, int32 sendType, int32 channel) override;
    bool IsP2PPacketAvailable(uint32& size, int32 channel) override;
    bool ReadP2PPacket(uint8* buffer, uint32 capacity, uint32& size, uint64& sender, int32 channel) override;
    bool AcceptP2PSessionWithUser(uint64 id) override;
    bool CloseP2PSessionWithUser(uint64 id) override;
    bool GetP2PSessionState(uint64 id, SteamP2PState& state) override;

    bool CreateLobby(int32 type, int32 maxMembers) override;
    bool SetLobbyData(uint64 lobby, const char* key, const char* value) override;
    String GetLobbyData(uint64 lobby, const char* key) const override;
    int32 GetLobbyMemberLimit(uint64 lobby) const override;
    bool RequestLobbyList() override;
    uint64 GetLobbyByIndex(int32 index) const override;
    bool RequestLobbyData(uint64 lobby) override;
    bool JoinLobby(uint64 lobby) override;
    void LeaveLobby(uint64 lobby) override;
    int32 GetNumLobbyMembers(uint64 lobby) const override;
    uint64 GetLobbyMemberByIndex(uint64 lobby, int32 index) const override;
    uint64 GetLobbyOwner(uint64 lobby) const override;

    // The UDP port the stand-in is bound to (0 when not running).
    uint16 GetBoundPort() const;
    // Puts a callback on the queue RunCallbacks delivers.
    void QueueCallback(const SteamCallback& callback);
    // The connection to the Steam servers changes: logged on again
    // (SteamServersConnected), or lost with a result (SteamServersDisconnected;
    // 6: logged in elsewhere).
    void SetServersConnection(bool connected, int32 result);

private:
    struct Packet {
        uint64 sender = 0;
        std::vector<uint8> bytes;
    };
    struct Peer {
        bool known = false;  // the address below is the peer's
        SocketAddressV4 address;
        bool accepted = false;
        bool announced = false;  // a session request was queued
    };

    struct Lobby {
        uint64 owner = 0;
        bool own = false;  // created here: this stand-in answers for it
        StandInLobbyData record;
    };

    // Reads every waiting datagram (bounded per call).
    void Pump();
    void ReceiveLobby(const StandInMessage& message);
    // Queues the match list and the failed data requests whose time is up.
    void RunLobbyTimers();
    // Sends a message of this stand-in (a packet, or lobby traffic on channel 0).
    bool SendLobbyMessage(uint8 kind, uint64 target, const uint8* payload, uint32 size, int32 channel = 0);
    void QueueLobbyCallback(int32 id, uint64 steamId, uint64 otherId, int32 result);
    Lobby* FindLobby(uint64 lobby);
    const Lobby* FindLobby(uint64 lobby) const;
    void Receive(const StandInMessage& message, const SocketAddressV4& from);
    bool SendMessage(const StandInMessage& message);

    struct Handler {
        int32 id = 0;
        const void* owner = nullptr;
        CallbackHandler handler;
    };

    mutable std::recursive_mutex mMutex;
    Options mOptions;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mLoggedOn{true};
    bool mMicrophone = false;
    bool mRecording = false;
    std::deque<int16> mCaptured;
    uint64 mSteamId = 0;
    SocketHandle mSocket = kInvalidSocket;
    std::vector<SocketAddressV4> mPeerDestinations;
    std::map<uint64, Peer> mPeers;
    std::deque<Packet> mChannels[kStandInChannels];
    std::deque<std::pair<int32, Packet>> mHeld;  // packets of peers not accepted yet
    std::deque<SteamCallback> mCallbacks;
    std::vector<Handler> mHandlers;
    std::map<uint32, std::vector<uint8>> mTickets;
    std::map<std::string, bool> mAchievements;
    std::map<uint64, Lobby> mLobbies;
    uint32 mNextLobby = 0;
    std::vector<uint64> mLobbyList;      // the last match list
    std::vector<uint64> mListGathering;  // the running list's lobbies
    int64 mListDeadline = -1;            // milliseconds; -1: no list running
    std::map<uint64, int64> mDataRequests;  // lobby -> deadline
};
