#pragma once
// Cryptographic-quality random bytes from the operating system.
#include "Base/Types.h"

namespace Platform {

// Fills size bytes at out from the system's random source (the kernel's
// generator; /dev/urandom when the system call is not available). Returns
// false when the source could not supply every byte; out is then zero-filled
// so that no unwritten byte is ever read.
bool GetSystemRandomBytes(void* out, uint32 size);

}  // namespace Platform
