#pragma once
// Module registration. Each engine module is one row of the registration
// table (ModuleRegistry.cpp) and is registered once per process: first the
// modules it depends on, in its row's order, then its contributions (type
// descriptors, script-class bindings, script-module openers, self-tests),
// each written in the module's own folder. Each Register*Module function
// registers its module through the table. The order
// of entries in the lists is therefore the order in which registrars finish.
// RegisterAllModules calls the registrars of all modules in a fixed order.
#include "Base/Types.h"

struct TypeList;

void RegisterAllModules(TypeList& list);

void RegisterMarlModule(TypeList& list);
void RegisterGraphicsSysModule(TypeList& list);
void RegisterDx9DriverModule(TypeList& list);
void RegisterXAudio2DriverModule(TypeList& list);
void RegisterEngineModule(TypeList& list);
void RegisterFrameworkModule(TypeList& list);
void RegisterEffectsModule(TypeList& list);
void RegisterInputModule(TypeList& list);
void RegisterNpcModule(TypeList& list);
void RegisterGameSpecificModule(TypeList& list);
void RegisterGameModule(TypeList& list);
void RegisterGlDriverModule(TypeList& list);
void RegisterBaseModule(TypeList& list);
void RegisterConnectivityModule(TypeList& list);
void RegisterUISysModule(TypeList& list);
void RegisterAnimationModule(TypeList& list);
void RegisterNavigationModule(TypeList& list);
void RegisterJobKernels(TypeList& list);
void RegisterScriptModule(TypeList& list);
void RegisterPhysicsModule(TypeList& list);
void RegisterGraphicsResModule(TypeList& list);
void RegisterSoundModule(TypeList& list);
void RegisterNetModule(TypeList& list);
void RegisterWinResModule(TypeList& list);

// The names of the modules whose registrars have finished, in finishing order
// ("Base", "Input", ...). A process registers each module once.
uint32 GetRegisteredModuleCount();
const char* GetRegisteredModuleName(uint32 index);
