#include "Base/Platform/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Base/Format.h"
#include "Base/String.h"

namespace {

ssize_t SystemWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int SystemFsync(int fd) { return ::fsync(fd); }
int SystemRename(const char* from, const char* to) { return ::rename(from, to); }

void SetError(String* error, const char* what, int code) {
    if (!error) return;
    char text[256];
    FormatString(text, sizeof(text), "%s: %s", what, std::strerror(code));
    *error = text;
}

// Syncs the folder that holds path, so that a rename in it is on the disk.
void SyncFolderOf(const String& path) {
    String folder(".");
    for (uint32 i = path.Length(); i > 0; --i) {
        if (path.CStr()[i - 1] == '/') {
            folder.Assign(path.CStr(), i > 1 ? i - 1 : 1);
            break;
        }
    }
    const int fd = ::open(folder.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

const ReplaceFileCalls& GetSystemReplaceFileCalls() {
    static const ReplaceFileCalls sCalls = {&SystemWrite, &SystemFsync, &SystemRename};
    return sCalls;
}

bool ReplaceFileContent(const String& path, const void* data, size_t size, String* error,
                        const ReplaceFileCalls* calls, uint32 mode) {
    if (!calls) calls = &GetSystemReplaceFileCalls();
    String temporary = path;
    temporary += ".tmp";
    // A temporary left by an earlier failure may carry other permissions.
    ::unlink(temporary.CStr());
    const int fd = ::open(temporary.CStr(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode));
    if (fd < 0) {
        SetError(error, "cannot create the temporary file", errno);
        return false;
    }
    const uint8* bytes = static_cast<const uint8*>(data);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = calls->write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetError(error, "writing failed", n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(temporary.CStr());
            return false;
        }
        written += size_t(n);
    }
    if (calls->fsync(fd) != 0) {
        SetError(error, "syncing failed", errno);
        ::close(fd);
        ::unlink(temporary.CStr());
        return false;
    }
    if (::close(fd) != 0) {
        SetError(error, "closing failed", errno);
        ::unlink(temporary.CStr());
        return false;
    }
    if (calls->rename(temporary.CStr(), path.CStr()) != 0) {
        SetError(error, "replacing the file failed", errno);
        ::unlink(temporary.CStr());
        return false;
    }
    SyncFolderOf(path);
    return true;
}
