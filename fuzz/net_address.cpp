// Parses arbitrary text as a peer address (no name look-ups) and checks that
// an accepted dotted form prints back to text that parses to the same
// address.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/NetAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    NetAddress address;
    address.mPort = 1;
    if (!address.Parse(text.c_str(), NetAddressLookup::kNoNameLookup)) return 0;
    if (address.IsZero()) return 0;  // prints as "localhost", a name
    const String printed = address.ToString();
    NetAddress back;
    if (!back.Parse(printed.CStr(), NetAddressLookup::kNoNameLookup)) __builtin_trap();
    if (!back.Equals(address) || back.mPort != address.mPort || back.mSteamId != address.mSteamId) __builtin_trap();
    if (std::memcmp(back.mAddress, address.mAddress, 4) != 0) __builtin_trap();
    return 0;
}
