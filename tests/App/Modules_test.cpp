// Module registration: once per process, dependencies first.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "App/Modules/ModuleRegistry.h"
#include "BuildModules.h"
#include "App/System/BaseSelfTests.h"
#include "App/System/TestRunner.h"
#include "Base/Job.h"
#include "input/KeyBindings.h"
#include "types/Config.h"
#include "types/Group.h"
#include "types/Object.h"
#include "types/RecentDatabase.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"

namespace {

struct Sizes {
    size_t types, bindings, tests, openers;
    bool operator==(const Sizes&) const = default;
};

Sizes SizesOf(const TypeList& list) {
    return {list.Types.Size(), list.ScriptClassBindings.Size(), list.Tests.Size(), list.ScriptModuleOpeners.Size()};
}

int32 IndexOf(const TypeList& list, const ObjectType* type) {
    for (size_t i = 0; i < list.Types.Size(); ++i)
        if (list.Types[i] == type) return int32(i);
    return -1;
}

// One process registers once, so the whole story is one test.
TEST(ModuleRegistration, OrderOnceAndDependencies) {
    TypeList list;
    RegisterAllModules(list);

    const char* const expected[] = {
        "Base",    "types",        "resources", "input",   "connectivity", "animation", "script_machine",
        "script",  "physics_sdk", "physics",      "graphics",  "sound",   "net_entities", "net",       "world",
        "session", "tools",        "effects",   "ui",      "game",         "App_WinRes", "App",
    };
    ASSERT_EQ(GetRegisteredModuleCount(), sizeof(expected) / sizeof(expected[0]));
    for (uint32 i = 0; i < GetRegisteredModuleCount(); ++i)
        EXPECT_STREQ(GetRegisteredModuleName(i), expected[i]) << i;
    EXPECT_EQ(GetRegisteredModuleName(GetRegisteredModuleCount()), nullptr);

    // Every descriptor once; a module's dependencies come before it.
    for (size_t i = 0; i < list.Types.Size(); ++i)
        for (size_t j = i + 1; j < list.Types.Size(); ++j) EXPECT_NE(list.Types[i], list.Types[j]);
    ASSERT_GE(IndexOf(list, Object::GetTypeDesc()), 0);
    EXPECT_LT(IndexOf(list, Object::GetTypeDesc()), IndexOf(list, KeyBindings::GetTypeDesc()));
    // The Base module's editor base types sit around Object in its order.
    const ObjectType* const baseOrder[] = {Config::GetTypeDesc(), EditHistory::GetTypeDesc(), EditOps::GetTypeDesc(),
                                           Group::GetTypeDesc(),  Object::GetTypeDesc(),      RecentDatabase::GetTypeDesc(),
                                           ResourceBase::GetTypeDesc()};
    for (size_t i = 0; i + 1 < sizeof(baseOrder) / sizeof(baseOrder[0]); ++i) {
        ASSERT_GE(IndexOf(list, baseOrder[i]), 0) << baseOrder[i]->GetName().c_str();
        EXPECT_EQ(IndexOf(list, baseOrder[i]) + 1, IndexOf(list, baseOrder[i + 1])) << baseOrder[i]->GetName().c_str();
    }

    // The program brings the self-tests for "-test": the Base module's, in
    // their order, then the world framework's, then the test content's.
    ASSERT_EQ(list.Tests.Size(), size_t(GetBaseSelfTestCount()) + 6);
    for (uint32 i = 0; i < GetBaseSelfTestCount(); ++i) EXPECT_EQ(list.Tests[i], GetBaseSelfTest(i)) << i;
    EXPECT_STREQ(list.Tests[GetBaseSelfTestCount()]->GetName(), "World");
    EXPECT_STREQ(list.Tests[GetBaseSelfTestCount() + 1]->GetName(), "LevelLoad");
    EXPECT_STREQ(list.Tests[GetBaseSelfTestCount() + 2]->GetName(), "Materials");
    EXPECT_STREQ(list.Tests[GetBaseSelfTestCount() + 3]->GetName(), "Textures");
    EXPECT_STREQ(list.Tests[GetBaseSelfTestCount() + 4]->GetName(), "Meshes");
    EXPECT_STREQ(list.Tests[GetBaseSelfTestCount() + 5]->GetName(), "Fonts");

    // The job kernels were entered by their registrar.
    EXPECT_NE(FindJobType("MemCpy"), nullptr);

    // A second call of any registrar, directly or as a dependency, appends nothing.
    const Sizes before = SizesOf(list);
    TypeList other;
    RegisterAllModules(list);
    RegisterAllModules(other);
    for (uint32 i = 0; i < GetModuleCount(); ++i) {
        EXPECT_TRUE(RegisterModule(GetModuleName(i), list));
        EXPECT_TRUE(RegisterModule(GetModuleName(i), other));
    }
    EXPECT_FALSE(RegisterModule("Engine", other));  // no such module
    EXPECT_EQ(SizesOf(list), before);
    EXPECT_EQ(SizesOf(other), (Sizes{0, 0, 0, 0}));
    EXPECT_EQ(GetRegisteredModuleCount(), GetModuleCount());

    // A test's own walk of the table appends what the process registered, in
    // the same order, though everything is registered already.
    TypeList fresh;
    AddAllModuleTypes(fresh);
    EXPECT_EQ(SizesOf(fresh), before);
    for (size_t i = 0; i < fresh.Types.Size(); ++i) EXPECT_EQ(fresh.Types[i], list.Types[i]) << i;
    for (size_t i = 0; i < fresh.ScriptModuleOpeners.Size(); ++i)
        EXPECT_EQ(fresh.ScriptModuleOpeners[i], list.ScriptModuleOpeners[i]) << i;
    fresh.Release();
}

// What tells the build's module list (ns_module in Code/CMakeLists.txt) from
// the registration table's rows: a line per module that has no row and per
// row that names no module; empty when they are the same set.
std::string ModuleListDifference(const std::vector<std::string>& build, const std::vector<std::string>& rows) {
    const std::set<std::string> inBuild(build.begin(), build.end()), inTable(rows.begin(), rows.end());
    std::string out;
    for (const std::string& name : build)
        if (!inTable.count(name)) out += "module " + name + " has no row in the registration table\n";
    for (const std::string& name : rows)
        if (!inBuild.count(name)) out += "row " + name + " is no module of the build\n";
    return out;
}

TEST(ModuleList, TableRowsAreTheBuildsModules) {
    const std::vector<std::string> build = {NS_BUILD_MODULES};
    std::vector<std::string> rows;
    for (uint32 i = 0; i < GetModuleCount(); ++i) rows.push_back(GetModuleName(i));
    EXPECT_EQ(GetModuleName(GetModuleCount()), nullptr);
    EXPECT_EQ(ModuleListDifference(build, rows), "");
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size()) << "a row repeats";
}

TEST(ModuleList, DifferenceNamesEveryMismatch) {
    struct Case {
        std::vector<std::string> build, rows;
        const char* difference;
    };
    const Case cases[] = {
        {{"Base", "world"}, {"world", "Base"}, ""},
        {{"Base", "world", "sound"}, {"Base", "world"}, "module sound has no row in the registration table\n"},
        {{"Base", "world"}, {"Base", "Engine", "world"}, "row Engine is no module of the build\n"},
        {{"Base", "script_machine"}, {"Base", "ScriptMachine"},
         "module script_machine has no row in the registration table\nrow ScriptMachine is no module of the build\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModuleListDifference(c.build, c.rows), c.difference);
}

}  // namespace
