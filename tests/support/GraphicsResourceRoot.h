#pragma once
// A development root with the texture classes and the bitmap plug-ins
// registered (with Object and ResourceBase): the ground of the texture,
// image and texture-cooking tests.
#include "App/System/CmdLine.h"
#include "TempFolder.h"
#include "graphics/resources/images/BitmapPlugin.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

// The caller owns the folder.
inline TempFolder* CreateGraphicsResourceRoot() {
    TypeList list;
    list.AddType(Object::GetTypeDesc());
    list.AddType(ResourceBase::GetTypeDesc());
    AddTextureTypes(list);
    AddBitmapPluginTypes(list);
    TempFolder* root = new TempFolder();
    SetRootDirForTesting(root->Str());
    CmdLine::SetStrippedInstallationForTesting(0);
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
    return root;
}
