#pragma once
// Cache files and their tables of contents.
//
// A cache file ("*.cache") is the stored forms of many resources laid end to
// end, each followed by optional slack (zero bytes reserved for a later,
// larger version); it has no header. Beside it lies its table of contents,
// the same path with the extension "toc" (little-endian throughout):
//
//   0   uint32 magic 0x1867C64E
//   4   uint32 version 17
//   8 + 96 x i   record i:
//       0  uint64 offset        byte offset in the cache file; all ones: scope record
//       8  uint64 modified      FILETIME of the last write; 0: free block
//      16  uint32 storedSize
//      20  uint32 unpackedSize  equals storedSize when stored uncompressed
//      24  uint32 slack
//      28  int32  scopeIndex    -1 empty scope, 0 "/", k >= 1 the k-th scope record
//      32  char[64] name        NUL-terminated, at most 63 characters
//
// A scope record has bytes 0..27 all 0xFF, its parent's index at 28 and its
// own path component (no slashes) as name: "Town" under "/Levels/" stands for
// "/Levels/Town/". Scope records precede every record that refers to them.
//
// Names longer than 63 characters are refused (never cut, which could make
// two resources collide), as are scope components of that length.
#include "Base/Platform/FileSystem.h"
#include "Base/Array.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/cache/Compression.h"

class String;
class LogChannel;
extern LogChannel gLogCache;  // "Cache"

constexpr uint32 kCacheTocMagic = 0x1867C64Eu;
constexpr uint32 kCacheTocVersion = 17;
constexpr uint32 kCacheTocHeaderSize = 8;
constexpr uint32 kCacheTocRecordSize = 96;
constexpr uint32 kCacheTocNameField = 64;
constexpr uint32 kCacheTocMaxName = 63;
constexpr uint64 kCacheTocScopeOffset = ~uint64(0);

// One resource (or free block) of a table.
struct CacheTocEntry {
    Symbol mScope;          // interned scope text ending in "/", or empty
    Symbol mName;
    uint64 mOffset = 0;
    uint32 mStoredSize = 0;
    uint32 mUnpackedSize = 0;
    uint64 mModified = 0;   // FILETIME; 0 for a free block
    uint32 mSlack = 0;
    uint32 mTocIndex = 0;   // position of the record in the table file

    uint64 GetCapacity() const { return uint64(mStoredSize) + mSlack; }
    bool IsCompressed() const { return mStoredSize != mUnpackedSize; }
};

// A scope record: the scope it stands for and its position in the table.
struct CacheTocScope {
    Symbol mScope;
    uint32 mTocIndex = 0;
};

using CacheHeap = OnHeap<&gHeapCache>;
using CacheTocEntries = HeapArray<CacheTocEntry, CacheHeap>;
using CacheTocScopes = HeapArray<CacheTocScope, CacheHeap>;

// Order of entries and free blocks: scope, then name.
bool CacheTocLess(const CacheTocEntry& a, Symbol scope, Symbol name);
// Binary search of a sorted entries array; null when absent.
CacheTocEntry* FindCacheTocEntry(CacheTocEntries& entries, Symbol scope, Symbol name);
const CacheTocEntry* FindCacheTocEntry(const CacheTocEntries& entries, Symbol scope, Symbol name);
// Inserts into a sorted array at the first position not less than the key.
CacheTocEntry* InsertCacheTocEntry(CacheTocEntries& entries, const CacheTocEntry& entry);

// The table path of a cache file: its extension replaced by "toc".
String GetCacheTocPath(const String& cachePath);

// Parses a whole table held in memory. entries: records with modified != 0,
// sorted by (scope, name), no two alike; freeBlocks: modified == 0, sorted,
// equal keys allowed; scopes: the scope records in file order.
// cacheFileSize bounds every region. False (error in the log naming
// cachePath, arrays emptied) for a malformed table.
bool ReadCacheToc(const void* bytes, size_t size, const String& cachePath, uint64 cacheFileSize,
                  CacheTocEntries& entries, CacheTocEntries& freeBlocks, CacheTocScopes& scopes);
// Reads the table of cachePath whole and parses it against the data file's
// size (0 when the data file cannot be opened).
bool LoadCacheToc(const String& cachePath, CacheTocEntries& entries, CacheTocEntries& freeBlocks,
                  CacheTocScopes& scopes);
// Writes a complete new table (the old one is replaced): the header, then per
// entry in array order the scope records it still needs and its record. Sets
// each entry's mTocIndex. False, with nothing written, when a name or scope
// cannot be stored.
bool WriteCacheToc(const String& tocPath, CacheTocEntries& entries);

// Opens a file for reading and writing, creating it when missing (truncated
// only when asked). When the open fails for a reason that may pass (another
// program holds the file) it asks the user "The cache could not be updated.
// ..." (OK retries, Cancel gives up); when no dialog may be shown it retries
// after a pause. Either way the attempts are bounded. Null on failure.
FileHandle OpenCacheFileForWrite(const String& path, bool truncate = false);
// Attempts and pause of OpenCacheFileForWrite (defaults 10 and 100 ms).
void SetCacheWriteRetries(uint32 attempts, uint32 pauseMs);

enum CacheAllocFlags : uint32 {
    kCacheAllocReserveSlack = 1,  // reserve room to grow
    kCacheAllocNoData = 2,        // the caller writes the stored bytes itself
};

// Places one resource into cachePath (created when missing) and writes its
// record into the table in place. entry gives scope, name, storedSize,
// unpackedSize and modified, and receives offset, slack and tocIndex; data
// points at storedSize bytes (unused with kCacheAllocNoData). The slack after
// the region is always written as zeros. A reused free block leaves
// freeBlocks; scope records written enter scopes. The caller inserts the entry
// into its entries on success.
bool AllocateCacheEntry(const String& cachePath, CacheTocEntry& entry, const void* data,
                        CacheTocEntries& freeBlocks, CacheTocScopes& scopes, uint32 flags);
// Turns the entry's record into a free block (8 zero bytes over its modified field).
bool MarkTocEntryFree(const String& cachePath, const CacheTocEntry& entry);
// Deletes a resource: its entry moves to freeBlocks with modified 0 and its
// record is marked free; the data bytes stay. False when the record could not
// be marked (the arrays are left as they were).
bool FreeCacheEntry(const String& cachePath, CacheTocEntries& entries, CacheTocEntry* entry,
                    CacheTocEntries& freeBlocks);

// Creates or truncates the file and writes all bytes.
bool WriteBytesToFile(const String& path, const void* bytes, size_t size);
