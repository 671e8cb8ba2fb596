#include "Base/Platform/SystemRandom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace Platform {

namespace {

// Reads the rest from /dev/urandom; true when every byte arrived.
bool ReadUrandom(uint8* out, size_t size) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    return done == size;
}

}  // namespace

bool GetSystemRandomBytes(void* out, uint32 size) {
    if (size == 0) return true;
    if (!out) return false;
    uint8* bytes = static_cast<uint8*>(out);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::getrandom(bytes + done, size - done, 0);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (done < size && ReadUrandom(bytes + done, size - done)) done = size;
    if (done < size) {
        std::memset(out, 0, size);
        return false;
    }
    return true;
}

}  // namespace Platform
