// Shared out-of-line pieces of the containers.
#include "Base/Array.h"

#include <cstdlib>

#include "Base/Log.h"

void ContainerAllocationFailed(size_t bytes) {
    // The out-of-memory callback has already reported the heap; a container
    // cannot go on without its storage.
    gLogSys.Print(kLogError, "Container storage of %zu bytes could not be allocated", bytes);
    std::abort();
}
