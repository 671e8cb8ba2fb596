// Feeds arbitrary bytes to a net driver as datagrams from a few sources and
// checks that its bounds hold: records, queues and in-flight counts stay
// limited, and nothing is read outside a datagram.
//
// Input: a run of records {source (1 byte), length (1 byte), bytes}; a
// source byte with the top bit set advances the clock instead.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/NetDriverImpl.h"

namespace {

class FuzzDriver : public NetDriverImpl {
public:
    int32 OpenSocket(int32, const char*, int32) override { return 1; }
    void CloseSocket(int32) override {}
    int32 SendTo(int32, const NetAddress&, const uint8*, uint32 size) override {
        if (size > kNetMaxDatagram) __builtin_trap();
        return 0;
    }
    bool Receive(int32) override { return true; }
    bool ParseAddress(const char* text, NetAddress& out) override { return out.Parse(text, NetAddressLookup::kNoNameLookup); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    FuzzDriver driver;
    driver.Open("", 0);
    uint32 messages = 0;
    driver.AddHandler([&](const NetEvent& e) { messages += e.event == NET_EVENT_MESSAGE; }, 0xFF, kNetAnyChannel);
    // One trusted peer that the fuzzer can also answer as.
    NetAddress trusted;
    trusted.Parse("10.0.0.1:1000", NetAddressLookup::kNoNameLookup);
    const int32 trustedId = driver.FindOrCreateConnection(trusted);
    driver.SetConnectionVerified(trustedId);
    const uint8 payload[64] = {};
    driver.SendPacket(payload, 64, trustedId, NET_SEND_RELIABLE | NET_SEND_ORDERED, 2);

    size_t offset = 0;
    while (offset + 2 <= size) {
        const uint8 source = data[offset];
        const uint8 length = data[offset + 1];
        offset += 2;
        if (source & 0x80) {
            driver.Update(float(length) / 64.0f);
            continue;
        }
        const size_t n = std::min<size_t>(length, size - offset);
        // Copy so that a read past the datagram is caught by the sanitizer.
        std::vector<uint8> datagram(data + offset, data + offset + n);
        offset += n;
        NetAddress from = trusted;
        from.mPort = uint16(1000 + (source & 7));
        if (source & 0x40) from.mAddress[3] = uint8(source);
        driver.OnDatagram(from, datagram.data(), uint32(datagram.size()));
    }
    driver.Update(0.01f);
    if (driver.GetConnectionCount() > kNetMaxConnections) __builtin_trap();
    for (int32 id = 0; id < 256; ++id) {
        const NetConnection* c = driver.GetConnectionRecord(id);
        if (!c) continue;
        if (c->receiveQueue.size() > kNetMaxReceiveQueue) __builtin_trap();
        if (c->reassembly.size() > kNetMaxSplitPayload) __builtin_trap();
        if (c->sendQueue.size() > kNetMaxSendQueue) __builtin_trap();
        if (!c->verified && c->bytesSent > c->bytesReceived) __builtin_trap();
    }
    (void)messages;
    return 0;
}
