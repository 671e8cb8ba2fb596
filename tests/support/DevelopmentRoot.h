#pragma once
// A development installation in a temporary folder, with a set of classes
// registered and the type registry initialised: the common ground of tests
// that load resources or packages from files they write themselves.
#include <initializer_list>

#include "App/System/CmdLine.h"
#include "TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

// Creates the folder, makes it the root (not stripped), registers the types in
// order and initialises the registry. The caller owns the folder.
inline TempFolder* CreateDevelopmentRoot(std::initializer_list<ObjectType*> types) {
    TempFolder* root = new TempFolder();
    SetRootDirForTesting(root->Str());
    CmdLine::SetStrippedInstallationForTesting(0);
    TypeList list;
    for (ObjectType* type : types) list.AddType(type);
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
    return root;
}
