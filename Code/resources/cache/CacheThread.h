#pragma once
// The content cache's backend: CacheThread is the interface the cache manager
// forwards to, CacheThreadImpl the thread "CacheThreadImpl" that reads cache
// files with asynchronous page reads, delivers resource bytes into callers'
// buffers (decompressing on the way) and prepares queued writes and deletes,
// which the main thread applies in Update.
//
// Use from the cache manager (main thread):
//   CacheThreadImpl* backend = CreateCacheThread(rootFolder, Symbol("_en"));
//   backend->Start();
//   backend->Queue(&request);           // reads, writes, deletes
//   backend->Update(completed, deadline) // each frame: finished requests land
//                                        // in completed[request.mPriority]
//   backend->Stop(); DestroyCacheThread(backend);
//
// A request is handed back exactly once through Update's completed queues
// (reads, writes and deletes alike). A read's mDone semaphore (when valid) is
// signalled once by the cache thread as soon as its bytes are in the buffer
// (or it was found damaged or was cancelled); a write's or delete's when
// Update has applied it. mFailed is set on reads
// that were abandoned (CancelAll) or whose resource is missing.
//
// A read of damaged data (a page read that failed or came back short, a block
// that does not decode) is never delivered as success: Update shows the
// "Cache Error" message and ends the process with exit code 1 through the
// replaceable hook below.
#include <atomic>
#include <deque>

#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Thread.h"
#include "Base/Timer.h"
#include "Base/Types.h"
#include "resources/cache/CacheLocations.h"
#include "resources/cache/CachePageReads.h"
#include "resources/cache/Compression.h"

namespace Platform {
struct AsyncReadService;
}

enum CacheRequestKind : uint8 { kCacheRead = 0, kCacheWrite = 1, kCacheDelete = 2 };
enum CacheRequestPriority : uint8 { kCachePriorityNormal = 0, kCachePriorityHigh = 1, kCachePriorityLow = 2 };
enum CacheCompression : int32 { kCacheStoreRaw = 0, kCacheCompress = 1, kCachePrecompressed = 2 };

// The record the cache manager queues. It outlives its passage through the
// backend (the manager owns it).
struct CacheRequest {
    CacheKey mKey;
    uint8 mKind = kCacheRead;
    uint8 mPriority = kCachePriorityNormal;
    uint8 mFailed = 0;                    // abandoned (CancelAll), missing, or damaged
    const ElementLayout* mLayout = nullptr;  // planar layout of compressed blocks, or null
    DecompStream* mStream = nullptr;      // a private read context, or the stream bound by the backend
    void* mData = nullptr;                // read: destination; write: source bytes
    uint64 mOffset = 0;                   // read: position in the unpacked bytes
    uint64 mStoredOffset = ~uint64(0);    // read: matching block start in the stored bytes; all ones: unknown
    uint32 mSize = 0;                     // read: bytes to read; write: unpacked bytes
    uint32 mStoredSize = 0;               // write: bytes of the stored form
    void* mStoredData = nullptr;          // write: the stored form
    uint32 mStoredCapacity = 0;           // write with compression 1: room at mStoredData (CompressBound(mSize))
    uint64 mModified = 0;                 // write: FILETIME, 0 = now
    int32 mCompression = kCacheStoreRaw;  // write: CacheCompression
    int32 mSwapWidth = 0;                 // write: non-zero copies the key's source file instead of mData
    uintptr mGroup = 0;                   // the batch (handle) the request belongs to: Boost, Cancel
    Semaphore mDone;                      // signalled when complete (see above); may be null
    void* mUser = nullptr;                // free for the manager

    CacheRequest() = default;
    ~CacheRequest() = default;
};

using CacheRequestQueue = std::deque<CacheRequest*, StlAllocator<CacheRequest*, CacheHeap>>;

// Read statistics. Stopwatches run while reads are in flight (readTime) and
// while the cache thread decompresses (decompressTime).
struct CacheStatistics {
    uint64 mSeeks = 0;           // a read of another file than the last, plus one when not the next page
    uint64 mBytesRead = 0;       // 65536 per page read
    uint64 mBytesDelivered = 0;
    Stopwatch mReadTime;
    uint64 mCompressedIn = 0;
    uint64 mUnpackedOut = 0;
    Stopwatch mDecompressTime;
};
using CacheStats = CacheStatistics;

// The filter (hold): while set, reads are issued only for priority 0.
struct CacheFilter {
    Symbol mFirst;
    Symbol mSecond;
    bool IsSet() const { return !mFirst.IsEmpty() || !mSecond.IsEmpty(); }
};

class CacheThread {
public:
    static void* operator new(size_t size);  // 16-byte aligned in the "Cache" heap
    static void operator delete(void* block);

    virtual ~CacheThread();
    virtual void AddCacheLocation(const String& path) = 0;
    virtual void RemoveCacheLocation(const String& path) = 0;
    virtual bool IsIdle() = 0;
    virtual void Stop() = 0;
    virtual void Purge() = 0;
    virtual bool Exists(const CacheKey& key, bool allLocations) = 0;
    // A read of stored (uncompressed) bytes carried out at once on the calling
    // thread, straight into the request's buffer, when nothing stands in the
    // way: no queued write or delete of the entry, no read throttle, no writer
    // waiting for the files, the whole range inside the entry. False (nothing
    // done) means: queue the request as usual.
    virtual bool ReadNow(CacheRequest* request) {
        (void)request;
        return false;
    }
    // True when every queued read's mDone is signalled once it can be handed
    // back (done, damaged or cancelled) by a thread of the backend's own, so a
    // waiter may sleep until then; false when it must keep calling Update.
    virtual bool SignalsEveryRead() const { return false; }
    virtual int32 GetSize(const CacheKey& key) = 0;
    virtual uint64 GetTimeStamp(const CacheKey& key) = 0;
    virtual bool IsCompressed(const CacheKey& key) = 0;
    virtual void RegisterCacheName(Symbol cacheName, int32 id) = 0;
    virtual void SetReadThrottle(uint32 megabytesPerSecond) = 0;
    virtual const CacheStatistics& GetStatistics() = 0;
    virtual void ResetStatistics() = 0;
    virtual void TickStatistics(const CacheStatistics& statistics) = 0;
    virtual void WriteCacheReports() = 0;
    virtual void ListKeys(Array<CacheKey>& out, const uint8* platformFlags) = 0;
    virtual void ListCacheFilePaths(Array<String>& out, const uint8* platformFlags) = 0;
    virtual bool HasSingleLocation() = 0;
    virtual bool Unused19() = 0;  // always false
    virtual void Queue(CacheRequest* request) = 0;
    virtual void Unused21() = 0;  // does nothing
    // completed: three queues, indexed by priority. deadline: when to give up
    // waiting for the cache lock (Deadline::Never() waits).
    virtual void Update(CacheRequestQueue* completed, const Deadline& deadline) = 0;
    virtual void Boost(uintptr group, int32 priority) = 0;
    virtual bool Cancel(uintptr group) = 0;
    virtual void CancelAll() = 0;
    virtual DecompStream* AcquireReadContext() = 0;
    virtual void ReleaseReadContext(DecompStream* stream) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsPaused() = 0;
    virtual bool SetFilter(const CacheFilter& filter) = 0;
    virtual void ClearFilter() = 0;
    virtual const CacheFilter& GetFilter() = 0;
    virtual void GetLocation(String& path, uint64& offset, const CacheKey& key) = 0;
    virtual void DumpState() = 0;
    virtual void Unused36() = 0;  // does nothing

    // The frame's names of the same operations.
    void SetSpeedLimit(uint32 megabytesPerSecond) { SetReadThrottle(megabytesPerSecond); }
    const CacheStatistics* GetStats() { return &GetStatistics(); }
    void ResetStats() { ResetStatistics(); }
    bool SetHold(const CacheFilter* hold) { return SetFilter(*hold); }
    void ClearHold(const CacheFilter*) { ClearFilter(); }
    const CacheFilter* GetHold() { return &GetFilter(); }
};

// The process end after a damaged read: called with exit code 1 once the
// "Cache Error" message has been shown (or logged). The default records the
// exit code and ends the process at once. A replacement that returns lets the
// run go on: the damaged read is then handed back with mFailed set.
using CacheErrorExitHook = void (*)(int32 exitCode, const String& message);
CacheErrorExitHook SetCacheErrorExitHook(CacheErrorExitHook hook);  // null restores the default; returns the previous

class CacheThreadImpl : public CacheThread, private CacheCatalogueHost {
public:
    static constexpr uint32 kStreamCount = 4;
    static constexpr int32 kWakeMaximum = 0x100000;
#ifdef NS_SANITIZED
    static constexpr uint32 kThreadStackSize = 0x400000;  // sanitizers need more room around the compressor's table
#else
    static constexpr uint32 kThreadStackSize = 0x100000;  // room for the block compressor's stack table
#endif

    // rootFolder: the first cache location ("/" at its end). languageSuffix
    // plays no part here.
    CacheThreadImpl(const String& rootFolder, Symbol languageSuffix);
    ~CacheThreadImpl() override;

    // Scans the first location, takes the cross-process lock for reading,
    // queues the tables, opens the files and starts the thread. With
    // startThread false nothing runs by itself: the caller steps the thread
    // loop with RunOnce (tests and tools), and reads complete inline.
    void Start(bool startThread = true);
    // One pass of the thread loop without waiting; true when it did something.
    bool RunOnce();
    // Runs passes until nothing is left to do (at most maxPasses).
    void RunUntilIdle(uint32 maxPasses = 100000);

    void AddCacheLocation(const String& path) override;
    void RemoveCacheLocation(const String& path) override;
    bool IsIdle() override;
    void Stop() override;
    void Purge() override;
    bool Exists(const CacheKey& key, bool allLocations) override;
    bool ReadNow(CacheRequest* request) override;
    bool SignalsEveryRead() const override { return mThreaded; }
    int32 GetSize(const CacheKey& key) override;
    uint64 GetTimeStamp(const CacheKey& key) override;
    bool IsCompressed(const CacheKey& key) override;
    void RegisterCacheName(Symbol cacheName, int32 id) override;
    void SetReadThrottle(uint32 megabytesPerSecond) override;
    const CacheStatistics& GetStatistics() override { return mStats; }
    void ResetStatistics() override;
    void TickStatistics(const CacheStatistics& statistics) override;
    void WriteCacheReports() override;
    void ListKeys(Array<CacheKey>& out, const uint8* platformFlags) override;
    void ListCacheFilePaths(Array<String>& out, const uint8* platformFlags) override;
    bool HasSingleLocation() override;
    bool Unused19() override { return false; }
    void Queue(CacheRequest* request) override;
    void Unused21() override {}
    void Update(CacheRequestQueue* completed, const Deadline& deadline) override;
    void Boost(uintptr group, int32 priority) override;
    bool Cancel(uintptr group) override;
    void CancelAll() override;
    DecompStream* AcquireReadContext() override;
    void ReleaseReadContext(DecompStream* stream) override;
    void Pause() override;
    void Resume() override;
    bool IsPaused() override { return mPauseCount != 0; }
    bool SetFilter(const CacheFilter& filter) override;
    void ClearFilter() override;
    const CacheFilter& GetFilter() override { return mFilter; }
    void GetLocation(String& path, uint64& offset, const CacheKey& key) override;
    void DumpState() override;
    void Unused36() override {}

    // Inspection (tests, tools).
    CacheCatalogue& GetCatalogue() { return mCatalogue; }
    const CachePage& GetPage(uint32 i) const { return mPages[i]; }
    uint64 GetFileReadCount() const;          // page reads issued to the files
    uint64 GetFileReadCallCount() const;      // the reads of the files they took (consecutive pages go together)
    int64 GetThrottleInterval() const { return mThrottleInterval; }
    uint32 GetPendingUpdates() const { return mPendingUpdates; }
    uint32 GetReadyUpdates() const { return mReadyUpdates; }
    const CacheStatistics& GetRunningStatistics() const { return mRunningStats; }
    const CacheStatistics& GetStatisticsSnapshot() const { return mStatsSnapshot; }
    DecompStream& GetStream(uint32 i) { return *mStreams[i]; }
    uint32 GetListCount(uint8 listId, uint32 priority = 0) const;
    // Pause before each DumpState returns (1000 ms by default; tests set 0).
    void SetDumpStateSleep(uint32 milliseconds) { mDumpSleepMs = milliseconds; }
    // Pause before the "Could not find existing decompStream" report (1000 ms).
    void SetMissingStreamSleep(uint32 milliseconds) { mMissingStreamSleepMs = milliseconds; }

private:
    friend struct CacheThreadAccess;
    // Catalogue host.
    void OnFilesClosing() override;
    bool IsFileInUse(const CacheFile* file) override;
    void OnTableChanging(CacheFile* file, Symbol scope, Symbol name) override;

    // Thread loop.
    uint32 ThreadMain();
    bool RunPass(bool mayBlock);
    bool Intake(CacheOpList& list, uint32 priority, bool& stoppedEarly);
    bool PrepareUpdates();
    void YieldToWriter();
    void RequeueTocs();
    void RemoveFromList(CacheOp* op);
    bool IsReadIdle() const;
    bool LookupQueued(const CacheKey& key, const CacheRequest** answer);
    bool IsOpPendingUpdate(const CacheKey& key) const;
    void ApplyRetiredUpdate(CacheOp* op, bool& filesClosedForWrite);
    void ShowDamaged(CacheOp* op);
    // Ops taken in by one intake are inserted into Pending together: sorted
    // once, then merged from Pending's tail.
    void FlushIntakeBatch();
    bool SortsBefore(const CacheOp* a, const CacheOp* b) const;
    void FailOp(CacheOp* op);  // a read that can never be served: failed, retired

    // Page reads and delivery (CachePageReads.cpp).
    bool IssueRead();
    bool ConsumeReadyPage();
    void ComputeRange(CacheOp* op);
    bool ClaimPages(CacheOp* op);
    void DrainStream(CacheOp* op);
    void Retire(CacheOp* op);
    void RetireByCancel(CacheOp* op, bool markFailed);
    bool BindStream(CacheOp* op);
    // Marks the op's next page as being read into slot and lets every op
    // waiting for that page share it.
    void StartPageRead(CacheOp* op, uint32 slot);
    // Reads the op's next page into slot together with the consecutive pages
    // after it that the op still needs (up to kCacheMergedPages), in one read.
    void ReadPages(CacheOp* op, uint32 firstSlot);
    int32 ChoosePageSlot();
    void UnpinPage(CacheOp* op, uint32 slot);
    void PinPage(CacheOp* op, uint32 slot);
    void UnpinAll(CacheOp* op);
    int32 CurrentSlot(CacheOp* op);  // the held slot of the op's current page, -1: none
    int32 FindCachedPage(const CacheFile* file, uint64 pageIndex) const;
    int32 FindHeldPage(const CacheOp* op, uint64 pageIndex) const;
    void ReleaseOpStream(CacheOp* op);
    static void FreeReadContext(DecompStream* stream);
    void MarkDamaged(CacheOp* op);
    static void OnReadComplete(void* context, int32 error, uint32 bytes);
    bool WaitForCompletion(uint32 milliseconds);
    void EnsurePageMemory();
    void DumpSchedule(const char* title, const CacheOpList& list);
    void DumpOpLine(const CacheOp* op, uint32 indent);

    CacheOpList mSubmitted[3];
    CacheOpPool mPools[3];
    CacheOpList mUnscheduled[3];
    CacheOpList mPending;
    CacheOpList mActive;
    CacheOpList mRetired;
    CacheOpList mDeferred;
    HeapArray<CacheOp*, CacheHeap> mIntakeBatch;  // taken in, not yet in Pending (in no list)
    CacheCatalogue mCatalogue;
    uint32 mStamp = 0;
    CachePage mPages[kCachePageCount];
    uint8* mPageMemory = nullptr;
    Semaphore mCompletion;
    int32 mReadsInFlight = 0;
    DecompStream* mStreams[kStreamCount] = {};
    static constexpr uint32 kSpareContexts = 8;
    DecompStream* mSpareContexts[kSpareContexts] = {};  // released read contexts kept for reuse
    uint32 mSpareContextCount = 0;
    ThreadCall mThread;
    CriticalSection mLock;
    Semaphore mWake;
    int64 mThrottleInterval = 0;   // performance-counter ticks per page, 0: none
    int64 mThrottleDeadline = 0;
    CacheFile* mLowFile = nullptr;
    uint32 mPauseCount = 0;
    std::atomic<bool> mStopFlag{false};  // set by Stop on another thread
    CacheFilter mFilter;
    const CacheFile* mLastFileRead = nullptr;
    uint64 mLastPageRead = kCacheNoPage;
    CacheStatistics mStats;        // since the last reset
    CacheStatistics mRunningStats; // running copy
    CacheStatistics mStatsSnapshot;
    Deadline mStatsRefresh;
    uint32 mPendingUpdates = 0;
    uint32 mReadyUpdates = 0;
    uint32 mDetachedOps = 0;       // writes being prepared outside every list
    ReadWriteLock* mSharedLock = nullptr;
    Platform::AsyncReadService* mReads = nullptr;
    bool mStarted = false;
    bool mThreaded = false;
    bool mYieldWanted = false;  // under mLock: the cache thread lets a writer in on its next pass
    uint32 mDumpSleepMs = 1000;
    uint32 mMissingStreamSleepMs = 1000;
};

// True when a compressed form of storedSize bytes is worth keeping for size
// unpacked bytes: it saves more than 5% (a saving of exactly 5% does not).
bool IsWorthCompressing(uint32 storedSize, uint32 size);

// The backend, allocated in the "Cache" heap. Destroy with DestroyCacheThread
// (or delete) after Stop.
CacheThreadImpl* CreateCacheThread(const String& rootFolder, Symbol languageSuffix);
void DestroyCacheThread(CacheThread* backend);
