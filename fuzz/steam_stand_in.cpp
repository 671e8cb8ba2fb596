// Reads arbitrary bytes as a datagram of the Steamworks stand-in and as a
// lobby data record, and checks that an accepted one is within its bounds
// and builds back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/steam/SteamworksStandIn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kStandInHeaderBytes + kStandInMaxPayload + 16) return 0;
    const std::vector<uint8> datagram(data, data + size);
    StandInLobbyData lobby;
    if (ParseStandInLobbyData(datagram.data(), uint32(datagram.size()), lobby)) {
        if (lobby.memberLimit < 1 || lobby.memberLimit > kStandInMaxLobbyMembers ||
            lobby.members.size() > size_t(lobby.memberLimit) || lobby.data.size() > size_t(kStandInMaxLobbyKeys))
            __builtin_trap();
        if (BuildStandInLobbyData(lobby) != datagram) __builtin_trap();
    }
    StandInMessage message;
    if (!ParseStandInMessage(datagram.data(), uint32(datagram.size()), message)) return 0;
    if (message.channel < 0 || message.channel >= kStandInChannels) __builtin_trap();
    if (message.payloadSize > kStandInMaxPayload) __builtin_trap();
    if (!IsValidSteamIndividualId(message.sender)) __builtin_trap();
    if (!IsValidSteamIndividualId(message.target) &&
        !(message.target == 0 && (message.kind == kStandInLobbyQuery || message.kind == kStandInLobbyDataRequest ||
                                  message.kind == kStandInLobbyJoin)))
        __builtin_trap();
    const std::vector<uint8> built = BuildStandInMessage(message);
    if (built.size() != datagram.size() || std::memcmp(built.data(), datagram.data(), built.size()) != 0)
        __builtin_trap();
    return 0;
}
