#include "net/SteamNetDriver.h"

#include <algorithm>
#include <deque>

#include "Base/Log.h"
#include "net/ChangeMask.h"
#include "net/P2PTransport.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(SteamNetDriver, NetDriverImpl, "/NE/Types/Net/")

namespace {

constexpr uint32 kMinPacket = 2;
constexpr uint32 kBelievableReport = 1u << 20;
constexpr uint32 kSlotMaxDatagrams = 4096;
constexpr uint32 kSlotMaxBytes = 4u << 20;
constexpr uint32 kMaxReadsPerReceive = 4096;
constexpr uint16 kLoopbackPort = 27015;
constexpr int32 kReliableSendType = 2;

struct LoopbackSlot {
    std::deque<std::vector<uint8>> datagrams;
    uint32 bytes = 0;
};

LoopbackSlot& Slot(int32 channel) {
    static LoopbackSlot slots[2];
    return slots[channel & 1];
}

NetAddress LoopbackSource(uint64 localUser) {
    NetAddress address;
    address.mAddress[0] = 127;
    address.mAddress[3] = 1;
    address.mPort = kLoopbackPort;
    address.mSteamId = localUser;
    return address;
}

}  // namespace

SteamNetDriver::SteamNetDriver() = default;
SteamNetDriver::~SteamNetDriver() = default;

void SteamNetDriver::ClearLoopbackSlots() {
    for (int32 channel = 0; channel < 2; ++channel) Slot(channel) = LoopbackSlot();
}

uint32 SteamNetDriver::GetLoopbackQueuedCount(int32 channel) { return uint32(Slot(channel).datagrams.size()); }

bool SteamNetDriver::Open(const char* addressText, int32 socketFlags) {
    const bool opened = NetDriverImpl::Open(addressText, socketFlags);
    mHost = true;
    return opened;
}

int32 SteamNetDriver::OpenSocket(int32, const char*, int32) { return 0; }

void SteamNetDriver::CloseSocket(int32) {}

bool SteamNetDriver::IsLocalConnection(int32 id) const {
    const uint64 local = P2PTransportSeam::Get().GetLocalUserId();
    const NetConnection* c = GetConnectionRecord(id);
    return local != 0 && c && c->address.mSteamId == local;
}

bool SteamNetDriver::ParseAddress(const char* addressText, NetAddress& out) {
    if (!out.Parse(addressText, NetAddressLookup::kNoNameLookup)) return false;
    P2PTransport& transport = P2PTransportSeam::Get();
    if (out.mSteamId == 0 && transport.IsLoggedOn()) out.mSteamId = transport.GetLocalUserId();
    return true;
}

int32 SteamNetDriver::SendTo(int32, const NetAddress& to, const uint8* data, uint32 size) {
    P2PTransport& transport = P2PTransportSeam::Get();
    if (!transport.IsAvailable()) return 1;
    mSendChannel = mHost ? 0 : 1;
    const uint64 local = transport.GetLocalUserId();
    if (local != 0 && to.mSteamId == local) {
        LoopbackSlot& slot = Slot(mSendChannel);
        if (slot.datagrams.size() >= kSlotMaxDatagrams || slot.bytes + size > kSlotMaxBytes) return 1;
        slot.datagrams.emplace_back(data, data + size);
        slot.bytes += size;
        return 0;
    }
    return transport.SendPacket(to.mSteamId, data, size, kReliableSendType, mSendChannel) ? 0 : 1;
}

bool SteamNetDriver::Receive(int32) {
    P2PTransport& transport = P2PTransportSeam::Get();
    if (!transport.IsAvailable()) return false;
    mReceiveChannel = mHost ? 1 : 0;

    LoopbackSlot& slot = Slot(mReceiveChannel);
    if (!slot.datagrams.empty()) {
        std::deque<std::vector<uint8>> datagrams;
        datagrams.swap(slot.datagrams);
        slot.bytes = 0;
        const NetAddress source = LoopbackSource(transport.GetLocalUserId());
        for (const std::vector<uint8>& d : datagrams) OnDatagram(source, d.data(), uint32(d.size()));
    }

    uint32 size = 0;
    for (uint32 reads = 0; reads < kMaxReadsPerReceive && transport.IsPacketAvailable(size, mReceiveChannel); ++reads) {
        const uint32 capacity = std::max(kNetMaxDatagram, std::min(size, kBelievableReport));
        mReceiveBuffer.resize(capacity);
        uint32 read = 0;
        uint64 sender = 0;
        if (!transport.ReadPacket(mReceiveBuffer.data(), capacity, read, sender, mReceiveChannel)) return false;
        P2PSessionState session;
        if (!transport.GetSessionState(sender, session)) return false;
        if (!session.active) continue;
        if (read < kMinPacket || read > kNetMaxDatagram) {
            gLogNet.Begin(kLogWarning) << "Steam driver: packet of " << read << " bytes from " << sender << " dropped\n";
            continue;
        }
        NetAddress source;
        source.mAddress[0] = uint8(session.remoteIp >> 24);
        source.mAddress[1] = uint8(session.remoteIp >> 16);
        source.mAddress[2] = uint8(session.remoteIp >> 8);
        source.mAddress[3] = uint8(session.remoteIp);
        source.mPort = session.remotePort;
        source.mSteamId = sender;
        if (WasClosedRecently(source)) continue;
        OnDatagram(source, mReceiveBuffer.data(), read);
    }
    if (mReceiveBuffer.capacity() > kNetMaxDatagram) std::vector<uint8>().swap(mReceiveBuffer);
    return true;
}
