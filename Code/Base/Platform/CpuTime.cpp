// Processor time of the process, from the system's per-process CPU clock.
#include "Base/Platform/CpuTime.h"

#include <time.h>

namespace Platform {

int64 GetProcessCpuTime() {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
    return int64(ts.tv_sec) * 10000000 + int64(ts.tv_nsec) / 100;
}

}  // namespace Platform
