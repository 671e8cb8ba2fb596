#pragma once
// P2PTransport: the peer-to-peer packet service of the online-services
// layer, as the Steam net driver uses it. Peers are 64-bit user ids; packets
// travel on numbered channels. A service front (see Base/Seam.h):
// P2PTransportSeam::Get() is the installed transport, the null one while the
// online service is absent (nothing available: sends fail, receives fail).
#include "Base/Seam.h"
#include "Base/Types.h"

struct P2PSessionState {
    bool active = false;
    uint32 remoteIp = 0;  // most significant byte first
    uint16 remotePort = 0;
};

class P2PTransport {
public:
    virtual ~P2PTransport() = default;
    // Whether the networking interface exists at all.
    virtual bool IsAvailable() const = 0;
    // Whether the service runs (the frame picks the Steam driver only then).
    virtual bool IsRunning() const = 0;
    virtual bool IsLoggedOn() const = 0;
    // The local user's id; 0 without one.
    virtual uint64 GetLocalUserId() const = 0;
    virtual bool SendPacket(uint64 to, const uint8* data, uint32 size, int32 sendType, int32 channel) = 0;
    // Whether a packet waits on the channel, and its size.
    virtual bool IsPacketAvailable(uint32& size, int32 channel) = 0;
    virtual bool ReadPacket(uint8* buffer, uint32 capacity, uint32& read, uint64& sender, int32 channel) = 0;
    virtual bool GetSessionState(uint64 peer, P2PSessionState& out) = 0;
};

class NullP2PTransport : public P2PTransport {
public:
    bool IsAvailable() const override { return false; }
    bool IsRunning() const override { return false; }
    bool IsLoggedOn() const override { return false; }
    uint64 GetLocalUserId() const override { return 0; }
    bool SendPacket(uint64, const uint8*, uint32, int32, int32) override { return false; }
    bool IsPacketAvailable(uint32&, int32) override { return false; }
    bool ReadPacket(uint8*, uint32, uint32&, uint64&, int32) override { return false; }
    bool GetSessionState(uint64, P2PSessionState&) override { return false; }
};

using P2PTransportSeam = Seam<P2PTransport, NullP2PTransport>;
