#pragma once
// Net drivers: the transports that carry a session's control messages and
// replication, created by type path: the Steam driver (only where that
// service runs) and the UDP driver. A session that is not networked (client
// and server in one process) uses the UDP driver limited to the loopback
// address (SetLoopbackOnly); its datagrams stay in memory.
//
// NetDriver is the front (see Base/Seam.h). Paths the networking module has
// not filled in hold null drivers (net/NullNetDriver.h), which open nothing
// and carry nothing: no connection is ever live.
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

constexpr const char* kSteamNetDriverTypePath = "/NE/Types/Net/SteamNetDriver";
constexpr const char* kUdpDriverTypePath = "/NE/Types/Net/UDPDriver";

class NetDriver : public Object {
    NS_DECLARE_CLASS(NetDriver, Object)
public:
    ~NetDriver() override = default;
    // The state of a connection slot: 0 (or 4) when nothing is connected there.
    virtual int32 GetConnectionState(int32 index) const = 0;
    // True when only this machine's loopback peers are taken.
    virtual bool IsSocketOwnedLocally() const = 0;
    // Takes datagrams only from the loopback address (sessions that are not
    // networked).
    virtual void SetLoopbackOnly(bool only) = 0;
};

inline ObjectType* NetDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NetDriver, false>("/NE/Types/Net/", "NetDriver", &Object::GetTypeDesc);
}
