#pragma once
// Machine-wide named locks between processes: a non-blocking exclusive
// flock on a lock file named after the lock ("/" and "\" become "_") in
// $XDG_RUNTIME_DIR, else /tmp. The system drops the lock with its holder,
// so a killed process never blocks the next one. A name too long for a file
// name keeps a prefix and appends a digest of the whole name.
#include "Base/String.h"
#include "Base/Types.h"

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of that name without waiting; false when another
    // holder has it (or the lock file cannot be made).
    bool TryAcquire(const String& name);
    void Release();
    bool IsHeld() const { return mFd >= 0; }

    // The lock file's name for a lock name (no folder).
    static String MakeFileName(const String& name);
    // The full path of the lock file.
    static String MakePath(const String& name);

private:
    int mFd = -1;
};
