#pragma once
// DemoDriver: a net driver without a network, for playing recorded traffic.
// Only the type exists so far: its datagram service sends nothing (reporting
// success), receives nothing and parses no address; every connection counts
// as local. Recording and playback are not built.
#include "net/NetDriverImpl.h"

class DemoDriver : public NetDriverImpl {
    NS_DECLARE_CLASS(DemoDriver, NetDriverImpl)
public:
    bool IsLocalConnection(int32) const override { return true; }
    int32 OpenSocket(int32, const char*, int32) override { return 0; }
    void CloseSocket(int32) override {}
    int32 SendTo(int32, const NetAddress&, const uint8*, uint32) override { return 0; }
    bool Receive(int32) override { return true; }
    bool ParseAddress(const char*, NetAddress&) override { return false; }
};
