#pragma once
// A test program's development root read through the program's package
// hooks: SetUp makes a temporary folder with "NE", lets WriteContent fill it,
// registers Object, ResourceBase and the classes AddTypes names, and
// initialises the registry; TearDown undoes all of it.
#include <gtest/gtest.h>

#include "App/System/CmdLine.h"
#include "TempFolder.h"
#include "resources/PackageFile.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"

class PackageTypesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        mRoot = new TempFolder();
        mRoot->MakeFolder("NE");
        WriteContent(*mRoot);
        SetRootDirForTesting(mRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.SetHooks(&mHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(ResourceBase::GetTypeDesc());
        AddTypes(list);
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
        AfterInit();
    }
    void TearDown() override {
        ObjectTypeRegistry::Get().Shutdown();
        ObjectTypeRegistry::Get().SetHooks(nullptr);
        CmdLine::SetStrippedInstallationForTesting(-1);
        delete mRoot;
        mRoot = nullptr;
    }

protected:
    virtual void WriteContent(TempFolder& root) = 0;
    virtual void AddTypes(TypeList& list) = 0;
    virtual void AfterInit() {}

private:
    TempFolder* mRoot = nullptr;
    PackageFileHooks mHooks;
};
