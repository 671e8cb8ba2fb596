#include "net/steam/SteamworksStandIn.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "Base/Log.h"
#include "net/LanMatchingService.h"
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
    if (message.kind != kStandInPacket && message.kind != kStandInClosed) return false;
    if (message.channel >= kStandInChannels) return false;
    if (!IsValidSteamIndividualId(message.sender) || !IsValidSteamIndividualId(message.target)) return false;
    if (message.payloadSize > kStandInMaxPayload) return false;
    if (message.kind == kStandInClosed && message.payloadSize != 0) return false;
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
    SteamCallback connected;
    connected.id = kSteamServersConnected;
    QueueCallback(connected);
    return true;
}

void SteamworksStandIn::Shutdown() {
    if (!mRunning) return;
    mRunning = false;
    CloseSocketHandle(mSocket);
    mSocket = kInvalidSocket;
    ShutdownSockets();
    mPeers.clear();
    mHeld.clear();
    for (auto& channel : mChannels) channel.clear();
    mCallbacks.clear();
    mTickets.clear();
}

void SteamworksStandIn::RegisterCallback(int32 id, CallbackHandler handler) {
    if (handler)
        mHandlers[id] = std::move(handler);
    else
        mHandlers.erase(id);
}

void SteamworksStandIn::RunCallbacks() {
    if (!mRunning) return;
    Pump();
    // Callbacks queued while these run wait for the next call.
    std::deque<SteamCallback> due;
    due.swap(mCallbacks);
    for (const SteamCallback& callback : due) {
        auto handler = mHandlers.find(callback.id);
        if (handler != mHandlers.end()) handler->second(callback);
    }
}

uint32 SteamworksStandIn::GetAuthSessionTicket(uint8* buffer, uint32 capacity, uint32& length) {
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
    auto found = mAchievements.find(name ? name : "");
    if (found == mAchievements.end()) return false;
    achieved = found->second;
    return true;
}

bool SteamworksStandIn::SetAchievement(const char* name) {
    auto found = mAchievements.find(name ? name : "");
    if (found == mAchievements.end()) return false;
    found->second = true;
    return true;
}

bool SteamworksStandIn::ClearAchievement(const char* name) {
    auto found = mAchievements.find(name ? name : "");
    if (found == mAchievements.end()) return false;
    found->second = false;
    return true;
}

String SteamworksStandIn::GetAchievementDisplayAttribute(const char* name, const char* key) const {
    if (!name || !key || std::strcmp(key, "name") != 0 || !mAchievements.count(name)) return String();
    return String(name);
}

String SteamworksStandIn::GetFriendPersonaName(uint64 id) const {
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
    StandInMessage message;
    message.kind = kStandInPacket;
    message.sender = mSteamId;
    message.target = to;
    message.channel = channel;
    message.payload = data;
    message.payloadSize = size;
    return SendMessage(message);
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
        if (message.target != mSteamId || message.sender == mSteamId) continue;
        Receive(message, from);
    }
}

void SteamworksStandIn::Receive(const StandInMessage& message, const SocketAddressV4& from) {
    Peer& peer = mPeers[message.sender];
    peer.known = true;
    peer.address = from;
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
    if (!mRunning || channel < 0 || channel >= kStandInChannels) return false;
    Pump();
    if (mChannels[channel].empty()) return false;
    size = uint32(mChannels[channel].front().bytes.size());
    return true;
}

bool SteamworksStandIn::ReadP2PPacket(uint8* buffer, uint32 capacity, uint32& size, uint64& sender, int32 channel) {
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
    auto peer = mPeers.find(id);
    if (!mRunning || peer == mPeers.end() || !peer->second.known) return false;
    state.active = peer->second.accepted;
    const SocketAddressV4& a = peer->second.address;
    state.remoteIp = (uint32(a.bytes[0]) << 24) | (uint32(a.bytes[1]) << 16) | (uint32(a.bytes[2]) << 8) | a.bytes[3];
    state.remotePort = a.port;
    return true;
}

uint16 SteamworksStandIn::GetBoundPort() const {
    SocketAddressV4 address;
    if (mSocket == kInvalidSocket || !GetSocketAddress(mSocket, address)) return 0;
    return address.port;
}
