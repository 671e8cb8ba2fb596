#include "game/NpcModule.h"

#include "game/ContextAction.h"
#include "game/NullNpcManager.h"
#include "types/TypeList.h"
#include "world/BaseAvatar.h"

void AddNpcTypes(TypeList& list) {
    list.AddType(NullNpcManager::GetTypeDesc());
    list.AddType(BaseAvatar::GetTypeDesc());
    list.AddType(ContextAction::GetTypeDesc());
}
