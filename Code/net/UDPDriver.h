#pragma once
// UDPDriver: the net driver over IPv4 UDP sockets.
//
// Local binding: with "Net"/"EnableLocalBinding" on, every socket a driver
// opens is entered in one process-wide table under its bound port; a datagram
// to 127.0.0.1 on a port in that table is handed over in memory instead of
// through the system (a listen server and its own client). Such peers count
// as local connections (no pacing); nothing else does.
//
// mLoopbackOnly ignores every datagram whose source is not 127.0.0.1 (a
// session that is not networked).
#include "net/NetDriverImpl.h"
#include "types/Setting.h"

extern BoolSetting gEnableLocalBinding;  // "Net", "EnableLocalBinding"

class UDPDriver : public NetDriverImpl {
    NS_DECLARE_CLASS(UDPDriver, NetDriverImpl)
public:
    UDPDriver();
    ~UDPDriver() override;

    // The driver's properties, then mLoopbackOnly.
    void SerializeProperties(Archive& archive) override;
    bool IsLocalConnection(int32 id) const override;
    int32 OpenSocket(int32 flags, const char* addressText, int32 port) override;
    void CloseSocket(int32 socket) override;
    int32 SendTo(int32 socket, const NetAddress& to, const uint8* data, uint32 size) override;
    bool Receive(int32 socket) override;
    bool ParseAddress(const char* addressText, NetAddress& out) override;

    // Datagrams handed to the system (local handovers are not counted).
    uint32 GetSystemSendCount() const { return mSystemSends; }
    // Datagrams waiting in this process's local binding table, all sockets.
    static uint32 GetLocalQueuedCount();

    int32 mLastSocketError = 0;
    int32 mLastOpenFlags = 0;

private:
    void DeliverLocal(int32 socket);

    std::vector<uint8> mReceiveBuffer;
    uint32 mSystemSends = 0;
};
