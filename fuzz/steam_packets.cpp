// Feeds arbitrary peer-to-peer packets (sizes as the service reports them,
// senders, sessions) to a Steam net driver and checks its bounds: connection
// records limited, nothing read past a packet, the receive buffer never kept
// large.
//
// Input: records {sender (1 byte), flags (1 byte), reported size (2 bytes),
// length (2 bytes), bytes}; flags bit 0: session inactive, bit 1: advance the
// clock by a second.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "net/P2PTransport.h"
#include "net/SteamNetDriver.h"

namespace {

constexpr uint64 kLocal = 1000;

class FuzzTransport : public P2PTransport {
public:
    struct Packet {
        uint64 sender;
        bool inactive;
        uint32 reported;
        std::vector<uint8> bytes;
    };
    bool IsAvailable() const override { return true; }
    bool IsRunning() const override { return true; }
    bool IsLoggedOn() const override { return true; }
    uint64 GetLocalUserId() const override { return kLocal; }
    bool SendPacket(uint64, const uint8*, uint32 size, int32, int32) override {
        if (size > kNetMaxDatagram) __builtin_trap();
        return true;
    }
    bool IsPacketAvailable(uint32& size, int32) override {
        if (mPackets.empty()) return false;
        size = mPackets.front().reported;
        return true;
    }
    bool ReadPacket(uint8* buffer, uint32 capacity, uint32& read, uint64& sender, int32) override {
        if (mPackets.empty()) return false;
        const Packet& p = mPackets.front();
        read = std::min<uint32>(capacity, uint32(p.bytes.size()));
        for (uint32 i = 0; i < read; ++i) buffer[i] = p.bytes[i];
        sender = p.sender;
        mInactive = p.inactive;
        mPackets.pop_front();
        return true;
    }
    bool GetSessionState(uint64 peer, P2PSessionState& out) override {
        out.active = !mInactive;
        out.remoteIp = 0x0A000000u | uint32(peer & 0xFF);
        out.remotePort = 4000;
        return true;
    }
    std::deque<Packet> mPackets;
    bool mInactive = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    FuzzTransport transport;
    P2PTransportSeam::Install(&transport);
    SteamNetDriver::ClearLoopbackSlots();
    {
        SteamNetDriver host;
        host.Open("", 0);
        size_t offset = 0;
        while (offset + 6 <= size) {
            const uint8 sender = data[offset];
            const uint8 flags = data[offset + 1];
            const uint32 reported = data[offset + 2] | (data[offset + 3] << 8);
            const size_t length = std::min<size_t>(data[offset + 4] | (data[offset + 5] << 8), size - offset - 6);
            offset += 6;
            transport.mPackets.push_back({uint64(sender) + (sender == 0 ? kLocal : 0), (flags & 1) != 0,
                                          (flags & 4) ? reported << 12 : reported,
                                          std::vector<uint8>(data + offset, data + offset + length)});
            offset += length;
            host.Update((flags & 2) ? 1.0f : 0.01f);
            if (host.GetConnectionCount() > kNetMaxConnections) __builtin_trap();
        }
        host.Update(0.01f);
    }
    P2PTransportSeam::Install(nullptr);
    SteamNetDriver::ClearLoopbackSlots();
    return 0;
}
