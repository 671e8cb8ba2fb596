#include "net/steam/SteamMatchingService.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/RunEnv.h"
#include "net/LanDiscovery.h"
#include "net/NetAddress.h"
#include "net/SessionRequestQueue.h"
#include "net/VoiceMgr.h"
#include "net/steam/SteamProbe.h"
#include "net/steam/SteamService.h"

using MatchingServiceData::SessionPtr;
using MatchingServiceData::SteamSession;
using MultiplayerData::MultiplayerSettings;

namespace {

constexpr uint16 kSteamLobbyPort = 27015;

String DecimalText(uint64 value) { return String(std::to_string(value).c_str()); }
String SignedText(int64 value) { return String(std::to_string(value).c_str()); }

// A whole decimal number of the text; false for anything else.
bool ReadSteamDecimal(const String& text, uint64& out) {
    const char* begin = text.CStr();
    if (!*begin || *begin < '0' || *begin > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    if (errno == ERANGE || *end) return false;
    out = value;
    return true;
}

bool ReadSteamInt(const String& text, int64 low, int64 high, int32& out) {
    const char* begin = text.CStr();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (!*begin || errno == ERANGE || *end || value < low || value > high) return false;
    out = int32(value);
    return true;
}

// The compile date and time of the build: "Mmm dd yyyyhh:mm:ss".
String LobbyBuildStamp() {
    String stamp(__DATE__);
    stamp += __TIME__;
    return stamp;
}

}  // namespace

String MatchingServiceData::SteamSession::GetHostOnlineId() const { return DecimalText(hostId); }

SteamMatchingService* GetSteamMatchingService() {
    if (!MatchingServiceSeam::IsInstalled()) return nullptr;
    return dynamic_cast<SteamMatchingService*>(&MatchingServiceSeam::Get());
}

uint64 SteamMatchingService::ParseConnectLobby(const String& commandLine) {
    const char* word = std::strstr(commandLine.CStr(), "+connect_lobby");
    if (!word) return 0;
    const char* rest = word + std::strlen("+connect_lobby");
    if (!*rest) return 0;
    // The id runs to the next space; arguments after it are not part of it.
    const char* next = std::strchr(rest + 1, ' ');
    const std::string digits(rest + 1, next ? size_t(next - rest - 1) : std::strlen(rest + 1));
    uint64 id = 0;
    if (!ReadSteamDecimal(String(digits.c_str()), id)) return 0;
    // The id must be a lobby's of the public universe.
    return IsValidSteamLobbyId(id) && (id >> 56) == 1 ? id : 0;
}

String SteamMatchingService::ProcessCommandLine() {
    FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (!file) return String();
    char buffer[4096];
    const size_t read = std::fread(buffer, 1, sizeof(buffer), file);
    std::fclose(file);
    std::string line(buffer, read);
    for (char& c : line)
        if (c == '\0') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return String(line.c_str());
}

SteamMatchingService::SteamMatchingService(const String& commandLine) {
    if (SteamworksApi* library = SteamService::GetLibrary()) {
        mRegistered = true;
        auto on = [library, this](int32 id, SteamworksApi::CallbackHandler handler) {
            library->RegisterCallback(id, std::move(handler), this);
        };
        on(kSteamServersConnected, [this](const SteamCallback&) { OnSteamServersConnected(); });
        on(kSteamShutdown, [](const SteamCallback&) {
            gLogSys.Print(kLogWarning, "Steam: the Steam client shut down");
            SetExitCode(2);
        });
        on(kSteamServerConnectFailure, [this](const SteamCallback&) { OnSteamServerConnectFailure(); });
        on(kSteamServersDisconnected, [this](const SteamCallback& c) { OnSteamServersDisconnected(c.result); });
        on(kP2PSessionRequest, [this](const SteamCallback& c) { OnP2PSessionRequest(c.steamId); });
        on(kP2PSessionConnectFail, [](const SteamCallback&) {});
        on(kLobbyCreated, [this](const SteamCallback& c) { OnLobbyCreated(c.result, c.steamId); });
        on(kGameLobbyJoinRequested, [this](const SteamCallback& c) { OnGameLobbyJoinRequested(c.otherId); });
        on(kLobbyMatchList, [this](const SteamCallback& c) { OnLobbyMatchList(c.count); });
        on(kLobbyDataUpdate, [this](const SteamCallback& c) { OnLobbyDataUpdate(c.steamId, c.result == 1); });
        on(kLobbyChatUpdate, [this](const SteamCallback& c) { OnLobbyChatUpdate(c.otherId, c.steamId, c.result); });
        on(kLobbyEnter, [this](const SteamCallback& c) { OnLobbyEnter(c.steamId, c.result); });
    }
    mCommandLineLobby = ParseConnectLobby(commandLine);
    mPendingLobby = mCommandLineLobby;
    if (mPendingLobby)
        gLogSys.Print(kLogInfo, "MatchingService: lobby %s of the command line to join",
                      DecimalText(mPendingLobby).CStr());
}

SteamMatchingService::~SteamMatchingService() {
    SteamworksApi* library = SteamService::GetLibrary();
    if (!mRegistered || !library) return;
    for (int32 id : {kSteamServersConnected, kSteamShutdown, kSteamServerConnectFailure, kSteamServersDisconnected,
                     kP2PSessionRequest, kP2PSessionConnectFail, kLobbyCreated, kGameLobbyJoinRequested,
                     kLobbyMatchList, kLobbyDataUpdate, kLobbyChatUpdate, kLobbyEnter})
        library->RegisterCallback(id, nullptr, this);
}

SteamworksApi* SteamMatchingService::Library() const {
    return SteamService::IsRunning() ? SteamService::GetLibrary() : nullptr;
}

SteamSession* SteamMatchingService::Current() const { return dynamic_cast<SteamSession*>(mSession.get()); }

void SteamMatchingService::QueueDisconnect(const char* key) {
    SessionRequest request;
    request.kind = kSessionRequestDisconnect;
    request.text = key;
    SessionRequestQueueSeam::Get().Push(request);
}

void SteamMatchingService::ConnectToSession() {
    SessionRequest request;
    request.kind = kSessionRequestConnect;
    request.text = mSession ? mSession->GetIpAddress() : String();
    request.flag = mConnectFlag;
    gLogSys.Print(kLogInfo, "MatchingService: connecting to the lobby's host at %s", request.text.CStr());
    SessionRequestQueueSeam::Get().Push(request);
}

// ---- hosting ----

void SteamMatchingService::CreateHostedSession(const MultiplayerSettings& settings) {
    mResults.clear();
    MultiplayerSettings copy = settings;
    if (copy.reconnectId == -1) copy.reconnectId = GenerateReconnectId();
    auto session = std::make_shared<SteamSession>(copy, mProfileName);
    SteamworksApi* library = Library();
    if (!library || !library->CreateLobby(copy.privateSlots != 0 ? 0 : 2, copy.maxPlayers)) {
        gLogSys.Print(kLogWarning, "MatchingService: Steam refused to create a lobby of %d", int(copy.maxPlayers));
        ReportResult(false);
        return;
    }
    session->hostId = library->GetSteamID();
    mSession = session;
    mState = kMatchingCreatingSession;
    mHost = true;
    ReportResult(true);
}

void SteamMatchingService::OnLobbyCreated(int32 result, uint64 lobby) {
    SteamSession* session = Current();
    if (!session) return;
    if (result != 1) {
        gLogSys.Print(kLogWarning, "MatchingService: the lobby could not be created (result %d)", int(result));
        mSession.reset();
        mState = kMatchingNone;
        ReportResult(false);
        return;
    }
    session->lobbyId = lobby;
    mState = kMatchingWaitingForPlayers;
    gLogSys.Print(kLogInfo, "MatchingService: hosting Steam lobby %s", DecimalText(lobby).CStr());
    if (mHost) {
        StoreReconnectInfo(session->settings);
        PublishLobbyData();
    }
}

void SteamMatchingService::PublishLobbyData() {
    SteamSession* session = Current();
    SteamworksApi* library = Library();
    if (!session || !library || mState == kMatchingCreatingSession || !session->lobbyId) return;
    const MultiplayerSettings& settings = session->settings;
    NetAddress local;
    local.GetLocalAddress();
    String address;
    char text[64];
    FormatString(text, sizeof(text), "%u.%u.%u.%u:%u.", unsigned(local.mAddress[0]), unsigned(local.mAddress[1]),
                 unsigned(local.mAddress[2]), unsigned(local.mAddress[3]), unsigned(kSteamLobbyPort));
    address = text;
    address += DecimalText(library->GetSteamID());
    String regions;
    for (const String& region : settings.netRegions) {
        if (region.IsEmpty()) continue;
        if (!regions.IsEmpty()) regions += ",";
        regions += region;
    }
    const std::pair<const char*, String> data[] = {
        {"gameServerIp", address},
        {"wantsToHost", String(session->allowJoin ? "1" : "0")},
        {"wantsToJoin", String(session->desireJoin ? "1" : "0")},
        {"gameMode", SignedText(settings.gameModeId)},
        {"reconnectId", DecimalText(uint64(settings.reconnectId))},
        {"map", settings.maps.empty() ? String() : settings.maps.front()},
        {"netRegion", regions},
        {"buildDateTime", LobbyBuildStamp()},
        {"serverName", library->GetPersonaName()},
        {"playerCount", SignedText(int64(session->filledPublic) + session->filledPrivate)},
        {"gameHostId", DecimalText(library->GetSteamID())},
    };
    for (const auto& [key, value] : data) library->SetLobbyData(session->lobbyId, key, value.CStr());
}

void SteamMatchingService::UpdateSessionSettings(const MultiplayerSettings& settings) {
    LanMatchingService::UpdateSessionSettings(settings);
    if (mHost) PublishLobbyData();
}

void SteamMatchingService::OnP2PSessionRequest(uint64 remote) {
    SteamSession* session = Current();
    SteamworksApi* library = Library();
    if (!session || !library) return;
    const int32 members = library->GetNumLobbyMembers(session->lobbyId);
    for (int32 i = 0; i < members; ++i) {
        if (library->GetLobbyMemberByIndex(session->lobbyId, i) == remote) {
            library->AcceptP2PSessionWithUser(remote);
            return;
        }
    }
    gLogSys.Print(kLogInfo, "MatchingService: peer-to-peer request of %s, not a member of the lobby, left unanswered",
                  DecimalText(remote).CStr());
}

// ---- searching ----

void SteamMatchingService::FindSessionsEx(const MatchingServiceData::SessionSearch& search, OnlineCallback callback,
                                          void* context) {
    LanMatchingService::FindSessionsEx(search, callback, context);
    mResults.clear();
    SteamworksApi* library = Library();
    if (!library || !library->RequestLobbyList()) {
        ReportResult(false);
        return;
    }
    mSearching = true;
    mSearchTime = 0.0f;
    mExpectedLobbies = 0;
    mState = kMatchingFindingSessions;
}

void SteamMatchingService::OnLobbyMatchList(uint32 count) {
    if (!mSearching) return;
    SteamworksApi* library = Library();
    // Steam's count is bounded by what the results can hold.
    mExpectedLobbies = int32(std::min<uint32>(count, 256));
    if (mExpectedLobbies == 0 || !library) {
        EvaluateLobbies();
        return;
    }
    const int32 expected = mExpectedLobbies;
    for (int32 i = 0; i < expected; ++i) {
        if (!library->RequestLobbyData(library->GetLobbyByIndex(i))) --mExpectedLobbies;
    }
    if (int32(mResults.size()) >= mExpectedLobbies && mSearching) EvaluateLobbies();
}

bool SteamMatchingService::ReadLobbySession(SteamworksApi& library, uint64 lobby, SteamSession& out,
                                            bool withDetails) {
    SteamSession session(kMatchNormal);
    session.lobbyId = lobby;
    session.port = kSteamLobbyPort;
    session.address = library.GetLobbyData(lobby, "gameServerIp");
    session.hostName = library.GetLobbyData(lobby, "serverName");
    session.settings.maxPlayers = library.GetLobbyMemberLimit(lobby);
    NetAddress address;
    const bool addressOk = address.Parse(session.address.CStr(), NetAddressLookup::kNoNameLookup) &&
                           IsValidSteamIndividualId(address.mSteamId);
    int64 reconnect = 0;
    uint64 reconnectBits = 0;
    if (ReadSteamDecimal(library.GetLobbyData(lobby, "reconnectId"), reconnectBits)) reconnect = int64(reconnectBits);
    else reconnect = -1;
    if (session.hostName.IsEmpty() || !addressOk ||
        !ReadSteamDecimal(library.GetLobbyData(lobby, "gameHostId"), session.hostId) ||
        !IsValidSteamIndividualId(session.hostId) || session.settings.maxPlayers < 1 ||
        !ReadSteamInt(library.GetLobbyData(lobby, "playerCount"), 0, session.settings.maxPlayers,
                      session.filledPublic) ||
        !ReadSteamInt(library.GetLobbyData(lobby, "gameMode"), std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max(), session.settings.gameModeId))
        return false;
    session.settings.reconnectId = reconnect;
    if (withDetails) {
        const String map = library.GetLobbyData(lobby, "map");
        session.settings.maps.push_back(map);
        const String regions = library.GetLobbyData(lobby, "netRegion");
        const std::string text(regions.CStr());
        if (!text.empty()) {
            if (std::count(text.begin(), text.end(), ',') + 1 > kMaxLobbyRegions) return false;
            size_t start = 0;
            for (;;) {
                const size_t comma = text.find(',', start);
                session.settings.netRegions.push_back(String(text.substr(start, comma - start).c_str()));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        session.allowJoin = library.GetLobbyData(lobby, "wantsToHost") == String("1");
        session.desireJoin = library.GetLobbyData(lobby, "wantsToJoin") == String("1");
    }
    out = std::move(session);
    return true;
}

void SteamMatchingService::OnLobbyDataUpdate(uint64 lobby, bool success) {
    SteamworksApi* library = Library();
    if (!library) return;
    if (mState == kMatchingJoiningInvite && mPendingLobby && !mJoiningByRequest) {
        --mExpectedLobbies;
        if (mSearching && int32(mResults.size()) >= mExpectedLobbies) EvaluateLobbies();
        return;
    }
    SteamSession session(kMatchNormal);
    if (success && !ReadLobbySession(*library, lobby, session, true)) {
        gLogSys.Print(kLogWarning, "MatchingService: lobby %s has data that describe no session; skipped",
                      DecimalText(lobby).CStr());
        success = false;
    }
    if (success) {
        if (!mSearching) {
            if (mJoiningByRequest)
                JoinPendingInvite();
            else
                ResetLobbyState();
            return;
        }
        if (mSearch.gameModeId == -1 || mSearch.gameModeId == session.settings.gameModeId)
            mResults.push_back(std::make_shared<SteamSession>(std::move(session)));
        else
            --mExpectedLobbies;
        if (int32(mResults.size()) >= mExpectedLobbies) EvaluateLobbies();
        return;
    }
    if (mJoiningByRequest) {
        mState = kMatchingNone;
        mMessageText = "Menu/NoSessionFound";
        gLogSys.Print(kLogWarning, "MatchingService: the lobby to join was not found");
    }
    ResetLobbyState();
    if (mSearching) {
        --mExpectedLobbies;
        if (int32(mResults.size()) >= mExpectedLobbies) EvaluateLobbies();
    }
}

void SteamMatchingService::EvaluateLobbies() {
    // Ends the search in every case: a search made without a hosted session
    // would otherwise stay in its state and refuse every later one.
    mSearching = false;
    mSearchTime = 0.0f;
    mExpectedLobbies = 0;
    mState = kMatchingNone;
    SteamSession* session = Current();
    SteamworksApi* library = Library();
    if (session && library) {
        const String hostId = library->GetLobbyData(session->lobbyId, "gameHostId");
        String nearby("Nearby players: ");
        bool any = false;
        for (const SessionPtr& result : mResults) {
            if (result->GetHostOnlineId() == hostId) continue;
            nearby += "\"";
            nearby += result->hostName;
            nearby += "\"";
            if (result->allowJoin) nearby += "[H]";
            if (result->desireJoin) nearby += "[J]";
            any = true;
        }
        if (any) gLogSys.Print(kLogInfo, "%s", nearby.CStr());
        if (mHost) mState = kMatchingWaitingForPlayers;
    }
    ReportResult(true);
}

// ---- joining ----

void SteamMatchingService::JoinSession(const SessionPtr& session, bool flag, OnlineCallback callback,
                                       void* context) {
    LanMatchingService::JoinSession(session, flag, callback, context);
    const auto* steam = dynamic_cast<const SteamSession*>(session.get());
    SteamworksApi* library = Library();
    if (!steam || !library) {
        ReportResult(false);
        return;
    }
    mSession = steam->Clone();
    mHost = false;
    mConnectFlag = flag;
    if (!library->JoinLobby(steam->lobbyId)) ContinueJoin(false);
}

void SteamMatchingService::JoinPendingInvite() {
    SteamworksApi* library = Library();
    if (mPendingLobby && library) library->JoinLobby(mPendingLobby);
}

void SteamMatchingService::JoinCommandLineLobby() {
    SteamworksApi* library = Library();
    if (!mPendingLobby || !library) return;
    if (library->RequestLobbyData(mPendingLobby)) {
        mState = kMatchingJoiningInvite;
        mJoiningByRequest = true;
    } else {
        ResetLobbyState();
    }
}

void SteamMatchingService::JoinCommandLineLobbyOnce() {
    if (mCommandLineAsked || !mCommandLineLobby || !Library()) return;
    mCommandLineAsked = true;
    JoinCommandLineLobby();
}

void SteamMatchingService::ResetLobbyState() {
    mInviteHandled = false;
    mJoiningByRequest = false;
    mConnectFlag = false;
    mPendingLobby = 0;
    if (mState == kMatchingJoiningInvite) mState = mSavedState;
    mSavedState = 0;
}

void SteamMatchingService::OnGameLobbyJoinRequested(uint64 lobby) {
    ResetLobbyState();
    SteamworksApi* library = Library();
    if (!library || !IsValidSteamLobbyId(lobby)) {
        mMessageText = "Menu/NoSessionFound";
        return;
    }
    mSavedState = mState;
    mState = kMatchingJoiningInvite;
    mPendingLobby = library->RequestLobbyData(lobby) ? lobby : 0;
}

void SteamMatchingService::OnLobbyEnter(uint64 lobby, int32 response) {
    SteamworksApi* library = Library();
    const bool entered = response == 1;
    if (!mPendingLobby) {
        if (!mSession || entered) {
            if (!mHost && mSession) ContinueJoin(true);
        } else {
            DisableSessionReconnect();
            mSession.reset();
            mState = kMatchingNone;
            if (mHost)
                QueueDisconnect(response == 4 ? "Multiplayer/ServerFull" : "Menu/NoSessionFound");
            else
                ContinueJoin(false);
        }
        ResetLobbyState();
        return;
    }
    if (entered && library) {
        if (mSession) {
            library->LeaveLobby(Current() ? Current()->lobbyId : 0);
            ClosePeerSessions();
        }
        auto session = std::make_shared<SteamSession>(kMatchNormal);
        if (ReadLobbySession(*library, lobby, *session, false)) {
            mSession = session;
            mHost = false;
            ContinueJoin(true);
        } else {
            gLogSys.Print(kLogWarning, "MatchingService: lobby %s has data that describe no session",
                          DecimalText(lobby).CStr());
            library->LeaveLobby(lobby);
            mSession.reset();
            mState = kMatchingNone;
        }
    } else {
        mJoinFailureText = response == 4 ? "Multiplayer/ServerFull" : "Menu/NoSessionFound";
        gLogSys.Print(kLogWarning, "MatchingService: the lobby could not be entered (%s)", mJoinFailureText.CStr());
        if (!mSession) mState = kMatchingNone;
    }
    ResetLobbyState();
    // An accepted invitation connects with the join flag set; the reset above
    // must not take it from the join that is under way.
    if (entered && mSession && !mHost) mConnectFlag = true;
}

bool SteamMatchingService::OnMemberJoined(const String&, const String& onlineId, bool) {
    if (mHost) PublishLobbyData();
    SteamworksApi* library = Library();
    if (!library || !ProfileAllowsVoice()) return true;
    uint64 id = 0;
    for (const char* c = onlineId.CStr(); *c; ++c) {
        if (*c < '0' || *c > '9' || id > (~uint64(0) - 9) / 10) {
            id = 0;
            break;
        }
        id = id * 10 + uint64(*c - '0');
    }
    if (!IsValidSteamIndividualId(id)) {
        gLogSys.Print(kLogWarning, "MatchingService: the member id \"%s\" is no Steam id; no voice for it",
                      onlineId.CStr());
        return true;
    }
    VoiceMgr& voice = VoiceMgrSeam::Get();
    if (voice.IsTalkerActive(onlineId)) return true;
    VoiceEndpoint endpoint;
    endpoint.peerId = id;
    if (id == library->GetSteamID())
        voice.RegisterLocalTalker(onlineId, endpoint);
    else
        voice.RegisterRemoteTalker(onlineId, endpoint);
    return true;
}

void SteamMatchingService::DropMemberVoice(const String& onlineId, bool) {
    if (mHost) PublishLobbyData();
    VoiceMgr& voice = VoiceMgrSeam::Get();
    if (!voice.IsTalkerActive(onlineId) || !(mHost || mState == kMatchingNone)) return;
    if (voice.IsTalkerLocal(onlineId))
        voice.UnregisterLocalTalker(onlineId);
    else
        voice.UnregisterRemoteTalker(onlineId);
}

void SteamMatchingService::ContinueJoin(bool ok) {
    SteamworksApi* library = Library();
    if (!ok || !library || !mSession) {
        mSession.reset();
        mState = kMatchingNone;
        ReportResult(false);
        return;
    }
    if (mState == kMatchingWaitingForPlayers) return;
    NetAddress address;
    address.Parse(mSession->GetIpAddress().CStr(), NetAddressLookup::kNoNameLookup);
    mProbedHost = address.mSteamId;
    SendSteamProbe(*library, mProbedHost);
    mProbeTimer = kProbeSeconds;
}

void SteamMatchingService::OnLobbyChatUpdate(uint64 lobby, uint64 changed, int32 flags) {
    SteamSession* session = Current();
    SteamworksApi* library = Library();
    if (!session || !library || flags == 1 || lobby != session->lobbyId) return;
    if (mHost) {
        library->CloseP2PSessionWithUser(changed);
        return;
    }
    if (mPendingLobby) return;
    const uint64 owner = library->GetLobbyOwner(session->lobbyId);
    if (owner != session->hostId || owner == library->GetSteamID()) {
        DisableSessionReconnect();
        mMessageText = "Multiplayer/MatchingServerDisconnected_Windows";
        ReportResult(false);
        QueueDisconnect("Multiplayer/MatchingServerDisconnected_Windows");
    }
}

void SteamMatchingService::ClosePeerSessions() {
    SteamSession* session = Current();
    SteamworksApi* library = Library();
    if (!session || !library) return;
    if (mHost) {
        const int32 members = library->GetNumLobbyMembers(session->lobbyId);
        std::vector<uint64> ids;
        for (int32 i = 0; i < members; ++i) ids.push_back(library->GetLobbyMemberByIndex(session->lobbyId, i));
        for (uint64 id : ids) library->CloseP2PSessionWithUser(id);
        return;
    }
    library->CloseP2PSessionWithUser(IsValidSteamIndividualId(session->hostId)
                                         ? session->hostId
                                         : library->GetLobbyOwner(session->lobbyId));
}

void SteamMatchingService::EndSession(OnlineCallback callback, void* context) {
    StoreCallback(callback, context);
    mState = kMatchingNone;
    ReportResult(true);
}

void SteamMatchingService::LeaveSession(OnlineCallback callback, void* context) {
    SteamworksApi* library = Library();
    if (SteamSession* session = Current(); session && library) {
        ClosePeerSessions();
        library->LeaveLobby(session->lobbyId);
    }
    mProbeTimer = -1.0f;
    mSearching = false;
    LanMatchingService::LeaveSession(nullptr, nullptr);
    ResetLobbyState();
    StoreCallback(callback, context);
    ReportResult(true);
}

// ---- Steam servers ----

void SteamMatchingService::OnSteamServersConnected() {
    if (mHost && mSession) PublishLobbyData();
}

void SteamMatchingService::OnSteamServerConnectFailure() {
    DisableSessionReconnect();
    mMessageText = "Multiplayer/MatchingServerDisconnected_Windows";
    ReportResult(false);
}

void SteamMatchingService::OnSteamServersDisconnected(int32 result) {
    if (result == 6) {
        gLogSys.Print(kLogWarning, "Steam: logged in elsewhere");
        return;
    }
    DisableSessionReconnect();
    mMessageText = "Multiplayer/MatchingServerDisconnected_Windows";
    ReportResult(false);
    if (mSession) QueueDisconnect("Multiplayer/MatchingServerDisconnected_Windows");
}

// ---- frame ----

void SteamMatchingService::Update(float seconds) {
    LanMatchingService::Update(seconds);
    if (SteamService* steam = SteamService::Get()) steam->RunCallbacks(seconds);
    SteamworksApi* library = Library();
    if (!library) return;
    // The lobby of the command line is looked for once the service runs.
    JoinCommandLineLobbyOnce();
    if (mSearching) {
        mSearchTime += seconds;
        if (mSearchTime > kSearchSeconds) EvaluateLobbies();
    }
    // A host answers every probe: only members of its lobby get their
    // packets through, and an unanswered probe would hold each join for
    // kProbeSeconds.
    if (mHost && mSession) AnswerSteamProbes(*library);
    if (mProbeTimer > 0.0f && mSession) {
        if (ReadSteamProbeAnswers(*library, mProbedHost)) mProbeTimer = 0.0f;
        mProbeTimer -= seconds;
        if (mProbeTimer <= 0.0f) {
            mState = kMatchingWaitingForPlayers;
            mResults.clear();
            mProbeTimer = -1.0f;
            ConnectToSession();
            ReportResult(true);
        }
    }
}
