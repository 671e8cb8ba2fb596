#pragma once
// The read side of the cache thread: the page cache (128 pages of 64 KB),
// the scheduled reads (CacheOp) that fill and consume it, and the pooled
// lists the scheduler moves them through.
#include "Base/Types.h"

struct CacheFile;
struct CacheTocEntry;
struct CacheRequest;
class CacheThreadImpl;

constexpr uint32 kCachePageSize = 65536;
constexpr uint32 kCachePageShift = 16;
constexpr uint32 kCachePageCount = 128;
constexpr uint32 kCacheMaxReadsInFlight = 64;  // pages
constexpr uint32 kCacheMergedPages = 16;        // consecutive pages read in one go (1 MB)
constexpr uint64 kCacheNoPage = ~uint64(0);
constexpr uint64 kCacheDamaged = ~uint64(0);  // delivered count of a damaged read

enum CachePageState : int32 {
    kPageFree = 0,
    kPageReading = 1,
    kPageFailed = 2,
    kPageReady = 3,
};

struct CachePage {
    int32 mState = kPageFree;
    int32 mPins = 0;
    uint32 mLastUse = 0;
    CacheFile* mFile = nullptr;
    uint64 mPageIndex = 0;
    uint8* mBuffer = nullptr;   // kCachePageSize bytes inside the page memory
    uint32 mValidBytes = 0;     // bytes the read brought in
    bool mStale = false;        // read before the files were last closed: never claimed again
    CacheThreadImpl* mOwner = nullptr;
};

// One scheduled request; lives in a pooled node and moves between lists.
struct CacheOp {
    CacheRequest* mRequest = nullptr;
    CacheFile* mFile = nullptr;
    CacheTocEntry* mEntry = nullptr;
    uint8 mPagesHeld[kCachePageCount] = {};
    CacheOp* mFollower = nullptr;
    uint64 mCurrentPage = kCacheNoPage;
    uint64 mLastPage = kCacheNoPage;
    uint64 mNextPage = kCacheNoPage;
    uint64 mDelivered = 0;
    uint64 mStoredPos = 0;
    uint64 mStoredLength = 0;
    // The slot of the pinned page that holds mCurrentPage, -1 while none is
    // pinned; kept by PinPage / UnpinPage so delivery need not search.
    int32 mCurrentSlot = -1;
    uint32 mHeldCount = 0;  // pages pinned (entries of mPagesHeld set)

    // List and pool bookkeeping.
    CacheOp* mPrev = nullptr;
    CacheOp* mNext = nullptr;
    struct CacheOpChunk* mChunk = nullptr;
    uint8 mList = 0;  // CacheOpListId of the list holding it

    bool IsDamaged() const { return mDelivered == kCacheDamaged; }
};

// Which list an op is in.
enum CacheOpListId : uint8 {
    kListNone = 0,
    kListSubmitted,
    kListUnscheduled,
    kListPending,
    kListActive,
    kListRetired,
    kListDeferred,
};

// An intrusive doubly linked list of ops.
struct CacheOpList {
    CacheOp* mHead = nullptr;
    CacheOp* mTail = nullptr;
    uint32 mCount = 0;
    uint8 mId = kListNone;
    // No op before this one has pages left to read (IssueRead's walk of
    // Active starts here). An op's unread range only shrinks while it is in
    // a list, so the mark only moves back when an op is inserted before it.
    CacheOp* mReadScan = nullptr;

    bool IsEmpty() const { return mHead == nullptr; }
    void PushBack(CacheOp* op);
    void InsertBefore(CacheOp* position, CacheOp* op);  // position null: at the end
    void Remove(CacheOp* op);
    // Moves every op of other to the end of this list.
    void Splice(CacheOpList& other);
};

// Pool of op nodes, grown by chunks of 32; whole free chunks can be given back.
class CacheOpPool;
struct CacheOpChunk {
    CacheOpChunk* mNext;
    CacheOpPool* mPool;
    uint32 mUsed;
    CacheOp mOps[32];
};

class CacheOpPool {
public:
    static constexpr uint32 kChunkOps = 32;
    CacheOpPool() = default;
    ~CacheOpPool();
    CacheOpPool(const CacheOpPool&) = delete;
    CacheOpPool& operator=(const CacheOpPool&) = delete;

    CacheOp* Alloc();           // a fresh op (all fields reset)
    // Gives an op back to the pool it came from.
    static void Free(CacheOp* op);
    uint32 Purge();             // frees chunks whose ops are all free; returns how many
    uint32 GetChunkCount() const;

private:
    CacheOpChunk* mChunks = nullptr;
    CacheOp* mFree = nullptr;   // linked through mNext
};
