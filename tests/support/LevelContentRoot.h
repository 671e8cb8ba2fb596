#pragma once
// A temporary installation root for tests that cook levels and their content
// through the resource manager: the world's classes are registered for a full
// (not stripped) installation, and files are written below the root or copied
// from the repository's Levels/Test folder. Add it to a test file with
//   AddFileEnvironment(new LevelContentEnvironment);
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "App/System/CmdLine.h"
#include "Base/RunEnv.h"
#include "support/TempFolder.h"
#include "support/WorldModuleTypes.h"
#include "types/ObjectTypeRegistry.h"

class LevelContentEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        sRoot = new TempFolder();
        SetRootDirForTesting(sRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        TypeList list;
        AddWorldModuleTypes(list);
        ObjectTypeRegistry::Get().RegisterTypes(list);
        list.Release();
        ObjectTypeRegistry::Get().Init();
    }
    void TearDown() override {
        delete sRoot;
        sRoot = nullptr;
    }

    static const TempFolder& Root() { return *sRoot; }
    // Copies Levels/Test/<name> of the repository to the same place below the
    // root; false when the repository has no such file.
    static bool CopyTestContent(const char* name) {
        std::ifstream in(std::string(NS_SOURCE_DIR) + "/Levels/Test/" + name, std::ios::binary);
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        sRoot->Write(std::string("Levels/Test/") + name, text.str());
        return true;
    }

private:
    static inline TempFolder* sRoot = nullptr;
};
