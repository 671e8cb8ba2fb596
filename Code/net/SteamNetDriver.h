#pragma once
// SteamNetDriver: the net driver over peer-to-peer packets of the online
// service (net/P2PTransport.h), addressed by user id. The host (opened with
// Open) writes channel 0 and reads channel 1; a client (OpenClientSocket)
// the reverse. A host and a client in one process reach each other through
// two process-wide loopback slots, one per channel, because the service does
// not deliver packets to oneself; such datagrams come from 127.0.0.1, port
// 27015, with the local user's id.
//
// Bounds: a service reporting a packet over 1 MiB is not believed; packets
// outside 2 to 1400 bytes are dropped; a loopback slot holds at most 4,096
// datagrams (4 MiB); at most 4,096 packets are read per Receive. Packets
// from inactive sessions or from a peer closed within 1.5 s are dropped.
#include <vector>

#include "net/NetDriverImpl.h"

class SteamNetDriver : public NetDriverImpl {
    NS_DECLARE_CLASS(SteamNetDriver, NetDriverImpl)
public:
    SteamNetDriver();
    ~SteamNetDriver() override;

    bool Open(const char* addressText, int32 socketFlags) override;
    bool IsLocalConnection(int32 id) const override;
    int32 OpenSocket(int32 flags, const char* addressText, int32 port) override;
    void CloseSocket(int32 socket) override;
    int32 SendTo(int32 socket, const NetAddress& to, const uint8* data, uint32 size) override;
    bool Receive(int32 socket) override;
    bool ParseAddress(const char* addressText, NetAddress& out) override;

    bool IsHost() const { return mHost; }
    uint8 GetSendChannel() const { return mSendChannel; }
    uint8 GetReceiveChannel() const { return mReceiveChannel; }
    // Empties both loopback slots (tests; a process's start).
    static void ClearLoopbackSlots();
    static uint32 GetLoopbackQueuedCount(int32 channel);

private:
    std::vector<uint8> mReceiveBuffer;
    bool mHost = false;
    uint8 mSendChannel = 0;
    uint8 mReceiveChannel = 0;
};
