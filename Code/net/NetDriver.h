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
#include <functional>

#include "Base/String.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

constexpr const char* kSteamNetDriverTypePath = "/NE/Types/Net/SteamNetDriver";
constexpr const char* kUdpDriverTypePath = "/NE/Types/Net/UDPDriver";

enum NetSendFlags : int32 {
    NET_SEND_RELIABLE = 1,
    NET_SEND_ORDERED = 2,
    NET_SEND_FRAGMENT = 4,
};

enum NetEvents : int32 {
    NET_EVENT_CONNECTED = 1,
    NET_EVENT_DISCONNECTED = 2,
    NET_EVENT_DELIVERED = 4,
    NET_EVENT_LOST = 8,
    NET_EVENT_MESSAGE = 16,
    NET_EVENT_PACKET = 64,
    NET_EVENT_FRAGMENT = 128,
};

enum NetConnectionStatus : int32 {
    kNetStatusInvalid = 0,
    kNetStatusGood = 1,
    kNetStatusPoor = 2,
    kNetStatusNoResponse = 3,
    kNetStatusDead = 4,
};

constexpr int32 kNetAnyChannel = 0xFFFF;

// What a handler hears: the event, its connection and, for a message, its
// payload, datagram sequence and channel.
struct NetEvent {
    int32 event;
    int32 connection;
    const uint8* data;
    uint32 size;
    int32 sequence;
    int32 channel;
};
using NetHandler = std::function<void(const NetEvent&)>;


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
    // False for the null drivers, which open nothing and carry nothing.
    virtual bool CarriesConnections() const = 0;

    // Opens the listening socket at the address text ("host:port").
    virtual bool Open(const char* addressText, int32 socketFlags) = 0;
    // Opens a socket that connects out (port 0: any); connectionSlots is how
    // many peers of a matching session it expects beside its server.
    virtual bool OpenClientSocket(int32 socketFlags, int32 port, uint32 connectionSlots = 0) = 0;
    // The address the driver listens at (empty before Open).
    virtual const String& GetAddress() const = 0;
    // The connection to the address, made when there is none yet; -1 when
    // the address is not understood or no connection can be made.
    virtual int32 GetConnection(const char* addressText) = 0;
    // Ends the connection (linger: keep its record a while for late
    // datagrams).
    virtual void CloseConnection(int32 id, bool linger) = 0;
    virtual void SetConnectionTimeout(int32 id, float seconds) = 0;
    // The session accepted the peer: it may send freely from now on.
    virtual void SetConnectionVerified(int32 id) = 0;
    // Whether the peer is served inside this process (no pacing).
    virtual bool IsLocalConnection(int32 id) const = 0;
    // Queues a message (NetSendFlags) on a channel; the datagram sequence it
    // went into, -1 when refused.
    virtual int32 SendPacket(const uint8* data, uint32 size, int32 id, int32 flags, int32 channel) = 0;
    // Receives, resends and times out; false when the driver has no socket.
    virtual bool Update(float dt) = 0;
    // Hears the events of the mask (NetEvents) on a channel (kNetAnyChannel:
    // every channel); the handle for RemoveHandler.
    virtual int32 AddHandler(NetHandler handler, int32 eventMask, int32 channel) = 0;
    virtual void RemoveHandler(int32 handle) = 0;
};

inline ObjectType* NetDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NetDriver, false>("/NE/Types/Net/", "NetDriver", &Object::GetTypeDesc);
}
