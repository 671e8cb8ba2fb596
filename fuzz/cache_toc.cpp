// Parses arbitrary bytes as a cache table of contents (the first 8 bytes give
// the data file's size) and checks what a successful parse promises: every
// region inside the data file, names that fit the table, entries sorted with
// no two alike. A parsed table is written back and must parse again to the
// same entries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Base/Platform/ChildProcess.h"
#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/String.h"
#include "resources/cache/CacheFile.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string ScratchPath() {
    return std::string("/tmp/fuzz_cache_toc_") + std::to_string(getpid()) + ".toc";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetLoggingFilter(nullptr, kLogNone), true);
    (void)quiet;
    if (size < 8 || size > 65536) return 0;
    uint64 fileSize = 0;
    for (int i = 7; i >= 0; --i) fileSize = fileSize << 8 | data[i];
    data += 8;
    size -= 8;

    CacheTocEntries entries, freeBlocks;
    CacheTocScopes scopes;
    const String cachePath("fuzz.cache");
    if (!ReadCacheToc(data, size, cachePath, fileSize, entries, freeBlocks, scopes)) {
        Check(entries.IsEmpty() && freeBlocks.IsEmpty() && scopes.IsEmpty());
        return 0;
    }
    const size_t records = (size - 8) / 96;
    for (const CacheTocEntries* list : {&entries, &freeBlocks})
        for (const CacheTocEntry& e : *list) {
            Check(e.mOffset <= fileSize && e.mStoredSize <= fileSize - e.mOffset);
            Check(e.mTocIndex < records);
            Check(e.mName.Length() <= 63);
            Check(e.mScope.IsEmpty() || IsValidScopeText(e.mScope.c_str()));
        }
    for (size_t i = 1; i < entries.Size(); ++i) Check(CacheTocLess(entries[i - 1], entries[i].mScope, entries[i].mName));

    // Written back (without free blocks), the table parses to the same entries.
    static const String scratch(ScratchPath().c_str());
    Check(WriteCacheToc(scratch, entries));
    FileHandle file = OpenFile(scratch, 0);
    Check(file != nullptr);
    ByteBuffer bytes;
    bytes.Grow(size_t(GetFileSizeByHandle(file)));
    Check(ReadFileExact(file, bytes.Data(), bytes.Size()));
    CloseHandleAndClear(file);
    CacheTocEntries again, againFree;
    CacheTocScopes againScopes;
    Check(ReadCacheToc(bytes.Data(), bytes.Size(), cachePath, fileSize, again, againFree, againScopes));
    Check(again.Size() == entries.Size() && againFree.IsEmpty());
    for (size_t i = 0; i < again.Size(); ++i) {
        Check(again[i].mScope == entries[i].mScope && again[i].mName == entries[i].mName);
        Check(again[i].mOffset == entries[i].mOffset && again[i].mStoredSize == entries[i].mStoredSize);
        Check(again[i].mTocIndex == entries[i].mTocIndex);  // set by the writer
    }
    return 0;
}
