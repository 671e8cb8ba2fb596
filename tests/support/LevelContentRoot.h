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
#include <utility>
#include <vector>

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

    // A repository file and the path below the root it is copied to before
    // the registry starts (packages are read when their scope is first met).
    struct Copy {
        std::string mFrom;
        std::string mTo;
    };

    explicit LevelContentEnvironment(bool withClassPackage = false, std::vector<Copy> copies = {})
        : mWithClassPackage(withClassPackage), mCopies(std::move(copies)) {}

    void SetUp() override {
        sRoot = new TempFolder();
        SetRootDirForTesting(sRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        if (mWithClassPackage) {
            ASSERT_TRUE(CopyRepositoryFile(kClassPackage)) << "no class package " << kClassPackage;
            ObjectTypeRegistry::Get().SetHooks(&mHooks);
        }
        for (const Copy& copy : mCopies) ASSERT_TRUE(CopyRepositoryFile(copy.mFrom, copy.mTo)) << copy.mFrom;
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
    static bool CopyRepositoryFile(const std::string& relative) { return CopyRepositoryFile(relative, relative); }
    static bool CopyRepositoryFile(const std::string& relative, const std::string& target) {
        std::ifstream in(std::string(NS_SOURCE_DIR) + "/" + relative, std::ios::binary);
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        sRoot->Write(target, text.str());
        return true;
    }
    // Copies Levels/Test/<name> of the repository below the root.
    static bool CopyTestContent(const char* name) { return CopyRepositoryFile(std::string("Levels/Test/") + name); }

private:
    bool mWithClassPackage;
    std::vector<Copy> mCopies;
    PackageFileHooks mHooks;
    static inline TempFolder* sRoot = nullptr;
};
