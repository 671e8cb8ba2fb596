// The module registrars. Modules that are not part of the build yet keep
// their registrar (with its dependency calls, so the finishing order stays
// the same) and contribute nothing until their classes exist.
#include "App/Modules/ModuleRegistry.h"
#include "App/WinRes/WinRes.h"
#include "App/System/BaseSelfTests.h"

#include "Base/Job.h"
#include "Base/JobKernel.h"
#include "Base/StatsConfig.h"
#include "input/InputTypes.h"
#include "net/NetDriver.h"
#include "session/Server.h"
#include "tools/ToolMenu.h"
#include "types/Applet.h"
#include "types/BaseEntity.h"
#include "types/CacheCfg.h"
#include "types/Config.h"
#include "types/Object.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"
#include "world/Level.h"

namespace {

constexpr uint32 kModuleCount = 24;
const char* sFinished[kModuleCount];
uint32 sFinishedCount = 0;

void Finished(const char* name) {
    if (sFinishedCount < kModuleCount) sFinished[sFinishedCount++] = name;
}

// Sets the once flag; false when it was already set.
bool Once(bool& flag) {
    if (flag) return false;
    flag = true;
    return true;
}

}  // namespace

uint32 GetRegisteredModuleCount() { return sFinishedCount; }

const char* GetRegisteredModuleName(uint32 index) { return index < sFinishedCount ? sFinished[index] : nullptr; }

void RegisterBaseModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    list.AddType(Applet::GetTypeDesc());
    list.AddType(BaseEntity::GetTypeDesc());
    list.AddType(CacheCfg::GetTypeDesc());
    list.AddType(Config::GetTypeDesc());
    list.AddType(Object::GetTypeDesc());
    list.AddType(ResourceBase::GetTypeDesc());
    AddBaseSelfTests(list);
    Finished("Base");
}

void RegisterInputModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    AddToolMenuTypes(list);
    AddInputTypes(list);
    Finished("Input");
}

void RegisterConnectivityModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    Finished("Connectivity");
}

void RegisterAnimationModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    Finished("Animation");
}

void RegisterScriptModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    Finished("Script");
}

void RegisterPhysicsModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    Finished("Physics");
}

void RegisterGraphicsResModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    RegisterAnimationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    Finished("GraphicsRes");
}

void RegisterSoundModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterScriptModule(list);
    Finished("Sound");
}

void RegisterNetModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    list.AddType(NetDriver::GetTypeDesc());
    list.AddType(LoopbackDriver::GetTypeDesc());
    list.AddType(SteamNetDriver::GetTypeDesc());
    list.AddType(UDPDriver::GetTypeDesc());
    Finished("Net");
}

void RegisterEngineModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterInputModule(list);
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterAnimationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    RegisterGraphicsResModule(list);
    RegisterSoundModule(list);
    RegisterNetModule(list);
    list.AddType(Level::GetTypeDesc());
    list.AddType(Server::GetTypeDesc());
    list.AddType(StatsConfig::GetTypeDesc());
    Finished("Engine");
}

void RegisterNavigationModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterEngineModule(list);
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterGraphicsResModule(list);
    Finished("Navigation");
}

void RegisterNpcModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterEngineModule(list);
    RegisterInputModule(list);
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterAnimationModule(list);
    RegisterNavigationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    RegisterGraphicsResModule(list);
    RegisterSoundModule(list);
    Finished("Npc");
}

void RegisterEffectsModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterEngineModule(list);
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterAnimationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    RegisterGraphicsResModule(list);
    RegisterSoundModule(list);
    Finished("Effects");
}

void RegisterUISysModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterEngineModule(list);
    RegisterInputModule(list);
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterAnimationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    RegisterGraphicsResModule(list);
    RegisterSoundModule(list);
    Finished("UISys");
}

void RegisterGameModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterEngineModule(list);
    RegisterEffectsModule(list);
    RegisterInputModule(list);
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterUISysModule(list);
    RegisterAnimationModule(list);
    RegisterNavigationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    RegisterGraphicsResModule(list);
    RegisterSoundModule(list);
    RegisterNetModule(list);
    Finished("Game");
}

void RegisterMarlModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterEngineModule(list);
    RegisterNpcModule(list);
    RegisterGameModule(list);
    RegisterBaseModule(list);
    RegisterAnimationModule(list);
    RegisterNavigationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    Finished("Marl");
}

void RegisterGraphicsSysModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterAnimationModule(list);
    RegisterGraphicsResModule(list);
    Finished("GraphicsSys");
}

void RegisterDx9DriverModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    RegisterAnimationModule(list);
    RegisterGraphicsResModule(list);
    Finished("Dx9Driver");
}

void RegisterXAudio2DriverModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterSoundModule(list);
    Finished("XAudio2Driver");
}

void RegisterWinResModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    AddWinResTypes(list);
    Finished("WinRes");
}

void RegisterFrameworkModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterEngineModule(list);
    RegisterInputModule(list);
    RegisterGameModule(list);
    RegisterWinResModule(list);
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterAnimationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    RegisterGraphicsResModule(list);
    RegisterSoundModule(list);
    RegisterNetModule(list);
    Finished("Framework");
}

void RegisterGameSpecificModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterEngineModule(list);
    RegisterEffectsModule(list);
    RegisterInputModule(list);
    RegisterNpcModule(list);
    RegisterGameModule(list);
    RegisterBaseModule(list);
    RegisterUISysModule(list);
    RegisterAnimationModule(list);
    RegisterNavigationModule(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    RegisterGraphicsResModule(list);
    RegisterSoundModule(list);
    RegisterNetModule(list);
    Finished("GameSpecific");
}

void RegisterGlDriverModule(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    RegisterAnimationModule(list);
    RegisterGraphicsResModule(list);
    Finished("GlDriver");
}

void RegisterJobKernels(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterBaseModule(list);
    RegisterAnimationModule(list);
    RegisterGraphicsResModule(list);
    // The kernel table itself is once-guarded as well.
    RegisterJobKernels();
    Finished("JobKernels");
}

void RegisterAllModules(TypeList& list) {
    static bool sDone = false;
    if (!Once(sDone)) return;
    RegisterMarlModule(list);
    RegisterGraphicsSysModule(list);
    RegisterDx9DriverModule(list);
    RegisterXAudio2DriverModule(list);
    RegisterEngineModule(list);
    RegisterFrameworkModule(list);
    RegisterEffectsModule(list);
    RegisterInputModule(list);
    RegisterNpcModule(list);
    RegisterGameSpecificModule(list);
    RegisterGameModule(list);
    RegisterGlDriverModule(list);
    RegisterBaseModule(list);
    RegisterConnectivityModule(list);
    RegisterUISysModule(list);
    RegisterAnimationModule(list);
    RegisterNavigationModule(list);
    RegisterJobKernels(list);
    RegisterScriptModule(list);
    RegisterPhysicsModule(list);
    RegisterGraphicsResModule(list);
    RegisterSoundModule(list);
    RegisterNetModule(list);
}
