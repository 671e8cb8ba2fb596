// The job system: a thread pool on a completion queue (ThreadedJobMgr) and a
// manager that runs nothing until the submitter waits (DeferredJobMgr).
#include "Base/Job.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Base/Log.h"
#include "Base/Platform/Atomic.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Thread.h"
#include "Base/Platform/Threads.h"
#include "Base/Thread.h"

NS_DEFINE_HEAP(gHeapJobMgr, "JobMgr");

namespace {

void RegisterJobHeap() {
    static std::atomic<bool> registered{false};
    bool expected = false;
    if (registered.compare_exchange_strong(expected, true)) MemHeap::Register(&gHeapJobMgr);
}

// ---- A job's argument arrays -------------------------------------------------------
// Inline room for N elements (kept by the record, after every array's header,
// so that a job's headers share one or two cache lines); beyond it heap storage
// from the "JobMgr" heap, which stays with the array for later jobs until the
// record is destroyed.
template <typename T, uint32 N>
struct JobArray {
    T* mHeap = nullptr;
    uint32 mSize = 0;
    uint32 mHeapCapacity = 0;

    // Sizes the array to n and copies the elements from source.
    void Assign(T* inlineStorage, const T* source, uint32 n) {
        mSize = 0;
        if (n == 0 || !source) return;
        T* data = inlineStorage;
        if (n > N) {
            if (n > mHeapCapacity) {
                uint32 grown = mHeapCapacity + mHeapCapacity / 2;
                if (grown < n) grown = n;
                T* block = static_cast<T*>(MemRealloc(&gHeapJobMgr, mHeap, sizeof(T) * grown, true));
                if (!block) return;  // no room: the job gets no elements
                mHeap = block;
                mHeapCapacity = grown;
            }
            data = mHeap;
        }
        std::memcpy(data, source, sizeof(T) * n);
        mSize = n;
    }
    void FreeHeap() {
        if (mHeap) MemFree(&gHeapJobMgr, mHeap);
        mHeap = nullptr;
        mHeapCapacity = 0;
        mSize = 0;
    }
    uint32 Size() const { return mSize; }
    T* Data(T* inlineStorage) { return mSize == 0 ? nullptr : mSize <= N ? inlineStorage : mHeap; }
};

}  // namespace

struct alignas(64) JobRecord {
    JobKernelFn mKernel = nullptr;
    JobCounter* mCounter = nullptr;
    bool mQuit = false;  // the quit job of a worker
    JobArray<const void*, 16> mInPtrs;
    JobArray<uint32, 16> mInSizes;
    JobArray<uint64, 4> mParams;
    JobArray<void*, 4> mOutPtrs;
    JobArray<uint32, 4> mOutSizes;
    const void* mInPtrsInline[16];
    uint32 mInSizesInline[16];
    uint64 mParamsInline[4];
    void* mOutPtrsInline[4];
    uint32 mOutSizesInline[4];

    JobRecord() = default;
    ~JobRecord() { FreeHeap(); }
    JobRecord(const JobRecord&) = delete;
    JobRecord& operator=(const JobRecord&) = delete;

    void Fill(const JobType* type, JobCounter* counter, uint32 outCount, void* const* outPtrs,
              const uint32* outSizes, uint32 inCount, const void* const* inPtrs, const uint32* inSizes,
              uint32 paramCount, const uint64* params) {
        mKernel = type->mKernel;
        mCounter = counter;
        mQuit = false;
        mOutPtrs.Assign(mOutPtrsInline, outPtrs, outPtrs ? outCount : 0);
        mOutSizes.Assign(mOutSizesInline, outSizes, outSizes ? outCount : 0);
        mInPtrs.Assign(mInPtrsInline, inPtrs, inPtrs ? inCount : 0);
        mInSizes.Assign(mInSizesInline, inSizes, inSizes ? inCount : 0);
        mParams.Assign(mParamsInline, params, params ? paramCount : 0);
    }

    int32 Run() {
        if (!mKernel) return 0;
        return mKernel(mOutPtrs.Size(), mOutPtrs.Data(mOutPtrsInline), mOutSizes.Data(mOutSizesInline),
                       mInPtrs.Size(), mInPtrs.Data(mInPtrsInline), mInSizes.Data(mInSizesInline), mParams.Size(),
                       mParams.Data(mParamsInline));
    }

    void FreeHeap() {
        mInPtrs.FreeHeap();
        mInSizes.FreeHeap();
        mParams.FreeHeap();
        mOutPtrs.FreeHeap();
        mOutSizes.FreeHeap();
    }
};

// One completion counter. The threaded manager counts unfinished jobs in
// mRemaining (workers count down, the waiter sleeps on mWakeWord); the
// deferred one keeps the counter's jobs in a queue.
struct JobCounter {
    int32 mPending = -1;  // -1 free, else jobs submitted and not yet waited for (submitter only)
    std::atomic<int32> mRemaining{0};
    std::atomic<uint32> mWakeWord{0};
    std::atomic<int32> mWaiterAsleep{0};
    struct DeferredNode* mFirst = nullptr;
    struct DeferredNode* mLast = nullptr;
    int32 mPolls = 0;
};

JobMgr::~JobMgr() = default;

int32 JobMgr::SubmitBatch(JobCounter* counter, const JobType* type, uint32 jobCount, uint32 paramCount,
                          const uint64* params) {
    if (!type) return Submit(counter, type, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
    for (uint32 i = 0; i < jobCount; ++i) {
        const uint64* own = params && paramCount ? params + size_t(i) * paramCount : nullptr;
        Submit(counter, type, 0, nullptr, nullptr, 0, nullptr, nullptr, own ? paramCount : 0, own);
    }
    return int32(jobCount);
}

int32 JobMgr::SubmitOne(JobCounter* counter, const JobType* type, void* outPtr, uint32 outSize, const void* inPtr,
                        uint32 inSize) {
    void* outPtrs[1] = {outPtr};
    uint32 outSizes[1] = {outSize};
    const void* inPtrs[1] = {inPtr};
    uint32 inSizes[1] = {inSize};
    const uint32 outCount = (outPtr && outSize) ? 1 : 0;
    const uint32 inCount = (inPtr && inSize) ? 1 : 0;
    return Submit(counter, type, outCount, outCount ? outPtrs : nullptr, outCount ? outSizes : nullptr, inCount,
                  inCount ? inPtrs : nullptr, inCount ? inSizes : nullptr, 0, nullptr);
}

const JobType* JobMgr::FindJobType(const char* name) { return ::FindJobType(name); }

// Runs a job on the calling thread at once, as the kernel would run queued.
static int32 RunInline(const JobType* type, uint32 outCount, void* const* outPtrs, const uint32* outSizes,
                       uint32 inCount, const void* const* inPtrs, const uint32* inSizes, uint32 paramCount,
                       const uint64* params) {
    if (!type->mKernel) return 0;
    // The kernel may write output sizes: give it its own copy, like a queued job.
    uint32 sizes[64];
    uint32* sizeCopy = nullptr;
    if (outSizes && outCount) {
        if (outCount <= 64) {
            std::memcpy(sizes, outSizes, sizeof(uint32) * outCount);
            sizeCopy = sizes;
        } else {
            sizeCopy = const_cast<uint32*>(outSizes);
        }
    }
    return type->mKernel(outCount, outCount ? outPtrs : nullptr, outCount ? sizeCopy : nullptr, inCount,
                         inCount ? inPtrs : nullptr, inCount ? inSizes : nullptr, paramCount,
                         paramCount ? params : nullptr);
}

// ---- ThreadedJobMgr -----------------------------------------------------------------
//
// Every worker has a queue of its own; a submit deals jobs out to the queues
// in turn, and a worker takes from its own queue first, then from the others.
// A submit wakes at most one sleeping worker per job, and none while some
// worker is spinning for work (it will take the job; a worker that found work
// after waking or spinning wakes the next one when more is queued). The
// waiting thread runs the newest queued jobs of its own counter itself.

namespace {

constexpr uint32 kWorkerSpins = 4000;  // pauses a worker spins before it sleeps
constexpr uint32 kWaiterSpins = 2000;

// A queue of job records: a ring under a short lock.
struct alignas(64) JobQueue {
    volatile int32 mLock = 0;
    uint32 mHead = 0;  // first queued
    uint32 mTail = 0;  // one past the last
    std::atomic<uint32> mCount{0};
    JobRecord* mRing[JobMgr::kRecordCount];  // never more than every record

    void Push(JobRecord* record) {
        Platform::WaitLock(&mLock);
        mRing[mTail++ & (JobMgr::kRecordCount - 1)] = record;
        mCount.store(mTail - mHead, std::memory_order_relaxed);
        Platform::WaitUnlock(&mLock);
    }
    JobRecord* PopFront() {
        if (mCount.load(std::memory_order_relaxed) == 0) return nullptr;
        Platform::WaitLock(&mLock);
        JobRecord* record = nullptr;
        if (mHead != mTail) record = mRing[mHead++ & (JobMgr::kRecordCount - 1)];
        mCount.store(mTail - mHead, std::memory_order_relaxed);
        Platform::WaitUnlock(&mLock);
        return record;
    }
    // The newest job, when it belongs to the counter.
    JobRecord* PopBackOf(const JobCounter* counter) {
        if (mCount.load(std::memory_order_relaxed) == 0) return nullptr;
        Platform::WaitLock(&mLock);
        JobRecord* record = nullptr;
        if (mHead != mTail && mRing[(mTail - 1) & (JobMgr::kRecordCount - 1)]->mCounter == counter)
            record = mRing[--mTail & (JobMgr::kRecordCount - 1)];
        mCount.store(mTail - mHead, std::memory_order_relaxed);
        Platform::WaitUnlock(&mLock);
        return record;
    }
};
static_assert((JobMgr::kRecordCount & (JobMgr::kRecordCount - 1)) == 0, "the ring wraps by mask");

class ThreadedJobMgr;

struct WorkerStart {
    ThreadedJobMgr* mOwner = nullptr;
    uint32 mIndex = 0;
    uint32 Main();
};

class ThreadedJobMgr final : public JobMgr {
public:
    explicit ThreadedJobMgr(uint32 processorCount) {
        RegisterJobHeap();
        for (uint32 i = 0; i < kCounterCount; ++i) mCounters[i].mPending = -1;
        for (uint32 i = 0; i < kRecordCount; ++i) mFree[i] = &mJobs[i];
        mFreeCount = kRecordCount;
        mWorkerCount = processorCount > 1 ? processorCount - 1 : 1;
        mQueues = static_cast<JobQueue*>(
            MemAllocAligned(&gHeapJobMgr, alignof(JobQueue), sizeof(JobQueue) * mWorkerCount, false));
        mWorkers = static_cast<ThreadCall*>(MemAlloc(&gHeapJobMgr, sizeof(ThreadCall) * mWorkerCount, false));
        mStarts = static_cast<WorkerStart*>(MemAlloc(&gHeapJobMgr, sizeof(WorkerStart) * mWorkerCount, false));
        if (!mQueues || !mWorkers || !mStarts) {
            mBroken = true;
            return;
        }
        for (uint32 i = 0; i < mWorkerCount; ++i) {
            new (&mQueues[i]) JobQueue();
            mStarts[i].mOwner = this;
            mStarts[i].mIndex = i;
        }
        for (uint32 i = 0; i < mWorkerCount; ++i) {
            new (&mWorkers[i]) ThreadCall();
            mWorkers[i].StartMemberFunction(&mStarts[i], &WorkerStart::Main, "JobWorker", 0x4000,
                                            Thread::kPriorityNormal, 0);
        }
        mStarted = mWorkerCount;
    }

    ~ThreadedJobMgr() override {
        // Workers leave once every queue is empty, so queued jobs run first.
        mStop.store(true);
        mWakeSeq.fetch_add(1);
        Platform::WakeAddress(WakeWord(), int32(mStarted));
        for (uint32 i = 0; i < mStarted; ++i) {
            mWorkers[i].Join();
            mWorkers[i].~ThreadCall();
        }
        if (mWorkers) MemFree(&gHeapJobMgr, mWorkers);
        if (mStarts) MemFree(&gHeapJobMgr, mStarts);
        if (mQueues) {
            for (uint32 i = 0; i < mWorkerCount; ++i) mQueues[i].~JobQueue();
            MemFree(&gHeapJobMgr, mQueues);
        }
        for (uint32 i = 0; i < kRecordCount; ++i) mJobs[i].FreeHeap();
    }

    bool IsBroken() const { return mBroken; }

    int32 GetMode() const override { return kModeThreaded; }
    uint32 GetWorkerCount() const override { return mStarted; }

    JobCounter* AllocCounter() override {
        for (uint32 tries = 0; tries < kCounterCount; ++tries) {
            JobCounter* counter = &mCounters[mNextCounter];
            mNextCounter = (mNextCounter + 1) % kCounterCount;
            if (counter->mPending == -1) {
                counter->mPending = 0;
                return counter;
            }
        }
        return nullptr;
    }

    bool Owns(const JobCounter* counter) const {
        return counter >= mCounters && counter < mCounters + kCounterCount;
    }

    int32 Submit(JobCounter* counter, const JobType* type, uint32 outCount, void* const* outPtrs,
                 const uint32* outSizes, uint32 inCount, const void* const* inPtrs, const uint32* inSizes,
                 uint32 paramCount, const uint64* params) override {
        if (!type) {
            gLogSys.Print(kLogError, "JobMgr: a job without a job type was refused");
            return -1;
        }
        if (counter && (!Owns(counter) || counter->mPending < 0)) {
            gLogSys.Print(kLogError, "JobMgr: job \"%s\" submitted on a counter that is not allocated; run at once",
                          type->mName ? type->mName : "");
            counter = nullptr;
        }
        // No counter (all were taken) or a full one: run it here and now.
        if (!counter || counter->mPending >= kMaxPending)
            return RunInline(type, outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
        Queue(counter, type, outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
        WakeWorkers(1);
        return 1;
    }

    int32 SubmitBatch(JobCounter* counter, const JobType* type, uint32 jobCount, uint32 paramCount,
                      const uint64* params) override {
        if (!type) {
            gLogSys.Print(kLogError, "JobMgr: a job without a job type was refused");
            return -1;
        }
        uint32 queued = 0;
        for (uint32 i = 0; i < jobCount; ++i) {
            const uint64* own = params && paramCount ? params + size_t(i) * paramCount : nullptr;
            if (!counter || !Owns(counter) || counter->mPending < 0 || counter->mPending >= kMaxPending) {
                // Queued ones go first, then this one runs at once, as with Submit.
                if (queued) WakeWorkers(queued);
                queued = 0;
                Submit(counter, type, 0, nullptr, nullptr, 0, nullptr, nullptr, own ? paramCount : 0, own);
                continue;
            }
            Queue(counter, type, 0, nullptr, nullptr, 0, nullptr, nullptr, own ? paramCount : 0, own);
            ++queued;
            // Workers start while a large batch is still being queued.
            if (queued == 64) {
                WakeWorkers(queued);
                queued = 0;
            }
        }
        if (queued) WakeWorkers(queued);
        return int32(jobCount);
    }

    void Wait(JobCounter*& counterRef) override {
        JobCounter* counter = counterRef;
        counterRef = nullptr;
        if (!counter || !Owns(counter) || counter->mPending < 0) return;
        while (counter->mRemaining.load(std::memory_order_acquire) > 0) {
            if (JobRecord* record = TakeNewestOf(counter)) {  // help with the own batch only
                RunJob(record);
                continue;
            }
            uint32 spins = 0;
            while (counter->mRemaining.load(std::memory_order_acquire) > 0 && spins++ < kWaiterSpins)
                Platform::CpuPause();
            if (counter->mRemaining.load(std::memory_order_acquire) == 0) break;
            SleepOn(counter, Platform::kWaitInfinite);
        }
        counter->mPending = -1;
    }

    bool WaitCounter(JobCounter*& counterRef, uint32 milliseconds) override {
        JobCounter* counter = counterRef;
        if (!counter || !Owns(counter) || counter->mPending < 0) {
            counterRef = nullptr;
            return true;
        }
        const int64 start = Platform::QueryPerformanceCounter();
        while (counter->mRemaining.load(std::memory_order_acquire) > 0) {
            const uint64 spent = uint64((Platform::QueryPerformanceCounter() - start) / (Platform::kPerfFrequency / 1000));
            if (spent >= milliseconds) return false;
            SleepOn(counter, uint32(milliseconds - spent));
        }
        counter->mPending = -1;
        counterRef = nullptr;
        return true;
    }

    // Runs queued jobs until the queues are empty and stop is set.
    uint32 WorkerMain(uint32 index) {
        for (;;) {
            JobRecord* record = TakeAny(index);
            if (!record) {
                if (mStop.load()) return 0;
                record = SpinForWork(index);
                if (!record) {
                    SleepForWork();
                    continue;
                }
                PassTheWakeOn();
            }
            RunJob(record);
        }
    }

private:
    uint32* WakeWord() { return reinterpret_cast<uint32*>(&mWakeSeq); }

    void Queue(JobCounter* counter, const JobType* type, uint32 outCount, void* const* outPtrs,
               const uint32* outSizes, uint32 inCount, const void* const* inPtrs, const uint32* inSizes,
               uint32 paramCount, const uint64* params) {
        ++counter->mPending;
        counter->mRemaining.fetch_add(1, std::memory_order_relaxed);
        JobRecord* record = AllocRecord();
        record->Fill(type, counter, outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
        mQueues[mNextQueue].Push(record);
        mNextQueue = mNextQueue + 1 == mWorkerCount ? 0 : mNextQueue + 1;
        mQueued.fetch_add(1);
    }

    // Wakes up to `jobs` sleeping workers in one call, none while one spins.
    void WakeWorkers(uint32 jobs) {
        if (mSpinning.load() != 0) return;
        const int32 asleep = mSleeping.load();
        if (asleep <= 0) return;
        mWakeSeq.fetch_add(1);
        Platform::WakeAddress(WakeWord(), int32(jobs) < asleep ? int32(jobs) : asleep);
    }

    // A worker that found work after spinning or sleeping: more is queued and
    // nobody is looking for it, so one more sleeper gets up.
    void PassTheWakeOn() {
        if (mQueued.load() > 0) WakeWorkers(1);
    }

    JobRecord* TakeAny(uint32 index) {
        if (mQueued.load(std::memory_order_relaxed) == 0) return nullptr;
        for (uint32 i = 0; i < mWorkerCount; ++i) {
            uint32 q = index + i;
            if (q >= mWorkerCount) q -= mWorkerCount;
            if (JobRecord* record = mQueues[q].PopFront()) {
                mQueued.fetch_sub(1);
                return record;
            }
        }
        return nullptr;
    }

    JobRecord* TakeNewestOf(const JobCounter* counter) {
        for (uint32 q = 0; q < mWorkerCount; ++q) {
            if (JobRecord* record = mQueues[q].PopBackOf(counter)) {
                mQueued.fetch_sub(1);
                return record;
            }
        }
        return nullptr;
    }

    JobRecord* SpinForWork(uint32 index) {
        mSpinning.fetch_add(1);
        JobRecord* record = nullptr;
        for (uint32 i = 0; i < kWorkerSpins && !record && !mStop.load(std::memory_order_relaxed); ++i) {
            Platform::CpuPause();
            if (mQueued.load(std::memory_order_relaxed) != 0) record = TakeAny(index);
        }
        mSpinning.fetch_sub(1);
        return record;
    }

    // Sleeps unless a job was queued meanwhile (a submit that saw no sleeper
    // and no spinner queued its job before this thread counted itself asleep,
    // so the check below sees it).
    void SleepForWork() {
        const uint32 seq = mWakeSeq.load();
        mSleeping.fetch_add(1);
        if (mQueued.load() == 0 && !mStop.load()) Platform::WaitOnAddress(WakeWord(), seq, Platform::kWaitInfinite);
        mSleeping.fetch_sub(1);
    }

    void SleepOn(JobCounter* counter, uint32 milliseconds) {
        const uint32 seq = counter->mWakeWord.load();
        counter->mWaiterAsleep.store(1);
        if (counter->mRemaining.load() > 0)
            Platform::WaitOnAddress(reinterpret_cast<uint32*>(&counter->mWakeWord), seq, milliseconds);
        counter->mWaiterAsleep.store(0);
    }

    // A free record; while every record is in flight, waits for the workers.
    JobRecord* AllocRecord() {
        for (;;) {
            Platform::WaitLock(&mFreeLock);
            JobRecord* record = mFreeCount ? mFree[--mFreeCount] : nullptr;
            Platform::WaitUnlock(&mFreeLock);
            if (record) return record;
            Platform::SleepMs(1);
        }
    }

    void RunJob(JobRecord* record) {
        JobCounter* counter = record->mCounter;
        record->Run();
        Platform::WaitLock(&mFreeLock);
        mFree[mFreeCount++] = record;
        Platform::WaitUnlock(&mFreeLock);
        // Counters live as long as the manager: reading the waiter's flag after
        // the count reached zero is safe even if the counter is reused by then.
        if (counter && counter->mRemaining.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
            counter->mWaiterAsleep.load() != 0) {
            counter->mWakeWord.fetch_add(1);
            Platform::WakeAddress(reinterpret_cast<uint32*>(&counter->mWakeWord), 1);
        }
    }

    JobRecord mJobs[kRecordCount];
    JobRecord* mFree[kRecordCount];
    uint32 mFreeCount = 0;
    alignas(64) volatile int32 mFreeLock = 0;
    alignas(64) std::atomic<int32> mQueued{0};
    alignas(64) std::atomic<int32> mSpinning{0};
    std::atomic<int32> mSleeping{0};
    std::atomic<uint32> mWakeSeq{0};
    std::atomic<bool> mStop{false};
    alignas(64) JobCounter mCounters[kCounterCount];
    uint32 mNextCounter = 0;
    uint32 mNextQueue = 0;
    ThreadCall* mWorkers = nullptr;
    WorkerStart* mStarts = nullptr;
    JobQueue* mQueues = nullptr;
    uint32 mWorkerCount = 0;
    uint32 mStarted = 0;
    bool mBroken = false;
};

uint32 WorkerStart::Main() { return mOwner->WorkerMain(mIndex); }

// ---- DeferredJobMgr -------------------------------------------------------------------

struct DeferredBlock;

}  // namespace

struct DeferredNode {
    DeferredNode* mNext = nullptr;
    DeferredBlock* mBlock = nullptr;
    JobRecord mRecord;
};

namespace {

struct DeferredBlock {
    uint32 mLive = 0;
    DeferredNode mNodes[16];
};

class DeferredJobMgr final : public JobMgr {
public:
    DeferredJobMgr() = default;
    ~DeferredJobMgr() override {
        for (JobCounter& counter : mCounters) {
            while (DeferredNode* node = counter.mFirst) {
                counter.mFirst = node->mNext;
                node->mRecord.FreeHeap();
                node->mNext = mFree;
                mFree = node;
            }
            counter.mLast = nullptr;
        }
        while (DeferredNode* node = mFree) {
            mFree = node->mNext;
            DeferredBlock* block = node->mBlock;
            if (--block->mLive == 0) {
                block->~DeferredBlock();
                MemFree(&gHeapJobMgr, block);
            }
        }
    }

    int32 GetMode() const override { return kModeDeferred; }
    uint32 GetWorkerCount() const override { return 0; }

    JobCounter* AllocCounter() override {
        for (uint32 tries = 0; tries < kCounterCount; ++tries) {
            JobCounter* counter = &mCounters[mNextCounter];
            mNextCounter = (mNextCounter + 1) % kCounterCount;
            if (!counter->mFirst) {
                counter->mPolls = 0;
                return counter;
            }
        }
        return nullptr;
    }

    bool Owns(const JobCounter* counter) const {
        return counter >= mCounters && counter < mCounters + kCounterCount;
    }

    int32 Submit(JobCounter* counter, const JobType* type, uint32 outCount, void* const* outPtrs,
                 const uint32* outSizes, uint32 inCount, const void* const* inPtrs, const uint32* inSizes,
                 uint32 paramCount, const uint64* params) override {
        if (!type) {
            gLogSys.Print(kLogError, "JobMgr: a job without a job type was refused");
            return -1;
        }
        if (!counter || !Owns(counter))
            return RunInline(type, outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
        DeferredNode* node = TakeNode();
        if (!node)
            return RunInline(type, outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
        node->mRecord.Fill(type, nullptr, outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
        node->mNext = nullptr;
        if (counter->mLast) counter->mLast->mNext = node;
        else counter->mFirst = node;
        counter->mLast = node;
        return 1;
    }

    void Wait(JobCounter*& counterRef) override {
        JobCounter* counter = counterRef;
        counterRef = nullptr;
        if (!counter || !Owns(counter)) return;
        while (DeferredNode* node = counter->mFirst) {
            counter->mFirst = node->mNext;
            if (!counter->mFirst) counter->mLast = nullptr;
            node->mRecord.Run();
            node->mRecord.FreeHeap();
            node->mNext = mFree;
            mFree = node;
        }
    }

    bool WaitCounter(JobCounter*& counterRef, uint32 milliseconds) override {
        (void)milliseconds;
        JobCounter* counter = counterRef;
        if (!counter || !Owns(counter)) {
            counterRef = nullptr;
            return true;
        }
        if (counter->mPolls <= 2) {
            ++counter->mPolls;
            return false;
        }
        Wait(counterRef);
        return true;
    }

private:
    DeferredNode* TakeNode() {
        if (!mFree) {
            RegisterJobHeap();
            void* p = MemAllocAligned(&gHeapJobMgr, alignof(DeferredBlock), sizeof(DeferredBlock), false);
            if (!p) return nullptr;
            DeferredBlock* block = new (p) DeferredBlock();
            block->mLive = 16;
            for (DeferredNode& node : block->mNodes) {
                node.mBlock = block;
                node.mNext = mFree;
                mFree = &node;
            }
        }
        DeferredNode* node = mFree;
        mFree = node->mNext;
        return node;
    }

    DeferredNode* mFree = nullptr;
    JobCounter mCounters[kCounterCount];
    uint32 mNextCounter = 0;
};

// The process-wide deferred manager lives for the whole run (never destroyed).
alignas(DeferredJobMgr) unsigned char gDeferredStorage[sizeof(DeferredJobMgr)];

DeferredJobMgr* GetDeferred() {
    static DeferredJobMgr* instance = new (gDeferredStorage) DeferredJobMgr();
    return instance;
}

std::atomic<JobMgr*> gCurrent{nullptr};

}  // namespace

// ---- Manager choice -------------------------------------------------------------------

JobMgr* GetJobMgr() {
    JobMgr* current = gCurrent.load(std::memory_order_acquire);
    return current ? current : GetDeferred();
}

JobMgr* CreateJobMgr(uint32 processorCount) {
    if (processorCount == 0) processorCount = Platform::GetProcessorCount();
    RegisterJobHeap();
    void* p = MemAllocAligned(&gHeapJobMgr, 64, sizeof(ThreadedJobMgr), false);
    if (!p) return nullptr;
    ThreadedJobMgr* manager = new (p) ThreadedJobMgr(processorCount);
    if (manager->IsBroken()) {
        gLogSys.Print(kLogError, "JobMgr: cannot start the job workers");
        DestroyJobMgr(manager);
        return nullptr;
    }
    return manager;
}

JobMgr* CreateDeferredJobMgr() {
    RegisterJobHeap();
    void* p = MemAllocAligned(&gHeapJobMgr, alignof(DeferredJobMgr), sizeof(DeferredJobMgr), false);
    return p ? new (p) DeferredJobMgr() : nullptr;
}

void DestroyJobMgr(JobMgr* manager) {
    if (!manager || manager == GetDeferred()) return;
    if (gCurrent.load() == manager) gCurrent.store(nullptr);
    manager->~JobMgr();
    MemFree(&gHeapJobMgr, manager);
}

void ReleaseJobMgr() {
    JobMgr* current = gCurrent.exchange(nullptr);
    if (current) DestroyJobMgr(current);
}

void SetJobMgrMode(int32 mode, uint32 processorCount) {
    ReleaseJobMgr();
    if ((mode == 0 && processorCount > 1) || mode == 1) {
        if (JobMgr* manager = CreateJobMgr(processorCount ? processorCount : 1)) gCurrent.store(manager);
    }
}

void SetJobMgrMode(int32 mode) { SetJobMgrMode(mode, Platform::GetProcessorCount()); }

// ---- Registry ---------------------------------------------------------------------------

namespace {
JobType** gTypes = nullptr;
uint32 gTypeCount = 0;
uint32 gTypeCapacity = 0;

// The table of registered job types lives for the whole run (the modules
// register their kernels once); it is given back at process exit.
struct JobTypeTableCleanup {
    ~JobTypeTableCleanup() {
        MemFree(&gHeapBase, gTypes);
        gTypes = nullptr;
        gTypeCount = gTypeCapacity = 0;
    }
} gJobTypeTableCleanup;
}  // namespace

bool RegisterJobType(JobType* type) {
    if (!type || !type->mName) {
        gLogSys.Print(kLogError, "JobMgr: a job type without a name was refused");
        return false;
    }
    for (uint32 i = 0; i < gTypeCount; ++i) {
        if (gTypes[i] == type) return false;  // registered already
        if (std::strcmp(gTypes[i]->mName, type->mName) == 0) {
            gLogSys.Print(kLogError, "JobMgr: job type \"%s\" is registered already", type->mName);
            return false;
        }
    }
    if (gTypeCount == gTypeCapacity) {
        const uint32 grown = gTypeCapacity ? gTypeCapacity + gTypeCapacity / 2 : 16;
        JobType** block = static_cast<JobType**>(MemRealloc(&gHeapBase, gTypes, sizeof(JobType*) * grown, true));
        if (!block) return false;
        gTypes = block;
        gTypeCapacity = grown;
    }
    gTypes[gTypeCount++] = type;
    return true;
}

const JobType* FindJobType(const char* name) {
    if (!name) return nullptr;
    for (uint32 i = 0; i < gTypeCount; ++i)
        if (std::strcmp(gTypes[i]->mName, name) == 0) return gTypes[i];
    return nullptr;
}

int32 RunJobNow(const JobType* type, uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params) {
    if (!type || !type->mKernel) return 0;
    return type->mKernel(outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
}
