// Reads arbitrary bytes as a datagram of the Steamworks stand-in and checks
// that an accepted message is within its bounds and builds back to the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/steam/SteamworksStandIn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kStandInHeaderBytes + kStandInMaxPayload + 16) return 0;
    const std::vector<uint8> datagram(data, data + size);
    StandInMessage message;
    if (!ParseStandInMessage(datagram.data(), uint32(datagram.size()), message)) return 0;
    if (message.channel < 0 || message.channel >= kStandInChannels) __builtin_trap();
    if (message.payloadSize > kStandInMaxPayload) __builtin_trap();
    if (!IsValidSteamIndividualId(message.sender) || !IsValidSteamIndividualId(message.target)) __builtin_trap();
    const std::vector<uint8> built = BuildStandInMessage(message);
    if (built.size() != datagram.size() || std::memcmp(built.data(), datagram.data(), built.size()) != 0)
        __builtin_trap();
    return 0;
}
