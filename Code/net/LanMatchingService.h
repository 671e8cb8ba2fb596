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

protected:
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
