#pragma once
// Net drivers: the transports that carry a session's control messages and
// replication. Three are registered, created by type path: the Steam driver
// (only where that service runs), the UDP driver (networked sessions) and
// the loopback driver (client and server in one process). Until the
// networking module fills them in they open nothing and carry nothing: no
// connection is ever live.
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

constexpr const char* kSteamNetDriverTypePath = "/NE/Types/Net/SteamNetDriver";
constexpr const char* kUdpDriverTypePath = "/NE/Types/Net/UDPDriver";
constexpr const char* kLoopbackDriverTypePath = "/NE/Types/Net/LoopbackDriver";

class NetDriver : public Object {
    NS_DECLARE_CLASS(NetDriver, Object)
public:
    NetDriver() = default;
    ~NetDriver() override = default;
    // The state of a connection slot: 0 (or 4) when nothing is connected there.
    virtual int32 GetConnectionState(int32 /*index*/) const { return 0; }
    // True when the socket belongs to this process (the loopback driver).
    virtual bool IsSocketOwnedLocally() const { return false; }
};

class SteamNetDriver : public NetDriver {
    NS_DECLARE_CLASS(SteamNetDriver, NetDriver)
};

class UDPDriver : public NetDriver {
    NS_DECLARE_CLASS(UDPDriver, NetDriver)
};

class LoopbackDriver : public NetDriver {
    NS_DECLARE_CLASS(LoopbackDriver, NetDriver)
public:
    bool IsSocketOwnedLocally() const override { return true; }
};

inline ObjectType* NetDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NetDriver, false>("/NE/Types/Net/", "NetDriver", &Object::GetTypeDesc);
}
inline ObjectType* SteamNetDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SteamNetDriver, false>("/NE/Types/Net/", "SteamNetDriver",
                                                                 &NetDriver::GetTypeDesc);
}
inline ObjectType* UDPDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<UDPDriver, false>("/NE/Types/Net/", "UDPDriver", &NetDriver::GetTypeDesc);
}
inline ObjectType* LoopbackDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<LoopbackDriver, false>("/NE/Types/Net/", "LoopbackDriver",
                                                                 &NetDriver::GetTypeDesc);
}
