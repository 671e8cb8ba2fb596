#include "net/steam/SteamworksStandIn.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "net/LanMatchingService.h"
#include "net/steam/StandInVoice.h"
#include "types/Setting.h"

namespace {

UInt16Setting gStandInPort("Steam", "StandInPort", 0, 27015);
StringSetting gStandInPeers("Steam", "StandInPeers", 0, String("255.255.255.255:27015"));
UIntSetting gStandInAccount("Steam", "StandInAccount", 0, 0);
StringSetting gStandInLanguage("Steam", "StandInLanguage", 0, String("english"));
StringSetting gStandInCountry("Steam", "StandInCountry", 0, String("US"));

constexpr uint8 kStandInMagic[4] = {'N', 'S', 'S', 'I'};
constexpr uint8 kStandInVersion = 1;
// Datagrams read per pump, packets kept per channel and held for peers not
// accepted yet: a flood cannot grow the queues without bound.
constexpr int32 kPumpLimit = 256;
constexpr size_t kChannelLimit = 1024;
constexpr size_t kHeldLimit = 256;
constexpr int32 kAchievementCount = 50;

uint64 ReadLE64(const uint8* p) {
    uint64 v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void WriteLE64(uint8* p, uint64 v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8(v >> (8 * i));
}

void AppendLE(std::vector<uint8>& out, uint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8(v >> (8 * i)));
}

int64 StandInNowMs() { return Platform::QueryPerformanceCounter() / (Platform::QueryPerformanceFrequency() / 1000); }

bool IsLobbyRequestKind(uint8 kind) {
    return kind == kStandInLobbyQuery || kind == kStandInLobbyDataRequest || kind == kStandInLobbyJoin;
}

// The payload size each kind requires; -1: any (checked elsewhere).
int32 StandInPayloadSize(uint8 kind) {
    switch (kind) {
        case kStandInClosed:
        case kStandInLobbyQuery: return 0;
        case kStandInLobbyAnnounce:
        case kStandInLobbyDataRequest:
        case kStandInLobbyJoin:
        case kStandInLobbyLeave: return 8;
        case kStandInLobbyEnter: return 9;
        default: return -1;
    }
}

// Random bytes of the system; where it gives none, of a seeded generator.
void FillRandom(uint8* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got <= 0) break;
        done += size_t(got);
    }
    if (done == size) return;
    static std::mt19937 fallback{std::random_device{}()};
    for (; done < size; ++done) bytes[done] = uint8(fallback());
}

// "a.b.c.d:port" entries separated by commas; bad entries are logged and skipped.
std::vector<SocketAddressV4> ParseStandInPeers(const String& text) {
    std::vector<SocketAddressV4> out;
    const char* p = text.CStr();
    while (*p) {
        const char* end = std::strchr(p, ',');
        const std::string entry(p, end ? size_t(end - p) : std::strlen(p));
        p = end ? end + 1 : p + entry.size();
        const size_t colon = entry.rfind(':');
        SocketAddressV4 address;
        char* stop = nullptr;
        const unsigned long port =
            colon == std::string::npos ? 0 : std::strtoul(entry.c_str() + colon + 1, &stop, 10);
        if (colon == std::string::npos || !stop || *stop || port == 0 || port > 0xFFFF ||
            !ParseIPv4(entry.substr(0, colon).c_str(), address.bytes)) {
            gLogSys.Print(kLogWarning, "Steam.StandInPeers: \"%s\" is not an address:port; skipped", entry.c_str());
            continue;
        }
        address.port = uint16(port);
        out.push_back(address);
    }
    return out;
}

}  // namespace

bool IsValidSteamIndividualId(uint64 id) {
    return (id >> 52 & 0xF) == 1 && uint32(id) != 0 && (id >> 56) != 0;
}

bool IsValidSteamLobbyId(uint64 id) {
    return (id >> 52 & 0xF) == 8 && ((id >> 32) & 0xFFFFF) == 0x40000 && (id >> 56) != 0;
}

bool ParseStandInLobbyData(const uint8* data, uint32 size, StandInLobbyData& out) {
    if (!data) return false;
    uint32 at = 0;
    auto need = [&](uint32 bytes) { return size - at >= bytes && at <= size; };
    auto read = [&](int bytes) {
        uint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | data[at + i];
        at += uint32(bytes);
        return v;
    };
    StandInLobbyData lobby;
    if (!need(8 + 2 + 1)) return false;
    lobby.lobby = read(8);
    lobby.memberLimit = int32(read(2));
    const uint32 members = uint32(read(1));
    if (!IsValidSteamLobbyId(lobby.lobby) || lobby.memberLimit < 1 || lobby.memberLimit > kStandInMaxLobbyMembers ||
        members > uint32(lobby.memberLimit) || !need(members * 8 + 1))
        return false;
    for (uint32 i = 0; i < members; ++i) {
        const uint64 id = read(8);
        if (!IsValidSteamIndividualId(id)) return false;
        lobby.members.push_back(id);
    }
    const uint32 keys = uint32(read(1));
    if (keys > uint32(kStandInMaxLobbyKeys)) return false;
    for (uint32 i = 0; i < keys; ++i) {
        if (!need(1)) return false;
        const uint32 keyLength = uint32(read(1));
        if (keyLength == 0 || !need(keyLength + 2)) return false;
        std::string key(reinterpret_cast<const char*>(data + at), keyLength);
        at += keyLength;
        const uint32 valueLength = uint32(read(2));
        if (!need(valueLength)) return false;
        std::string value(reinterpret_cast<const char*>(data + at), valueLength);
        at += valueLength;
        // Texts end at their first zero byte for the callers: refuse one inside.
        if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return false;
        lobby.data.emplace_back(std::move(key), std::move(value));
    }
    if (at != size) return false;
    out = std::move(lobby);
    return true;
}

std::vector<uint8> BuildStandInLobbyData(const StandInLobbyData& lobby) {
    std::vector<uint8> out;
    AppendLE(out, lobby.lobby, 8);
    AppendLE(out, uint64(lobby.memberLimit), 2);
    AppendLE(out, lobby.members.size(), 1);
    for (uint64 id : lobby.members) AppendLE(out, id, 8);
    AppendLE(out, lobby.data.size(), 1);
    for (const auto& [key, value] : lobby.data) {
        AppendLE(out, key.size(), 1);
        out.insert(out.end(), key.begin(), key.end());
        AppendLE(out, value.size(), 2);
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

bool ParseStandInMessage(const uint8* data, uint32 size, StandInMessage& out) {
    if (!data || size < kStandInHeaderBytes) return false;
    if (std::memcmp(data, kStandInMagic, 4) != 0 || data[4] != kStandInVersion) return false;
    StandInMessage message;
    message.kind = data[5];
    message.sender = ReadLE64(data + 6);
    message.target = ReadLE64(data + 14);
    message.channel = data[22];
    message.payloadSize = size - kStandInHeaderBytes;
    message.payload = message.payloadSize ? data + kStandInHeaderBytes : nullptr;
    if (message.kind < kStandInPacket || message.kind > kStandInLobbyLeave) return false;
    if (message.channel >= kStandInChannels) return false;
    if (!IsValidSteamIndividualId(message.sender)) return false;
    if (!IsValidSteamIndividualId(message.target) && !(message.target == 0 && IsLobbyRequestKind(message.kind)))
        return false;
    if (message.payloadSize > kStandInMaxPayload) return false;
    const int32 expected = StandInPayloadSize(message.kind);
    if (expected >= 0 && message.payloadSize != uint32(expected)) return false;
    if (message.kind >= kStandInLobbyAnnounce && message.kind != kStandInLobbyData &&
        !IsValidSteamLobbyId(ReadLE64(message.payload)))
        return false;
    StandInLobbyData lobby;
    if (message.kind == kStandInLobbyData && !ParseStandInLobbyData(message.payload, message.payloadSize, lobby))
        return false;
    out = message;
    return true;
}

std::vector<uint8> BuildStandInMessage(const StandInMessage& message) {
    std::vector<uint8> bytes(kStandInHeaderBytes + message.payloadSize);
    std::memcpy(bytes.data(), kStandInMagic, 4);
    bytes[4] = kStandInVersion;
    bytes[5] = message.kind;
    WriteLE64(bytes.data() + 6, message.sender);
    WriteLE64(bytes.data() + 14, message.target);
    bytes[22] = uint8(message.channel);
    if (message.payloadSize) std::memcpy(bytes.data() + kStandInHeaderBytes, message.payload, message.payloadSize);
    return bytes;
}

SteamworksStandIn::Options SteamworksStandIn::OptionsFromSettings() {
    Options options;
    options.port = gStandInPort.Get();
    options.peers = gStandInPeers.Get();
    options.account = gStandInAccount.Get();
    options.language = gStandInLanguage.Get();
    options.country = gStandInCountry.Get();
    return options;
}

SteamworksStandIn::SteamworksStandIn(const Options& options) : mOptions(options) {
    const uint32 account = options.account ? options.account : uint32(getuid()) + 1;
    mSteamId = SteamIndividualId(account);
    if (mOptions.personaName.IsEmpty()) mOptions.personaName = GetLocalUserName();
    for (int32 i = 0; i < kAchievementCount; ++i) mAchievements["ACHIEVEMENT_" + std::to_string(i)] = false;
}

SteamworksStandIn::~SteamworksStandIn() { Shutdown(); }

bool SteamworksStandIn::Init() {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (mRunning) return true;
    if (!InitSockets()) return false;
    mSocket = OpenUdpSocket();
    SocketAddressV4 local;
    local.port = mOptions.port;
    if (mSocket == kInvalidSocket || !BindSocket(mSocket, local) || !EnableBroadcast(mSocket)) {
        gLogSys.Print(kLogWarning, "Steam: the stand-in cannot use UDP port %u: %s", unsigned(mOptions.port),
                      DescribeSocketError(GetSocketError()).CStr());
        if (mSocket != kInvalidSocket) CloseSocketHandle(mSocket);
        mSocket = kInvalidSocket;
        ShutdownSockets();
        return false;
    }
    mPeerDestinations = ParseStandInPeers(mOptions.peers);
    mRunning = true;
    mLoggedOn = true;
    SteamCallback connected;
    connected.id = kSteamServersConnected;
    QueueCallback(connected);
    return true;
}

void SteamworksStandIn::Shutdown() {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning) return;
    mRunning = false;
    mRecording = false;
    mCaptured.clear();
    CloseSocketHandle(mSocket);
    mSocket = kInvalidSocket;
    ShutdownSockets();
    mPeers.clear();
    mHeld.clear();
    for (auto& channel : mChannels) channel.clear();
    mCallbacks.clear();
    mTickets.clear();
    mLobbies.clear();
    mLobbyList.clear();
    mListGathering.clear();
    mListDeadline = -1;
    mDataRequests.clear();
}

void SteamworksStandIn::RegisterCallback(int32 id, CallbackHandler handler, const void* owner) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    for (auto it = mHandlers.begin(); it != mHandlers.end(); ++it) {
        if (it->id != id || it->owner != owner) continue;
        if (handler)
            it->handler = std::move(handler);
        else
            mHandlers.erase(it);
        return;
    }
    if (handler) mHandlers.push_back(Handler{id, owner, std::move(handler)});
}

void SteamworksStandIn::QueueCallback(const SteamCallback& callback) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    mCallbacks.push_back(callback);
}

void SteamworksStandIn::SetServersConnection(bool connected, int32 result) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    mLoggedOn = connected;
    SteamCallback callback;
    callback.id = connected ? kSteamServersConnected : kSteamServersDisconnected;
    callback.result = connected ? 1 : result;
    mCallbacks.push_back(callback);
}

void SteamworksStandIn::RunCallbacks() {
    std::deque<SteamCallback> due;
    {
        std::lock_guard<std::recursive_mutex> hold(mMutex);
        if (!mRunning) return;
        Pump();
        RunLobbyTimers();
        // Callbacks queued while these run wait for the next call.
        due.swap(mCallbacks);
    }
    // A handler may register or remove handlers: each callback goes to the
    // handlers registered when its turn comes.
    for (const SteamCallback& callback : due) {
        std::vector<CallbackHandler> handlers;
        {
            std::lock_guard<std::recursive_mutex> hold(mMutex);
            for (const Handler& handler : mHandlers)
                if (handler.id == callback.id) handlers.push_back(handler.handler);
        }
        for (const CallbackHandler& handler : handlers) handler(callback);
    }
}

void SteamworksStandIn::CancelAuthTicket(uint32 handle) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    mTickets.erase(handle);
}

// ---- voice ----

void SteamworksStandIn::AttachMicrophone(bool attached) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    mMicrophone = attached;
    if (!attached) {
        mRecording = false;
        mCaptured.clear();
    }
}

void SteamworksStandIn::FeedMicrophone(const int16* samples, uint32 count) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mMicrophone || !mRecording || !samples) return;
    mCaptured.insert(mCaptured.end(), samples, samples + count);
    while (mCaptured.size() > kStandInMicrophoneLimit) mCaptured.pop_front();
}

bool SteamworksStandIn::IsRecording() const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    return mRecording;
}

void SteamworksStandIn::StartVoiceRecording() {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (mMicrophone && mRunning) mRecording = true;
}

void SteamworksStandIn::StopVoiceRecording() {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    mRecording = false;
    mCaptured.clear();
}

int32 SteamworksStandIn::GetAvailableVoice(uint32& compressedBytes) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    compressedBytes = 0;
    if (!mMicrophone || !mRunning) return kSteamVoiceNotInitialized;
    if (!mRecording) return kSteamVoiceNotRecording;
    if (mCaptured.empty()) return kSteamVoiceNoData;
    const std::vector<int16> samples(mCaptured.begin(), mCaptured.end());
    compressedBytes = StandInVoiceSize(samples.data(), uint32(samples.size()));
    return kSteamVoiceOK;
}

int32 SteamworksStandIn::GetVoice(uint8* buffer, uint32 capacity, uint32& written) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    written = 0;
    if (!mMicrophone || !mRunning) return kSteamVoiceNotInitialized;
    if (!mRecording) return kSteamVoiceNotRecording;
    if (mCaptured.empty()) return kSteamVoiceNoData;
    if (!buffer) return kSteamVoiceBufferTooSmall;
    const std::vector<int16> samples(mCaptured.begin(), mCaptured.end());
    const uint32 taken = EncodeStandInVoice(samples.data(), uint32(samples.size()), buffer, capacity, written);
    if (taken == 0) return kSteamVoiceBufferTooSmall;
    mCaptured.erase(mCaptured.begin(), mCaptured.begin() + taken);
    return kSteamVoiceOK;
}

int32 SteamworksStandIn::DecompressVoice(const uint8* data, uint32 size, uint8* out, uint32 capacity,
                                         uint32& written, uint32 sampleRate) {
    return DecodeStandInVoice(data, size, out, capacity, written, sampleRate);
}

uint32 SteamworksStandIn::GetAuthSessionTicket(uint8* buffer, uint32 capacity, uint32& length) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    length = mOptions.ticketBytes;
    if (!mRunning || !buffer || capacity < length) return 0;
    std::vector<uint8> ticket(length);
    FillRandom(ticket.data(), ticket.size());
    uint32 handle = 0;
    while (handle == 0 || mTickets.count(handle)) FillRandom(reinterpret_cast<uint8*>(&handle), sizeof(handle));
    std::memcpy(buffer, ticket.data(), length);
    mTickets[handle] = std::move(ticket);
    return handle;
}

bool SteamworksStandIn::GetAchievement(const char* name, bool& achieved) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    auto found = mAchievements.find(name ? name : "");
    if (found == mAchievements.end()) return false;
    achieved = found->second;
    return true;
}

bool SteamworksStandIn::SetAchievement(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    auto found = mAchievements.find(name ? name : "");
    if (found == mAchievements.end()) return false;
    found->second = true;
    return true;
}

bool SteamworksStandIn::ClearAchievement(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    auto found = mAchievements.find(name ? name : "");
    if (found == mAchievements.end()) return false;
    found->second = false;
    return true;
}

String SteamworksStandIn::GetAchievementDisplayAttribute(const char* name, const char* key) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!name || !key || std::strcmp(key, "name") != 0 || !mAchievements.count(name)) return String();
    return String(name);
}

String SteamworksStandIn::GetFriendPersonaName(uint64 id) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (id == mSteamId) return mOptions.personaName;
    return String(std::to_string(id).c_str());
}

bool SteamworksStandIn::SendMessage(const StandInMessage& message) {
    const std::vector<uint8> bytes = BuildStandInMessage(message);
    auto peer = mPeers.find(message.target);
    if (peer != mPeers.end() && peer->second.known)
        return SendDatagram(mSocket, bytes.data(), uint32(bytes.size()), peer->second.address) ==
               int32(bytes.size());
    // Address not known yet: every destination of the peers setting.
    bool sent = false;
    for (const SocketAddressV4& to : mPeerDestinations)
        sent |= SendDatagram(mSocket, bytes.data(), uint32(bytes.size()), to) == int32(bytes.size());
    return sent;
}

bool SteamworksStandIn::SendP2PPacket(uint64 to, const uint8* data, uint32 size, int32, int32 channel) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning || channel < 0 || channel >= kStandInChannels || size > kStandInMaxPayload ||
        !IsValidSteamIndividualId(to) || (size && !data))
        return false;
    if (to == mSteamId) {
        // A packet to oneself stays on this machine.
        Packet packet{mSteamId, std::vector<uint8>(data, data + size)};
        if (mChannels[channel].size() < kChannelLimit) mChannels[channel].push_back(std::move(packet));
        return true;
    }
    // Sending opens the session: the peer's packets are taken from now on.
    mPeers[to].accepted = true;
    return SendLobbyMessage(kStandInPacket, to, data, size, channel);
}

void SteamworksStandIn::Pump() {
    uint8 datagram[kStandInHeaderBytes + kStandInMaxPayload];
    for (int32 i = 0; i < kPumpLimit; ++i) {
        uint32 size = 0;
        SocketAddressV4 from;
        const ReceiveResult result = ReceiveDatagram(mSocket, datagram, sizeof(datagram), size, from);
        if (result == ReceiveResult::kNothing || result == ReceiveResult::kFailed) return;
        if (result != ReceiveResult::kReceived) continue;
        StandInMessage message;
        if (!ParseStandInMessage(datagram, size, message)) continue;
        if ((message.target != mSteamId && message.target != 0) || message.sender == mSteamId) continue;
        Receive(message, from);
    }
}

void SteamworksStandIn::Receive(const StandInMessage& message, const SocketAddressV4& from) {
    Peer& peer = mPeers[message.sender];
    peer.known = true;
    peer.address = from;
    if (message.kind >= kStandInLobbyQuery) {
        ReceiveLobby(message);
        return;
    }
    if (message.kind == kStandInClosed) {
        SteamCallback failed;
        failed.id = kP2PSessionConnectFail;
        failed.steamId = message.sender;
        QueueCallback(failed);
        peer.accepted = false;
        peer.announced = false;
        return;
    }
    Packet packet{message.sender, std::vector<uint8>(message.payload, message.payload + message.payloadSize)};
    if (peer.accepted) {
        if (mChannels[message.channel].size() < kChannelLimit) mChannels[message.channel].push_back(std::move(packet));
        return;
    }
    if (mHeld.size() < kHeldLimit) mHeld.emplace_back(message.channel, std::move(packet));
    if (!peer.announced) {
        peer.announced = true;
        SteamCallback request;
        request.id = kP2PSessionRequest;
        request.steamId = message.sender;
        QueueCallback(request);
    }
}

bool SteamworksStandIn::IsP2PPacketAvailable(uint32& size, int32 channel) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning || channel < 0 || channel >= kStandInChannels) return false;
    Pump();
    if (mChannels[channel].empty()) return false;
    size = uint32(mChannels[channel].front().bytes.size());
    return true;
}

bool SteamworksStandIn::ReadP2PPacket(uint8* buffer, uint32 capacity, uint32& size, uint64& sender, int32 channel) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning || channel < 0 || channel >= kStandInChannels) return false;
    Pump();
    if (mChannels[channel].empty()) return false;
    Packet& packet = mChannels[channel].front();
    // A buffer too small gets the start of the packet, which is dropped, as
    // the library does.
    size = std::min<uint32>(capacity, uint32(packet.bytes.size()));
    if (size && buffer) std::memcpy(buffer, packet.bytes.data(), size);
    sender = packet.sender;
    mChannels[channel].pop_front();
    return true;
}

bool SteamworksStandIn::AcceptP2PSessionWithUser(uint64 id) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning || !IsValidSteamIndividualId(id)) return false;
    mPeers[id].accepted = true;
    // The held packets of that peer are delivered, in the order they came.
    std::deque<std::pair<int32, Packet>> rest;
    for (auto& held : mHeld) {
        if (held.second.sender == id) {
            if (mChannels[held.first].size() < kChannelLimit) mChannels[held.first].push_back(std::move(held.second));
        } else {
            rest.push_back(std::move(held));
        }
    }
    mHeld.swap(rest);
    return true;
}

bool SteamworksStandIn::CloseP2PSessionWithUser(uint64 id) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    auto peer = mPeers.find(id);
    if (!mRunning || peer == mPeers.end()) return false;
    if (peer->second.known && peer->second.accepted) {
        StandInMessage message;
        message.kind = kStandInClosed;
        message.sender = mSteamId;
        message.target = id;
        SendMessage(message);
    }
    mPeers.erase(peer);
    std::deque<std::pair<int32, Packet>> rest;
    for (auto& held : mHeld)
        if (held.second.sender != id) rest.push_back(std::move(held));
    mHeld.swap(rest);
    return true;
}

bool SteamworksStandIn::GetP2PSessionState(uint64 id, SteamP2PState& state) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    auto peer = mPeers.find(id);
    if (!mRunning || peer == mPeers.end() || !peer->second.known) return false;
    state.active = peer->second.accepted;
    const SocketAddressV4& a = peer->second.address;
    state.remoteIp = (uint32(a.bytes[0]) << 24) | (uint32(a.bytes[1]) << 16) | (uint32(a.bytes[2]) << 8) | a.bytes[3];
    state.remotePort = a.port;
    return true;
}

uint16 SteamworksStandIn::GetBoundPort() const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    SocketAddressV4 address;
    if (mSocket == kInvalidSocket || !GetSocketAddress(mSocket, address)) return 0;
    return address.port;
}

// ---- lobbies ----

SteamworksStandIn::Lobby* SteamworksStandIn::FindLobby(uint64 lobby) {
    auto found = mLobbies.find(lobby);
    return found == mLobbies.end() ? nullptr : &found->second;
}

const SteamworksStandIn::Lobby* SteamworksStandIn::FindLobby(uint64 lobby) const {
    auto found = mLobbies.find(lobby);
    return found == mLobbies.end() ? nullptr : &found->second;
}

void SteamworksStandIn::QueueLobbyCallback(int32 id, uint64 steamId, uint64 otherId, int32 result) {
    SteamCallback callback;
    callback.id = id;
    callback.steamId = steamId;
    callback.otherId = otherId;
    callback.result = result;
    QueueCallback(callback);
}

bool SteamworksStandIn::SendLobbyMessage(uint8 kind, uint64 target, const uint8* payload, uint32 size,
                                         int32 channel) {
    StandInMessage message;
    message.kind = kind;
    message.channel = channel;
    message.sender = mSteamId;
    message.target = target;
    message.payload = payload;
    message.payloadSize = size;
    return SendMessage(message);
}

bool SteamworksStandIn::CreateLobby(int32, int32 maxMembers) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning || maxMembers < 1 || maxMembers > kStandInMaxLobbyMembers) return false;
    size_t own = 0;
    for (const auto& entry : mLobbies) own += entry.second.own;
    if (own >= size_t(kStandInMaxLobbies)) return false;
    // The lobby's account number: the low bits of the creator's with a
    // counter above, so that lobbies of different players differ.
    const uint32 account = (uint32(mSteamId) & 0x00FFFFFFu) | (uint32(++mNextLobby & 0xFF) << 24);
    const uint64 id = SteamLobbyId(account ? account : 1);
    Lobby& lobby = mLobbies[id];
    lobby.owner = mSteamId;
    lobby.own = true;
    lobby.record.lobby = id;
    lobby.record.memberLimit = maxMembers;
    lobby.record.members = {mSteamId};
    lobby.record.data.clear();
    QueueLobbyCallback(kLobbyCreated, id, 0, 1);
    return true;
}

bool SteamworksStandIn::SetLobbyData(uint64 id, const char* key, const char* value) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    Lobby* lobby = FindLobby(id);
    if (!mRunning || !lobby || !lobby->own || !key || !*key || !value) return false;
    StandInLobbyData changed = lobby->record;
    auto entry = std::find_if(changed.data.begin(), changed.data.end(),
                              [&](const auto& pair) { return pair.first == key; });
    if (entry != changed.data.end())
        entry->second = value;
    else
        changed.data.emplace_back(key, value);
    // The record must still travel in one datagram.
    if (changed.data.size() > size_t(kStandInMaxLobbyKeys) || std::strlen(key) > 255 ||
        std::strlen(value) > 0xFFFF || BuildStandInLobbyData(changed).size() > kStandInMaxPayload)
        return false;
    lobby->record = std::move(changed);
    return true;
}

String SteamworksStandIn::GetLobbyData(uint64 id, const char* key) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    const Lobby* lobby = FindLobby(id);
    if (!lobby || !key) return String();
    for (const auto& [name, value] : lobby->record.data)
        if (name == key) return String(value.c_str());
    return String();
}

int32 SteamworksStandIn::GetLobbyMemberLimit(uint64 id) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    const Lobby* lobby = FindLobby(id);
    return lobby ? lobby->record.memberLimit : 0;
}

bool SteamworksStandIn::RequestLobbyList() {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning) return false;
    mListGathering.clear();
    // The lobbies of this machine are found as well.
    for (const auto& [id, lobby] : mLobbies)
        if (lobby.own) mListGathering.push_back(id);
    SendLobbyMessage(kStandInLobbyQuery, 0, nullptr, 0);
    mListDeadline = StandInNowMs() + kStandInLobbyListMs;
    return true;
}

uint64 SteamworksStandIn::GetLobbyByIndex(int32 index) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    return index >= 0 && size_t(index) < mLobbyList.size() ? mLobbyList[size_t(index)] : 0;
}

bool SteamworksStandIn::RequestLobbyData(uint64 id) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning || !IsValidSteamLobbyId(id)) return false;
    const Lobby* lobby = FindLobby(id);
    if (lobby && lobby->own) {
        QueueLobbyCallback(kLobbyDataUpdate, id, id, 1);
        return true;
    }
    if (!mDataRequests.count(id) && mDataRequests.size() >= size_t(kStandInMaxLobbies)) return false;
    uint8 payload[8];
    WriteLE64(payload, id);
    SendLobbyMessage(kStandInLobbyDataRequest, lobby ? lobby->owner : 0, payload, 8);
    mDataRequests[id] = StandInNowMs() + kStandInLobbyDataMs;
    return true;
}

bool SteamworksStandIn::JoinLobby(uint64 id) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    if (!mRunning || !IsValidSteamLobbyId(id)) return false;
    const Lobby* lobby = FindLobby(id);
    if (lobby && lobby->own) {
        QueueLobbyCallback(kLobbyEnter, id, 0, 1);
        return true;
    }
    uint8 payload[8];
    WriteLE64(payload, id);
    return SendLobbyMessage(kStandInLobbyJoin, lobby ? lobby->owner : 0, payload, 8);
}

void SteamworksStandIn::LeaveLobby(uint64 id) {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    Lobby* lobby = FindLobby(id);
    if (!mRunning || !lobby) return;
    uint8 payload[8];
    WriteLE64(payload, id);
    if (lobby->own) {
        // The owner's leaving ends the lobby for every member.
        for (uint64 member : lobby->record.members)
            if (member != mSteamId) SendLobbyMessage(kStandInLobbyLeave, member, payload, 8);
    } else {
        SendLobbyMessage(kStandInLobbyLeave, lobby->owner, payload, 8);
    }
    mLobbies.erase(id);
}

int32 SteamworksStandIn::GetNumLobbyMembers(uint64 id) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    const Lobby* lobby = FindLobby(id);
    return lobby ? int32(lobby->record.members.size()) : 0;
}

uint64 SteamworksStandIn::GetLobbyMemberByIndex(uint64 id, int32 index) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    const Lobby* lobby = FindLobby(id);
    if (!lobby || index < 0 || size_t(index) >= lobby->record.members.size()) return 0;
    return lobby->record.members[size_t(index)];
}

uint64 SteamworksStandIn::GetLobbyOwner(uint64 id) const {
    std::lock_guard<std::recursive_mutex> hold(mMutex);
    const Lobby* lobby = FindLobby(id);
    return lobby ? lobby->owner : 0;
}

void SteamworksStandIn::RunLobbyTimers() {
    const int64 now = StandInNowMs();
    if (mListDeadline >= 0 && now >= mListDeadline) {
        mListDeadline = -1;
        mLobbyList.swap(mListGathering);
        mListGathering.clear();
        SteamCallback list;
        list.id = kLobbyMatchList;
        list.count = uint32(mLobbyList.size());
        QueueCallback(list);
    }
    for (auto request = mDataRequests.begin(); request != mDataRequests.end();) {
        if (now < request->second) {
            ++request;
            continue;
        }
        QueueLobbyCallback(kLobbyDataUpdate, request->first, request->first, 0);
        request = mDataRequests.erase(request);
    }
}

void SteamworksStandIn::ReceiveLobby(const StandInMessage& message) {
    const uint64 id = message.payloadSize >= 8 ? ReadLE64(message.payload) : 0;
    Lobby* lobby = id ? FindLobby(id) : nullptr;
    const bool own = lobby && lobby->own;
    uint8 payload[9];
    WriteLE64(payload, id);
    switch (message.kind) {
        case kStandInLobbyQuery:
            for (const auto& [ownId, ownLobby] : mLobbies) {
                if (!ownLobby.own) continue;
                WriteLE64(payload, ownId);
                SendLobbyMessage(kStandInLobbyAnnounce, message.sender, payload, 8);
            }
            return;
        case kStandInLobbyAnnounce:
            if (mListDeadline < 0 || mListGathering.size() >= size_t(kStandInMaxLobbies) ||
                std::find(mListGathering.begin(), mListGathering.end(), id) != mListGathering.end())
                return;
            mListGathering.push_back(id);
            if (!lobby && mLobbies.size() < size_t(2 * kStandInMaxLobbies)) {
                mLobbies[id].owner = message.sender;
                mLobbies[id].record.lobby = id;
            }
            return;
        case kStandInLobbyDataRequest:
            if (own) {
                const std::vector<uint8> record = BuildStandInLobbyData(lobby->record);
                SendLobbyMessage(kStandInLobbyData, message.sender, record.data(), uint32(record.size()));
            }
            return;
        case kStandInLobbyData: {
            // Only answers to a request of this stand-in, about a lobby it
            // does not own itself.
            StandInLobbyData record;
            if (!ParseStandInLobbyData(message.payload, message.payloadSize, record) || own) return;
            auto request = mDataRequests.find(record.lobby);
            if (request == mDataRequests.end()) return;
            mDataRequests.erase(request);
            Lobby& known = mLobbies[record.lobby];
            known.owner = message.sender;
            known.own = false;
            known.record = std::move(record);
            QueueLobbyCallback(kLobbyDataUpdate, known.record.lobby, known.record.lobby, 1);
            return;
        }
        case kStandInLobbyJoin: {
            if (!own) return;
            auto& members = lobby->record.members;
            const bool already = std::find(members.begin(), members.end(), message.sender) != members.end();
            int32 response = 1;
            if (!already && int32(members.size()) >= lobby->record.memberLimit) {
                response = 4;
            } else if (!already) {
                members.push_back(message.sender);
                QueueLobbyCallback(kLobbyChatUpdate, message.sender, id, 1);
            }
            payload[8] = uint8(response);
            SendLobbyMessage(kStandInLobbyEnter, message.sender, payload, 9);
            return;
        }
        case kStandInLobbyEnter: {
            const int32 response = message.payload[8];
            if (response == 1) {
                Lobby& known = mLobbies[id];
                known.owner = message.sender;
                known.own = false;
                known.record.lobby = id;
                if (known.record.memberLimit == 0) known.record.memberLimit = kStandInMaxLobbyMembers;
                auto& members = known.record.members;
                if (std::find(members.begin(), members.end(), mSteamId) == members.end() &&
                    members.size() < size_t(kStandInMaxLobbyMembers))
                    members.push_back(mSteamId);
            }
            QueueLobbyCallback(kLobbyEnter, id, 0, response);
            return;
        }
        case kStandInLobbyLeave:
            if (!lobby) return;
            if (own) {
                auto& members = lobby->record.members;
                auto member = std::find(members.begin(), members.end(), message.sender);
                if (member == members.end()) return;
                members.erase(member);
                QueueLobbyCallback(kLobbyChatUpdate, message.sender, id, 2);
            } else if (lobby->owner == message.sender) {
                // The owner left: the lobby is gone.
                QueueLobbyCallback(kLobbyChatUpdate, message.sender, id, 2);
                lobby->owner = 0;
            }
            return;
        default: return;
    }
}
