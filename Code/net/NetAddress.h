#pragma once
// NetAddress: a peer of the engine, an IPv4 address and port, optionally the
// 64-bit Steam id of a peer reached through Steam peer-to-peer networking.
//
// Text form: "a.b.c.d:port", "localhost:port" for the all-zero address, then
// ".extra" when the extra number is set and ".steamid" when the Steam id is.
// Parsing reads "host[:port[.steamid]]"; the host is a dotted address or a
// host name (resolved, unless the caller asks for no look-up).
//
// A Steam peer's real address is asked of the Steam service through the
// session-state query installed with SetSteamSessionQuery; with none
// installed Steam never answers.
#include "Base/String.h"
#include "Base/Types.h"
#include "net/Sockets.h"

// Answers the remote IPv4 address (most significant byte first) and port of
// the peer-to-peer session with a Steam id; false when there is none.
using SteamSessionQuery = bool (*)(uint64 steamId, uint32& remoteIp, uint16& remotePort);

enum class NetAddressLookup : int32 {
    kResolveNames,  // host names go to the resolver
    kNoNameLookup,  // only dotted addresses are taken
};

class NetAddress {
public:
    static constexpr uint32 kMaxTextLength = 255;

    void Clear();
    bool Equals(const NetAddress& other) const;
    bool NotEquals(const NetAddress& other) const { return !Equals(other); }
    bool operator==(const NetAddress& other) const { return Equals(other); }
    bool operator!=(const NetAddress& other) const { return !Equals(other); }
    bool IsLoopback() const;
    bool IsZero() const { return !mAddress[0] && !mAddress[1] && !mAddress[2] && !mAddress[3]; }

    // Appends the text form.
    void ToString(String& text) const;
    String ToString() const;

    // Fills the address from a text form. A port or Steam id that is not a
    // decimal number in range refuses the whole text (nothing changes).
    // Without ":" the port and Steam id keep their values; a host that is
    // neither a dotted address nor resolvable keeps the address bytes. True
    // when the host part was taken.
    bool Parse(const char* text, NetAddressLookup lookup = NetAddressLookup::kResolveNames);

    void FromSockaddr(const SocketAddressV4& record);
    void ToSockaddr(SocketAddressV4& record) const;
    // This machine's address (the port stays); a Steam peer's address from
    // its session. Nothing changes when that fails.
    bool GetLocalAddress();

    static void SetSteamSessionQuery(SteamSessionQuery query);

    uint8 mAddress[4] = {0, 0, 0, 0};
    uint16 mPort = 0;
    uint16 mExtra = 0;
    uint64 mSteamId = 0;

private:
    bool TakeSteamSession(bool takePort);
};
