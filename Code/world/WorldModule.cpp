#include "world/WorldModule.h"

#include "types/TypeList.h"
#include "world/Level.h"

void AddWorldTypes(TypeList& list) { list.AddType(Level::GetTypeDesc()); }
