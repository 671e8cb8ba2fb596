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
#include "App/System/BaseSelfTests.h"
#include "App/System/WorldSelfTests.h"
#include "App/WinRes/WinRes.h"
#include "Base/Assert.h"
#include "Base/JobKernel.h"
#include "animation/AnimationModule.h"
#include "connectivity/ConnectivityModule.h"
#include "effects/EffectsModule.h"
#include "game/GameModule.h"
#include "game/NpcModule.h"
#include "graphics/GraphicsModule.h"
#include "graphics/render/GraphicsSysImpl.h"
#include "input/InputTypes.h"
#include "net/NetModule.h"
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

constexpr uint32 kMaxSteps = 12;

struct Step {
    const char* mModule;  // a module registered first, or
    AddTypesFn mAdd;      // a contribution
};
constexpr Step Dep(const char* module) { return {module, nullptr}; }
constexpr Step Add(AddTypesFn add) { return {nullptr, add}; }

struct ModuleRow {
    const char* mName;
    Step mSteps[kMaxSteps];
};

// RegisterAllModules walks the rows in this order.
// clang-format off
const ModuleRow kModules[] = {
    {"Base", {Add(AddJobKernels)}},
    {"types", {Dep("Base"), Add(AddCoreTypes)}},
    {"resources", {Dep("types"), Add(AddResourceTypes)}},
    {"input", {Dep("resources"), Add(AddToolMenuTypes), Add(AddInputTypes)}},
    {"connectivity", {Dep("resources"), Add(AddConnectivityTypes)}},
    {"animation", {Dep("resources"), Add(AddAnimationTypes)}},
    {"script_machine", {Dep("Base")}},
    {"script", {Dep("resources"), Dep("script_machine"), Add(AddScriptTypes)}},
    {"physics", {Dep("resources"), Add(AddPhysicsTypes)}},
    {"graphics", {Dep("animation"), Dep("script"), Dep("physics"), Add(AddGraphicsTypes)}},
    {"sound", {Dep("connectivity"), Dep("script"), Add(AddSoundTypes)}},
    {"net", {Dep("resources"), Add(AddNetTypes)}},
    // The classes the world's resources need come with the world's.
    {"world", {Dep("input"), Dep("connectivity"), Dep("animation"), Dep("script"), Dep("physics"), Dep("graphics"),
               Dep("sound"), Dep("net"), Add(AddEngineResourceTypes), Add(AddWorldTypes)}},
    {"session", {Dep("world"), Add(AddSessionTypes)}},
    {"tools", {Dep("session"), Add(AddToolsTypes)}},
    // The non-player characters' classes come before the effects'.
    {"game", {Dep("tools"), Add(AddNpcTypes), Dep("effects"), Dep("ui"), Add(AddGameTypes)}},
    {"effects", {Dep("world"), Add(AddEffectsTypes)}},
    {"ui", {Dep("world")}},
    // The program picks the renderer (graphics/render) and brings its
    // self-tests for "-test": the Base module's, then the world's.
    {"App", {Dep("game"), Add(AddGraphicsSysTypes), Dep("App_WinRes"), Add(AddBaseSelfTests), Add(AddWorldSelfTests),
             Add(AddFrameworkTypes)}},
    {"App_WinRes", {Dep("resources"), Add(AddWinResTypes)}},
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
struct Walk {
    bool mStarted[kModuleCount] = {};
    void (*mFinish)(const char* name) = nullptr;

    void Register(uint32 index, TypeList& list) {
        if (index >= kModuleCount || mStarted[index]) return;
        mStarted[index] = true;
        const ModuleRow& row = kModules[index];
        for (const Step& step : row.mSteps) {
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

Walk& ProcessWalk() {
    static Walk sWalk{{}, [](const char* name) { sFinished[sFinishedCount++] = name; }};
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
    Walk walk;
    for (uint32 i = 0; i < kModuleCount; ++i) walk.Register(i, list);
}
