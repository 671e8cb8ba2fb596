// The module registration table. Every module of the build (ns_module in
// Code/CMakeLists.txt) is one row of the same name: the steps that register
// it, in order, each either another module registered first or a
// contribution (type descriptors, script-class bindings, script-module
// openers, self-tests) written in the folder it belongs to. One once-guarded
// walk registers a module: its steps, then it is finished. The steps keep the
// order in which the classes enter the registry (and so their indices): a
// row may name a module after a contribution of its own when that module's
// classes must come between.
#include "App/Modules/ModuleRegistry.h"

#include <cstring>

#include "App/Frame/FrameworkModule.h"
#include "App/Frame/ContentSelfTests.h"
#include "App/Frame/WorldSelfTests.h"
#include "App/System/BaseSelfTests.h"
#include "App/WinRes/WinRes.h"
#include "Base/Assert.h"
#include "Base/JobKernel.h"
#include "animation/AnimationModule.h"
#include "connectivity/ConnectivityModule.h"
#include "effects/EffectsModule.h"
#include "game/GameModule.h"
#include "game/NpcModule.h"
#include "graphics/GraphicsModule.h"
#include "input/InputTypes.h"
#include "net/NetModule.h"
#include "net/entities/NetEntitiesModule.h"
#include "physics/PhysicsModule.h"
#include "resources/ResourcesModule.h"
#include "script/ScriptModule.h"
#include "session/SessionModule.h"
#include "sound/SoundModule.h"
#include "tools/ToolsModule.h"
#include "types/ToolMenu.h"
#include "types/TypeList.h"
#include "types/TypesModule.h"
#include "world/WorldModule.h"

namespace {

using AddTypesFn = void (*)(TypeList&);

void AddJobKernels(TypeList&) { RegisterJobKernels(); }  // the kernel table is once-guarded too

constexpr uint32 kMaxModuleSteps = 12;

struct ModuleStep {
    const char* mModule;  // a module registered first, or
    AddTypesFn mAdd;      // a contribution
};
constexpr ModuleStep First(const char* module) { return {module, nullptr}; }
constexpr ModuleStep Contribute(AddTypesFn add) { return {nullptr, add}; }

struct ModuleRow {
    const char* mName;
    ModuleStep mSteps[kMaxModuleSteps];
};

// RegisterAllModules walks the rows in this order.
// clang-format off
const ModuleRow kModules[] = {
    {"Base", {Contribute(AddJobKernels)}},
    {"types", {First("Base"), Contribute(AddCoreTypes)}},
    {"resources", {First("types"), Contribute(AddResourceTypes)}},
    {"input", {First("resources"), Contribute(AddToolMenuTypes), Contribute(AddInputTypes),
               Contribute(AddGameActionTypes)}},
    {"connectivity", {First("resources"), Contribute(AddConnectivityTypes)}},
    {"animation", {First("resources"), Contribute(AddAnimationTypes)}},
    {"script_machine", {First("Base")}},
    {"script", {First("resources"), First("script_machine"), Contribute(AddScriptTypes)}},
    {"physics_sdk", {First("Base")}},
    {"physics", {First("resources"), Contribute(AddPhysicsTypes)}},
    // The OpenGL ES 2 driver's classes follow the graphics module's own.
    {"graphics", {First("animation"), First("script"), First("physics"), Contribute(AddGraphicsTypes),
                  Contribute(AddGlDriverTypes)}},
    {"sound", {First("connectivity"), First("script"), Contribute(AddSoundTypes)}},
    // The net region's class registers between the net's own and its services'.
    {"net", {First("resources"), Contribute(AddNetTypes), First("net_entities"), Contribute(AddNetServiceTypes)}},
    {"net_entities", {First("resources"), Contribute(AddNetEntityTypes)}},
    // The classes the world's resources need come with the world's.
    {"world", {First("input"), First("connectivity"), First("animation"), First("script"), First("physics"),
               First("graphics"), First("sound"), First("net"), Contribute(AddEngineResourceTypes),
               Contribute(AddWorldTypes)}},
    {"session", {First("world"), Contribute(AddSessionTypes)}},
    {"tools", {First("session"), Contribute(AddToolsTypes)}},
    // The non-player characters' classes come before the effects'.
    {"game", {First("tools"), Contribute(AddNpcTypes), First("effects"), First("ui"), Contribute(AddGameTypes)}},
    {"effects", {First("world"), Contribute(AddEffectsTypes)}},
    {"ui", {First("world")}},
    // The program picks the renderer (graphics/render) and brings its
    // self-tests for "-test": the Base module's, then the world's.
    {"App", {First("game"), Contribute(AddGraphicsSysTypes), First("App_WinRes"), Contribute(AddBaseSelfTests),
             Contribute(AddWorldSelfTests), Contribute(AddContentSelfTests), Contribute(AddFrameworkTypes)}},
    {"App_WinRes", {First("resources"), Contribute(AddWinResTypes)}},
};
// clang-format on

constexpr uint32 kModuleCount = sizeof(kModules) / sizeof(kModules[0]);

uint32 IndexOf(const char* name) {
    for (uint32 i = 0; i < kModuleCount; ++i)
        if (std::strcmp(kModules[i].mName, name) == 0) return i;
    return kModuleCount;
}

// One walk over the table: started marks the rows begun; finish (when given)
// hears each row as it finishes.
struct ModuleWalk {
    bool mStarted[kModuleCount] = {};
    void (*mFinish)(const char* name) = nullptr;

    void Register(uint32 index, TypeList& list) {
        if (index >= kModuleCount || mStarted[index]) return;
        mStarted[index] = true;
        const ModuleRow& row = kModules[index];
        for (const ModuleStep& step : row.mSteps) {
            if (step.mModule) {
                NS_ASSERT(IndexOf(step.mModule) < kModuleCount);  // a row names a module the table lacks
                Register(IndexOf(step.mModule), list);
            }
            if (step.mAdd) step.mAdd(list);
        }
        if (mFinish) mFinish(row.mName);
    }
};

// The process's walk: each module registers once.
const char* sFinished[kModuleCount];
uint32 sFinishedCount = 0;

ModuleWalk& ProcessWalk() {
    static ModuleWalk sWalk{{}, [](const char* name) { sFinished[sFinishedCount++] = name; }};
    return sWalk;
}

}  // namespace

uint32 GetModuleCount() { return kModuleCount; }

const char* GetModuleName(uint32 index) { return index < kModuleCount ? kModules[index].mName : nullptr; }

uint32 GetRegisteredModuleCount() { return sFinishedCount; }

const char* GetRegisteredModuleName(uint32 index) { return index < sFinishedCount ? sFinished[index] : nullptr; }

void RegisterAllModules(TypeList& list) {
    for (uint32 i = 0; i < kModuleCount; ++i) ProcessWalk().Register(i, list);
}

bool RegisterModule(const char* name, TypeList& list) {
    const uint32 index = IndexOf(name);
    if (index == kModuleCount) return false;
    ProcessWalk().Register(index, list);
    return true;
}

void AddAllModuleTypes(TypeList& list) {
    ModuleWalk walk;
    for (uint32 i = 0; i < kModuleCount; ++i) walk.Register(i, list);
}
