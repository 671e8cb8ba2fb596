#include "game/NpcModule.h"

#include "game/NullNpcManager.h"
#include "types/TypeList.h"

void AddNpcTypes(TypeList& list) { list.AddType(NullNpcManager::GetTypeDesc()); }
