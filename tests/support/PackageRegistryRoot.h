#pragma once
// A development installation in a temporary folder whose registry reads and
// writes package files (the program's package hooks): named types built from
// text, configuration packages saved to and read from the folder. Start
// registers the given classes and initialises the registry; Restart is a new
// run on what the folder holds.
#include <initializer_list>
#include <vector>

#include "App/System/CmdLine.h"
#include "TempFolder.h"
#include "resources/PackageFile.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

class PackageRegistryRoot {
public:
    explicit PackageRegistryRoot(std::initializer_list<ObjectType*> types) : mTypes(types) {
        mFolder.MakeFolder("NE");
        SetRootDirForTesting(mFolder.Str());
        CmdLine::SetStrippedInstallationForTesting(0);
    }
    ~PackageRegistryRoot() {
        Stop();
        ObjectTypeRegistry::Get().SetHooks(nullptr);
        CmdLine::SetStrippedInstallationForTesting(-1);
    }
    PackageRegistryRoot(const PackageRegistryRoot&) = delete;
    PackageRegistryRoot& operator=(const PackageRegistryRoot&) = delete;

    void Start() {
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.SetHooks(&mHooks);
        TypeList list;
        for (ObjectType* type : mTypes) list.AddType(type);
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
        mStarted = true;
    }
    void Stop() {
        if (mStarted) ObjectTypeRegistry::Get().Shutdown();
        mStarted = false;
    }
    void Restart() {
        Stop();
        Start();
    }
    const TempFolder& Folder() const { return mFolder; }

private:
    TempFolder mFolder;
    PackageFileHooks mHooks;
    std::vector<ObjectType*> mTypes;
    bool mStarted = false;
};
