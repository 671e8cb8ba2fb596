// Module registration: once per process, dependencies first.
#include <gtest/gtest.h>

#include <cstring>

#include "App/Modules/ModuleRegistry.h"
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
        "Base",   "Input",        "Connectivity", "Animation",   "Script",    "Physics",      "GraphicsRes", "Sound",
        "Net",    "Engine",       "Navigation",   "Npc",         "Effects",   "UISys",        "Game",        "Marl",
        "GraphicsSys", "Dx9Driver", "XAudio2Driver", "WinRes",   "Framework", "GameSpecific", "GlDriver",    "JobKernels",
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

    // The Base module contributes its self-tests for "-test", in its order,
    // then the world framework (of the Engine module) its own.
    ASSERT_EQ(list.Tests.Size(), size_t(GetBaseSelfTestCount()) + 2);
    for (uint32 i = 0; i < GetBaseSelfTestCount(); ++i) EXPECT_EQ(list.Tests[i], GetBaseSelfTest(i)) << i;
    EXPECT_STREQ(list.Tests[GetBaseSelfTestCount()]->GetName(), "World");
    EXPECT_STREQ(list.Tests[GetBaseSelfTestCount() + 1]->GetName(), "LevelLoad");

    // The job kernels were entered by their registrar.
    EXPECT_NE(FindJobType("MemCpy"), nullptr);

    // A second call of any registrar, directly or as a dependency, appends nothing.
    const Sizes before = SizesOf(list);
    using Registrar = void (*)(TypeList&);
    const Registrar all[] = {
        RegisterAllModules,        RegisterMarlModule,   RegisterGraphicsSysModule, RegisterDx9DriverModule,
        RegisterXAudio2DriverModule, RegisterEngineModule, RegisterFrameworkModule, RegisterEffectsModule,
        RegisterInputModule,       RegisterNpcModule,    RegisterGameSpecificModule, RegisterGameModule,
        RegisterGlDriverModule,    RegisterBaseModule,   RegisterConnectivityModule, RegisterUISysModule,
        RegisterAnimationModule,   RegisterNavigationModule, RegisterJobKernels,   RegisterScriptModule,
        RegisterPhysicsModule,     RegisterGraphicsResModule, RegisterSoundModule, RegisterNetModule,
        RegisterWinResModule,
    };
    TypeList other;
    for (Registrar registrar : all) {
        registrar(list);
        registrar(other);
    }
    EXPECT_EQ(SizesOf(list), before);
    EXPECT_EQ(SizesOf(other), (Sizes{0, 0, 0, 0}));
    EXPECT_EQ(GetRegisteredModuleCount(), 24u);
}

}  // namespace
