// The cache thread: request lists, scheduling, the thread loop and the main
// thread's per-frame update.
#include "resources/cache/CacheThread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Base/RunEnv.h"
#include "Base/Platform/MessageBox.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/AsyncRead.h"
#include "Base/Platform/Clock.h"

namespace {

void DefaultCacheErrorExit(int32 exitCode, const String&) {
    SetExitCode(exitCode);
    std::_Exit(exitCode);
}

CacheErrorExitHook gCacheErrorExit = &DefaultCacheErrorExit;

const char* PriorityName(uint32 priority) {
    switch (priority) {
        case 0: return "normal";
        case 1: return "high";
        case 2: return "low";
        default: return "invalid";
    }
}

// "1,234,567"
String Thousands(uint64 value) {
    char buffer[40];
    FormatThousands(buffer, sizeof(buffer), value);
    return String(buffer);
}

}  // namespace

bool IsWorthCompressing(uint32 storedSize, uint32 size) {
    if (size == 0) return false;
    // The bound is the single-precision 0.05, so that exactly 5% is too little.
    const double saving = 1.0 - double(storedSize) / double(size);
    return !(saving < double(0.05f));
}

CacheErrorExitHook SetCacheErrorExitHook(CacheErrorExitHook hook) {
    CacheErrorExitHook previous = gCacheErrorExit;
    gCacheErrorExit = hook ? hook : &DefaultCacheErrorExit;
    return previous;
}

// ---------------------------------------------------------------------------
// Allocation

void* CacheThread::operator new(size_t size) {
    void* block = MemAllocAligned(&gHeapCache, 16, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void CacheThread::operator delete(void* block) { MemFree(&gHeapCache, block); }

CacheThread::~CacheThread() = default;

CacheThreadImpl* CreateCacheThread(const String& rootFolder, Symbol languageSuffix) {
    return new CacheThreadImpl(rootFolder, languageSuffix);
}

void DestroyCacheThread(CacheThread* backend) { delete backend; }

// ---------------------------------------------------------------------------
// Construction

CacheThreadImpl::CacheThreadImpl(const String& rootFolder, Symbol)
    : mCatalogue(rootFolder), mCompletion(0, int32(kCacheMaxReadsInFlight)), mLock(-1), mWake(0, kWakeMaximum) {
    const uint8 ids[] = {kListSubmitted, kListUnscheduled};
    for (uint32 k = 0; k < 3; ++k) {
        mSubmitted[k].mId = ids[0];
        mUnscheduled[k].mId = ids[1];
    }
    mPending.mId = kListPending;
    mActive.mId = kListActive;
    mRetired.mId = kListRetired;
    mDeferred.mId = kListDeferred;
    for (uint32 i = 0; i < kStreamCount; ++i) {
        void* block = MemAllocAligned(&gHeapCache, 16, sizeof(DecompStream), true);
        mStreams[i] = block ? new (block) DecompStream(&gHeapCache) : nullptr;
    }
    for (CachePage& page : mPages) page.mOwner = this;
    mStatsRefresh = Deadline::AtTicks(0);
    mCatalogue.SetHost(this);
}

CacheThreadImpl::~CacheThreadImpl() {
    Stop();
    mCatalogue.CloseFiles();
    if (mSharedLock) {
        // The read slot is a mutex owned by the thread that took it: the cache
        // thread let go of its own as it ended; without one, Start took it on
        // the thread that steps the cache (a lock refuses to let go of it from
        // any other thread).
        if (!mThreaded) mSharedLock->UnlockRead();
        delete mSharedLock;
        mSharedLock = nullptr;
    }
    mCatalogue.SetSharedLock(nullptr);
    Platform::DestroyAsyncReadService(mReads);
    mReads = nullptr;
    // Give every op back to its pool (the pools free their chunks).
    CacheOpList* lists[] = {&mSubmitted[0],   &mSubmitted[1],   &mSubmitted[2], &mUnscheduled[0], &mUnscheduled[1],
                            &mUnscheduled[2], &mPending,        &mActive,       &mRetired,        &mDeferred};
    for (CacheOpList* list : lists)
        while (CacheOp* op = list->mHead) {
            list->Remove(op);
            CacheOpPool::Free(op);
        }
    while (mSpareContextCount != 0) FreeReadContext(mSpareContexts[--mSpareContextCount]);
    for (DecompStream*& stream : mStreams) {
        if (!stream) continue;
        stream->Reset();
        stream->~DecompStream();
        MemFree(&gHeapCache, stream);
        stream = nullptr;
    }
    MemFree(&gHeapCache, mPageMemory);
    mPageMemory = nullptr;
}

void CacheThreadImpl::Start(bool startThread) {
    PushNoLogCapture();
    mThreaded = startThread;
    mReads = Platform::CreateAsyncReadService(startThread ? Platform::kAsyncReadThreaded : Platform::kAsyncReadInline);
    {
        ScopedCriticalSection lock(mLock);
        mCatalogue.ScanLocation(mCatalogue.GetFirstLocation());
        mSharedLock = CreateCacheLock();
        // With a cache thread, that thread holds the read slot (it reads, and
        // it lets go of the slot for writers); see ThreadMain.
        if (mSharedLock && !startThread) mSharedLock->LockRead();
        mCatalogue.SetSharedLock(mSharedLock);
        mCatalogue.QueueTocLoads();
        EnsurePageMemory();
        mCatalogue.OpenFiles();
    }
    mStarted = true;
    // The block compressor keeps a hash table of a few hundred kilobytes on
    // the stack, so the thread gets far more than the thread minimum.
    if (startThread)
        mThread.StartMemberFunction(this, &CacheThreadImpl::ThreadMain, String("CacheThreadImpl"), kThreadStackSize,
                                    Thread::kPriorityBelowNormal, 0);
    DropLogCapture();
}

void CacheThreadImpl::Stop() {
    mStopFlag = true;
    mWake.Signal();
    if (mThread.IsValid()) mThread.Join();
}

// ---------------------------------------------------------------------------
// Thread loop

uint32 CacheThreadImpl::ThreadMain() {
    PushNoLogCapture();
    // The cross-process read slot is a mutex: taken and let go by this thread,
    // whichever thread started or destroys the cache. The lock object is
    // shared with the thread that steps the cache (its writes upgrade this
    // slot), so the slot changes hands under the cache lock.
    if (mSharedLock) {
        ScopedCriticalSection lock(mLock);
        mSharedLock->LockRead();
    }
    while (!mStopFlag) {
        if (GetExitCode() == 2 && IsStrippedInstallation()) break;
        RunPass(true);
    }
    if (mSharedLock) {
        ScopedCriticalSection lock(mLock);
        mSharedLock->UnlockRead();
    }
    DropLogCapture();
    return 0;
}

bool CacheThreadImpl::RunOnce() { return RunPass(false); }

void CacheThreadImpl::RunUntilIdle(uint32 maxPasses) {
    while (maxPasses-- > 0 && RunPass(false)) {
    }
}

bool CacheThreadImpl::RunPass(bool mayBlock) {
    mLock.Enter();
    if (mStopFlag && mayBlock) {
        mLock.Leave();
        return false;
    }
    if (mYieldWanted && mThreaded && mayBlock) {
        mYieldWanted = false;
        YieldToWriter();
    }
    // Intake, unless a prepared write or delete waits for the main thread.
    if (mReadyUpdates == 0) {
        for (uint32 k = 0; k < 3; ++k) {
            bool stoppedEarly = false;
            Intake(mUnscheduled[k], k, stoppedEarly);
            if (stoppedEarly) break;
        }
    }
    if (IssueRead()) return true;
    if (ConsumeReadyPage()) return true;
    if (mReadsInFlight > 0) {
        mLock.Leave();
        return WaitForCompletion(mayBlock ? kWaitInfinite : 0);
    }
    if (PrepareUpdates()) return true;
    const bool loaded = mCatalogue.LoadNextToc();
    // With a throttle holding reads back, wake up when it allows the next one.
    uint32 waitMs = kWaitInfinite;
    if (mThrottleInterval != 0 && (!mPending.IsEmpty() || !mActive.IsEmpty())) {
        const double left = TicksToSeconds(mThrottleDeadline - GetTimerCounter());
        const int64 ms = mThrottleDeadline > GetTimerCounter() ? int64(left * 1000.0) : 0;
        waitMs = uint32(ms < 1 ? 1 : ms);
    }
    mLock.Leave();
    if (loaded) return true;
    if (mayBlock) mWake.Wait(waitMs);
    return false;
}

bool CacheThreadImpl::WaitForCompletion(uint32 milliseconds) {
    for (;;) {
        if (mCompletion.Wait(0)) {
            ScopedCriticalSection lock(mLock);
            if (mReadsInFlight > 0 && --mReadsInFlight == 0) {
                mStats.mReadTime.Stop();
                mRunningStats.mReadTime.Stop();
            }
            return true;
        }
        if (Platform::RunAsyncReadCompletions(mReads, milliseconds) == 0) return false;
    }
}

// ---------------------------------------------------------------------------
// Intake

bool CacheThreadImpl::SortsBefore(const CacheOp* a, const CacheOp* b) const {
    if (a->mRequest->mPriority != b->mRequest->mPriority) return a->mRequest->mPriority < b->mRequest->mPriority;
    if (a->mFile->mSortKey != b->mFile->mSortKey) return a->mFile->mSortKey < b->mFile->mSortKey;
    if (a->mEntry->mOffset != b->mEntry->mOffset) return a->mEntry->mOffset < b->mEntry->mOffset;
    return a->mRequest->mOffset < b->mRequest->mOffset;
}

// Puts the ops taken in by one intake into Pending, each where inserting it
// on its own, in the order they were taken in, would have put it: before the
// first op that does not sort before it, so among equal ops the one taken in
// last comes first. Sorting the batch once and merging from the tail keeps an
// intake of n ops into a Pending of m ops at O(n log n + m) instead of
// O(n x m), and at O(n log n) when the new ops sort after the old ones.
void CacheThreadImpl::FlushIntakeBatch() {
    const size_t count = mIntakeBatch.Size();
    if (count == 0) return;
    CacheOp** ops = mIntakeBatch.Data();
    std::reverse(ops, ops + count);  // the last taken in first among equals
    std::stable_sort(ops, ops + count, [this](const CacheOp* a, const CacheOp* b) { return SortsBefore(a, b); });
    // From the largest down: the cursor is the last op of Pending sorting
    // before the op being placed (null: none, the op goes to the head).
    CacheOp* cursor = mPending.mTail;
    for (size_t i = count; i-- > 0;) {
        CacheOp* op = ops[i];
        while (cursor && !SortsBefore(cursor, op)) cursor = cursor->mPrev;
        mPending.InsertBefore(cursor ? cursor->mNext : mPending.mHead, op);
    }
    mIntakeBatch.Clear();
}

void CacheThreadImpl::RemoveFromList(CacheOp* op) {
    CacheOpList* candidates[] = {&mSubmitted[0],   &mSubmitted[1], &mSubmitted[2], &mUnscheduled[0],
                                 &mUnscheduled[1], &mUnscheduled[2], &mPending,    &mActive,
                                 &mRetired,        &mDeferred};
    for (CacheOpList* list : candidates) {
        if (list->mId != op->mList) continue;
        for (CacheOp* o = list->mHead; o; o = o->mNext)
            if (o == op) {
                list->Remove(op);
                return;
            }
    }
}

void CacheThreadImpl::FailOp(CacheOp* op) {
    op->mRequest->mFailed = 1;
    op->mEntry = nullptr;
    if (op->mList != kListNone) RemoveFromList(op);
    mRetired.PushBack(op);
    if (op->mRequest->mDone.IsValid()) op->mRequest->mDone.Signal();
}

bool CacheThreadImpl::Intake(CacheOpList& list, uint32 priority, bool& stoppedEarly) {
    stoppedEarly = false;
    if (priority == 2 && mPauseCount != 0) return false;
    bool took = false;
    CacheOp* op = list.mHead;
    while (op) {
        CacheOp* next = op->mNext;
        CacheRequest& request = *op->mRequest;
        if (request.mKind != kCacheRead) {
            stoppedEarly = true;
            break;
        }
        if (!op->mFile) {
            bool waiting = false;
            CacheFile* file = mCatalogue.ResolveFile(request.mKey, &waiting);
            if (!file) {
                if (!waiting && mPendingUpdates == 0) {
                    // Every table that could list it is loaded and none does:
                    // the resource is missing and the read can never be served.
                    String key;
                    AppendCacheKeyText(key, request.mKey);
                    gLogCache.Begin(kLogError) << "Cannot read " << key << ": it is not in the cache\n";
                    FailOp(op);
                    took = true;
                    op = next;
                    continue;
                }
                stoppedEarly = true;
                break;
            }
            op->mFile = file;
        }
        if (priority == 2) {
            if (!mLowFile)
                mLowFile = op->mFile;
            else if (op->mFile != mLowFile) {
                stoppedEarly = true;
                break;
            }
        }
        CacheTocEntry* entry = FindCacheTocEntry(op->mFile->mEntries, request.mKey.mScope, request.mKey.mName);
        if (!entry) {
            // The table changed since the file was resolved: resolve again later.
            op->mFile = nullptr;
            stoppedEarly = true;
            break;
        }
        op->mEntry = entry;

        // Reads outside the resource are refused rather than served from
        // whatever lies next to it in the file.
        const bool compressed = entry->IsCompressed();
        const uint64 limit = compressed ? entry->mUnpackedSize : entry->mStoredSize;
        const bool badStored = request.mStoredOffset != ~uint64(0) && request.mStoredOffset > entry->mStoredSize;
        if (request.mOffset + request.mSize > limit || (compressed && badStored) || (request.mSize && !request.mData)) {
            String key;
            AppendCacheKeyText(key, request.mKey);
            gLogCache.Begin(kLogError) << "Refused a read of " << key << " at " << request.mOffset << " of "
                                       << request.mSize << " bytes: the resource holds " << limit << "\n";
            FailOp(op);
            took = true;
            op = next;
            continue;
        }

        list.Remove(op);
        took = true;
        if (!compressed || request.mOffset == 0 || request.mStoredOffset != ~uint64(0)) {
            ComputeRange(op);
            mIntakeBatch.PushBack(op);
            op = next;
            continue;
        }
        // What follows looks for earlier ops in Pending.
        FlushIntakeBatch();

        // A read that continues a decompression stream.
        if (!request.mStream) {
            CacheOp* chainHead = nullptr;
            CacheOpList* searched[] = {&mPending, &mActive};
            for (CacheOpList* candidates : searched) {
                for (CacheOp* c = candidates->mTail; c && !chainHead; c = c->mPrev) {
                    if (c->mFile != op->mFile || c->mEntry != entry || c->mRequest->mKind != kCacheRead) continue;
                    CacheOp* last = c;
                    while (last->mFollower) last = last->mFollower;
                    const CacheRequest& lr = *last->mRequest;
                    DecompStream* cs = c->mRequest->mStream;
                    if (lr.mOffset + lr.mSize != request.mOffset) continue;
                    if (cs && cs->mPins == DecompStream::kPinsPrivate) continue;
                    chainHead = last;
                }
                if (chainHead) break;
            }
            if (chainHead) {
                chainHead->mFollower = op;
                mDeferred.PushBack(op);
                op = next;
                continue;
            }
            for (DecompStream* s : mStreams) {
                if (s && s->mPins == 0 && s->mInitialized && s->mOwner == op->mFile &&
                    s->mScope == request.mKey.mScope && s->mName == request.mKey.mName &&
                    request.mOffset < 0x100000000ull && s->GetProduced() == uint32(request.mOffset) &&
                    !s->IsDamaged()) {
                    s->mPins = DecompStream::kPinsBound;
                    request.mStream = s;
                    break;
                }
            }
            if (!request.mStream) {
                // Nothing can continue this read: report it and fail it
                // rather than decode from a wrong position.
                if (mMissingStreamSleepMs) Platform::SleepMs(mMissingStreamSleepMs);
                String key;
                AppendCacheKeyText(key, request.mKey);
                gLogCache.Begin(kLogError) << "Could not find existing decompStream for threadOp:\n";
                gLogCache.Begin(kLogError) << "    name: " << op->mFile->mCacheName.c_str() << " " << key << "\n";
                gLogCache.Begin(kLogError) << "    uncompressed offset: " << request.mOffset << "\n";
                gLogCache.Begin(kLogError) << "    uncompressed size: " << request.mSize << "\n";
                DumpState();
                FailOp(op);
                op = next;
                continue;
            }
        } else {
            DecompStream* s = request.mStream;
            s->mInitialized = true;
            s->mOwner = op->mFile;
            s->mScope = request.mKey.mScope;
            s->mName = request.mKey.mName;
        }
        mActive.PushBack(op);
        ComputeRange(op);
        ClaimPages(op);
        DrainStream(op);
        op = next;
    }
    FlushIntakeBatch();
    return took;
}

// ---------------------------------------------------------------------------
// Writes and deletes

bool CacheThreadImpl::PrepareUpdates() {
    if (mPendingUpdates <= mReadyUpdates || !mPending.IsEmpty() || !mActive.IsEmpty()) return false;
    bool did = false;
    for (CacheOpList& list : mUnscheduled) {
        while (CacheOp* op = list.mHead) {
            CacheRequest& request = *op->mRequest;
            if (request.mKind != kCacheWrite && request.mKind != kCacheDelete) break;
            list.Remove(op);
            ++mDetachedOps;
            if (request.mKind == kCacheWrite && request.mSwapWidth == 0) {
                if (request.mCompression == kCacheCompress && request.mSize > 0) {
                    mLock.Leave();
                    uint32 stored = request.mStoredCapacity;
                    // No room given (or too little): stored raw.
                    bool ok = request.mStoredData && request.mData &&
                              CompressBlocks(request.mLayout, request.mStoredData, stored, request.mData,
                                             request.mSize);
                    if (ok && !IsWorthCompressing(stored, request.mSize)) ok = false;
                    mLock.Enter();
                    if (ok)
                        request.mStoredSize = stored;
                    else
                        request.mCompression = kCacheStoreRaw;
                }
                if (request.mCompression == kCacheStoreRaw) {
                    request.mStoredSize = request.mSize;
                    request.mStoredData = request.mData;
                }
            }
            --mDetachedOps;
            mRetired.PushBack(op);
            ++mReadyUpdates;
            did = true;
        }
    }
    if (did) mLock.Leave();
    return did;
}

void CacheThreadImpl::RequeueTocs() {
    mCatalogue.QueueTocLoads();
    CacheOpList* lists[] = {&mSubmitted[0],   &mSubmitted[1],   &mSubmitted[2], &mUnscheduled[0],
                            &mUnscheduled[1], &mUnscheduled[2], &mPending,      &mActive};
    for (CacheOpList* list : lists)
        for (CacheOp* op = list->mHead; op; op = op->mNext)
            if (op->mFile) mCatalogue.ParseToc(*op->mFile);
}

void CacheThreadImpl::ApplyRetiredUpdate(CacheOp* op, bool& filesClosedForWrite) {
    CacheRequest& request = *op->mRequest;
    if (!filesClosedForWrite) {
        mCatalogue.CloseFiles();
        if (mCatalogue.LockSharedWrite()) RequeueTocs();
        filesClosedForWrite = true;
    }
    CacheFile* file = op->mFile;
    if (file) {
        if (request.mKind == kCacheDelete) {
            mCatalogue.ApplyDelete(*file, request.mKey.mScope, request.mKey.mName);
        } else if (request.mSwapWidth != 0) {
            if (!mCatalogue.ApplySourceWrite(*file, request.mKey.mScope, request.mKey.mName, request.mSwapWidth,
                                             request.mModified))
                request.mFailed = 1;
        } else if (!mCatalogue.ApplyWrite(*file, request.mKey.mScope, request.mKey.mName, request.mStoredData,
                                          request.mStoredSize, request.mSize, request.mModified)) {
            request.mFailed = 1;
        }
    } else if (request.mKind != kCacheDelete) {
        // No file could take the write: the writer hears of it as a failure.
        request.mFailed = 1;
    }
    if (mPendingUpdates) --mPendingUpdates;
    if (mReadyUpdates) --mReadyUpdates;
}

void CacheThreadImpl::ShowDamaged(CacheOp* op) {
    CacheRequest& request = *op->mRequest;
    String text;
    text += op->mFile ? op->mFile->mPath : String("The cache");
    text += " has been damaged.\n    ";
    AppendCacheKeyText(text, request.mKey);
    text += " could not be decompressed.\n\n";
    text += "The safest way to correct this problem is to delete the cache file.";
    gLogCache.Begin(kLogError) << "Cache Error: " << text << "\n";
    ShowMessageBox(nullptr, MSGBOX_ERROR, String("Cache Error"), text);
    gCacheErrorExit(1, text);
    // The hook let the run go on: the read is handed back as failed (its
    // mDone was signalled when it was retired).
    request.mFailed = 1;
}

void CacheThreadImpl::Update(CacheRequestQueue* completed, const Deadline& deadline) {
    if (deadline.IsNever()) {
        mLock.Enter();
    } else if (!mLock.TryEnter(0)) {
        const double left = deadline.GetSecondsLeft();
        const uint32 ms = uint32(left * 1000.0);
        if (ms == 0 || !mLock.TryEnter(ms)) return;
    }
    bool moved = false;
    for (uint32 k = 0; k < 3; ++k) {
        if (!mSubmitted[k].IsEmpty()) moved = true;
        mUnscheduled[k].Splice(mSubmitted[k]);
    }

    bool filesClosedForWrite = false;
    for (CacheOp* op = mRetired.mHead; op; op = op->mNext) {
        if (op->mRequest->mKind == kCacheRead) {
            if (op->IsDamaged()) ShowDamaged(op);
        } else {
            ApplyRetiredUpdate(op, filesClosedForWrite);
        }
    }
    if (filesClosedForWrite) {
        mCatalogue.UnlockSharedWrite();
        mCatalogue.OpenFiles();
    }

    while (CacheOp* op = mRetired.mHead) {
        mRetired.Remove(op);
        CacheRequest* request = op->mRequest;
        if (request->mKind != kCacheRead && request->mDone.IsValid()) request->mDone.Signal();
        if (completed) completed[request->mPriority < 3 ? request->mPriority : 0].push_back(request);
        CacheOpPool::Free(op);
        moved = true;
    }

    ReadWriteLock* shared = mCatalogue.GetSharedLock();
    if (shared && shared->IsWritePending() && (IsReadIdle() || !mCatalogue.AreFilesOpen())) {
        // The read slot belongs to the thread that took it: the cache thread
        // when there is one (it yields on its next pass), else this one.
        if (mThreaded) {
            mYieldWanted = true;
            moved = true;
        } else {
            YieldToWriter();
        }
    }

    if (mLowFile && mActive.IsEmpty() && mPending.IsEmpty()) mLowFile = nullptr;
    const bool parsed = mCatalogue.ParseReadyTocs(deadline);
    mLock.Leave();
    if (parsed || moved) mWake.Signal();
}

bool CacheThreadImpl::IsReadIdle() const {
    if (!mPending.IsEmpty() || !mActive.IsEmpty() || !mDeferred.IsEmpty() || mDetachedOps != 0) return false;
    for (const CachePage& page : mPages)
        if (page.mState == kPageReading) return false;
    return true;
}

void CacheThreadImpl::YieldToWriter() {
    mCatalogue.CloseFiles();
    if (mSharedLock) {
        mSharedLock->UnlockRead();
        mSharedLock->LockRead();  // waits until the writer is done
    }
    RequeueTocs();
    mCatalogue.OpenFiles();
}

// ---------------------------------------------------------------------------
// Queueing and control

void CacheThreadImpl::Queue(CacheRequest* request) {
    if (!request || request->mKind > kCacheDelete) return;
    if (request->mPriority > 2) {
        gLogCache.Begin(kLogError) << "A cache request with priority " << uint32(request->mPriority)
                                   << " was refused\n";
        return;
    }
    ScopedCriticalSection lock(mLock);
    CacheOp* op = mPools[request->mPriority].Alloc();
    if (!op) return;
    op->mRequest = request;
    if (request->mKind != kCacheRead) {
        op->mFile = mCatalogue.FindOrCreateWriteTarget(request->mKey.mPlatform, request->mKey.mCacheName);
        if (request->mKind == kCacheWrite && request->mSize == 0 && request->mSwapWidth == 0)
            request->mCompression = kCacheStoreRaw;
        ++mPendingUpdates;
    }
    mSubmitted[request->mPriority].PushBack(op);
}

void CacheThreadImpl::Boost(uintptr group, int32 priority) {
    if (priority == 1 || priority < 0 || priority > 2) return;
    {
        ScopedCriticalSection lock(mLock);
        CacheOpList* from[] = {&mSubmitted[priority], &mUnscheduled[priority]};
        CacheOpList* to[] = {&mSubmitted[1], &mUnscheduled[1]};
        for (uint32 i = 0; i < 2; ++i) {
            for (CacheOp* op = from[i]->mHead; op;) {
                CacheOp* next = op->mNext;
                if (op->mRequest->mGroup == group) {
                    op->mRequest->mPriority = 1;
                    from[i]->Remove(op);
                    to[i]->PushBack(op);
                }
                op = next;
            }
        }
    }
    mWake.Signal();
}

void CacheThreadImpl::RetireByCancel(CacheOp* op, bool markFailed) {
    while (op) {
        CacheOp* follower = op->mFollower;
        op->mFollower = nullptr;
        if (markFailed) op->mRequest->mFailed = 1;
        UnpinAll(op);
        DecompStream* stream = op->mRequest->mStream;
        if (stream && stream->mPins != DecompStream::kPinsPrivate) {
            stream->Reset();
            stream->mPins = DecompStream::kPinsIdle;
            stream->mInitialized = false;
            stream->mOwner = nullptr;
            stream->mScope = Symbol();
            stream->mName = Symbol();
            stream->mLastAccess = 0;
            op->mRequest->mStream = nullptr;
        }
        op->mEntry = nullptr;
        if (op->mList != kListNone) RemoveFromList(op);
        mRetired.PushBack(op);
        if (op->mRequest->mDone.IsValid()) op->mRequest->mDone.Signal();
        op = follower;
    }
}

bool CacheThreadImpl::Cancel(uintptr group) {
    ScopedCriticalSection lock(mLock);
    CacheOpList* lists[] = {&mPending,      &mUnscheduled[0], &mUnscheduled[1], &mUnscheduled[2],
                            &mSubmitted[0], &mSubmitted[1],   &mSubmitted[2]};
    for (CacheOpList* list : lists) {
        bool any = false;
        for (CacheOp* op = list->mHead; op;) {
            CacheOp* next = op->mNext;
            if (op->mRequest->mKind == kCacheRead && op->mRequest->mGroup == group) {
                RetireByCancel(op, false);
                any = true;
                next = list->mHead;  // followers may have left lists; start over
            }
            op = next;
        }
        if (any) return true;
    }
    return false;
}

void CacheThreadImpl::CancelAll() {
    {
        ScopedCriticalSection lock(mLock);
        // Reads that have not started are abandoned; writes and deletes stay
        // queued and are applied as usual, so their counters stay right.
        CacheOpList* lists[] = {&mPending,      &mUnscheduled[0], &mUnscheduled[1], &mUnscheduled[2],
                                &mSubmitted[0], &mSubmitted[1],   &mSubmitted[2]};
        for (CacheOpList* list : lists) {
            for (CacheOp* op = list->mHead; op;) {
                CacheOp* next = op->mNext;
                if (op->mRequest->mKind == kCacheRead) {
                    RetireByCancel(op, true);
                    next = list->mHead;
                }
                op = next;
            }
        }
        CacheOpList* running[] = {&mActive, &mRetired, &mDeferred};
        for (CacheOpList* list : running)
            for (CacheOp* op = list->mHead; op; op = op->mNext)
                if (op->mRequest->mKind == kCacheRead) op->mRequest->mFailed = 1;
    }
    mWake.Signal();
}

bool CacheThreadImpl::IsIdle() {
    ScopedCriticalSection lock(mLock);
    for (uint32 k = 0; k < 3; ++k)
        if (!mSubmitted[k].IsEmpty() || !mUnscheduled[k].IsEmpty()) return false;
    if (!mPending.IsEmpty() || !mActive.IsEmpty() || !mRetired.IsEmpty() || !mDeferred.IsEmpty() || mDetachedOps)
        return false;
    for (const CachePage& page : mPages)
        if (page.mState == kPageReading) return false;
    return true;
}

void CacheThreadImpl::Purge() {
    ScopedCriticalSection lock(mLock);
    for (CacheOpPool& pool : mPools) pool.Purge();
}

// Every synchronous read handle takes a private stream: released ones are
// kept (a few) and handed out again instead of allocating a stream and its
// 48 KB buffer per handle.
DecompStream* CacheThreadImpl::AcquireReadContext() {
    DecompStream* stream = nullptr;
    {
        ScopedCriticalSection lock(mLock);
        if (mSpareContextCount != 0) stream = mSpareContexts[--mSpareContextCount];
    }
    if (!stream) {
        void* block = MemAllocAligned(&gHeapCache, 16, sizeof(DecompStream), true);
        if (!block) return nullptr;
        stream = new (block) DecompStream(&gHeapCache);
    }
    stream->mInitialized = true;
    stream->mPins = DecompStream::kPinsPrivate;
    return stream;
}

void CacheThreadImpl::ReleaseReadContext(DecompStream* stream) {
    if (!stream) return;
    {
        ScopedCriticalSection lock(mLock);
        stream->Reset();
        for (DecompStream* s : mStreams)
            if (s == stream) return;
        if (mSpareContextCount < kSpareContexts && stream->HasBuffer()) {
            stream->mOwner = nullptr;
            stream->mScope = Symbol();
            stream->mName = Symbol();
            stream->mLastAccess = 0;
            mSpareContexts[mSpareContextCount++] = stream;
            return;
        }
    }
    FreeReadContext(stream);
}

void CacheThreadImpl::FreeReadContext(DecompStream* stream) {
    stream->~DecompStream();
    MemFree(&gHeapCache, stream);
}

void CacheThreadImpl::Pause() {
    ScopedCriticalSection lock(mLock);
    ++mPauseCount;
}

void CacheThreadImpl::Resume() {
    bool wake = false;
    {
        ScopedCriticalSection lock(mLock);
        if (mPauseCount != 0 && --mPauseCount == 0) wake = true;
    }
    if (wake) mWake.Signal();
}

bool CacheThreadImpl::SetFilter(const CacheFilter& filter) {
    ScopedCriticalSection lock(mLock);
    if (mFilter.IsSet()) return false;
    mFilter = filter;
    return true;
}

void CacheThreadImpl::ClearFilter() {
    ScopedCriticalSection lock(mLock);
    mFilter = CacheFilter();
    mWake.Signal();
}

void CacheThreadImpl::SetReadThrottle(uint32 megabytesPerSecond) {
    int64 interval = 0;
    if (megabytesPerSecond != 0) {
        // The time one page takes at that rate (the product is formed in 64
        // bits, so every rate gives a positive interval).
        const double seconds = double(kCachePageSize) / (double(megabytesPerSecond) * 1048576.0);
        const int64 ticks = SecondsToTicks(seconds);
        interval = ticks > 0 ? ticks : 1;
    }
    // The cache thread reads the interval under the lock; a change wakes it
    // so that a lifted limit takes effect at once.
    {
        ScopedCriticalSection lock(mLock);
        mThrottleInterval = interval;
    }
    mWake.Signal();
}

void CacheThreadImpl::ResetStatistics() {
    mStats.mSeeks = 0;
    mStats.mBytesRead = 0;
    mStats.mBytesDelivered = 0;
    mStats.mReadTime.Reset();
    mStats.mCompressedIn = 0;
    mStats.mUnpackedOut = 0;
    mStats.mDecompressTime.Reset();
}

void CacheThreadImpl::TickStatistics(const CacheStatistics& statistics) {
    if (statistics.mBytesRead == 0) return;
    if (!mStatsRefresh.IsNever() && !mStatsRefresh.HasPassed()) return;
    mStatsSnapshot = mRunningStats;
    mStatsRefresh = Deadline(1.0f);
}

uint64 CacheThreadImpl::GetFileReadCount() const { return Platform::GetAsyncReadsIssued(mReads); }
uint64 CacheThreadImpl::GetFileReadCallCount() const { return Platform::GetAsyncReadCalls(mReads); }

uint32 CacheThreadImpl::GetListCount(uint8 listId, uint32 priority) const {
    switch (listId) {
        case kListSubmitted: return priority < 3 ? mSubmitted[priority].mCount : 0;
        case kListUnscheduled: return priority < 3 ? mUnscheduled[priority].mCount : 0;
        case kListPending: return mPending.mCount;
        case kListActive: return mActive.mCount;
        case kListRetired: return mRetired.mCount;
        case kListDeferred: return mDeferred.mCount;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Catalogue operations

bool CacheThreadImpl::LookupQueued(const CacheKey& key, const CacheRequest** answer) {
    *answer = nullptr;
    if (mPendingUpdates == 0) return false;
    const CacheOpList* lists[] = {&mSubmitted[0],   &mSubmitted[1], &mSubmitted[2], &mUnscheduled[0],
                                  &mUnscheduled[1], &mUnscheduled[2], &mPending,    &mActive,
                                  &mRetired};
    for (const CacheOpList* list : lists)
        for (const CacheOp* op = list->mHead; op; op = op->mNext) {
            if (op->mRequest->mKey != key) continue;
            if (op->mRequest->mKind == kCacheRead) return false;  // the catalogue answers
            *answer = op->mRequest;
            return true;
        }
    return false;
}

bool CacheThreadImpl::ReadNow(CacheRequest* request) {
    if (!request || request->mKind != kCacheRead || request->mLayout || !request->mData || request->mSize == 0)
        return false;
    ScopedCriticalSection lock(mLock);
    if (!mStarted || mStopFlag || mThrottleInterval != 0 || !mCatalogue.AreFilesOpen()) return false;
    ReadWriteLock* shared = mCatalogue.GetSharedLock();
    if (shared && shared->IsWritePending()) return false;
    if (mPendingUpdates != 0) {  // a write or delete of this entry still queued
        const CacheOpList* lists[] = {&mSubmitted[0],   &mSubmitted[1], &mSubmitted[2], &mUnscheduled[0],
                                      &mUnscheduled[1], &mUnscheduled[2], &mPending,    &mActive,
                                      &mRetired,        &mDeferred};
        for (const CacheOpList* list : lists)
            for (const CacheOp* op = list->mHead; op; op = op->mNext)
                if (op->mRequest->mKind != kCacheRead && op->mRequest->mKey == request->mKey) return false;
    }
    CacheFile* file = nullptr;
    const CacheTocEntry* entry = mCatalogue.FindEntry(request->mKey, true, &file);
    if (!entry || !file || !file->mHandle || entry->IsCompressed()) return false;
    if (request->mOffset > entry->mStoredSize || request->mSize > entry->mStoredSize - request->mOffset) return false;
    mStats.mReadTime.Start();
    const int64 got = Platform::ReadAsyncFileNow(file->mHandle, entry->mOffset + request->mOffset, request->mData,
                                                 request->mSize);
    mStats.mReadTime.Stop();
    // A short or failed read goes the queued way, which reports a damaged cache.
    if (got != int64(request->mSize)) return false;
    ++mStats.mSeeks;
    mStats.mBytesRead += request->mSize;
    mStats.mBytesDelivered += request->mSize;
    return true;
}

bool CacheThreadImpl::Exists(const CacheKey& key, bool allLocations) {
    ScopedCriticalSection lock(mLock);
    const CacheRequest* queued;
    if (LookupQueued(key, &queued)) return queued->mKind == kCacheWrite;
    return mCatalogue.FindEntry(key, allLocations) != nullptr;
}

int32 CacheThreadImpl::GetSize(const CacheKey& key) {
    ScopedCriticalSection lock(mLock);
    const CacheRequest* queued;
    if (LookupQueued(key, &queued)) return queued->mKind == kCacheWrite ? int32(queued->mSize) : -1;
    const CacheTocEntry* entry = mCatalogue.FindEntry(key, true);
    return entry ? int32(entry->mUnpackedSize) : -1;
}

uint64 CacheThreadImpl::GetTimeStamp(const CacheKey& key) {
    ScopedCriticalSection lock(mLock);
    const CacheRequest* queued;
    if (LookupQueued(key, &queued)) return queued->mKind == kCacheWrite ? queued->mModified : 0;
    const CacheTocEntry* entry = mCatalogue.FindEntry(key, true);
    return entry ? entry->mModified : 0;
}

bool CacheThreadImpl::IsCompressed(const CacheKey& key) {
    ScopedCriticalSection lock(mLock);
    const CacheRequest* queued;
    if (LookupQueued(key, &queued)) return queued->mKind == kCacheWrite && queued->mCompression != kCacheStoreRaw;
    const CacheTocEntry* entry = mCatalogue.FindEntry(key, true);
    return entry && entry->IsCompressed();
}

void CacheThreadImpl::AddCacheLocation(const String& path) {
    if (path.IsEmpty()) return;
    ScopedCriticalSection lock(mLock);
    mCatalogue.AddLocation(path);
}

void CacheThreadImpl::RemoveCacheLocation(const String& path) {
    if (path.IsEmpty()) return;
    ScopedCriticalSection lock(mLock);
    mCatalogue.RemoveLocation(path);
}

void CacheThreadImpl::RegisterCacheName(Symbol cacheName, int32 id) {
    ScopedCriticalSection lock(mLock);
    mCatalogue.RegisterCacheName(cacheName, id);
}

void CacheThreadImpl::WriteCacheReports() {
    ScopedCriticalSection lock(mLock);
    mCatalogue.WriteCacheReports();
}

void CacheThreadImpl::ListKeys(Array<CacheKey>& out, const uint8* platformFlags) {
    ScopedCriticalSection lock(mLock);
    mCatalogue.ListKeys(out, platformFlags);
}

void CacheThreadImpl::ListCacheFilePaths(Array<String>& out, const uint8* platformFlags) {
    ScopedCriticalSection lock(mLock);
    mCatalogue.ListCacheFilePaths(out, platformFlags);
}

bool CacheThreadImpl::HasSingleLocation() {
    ScopedCriticalSection lock(mLock);
    return mCatalogue.HasSingleLocation();
}

void CacheThreadImpl::GetLocation(String& path, uint64& offset, const CacheKey& key) {
    ScopedCriticalSection lock(mLock);
    mCatalogue.GetLocation(path, offset, key);
}

// ---------------------------------------------------------------------------
// Catalogue host

void CacheThreadImpl::OnFilesClosing() {
    // Reads already issued finish first, so no buffer is written once the
    // files change; their pages stay with the ops that hold them but are
    // never claimed again.
    Platform::WaitAsyncReadsIdle(mReads);
    for (CachePage& page : mPages) {
        if (page.mPins == 0 && page.mState != kPageReading) {
            page.mState = kPageFree;
            page.mFile = nullptr;
            page.mStale = false;
        } else {
            page.mStale = true;
        }
    }
}

bool CacheThreadImpl::IsFileInUse(const CacheFile* file) {
    const CacheOpList* lists[] = {&mSubmitted[0],   &mSubmitted[1],   &mSubmitted[2], &mUnscheduled[0],
                                  &mUnscheduled[1], &mUnscheduled[2], &mPending,      &mActive,
                                  &mRetired,        &mDeferred};
    for (const CacheOpList* list : lists)
        for (const CacheOp* op = list->mHead; op; op = op->mNext)
            if (op->mFile == file) return true;
    for (const DecompStream* s : mStreams)
        if (s && s->mPins > 0 && s->mOwner == file) return true;
    for (const CachePage& page : mPages)
        if (page.mFile == file && (page.mPins > 0 || page.mState == kPageReading)) return true;
    return false;
}

void CacheThreadImpl::OnTableChanging(CacheFile* file, Symbol scope, Symbol name) {
    const bool wholeFile = scope.IsEmpty() && name.IsEmpty();
    for (DecompStream* s : mStreams) {
        if (!s || s->mPins != 0 || s->mOwner != file) continue;
        if (!wholeFile && (s->mScope != scope || s->mName != name)) continue;
        s->Reset();
        s->mInitialized = false;
        s->mOwner = nullptr;
        s->mScope = Symbol();
        s->mName = Symbol();
        s->mLastAccess = 0;
    }
    if (!wholeFile) return;
    for (CachePage& page : mPages) {
        if (page.mFile != file) continue;
        if (page.mPins == 0 && page.mState != kPageReading) {
            page.mState = kPageFree;
            page.mFile = nullptr;
        }
        page.mStale = true;
    }
    if (mLowFile == file) mLowFile = nullptr;
    if (mLastFileRead == file) mLastFileRead = nullptr;
}

// ---------------------------------------------------------------------------
// State dump

void CacheThreadImpl::DumpOpLine(const CacheOp* op, uint32 indent) {
    const CacheRequest& request = *op->mRequest;
    uint64 page;
    if (op->mCurrentPage != kCacheNoPage)
        page = op->mCurrentPage;
    else if (op->mEntry)
        page = op->mEntry->mOffset >> kCachePageShift;
    else
        page = kCacheNoPage;
    char hex[24];
    std::snprintf(hex, sizeof(hex), "%016llX", static_cast<unsigned long long>(page));
    String line;
    for (uint32 i = 0; i < indent; ++i) line += "    ";
    line += "Page 0x";
    line += hex;
    if (indent == 1) {
        line += " ";
        line += op->mFile ? op->mFile->mCacheName.c_str() : "Deferred Lookup";
        line += ":";
        line += request.mKey.mScope.c_str();
        line += request.mKey.mName.c_str();
    }
    line += " offset: ";
    line += Thousands(request.mOffset);
    line += " size: ";
    line += Thousands(request.mSize);
    line += " priority: ";
    line += PriorityName(request.mPriority);
    line += "\n";
    gLogCache.Begin(kLogError) << line;
}

void CacheThreadImpl::DumpSchedule(const char* title, const CacheOpList& list) {
    gLogCache.Begin(kLogError) << title << " schedule:\n";
    for (const CacheOp* op = list.mHead; op; op = op->mNext) {
        if (op->mRequest->mKind != kCacheRead) continue;
        DumpOpLine(op, 1);
        if (!op->mFollower) continue;
        bool from = false;
        for (const CacheOp* d = mDeferred.mHead; d; d = d->mNext) {
            if (d == op->mFollower) from = true;
            if (from) DumpOpLine(d, 2);
        }
    }
}

void CacheThreadImpl::DumpState() {
    ScopedCriticalSection lock(mLock);
    for (uint32 i = 0; i < kStreamCount; ++i) {
        const DecompStream* s = mStreams[i];
        if (!s) continue;
        String text;
        text += "DecompStream[";
        text += String() + i;
        text += "] ";
        text += s->mOwner ? s->mOwner->mCacheName.c_str() : "";
        text += " ";
        text += s->mScope.c_str();
        text += s->mName.c_str();
        text += "\n    refCount: ";
        text += String() + s->mPins;
        text += "    initialized: ";
        text += s->mInitialized ? "1" : "0";
        text += "    lastAccess: ";
        text += String() + s->mLastAccess;
        text += "    in: ";
        const CacheTocEntry* entry =
            s->mOwner ? FindCacheTocEntry(s->mOwner->mEntries, s->mScope, s->mName) : nullptr;
        text += String() + s->GetConsumed();
        text += " / ";
        text += String() + (entry ? entry->mStoredSize : 0u);
        text += "    out: ";
        text += String() + s->GetProduced();
        text += " / ";
        text += String() + (entry ? entry->mUnpackedSize : 0u);
        text += "\n";
        gLogCache.Begin(kLogError) << text;
    }
    DumpSchedule("Retired", mRetired);
    DumpSchedule("Active", mActive);
    DumpSchedule("Pending", mPending);
    for (const CacheOpList& list : mUnscheduled)
        if (!list.IsEmpty()) DumpSchedule("Unscheduled", list);
    for (const CacheOpList& list : mSubmitted)
        if (!list.IsEmpty()) DumpSchedule("Submitted", list);
    if (mDumpSleepMs) Platform::SleepMs(mDumpSleepMs);
}
