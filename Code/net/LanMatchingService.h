#pragma once
// The matching service of the local network. LanMatchingService holds the
// shared state (the current and found sessions, the discovery socket, the
// callbacks) and the behaviour that does not depend on a platform;
// WindowsMatchingService hosts and finds sessions with the discovery
// protocol (net/LanDiscovery.h) and joins them by their address and game
// port.
//
// Settings, section "MatchingService": "HostB" (which side of the port pair
// this machine listens on), "DoNotVerifyBuildLabel",
// "LimitQuickMatchConnections", "BroadcastAddress" (destination of seeks and
// hails) and the three ports "HostPortA" (50157: a host's listening port),
// "SearchPort" (50158: a searcher's port) and "HostPortB" (50159: a host's
// listening port with HostB on).
#include <vector>

#include "Base/String.h"
#include "Base/Types.h"
#include "net/LanDiscovery.h"
#include "net/PartyMessages.h"
#include "net/LobbySettings.h"
#include "net/OnlineServices.h"
#include "net/Sockets.h"

// A hail heard: the record and the context given with the callback.
using HailCallback = void (*)(void* context, const LanDiscovery::HailRecord& hail);
// A party event: 0 with a message key (the party was refused or left), 1 with
// an empty key (this machine is now in the party).
using PartyCallback = void (*)(void* context, int32 code, const String& messageKey);

// One member of a party.
struct PartyMember {
    String name;
    // The member's IPv4 address as address text (empty for members learnt
    // from the party host's state).
    String address;
    String onlineId;
    // Also the member's voice talker name.
    String matchMakingString;
    // Seconds since the party host last heard from the member.
    float silence = 0.0f;
    // The local player's own entry.
    bool local = false;
};

class LanMatchingService : public MatchingService {
public:
    LanMatchingService();
    ~LanMatchingService() override;

    int32 GetState() const override { return mState; }
    void Update(float seconds) override;
    void HostSession(const MultiplayerData::MultiplayerSettings& settings, OnlineCallback callback,
                     void* context) override;
    void PublishSession(const String&) override {}
    void PublishLocalOnly() override {}
    // Leaves the session and runs the service until it is idle again.
    void Shutdown() override;

    void FindSessionsEx(const MatchingServiceData::SessionSearch& search, OnlineCallback callback,
                        void* context) override;
    std::vector<MatchingServiceData::SessionPtr> GetSearchResults() const override;
    void JoinSession(const MatchingServiceData::SessionPtr& session, bool flag, OnlineCallback callback,
                     void* context) override;
    void SetProfileName(const String& name) override { mProfileName = name; }

    const MatchingServiceData::Session* GetSession() const override { return mSession.get(); }
    bool IsHost() const override { return mHost; }
    bool AddSessionPlayer(const String& name, const String& onlineId, bool privateSlot) override;
    void RemoveSessionPlayer(const String& onlineId, bool privateSlot) override;
    void GetErrorText(String& out) const override { out = mJoinFailureText; }
    void SetHostPort(uint16 port) override { mHostPort = port; }
    uint16 GetGamePort() const override;
    void SetDisconnectCallback(DisconnectCallback callback, void* context) override {
        mDisconnect = callback;
        mDisconnectContext = context;
    }
    void DisableSessionReconnect() override { mReconnectSearch.reconnectId = -1; }
    void EndSession(OnlineCallback callback, void* context) override;
    void LeaveSession(OnlineCallback callback, void* context) override;
    using MatchingService::JoinSession;

    // ---- lobbies ----
    // Hosts a session for the lobby and asks the frame to open it.
    void OpenLobby(const MultiplayerData::MultiplayerSettings& settings);
    // Host: asks the frame to close the lobby.
    void CloseLobby();
    // Joins a session as a lobby: the connect request becomes a join-lobby request.
    void JoinLobby(const MatchingServiceData::SessionPtr& session);
    // Not hosting: asks the frame to leave the lobby.
    void LeaveLobby();
    SmartPtr<Object> AttachLobbySettings() override;

    // ---- further operations ----
    void UpdateSessionSettings(const MultiplayerData::MultiplayerSettings& settings) override;
    void StartSession(OnlineCallback callback, void* context);
    void RestartHostedSession() { mState = kMatchingWaitingForPlayers; }
    void ClearHostFlag() { mHost = false; }
    // Asks the server to drop the player of a connection.
    void DisconnectPlayer(int32 connection);
    bool IsSessionReconnectAvailable() const;
    // High word: CRC-32 of the profile's name; low word: a random value below
    // 4294967294.
    int64 GenerateReconnectId() const;
    void StoreReconnectInfo(const MultiplayerData::MultiplayerSettings& settings);
    const MatchingServiceData::SessionSearch& GetSessionReconnectInfo() const { return mReconnectSearch; }
    void SetHailCallback(HailCallback callback, void* context) {
        mHail = callback;
        mHailContext = context;
    }
    // Broadcasts a hail; the search socket stays open until something closes it.
    void SendHail(const float position[4], const String& text);
    bool IsDiscoverySocketOpen() const { return mDiscovery != kInvalidSocket; }
    // The port the discovery socket is bound to (0 when closed).
    uint16 GetDiscoveryPort() const;

    // ---- slot queries (a party asks a hosting machine for room) ----
    // Opens the query socket: a hosting machine at the query port (the
    // setting ("MatchingService", "SlotQueryPort"), 10289), any other on a
    // port of the system's choice. False when it cannot be opened.
    bool OpenQuerySocket();
    void CloseQuerySocket();
    // A hosting machine's query socket at the query port (nothing when not
    // hosting or already open there).
    void OpenHostQuerySocket();
    bool IsQuerySocketOpen() const { return mQuerySocket != kInvalidSocket; }
    uint16 GetQuerySocketPort() const;
    // Asks the machine of the address text (8 characters) at the query port
    // for slots places under name; the answer comes to OnQueryResult from
    // Update. False (and OnQueryResult (2)) when nothing could be sent.
    bool RunQuery(const String& hostAddressText, const String& name, int32 slots);
    // One turn (from Update while the socket is open): answers a query
    // (hosting) or takes an answer; ages the reservations or runs the
    // answer's time-out.
    void ProcessSlotQueries(float elapsed);
    // The last answer: -1 none yet, 0 granted, 1 refused, 2 no answer.
    int32 GetQueryResult() const { return mQueryResult; }
    const SlotReservations& GetSlotReservations() const { return mReservations; }

    // ---- party messages (a party of up to 4 players around a party host) ----
    // Opens the party socket on all interfaces at the party port (the setting
    // ("MatchingService", "PartyPort"), 10279); a hosting machine also opens
    // its slot query socket, so that it answers queries from then on. False
    // when the party socket cannot be opened.
    bool OpenPartySocket();
    void ClosePartySocket();
    // The interface the party socket binds to (all zero, the default: every
    // interface); for machines that keep parties on one network.
    void SetPartyBindAddress(const uint8 address[4]) {
        for (int32 i = 0; i < 4; ++i) mPartyBindAddress[i] = address[i];
    }
    bool IsPartySocketOpen() const { return mPartySocket != kInvalidSocket; }
    uint16 GetPartySocketPort() const;
    // Sends the text with its terminating zero to the address text at the
    // party port; false when the address does not decode or nothing was sent.
    bool SendPartyText(const String& text, const String& addressText);
    // One waiting datagram: its text and the sender's address text. A
    // datagram that is oversized, not zero-terminated text or not a party
    // message is refused with a log line (at most one a second).
    bool ReceivePartyText(String& text, String& sender);
    // This machine leads a new party of its own profile.
    bool HostParty();
    // Asks the party host at the address text to take this machine in.
    bool JoinParty(const String& hostAddressText);
    // Leaves the party, telling the others.
    void LeavePartySession();
    // Handles at most one waiting party message.
    void ProcessPartyMessages();
    // One turn (from Update while the party socket is open): a message, the
    // heartbeat and the silence timers.
    void UpdateParty(float elapsed);
    int32 GetPartyState() const { return mPartyState; }
    bool IsPartyHost() const { return mPartyHost; }
    const std::vector<PartyMember>& GetPartyMembers() const { return mPartyMembers; }
    const String& GetPartyHostName() const { return mPartyHostName; }
    void SetPartyCallback(PartyCallback callback, void* context) {
        mPartyCallback = callback;
        mPartyCallbackContext = context;
    }
    // Party datagrams refused since the socket opened.
    uint32 GetRefusedPartyDatagrams() const { return mPartyRefused; }

protected:
    // The address text of the party host ("" when unknown).
    virtual String GetPartyHostAddress() const { return mPartyHostAddress; }
    void SendPartyMessage(int32 type);
    void SendPartyMessageTo(int32 type, const String& addressText);
    void AddPartyMember(const PartyMember& member);
    void RemovePartyMember(const String& address);
    void NotePartyRefusal(const String& sender, const char* why);
    void CallPartyCallback(int32 code, const char* key);

    // A query's outcome: 0 granted, 1 refused, 2 no answer in time.
    virtual void OnQueryResult(int32 result) { mQueryResult = result; }
    // Whether the signed-in profile may talk (no profile: no).
    static bool ProfileAllowsVoice();
    // A member joins the session (false refuses it) / leaves it: the
    // variant's voice talkers follow (nothing here).
    virtual bool OnMemberJoined(const String& name, const String& onlineId, bool privateSlot) { return true; }
    virtual void DropMemberVoice(const String& onlineId, bool privateSlot) {}
    // Creates the hosted session and reports the result.
    virtual void CreateHostedSession(const MultiplayerData::MultiplayerSettings& settings) = 0;
    virtual void CloseDiscoverySocket();
    virtual bool ReadResponse(BitReader& reader, uint32 datagramBytes, const String& senderIp);
    virtual void WriteResponse(BitWriter& writer);
    // Whether a session of the match type can be hosted: only LAN sessions
    // here, as none signs in online.
    virtual bool CanHostMatchType(int32 matchType) const { return matchType == kMatchLan; }
    // Whether responses and hails carry the game port.
    virtual bool CarriesGamePort() const { return false; }

    // Stores the result callback (replacing one still running) and clears the
    // status texts.
    void StoreCallback(OnlineCallback callback, void* context);
    // Reports the running operation's result; a failure closes the discovery socket.
    void ReportResult(bool ok);
    // Opens the discovery socket in listen (host) or search mode.
    bool OpenDiscoverySocket(bool listen);
    bool OpenListenSocket() { return OpenDiscoverySocket(true); }
    // Sends a seek to the hosts and arms the search timer.
    bool BroadcastSeek();
    void ReceiveDiscovery();
    void RunSearchTimer(float seconds);
    SocketAddressV4 BroadcastDestination() const;
    void ClearStatusTexts() {
        mMessageText.Clear();
        mJoinFailureText.Clear();
    }

    int32 mState = kMatchingNone;
    bool mHost = false;
    uint16 mHostPort = 0;
    std::vector<MatchingServiceData::SessionPtr> mResults;
    MatchingServiceData::SessionPtr mSession;
    String mMessageText;
    String mJoinFailureText;
    MatchingServiceData::SessionSearch mSearch;
    bool mLobbyJoin = false;
    MatchingServiceData::SessionSearch mReconnectSearch;
    OnlineCallback mResult = nullptr;
    void* mResultContext = nullptr;
    DisconnectCallback mDisconnect = nullptr;
    void* mDisconnectContext = nullptr;
    double mSearchTimer = 0.0;
    SocketHandle mDiscovery = kInvalidSocket;
    HailCallback mHail = nullptr;
    void* mHailContext = nullptr;
    bool mLobbySettingsAttached = false;
    // The master copy of the hosted session's lobby settings.
    SmartPtr<LobbySettings> mLobbySettings;
    String mProfileName;
    SocketHandle mQuerySocket = kInvalidSocket;
    SlotReservations mReservations;
    bool mQueryWaiting = false;
    float mQueryWait = 0.0f;
    int32 mQueryResult = -1;
    SocketHandle mPartySocket = kInvalidSocket;
    uint8 mPartyBindAddress[4] = {0, 0, 0, 0};
    int32 mPartyState = MatchingServiceData::kPartyNone;
    bool mPartyHost = false;
    std::vector<PartyMember> mPartyMembers;
    String mPartyHostName;
    String mPartyHostAddress;
    float mPartyHeartbeat = 0.0f;
    float mPartySilence = 0.0f;
    PartyCallback mPartyCallback = nullptr;
    void* mPartyCallbackContext = nullptr;
    uint32 mPartyRefused = 0;
    int64 mPartyRefusalLogTicks = 0;
    uint32 mPartyRefusalsLeftOut = 0;
};

class WindowsMatchingService : public LanMatchingService {
public:
    ~WindowsMatchingService() override;
    void FindSessionsEx(const MatchingServiceData::SessionSearch& search, OnlineCallback callback,
                        void* context) override;
    void JoinSession(const MatchingServiceData::SessionPtr& session, bool flag, OnlineCallback callback,
                     void* context) override;
    using LanMatchingService::JoinSession;
    // Joins the game of the machine that sent the hail.
    void JoinSessionAtAddress(const LanDiscovery::HailRecord& hail, bool flag, OnlineCallback callback,
                              void* context);

protected:
    void CreateHostedSession(const MultiplayerData::MultiplayerSettings& settings) override;
    void CloseDiscoverySocket() override;
    bool ReadResponse(BitReader& reader, uint32 datagramBytes, const String& senderIp) override;
    bool CarriesGamePort() const override { return true; }
};

// The user name of this process (the password database), ASCII only.
String GetLocalUserName();

// Creates the matching service of this run and installs it, unless one is
// installed already (a test's); ShutdownMatchingService shuts down and
// removes the one it installed.
void CreateMatchingService();
void ShutdownMatchingService();
