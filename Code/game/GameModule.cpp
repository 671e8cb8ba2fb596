#include "game/GameModule.h"

#include "game/GameRules.h"
#include "game/NullGameRules.h"
#include "types/TypeList.h"

void AddGameTypes(TypeList& list) {
    list.AddType(GameRules::GetTypeDesc());
    list.AddType(NullGameRules::GetTypeDesc());
}
