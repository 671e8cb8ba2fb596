// Engine heap against the C library's malloc for small blocks, in one run.
//   Pair:  allocate and free one block of a fixed size, over and over.
//   Batch: allocate 1000 blocks of mixed small sizes, then free them in a
//          shuffled order (blocks go through the bins, not only the last one).
// Both allocators skip their locking while the process has one thread. The
// "Threaded" runs come last: they first start an idle thread, so from then on
// every call takes the locks as in the running engine; "/threads:4" runs four
// threads at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <random>
#include <vector>

#include "Base/Memory.h"

namespace {

NS_DEFINE_HEAP(gHeapBench, "Bench");

struct EngineHeap {
    static void* Alloc(size_t n) { return MemAlloc(&gHeapBench, n, true); }
    static void Free(void* p) { MemFree(&gHeapBench, p); }
};
struct SystemHeap {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

template <class Heap>
void Pair(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = Heap::Alloc(size);
        benchmark::DoNotOptimize(p);
        Heap::Free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

struct BatchPlan {
    std::vector<size_t> sizes;
    std::vector<size_t> freeOrder;
    explicit BatchPlan(size_t count) {
        std::mt19937 rng(42);
        for (size_t i = 0; i < count; ++i) sizes.push_back(8 + rng() % 249);
        for (size_t i = 0; i < count; ++i) freeOrder.push_back(i);
        std::shuffle(freeOrder.begin(), freeOrder.end(), rng);
    }
};

template <class Heap>
void Batch(benchmark::State& state) {
    static const BatchPlan plan(1000);
    std::vector<void*> blocks(plan.sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < plan.sizes.size(); ++i) blocks[i] = Heap::Alloc(plan.sizes[i]);
        benchmark::ClobberMemory();
        for (size_t i : plan.freeOrder) Heap::Free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(plan.sizes.size()));
}

// Leaves the process with a second thread for good (idle, asleep).
void StartIdleThread() {
    static bool started = [] {
        std::thread([] {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        return true;
    }();
    (void)started;
}

template <class Heap>
void PairThreaded(benchmark::State& state) {
    StartIdleThread();
    Pair<Heap>(state);
}

template <class Heap>
void BatchThreaded(benchmark::State& state) {
    StartIdleThread();
    Batch<Heap>(state);
}

}  // namespace

BENCHMARK_TEMPLATE(Pair, EngineHeap)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(Pair, SystemHeap)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(Batch, EngineHeap);
BENCHMARK_TEMPLATE(Batch, SystemHeap);
BENCHMARK_TEMPLATE(PairThreaded, EngineHeap)->Arg(64);
BENCHMARK_TEMPLATE(PairThreaded, SystemHeap)->Arg(64);
BENCHMARK_TEMPLATE(BatchThreaded, EngineHeap);
BENCHMARK_TEMPLATE(BatchThreaded, SystemHeap);
BENCHMARK_TEMPLATE(Batch, EngineHeap)->Threads(4);
BENCHMARK_TEMPLATE(Batch, SystemHeap)->Threads(4);
