#include "Base/Platform/Console.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

int32 OpenConsoleOutput() {
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd >= 0 ? int32(fd) : -1;
}

void CloseConsoleOutput(int32 handle) {
    if (handle >= 0) close(handle);
}

bool WriteConsoleOutput(int32 handle, const char* text, size_t length) {
    if (handle < 0 || !text) return false;
    while (length > 0) {
        const ssize_t n = write(handle, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text += n;
        length -= size_t(n);
    }
    return true;
}

void SetConsoleOutputTitle(int32 handle, const char* title) {
    if (handle < 0 || !title) return;
    char buf[256];
    size_t n = 0;
    buf[n++] = '\033';
    buf[n++] = ']';
    buf[n++] = '0';
    buf[n++] = ';';
    for (const char* p = title; *p && n < sizeof(buf) - 2; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F) buf[n++] = char(c);
    }
    buf[n++] = '\007';
    WriteConsoleOutput(handle, buf, n);
}

}  // namespace Platform
