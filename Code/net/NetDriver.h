#pragma once
// Net drivers: the transports that carry a session's control messages and
// replication. Three are registered, created by type path: the Steam driver
// (only where that service runs), the UDP driver (networked sessions) and
// the loopback driver (client and server in one process).
//
// NetDriver is the front (see Base/Seam.h). Until the networking module
// fills them in, the three paths hold the null drivers (net/NullNetDriver.h),
// which open nothing and carry nothing: no connection is ever live.
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

constexpr const char* kSteamNetDriverTypePath = "/NE/Types/Net/SteamNetDriver";
constexpr const char* kUdpDriverTypePath = "/NE/Types/Net/UDPDriver";
constexpr const char* kLoopbackDriverTypePath = "/NE/Types/Net/LoopbackDriver";

class NetDriver : public Object {
    NS_DECLARE_CLASS(NetDriver, Object)
public:
    ~NetDriver() override = default;
    // The state of a connection slot: 0 (or 4) when nothing is connected there.
    virtual int32 GetConnectionState(int32 index) const = 0;
    // True when the socket belongs to this process (the loopback driver).
    virtual bool IsSocketOwnedLocally() const = 0;
};

inline ObjectType* NetDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NetDriver, false>("/NE/Types/Net/", "NetDriver", &Object::GetTypeDesc);
}
