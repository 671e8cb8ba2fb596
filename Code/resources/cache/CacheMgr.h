#pragma once
// The content cache's front end: every cached resource stream (headers "H.",
// bodies "B.", extras "F."), compiled property table and tool-generated file
// in the per-platform cache files is found, read, written and deleted here.
//
// CacheMgr owns the naming conventions (platform names, cache names, language
// suffixes, the text of a key), the process-wide cache settings (active and
// compressing platforms, the budget of bytes in flight for writes) and the
// handles through which one entry is read or written. The file work is done
// by the backend (CacheThread, running the cache thread); CacheMgr delivers
// its finished requests on the main thread to waiting readers, asynchronous
// callbacks and write listeners.
//
// Everything here runs on the main thread.
//
// A key that is not in the cache opens as a missing handle (IsMissing): its
// size is 0 and a Read of it fails at once without queuing anything; nothing
// is ever read with a negative size. Reads must lie within the entry: a read
// past its end is refused (logged) instead of reaching the backend.
#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/cache/CacheLocations.h"
#include "resources/cache/Compression.h"

class CacheThread;
class CacheMgr;
class DecompStream;
struct CacheRequest;
struct CacheStatistics;
struct CacheFilter;

// ---- Platforms and keys (CacheKey and kCachePlatformCount: CacheLocations.h) ----------

enum CachePlatform : int32 {
    kPlatformWindows = 0,
    kPlatformXbox360 = 1,
    kPlatformPS3 = 2,
    kPlatformIOS = 3,
    kPlatformAndroid = 4,
    kPlatformDx9 = 5,
    kPlatformDx11 = 6,
    kPlatformOGL = 7,
};

// "Windows", "Xbox360", "PS3", "iOS", "Android", "Dx9", "Dx11", "OGL"; the
// empty String for an index outside 0..7.
const String& GetPlatformName(int32 index);
// Platforms 1 and 2 take big-endian data.
inline bool IsBigEndianCachePlatform(int32 platform) { return platform == 1 || platform == 2; }

// Appends "/" + platform name + "/" + cacheName + scope + name to out:
// {0, "H.Misc", "/Levels/", "Door"} gives "/Windows/H.Misc/Levels/Door".
void CacheKeyToString(String& out, const CacheKey& key);
String CacheKeyToString(const CacheKey& key);

// ---- Cache names and languages ------------------------------------------------------

// "H.Misc", "B.Misc", "F.Misc".
Symbol GetMiscHeaderName();
Symbol GetMiscBodyName();
Symbol GetMiscExtraName();

// Long-lived lists of Symbols ("Base" heap).
using CacheSymbolList = HeapArray<Symbol, BaseHeap>;

// The built-in language codes "en", "fr", "jp", "es", "it", "de", "ru" (by
// index) and their suffixes "_en" .. "_ru".
const CacheSymbolList& GetLanguageCodes();
// The built-in code at an index ("en" .. "ru"), null past the end; reads the
// fixed table, so it holds no memory.
const char* GetLanguageCode(uint32 index);
const CacheSymbolList& GetLanguageSuffixList();
// The index of a suffix in GetLanguageSuffixList; 0 when it is not there.
int32 GetLanguageIndex(Symbol suffix);
// The configured suffixes ("_" + each configured code; always holds "_en").
const CacheSymbolList& GetLanguageSuffixes();
// The suffix of the list that marks the file name's language ("door_fr.png"
// and "door_fr_normal.png" give "_fr"; "door_de_it.png" gives "_it"), or
// the empty Symbol.
Symbol FindLanguageSuffix(const char* fileName, const Symbol* suffixes, size_t count);
inline Symbol FindLanguageSuffix(const char* fileName, const CacheSymbolList& suffixes) {
    return FindLanguageSuffix(fileName, suffixes.Data(), suffixes.Size());
}
// The suffix list Configure builds from language codes: "_" + every code of
// exactly two lower-case letters a-z, in order, then "_en" when missing.
void BuildLanguageSuffixes(CacheSymbolList& out, const Symbol* codes, size_t count);

// ---- Process-wide settings and entry points -------------------------------------------

// The folder the backend is created with; set before the first CacheMgr::Get.
void SetCacheRootFolder(const String& folder);
const String& GetCacheRootFolder();

// Makes the backend of the manager that CacheMgr::Get creates (started and
// ready). The default creates and starts the cache thread; tests and tools
// may install their own. Returns the previous factory; null restores the
// default.
using CacheBackendFactory = CacheThread* (*)(const String& rootFolder, Symbol languageSuffix);
CacheBackendFactory SetCacheBackendFactory(CacheBackendFactory factory);

// The 8 active-platform flags (all clear until configured).
const uint8* GetActivePlatforms();
const uint8* GetCompressPlatforms();
uint32 GetCacheWriteBudget();
bool IsCacheConfigured();

// When the manager exists: its Update (deadline, performance-counter ticks;
// all ones means none).
void CacheUpdate(uint64 deadline);
// When the manager exists: waits until the backend is idle.
void FlushCache();
// When the manager exists: flushes, destroys and forgets it; clears the
// configured flag.
void ShutdownCache();
// When the manager exists: resumes the backend until it is not paused; with
// wait set, polls until the backend is idle or seconds have passed (10 ms
// between polls). Returns whether the backend was idle at the end.
bool WaitForCacheIdle(bool wait, float seconds);

// A process-wide hook for machines that host shared assets; by default it
// does nothing and answers false.
class SharedAssetHook {
public:
    virtual ~SharedAssetHook();
    virtual void HostSharedAssets(const CacheKey* streamKeys, uint32 platformFlags, uint32 version);
    virtual bool IsHosting() const;
    virtual bool IsShared(const CacheKey& key) const;
};
SharedAssetHook* GetSharedAssetHook();

// ---- Handles ---------------------------------------------------------------------------

using CacheReadCallback = void (*)(bool success, void* userData);

// What a write listener is told about one write.
enum CacheWriteOutcome : int32 {
    kCacheWriteApplied = 0,    // the entry is in the cache file
    kCacheWriteDiscarded = 1,  // the handle was cancelled (size 0, no bytes)
    kCacheWriteFailed = 2,     // the backend could not store it
};
// Called for every write the backend has finished and every discarded write
// handle: (key, unpacked size, bytes, compressed, outcome). bytes are the
// stored form (compressed is 1 when they are block-compressed).
using CacheWriteListener = void (*)(const CacheKey& key, uint32 size, const ByteBuffer& bytes, int32 compressed,
                                    int32 outcome);

enum CacheHandleKind : int32 {
    kCacheHandleWrite = 0,
    kCacheHandleRead = 1,
    kCacheHandleReadAsync = 2,
    kCacheHandleIdle = 3,
};

enum CacheReadResult : uint8 {
    kCacheReadFailed = 0,
    kCacheReadDone = 1,
    kCacheReadPending = 255,  // asynchronous: the callback tells the outcome
};

struct CacheReadBlock;

// The object one entry is read or written through; handed out by the
// manager's open operations and given back by Close or Cancel, after which
// it must not be touched.
class CacheHandle {
public:
    int32 GetPlatform() const { return mKey.mPlatform; }
    const CacheKey& GetKey() const { return mKey; }
    // A read with no block pending, or any write.
    bool IsComplete() const;
    bool IsCompressed() const;
    bool IsSynchronous() const { return mKind == kCacheHandleRead; }
    // The key was not in the cache when the read was opened.
    bool IsMissing() const { return mMissing; }
    // A read of this handle failed (cancelled, damaged or refused).
    bool HasFailed() const { return mFailed; }
    int32 GetPendingCount() const;
    // Blocks until every pending block of a read has been delivered.
    void Wait();
    // Ends the use: a write is queued to the cache; a read whose blocks are
    // still in flight cancels what the backend has not started and waits for
    // the rest, so the caller's buffer is never written after Close; then
    // the read context is released. The handle goes back to the pool.
    void Close();
    // A write is discarded: its bytes are freed, the listeners are told
    // (size 0, outcome kCacheWriteDiscarded) and the handle goes back to the
    // pool (do not Close it). A read with pending blocks asks the backend to
    // cancel them and returns its answer (the handle stays open: Close it;
    // when something was cancelled the handle's reads count as failed);
    // otherwise true.
    bool Cancel();
    // Reads length unpacked bytes at the handle's offset into buffer. A
    // synchronous read returns when the bytes are there (kCacheReadDone, or
    // kCacheReadFailed); an asynchronous one returns kCacheReadPending and
    // its callback runs from the manager's update. A missing entry or a
    // range past the entry's end fails at once.
    uint8 Read(void* buffer, uint32 length);
    // storedOffset must be a block start in the stored bytes.
    void Seek(uint32 offset, uint32 storedOffset);
    void Seek(uint32 offset);
    uint32 GetSourceSize() const;
    uint32 GetSize() const;
    // Appends bytes to a write; swapBits 16, 32 or 64 byte-swaps them in
    // units of swapBits / 8 for the big-endian platforms (a trailing part
    // shorter than a unit is copied unchanged).
    void Write(const void* data, uint32 length, int32 swapBits);
    void SetElementLayout(const ElementLayout& layout);
    void SetSourceFile(int32 swapWidth);
    void SetUncompressed();
    void SetPrecompressed(uint32 unpackedSize);

    // ---- state (the manager's) ----
    CacheKey mKey;
    int32 mKind = kCacheHandleIdle;
    int32 mPriority = 0;
    CacheReadCallback mCallback = nullptr;
    void* mUserData = nullptr;
    DecompStream* mReadContext = nullptr;
    ByteBuffer mData;
    int32 mCompression = 0;
    uint64 mModified = 0;
    int32 mSwapWidth = 0;
    ElementLayout mLayout;
    uint64 mOffset = 0;
    uint64 mStoredOffset = ~uint64(0);
    uint32 mSize = 0;
    bool mMissing = false;
    bool mFailed = false;
    bool mExtraPool = false;  // from the pool of "F" cache names
    bool mClosed = false;     // closed while blocks were still in flight
    CacheReadBlock* mPendingFirst = nullptr;
    CacheReadBlock* mPendingLast = nullptr;
    uint32 mPendingCount = 0;
    CacheMgr* mOwner = nullptr;
};

// ---- The manager ---------------------------------------------------------------------------

class CacheMgr {
public:
    // The manager, created on first use (heap "Cache") with the cache root
    // folder.
    static CacheMgr* Get();
    // The manager when it exists, else null.
    static CacheMgr* GetIfCreated();
    // Applies the cache configuration; creates the manager when needed.
    static void Configure(const uint8 activePlatforms[8], const uint8 compressPlatforms[8],
                          uint32 writeBudgetMegabytes, uint32 readThrottleMegabytesPerSecond,
                          const Symbol* languageCodes, size_t languageCount);

    // Builds a manager over a given backend (which it owns). Get() uses the
    // cache thread; tests may pass their own.
    explicit CacheMgr(CacheThread* backend);
    virtual ~CacheMgr();
    CacheMgr(const CacheMgr&) = delete;
    CacheMgr& operator=(const CacheMgr&) = delete;

    virtual void AddCacheLocation(const String& folder);
    virtual void RemoveCacheLocation(const String& folder, bool cancelAll);
    // Queues a delete of the key's current entry, then hands out a write
    // handle; compression 1 becomes 0 for a platform that does not compress.
    virtual CacheHandle* OpenWrite(const CacheKey& key, uint64 modified, int32 compression);
    virtual CacheHandle* OpenRead(const CacheKey& key);
    // priority 0 normal, 1 high, 2 low.
    virtual CacheHandle* OpenReadAsync(const CacheKey& key, CacheReadCallback callback, void* userData,
                                       int32 priority);
    virtual void Delete(const CacheKey& key);
    virtual bool Exists(const CacheKey& key);
    // Unpacked size, -1 when absent.
    virtual int32 GetSize(const CacheKey& key);
    // Last-write FILETIME, 0 when absent.
    virtual uint64 GetTimeStamp(const CacheKey& key);
    // Delivers finished requests; deadline in performance-counter ticks, all
    // ones for none. Low-priority deliveries stop at the deadline.
    virtual void Update(uint64 deadline);
    // The same without a deadline, holding asynchronous callbacks back.
    virtual void UpdateAll();
    virtual void Pause();
    virtual void Resume();
    // While a filter is set the backend issues reads for priority 0 only.
    virtual bool SetFilter(const CacheFilter& filter);
    virtual void ClearFilter();
    virtual bool GetLocation(String& path, uint64& offset, const CacheKey& key);
    virtual void RegisterCacheName(Symbol cacheName, int32 id);
    virtual const CacheStatistics& GetStatistics();
    virtual void ResetStatistics();
    virtual void TickStatistics(const CacheStatistics& statistics);
    virtual bool HasSingleLocation();
    virtual void WriteCacheReports();
    virtual void ListKeys(Array<CacheKey>& out);
    virtual void ListCacheFilePaths(Array<String>& out);
    // The same listener may be added twice and is then called twice;
    // removing takes out its first occurrence.
    virtual void AddWriteListener(CacheWriteListener listener);
    virtual void RemoveWriteListener(CacheWriteListener listener);
    // Gives whole free pool chunks back, then the backend's.
    virtual void Purge();

    // Waits until the backend is idle, delivering everything (callbacks
    // allowed).
    void Flush();
    CacheThread* GetBackend() const { return mBackend; }
    // Bytes held by queued writes (raw plus reserved stored buffers).
    uint32 GetBytesInFlight() const { return mBytesInFlight; }

private:
    friend class CacheHandle;
    struct Impl;

    CacheHandle* TakeHandle(const CacheKey& key);
    void ReturnHandle(CacheHandle* handle);
    CacheReadBlock* TakeReadBlock(bool extra);
    void ReturnReadBlock(CacheReadBlock* block);
    void QueueDelete(const CacheKey& key);
    void CloseWrite(CacheHandle* handle);
    void CloseRead(CacheHandle* handle);
    bool CancelWrite(CacheHandle* handle);
    uint8 ReadBlock(CacheHandle* handle, void* buffer, uint32 length);
    void WaitHandle(CacheHandle* handle);
    bool UpdateInFlight(const CacheKey& key) const;  // a write or delete of the key not yet handed back
    bool TryComplete(CacheReadBlock* block, uint64 deadline);
    void ProcessCompletions(bool holdCallbacks, uint64 deadline);
    bool Deliver(CacheRequest* request, bool holdCallbacks);
    void NotifyListeners(const CacheKey& key, uint32 size, const ByteBuffer& bytes, int32 compressed,
                         int32 outcome);
    static bool GiveUpWaiting();

    CacheThread* mBackend = nullptr;
    Impl* mImpl = nullptr;
    bool mSyncWaiting = false;
    uint32 mBytesInFlight = 0;
};
