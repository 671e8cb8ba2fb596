// Virtual memory over mmap/munmap/mprotect.
#include "Base/Platform/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace Platform {

namespace {
size_t gPageSize = 0;  // written once; every thread computes the same value
}

size_t PageSize() {
    size_t page = __atomic_load_n(&gPageSize, __ATOMIC_RELAXED);
    if (page == 0) {
        long value = sysconf(_SC_PAGESIZE);
        page = value > 0 ? size_t(value) : 4096;
        __atomic_store_n(&gPageSize, page, __ATOMIC_RELAXED);
    }
    return page;
}

// mmap places regions on page boundaries.
size_t AllocationGranularity() { return PageSize(); }

void* VirtualAllocate(size_t size, bool topDown) {
    (void)topDown;  // placement is left to the kernel
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool VirtualRelease(void* address, size_t size) {
    if (address == nullptr || size == 0) return false;
    if ((uintptr(address) & (PageSize() - 1)) != 0) return false;
    return munmap(address, size) == 0;
}

bool ProtectReadOnly(void* address, size_t size) {
    return mprotect(address, size, PROT_READ) == 0;
}

bool ProtectReadWrite(void* address, size_t size) {
    return mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

}  // namespace Platform
