#pragma once
// Module registration. Each engine module is one row of the registration
// table (ModuleRegistry.cpp), named as the module is in Code/CMakeLists.txt,
// and is registered once per process: the row's steps in order (the modules
// it needs registered first, its contributions: type descriptors,
// script-class bindings, script-module openers, self-tests), each written in
// the module's own folder. The order of entries in the lists is therefore the
// order in which the steps run. RegisterAllModules registers every row, in
// the table's order.
#include "Base/Types.h"

struct TypeList;

void RegisterAllModules(TypeList& list);

// Registers the module of that name (once per process, with the modules its
// row names); false when the table has no such module.
bool RegisterModule(const char* name, TypeList& list);

// Appends every module's contributions to the list, in the order
// RegisterAllModules would, whatever this process has registered: the
// classes a test's registry needs to make what the program makes by type.
void AddAllModuleTypes(TypeList& list);

// The table's rows, in its order.
uint32 GetModuleCount();
const char* GetModuleName(uint32 index);

// The names of the modules whose registration has finished, in finishing
// order ("Base", "types", ...). A process registers each module once.
uint32 GetRegisteredModuleCount();
const char* GetRegisteredModuleName(uint32 index);
