#pragma once
// Virtual memory: reserve+commit, release and protection (operating-system layer).
#include "Base/Types.h"

namespace Platform {

size_t PageSize();                // bytes per page, read once
size_t AllocationGranularity();   // granularity of region addresses, read once

// Reserves and commits a read/write region; null on failure. topDown is a
// placement hint only.
void* VirtualAllocate(size_t size, bool topDown = false);
// Releases a region returned by VirtualAllocate (whole regions only); false on failure.
bool VirtualRelease(void* address, size_t size);
bool ProtectReadOnly(void* address, size_t size);
bool ProtectReadWrite(void* address, size_t size);

}  // namespace Platform
