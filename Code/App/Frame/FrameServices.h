#pragma once
// The frame's calls into the resource manager and its console key poll, kept
// in small tables so that tests can stand in for them. By default every entry
// is the real operation; a null entry is skipped (an absent service counts as
// started, idle and finished).
#include "Base/Types.h"

struct ResourceMgrSeam {
    // ResourceMgr::Init; false is a start-up failure.
    bool (*init)() = nullptr;
    void (*shutdown)() = nullptr;
    // Flushes the pending work when a loading frame begins.
    void (*flushPending)() = nullptr;
    // True while a shared resource load batch is in progress.
    bool (*isLoadBatchActive)() = nullptr;
    // Advances the shared load batches up to the deadline (ticks).
    void (*runFlushScheduler)(int64 deadlineTicks) = nullptr;
    // Hands the content cache's settings (its active platforms) to the
    // resource manager; runs after the cache configuration was applied.
    void (*applyCacheSettings)() = nullptr;
};

// The real resource manager's operations.
ResourceMgrSeam GetDefaultResourceMgrSeam();
// Replaces the table (tests); ResetResourceMgrSeam puts the real one back.
void SetResourceMgrSeam(const ResourceMgrSeam& seam);
void ResetResourceMgrSeam();
const ResourceMgrSeam& GetResourceMgrSeam();

// The key poll of a dedicated server's console: true when a key is waiting.
// The default reads the standard input without blocking; a standard input
// that is not a terminal, or is at its end, has no key.
using KeyPollFunction = bool (*)();
KeyPollFunction SetKeyPollFunction(KeyPollFunction poll);
bool PollConsoleKey();
