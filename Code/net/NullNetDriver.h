#pragma once
// The null net drivers, registered at the driver paths until the networking
// module's drivers take them over (the UDP and Steam drivers have: their null
// drivers are "/NE/Types/Net/NullUDPDriver" and
// "/NE/Types/Net/NullSteamNetDriver"). No connection is ever live.
#include "net/NetDriver.h"

class NullNetDriver : public NetDriver {
    NS_DECLARE_CLASS(NullNetDriver, NetDriver)
public:
    int32 GetConnectionState(int32) const override { return 0; }
    bool IsSocketOwnedLocally() const override { return false; }
    void SetLoopbackOnly(bool) override {}
    bool CarriesConnections() const override { return false; }
    bool Open(const char*, int32) override { return false; }
    bool OpenClientSocket(int32, int32, uint32) override { return false; }
    const String& GetAddress() const override { return mNoAddress; }
    int32 GetConnection(const char*) override { return -1; }
    void CloseConnection(int32, bool) override {}
    void SetConnectionTimeout(int32, float) override {}
    void SetConnectionVerified(int32) override {}
    bool IsLocalConnection(int32) const override { return false; }
    int32 SendPacket(const uint8*, uint32, int32, int32, int32) override { return -1; }
    bool Update(float) override { return false; }
    int32 AddHandler(NetHandler, int32, int32) override { return 0; }
    void RemoveHandler(int32) override {}

private:
    String mNoAddress;
};

class NullSteamNetDriver : public NullNetDriver {
    NS_DECLARE_CLASS(NullSteamNetDriver, NullNetDriver)
};

class NullUDPDriver : public NullNetDriver {
    NS_DECLARE_CLASS(NullUDPDriver, NullNetDriver)
};

// The common null driver is only a base: it is never made on its own.
inline ObjectType* NullNetDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullNetDriver, true>("/NE/Types/Net/", "NullNetDriver",
                                                               &NetDriver::GetTypeDesc);
}
inline ObjectType* NullSteamNetDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullSteamNetDriver, false>("/NE/Types/Net/", "NullSteamNetDriver",
                                                                     &NullNetDriver::GetTypeDesc);
}
inline ObjectType* NullUDPDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullUDPDriver, false>("/NE/Types/Net/", "NullUDPDriver",
                                                                &NullNetDriver::GetTypeDesc);
}
