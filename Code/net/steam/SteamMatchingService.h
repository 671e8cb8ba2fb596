#pragma once
// The matching service while Steam runs: a hosted session is a Steam lobby
// whose lobby data advertise the game; a search asks Steam for the lobby
// list and reads each lobby's data; joining enters the lobby, opens the
// peer-to-peer path to the host with a probe (net/steam/SteamProbe.h) and
// then asks the frame to connect to the host's address text
// ("address:27015.steamid"), which the Steam net driver reaches. The
// shared state and behaviour are those of LanMatchingService. Its Update is
// where the process pumps the Steamworks callbacks.
//
// Lobby data are checked before a found lobby counts: it needs a host name,
// a host id and an address that name valid individual Steam ids, a member
// limit of at least 1, a player count of 0 to that limit and at most
// kMaxLobbyRegions net regions; any other lobby is skipped.
#include "net/LanMatchingService.h"
#include "net/steam/SteamworksApi.h"

namespace MatchingServiceData {

class SteamSession : public Session {
public:
    using Session::Session;
    String GetHostOnlineId() const override;
    int32 Latency() const override { return -1; }
    String GetIpAddress() const override { return address; }
    std::shared_ptr<Session> Clone() const override { return std::make_shared<SteamSession>(*this); }
    uint64 GetLobbyId() const { return lobbyId; }

    uint64 hostId = 0;
    uint64 lobbyId = 0;
    String address;
    uint16 port = 27015;
};

}  // namespace MatchingServiceData

class SteamMatchingService : public LanMatchingService {
public:
    static constexpr int32 kMaxLobbyRegions = 32;
    static constexpr float kSearchSeconds = 10.0f;
    static constexpr float kProbeSeconds = 35.0f;

    // Registers the callbacks with the Steam library and reads a
    // "+connect_lobby" of the command line.
    explicit SteamMatchingService(const String& commandLine);
    ~SteamMatchingService() override;

    void Update(float seconds) override;
    void UpdateSessionSettings(const MultiplayerData::MultiplayerSettings& settings) override;
    void FindSessionsEx(const MatchingServiceData::SessionSearch& search, OnlineCallback callback,
                        void* context) override;
    void JoinSession(const MatchingServiceData::SessionPtr& session, bool flag, OnlineCallback callback,
                     void* context) override;
    using LanMatchingService::JoinSession;
    void EndSession(OnlineCallback callback, void* context) override;
    void LeaveSession(OnlineCallback callback, void* context) override;

    uint64 GetPendingLobby() const { return mPendingLobby; }
    bool IsInviteHandled() const { return mInviteHandled; }
    void SetInviteHandled(bool handled) { mInviteHandled = handled; }
    bool IsJoiningByRequest() const { return mJoiningByRequest; }
    // Asks for the data of the pending lobby; the join follows when they arrive.
    void JoinCommandLineLobby();
    // The same for the lobby of the command line at start-up, only the first
    // time it is asked for (by the first Update or the profile's sign-in).
    void JoinCommandLineLobbyOnce();
    void ResetLobbyState();
    void JoinPendingInvite();

    // The lobby of "+connect_lobby <id>" in a command line; 0 when there is
    // none or the id is not a lobby's.
    static uint64 ParseConnectLobby(const String& commandLine);
    // The command line of this process, its arguments separated by spaces.
    static String ProcessCommandLine();
    // Builds a lobby's session from its data; false when the data do not
    // describe a possible session.
    static bool ReadLobbySession(SteamworksApi& library, uint64 lobby, MatchingServiceData::SteamSession& out,
                                 bool withDetails);

protected:
    void CreateHostedSession(const MultiplayerData::MultiplayerSettings& settings) override;
    // Every match type while Steam runs.
    bool CanHostMatchType(int32) const override { return Library() != nullptr; }
    void CloseDiscoverySocket() override {}
    bool ReadResponse(BitReader&, uint32, const String&) override { return false; }
    // A member's online id (its Steam id in decimal) becomes a voice talker
    // of that id while the profile allows voice; it goes when the member
    // leaves (hosting, or outside any operation).
    bool OnMemberJoined(const String& name, const String& onlineId, bool privateSlot) override;
    void DropMemberVoice(const String& onlineId, bool privateSlot) override;
    void WriteResponse(BitWriter&) override {}

private:
    SteamworksApi* Library() const;
    MatchingServiceData::SteamSession* Current() const;
    void PublishLobbyData();
    void EvaluateLobbies();
    void ContinueJoin(bool ok);
    void ClosePeerSessions();
    void ConnectToSession();
    void QueueDisconnect(const char* key);

    void OnSteamServersConnected();
    void OnSteamServerConnectFailure();
    void OnSteamServersDisconnected(int32 result);
    void OnP2PSessionRequest(uint64 remote);
    void OnLobbyCreated(int32 result, uint64 lobby);
    void OnGameLobbyJoinRequested(uint64 lobby);
    void OnLobbyMatchList(uint32 count);
    void OnLobbyDataUpdate(uint64 lobby, bool success);
    void OnLobbyChatUpdate(uint64 lobby, uint64 changed, int32 flags);
    void OnLobbyEnter(uint64 lobby, int32 response);

    bool mRegistered = false;
    bool mInviteHandled = false;
    bool mSearching = false;
    bool mJoiningByRequest = false;
    bool mConnectFlag = false;
    bool mCommandLineAsked = false;
    uint64 mPendingLobby = 0;
    uint64 mCommandLineLobby = 0;
    float mSearchTime = 0.0f;
    int32 mExpectedLobbies = 0;
    int32 mSavedState = 0;
    float mProbeTimer = -1.0f;
    uint64 mProbedHost = ~uint64(0);
};

// The installed matching service when it is the Steam one; null otherwise.
SteamMatchingService* GetSteamMatchingService();
