#pragma once
// A temporary installation root for tests that cook levels and their content
// through the resource manager: the world's classes are registered for a full
// (not stripped) installation, and files are written below the root or copied
// from the repository. Add it to a test file with
//   AddFileEnvironment(new LevelContentEnvironment);
// or, where levels bring their prefab and layer files, with the project's
// class package read through the program's package hooks:
//   AddFileEnvironment(new LevelContentEnvironment(LevelContentEnvironment::kWithClassPackage));
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "App/System/CmdLine.h"
#include "Base/RunEnv.h"
#include "resources/PackageFile.h"
#include "support/TempFolder.h"
#include "support/WorldModuleTypes.h"
#include "types/ObjectTypeRegistry.h"

class LevelContentEnvironment : public ::testing::Environment {
public:
    static constexpr bool kWithClassPackage = true;
    // The package that gives the level class its prefab, layer, entity and
    // CSG-zone classes.
    static constexpr const char* kClassPackage = "NE/Types/GraphicsRes/!index.npkg";

    explicit LevelContentEnvironment(bool withClassPackage = false) : mWithClassPackage(withClassPackage) {}

    void SetUp() override {
        sRoot = new TempFolder();
        SetRootDirForTesting(sRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        if (mWithClassPackage) {
            ASSERT_TRUE(CopyRepositoryFile(kClassPackage)) << "no class package " << kClassPackage;
            ObjectTypeRegistry::Get().SetHooks(&mHooks);
        }
        TypeList list;
        AddWorldModuleTypes(list);
        ObjectTypeRegistry::Get().RegisterTypes(list);
        list.Release();
        ObjectTypeRegistry::Get().Init();
    }
    void TearDown() override {
        if (mWithClassPackage) ObjectTypeRegistry::Get().SetHooks(nullptr);
        delete sRoot;
        sRoot = nullptr;
    }

    static const TempFolder& Root() { return *sRoot; }
    // Copies a file of the repository to the same path below the root; false
    // when the repository has no such file.
    static bool CopyRepositoryFile(const std::string& relative) {
        std::ifstream in(std::string(NS_SOURCE_DIR) + "/" + relative, std::ios::binary);
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        sRoot->Write(relative, text.str());
        return true;
    }
    // Copies Levels/Test/<name> of the repository below the root.
    static bool CopyTestContent(const char* name) { return CopyRepositoryFile(std::string("Levels/Test/") + name); }

private:
    bool mWithClassPackage;
    PackageFileHooks mHooks;
    static inline TempFolder* sRoot = nullptr;
};
