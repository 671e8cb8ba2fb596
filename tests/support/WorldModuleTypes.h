#pragma once
// The classes a world needs in the registry to create its managers by type:
// every module's, in the order the program registers them (the module
// registration table, App/Modules). Shared by the world tests' set-up and the
// benchmarks.
#include <initializer_list>

#include "App/Modules/ModuleRegistry.h"
#include "Base/RunEnv.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

inline void AddWorldModuleTypes(TypeList& list) { AddAllModuleTypes(list); }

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
