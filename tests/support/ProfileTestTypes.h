#pragma once
// The registry of a player-profile test: the preferences and game data
// classes, and a test's own types after them; Shutdown at the end.
#include <initializer_list>

#include "net/PlayerProfile.h"
#include "net/PlayerProfilePreferences.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

inline void RegisterProfileTestTypes(std::initializer_list<ObjectType*> more = {}) {
    TypeList list;
    list.AddType(Object::GetTypeDesc());
    list.AddType(PlayerProfilePreferences::GetTypeDesc());
    list.AddType(PlayerProfilePreferencesCommon::GetTypeDesc());
    list.AddType(GameSpecificProfileData::GetTypeDesc());
    for (ObjectType* type : more) list.AddType(type);
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    registry.RegisterTypes(list);
    list.Release();
    registry.Init();
}
