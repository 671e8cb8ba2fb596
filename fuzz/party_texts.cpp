// Reads arbitrary bytes as a party message, a slot query and an address
// text: a message that is read writes back to text that reads the same way,
// a party never holds more than 4 members, a query's slots stay within the
// session, and a decoded address encodes back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/PartyMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    PartyMessage message;
    if (ParsePartyMessage(text, uint32(size), message)) {
        if (message.members.Size() > uint32(kMaxPartyMembers)) __builtin_trap();
        const String written = BuildPartyMessage(message);
        PartyMessage again;
        if (!ParsePartyMessage(written.CStr(), written.Length(), again)) __builtin_trap();
        if (again.type != message.type || again.members.Size() != message.members.Size()) __builtin_trap();
    }

    const uint32 maxPlayers = size > 0 ? data[0] % 40 : 0;
    String name;
    int32 slots = 0;
    if (ParseSlotQuery(text, uint32(size), maxPlayers, name, slots)) {
        if (slots < 1 || uint32(slots) > maxPlayers) __builtin_trap();
        SlotReservations reservations;
        reservations.Answer(name, slots, maxPlayers, 0, 0);
        if (reservations.Count() > maxPlayers) __builtin_trap();
    }

    if (size >= 8) {
        uint8 address[4];
        const String addressText(text, 8);
        if (DecodeAddressText(addressText, address) && EncodeAddressText(address) != addressText) __builtin_trap();
    }
    return 0;
}
