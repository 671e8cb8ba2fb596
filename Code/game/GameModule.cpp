#include "game/GameModule.h"

#include "game/GameActions.h"
#include "types/TypeList.h"
#include "world/GameRules.h"
#include "world/NullGameRules.h"

void AddGameTypes(TypeList& list) {
    list.AddType(GameRules::GetTypeDesc());
    list.AddType(NullGameRules::GetTypeDesc());
}

void AddGameActionTypes(TypeList& list) {
    list.AddType(GameActionData::GetTypeDesc());
    list.AddType(GameActionController::GetTypeDesc());
}
