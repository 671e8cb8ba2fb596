#pragma once
// The catalogue of cache files: the cache locations (folders) in precedence
// order, the cache files found in each ("Cache.<platform>/<name>.cache") and
// each file's table of contents once loaded.
//
// The catalogue takes no lock of its own: the cache thread's owner
// (CacheThreadImpl) calls it under its cache lock. Tables are read whole by
// the cache thread (LoadNextToc) and parsed on the main thread
// (ParseReadyTocs), or parsed on the spot by a lookup that needs them.
#include <list>

#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/cache/CacheFile.h"

namespace Platform {
struct AsyncFile;
}
class Deadline;
class ReadWriteLock;

// Platform indexes of cache variants: 0 "Windows", 1 "Xbox360", 2 "PS3",
// 3 "iOS", 4 "Android", 5 "Dx9", 6 "Dx11", 7 "OGL".
constexpr int32 kCachePlatformCount = 8;
// The platform's name, "" outside 0..7.
const char* GetCachePlatformName(int32 platform);

// The key of one cache entry.
struct CacheKey {
    int32 mPlatform = 0;
    Symbol mCacheName;  // the cache file's name, as "B.Misc" or "H.Misc_fr"
    Symbol mScope;
    Symbol mName;

    bool operator==(const CacheKey& o) const {
        return mPlatform == o.mPlatform && mCacheName == o.mCacheName && mScope == o.mScope && mName == o.mName;
    }
    bool operator!=(const CacheKey& o) const { return !(*this == o); }
};

// Appends the key's text form: "/" + platform name + "/" + cacheName + scope + name.
void AppendCacheKeyText(String& out, const CacheKey& key);

// One cache file of a location.
struct CacheFile {
    Symbol mCacheName;
    int32 mPlatform = 0;
    uint32 mSortKey = 0;          // 0, or (platform << 16) | the registered id of the cache name
    String mPath;                 // full path of the ".cache" file
    bool mTocLoaded = false;      // the table has been parsed (or given up)
    bool mNotVideoTexture = true; // the file name does not hold "VideoTexture"
    bool mIsFMisc = false;        // the file name begins with "F.Misc"
    CacheTocEntries mEntries;
    CacheTocEntries mFreeBlocks;
    CacheTocScopes mScopes;
    Platform::AsyncFile* mHandle = nullptr;  // open for reading while the files are open
    HeapArray<uint8, CacheHeap> mTocBytes;    // a table read but not yet parsed
    bool mHasTocBytes = false;
    uint64 mFileSize = 0;         // the data file's size when its table was read
};

using CacheFileList = std::list<CacheFile, StlAllocator<CacheFile, CacheHeap>>;

struct CacheLocation {
    String mPath;  // as given; the folder's text ends with "/"
    CacheFileList mFiles;
};

// How a cache file found while scanning is named. folderIndex is the platform
// of the folder it was found in ("Cache.Windows" is 0); stem is its file name
// without folder and extension. Fills platform and cacheName.
void NameCacheFile(int32 folderIndex, const char* stem, int32& platform, String& cacheName);
// The language suffix of a name: "_xx" when the name ends with "_" and two
// more characters, else empty (the base is the rest).
void SplitLanguageSuffix(const String& name, String& base, String& suffix);
// The path of a new cache file of a location: location + "Cache." + folder +
// "/" + file name + ".cache"; platforms 5..7 use the "Windows" folder and
// the file name base + platform name + suffix.
String MakeCacheFilePath(const String& location, int32 platform, Symbol cacheName);

// The read order of tables of contents and of cache entries. An entry is a
// name ("H.Misc", "B.Script_fr") and a kind 0..7 (the platform); the priority
// table gives each kind its first sort key (255 for kind 0, k for kind k).
// Ascending order: the lower priority byte; a name holding "_"; a name
// beginning with "F"; the group (text from the third character) ranked other
// < "Font" < "Script" < "Misc", two other groups in descending byte order;
// then "B" before "H" before anything else.
struct CacheEntryOrder {
    uint8 mPriority[kCachePlatformCount] = {255, 1, 2, 3, 4, 5, 6, 7};
    bool operator()(const char* nameA, int32 kindA, const char* nameB, int32 kindB) const;
    bool operator()(const CacheFile* a, const CacheFile* b) const {
        return (*this)(a->mCacheName.c_str(), a->mPlatform, b->mCacheName.c_str(), b->mPlatform);
    }
};

// What the catalogue asks of its owner around changes of the files.
class CacheCatalogueHost {
public:
    virtual ~CacheCatalogueHost() = default;
    // The files are about to be closed: no read may be in flight afterwards
    // and the cached pages must be forgotten.
    virtual void OnFilesClosing() = 0;
    // True when an op, a stream or a page still refers to the file, so that
    // its table and record must stay as they are.
    virtual bool IsFileInUse(const CacheFile* file) = 0;
    // The file's table is about to change (entries inserted or removed):
    // decompression streams bound to that resource let go of it. Empty scope
    // and name: the whole file goes away or is deleted (streams and cached
    // pages of it are forgotten).
    virtual void OnTableChanging(CacheFile* file, Symbol scope, Symbol name) = 0;
};

class CacheCatalogue {
public:
    // rootFolder is the first location (and, after additions, the last).
    explicit CacheCatalogue(const String& rootFolder);
    ~CacheCatalogue();
    CacheCatalogue(const CacheCatalogue&) = delete;
    CacheCatalogue& operator=(const CacheCatalogue&) = delete;

    void SetHost(CacheCatalogueHost* host) { mHost = host; }
    // The cross-process lock (owned by the caller); null: none.
    void SetSharedLock(ReadWriteLock* lock) { mSharedLock = lock; }
    ReadWriteLock* GetSharedLock() const { return mSharedLock; }
    // Takes the shared lock for writing (nested calls count); true when the
    // outermost call had to wait for other holders (reload what is kept).
    bool LockSharedWrite();
    void UnlockSharedWrite();

    // ---- Locations ----
    std::list<CacheLocation, StlAllocator<CacheLocation, CacheHeap>>& GetLocations() { return mLocations; }
    CacheLocation& GetFirstLocation() { return mLocations.front(); }
    CacheLocation& GetLastLocation() { return mLocations.back(); }
    // Lists the ".cache" files of the location's platform folders (only
    // "Cache.Windows" in a stripped installation) into its group.
    void ScanLocation(CacheLocation& location);
    // Closes the files, puts the location first, scans it, reopens. Empty: nothing.
    void AddLocation(const String& path);
    // Closes the files, removes the location (writing its report first) and
    // reopens. False when the path is not listed, or when its files are still
    // in use (the location then stays).
    bool RemoveLocation(const String& path);
    bool HasSingleLocation() const;

    // ---- Cache names ----
    void RegisterCacheName(Symbol cacheName, int32 id);
    uint32 ComputeSortKey(Symbol cacheName, int32 platform) const;

    // ---- Lookups (tables parsed on the spot) ----
    // The entry of key in the first matching file that lists it, in location
    // order (the first location only when allLocations is false); null when
    // missing. file receives its cache file when not null.
    const CacheTocEntry* FindEntry(const CacheKey& key, bool allLocations, CacheFile** file = nullptr);
    // The file the cache thread reads a resource from: the first file of
    // matching platform and cacheName whose loaded table lists it. A matching
    // file whose table is not loaded yet ends the search (null, *waiting set).
    CacheFile* ResolveFile(const CacheKey& key, bool* waiting);
    // The first file of the first location with this platform and cacheName.
    CacheFile* FindWriteTarget(int32 platform, Symbol cacheName);
    // As FindWriteTarget, creating an empty loaded record when there is none.
    CacheFile* FindOrCreateWriteTarget(int32 platform, Symbol cacheName);

    // ---- Tables ----
    // Forgets every parsed table and queues all files for reading (platform 0 first).
    void QueueTocLoads();
    // Cache thread: reads the table of the next queued file. True when one was read.
    bool LoadNextToc();
    // Main thread: parses read tables until the deadline. True when one was parsed.
    bool ParseReadyTocs(const Deadline& deadline);
    // Parses the file's table when not loaded (reading it first when needed).
    // A broken table deletes the cache files of the same name in the location
    // (development installations) so that they are rebuilt.
    void ParseToc(CacheFile& file);
    bool HasQueuedTocLoads() const { return !mTocLoadQueue.IsEmpty(); }
    uint32 GetTocLoadQueueSize() const { return uint32(mTocLoadQueue.Size()); }
    uint32 GetTocParseQueueSize() const { return uint32(mTocParseQueue.Size()); }

    // ---- Files ----
    void OpenFiles();
    void CloseFiles();
    bool AreFilesOpen() const { return mFilesOpen; }

    // ---- Writes (main thread, files closed, shared lock held for writing) ----
    // Deletes the resource from the file's table. True when it was listed.
    bool ApplyDelete(CacheFile& file, Symbol scope, Symbol name);
    // Writes storedSize bytes of stored data as the resource (modified 0:
    // now). Nothing when the table lists it already. True when written.
    bool ApplyWrite(CacheFile& file, Symbol scope, Symbol name, const void* storedData, uint32 storedSize,
                    uint32 unpackedSize, uint64 modified);
    // Copies the resource's source file into the cache file, swapping units
    // of swapWidth bits for platforms 1 and 2. True when written.
    bool ApplySourceWrite(CacheFile& file, Symbol scope, Symbol name, int32 swapWidth, uint64 modified);

    // ---- Lists and reports ----
    void ListKeys(Array<CacheKey>& out, const uint8* platformFlags);
    void ListCacheFilePaths(Array<String>& out, const uint8* platformFlags);
    void WriteCacheReports();
    void WriteCacheReport(CacheLocation& location);
    // The path and offset of the entry of key (first match in location order).
    bool GetLocation(String& path, uint64& offset, const CacheKey& key);

    uint32 GetFileCount() const;

private:
    bool ReadTocBytes(CacheFile& file);
    void DeleteBrokenFiles(CacheLocation& location, Symbol cacheName);
    CacheLocation* FindLocationOf(const CacheFile* file);
    void DropFromQueues(const CacheFile* file);
    void ForgetTable(CacheFile& file);
    CacheFile* InsertWriteEntry(CacheFile& file, CacheTocEntry& entry);

    std::list<CacheLocation, StlAllocator<CacheLocation, CacheHeap>> mLocations;
    struct NameId {
        Symbol mName;
        int32 mId;
    };
    HeapArray<NameId, CacheHeap> mCacheNameIds;  // sorted by name text
    HeapArray<CacheFile*, CacheHeap> mTocLoadQueue;
    HeapArray<CacheFile*, CacheHeap> mTocParseQueue;
    CacheCatalogueHost* mHost = nullptr;
    ReadWriteLock* mSharedLock = nullptr;
    bool mFilesOpen = false;
    uint32 mWriteDepth = 0;
};
