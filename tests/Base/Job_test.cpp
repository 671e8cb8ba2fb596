#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Base/Job.h"
#include "Base/JobKernel.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Thread.h"
#include "Base/Platform/Threads.h"
#include "Base/Thread.h"

namespace {

// What one job saw: the thread it ran on and its arguments.
struct JobSeen {
    std::atomic<uint32> runs{0};
    uint32 threadId = 0;
    char threadName[16] = {};
    uint32 outCount = 99, inCount = 99, paramCount = 99;
    bool outNull = false, inNull = false, inSizesNull = false, paramsNull = false;
};

// Parameter 0: the Seen record. Records who ran the job.
NS_JOB_KERNEL(RecordKernel) {
    JobSeen* seen = JobParamPointer<JobSeen>(params[0]);
    seen->threadId = Platform::GetCurrentThreadId();
    Platform::GetThreadNameById(seen->threadId, seen->threadName, sizeof(seen->threadName));
    seen->runs.fetch_add(1);
    return 5;
}

// Counts into the atomic at input 0; with an output, writes how many inputs it saw.
NS_JOB_KERNEL(ArgsKernel) {
    JobSeen* seen = const_cast<JobSeen*>(static_cast<const JobSeen*>(inPtrs ? inPtrs[0] : nullptr));
    if (!seen && paramCount) seen = JobParamPointer<JobSeen>(params[paramCount - 1]);
    if (!seen) return -1;
    seen->outCount = outCount;
    seen->inCount = inCount;
    seen->paramCount = paramCount;
    seen->outNull = outPtrs == nullptr;
    seen->inNull = inPtrs == nullptr;
    seen->inSizesNull = inSizes == nullptr;
    seen->paramsNull = params == nullptr;
    seen->runs.fetch_add(1);
    return 0;
}

// Parameter 0: a Semaphore to wait on before returning; parameter 1, when
// given, a Semaphore signalled once the job runs.
NS_JOB_KERNEL(BlockKernel) {
    if (paramCount > 1) JobParamPointer<Semaphore>(params[1])->Signal();
    JobParamPointer<Semaphore>(params[0])->Wait(kWaitInfinite);
    return 0;
}

NS_JOB_KERNEL(CountKernel) {
    JobParamPointer<std::atomic<uint32>>(params[0])->fetch_add(1);
    return 0;
}

JobType gRecordJob = {"TestRecord", &RecordKernel, 0, 0};
JobType gArgsJob = {"TestArgs", &ArgsKernel, 0, 0};
JobType gBlockJob = {"TestBlock", &BlockKernel, 0, 0};
JobType gCountJob = {"TestCount", &CountKernel, 0, 0};
JobType gEmptyJob = {"TestNoBody", nullptr, 0, 0};

int32 SubmitRecord(JobMgr* mgr, JobCounter* counter, JobSeen* seen) {
    const uint64 params[1] = {JobParamFromPointer(seen)};
    return mgr->Submit(counter, &gRecordJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, params);
}

int32 SubmitCount(JobMgr* mgr, JobCounter* counter, std::atomic<uint32>* count) {
    const uint64 params[1] = {JobParamFromPointer(count)};
    return mgr->Submit(counter, &gCountJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, params);
}

struct ManagerOwner {
    JobMgr* mgr;
    explicit ManagerOwner(JobMgr* m) : mgr(m) {}
    ~ManagerOwner() { DestroyJobMgr(mgr); }
};

}  // namespace

// Many small jobs run on the worker threads and are waited for through counters.
TEST(JobMgr, ManySmallJobsRunOnWorkers) {
    ManagerOwner owner(CreateJobMgr(4));
    JobMgr* mgr = owner.mgr;
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->GetMode(), JobMgr::kModeThreaded);
    EXPECT_EQ(mgr->GetWorkerCount(), 3u);
    EXPECT_EQ(mgr->Reserved(), -1);

    std::vector<JobSeen> seen(3000);
    JobCounter* counter = mgr->AllocCounter();
    ASSERT_NE(counter, nullptr);
    for (JobSeen& s : seen) EXPECT_EQ(SubmitRecord(mgr, counter, &s), 1);
    // WaitCounter never runs jobs itself, so every job ran on a worker.
    while (!mgr->WaitCounter(counter, 10000)) {
    }
    EXPECT_EQ(counter, nullptr);
    const uint32 self = Platform::GetCurrentThreadId();
    for (const JobSeen& s : seen) {
        EXPECT_EQ(s.runs.load(), 1u);
        EXPECT_STREQ(s.threadName, "JobWorker");
        EXPECT_NE(s.threadId, self);
    }

    // Several batches at once, each waited for with Wait.
    std::atomic<uint32> counts[4] = {};
    JobCounter* counters[4];
    for (auto& c : counters) c = mgr->AllocCounter();
    for (int round = 0; round < 500; ++round)
        for (int b = 0; b < 4; ++b) SubmitCount(mgr, counters[b], &counts[b]);
    for (int b = 0; b < 4; ++b) {
        mgr->Wait(counters[b]);
        EXPECT_EQ(counters[b], nullptr);
        EXPECT_EQ(counts[b].load(), 500u);
    }
}

TEST(JobMgr, WorkerCountIsOneFewerThanProcessors) {
    const struct {
        uint32 processors, workers;
    } cases[] = {{8, 7}, {2, 1}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        ManagerOwner owner(CreateJobMgr(c.processors));
        ASSERT_NE(owner.mgr, nullptr);
        EXPECT_EQ(owner.mgr->GetWorkerCount(), c.workers);
        EXPECT_EQ(Platform::CountThreadsNamed("JobWorker"), c.workers);
    }
    EXPECT_EQ(Platform::CountThreadsNamed("JobWorker"), 0u);
}

TEST(JobMgr, ModeChoice) {
    const struct {
        int32 mode;
        uint32 processors;
        int32 expectedMode;
        uint32 workers;
    } cases[] = {
        {0, 1, JobMgr::kModeDeferred, 0}, {0, 4, JobMgr::kModeThreaded, 3}, {1, 1, JobMgr::kModeThreaded, 1},
        {2, 8, JobMgr::kModeDeferred, 0}, {7, 8, JobMgr::kModeDeferred, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 100 + int32(c.processors));
        SetJobMgrMode(c.mode, c.processors);
        ASSERT_NE(GetJobMgr(), nullptr);
        EXPECT_EQ(GetJobMgr()->GetMode(), c.expectedMode);
        EXPECT_EQ(Platform::CountThreadsNamed("JobWorker"), c.workers);
    }
    SetJobMgrMode(1, 2);
    JobMgr* threaded = GetJobMgr();
    EXPECT_EQ(threaded->GetMode(), JobMgr::kModeThreaded);
    ReleaseJobMgr();
    EXPECT_EQ(GetJobMgr()->GetMode(), JobMgr::kModeDeferred);
    EXPECT_EQ(Platform::CountThreadsNamed("JobWorker"), 0u);
}

TEST(JobMgr, CountersRunOutAndComeBack) {
    ManagerOwner owner(CreateJobMgr(2));
    JobMgr* mgr = owner.mgr;
    JobCounter* counters[16];
    for (auto& c : counters) {
        c = mgr->AllocCounter();
        ASSERT_NE(c, nullptr);
    }
    EXPECT_EQ(mgr->AllocCounter(), nullptr);  // the 17th
    mgr->Wait(counters[3]);                   // no jobs: returns at once, frees it
    EXPECT_EQ(counters[3], nullptr);
    JobCounter* again = mgr->AllocCounter();
    EXPECT_NE(again, nullptr);
    mgr->Wait(again);
    for (auto& c : counters) mgr->Wait(c);
}

// With every counter taken there is no counter to pass: Submit runs the job
// at once on the calling thread instead of dereferencing null.
TEST(JobMgr, SubmitWithoutCounterRunsAtOnce) {
    ManagerOwner threaded(CreateJobMgr(2));
    ManagerOwner deferred(CreateDeferredJobMgr());
    for (JobMgr* mgr : {threaded.mgr, deferred.mgr}) {
        SCOPED_TRACE(mgr->GetMode());
        JobSeen seen;
        EXPECT_EQ(SubmitRecord(mgr, nullptr, &seen), 5);  // the kernel's result
        EXPECT_EQ(seen.runs.load(), 1u);
        EXPECT_EQ(seen.threadId, Platform::GetCurrentThreadId());

        JobSeen one;
        EXPECT_EQ(mgr->SubmitOne(nullptr, &gArgsJob, nullptr, 0, &one, sizeof(one)), 0);
        EXPECT_EQ(one.runs.load(), 1u);
        EXPECT_EQ(one.inCount, 1u);
        EXPECT_EQ(one.outCount, 0u);
        EXPECT_TRUE(one.outNull);
        EXPECT_EQ(mgr->Submit(nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), -1);
    }
}

TEST(JobMgr, CounterFullRunsFurtherJobsInline) {
    ManagerOwner owner(CreateJobMgr(2));
    JobMgr* mgr = owner.mgr;
    std::atomic<uint32> count{0};
    JobCounter* counter = mgr->AllocCounter();
    for (int32 i = 0; i < JobMgr::kMaxPending; ++i) EXPECT_EQ(SubmitCount(mgr, counter, &count), 1);
    JobSeen last;
    EXPECT_EQ(SubmitRecord(mgr, counter, &last), 5);  // the 16,385th runs inside Submit
    EXPECT_EQ(last.threadId, Platform::GetCurrentThreadId());
    mgr->Wait(counter);
    EXPECT_EQ(count.load(), uint32(JobMgr::kMaxPending));
}

// The waiting thread runs its own batch's jobs and hands other batches' jobs
// back to the queue.
TEST(JobMgr, WaitHelpsWithItsOwnBatchOnly) {
    ManagerOwner owner(CreateJobMgr(2));  // one worker
    JobMgr* mgr = owner.mgr;
    Semaphore gate(0, 1), running(0, 1);
    const uint64 gateParams[2] = {JobParamFromPointer(&gate), JobParamFromPointer(&running)};
    JobCounter* a = mgr->AllocCounter();
    JobCounter* b = mgr->AllocCounter();
    mgr->Submit(a, &gBlockJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 2, gateParams);  // occupies the worker
    ASSERT_TRUE(running.Wait(10000));
    JobSeen aSeen[5], bSeen[5];
    for (JobSeen& s : aSeen) SubmitRecord(mgr, a, &s);
    for (JobSeen& s : bSeen) SubmitRecord(mgr, b, &s);
    mgr->Wait(b);
    const uint32 self = Platform::GetCurrentThreadId();
    for (JobSeen& s : bSeen) {
        EXPECT_EQ(s.runs.load(), 1u);
        EXPECT_EQ(s.threadId, self);
    }
    for (JobSeen& s : aSeen) EXPECT_EQ(s.runs.load(), 0u);  // handed back, not run
    gate.Signal();
    mgr->Wait(a);
    for (JobSeen& s : aSeen) EXPECT_EQ(s.runs.load(), 1u);
}

TEST(JobMgr, WaitCounterTimesOutWhileJobsAreOutstanding) {
    ManagerOwner owner(CreateJobMgr(2));
    JobMgr* mgr = owner.mgr;
    Semaphore gate(0, 1);
    const uint64 gateParam[1] = {JobParamFromPointer(&gate)};
    JobCounter* counter = mgr->AllocCounter();
    mgr->Submit(counter, &gBlockJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, gateParam);
    JobCounter* kept = counter;
    EXPECT_FALSE(mgr->WaitCounter(counter, 10));
    EXPECT_EQ(counter, kept);  // still allocated
    gate.Signal();
    EXPECT_TRUE(mgr->WaitCounter(counter, 10000));
    EXPECT_EQ(counter, nullptr);
}

TEST(JobMgr, ArgumentArraysAreCopiedAndEmptyListsAreNull) {
    ManagerOwner threaded(CreateJobMgr(2));
    ManagerOwner deferred(CreateDeferredJobMgr());
    for (JobMgr* mgr : {threaded.mgr, deferred.mgr}) {
        SCOPED_TRACE(mgr->GetMode());
        // No inputs or outputs: counts 0 and null lists.
        JobSeen none;
        const uint64 p1[1] = {JobParamFromPointer(&none)};
        JobCounter* counter = mgr->AllocCounter();
        mgr->Submit(counter, &gArgsJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, p1);
        mgr->Wait(counter);
        EXPECT_EQ(none.inCount, 0u);
        EXPECT_TRUE(none.inNull);
        EXPECT_TRUE(none.inSizesNull);
        EXPECT_TRUE(none.outNull);
        EXPECT_FALSE(none.paramsNull);

        // More than the inline room (16 inputs, 4 parameters); the caller's
        // arrays are overwritten right after Submit.
        JobSeen many;
        const void* ins[20];
        uint32 sizes[20];
        uint64 params[6];
        for (int i = 0; i < 20; ++i) {
            ins[i] = &many;
            sizes[i] = 4;
        }
        for (int i = 0; i < 6; ++i) params[i] = JobParamFromPointer(&many);
        counter = mgr->AllocCounter();
        mgr->Submit(counter, &gArgsJob, 0, nullptr, nullptr, 20, ins, sizes, 6, params);
        std::memset(ins, 0, sizeof(ins));
        std::memset(params, 0, sizeof(params));
        mgr->Wait(counter);
        EXPECT_EQ(many.runs.load(), 1u);
        EXPECT_EQ(many.inCount, 20u);
        EXPECT_EQ(many.paramCount, 6u);
    }
}

// A job kind without a body completes without running anything (and without
// stopping the worker that takes it).
TEST(JobMgr, JobWithoutKernelCompletes) {
    ManagerOwner owner(CreateJobMgr(2));
    JobMgr* mgr = owner.mgr;
    JobCounter* counter = mgr->AllocCounter();
    for (int i = 0; i < 10; ++i)
        mgr->Submit(counter, &gEmptyJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
    while (!mgr->WaitCounter(counter, 10000)) {
    }
    JobSeen after;
    counter = mgr->AllocCounter();
    SubmitRecord(mgr, counter, &after);
    while (!mgr->WaitCounter(counter, 10000)) {
    }
    EXPECT_EQ(after.runs.load(), 1u);
    EXPECT_EQ(owner.mgr->GetWorkerCount(), 1u);
    EXPECT_EQ(Platform::CountThreadsNamed("JobWorker"), 1u);
}

// Many small batches, one after the other, through Submit and SubmitBatch on
// managers of one and of three workers (workers sleep and wake between
// batches): every job runs exactly once and every Wait returns after its own
// batch is done.
TEST(JobMgr, ManySmallBatchesRunEveryJobOnce) {
    const struct {
        uint32 processors;
        bool batchCall;
    } cases[] = {{2, false}, {2, true}, {4, false}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, batch call " << c.batchCall);
        ManagerOwner owner(CreateJobMgr(c.processors));
        JobMgr* mgr = owner.mgr;
        ASSERT_NE(mgr, nullptr);
        constexpr uint32 kSlots = 24;
        std::atomic<uint32> slots[kSlots];
        uint64 params[kSlots];
        for (uint32 i = 0; i < kSlots; ++i) params[i] = JobParamFromPointer(&slots[i]);
        for (uint32 round = 0; round < 1500; ++round) {
            const uint32 jobs = 1 + round % kSlots;
            for (std::atomic<uint32>& slot : slots) slot.store(0);
            JobCounter* counter = mgr->AllocCounter();
            ASSERT_NE(counter, nullptr);
            if (c.batchCall) {
                EXPECT_EQ(mgr->SubmitBatch(counter, &gCountJob, jobs, 1, params), int32(jobs));
            } else {
                for (uint32 i = 0; i < jobs; ++i)
                    mgr->Submit(counter, &gCountJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, &params[i]);
            }
            if (round % 7 == 3) Platform::SleepMs(1);  // let the workers fall asleep now and then
            if (round & 1) {
                mgr->Wait(counter);
            } else {
                while (!mgr->WaitCounter(counter, 10000)) {
                }
            }
            for (uint32 i = 0; i < kSlots; ++i)
                ASSERT_EQ(slots[i].load(), i < jobs ? 1u : 0u) << "round " << round << ", job " << i;
        }
    }
}

// Jobs are spread over the workers' queues: those queued behind a job that
// blocks its worker are taken by the other workers, whether submitted one by
// one or as a batch (the counter is waited for without helping).
TEST(JobMgr, JobsBehindABlockedWorkerRunOnTheOthers) {
    for (const uint32 processors : {3u, 5u}) {
        for (const bool batchCall : {false, true}) {
            SCOPED_TRACE(testing::Message() << processors << " processors, batch call " << batchCall);
            ManagerOwner owner(CreateJobMgr(processors));
            JobMgr* mgr = owner.mgr;
            ASSERT_NE(mgr, nullptr);
            Semaphore release(0, 1), started(0, 1);
            const uint64 blockParams[2] = {JobParamFromPointer(&release), JobParamFromPointer(&started)};
            JobCounter* blocked = mgr->AllocCounter();
            mgr->Submit(blocked, &gBlockJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 2, blockParams);
            ASSERT_TRUE(started.Wait(10000));

            std::atomic<uint32> count{0};
            constexpr uint32 kJobs = 40;
            std::vector<uint64> params(kJobs, JobParamFromPointer(&count));
            JobCounter* counter = mgr->AllocCounter();
            if (batchCall)
                mgr->SubmitBatch(counter, &gCountJob, kJobs, 1, params.data());
            else
                for (uint32 i = 0; i < kJobs; ++i) SubmitCount(mgr, counter, &count);
            EXPECT_TRUE(mgr->WaitCounter(counter, 20000)) << "jobs left behind the blocked worker";
            EXPECT_EQ(count.load(), kJobs);
            release.Signal();
            mgr->Wait(blocked);
        }
    }
}

// A worker that finishes jobs of one batch and goes on to a job of another
// has reported the first batch before it starts: a waiter on that batch (not
// helping) is done while the worker is still busy with the other one, and
// the jobs queued behind it on the same batch are reported as they finish.
TEST(JobMgr, FinishedBatchIsReportedBeforeTheWorkerMovesOn) {
    ManagerOwner owner(CreateJobMgr(2));  // one worker: one queue, run in order
    JobMgr* mgr = owner.mgr;
    ASSERT_NE(mgr, nullptr);
    std::atomic<uint32> count{0};
    Semaphore release(0, 1), started(0, 1);
    const uint64 blockParams[2] = {JobParamFromPointer(&release), JobParamFromPointer(&started)};
    JobCounter* first = mgr->AllocCounter();
    JobCounter* blocked = mgr->AllocCounter();
    JobCounter* after = mgr->AllocCounter();
    for (int i = 0; i < 5; ++i) SubmitCount(mgr, first, &count);
    mgr->Submit(blocked, &gBlockJob, 0, nullptr, nullptr, 0, nullptr, nullptr, 2, blockParams);
    SubmitCount(mgr, after, &count);
    ASSERT_TRUE(started.Wait(10000));
    EXPECT_TRUE(mgr->WaitCounter(first, 5000)) << "the first batch was not reported before the blocking job";
    EXPECT_EQ(first, nullptr);
    EXPECT_FALSE(mgr->WaitCounter(blocked, 0));
    EXPECT_FALSE(mgr->WaitCounter(after, 0));
    release.Signal();
    EXPECT_TRUE(mgr->WaitCounter(blocked, 10000));
    EXPECT_TRUE(mgr->WaitCounter(after, 10000));
    EXPECT_EQ(count.load(), 6u);
}

TEST(JobMgr, DestroyingRunsQueuedJobsFirst) {
    std::atomic<uint32> count{0};
    JobMgr* mgr = CreateJobMgr(3);
    ASSERT_NE(mgr, nullptr);
    JobCounter* counter = mgr->AllocCounter();
    for (int i = 0; i < 2000; ++i) SubmitCount(mgr, counter, &count);  // more than the 1024 records
    DestroyJobMgr(mgr);
    EXPECT_EQ(count.load(), 2000u);
    EXPECT_EQ(Platform::CountThreadsNamed("JobWorker"), 0u);
}

// ---- Deferred manager --------------------------------------------------------------

TEST(DeferredJobMgr, RunsNothingUntilWaitedFor) {
    ManagerOwner owner(CreateDeferredJobMgr());
    JobMgr* mgr = owner.mgr;
    EXPECT_EQ(mgr->GetMode(), JobMgr::kModeDeferred);
    EXPECT_EQ(mgr->GetWorkerCount(), 0u);
    std::atomic<uint32> count{0};
    JobCounter* counter = mgr->AllocCounter();
    for (int i = 0; i < 40; ++i) SubmitCount(mgr, counter, &count);  // several node blocks
    EXPECT_EQ(count.load(), 0u);
    // Polls: false three times, the jobs run on the fourth call.
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_FALSE(mgr->WaitCounter(counter, 0));
        EXPECT_EQ(count.load(), 0u);
    }
    EXPECT_TRUE(mgr->WaitCounter(counter, 0));
    EXPECT_EQ(counter, nullptr);
    EXPECT_EQ(count.load(), 40u);

    // Wait runs them in submission order on the waiting thread.
    JobSeen seen[3];
    counter = mgr->AllocCounter();
    for (JobSeen& s : seen) SubmitRecord(mgr, counter, &s);
    EXPECT_EQ(seen[0].runs.load(), 0u);
    mgr->Wait(counter);
    for (JobSeen& s : seen) {
        EXPECT_EQ(s.runs.load(), 1u);
        EXPECT_EQ(s.threadId, Platform::GetCurrentThreadId());
    }
}

TEST(DeferredJobMgr, CountersWithEmptyQueuesAreHandedOutAgain) {
    ManagerOwner owner(CreateDeferredJobMgr());
    JobMgr* mgr = owner.mgr;
    std::atomic<uint32> count{0};
    JobCounter* busy[16];
    for (auto& c : busy) {
        c = mgr->AllocCounter();
        ASSERT_NE(c, nullptr);
        SubmitCount(mgr, c, &count);
    }
    EXPECT_EQ(mgr->AllocCounter(), nullptr);  // every queue holds a job
    mgr->Wait(busy[0]);
    JobCounter* free = mgr->AllocCounter();
    EXPECT_NE(free, nullptr);
    EXPECT_NE(mgr->AllocCounter(), nullptr);  // free has no job yet: handed out again
    for (auto& c : busy) mgr->Wait(c);
    EXPECT_EQ(count.load(), 16u);
}

TEST(DeferredJobMgr, IsTheProcessDefault) {
    ReleaseJobMgr();
    JobMgr* mgr = GetJobMgr();
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->GetMode(), JobMgr::kModeDeferred);
    DestroyJobMgr(mgr);  // the process-wide instance is never destroyed
    EXPECT_EQ(GetJobMgr(), mgr);
}

// ---- Registry and kernels --------------------------------------------------------

TEST(JobRegistry, EngineKernelsByExactName) {
    RegisterJobKernels();
    RegisterJobKernels();  // once only
    const char* names[] = {"AnimComputeFrame", "ApplyColorCorrection", "ByteCheckSum", "Decompress",
                           "Defragmentation", "FragProgPatch", "LightPreVis", "MathTestJob0", "MathTestJob1",
                           "MathTestJob2", "MemCpy", "SimulateFreezeParticles", "SimulateParticles", "Skinning"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const JobType* type = FindJobType(name);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->mName, name);
        EXPECT_NE(type->mKernel, nullptr);
        EXPECT_EQ(type->mReserved0, 0);
        EXPECT_EQ(type->mReserved1, 1);
        EXPECT_EQ(JobMgr::FindJobType(name), type);
    }
    EXPECT_EQ(FindJobType("mathtestjob0"), nullptr);
    EXPECT_EQ(FindJobType("Nope"), nullptr);
    EXPECT_EQ(FindJobType(nullptr), nullptr);
    EXPECT_EQ(FindJobType("MathTestJob1")->mKernel, FindJobType("MathTestJob0")->mKernel);

    static JobType mine = {"ModuleJob", &CountKernel, 0, 0};
    static JobType clash = {"MemCpy", &CountKernel, 0, 0};
    EXPECT_TRUE(RegisterJobType(&mine));
    EXPECT_FALSE(RegisterJobType(&mine));
    EXPECT_FALSE(RegisterJobType(&clash));
    EXPECT_EQ(FindJobType("ModuleJob"), &mine);
    EXPECT_NE(FindJobType("MemCpy"), &clash);
}

TEST(JobKernels, MemCpy) {
    const uint32 counts[] = {0, 1, 15, 16, 100, 101};
    for (uint32 n : counts) {
        SCOPED_TRACE(n);
        uint8 source[128], destination[128];
        for (uint32 i = 0; i < 128; ++i) {
            source[i] = uint8(i + 1);
            destination[i] = 0xEE;
        }
        const uint64 params[3] = {JobParamFromPointer(destination), JobParamFromPointer(source), n};
        EXPECT_EQ(KernelMemCpy(0, nullptr, nullptr, 0, nullptr, nullptr, 3, params), 0);
        EXPECT_EQ(std::memcmp(destination, source, n), 0);
        EXPECT_EQ(destination[n], 0xEE);
    }
    EXPECT_EQ(KernelMemCpy(0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), 0);  // no parameters
}

TEST(JobKernels, ByteCheckSum) {
    uint32 result = 0;
    void* out[1] = {&result};
    uint32 outSize[1] = {4};

    const uint8 bytes[4] = {10, 20, 30, 40};
    const void* in[1] = {bytes};
    const uint32 inSize[1] = {4};
    const uint64 three[3] = {5, 1, 3};
    KernelByteCheckSum(1, out, outSize, 1, in, inSize, 3, three);
    EXPECT_EQ(result, 55u);

    const uint64 outside[3] = {5, 1, 400};  // clipped to the input
    KernelByteCheckSum(1, out, outSize, 1, in, inSize, 3, outside);
    EXPECT_EQ(result, 95u);

    const uint64 addressed[3] = {1, JobParamFromPointer(bytes + 2), 2};  // no input: an address range
    KernelByteCheckSum(1, out, outSize, 0, nullptr, nullptr, 3, addressed);
    EXPECT_EQ(result, 71u);

    const uint64 two[2] = {9, 1};
    KernelByteCheckSum(1, out, outSize, 1, in, inSize, 2, two);
    EXPECT_EQ(result, 9u);

    uint32 words[3] = {3, 1, 2};
    const uint64 descriptor[2] = {JobParamFromPointer(words), 3};
    const void* arrayIn[1] = {descriptor};
    const uint32 arraySize[1] = {16};
    const uint64 one[1] = {7};
    KernelByteCheckSum(1, out, outSize, 1, arrayIn, arraySize, 1, one);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(words[0], 6u);
    EXPECT_EQ(words[1], 4u);
    EXPECT_EQ(words[2], 2u);
}

TEST(JobKernels, SmallTestKernelsThroughTheManagers) {
    RegisterJobKernels();
    uint32 word = 0;
    void* out[1] = {&word};
    uint32 sizes[1] = {64};
    EXPECT_EQ(RunJobNow(FindJobType("FragProgPatch"), 1, out, sizes, 0, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(sizes[0], 0u);
    sizes[0] = 4;
    RunJobNow(FindJobType("MathTestJob2"), 1, out, sizes, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(word, 0x80088008u);

    ManagerOwner owner(CreateJobMgr(2));
    uint32 results[8] = {};
    JobCounter* counter = owner.mgr->AllocCounter();
    for (uint32& r : results) owner.mgr->SubmitOne(counter, FindJobType("MathTestJob0"), &r, 4, nullptr, 0);
    owner.mgr->Wait(counter);
    for (uint32 r : results) EXPECT_EQ(r, 0x80088008u);
    EXPECT_EQ(RunJobNow(nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), 0);
}
