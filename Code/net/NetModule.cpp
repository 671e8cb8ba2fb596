#include "net/NetModule.h"

#include "net/NetDriver.h"
#include "types/TypeList.h"

void AddNetTypes(TypeList& list) {
    list.AddType(NetDriver::GetTypeDesc());
    list.AddType(LoopbackDriver::GetTypeDesc());
    list.AddType(SteamNetDriver::GetTypeDesc());
    list.AddType(UDPDriver::GetTypeDesc());
}
