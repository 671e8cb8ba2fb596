// The job system: a thread pool with a job queue per worker and stealing
// (ThreadedJobMgr) and a manager that runs nothing until the submitter waits
// (DeferredJobMgr).
#include "Base/Job.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Base/Log.h"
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

// One completion counter. The threaded manager counts through mDone (a
// count per finished job, released by the workers) and mPending; the
// deferred one keeps the counter's jobs in a queue.
struct JobCounter {
    Platform::SemaphoreObject* mDone = nullptr;
    int32 mPending = -1;  // -1 free, else jobs submitted and not yet waited for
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

namespace {

class ThreadedJobMgr;

// One cache line each: nodes move between threads one by one.
struct alignas(64) JobNode {
    JobRecord* mJob = nullptr;
    std::atomic<JobNode*> mNext{nullptr};
};

// A single-producer, single-consumer queue of free job nodes with a dummy
// node: a worker gives back the nodes of the jobs it ran, the submitting
// thread takes them for new jobs. The gap keeps the consumer's head and the
// producer's tail on different cache lines.
struct alignas(64) WorkerQueue {
    ThreadedJobMgr* mOwner = nullptr;
    JobNode* mHead = nullptr;
    char mGap[128];
    JobNode* mTail = nullptr;
    JobNode mDummy;

    void Init(ThreadedJobMgr* owner) {
        mOwner = owner;
        mDummy.mNext.store(nullptr, std::memory_order_relaxed);
        mHead = mTail = &mDummy;
    }
    // Producer side: links the node behind the tail (after its fields are written).
    void Append(JobNode* node) {
        node->mNext.store(nullptr, std::memory_order_relaxed);
        mTail->mNext.store(node, std::memory_order_release);
        mTail = node;
    }
    // Consumer side: the head takes over its successor's record and is handed
    // out; the successor becomes the new dummy. Null when empty.
    JobNode* Take() {
        JobNode* head = mHead;
        JobNode* next = head->mNext.load(std::memory_order_acquire);
        if (!next) return nullptr;
        head->mJob = next->mJob;
        mHead = next;
        return head;
    }
    uint32 WorkerMain();
};

// Jobs wait in one queue per worker, filled in turn by the submitter. A
// worker runs the jobs of its own queue first and steals from the others'
// when its own is empty; a waiting submitter takes its counter's jobs from
// any queue. Idle workers spin a while, then sleep on one wake word, which a
// submit rings for at most as many sleepers as it queued jobs, and not at
// all while a worker spins or an earlier wake-up is still on its way; a
// worker that wakes to more work than it takes passes the wake-up on.
class ThreadedJobMgr final : public JobMgr {
public:
    static constexpr uint32 kWorkerSpins = 2000;

    explicit ThreadedJobMgr(uint32 processorCount) {
        RegisterJobHeap();
        for (uint32 i = 0; i < kCounterCount; ++i) {
            mCounters[i].mDone = Platform::CreateSemaphore(0, kMaxPending, nullptr);
            mCounters[i].mPending = -1;
            if (!mCounters[i].mDone) mBroken = true;
        }
        mWake = Platform::CreateWakeWord();
        if (!mWake) mBroken = true;
        mWorkerCount = processorCount > 1 ? processorCount - 1 : 1;
        mQueueCount = mWorkerCount + 1;
        mQueues = static_cast<WorkerQueue*>(
            MemAllocAligned(&gHeapJobMgr, alignof(WorkerQueue), sizeof(WorkerQueue) * mQueueCount, false));
        mWorkers = static_cast<ThreadCall*>(MemAlloc(&gHeapJobMgr, sizeof(ThreadCall) * mWorkerCount, false));
        mJobQueues = static_cast<Platform::CompletionQueue**>(
            MemAlloc(&gHeapJobMgr, sizeof(Platform::CompletionQueue*) * mWorkerCount, false));
        if (mJobQueues)
            for (uint32 i = 0; i < mWorkerCount; ++i) mJobQueues[i] = nullptr;
        if (!mQueues || !mWorkers || !mJobQueues || mBroken) {
            mBroken = true;
            return;
        }
        for (uint32 i = 0; i < mWorkerCount; ++i) {
            // Room for every record: a post never finds a queue full.
            mJobQueues[i] = Platform::CreateCompletionQueue(kRecordCount);
            if (!mJobQueues[i]) mBroken = true;
        }
        if (mBroken) return;
        for (uint32 i = 0; i < mQueueCount; ++i) {
            new (&mQueues[i]) WorkerQueue();
            mQueues[i].Init(this);
        }
        for (uint32 i = 0; i < kRecordCount; ++i) {
            mNodes[i].mJob = &mJobs[i];
            mQueues[0].Append(&mNodes[i]);
        }
        for (uint32 i = 0; i < mWorkerCount; ++i) {
            new (&mWorkers[i]) ThreadCall();
            mWorkers[i].StartMemberFunction(&mQueues[i + 1], &WorkerQueue::WorkerMain, "JobWorker", 0x4000,
                                            Thread::kPriorityNormal, 0);
        }
        mStarted = mWorkerCount;
    }

    ~ThreadedJobMgr() override {
        // One quit job per worker, behind the jobs still queued: a quit job is
        // taken only once everything before it in its queue is, and every
        // worker ends on one, so every queued job runs first.
        for (uint32 i = 0; i < mStarted; ++i) {
            JobNode* node = AllocJob();
            node->mJob->mKernel = nullptr;
            node->mJob->mCounter = nullptr;
            node->mJob->mQuit = true;
            Platform::PostCompletion(mJobQueues[i], node);
        }
        if (mStarted) Platform::WakeSleepers(mWake, mStarted);
        for (uint32 i = 0; i < mStarted; ++i) {
            mWorkers[i].Join();
            mWorkers[i].~ThreadCall();
        }
        if (mWorkers) MemFree(&gHeapJobMgr, mWorkers);
        if (mQueues) {
            for (uint32 i = 0; i < mQueueCount; ++i) mQueues[i].~WorkerQueue();
            MemFree(&gHeapJobMgr, mQueues);
        }
        if (mJobQueues) {
            for (uint32 i = 0; i < mWorkerCount; ++i) Platform::DestroyCompletionQueue(mJobQueues[i]);
            MemFree(&gHeapJobMgr, mJobQueues);
        }
        Platform::DestroyWakeWord(mWake);
        for (uint32 i = 0; i < kRecordCount; ++i) mJobs[i].FreeHeap();
        for (JobCounter& counter : mCounters) Platform::CloseSemaphore(counter.mDone);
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
        ++counter->mPending;
        JobNode* node = AllocJob();
        node->mJob->Fill(type, counter, outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
        void* packet = node;
        if (Post(&packet, 1) == 1) return 1;
        RunJob(node, &mQueues[0]);  // cannot happen (each queue has room for every record); never lose a job
        return 0;
    }

    // Queues the batch in groups, each spread over the workers' queues and
    // announced with one wake-up call for as many sleeping workers as it has
    // jobs, so a batch costs its submitter a system call per group at most.
    int32 SubmitBatch(JobCounter* counter, const JobType* type, uint32 jobCount, uint32 paramCount,
                      const uint64* params) override {
        if (!type || !counter || !Owns(counter) || counter->mPending < 0)
            return JobMgr::SubmitBatch(counter, type, jobCount, paramCount, params);
        constexpr uint32 kGroup = 64;
        void* group[kGroup];
        uint32 grouped = 0;
        const auto flush = [&] {
            const uint32 posted = Post(group, grouped);
            for (uint32 i = posted; i < grouped; ++i)  // cannot happen (each queue has room for every record)
                RunJob(static_cast<JobNode*>(group[i]), &mQueues[0]);
            grouped = 0;
        };
        for (uint32 i = 0; i < jobCount; ++i) {
            const uint64* own = params && paramCount ? params + size_t(i) * paramCount : nullptr;
            if (counter->mPending >= kMaxPending) {  // a full counter: the rest run here and now
                flush();
                RunInline(type, 0, nullptr, nullptr, 0, nullptr, nullptr, own ? paramCount : 0, own);
                continue;
            }
            ++counter->mPending;
            JobNode* node = AllocJob();
            node->mJob->Fill(type, counter, 0, nullptr, nullptr, 0, nullptr, nullptr, own ? paramCount : 0, own);
            group[grouped++] = node;
            if (grouped == kGroup) flush();
        }
        flush();
        return int32(jobCount);
    }

    void Wait(JobCounter*& counterRef) override {
        JobCounter* counter = counterRef;
        counterRef = nullptr;
        if (!counter || !Owns(counter) || counter->mPending < 0) return;
        uint32 reposts = 0;
        while (counter->mPending > 0) {
            if (const int32 done = Platform::TakeAllSemaphore(counter->mDone)) {  // every count there is, at once
                counter->mPending -= done;
                continue;
            }
            JobNode* node = FindWork(0);
            if (!node) break;
            if (node->mJob->mCounter == counter && !node->mJob->mQuit) {
                RunJob(node, &mQueues[0]);
            } else {
                void* packet = node;  // another batch's job: back to the end of a queue
                if (Post(&packet, 1) != 1) RunJob(node, &mQueues[0]);
                if (++reposts > 64) break;
            }
        }
        while (counter->mPending > 0) {
            while (!Platform::WaitSemaphore(counter->mDone, Platform::kWaitInfinite)) {
            }
            --counter->mPending;
        }
        counter->mPending = -1;
    }

    bool WaitCounter(JobCounter*& counterRef, uint32 milliseconds) override {
        JobCounter* counter = counterRef;
        if (!counter || !Owns(counter) || counter->mPending < 0) {
            counterRef = nullptr;
            return true;
        }
        while (counter->mPending > 0) {
            if (!Platform::WaitSemaphore(counter->mDone, milliseconds)) return false;
            --counter->mPending;
        }
        counter->mPending = -1;
        counterRef = nullptr;
        return true;
    }

    // A free node: from the first queue holding one; sleeps 1 ms at a time
    // while every record is in flight.
    JobNode* AllocJob() {
        for (;;) {
            for (uint32 i = 0; i < mQueueCount; ++i)
                if (JobNode* node = mQueues[i].Take()) return node;
            Platform::SleepMs(1);
        }
    }

    void RunJob(JobNode* node, WorkerQueue* queue) {
        JobRecord* record = node->mJob;
        JobCounter* counter = record->mCounter;
        record->Run();
        if (counter) Platform::ReleaseSemaphore(counter->mDone, 1);
        queue->Append(node);
    }

    // Spreads the nodes over the workers' queues in turn, in runs of equal
    // length, then wakes as many sleeping workers as there are nodes.
    // Returns how many were queued (all, as each queue has room for every
    // record).
    uint32 Post(void* const* nodes, uint32 count) {
        uint32 posted = 0;
        const uint32 run = (count + mWorkerCount - 1) / mWorkerCount;
        while (posted < count) {
            const uint32 n = count - posted < run ? count - posted : run;
            const uint32 queued = Platform::PostCompletions(mJobQueues[mNextQueue], nodes + posted, n);
            mNextQueue = mNextQueue + 1 == mWorkerCount ? 0 : mNextQueue + 1;
            posted += queued;
            if (queued < n) break;
        }
        if (posted) Platform::WakeSleepers(mWake, posted);
        return posted;
    }

    // A queued job, from the queue of worker first onwards; null when none.
    JobNode* FindWork(uint32 first) {
        uint32 i = first;
        for (uint32 tries = 0; tries < mWorkerCount; ++tries) {
            void* packet = nullptr;
            if (Platform::GetCompletion(mJobQueues[i], &packet, 0)) return static_cast<JobNode*>(packet);
            i = i + 1 == mWorkerCount ? 0 : i + 1;
        }
        return nullptr;
    }

    bool HasWork() const {
        for (uint32 i = 0; i < mWorkerCount; ++i)
            if (Platform::HasCompletions(mJobQueues[i])) return true;
        return false;
    }

    // The next job for worker index: its own queue first, then the others';
    // when all are empty it spins a while looking again, then sleeps.
    JobNode* TakeWork(uint32 index) {
        if (JobNode* node = FindWork(index)) return node;
        JobNode* node = nullptr;
        Platform::BeginSpin(mWake);
        for (uint32 i = 0; i < kWorkerSpins && !node; ++i) {
            __builtin_ia32_pause();
            if ((i & 15) == 15 && HasWork()) node = FindWork(index);
        }
        Platform::EndSpin(mWake);
        while (!node) {
            const uint32 ticket = Platform::PrepareSleep(mWake);
            node = FindWork(index);
            if (node) {
                Platform::CancelSleep(mWake);
                break;
            }
            Platform::SleepUntilWoken(mWake, ticket);
            node = FindWork(index);
        }
        // More work than this worker took: pass the wake-up on.
        if (HasWork()) Platform::WakeSleepers(mWake, 1);
        return node;
    }

    uint32 GetWorkerIndex(const WorkerQueue* queue) const { return uint32(queue - mQueues) - 1; }

private:
    JobRecord mJobs[kRecordCount];
    JobNode mNodes[kRecordCount];
    JobCounter mCounters[kCounterCount];
    uint32 mNextCounter = 0;
    uint32 mNextQueue = 0;
    Platform::WakeWord* mWake = nullptr;
    Platform::CompletionQueue** mJobQueues = nullptr;  // one per worker
    ThreadCall* mWorkers = nullptr;
    WorkerQueue* mQueues = nullptr;  // free nodes: [0] the submitter's, [1 + i] worker i's
    uint32 mWorkerCount = 0;
    uint32 mQueueCount = 0;
    uint32 mStarted = 0;
    bool mBroken = false;
};

// A worker reports the jobs it finishes of one counter in one release: when
// it turns to a job of another counter, and before it looks for work the
// slow way (spinning, sleeping). So a run of jobs of one batch costs the
// counter's cache line one visit instead of one per job, and a waiter still
// hears of every job as soon as the worker has nothing else of that batch.
uint32 WorkerQueue::WorkerMain() {
    const uint32 index = mOwner->GetWorkerIndex(this);
    JobCounter* owed = nullptr;
    int32 owedCount = 0;
    const auto report = [&] {
        if (owedCount) Platform::ReleaseSemaphore(owed->mDone, owedCount);
        owed = nullptr;
        owedCount = 0;
    };
    for (;;) {
        JobNode* node = mOwner->FindWork(index);
        if (!node) {
            report();
            node = mOwner->TakeWork(index);
        }
        JobRecord* record = node->mJob;
        if (record->mQuit) {
            report();
            Append(node);
            return 0;
        }
        JobCounter* counter = record->mCounter;
        if (counter != owed) report();
        record->Run();
        Append(node);  // the record may be reused from here on
        if (counter) {
            owed = counter;
            ++owedCount;
        }
    }
}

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

uint32 GetJobTypeCount() { return gTypeCount; }

const JobType* GetJobTypeAt(uint32 index) { return index < gTypeCount ? gTypes[index] : nullptr; }

int32 RunJobNow(const JobType* type, uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params) {
    if (!type || !type->mKernel) return 0;
    return type->mKernel(outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
}
