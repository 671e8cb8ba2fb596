// Thread and process identity, processor count.
#include "Base/Platform/Thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

uint32 GetCurrentThreadId() {
    static thread_local uint32 tid = 0;  // the kernel id never changes for a thread
    if (tid == 0) tid = uint32(syscall(SYS_gettid));
    return tid;
}

uint32 GetCurrentProcessId() { return uint32(getpid()); }

uint32 GetProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return uint32(count);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? uint32(online) : 1u;
}

}  // namespace Platform
