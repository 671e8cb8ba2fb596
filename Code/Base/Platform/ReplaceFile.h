#pragma once
// Replacing a file's content so that a failure at any point leaves either
// the old content or the new, never a mixture: the bytes go to a temporary
// file beside the target, which is synced to the disk and then renamed over
// the target (the folder is synced too, so the rename itself lasts).
//
// The system calls go through a table so that tests can make one of them
// fail part-way (a full disk, a failing sync, a refused rename).
#include <cstddef>
#include <sys/types.h>

#include "Base/Types.h"

class String;

struct ReplaceFileCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};

// The system's own calls.
const ReplaceFileCalls& GetSystemReplaceFileCalls();

// Writes size bytes as the whole content of path. False on any failure, with
// the temporary file removed, the target left as it was, and error (when
// given) telling what failed. calls: null for the system's. mode: the new
// file's permission bits (0600 for files only the user may read).
bool ReplaceFileContent(const String& path, const void* data, size_t size, String* error = nullptr,
                        const ReplaceFileCalls* calls = nullptr, uint32 mode = 0644);
