#include "net/NetModule.h"

#include "net/ContentHandler.h"
#include "net/HttpPoster.h"
#include "net/NetDriverImpl.h"
#include "net/NullNetDriver.h"
#include "net/UDPDriver.h"
#include "types/TypeList.h"

void AddNetTypes(TypeList& list) {
    list.AddType(NetDriver::GetTypeDesc());
    list.AddType(NullNetDriver::GetTypeDesc());
    list.AddType(NullSteamNetDriver::GetTypeDesc());
    list.AddType(NullUDPDriver::GetTypeDesc());
    list.AddType(NetDriverImpl::GetTypeDesc());
    list.AddType(UDPDriver::GetTypeDesc());
    list.AddType(HttpPoster::GetTypeDesc());
    list.AddType(HttpPosterFactory::GetTypeDesc());
    list.AddType(ContentHandler::GetTypeDesc());
}
