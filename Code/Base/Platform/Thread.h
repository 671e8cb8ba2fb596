#pragma once
// Thread identity (operating-system layer). Thread creation lives with the
// engine's Thread class.
#include "Base/Types.h"

namespace Platform {

uint32 GetCurrentThreadId();   // kernel thread id of the caller
uint32 GetCurrentProcessId();
uint32 GetProcessorCount();    // processors available to this process, at least 1

}  // namespace Platform
