#include "session/SessionModule.h"

#include "session/NullServer.h"
#include "types/TypeList.h"

void AddSessionTypes(TypeList& list) {
    list.AddType(Server::GetTypeDesc());
    list.AddType(NullServer::GetTypeDesc());
}
