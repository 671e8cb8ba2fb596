// The cost of one empty job through the job system: submit, run, wait.
// Compared with calling the same kernel inline (RunJobNow).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Base/Job.h"
#include "Base/JobKernel.h"

namespace {

NS_JOB_KERNEL(EmptyKernel) { return 0; }

JobType gEmpty = {"BenchEmpty", &EmptyKernel, 0, 0};

// Batches of `batch` empty jobs on one counter, then one Wait; the second
// argument is the processor count the manager is made for (0: this machine's).
void BM_ThreadedJobs(benchmark::State& state) {
    const uint32 batch = uint32(state.range(0));
    JobMgr* mgr = CreateJobMgr(uint32(state.range(1)));
    for (auto _ : state) {
        JobCounter* counter = mgr->AllocCounter();
        for (uint32 i = 0; i < batch; ++i)
            mgr->Submit(counter, &gEmpty, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
        mgr->Wait(counter);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.counters["workers"] = mgr->GetWorkerCount();
    DestroyJobMgr(mgr);
}
// Batches of 1, 16 and 1000 on managers with one worker (2 processors),
// three workers (4) and one per processor but one (0: this machine's).
BENCHMARK(BM_ThreadedJobs)
    ->ArgsProduct({{1, 16, 256, 1000}, {2, 4, 0}})
    ->UseRealTime();

// One job at a time, each round trip (submit, run, wait) timed on its own:
// the median and the 90th and 99th percentiles of the trips, in nanoseconds,
// on managers with one worker (2 processors) and three (4).
void BM_JobRoundTrip(benchmark::State& state) {
    JobMgr* mgr = CreateJobMgr(uint32(state.range(0)));
    std::vector<double> trips;
    trips.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        JobCounter* counter = mgr->AllocCounter();
        mgr->Submit(counter, &gEmpty, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
        mgr->Wait(counter);
        const auto end = std::chrono::steady_clock::now();
        if (trips.size() < trips.capacity()) trips.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    if (!trips.empty()) {
        const auto at = [&trips](double q) {
            const size_t i = std::min(trips.size() - 1, size_t(q * double(trips.size())));
            std::nth_element(trips.begin(), trips.begin() + ptrdiff_t(i), trips.end());
            return trips[i];
        };
        state.counters["p50_ns"] = at(0.5);
        state.counters["p90_ns"] = at(0.9);
        state.counters["p99_ns"] = at(0.99);
    }
    state.counters["workers"] = mgr->GetWorkerCount();
    DestroyJobMgr(mgr);
}
BENCHMARK(BM_JobRoundTrip)->Arg(2)->Arg(4)->UseRealTime();

// BEGIN batch submit
// The same batches queued with one SubmitBatch call each.
void BM_ThreadedJobBatches(benchmark::State& state) {
    const uint32 batch = uint32(state.range(0));
    JobMgr* mgr = CreateJobMgr(uint32(state.range(1)));
    for (auto _ : state) {
        JobCounter* counter = mgr->AllocCounter();
        mgr->SubmitBatch(counter, &gEmpty, batch, 0, nullptr);
        mgr->Wait(counter);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.counters["workers"] = mgr->GetWorkerCount();
    DestroyJobMgr(mgr);
}
BENCHMARK(BM_ThreadedJobBatches)->ArgsProduct({{1, 16, 1000}, {2, 4, 0}})->UseRealTime();
// END batch submit

// The same through the deferred manager (everything runs in Wait).
void BM_DeferredJobs(benchmark::State& state) {
    const uint32 batch = uint32(state.range(0));
    JobMgr* mgr = CreateDeferredJobMgr();
    for (auto _ : state) {
        JobCounter* counter = mgr->AllocCounter();
        for (uint32 i = 0; i < batch; ++i)
            mgr->Submit(counter, &gEmpty, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
        mgr->Wait(counter);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    DestroyJobMgr(mgr);
}
BENCHMARK(BM_DeferredJobs)->Arg(1000);

// The same work inline.
void BM_InlineJobs(benchmark::State& state) {
    const uint32 batch = uint32(state.range(0));
    for (auto _ : state) {
        for (uint32 i = 0; i < batch; ++i)
            benchmark::DoNotOptimize(RunJobNow(&gEmpty, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
}
BENCHMARK(BM_InlineJobs)->Arg(1000);

}  // namespace
