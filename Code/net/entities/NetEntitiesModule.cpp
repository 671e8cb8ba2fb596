#include "net/entities/NetEntitiesModule.h"

#include "net/entities/NetRegion.h"
#include "types/TypeList.h"

void AddNetEntityTypes(TypeList& list) { list.AddType(NetRegion::GetTypeDesc()); }
