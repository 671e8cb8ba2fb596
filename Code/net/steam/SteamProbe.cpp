#include "net/steam/SteamProbe.h"

#include "net/steam/SteamworksApi.h"

const uint8 kSteamProbe[kSteamProbeBytes] = {0x00, 0x00, 0x09, 0x80, 0xC0};
const uint8 kSteamProbeAnswer[kSteamProbeBytes] = {0x00, 0x00, 0x09, 0x80, 0xC8};

namespace {
constexpr int32 kReliable = 2;
// Packets read per call: a flood is answered over several frames.
constexpr int32 kReadLimit = 64;
}  // namespace

bool SendSteamProbe(SteamworksApi& library, uint64 host) {
    return library.SendP2PPacket(host, kSteamProbe, kSteamProbeBytes, kReliable, kSteamProbeChannel);
}

namespace {

// Reads up to kReadLimit packets waiting on a channel, handing each sender on.
template <class OnPacket>
void ReadProbeChannel(SteamworksApi& library, int32 channel, OnPacket onPacket) {
    uint8 buffer[64];
    uint32 size = 0;
    for (int32 i = 0; i < kReadLimit && library.IsP2PPacketAvailable(size, channel); ++i) {
        uint64 sender = 0;
        uint32 read = 0;
        if (!library.ReadP2PPacket(buffer, sizeof(buffer), read, sender, channel)) break;
        onPacket(sender);
    }
}

}  // namespace

int32 AnswerSteamProbes(SteamworksApi& library) {
    int32 answered = 0;
    ReadProbeChannel(library, kSteamProbeChannel, [&](uint64 sender) {
        if (library.SendP2PPacket(sender, kSteamProbeAnswer, kSteamProbeBytes, kReliable, kSteamProbeAnswerChannel))
            ++answered;
    });
    return answered;
}

bool ReadSteamProbeAnswers(SteamworksApi& library, uint64 probedHost) {
    bool answered = false;
    ReadProbeChannel(library, kSteamProbeAnswerChannel, [&](uint64 sender) { answered |= sender == probedHost; });
    return answered;
}
