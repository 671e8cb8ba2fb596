#include "session/SessionModule.h"

#include "session/Server.h"
#include "types/TypeList.h"

void AddSessionTypes(TypeList& list) { list.AddType(Server::GetTypeDesc()); }
