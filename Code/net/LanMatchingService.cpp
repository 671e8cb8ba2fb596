#include "net/LanMatchingService.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Base/Digest.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Random.h"
#include "net/BitStream.h"
#include "net/PlayerProfile.h"
#include "net/SessionRequestQueue.h"
#include "net/VoiceMgr.h"
#include "net/steam/SteamMatchingService.h"
#include "net/steam/SteamService.h"
#include "types/ObjectRole.h"
#include "types/Setting.h"

using MatchingServiceData::Session;
using MatchingServiceData::SessionPtr;
using MatchingServiceData::WindowsSession;
using MultiplayerData::MultiplayerSettings;

namespace {

BoolSetting gHostB("MatchingService", "HostB", 0, false);
BoolSetting gDoNotVerifyBuildLabel("MatchingService", "DoNotVerifyBuildLabel", 0, false);
BoolSetting gLimitQuickMatchConnections("MatchingService", "LimitQuickMatchConnections", 0, false);
StringSetting gBroadcastAddress("MatchingService", "BroadcastAddress", 0, String("255.255.255.255"));
UInt16Setting gHostPortA("MatchingService", "HostPortA", 0, 50157);
UInt16Setting gSearchPort("MatchingService", "SearchPort", 0, 50158);
UInt16Setting gHostPortB("MatchingService", "HostPortB", 0, 50159);
UInt16Setting gSlotQueryPort("MatchingService", "SlotQueryPort", 0, kSlotQueryPort);

constexpr double kSearchSeconds = 1.5;
constexpr uint16 kDefaultGamePort = 3960;
constexpr uint16 kSteamGamePort = 27015;

String DottedText(const SocketAddressV4& address) {
    char text[32];
    FormatString(text, sizeof(text), "%u.%u.%u.%u", unsigned(address.bytes[0]), unsigned(address.bytes[1]),
                 unsigned(address.bytes[2]), unsigned(address.bytes[3]));
    return String(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// LanMatchingService

LanMatchingService::LanMatchingService() { mReconnectSearch.reconnectId = -1; }

LanMatchingService::~LanMatchingService() {
    if (mDiscovery != kInvalidSocket) CloseSocketHandle(mDiscovery);
    mDiscovery = kInvalidSocket;
    CloseQuerySocket();
    ClosePartySocket();
}

void LanMatchingService::StoreCallback(OnlineCallback callback, void* context) {
    ClearStatusTexts();
    mResult = callback;
    mResultContext = context;
}

void LanMatchingService::ReportResult(bool ok) {
    if (!ok) ShutdownVoiceMgr();
    if (!ok && mDiscovery != kInvalidSocket) {
        CloseSocketHandle(mDiscovery);
        mDiscovery = kInvalidSocket;
    }
    // Invoked once: a completion that starts another operation stores its own.
    OnlineCallback callback = mResult;
    void* context = mResultContext;
    mResult = nullptr;
    mResultContext = nullptr;
    if (callback) callback(context, ok ? 1u : 0u);
}

void LanMatchingService::HostSession(const MultiplayerSettings& settings, OnlineCallback callback, void* context) {
    ClearStatusTexts();
    // The variant says which match types it can host.
    if (!CanHostMatchType(settings.matchType) || mState == kMatchingJoiningSession ||
        mState == kMatchingJoiningInvite) {
        if (callback) callback(context, 0);
        return;
    }
    MultiplayerSettings copy = settings;
    if (copy.matchType == kMatchRanked) copy.privateSlots = 0;
    StoreCallback(callback, context);
    // Voice chat starts afresh for a new session (the LAN kind over its own
    // socket), when the player may talk.
    if ((copy.matchType == kMatchLan || ProfileAllowsVoice()) && !mSession) {
        ShutdownVoiceMgr();
        VoiceMgr::Create(copy.matchType == kMatchLan);
    }
    CreateHostedSession(copy);
    // A machine with its party socket up answers slot queries for its game.
    if (mHost && mSession && mPartySocket != kInvalidSocket) OpenHostQuerySocket();
}

void LanMatchingService::FindSessionsEx(const MatchingServiceData::SessionSearch& search, OnlineCallback callback,
                                        void* context) {
    StoreCallback(callback, context);
    mSearch = search;
}

std::vector<SessionPtr> LanMatchingService::GetSearchResults() const {
    std::vector<SessionPtr> results;
    for (const SessionPtr& session : mResults) {
        if (gLimitQuickMatchConnections.Get() &&
            !std::strstr(session->hostName.CStr(), mProfileName.CStr()))
            continue;
        results.push_back(session);
    }
    // The fullest first; equally full ones by latency; the rest keep their order.
    std::stable_sort(results.begin(), results.end(), [](const SessionPtr& a, const SessionPtr& b) {
        if (a->GetFilledSlots() != b->GetFilledSlots()) return a->GetFilledSlots() > b->GetFilledSlots();
        return a->Latency() < b->Latency();
    });
    return results;
}

void LanMatchingService::JoinSession(const SessionPtr& session, bool, OnlineCallback callback, void* context) {
    StoreCallback(callback, context);
    // Voice chat restarts for the joined session, unless the player may not
    // talk in a session that is not a LAN one (the join goes on).
    if (!session) return;
    const bool lan = session->settings.matchType == kMatchLan;
    if (!lan && !ProfileAllowsVoice()) return;
    ShutdownVoiceMgr();
    VoiceMgr::Create(lan);
}

bool LanMatchingService::ProfileAllowsVoice() {
    PlayerProfile* profile = GetPlayerProfileMgr().GetPlayerProfile(0);
    return profile && profile->IsVoiceAllowed();
}

namespace {
void QueueSessionRequest(int32 kind) {
    SessionRequest request;
    request.kind = kind;
    SessionRequestQueueSeam::Get().Push(request);
}
}  // namespace

void LanMatchingService::OpenLobby(const MultiplayerSettings& settings) {
    mLobbySettingsAttached = false;
    HostSession(settings, nullptr, nullptr);
    if (mSession) QueueSessionRequest(kSessionRequestOpenLobby);
}

void LanMatchingService::CloseLobby() {
    if (mHost) QueueSessionRequest(kSessionRequestCloseLobby);
}

void LanMatchingService::JoinLobby(const SessionPtr& session) {
    mLobbyJoin = true;
    JoinSession(session, false, nullptr, nullptr);
}

void LanMatchingService::LeaveLobby() {
    if (!mHost) QueueSessionRequest(kSessionRequestLeaveLobby);
}

void LanMatchingService::UpdateSessionSettings(const MultiplayerSettings& settings) {
    if (!mSession) return;
    if (mLobbySettings && IsMasterRole(mLobbySettings->mRole)) mLobbySettings->SetSettings(settings);
    mSession->UpdateSettings(settings);
}

SmartPtr<Object> LanMatchingService::AttachLobbySettings() {
    if (!mHost || !mSession) return SmartPtr<Object>();
    mLobbySettingsAttached = true;
    mLobbySettings = NewObject<LobbySettings>(LobbySettings::GetTypeDesc());
    if (!mLobbySettings) return SmartPtr<Object>();
    mLobbySettings->mRole = 1;
    mLobbySettings->SetSettings(mSession->settings);
    return SmartPtr<Object>(mLobbySettings);
}

void LanMatchingService::EndSession(OnlineCallback callback, void* context) {
    StoreCallback(callback, context);
    mState = kMatchingEndingSession;
    ReportResult(true);
}

void LanMatchingService::StartSession(OnlineCallback callback, void* context) {
    StoreCallback(callback, context);
    if (mState == kMatchingStartingSession) return;
    mState = kMatchingSessionStarted;
    ReportResult(true);
}

void LanMatchingService::LeaveSession(OnlineCallback callback, void* context) {
    if (mHost && mSession && mSession->GetFilledSlots() < 2) mReconnectSearch.reconnectId = -1;
    StoreCallback(callback, context);
    ShutdownVoiceMgr();
    if (mDiscovery != kInvalidSocket) {
        CloseSocketHandle(mDiscovery);
        mDiscovery = kInvalidSocket;
    }
    mSearchTimer = 0.0;
    mResults.clear();
    mHost = false;
    mLobbySettingsAttached = false;
    mLobbySettings = SmartPtr<LobbySettings>();
    mState = kMatchingDeletingSession;
    mSession.reset();
    ReportResult(true);
    mState = kMatchingNone;
}

void LanMatchingService::Shutdown() {
    LeaveSession(nullptr, nullptr);
    // Each pass either ends the remaining work or leaves the state as it is;
    // bounded so that a state no update leaves cannot hold the shutdown.
    for (int32 pass = 0; pass < 100 && mState != kMatchingNone; ++pass) Update(1.0f);
    mState = kMatchingNone;
    LeavePartySession();
    ClosePartySocket();
    CloseQuerySocket();
    mResult = nullptr;
    mDisconnect = nullptr;
    mHail = nullptr;
}

bool LanMatchingService::AddSessionPlayer(const String& name, const String& onlineId, bool privateSlot) {
    ClearStatusTexts();
    const bool counted = mHost && mSession;
    if (counted) {
        const int64 limit = privateSlot ? int64(mSession->settings.privateSlots) + 1
                                        : int64(mSession->settings.maxPlayers) - mSession->settings.privateSlots - 1;
        const int64 filled = privateSlot ? mSession->filledPrivate : mSession->filledPublic;
        if (filled >= limit) return false;
    }
    if (!OnMemberJoined(name, onlineId, privateSlot)) return false;
    if (!counted) return true;
    ++(privateSlot ? mSession->filledPrivate : mSession->filledPublic);
    UpdateSessionSettings(mSession->settings);
    return true;
}

void LanMatchingService::RemoveSessionPlayer(const String& onlineId, bool privateSlot) {
    ClearStatusTexts();
    DropMemberVoice(onlineId, privateSlot);
    if (!mSession) return;
    if (mHost) {
        int32& filled = privateSlot ? mSession->filledPrivate : mSession->filledPublic;
        if (filled > 0) --filled;
    }
    UpdateSessionSettings(mSession->settings);
}

uint16 LanMatchingService::GetGamePort() const {
    if (SteamService::IsRunning()) return kSteamGamePort;
    if (const Setting* setting = FindSetting("Net", "Port"))
        if (const auto* port = dynamic_cast<const UInt16Setting*>(setting)) return port->Get();
    return kDefaultGamePort;
}

void LanMatchingService::DisconnectPlayer(int32 connection) {
    if (mDisconnect) mDisconnect(mDisconnectContext, connection);
}

bool LanMatchingService::IsSessionReconnectAvailable() const {
    const uint64 id = uint64(mReconnectSearch.reconnectId);
    return (uint32(id >> 32) & uint32(id)) != 0xFFFFFFFFu;
}

int64 LanMatchingService::GenerateReconnectId() const {
    const uint32 high = Crc32(mProfileName.CStr(), mProfileName.Length());
    const uint32 low = RandomInt(4294967294u);
    return int64((uint64(high) << 32) | low);
}

void LanMatchingService::StoreReconnectInfo(const MultiplayerSettings& settings) {
    mReconnectSearch.wantMap = mReconnectSearch.wantPlayers = false;
    mReconnectSearch.wantScoreLimit = mReconnectSearch.wantTimeLimit = false;
    mReconnectSearch.wantReconnect = true;
    mReconnectSearch.matchType = kMatchNormal;
    mReconnectSearch.gameModeId = settings.gameModeId;
    mReconnectSearch.reconnectId = settings.reconnectId;
}

// ---- discovery ----

SocketAddressV4 LanMatchingService::BroadcastDestination() const {
    SocketAddressV4 to;
    if (!ParseIPv4(gBroadcastAddress.Get().CStr(), to.bytes)) {
        gLogSys.Print(kLogWarning, "MatchingService.BroadcastAddress \"%s\" is not an IPv4 address; using 255.255.255.255",
                      gBroadcastAddress.Get().CStr());
        to.bytes[0] = to.bytes[1] = to.bytes[2] = to.bytes[3] = 255;
    }
    // A host listens on the port its HostB value picks; seeks and hails go to
    // the other one.
    to.port = gHostB.Get() ? gHostPortA.Get() : gHostPortB.Get();
    return to;
}

bool LanMatchingService::OpenDiscoverySocket(bool listen) {
    if (mDiscovery != kInvalidSocket) CloseSocketHandle(mDiscovery);
    // A search that was running ends with its socket: its timer must not
    // close the socket opened now.
    mSearchTimer = 0.0;
    mDiscovery = OpenUdpSocket();
    if (mDiscovery == kInvalidSocket) return false;
    SocketAddressV4 local;
    local.port = listen ? (gHostB.Get() ? gHostPortB.Get() : gHostPortA.Get()) : gSearchPort.Get();
    // The reuse option is set only once bound, so that a second host or
    // searcher of one machine fails to bind instead of sharing the port.
    const bool ok = BindSocket(mDiscovery, local) && SetSocketNonBlocking(mDiscovery) == 0 &&
                    EnableAddressReuse(mDiscovery) && (listen || EnableBroadcast(mDiscovery));
    if (!ok) {
        gLogSys.Print(kLogWarning, "MatchingService: the discovery socket on port %u could not be opened: %s",
                      unsigned(local.port), DescribeSocketError(GetSocketError()).CStr());
        CloseSocketHandle(mDiscovery);
        mDiscovery = kInvalidSocket;
        return false;
    }
    return true;
}

uint16 LanMatchingService::GetDiscoveryPort() const {
    SocketAddressV4 address;
    if (mDiscovery == kInvalidSocket || !GetSocketAddress(mDiscovery, address)) return 0;
    return address.port;
}

void LanMatchingService::CloseDiscoverySocket() {
    if (mDiscovery != kInvalidSocket) CloseSocketHandle(mDiscovery);
    mDiscovery = kInvalidSocket;
}

bool LanMatchingService::BroadcastSeek() {
    if (!OpenDiscoverySocket(false)) return false;
    BitWriter writer;
    LanDiscovery::WriteSeek(writer);
    const InlineArray<uint8, 1024>& bytes = writer.GetBuffer();
    const int32 sent = SendDatagram(mDiscovery, bytes.Data(), uint32(bytes.Size()), BroadcastDestination());
    if (sent != int32(bytes.Size())) {
        gLogSys.Print(kLogWarning, "MatchingService: the search could not be sent: %s",
                      DescribeSocketError(GetSocketError()).CStr());
        return false;
    }
    mSearchTimer = kSearchSeconds;
    return true;
}

void LanMatchingService::SendHail(const float position[4], const String& text) {
    if (!OpenDiscoverySocket(false)) return;
    BitWriter writer;
    LanDiscovery::WriteHail(writer, position, text, CarriesGamePort(), mHostPort);
    const InlineArray<uint8, 1024>& bytes = writer.GetBuffer();
    if (SendDatagram(mDiscovery, bytes.Data(), uint32(bytes.Size()), BroadcastDestination()) != int32(bytes.Size()))
        gLogSys.Print(kLogWarning, "MatchingService: a hail could not be sent: %s",
                      DescribeSocketError(GetSocketError()).CStr());
}

void LanMatchingService::WriteResponse(BitWriter& writer) {
    LanDiscovery::WriteResponse(writer, *mSession, CarriesGamePort(), mHostPort);
}

bool LanMatchingService::ReadResponse(BitReader& reader, uint32 datagramBytes, const String&) {
    Session session;
    return LanDiscovery::ReadResponse(reader, datagramBytes, !gDoNotVerifyBuildLabel.Get(), session, false, nullptr);
}

void LanMatchingService::ReceiveDiscovery() {
    uint8 datagram[LanDiscovery::kReceiveBytes];
    uint32 size = 0;
    SocketAddressV4 from;
    if (ReceiveDatagram(mDiscovery, datagram, sizeof(datagram), size, from) != ReceiveResult::kReceived) return;
    BitReader reader;
    reader.SetSource(datagram, size);
    uint32 kind = 0;
    if (!LanDiscovery::ReadKind(reader, kind)) return;
    switch (kind) {
    case LanDiscovery::kSeekPacket: {
        // Only a hosted session is described; a searcher that hears a seek
        // stays silent.
        if (!mHost || !mSession) return;
        if (!LanDiscovery::ReadSeek(reader, size, !gDoNotVerifyBuildLabel.Get())) return;
        BitWriter writer;
        WriteResponse(writer);
        const InlineArray<uint8, 1024>& bytes = writer.GetBuffer();
        SendDatagram(mDiscovery, bytes.Data(), uint32(bytes.Size()), from);
        return;
    }
    case LanDiscovery::kResponsePacket:
        // Responses count only while a search runs, up to its result limit.
        if (mState != kMatchingFindingSessions || mSearchTimer <= 0.0) return;
        if (mSearch.maxResults >= 0 && mResults.size() >= size_t(mSearch.maxResults)) return;
        ReadResponse(reader, size, DottedText(from));
        return;
    case LanDiscovery::kHailPacket: {
        LanDiscovery::HailRecord hail;
        if (!LanDiscovery::ReadHail(reader, hail, CarriesGamePort())) return;
        hail.senderIp = DottedText(from);
        if (mHail) mHail(mHailContext, hail);
        return;
    }
    default:
        return;
    }
}

void LanMatchingService::RunSearchTimer(float seconds) {
    if (mSearchTimer <= 0.0) return;
    const double left = mSearchTimer - double(seconds);
    // Rounding of the subtractions must not leave a search a frame too long.
    if (left <= std::max(1e-6, 1e-6 * mSearchTimer)) {
        mSearchTimer = 0.0;
        CloseDiscoverySocket();
        return;
    }
    mSearchTimer = left;
}

void LanMatchingService::Update(float seconds) {
    if (mHost && mHostPort == 0) return;
    if (mDiscovery != kInvalidSocket) {
        ReceiveDiscovery();
        if (mDiscovery != kInvalidSocket) RunSearchTimer(seconds);
    }
    if (mQuerySocket != kInvalidSocket) ProcessSlotQueries(seconds);
    if (mPartySocket != kInvalidSocket) UpdateParty(seconds);
}

// ---- slot queries ----

bool LanMatchingService::OpenQuerySocket() {
    if (mQuerySocket != kInvalidSocket) return true;
    mQuerySocket = OpenUdpSocket();
    SocketAddressV4 local;
    local.port = mHost ? gSlotQueryPort.Get() : 0;
    if (mQuerySocket == kInvalidSocket || !BindSocket(mQuerySocket, local) || SetSocketNonBlocking(mQuerySocket) != 0) {
        gLogSys.Print(kLogWarning, "MatchingService: no slot query socket on port %u (%s)", unsigned(local.port),
                      DescribeSocketError(GetSocketError()).CStr());
        CloseQuerySocket();
        return false;
    }
    return true;
}

void LanMatchingService::OpenHostQuerySocket() {
    if (!mHost) return;
    // A socket opened before hosting (to ask another host) is on a port of
    // the system's choice: the host's one listens at the query port.
    if (mQuerySocket != kInvalidSocket && GetQuerySocketPort() == gSlotQueryPort.Get()) return;
    CloseQuerySocket();
    OpenQuerySocket();
}

void LanMatchingService::CloseQuerySocket() {
    if (mQuerySocket != kInvalidSocket) CloseSocketHandle(mQuerySocket);
    mQuerySocket = kInvalidSocket;
    mQueryWaiting = false;
    mQueryWait = 0.0f;
    mReservations.Clear();
}

uint16 LanMatchingService::GetQuerySocketPort() const {
    SocketAddressV4 bound;
    if (mQuerySocket == kInvalidSocket || !GetSocketAddress(mQuerySocket, bound)) return 0;
    return bound.port;
}

bool LanMatchingService::RunQuery(const String& hostAddressText, const String& name, int32 slots) {
    SocketAddressV4 to;
    if (!OpenQuerySocket() || !DecodeAddressText(hostAddressText, to.bytes)) {
        OnQueryResult(2);
        return false;
    }
    to.port = gSlotQueryPort.Get();
    const String text = BuildSlotQuery(name, slots);
    // The text goes with its terminating zero.
    if (SendDatagram(mQuerySocket, reinterpret_cast<const uint8*>(text.CStr()), text.Length() + 1, to) <= 0) {
        OnQueryResult(2);
        return false;
    }
    mQueryWaiting = true;
    mQueryWait = 0.0f;
    return true;
}

void LanMatchingService::ProcessSlotQueries(float elapsed) {
    if (mQuerySocket == kInvalidSocket) return;
    uint8 datagram[kSlotQueryDatagramSize + 1];
    uint32 size = 0;
    SocketAddressV4 from;
    const ReceiveResult received = ReceiveDatagram(mQuerySocket, datagram, kSlotQueryDatagramSize, size, from);
    if (received == ReceiveResult::kReceived) {
        if (mHost) {
            datagram[size] = 0;
            const uint32 length = uint32(std::strlen(reinterpret_cast<const char*>(datagram)));
            const uint32 maxPlayers = mSession ? uint32(std::max(mSession->settings.maxPlayers, 0)) : 0;
            String name;
            int32 slots = 1;
            char answer = 'N';
            if (ParseSlotQuery(reinterpret_cast<const char*>(datagram), length, maxPlayers, name, slots))
                answer = mReservations.Answer(name, slots, maxPlayers, uint32(std::max(mSession->filledPublic, 0)),
                                              uint32(std::max(mSession->filledPrivate, 0)));
            // The answer goes back to where the query came from.
            const uint8 answerByte = uint8(answer);
            SendDatagram(mQuerySocket, &answerByte, 1, from);
        } else if (mQueryWaiting) {
            mQueryWaiting = false;
            OnQueryResult(SlotQueryResult(datagram, size));
        }
        return;
    }
    if (mHost) {
        mReservations.Age(elapsed);
    } else if (mQueryWaiting) {
        mQueryWait += elapsed;
        if (mQueryWait > kSlotReservationSeconds) {
            // Reported once: the menus hear of a missing answer one time.
            mQueryWaiting = false;
            OnQueryResult(2);
        }
    }
}

// ---------------------------------------------------------------------------
// WindowsMatchingService

WindowsMatchingService::~WindowsMatchingService() = default;

void WindowsMatchingService::CreateHostedSession(const MultiplayerSettings& settings) {
    mResults.clear();
    if (settings.matchType != kMatchLan || !OpenListenSocket()) {
        ReportResult(false);
        return;
    }
    mState = kMatchingWaitingForPlayers;
    mHost = true;
    mSession = std::make_shared<WindowsSession>(settings, mProfileName);
    gLogSys.Print(kLogInfo, "MatchingService: hosting a LAN session of %d for %s, listening on port %u",
                  int(settings.maxPlayers), mProfileName.CStr(), unsigned(GetDiscoveryPort()));
    ReportResult(true);
}

void WindowsMatchingService::FindSessionsEx(const MatchingServiceData::SessionSearch& search,
                                            OnlineCallback callback, void* context) {
    if (search.matchType != kMatchLan) {
        // Online searches need an online profile, which no sign-in gives here.
        if (callback) callback(context, 0);
        return;
    }
    LanMatchingService::FindSessionsEx(search, callback, context);
    mResults.clear();
    if (!BroadcastSeek()) {
        ReportResult(false);
        return;
    }
    mState = kMatchingFindingSessions;
}

void WindowsMatchingService::CloseDiscoverySocket() {
    LanMatchingService::CloseDiscoverySocket();
    mState = kMatchingNone;
    ReportResult(true);
}

bool WindowsMatchingService::ReadResponse(BitReader& reader, uint32 datagramBytes, const String& senderIp) {
    auto session = std::make_shared<WindowsSession>(kMatchNormal);
    session->ipAddress = senderIp;
    if (!LanDiscovery::ReadResponse(reader, datagramBytes, !gDoNotVerifyBuildLabel.Get(), *session, true,
                                    &session->port))
        return false;
    // Counts from the network must describe a possible session.
    const MultiplayerSettings& settings = session->settings;
    if (settings.maxPlayers < 0 || session->filledPublic < 0 || session->filledPrivate < 0 ||
        int64(session->filledPublic) + session->filledPrivate > settings.maxPlayers)
        return false;
    if (mSearch.gameModeId != -1 && mSearch.gameModeId != settings.gameModeId) return false;
    for (SessionPtr& result : mResults) {
        if (result->GetIpAddress() == senderIp) {
            result = session;
            return true;
        }
    }
    mResults.push_back(session);
    return true;
}

void WindowsMatchingService::JoinSession(const SessionPtr& session, bool flag, OnlineCallback callback,
                                         void* context) {
    LanMatchingService::JoinSession(session, flag, callback, context);
    if (!session) {
        ReportResult(false);
        return;
    }
    mSession = session->Clone();
    mResults.clear();
    const auto* windows = dynamic_cast<const WindowsSession*>(mSession.get());
    char port[16];
    FormatString(port, sizeof(port), ":%d", windows ? int(windows->port) : 0);
    SessionRequest request;
    request.text = mSession->GetIpAddress();
    request.text += port;
    if (mLobbyJoin) {
        request.kind = kSessionRequestJoinLobby;
        mLobbyJoin = false;
    } else {
        request.kind = kSessionRequestConnect;
        request.flag = flag;
    }
    SessionRequestQueueSeam::Get().Push(request);
    mHost = false;
    mState = kMatchingWaitingForPlayers;
    ReportResult(true);
}

void WindowsMatchingService::JoinSessionAtAddress(const LanDiscovery::HailRecord& hail, bool flag,
                                                  OnlineCallback callback, void* context) {
    auto session = std::make_shared<WindowsSession>(kMatchNormal);
    session->ipAddress = hail.senderIp;
    session->port = hail.port;
    JoinSession(session, flag, callback, context);
}

// ---------------------------------------------------------------------------

String GetLocalUserName() {
    String name;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found || !found->pw_name) return name;
    for (const char* c = found->pw_name; *c; ++c)
        if (uint8(*c) < 0x80) name.AppendChar(*c);
    return name;
}

namespace {
std::unique_ptr<MatchingService> gOwnedMatchingService;
}

void CreateMatchingService() {
    if (MatchingServiceSeam::IsInstalled()) return;
    // While Steam runs, sessions are Steam lobbies.
    if (SteamService::IsRunning())
        gOwnedMatchingService = std::make_unique<SteamMatchingService>(SteamMatchingService::ProcessCommandLine());
    else
        gOwnedMatchingService = std::make_unique<WindowsMatchingService>();
    gOwnedMatchingService->SetProfileName(GetLocalUserName());
    MatchingServiceSeam::Install(gOwnedMatchingService.get());
}

void ShutdownMatchingService() {
    if (!gOwnedMatchingService) return;
    gOwnedMatchingService->Shutdown();
    if (MatchingServiceSeam::IsInstalled() && &MatchingServiceSeam::Get() == gOwnedMatchingService.get())
        MatchingServiceSeam::Install(nullptr);
    gOwnedMatchingService.reset();
}
