#pragma once
// The classes of the world framework and of the modules a world is made of,
// in registration order: what a world needs in the registry to create its
// managers by type. Shared by the world tests' set-up and the benchmarks.
#include <initializer_list>

#include "animation/AnimationModule.h"
#include "connectivity/ConnectivityModule.h"
#include "effects/EffectsModule.h"
#include "game/NpcModule.h"
#include "graphics/GraphicsModule.h"
#include "physics/PhysicsModule.h"
#include "session/SessionModule.h"
#include "sound/SoundModule.h"
#include "Base/RunEnv.h"
#include "types/Object.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "world/WorldModule.h"

inline void AddWorldModuleTypes(TypeList& list) {
    list.AddType(Object::GetTypeDesc());
    AddPhysicsTypes(list);
    AddGraphicsTypes(list);
    AddAnimationTypes(list);
    AddConnectivityTypes(list);
    AddSoundTypes(list);
    AddWorldTypes(list);
    AddSessionTypes(list);
    AddNpcTypes(list);
    AddEffectsTypes(list);
}

// Registers the world's classes and a program's own (once per process) for
// a stripped run: the set-up of the world benchmarks.
inline void RegisterWorldModuleTypesOnce(std::initializer_list<ObjectType*> more) {
    static bool sRegistered = false;
    if (sRegistered) return;
    SetStrippedInstallationForTesting(1);
    TypeList list;
    AddWorldModuleTypes(list);
    for (ObjectType* type : more) list.AddType(type);
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
    sRegistered = true;
}
