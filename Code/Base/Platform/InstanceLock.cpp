#include "Base/Platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Base/Log.h"

namespace {

constexpr uint32 kMaxFileName = 200;
constexpr uint32 kKeptPrefix = 160;

uint64 Fnv1a64(const char* text, uint32 length) {
    uint64 h = 0xCBF29CE484222325ull;
    for (uint32 i = 0; i < length; ++i) {
        h ^= uint8(text[i]);
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace

String InstanceLock::MakeFileName(const String& name) {
    String out;
    const char* text = name.CStr();
    const uint32 length = name.Length();
    for (uint32 i = 0; i < length; ++i) {
        const char c = text[i];
        out += (c == '/' || c == '\\') ? '_' : c;
    }
    if (out.IsEmpty()) out = String("_");
    if (out.Length() > kMaxFileName) {
        char digest[24];
        std::snprintf(digest, sizeof(digest), "-%016llx", static_cast<unsigned long long>(Fnv1a64(text, length)));
        out = out.Substr(0, kKeptPrefix) + String(digest);
    }
    return out + String(".lock");
}

String InstanceLock::MakePath(const String& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    String folder(runtime && *runtime && access(runtime, W_OK) == 0 ? runtime : "/tmp");
    if (folder.Length() == 0 || folder.CStr()[folder.Length() - 1] != '/') folder += '/';
    return folder + MakeFileName(name);
}

bool InstanceLock::TryAcquire(const String& name) {
    Release();
    const String path = MakePath(name);
    const int fd = open(path.CStr(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        gLogSys.Print(kLogWarning, "Lock file %s cannot be opened", path.CStr());
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    mFd = fd;
    return true;
}

void InstanceLock::Release() {
    if (mFd < 0) return;
    flock(mFd, LOCK_UN);
    close(mFd);
    mFd = -1;
}
