// The module registration table. Every module is one row: its name, the
// modules it registers first (in that order) and what it contributes, each
// contribution living in its own module's folder. One once-guarded walk
// registers a module: its dependencies, then its contributions, then it is
// finished. Modules that are not part of the build yet keep their row (with
// their dependencies, so the finishing order stays the same) and contribute
// nothing until their classes exist.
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

constexpr uint32 kMaxDeps = 14;
constexpr uint32 kMaxContributions = 6;

struct ModuleRow {
    const char* mName;
    const char* mDeps[kMaxDeps];                // registered first, in this order
    AddTypesFn mContributions[kMaxContributions];  // then these, in this order
};

// clang-format off
const ModuleRow kModules[] = {
    {"Base", {}, {AddCoreTypes, AddResourceTypes, AddBaseSelfTests}},
    {"Input", {"Base"}, {AddToolMenuTypes, AddInputTypes}},
    {"Connectivity", {"Base"}, {AddConnectivityTypes}},
    {"Animation", {"Base"}, {AddAnimationTypes}},
    {"Script", {"Base"}, {AddScriptTypes}},
    {"Physics", {"Base"}, {AddPhysicsTypes}},
    {"GraphicsRes", {"Base", "Animation", "Script", "Physics"}, {AddGraphicsTypes}},
    {"Sound", {"Base", "Connectivity", "Script"}, {AddSoundTypes}},
    {"Net", {"Base"}, {AddNetTypes}},
    {"Engine", {"Input", "Base", "Connectivity", "Animation", "Script", "Physics", "GraphicsRes", "Sound", "Net"},
     {AddEngineResourceTypes, AddWorldTypes, AddSessionTypes, AddToolsTypes, AddWorldSelfTests}},
    {"Navigation", {"Engine", "Base", "Connectivity", "GraphicsRes"}, {}},
    {"Npc", {"Engine", "Input", "Base", "Connectivity", "Animation", "Navigation", "Script", "Physics", "GraphicsRes",
             "Sound"}, {AddNpcTypes}},
    {"Effects", {"Engine", "Base", "Connectivity", "Animation", "Script", "Physics", "GraphicsRes", "Sound"},
     {AddEffectsTypes}},
    {"UISys", {"Engine", "Input", "Base", "Connectivity", "Animation", "Script", "Physics", "GraphicsRes", "Sound"}, {}},
    {"Game", {"Engine", "Effects", "Input", "Base", "Connectivity", "UISys", "Animation", "Navigation", "Script",
              "Physics", "GraphicsRes", "Sound", "Net"}, {AddGameTypes}},
    {"Marl", {"Engine", "Npc", "Game", "Base", "Animation", "Navigation", "Script", "Physics"}, {}},
    {"GraphicsSys", {"Base", "Connectivity", "Animation", "GraphicsRes"}, {AddGraphicsSysTypes}},
    {"Dx9Driver", {"Base", "Animation", "GraphicsRes"}, {}},
    {"XAudio2Driver", {"Base", "Connectivity", "Sound"}, {}},
    {"WinRes", {"Base"}, {AddWinResTypes}},
    {"Framework", {"Engine", "Input", "Game", "WinRes", "Base", "Connectivity", "Animation", "Script", "Physics",
                   "GraphicsRes", "Sound", "Net"}, {AddFrameworkTypes}},
    {"GameSpecific", {"Engine", "Effects", "Input", "Npc", "Game", "Base", "UISys", "Animation", "Navigation", "Script",
                      "Physics", "GraphicsRes", "Sound", "Net"}, {}},
    {"GlDriver", {"Base", "Animation", "GraphicsRes"}, {}},
    {"JobKernels", {"Base", "Animation", "GraphicsRes"}, {AddJobKernels}},
};
// clang-format on

constexpr uint32 kModuleCount = sizeof(kModules) / sizeof(kModules[0]);

// The order in which RegisterAllModules walks the table.
const char* const kAllOrder[] = {
    "Marl",    "GraphicsSys", "Dx9Driver",  "XAudio2Driver", "Engine",     "Framework", "Effects", "Input",
    "Npc",     "GameSpecific", "Game",      "GlDriver",      "Base",       "Connectivity", "UISys", "Animation",
    "Navigation", "JobKernels", "Script",   "Physics",       "GraphicsRes", "Sound",    "Net",
};

bool sStarted[kModuleCount];
const char* sFinished[kModuleCount];
uint32 sFinishedCount = 0;

uint32 IndexOf(const char* name) {
    for (uint32 i = 0; i < kModuleCount; ++i)
        if (std::strcmp(kModules[i].mName, name) == 0) return i;
    return kModuleCount;
}

void Register(uint32 index, TypeList& list) {
    if (index >= kModuleCount || sStarted[index]) return;
    sStarted[index] = true;
    const ModuleRow& row = kModules[index];
    for (const char* dep : row.mDeps) {
        if (!dep) continue;
        NS_ASSERT(IndexOf(dep) < kModuleCount);  // a row names a module the table lacks
        Register(IndexOf(dep), list);
    }
    for (AddTypesFn add : row.mContributions)
        if (add) add(list);
    sFinished[sFinishedCount++] = row.mName;
}

void Register(const char* name, TypeList& list) { Register(IndexOf(name), list); }

}  // namespace

uint32 GetRegisteredModuleCount() { return sFinishedCount; }

const char* GetRegisteredModuleName(uint32 index) { return index < sFinishedCount ? sFinished[index] : nullptr; }

void RegisterAllModules(TypeList& list) {
    static bool sDone = false;
    if (sDone) return;
    sDone = true;
    for (const char* name : kAllOrder) Register(name, list);
}

#define NS_MODULE_REGISTRAR(function, name) \
    void function(TypeList& list) { Register(name, list); }
NS_MODULE_REGISTRAR(RegisterBaseModule, "Base")
NS_MODULE_REGISTRAR(RegisterInputModule, "Input")
NS_MODULE_REGISTRAR(RegisterConnectivityModule, "Connectivity")
NS_MODULE_REGISTRAR(RegisterAnimationModule, "Animation")
NS_MODULE_REGISTRAR(RegisterScriptModule, "Script")
NS_MODULE_REGISTRAR(RegisterPhysicsModule, "Physics")
NS_MODULE_REGISTRAR(RegisterGraphicsResModule, "GraphicsRes")
NS_MODULE_REGISTRAR(RegisterSoundModule, "Sound")
NS_MODULE_REGISTRAR(RegisterNetModule, "Net")
NS_MODULE_REGISTRAR(RegisterEngineModule, "Engine")
NS_MODULE_REGISTRAR(RegisterNavigationModule, "Navigation")
NS_MODULE_REGISTRAR(RegisterNpcModule, "Npc")
NS_MODULE_REGISTRAR(RegisterEffectsModule, "Effects")
NS_MODULE_REGISTRAR(RegisterUISysModule, "UISys")
NS_MODULE_REGISTRAR(RegisterGameModule, "Game")
NS_MODULE_REGISTRAR(RegisterMarlModule, "Marl")
NS_MODULE_REGISTRAR(RegisterGraphicsSysModule, "GraphicsSys")
NS_MODULE_REGISTRAR(RegisterDx9DriverModule, "Dx9Driver")
NS_MODULE_REGISTRAR(RegisterXAudio2DriverModule, "XAudio2Driver")
NS_MODULE_REGISTRAR(RegisterWinResModule, "WinRes")
NS_MODULE_REGISTRAR(RegisterFrameworkModule, "Framework")
NS_MODULE_REGISTRAR(RegisterGameSpecificModule, "GameSpecific")
NS_MODULE_REGISTRAR(RegisterGlDriverModule, "GlDriver")
NS_MODULE_REGISTRAR(RegisterJobKernels, "JobKernels")
#undef NS_MODULE_REGISTRAR
