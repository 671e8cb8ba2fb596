#pragma once
// Seams between the frame and the services that live in modules the frame
// does not link yet. Each entry is optional: a null entry is skipped (an
// absent service counts as started, idle and finished). The owning module
// installs its entries during start-up, before the frame's Init.
#include "Base/Types.h"

struct ResourceMgrSeam {
    // ResourceMgr::Init; false is a start-up failure.
    bool (*init)() = nullptr;
    void (*shutdown)() = nullptr;
    // Flushes the pending work when a loading frame begins.
    void (*flushPending)() = nullptr;
    // True while a shared resource load batch is in progress.
    bool (*isLoadBatchActive)() = nullptr;
    // Lets the resource flush scheduler run up to the deadline (ticks).
    void (*runFlushScheduler)(int64 deadlineTicks) = nullptr;
    // Hands the content cache's settings to the resource manager.
    void (*applyCacheSettings)() = nullptr;
};

void SetResourceMgrSeam(const ResourceMgrSeam& seam);
const ResourceMgrSeam& GetResourceMgrSeam();

// The key poll of a dedicated server's console: true when a key is waiting.
// The default reads the standard input without blocking; a standard input
// that is not a terminal, or is at its end, has no key.
using KeyPollFunction = bool (*)();
KeyPollFunction SetKeyPollFunction(KeyPollFunction poll);
bool PollConsoleKey();
