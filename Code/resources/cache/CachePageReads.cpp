// The page cache of the cache thread: issuing page reads, their completions,
// and the delivery of scheduled reads from the pages into callers' buffers.
//
// Every function here that is entered with the cache lock held keeps holding
// it when it returns false; when it returns true it has acted and left the
// lock (IssueRead, ConsumeReadyPage), as the thread loop expects.
#include "resources/cache/CachePageReads.h"

#include <algorithm>
#include <cstring>

#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/AsyncRead.h"
#include "resources/cache/CacheThread.h"

// ---------------------------------------------------------------------------
// Lists and pools

void CacheOpList::PushBack(CacheOp* op) { InsertBefore(nullptr, op); }

void CacheOpList::InsertBefore(CacheOp* position, CacheOp* op) {
    // No mark, or the op goes right before it: the op becomes the mark. At
    // the end after a mark nothing changes; elsewhere the walk starts over.
    const bool markIsOp = !mReadScan || position == mReadScan;
    const bool restart = !markIsOp && position != nullptr;
    op->mList = mId;
    op->mNext = position;
    op->mPrev = position ? position->mPrev : mTail;
    if (op->mPrev)
        op->mPrev->mNext = op;
    else
        mHead = op;
    if (position)
        position->mPrev = op;
    else
        mTail = op;
    ++mCount;
    if (markIsOp)
        mReadScan = op;
    else if (restart)
        mReadScan = mHead;
}

void CacheOpList::Remove(CacheOp* op) {
    if (mReadScan == op) mReadScan = op->mNext;
    if (op->mPrev)
        op->mPrev->mNext = op->mNext;
    else
        mHead = op->mNext;
    if (op->mNext)
        op->mNext->mPrev = op->mPrev;
    else
        mTail = op->mPrev;
    op->mPrev = op->mNext = nullptr;
    op->mList = kListNone;
    --mCount;
}

void CacheOpList::Splice(CacheOpList& other) {
    if (other.IsEmpty()) return;
    for (CacheOp* op = other.mHead; op; op = op->mNext) op->mList = mId;
    if (mTail) {
        mTail->mNext = other.mHead;
        other.mHead->mPrev = mTail;
    } else {
        mHead = other.mHead;
    }
    if (!mReadScan) mReadScan = other.mReadScan;
    mTail = other.mTail;
    mCount += other.mCount;
    other.mHead = other.mTail = other.mReadScan = nullptr;
    other.mCount = 0;
}

CacheOpPool::~CacheOpPool() {
    while (mChunks) {
        CacheOpChunk* next = mChunks->mNext;
        mChunks->~CacheOpChunk();
        MemFree(&gHeapCache, mChunks);
        mChunks = next;
    }
}

CacheOp* CacheOpPool::Alloc() {
    if (!mFree) {
        void* block = MemAlloc(&gHeapCache, sizeof(CacheOpChunk), true);
        if (!block) return nullptr;
        CacheOpChunk* chunk = new (block) CacheOpChunk;
        chunk->mNext = mChunks;
        chunk->mPool = this;
        chunk->mUsed = 0;
        mChunks = chunk;
        for (uint32 i = kChunkOps; i-- > 0;) {
            chunk->mOps[i].mChunk = chunk;
            chunk->mOps[i].mNext = mFree;
            mFree = &chunk->mOps[i];
        }
    }
    CacheOp* op = mFree;
    mFree = op->mNext;
    CacheOpChunk* chunk = op->mChunk;
    *op = CacheOp();
    op->mChunk = chunk;
    ++chunk->mUsed;
    return op;
}

void CacheOpPool::Free(CacheOp* op) {
    CacheOpChunk* chunk = op->mChunk;
    CacheOpPool* pool = chunk->mPool;
    *op = CacheOp();
    op->mChunk = chunk;
    op->mNext = pool->mFree;
    pool->mFree = op;
    --chunk->mUsed;
}

uint32 CacheOpPool::Purge() {
    uint32 freed = 0;
    CacheOpChunk** link = &mChunks;
    while (*link) {
        CacheOpChunk* chunk = *link;
        if (chunk->mUsed != 0) {
            link = &chunk->mNext;
            continue;
        }
        // Unlink its ops from the free list.
        CacheOp** freeLink = &mFree;
        while (*freeLink) {
            if ((*freeLink)->mChunk == chunk)
                *freeLink = (*freeLink)->mNext;
            else
                freeLink = &(*freeLink)->mNext;
        }
        *link = chunk->mNext;
        chunk->~CacheOpChunk();
        MemFree(&gHeapCache, chunk);
        ++freed;
    }
    return freed;
}

uint32 CacheOpPool::GetChunkCount() const {
    uint32 n = 0;
    for (const CacheOpChunk* c = mChunks; c; c = c->mNext) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Pages

void CacheThreadImpl::EnsurePageMemory() {
    if (mPageMemory) return;
    mPageMemory = static_cast<uint8*>(
        MemAllocAligned(&gHeapCache, 4096, size_t(kCachePageSize) * kCachePageCount, true));
    for (uint32 i = 0; i < kCachePageCount; ++i) {
        mPages[i].mBuffer = mPageMemory ? mPageMemory + size_t(i) * kCachePageSize : nullptr;
        mPages[i].mOwner = this;
    }
}

int32 CacheThreadImpl::FindCachedPage(const CacheFile* file, uint64 pageIndex) const {
    for (uint32 i = 0; i < kCachePageCount; ++i) {
        const CachePage& page = mPages[i];
        if (page.mState != kPageFree && !page.mStale && page.mFile == file && page.mPageIndex == pageIndex)
            return int32(i);
    }
    return -1;
}

int32 CacheThreadImpl::FindHeldPage(const CacheOp* op, uint64 pageIndex) const {
    for (uint32 i = 0; i < kCachePageCount; ++i)
        if (op->mPagesHeld[i] && mPages[i].mFile == op->mFile && mPages[i].mPageIndex == pageIndex) return int32(i);
    return -1;
}

int32 CacheThreadImpl::ChoosePageSlot() {
    if (!mPageMemory) return -1;
    int32 best = -1;
    for (uint32 i = 0; i < kCachePageCount; ++i) {
        const CachePage& page = mPages[i];
        if (page.mState == kPageFree) return int32(i);
        if (page.mState == kPageReading || page.mPins != 0) continue;
        if (best < 0 || page.mLastUse < mPages[best].mLastUse) best = int32(i);
    }
    return best;
}

void CacheThreadImpl::PinPage(CacheOp* op, uint32 slot) {
    if (op->mPagesHeld[slot]) return;
    op->mPagesHeld[slot] = 1;
    ++op->mHeldCount;
    CachePage& page = mPages[slot];
    ++page.mPins;
    page.mLastUse = ++mStamp;
    if (page.mFile == op->mFile && page.mPageIndex == op->mCurrentPage) op->mCurrentSlot = int32(slot);
}

void CacheThreadImpl::UnpinPage(CacheOp* op, uint32 slot) {
    if (!op->mPagesHeld[slot]) return;
    op->mPagesHeld[slot] = 0;
    --op->mHeldCount;
    --mPages[slot].mPins;
    if (op->mCurrentSlot == int32(slot)) op->mCurrentSlot = -1;
}

void CacheThreadImpl::UnpinAll(CacheOp* op) {
    for (uint32 i = 0; i < kCachePageCount && op->mHeldCount != 0; ++i) UnpinPage(op, i);
    op->mCurrentSlot = -1;
}

int32 CacheThreadImpl::CurrentSlot(CacheOp* op) {
    const int32 slot = op->mCurrentSlot;
    if (slot >= 0 && op->mPagesHeld[slot] && mPages[slot].mFile == op->mFile &&
        mPages[slot].mPageIndex == op->mCurrentPage)
        return slot;
    // Not known (or no longer right): look.
    op->mCurrentSlot = op->mHeldCount ? FindHeldPage(op, op->mCurrentPage) : -1;
    return op->mCurrentSlot;
}

bool CacheThreadImpl::ClaimPages(CacheOp* op) {
    bool claimed = false;
    while (op->mNextPage <= op->mLastPage) {
        int32 slot = FindCachedPage(op->mFile, op->mNextPage);
        if (slot < 0) break;
        PinPage(op, uint32(slot));
        ++op->mNextPage;
        claimed = true;
    }
    return claimed;
}

void CacheThreadImpl::ComputeRange(CacheOp* op) {
    const CacheRequest& request = *op->mRequest;
    const CacheTocEntry& entry = *op->mEntry;
    uint64 start, length;
    if (!entry.IsCompressed()) {
        start = request.mOffset;
        length = request.mSize;
    } else if (request.mStoredOffset != ~uint64(0)) {
        start = request.mStoredOffset;
        length = entry.mStoredSize - start;
    } else if (request.mOffset == 0) {
        start = 0;
        length = entry.mStoredSize;
    } else {
        start = request.mStream ? request.mStream->GetConsumed() : entry.mStoredSize;
        length = start <= entry.mStoredSize ? entry.mStoredSize - start : 0;
    }
    const uint64 absolute = entry.mOffset + start;
    if (length == 0) {
        const uint64 page = (start == entry.mStoredSize && absolute > 0) ? (absolute - 1) >> kCachePageShift
                                                                         : absolute >> kCachePageShift;
        op->mCurrentPage = op->mNextPage = op->mLastPage = page;
    } else {
        op->mCurrentPage = op->mNextPage = absolute >> kCachePageShift;
        op->mLastPage = (absolute + length - 1) >> kCachePageShift;
    }
    op->mDelivered = 0;
    op->mStoredPos = start;
    op->mStoredLength = length;
    op->mCurrentSlot = op->mHeldCount ? FindHeldPage(op, op->mCurrentPage) : -1;
}

// Gives a compressed op the stream it decodes with: a private stream of the
// request is used as it is; otherwise an idle built-in stream. The stream is
// positioned at the op's start. False when no stream is free.
bool CacheThreadImpl::BindStream(CacheOp* op) {
    CacheRequest& request = *op->mRequest;
    DecompStream* stream = request.mStream;
    if (!stream) {
        DecompStream* fresh = nullptr;
        DecompStream* oldest = nullptr;
        for (DecompStream* s : mStreams) {
            if (!s || s->mPins != 0 || !s->HasBuffer()) continue;
            if (!s->mInitialized) {
                fresh = s;
                break;
            }
            if (!oldest || s->mLastAccess < oldest->mLastAccess) oldest = s;
        }
        stream = fresh ? fresh : oldest;
        if (!stream) return false;
        stream->mPins = DecompStream::kPinsBound;
        request.mStream = stream;
    }
    stream->mInitialized = true;
    stream->mOwner = op->mFile;
    stream->mScope = request.mKey.mScope;
    stream->mName = request.mKey.mName;
    if (request.mStoredOffset != ~uint64(0))
        stream->Seek(uint32(request.mOffset), uint32(request.mStoredOffset));
    else
        stream->Reset();  // offset 0: from the first block
    return true;
}

void CacheThreadImpl::ReleaseOpStream(CacheOp* op) {
    CacheRequest& request = *op->mRequest;
    DecompStream* stream = request.mStream;
    if (!stream || stream->mPins == DecompStream::kPinsPrivate) return;
    stream->mPins = DecompStream::kPinsIdle;
    const uint32 produced = stream->GetProduced();
    if (produced == 0 || !op->mEntry || produced == op->mEntry->mUnpackedSize || stream->IsDamaged() ||
        op->IsDamaged()) {
        stream->Reset();
        stream->mInitialized = false;
        stream->mOwner = nullptr;
        stream->mScope = Symbol();
        stream->mName = Symbol();
        stream->mLastAccess = 0;
    }
    request.mStream = nullptr;
}

void CacheThreadImpl::StartPageRead(CacheOp* op, uint32 slot) {
    CachePage& page = mPages[slot];
    CacheFile* file = op->mFile;
    const uint64 pageIndex = op->mNextPage;
    page.mState = kPageReading;
    page.mFile = file;
    page.mPageIndex = pageIndex;
    page.mValidBytes = 0;
    page.mStale = false;

    uint64 seeks = 0;
    if (file != mLastFileRead) ++seeks;
    if (pageIndex != mLastPageRead + 1) ++seeks;
    mStats.mSeeks += seeks;
    mRunningStats.mSeeks += seeks;
    mLastFileRead = file;
    mLastPageRead = pageIndex;

    if (mReadsInFlight++ == 0) {
        mStats.mReadTime.Start();
        mRunningStats.mReadTime.Start();
    }
    PinPage(op, slot);
    ++op->mNextPage;

    // Every other op waiting for this page shares the read.
    for (CacheOp* other = mActive.mHead; other; other = other->mNext) {
        if (other == op || other->mFile != file || other->mNextPage != pageIndex ||
            other->mNextPage > other->mLastPage)
            continue;
        PinPage(other, slot);
        ++other->mNextPage;
    }
    while (CacheOp* head = mPending.mHead) {
        if (head->mFile != file || head->mNextPage != pageIndex) break;
        if (mFilter.IsSet() && head->mRequest->mPriority != 0) break;
        if (head->mEntry->IsCompressed() && !BindStream(head)) break;
        head->mRequest->mStoredOffset = ~uint64(0);
        mPending.Remove(head);
        mActive.PushBack(head);
        PinPage(head, slot);
        ++head->mNextPage;
    }
}

void CacheThreadImpl::ReadPages(CacheOp* op, uint32 firstSlot) {
    CacheFile* file = op->mFile;
    const uint64 firstPage = op->mNextPage;
    Platform::AsyncReadPart parts[kCacheMergedPages];
    uint32 slots[kCacheMergedPages];
    uint32 count = 0;
    int32 slot = int32(firstSlot);
    for (;;) {
        StartPageRead(op, uint32(slot));
        slots[count] = uint32(slot);
        parts[count] = {mPages[slot].mBuffer, kCachePageSize, &CacheThreadImpl::OnReadComplete, &mPages[slot]};
        ++count;
        // The next page joins the read when the op needs it, nobody has it
        // or reads it already, and a slot is free for it. A throttle paces
        // reads page by page.
        if (count == kCacheMergedPages || mThrottleInterval != 0) break;
        const uint64 next = firstPage + count;
        if (op->mNextPage != next || next > op->mLastPage) break;
        if (mReadsInFlight >= int32(kCacheMaxReadsInFlight) || FindCachedPage(file, next) >= 0) break;
        slot = ChoosePageSlot();
        if (slot < 0) break;
    }

    if (!Platform::IssueAsyncReadParts(mReads, file->mHandle, firstPage << kCachePageShift, parts, count)) {
        // No completion will come: the pages fail at once.
        gLogCache.Begin(kLogError) << "Cannot read pages " << firstPage << " to " << firstPage + count - 1 << " of "
                                   << file->mPath << "\n";
        for (uint32 i = 0; i < count; ++i) {
            mPages[slots[i]].mState = kPageFailed;
            if (--mReadsInFlight == 0) {
                mStats.mReadTime.Stop();
                mRunningStats.mReadTime.Stop();
            }
        }
    }
}

void CacheThreadImpl::OnReadComplete(void* context, int32 error, uint32 bytes) {
    CachePage& page = *static_cast<CachePage*>(context);
    CacheThreadImpl* self = page.mOwner;
    ScopedCriticalSection lock(self->mLock);
    // The bytes the entries on this page need: up to the end of the page or
    // of the data file as it was when its table was read. The last page of a
    // file is short without being damaged.
    const uint64 start = page.mPageIndex << kCachePageShift;
    const uint64 fileSize = page.mFile ? page.mFile->mFileSize : 0;
    const uint64 needed = fileSize > start ? std::min<uint64>(kCachePageSize, fileSize - start) : 0;
    page.mValidBytes = bytes;
    if (error != 0 || bytes < needed) {
        page.mState = kPageFailed;
        gLogCache.Begin(kLogError) << "Reading page " << page.mPageIndex << " of "
                                   << (page.mFile ? page.mFile->mPath.CStr() : "?") << " failed (error " << error
                                   << ", " << bytes << " of " << needed << " bytes)\n";
    } else {
        page.mState = kPageReady;
    }
    self->mStats.mBytesRead += kCachePageSize;
    self->mRunningStats.mBytesRead += kCachePageSize;
    self->mCompletion.Signal();
}

bool CacheThreadImpl::IssueRead() {
    if ((mPending.IsEmpty() && mActive.IsEmpty()) || mReadsInFlight >= int32(kCacheMaxReadsInFlight)) return false;
    if (!mCatalogue.AreFilesOpen()) return false;
    const int32 slot = ChoosePageSlot();
    if (slot < 0) return false;
    const int64 now = GetTimerCounter();
    if (mThrottleInterval != 0 && now < mThrottleDeadline) return false;

    CacheOp* op = nullptr;
    // Ops whose every page is read or claimed stay so: move the mark past them.
    while (mActive.mReadScan && mActive.mReadScan->mNextPage > mActive.mReadScan->mLastPage)
        mActive.mReadScan = mActive.mReadScan->mNext;
    for (CacheOp* a = mActive.mReadScan; a; a = a->mNext) {
        if (mFilter.IsSet() && a->mRequest->mPriority != 0) continue;
        if (a->mNextPage <= a->mLastPage) {
            op = a;
            break;
        }
    }
    if (op) {
        // A page another op brought in meanwhile is claimed, not read again.
        if (ClaimPages(op)) {
            mLock.Leave();
            return true;
        }
    } else {
        op = mPending.mHead;
        if (!op || (mFilter.IsSet() && op->mRequest->mPriority != 0)) return false;
        if (op->mEntry->IsCompressed() && !BindStream(op)) return false;
        op->mRequest->mStoredOffset = ~uint64(0);
        mPending.Remove(op);
        mActive.PushBack(op);
        if (ClaimPages(op) || op->mNextPage > op->mLastPage) {
            mLock.Leave();
            return true;
        }
    }
    ReadPages(op, uint32(slot));
    if (mThrottleInterval != 0) mThrottleDeadline = now + mThrottleInterval;
    mLock.Leave();
    return true;
}

void CacheThreadImpl::MarkDamaged(CacheOp* op) {
    op->mDelivered = kCacheDamaged;
    op->mRequest->mFailed = 1;
}

bool CacheThreadImpl::ConsumeReadyPage() {
    CacheOp* op = nullptr;
    int32 slot = -1;
    for (CacheOp* a = mActive.mHead; a; a = a->mNext) {
        const int32 held = a->mCurrentSlot >= 0 ? CurrentSlot(a) : -1;
        if (held < 0) continue;
        const int32 state = mPages[held].mState;
        if (state == kPageFailed || state == kPageReady) {
            op = a;
            slot = held;
            break;
        }
    }
    if (!op) return false;

    CachePage& page = mPages[slot];
    if (page.mState == kPageFailed) {
        MarkDamaged(op);
        Retire(op);
        mLock.Leave();
        return true;
    }

    CacheRequest& request = *op->mRequest;
    const CacheTocEntry& entry = *op->mEntry;
    const bool compressed = entry.IsCompressed();
    DecompStream* stream = request.mStream;
    if (compressed && stream) stream->mLastAccess = ++mStamp;
    const uint64 pageStart = op->mCurrentPage << kCachePageShift;
    const uint64 absolute = entry.mOffset + op->mStoredPos;
    mLock.Leave();

    // The usable bytes: from the op's position to the end of the page, within
    // its range and within what the read brought in. The statistics are
    // counted once the lock is held again (synchronous reads on other threads
    // count theirs too).
    bool damaged = false;
    uint64 delivered = 0, compressedIn = 0;
    uint64 nextPage = op->mCurrentPage + 1;
    if (absolute < pageStart || absolute - pageStart > kCachePageSize) {
        damaged = true;
    } else {
        const uint32 within = uint32(absolute - pageStart);
        uint64 usable = std::min<uint64>(kCachePageSize - within, op->mStoredLength);
        if (within + usable > page.mValidBytes) {
            damaged = true;  // the read came back shorter than the data it should hold
        } else if (!compressed) {
            const uint64 n = std::min<uint64>(usable, request.mSize - op->mDelivered);
            if (n) std::memcpy(static_cast<uint8*>(request.mData) + op->mDelivered, page.mBuffer + within, size_t(n));
            op->mStoredPos += n;
            op->mStoredLength -= n;
            op->mDelivered += n;
            delivered += n;
        } else if (!stream) {
            damaged = true;
        } else {
            uint32 outSize = uint32(request.mSize - op->mDelivered);
            uint32 inSize = uint32(usable);
            mStats.mDecompressTime.Start();
            mRunningStats.mDecompressTime.Start();
            const bool ok = stream->Decompress(request.mLayout, static_cast<uint8*>(request.mData) + op->mDelivered,
                                               outSize, page.mBuffer + within, inSize);
            mStats.mDecompressTime.Stop();
            mRunningStats.mDecompressTime.Stop();
            if (!ok) {
                damaged = true;
            } else {
                op->mStoredPos += inSize;
                op->mStoredLength -= inSize;
                op->mDelivered += outSize;
                delivered += outSize;
                compressedIn += inSize;
                nextPage = (entry.mOffset + op->mStoredPos) >> kCachePageShift;
                // The stored range is used up but the request is not filled:
                // the resource is shorter than its table says.
                if (op->mDelivered < request.mSize && op->mStoredLength == 0 && stream->GetPendingOutput() == 0)
                    damaged = true;
                if (op->mDelivered < request.mSize && inSize == 0 && outSize == 0) damaged = true;
            }
        }
        if (!compressed && op->mDelivered < request.mSize && op->mStoredLength == 0) damaged = true;
    }

    mLock.Enter();
    mStats.mBytesDelivered += delivered;
    mRunningStats.mBytesDelivered += delivered;
    if (compressed) {
        mStats.mCompressedIn += compressedIn;
        mRunningStats.mCompressedIn += compressedIn;
        mStats.mUnpackedOut += delivered;
        mRunningStats.mUnpackedOut += delivered;
    }
    if (damaged) {
        MarkDamaged(op);
        Retire(op);
        mLock.Leave();
        return true;
    }
    if (nextPage != op->mCurrentPage) {
        UnpinPage(op, uint32(slot));
        op->mCurrentPage = nextPage;
        op->mCurrentSlot = op->mHeldCount ? FindHeldPage(op, nextPage) : -1;
    }
    if (op->mDelivered >= request.mSize) {
        CacheOp* follower = op->mFollower;
        Retire(op);
        if (follower) DrainStream(follower);
    }
    mLock.Leave();
    return true;
}

void CacheThreadImpl::DrainStream(CacheOp* op) {
    while (op) {
        CacheRequest& request = *op->mRequest;
        DecompStream* stream = request.mStream;
        if (!stream || op->mList != kListActive) return;
        if (op->mDelivered < request.mSize) {
            uint32 outSize = uint32(request.mSize - op->mDelivered);
            uint32 inSize = 0;
            mStats.mDecompressTime.Start();
            mRunningStats.mDecompressTime.Start();
            const bool ok = stream->Decompress(request.mLayout, static_cast<uint8*>(request.mData) + op->mDelivered,
                                               outSize, nullptr, inSize);
            mStats.mDecompressTime.Stop();
            mRunningStats.mDecompressTime.Stop();
            if (!ok) {
                MarkDamaged(op);
                Retire(op);
                return;
            }
            op->mDelivered += outSize;
            mStats.mBytesDelivered += outSize;
            mRunningStats.mBytesDelivered += outSize;
            mStats.mUnpackedOut += outSize;
            mRunningStats.mUnpackedOut += outSize;
        }
        if (op->mDelivered < request.mSize) {
            // Needs input: an op whose stored range is used up can never get it.
            if (op->mStoredLength == 0) {
                MarkDamaged(op);
                Retire(op);
            }
            return;
        }
        CacheOp* follower = op->mFollower;
        Retire(op);
        op = follower;
    }
}

void CacheThreadImpl::Retire(CacheOp* op) {
    UnpinAll(op);
    CacheOp* follower = op->mFollower;
    op->mFollower = nullptr;
    if (op->IsDamaged() && follower) {
        // Nothing continues a damaged stream: the rest of the chain fails.
        ReleaseOpStream(op);
        for (CacheOp* f = follower; f;) {
            CacheOp* next = f->mFollower;
            f->mFollower = nullptr;
            f->mRequest->mFailed = 1;
            if (f->mList == kListDeferred) mDeferred.Remove(f);
            f->mEntry = nullptr;
            mRetired.PushBack(f);
            if (f->mRequest->mDone.IsValid()) f->mRequest->mDone.Signal();
            f = next;
        }
    } else if (!follower) {
        ReleaseOpStream(op);
    } else {
        // The stream passes to the follower, which continues where op ended.
        CacheRequest& next = *follower->mRequest;
        if (!next.mStream) next.mStream = op->mRequest->mStream;
        if (op->mRequest->mStream && op->mRequest->mStream->mPins != DecompStream::kPinsPrivate)
            op->mRequest->mStream = nullptr;
        if (follower->mList == kListDeferred) mDeferred.Remove(follower);
        mActive.PushBack(follower);
        ComputeRange(follower);
        ClaimPages(follower);
    }
    op->mEntry = nullptr;
    if (op->mList == kListActive)
        mActive.Remove(op);
    else if (op->mList == kListPending)
        mPending.Remove(op);
    else if (op->mList == kListDeferred)
        mDeferred.Remove(op);
    mRetired.PushBack(op);
    // A damaged read too: its waiter's next Update reports the damage.
    if (op->mRequest->mDone.IsValid()) op->mRequest->mDone.Signal();
}
