// The file search's name rules on arbitrary bytes: the bytes split into a
// root and a path. A relative path is made only for a path below the root,
// begins with "/", holds no "\" and climbs nowhere through ".."; the kind of
// a file agrees with its extension and its cube-face ending.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "App/Frame/FoundFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const void* split = std::memchr(text, 0, size);
    const size_t rootLength = split ? size_t(static_cast<const char*>(split) - text) : 0;
    const String root(text, uint32(rootLength));
    const size_t pathAt = split ? rootLength + 1 : 0;
    const String full(text + pathAt, uint32(size - pathAt));  // stops at a further NUL when read as C text

    String relative;
    if (MakeFoundFileRelativePath(root, full, relative)) {
        if (relative.Length() == 0 || relative.CStr()[0] != '/') __builtin_trap();
        if (std::strchr(relative.CStr(), '\\')) __builtin_trap();
        if (std::strncmp(full.CStr(), root.CStr(), root.Length()) != 0) __builtin_trap();
        const char* climb = std::strstr(relative.CStr(), "/../");
        if (climb) __builtin_trap();
        const size_t n = relative.Length();
        if (n >= 3 && std::strcmp(relative.CStr() + n - 3, "/..") == 0) __builtin_trap();
    }

    const char* ext = CrawlExtension(full.CStr());
    if (*ext && *ext != '.') __builtin_trap();
    if (std::strchr(ext, '/')) __builtin_trap();
    const CrawlFileKind kind = ClassifyCrawlFile(full.CStr());
    if (kind == CrawlFileKind::kPackage && std::strcmp(ext, ".npkg") != 0) __builtin_trap();
    if (kind == CrawlFileKind::kSkipped && std::strcmp(ext, ".png") != 0) __builtin_trap();
    return 0;
}
