#pragma once
// Processor time used by the process (operating-system layer).
#include "Base/Types.h"

namespace Platform {

// Kernel plus user time of the whole process, in 100-nanosecond units.
int64 GetProcessCpuTime();

}  // namespace Platform
