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
