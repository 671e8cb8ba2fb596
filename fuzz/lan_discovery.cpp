// Reads arbitrary bytes as a local-network discovery datagram (seek,
// response or hail) and checks that an accepted response writes back to a
// datagram that reads to the same session, and that nothing is read outside
// the datagram.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/BitStream.h"
#include "net/LanDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > LanDiscovery::kReceiveBytes) return 0;
    // A copy of exactly the datagram's size: a read past it is a fault.
    const std::vector<uint8> datagram(data, data + size);
    BitReader reader;
    reader.SetSource(datagram.data(), uint32(datagram.size()));
    uint32 kind = 0;
    if (!LanDiscovery::ReadKind(reader, kind)) return 0;
    const bool verify = size > 0 && (data[0] & 1) != 0;
    switch (kind) {
    case LanDiscovery::kSeekPacket:
        LanDiscovery::ReadSeek(reader, uint32(size), verify);
        break;
    case LanDiscovery::kResponsePacket: {
        MatchingServiceData::Session session;
        uint16 port = 0;
        if (!LanDiscovery::ReadResponse(reader, uint32(size), false, session, true, &port)) break;
        BitWriter writer;
        LanDiscovery::WriteResponse(writer, session, true, port);
        const InlineArray<uint8, 1024>& bytes = writer.GetBuffer();
        BitReader again;
        again.SetSource(bytes.Data(), uint32(bytes.Size()));
        MatchingServiceData::Session back;
        uint16 backPort = 0;
        if (!LanDiscovery::ReadKind(again, kind) ||
            !LanDiscovery::ReadResponse(again, uint32(bytes.Size()), false, back, true, &backPort))
            __builtin_trap();
        if (!(back.settings == session.settings) || back.hostName != session.hostName || backPort != port ||
            back.filledPublic != session.filledPublic || back.filledPrivate != session.filledPrivate)
            __builtin_trap();
        break;
    }
    case LanDiscovery::kHailPacket: {
        LanDiscovery::HailRecord hail;
        LanDiscovery::ReadHail(reader, hail, true);
        break;
    }
    default:
        break;
    }
    return 0;
}
