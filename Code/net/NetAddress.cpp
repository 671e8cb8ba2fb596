#include "net/NetAddress.h"

#include <cstdio>
#include <cstring>

namespace {

SteamSessionQuery gSteamSessionQuery = nullptr;

// A decimal number of at most the given value; no sign, no blanks.
bool ParseAddressNumber(const char* text, uint64 max, uint64& value) {
    if (!*text) return false;
    uint64 result = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64 digit = uint64(*p - '0');
        if (result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

}  // namespace

void NetAddress::SetSteamSessionQuery(SteamSessionQuery query) { gSteamSessionQuery = query; }

void NetAddress::Clear() { *this = NetAddress(); }

bool NetAddress::Equals(const NetAddress& other) const {
    if (mSteamId) return mSteamId == other.mSteamId;
    return std::memcmp(mAddress, other.mAddress, 4) == 0 && mPort == other.mPort && mExtra == other.mExtra;
}

bool NetAddress::IsLoopback() const { return mAddress[0] == 127 && mAddress[1] == 0 && mAddress[2] == 0 && mAddress[3] == 1; }

void NetAddress::ToString(String& text) const {
    char buffer[96];
    int n;
    if (IsZero())
        n = std::snprintf(buffer, sizeof(buffer), "localhost:%u", unsigned(mPort));
    else
        n = std::snprintf(buffer, sizeof(buffer), "%u.%u.%u.%u:%u", unsigned(mAddress[0]), unsigned(mAddress[1]),
                          unsigned(mAddress[2]), unsigned(mAddress[3]), unsigned(mPort));
    if (mExtra) n += std::snprintf(buffer + n, sizeof(buffer) - size_t(n), ".%u", unsigned(mExtra));
    if (mSteamId) std::snprintf(buffer + n, sizeof(buffer) - size_t(n), ".%llu", (unsigned long long)mSteamId);
    text.AppendCStr(buffer);
}

String NetAddress::ToString() const {
    String text;
    ToString(text);
    return text;
}

bool NetAddress::TakeSteamSession(bool takePort) {
    if (!gSteamSessionQuery) return false;
    uint32 ip = 0;
    uint16 port = 0;
    if (!gSteamSessionQuery(mSteamId, ip, port)) return false;
    mAddress[0] = uint8(ip >> 24);
    mAddress[1] = uint8(ip >> 16);
    mAddress[2] = uint8(ip >> 8);
    mAddress[3] = uint8(ip);
    if (takePort) mPort = port;
    mExtra = 0;
    return true;
}

bool NetAddress::Parse(const char* text, NetAddressLookup lookup) {
    if (!text) return false;
    char buffer[kMaxTextLength + 1];
    std::strncpy(buffer, text, kMaxTextLength);
    buffer[kMaxTextLength] = 0;

    uint64 port = mPort, steamId = mSteamId;
    if (char* colon = std::strchr(buffer, ':')) {
        *colon = 0;
        char* rest = colon + 1;
        if (char* dot = std::strchr(rest, '.')) {
            *dot = 0;
            if (!ParseAddressNumber(dot + 1, ~uint64(0), steamId)) return false;
        }
        if (!ParseAddressNumber(rest, 0xFFFF, port)) return false;
    }
    mPort = uint16(port);
    mSteamId = steamId;

    uint8 bytes[4];
    if (ParseIPv4(buffer, bytes)) {
        std::memcpy(mAddress, bytes, 4);
        return true;
    }
    if (mSteamId) return TakeSteamSession(true);
    if (lookup == NetAddressLookup::kResolveNames && ResolveHostIPv4(buffer, bytes)) {
        std::memcpy(mAddress, bytes, 4);
        return true;
    }
    return false;
}

void NetAddress::FromSockaddr(const SocketAddressV4& record) {
    if (mSteamId) {
        TakeSteamSession(true);
        mExtra = 0;
        return;
    }
    std::memcpy(mAddress, record.bytes, 4);
    mPort = record.port;
    mExtra = 0;
}

void NetAddress::ToSockaddr(SocketAddressV4& record) const {
    record = SocketAddressV4();
    if (mSteamId && gSteamSessionQuery) {
        uint32 ip = 0;
        uint16 port = 0;
        if (gSteamSessionQuery(mSteamId, ip, port)) {
            record.bytes[0] = uint8(ip >> 24);
            record.bytes[1] = uint8(ip >> 16);
            record.bytes[2] = uint8(ip >> 8);
            record.bytes[3] = uint8(ip);
            record.port = port;
            return;
        }
    }
    std::memcpy(record.bytes, mAddress, 4);
    record.port = mPort;
}

bool NetAddress::GetLocalAddress() {
    if (mSteamId) return TakeSteamSession(true);
    String name;
    uint8 bytes[4];
    if (!GetLocalHostName(name) || !ResolveHostIPv4(name.CStr(), bytes)) return false;
    std::memcpy(mAddress, bytes, 4);
    return true;
}
