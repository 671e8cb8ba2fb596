#pragma once
// The Framework module's contributions: the job types of the content-file
// search ("FindAllResourcesJob") and of the cache-layout planning
// ("PlanBlockJob"), in that order; the module's classes in their fixed
// order (those built so far); the opener of the script module "Framework".
// Registered once through the module table (App/Modules).
#include "Base/Types.h"

struct TypeList;

void AddFrameworkTypes(TypeList& list);

// The module's class paths in registration order, and how many of them are
// built (tests).
uint32 GetFrameworkClassPathCount();
const char* GetFrameworkClassPath(uint32 index);
