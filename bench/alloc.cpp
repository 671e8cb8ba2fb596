// Engine heap against the C library's malloc for small blocks, in one run.
//   Pair:  allocate and free one block of a fixed size, over and over.
//   Batch: allocate 1000 blocks of mixed small sizes, then free them in a
//          shuffled order (blocks go through the bins, not only the last one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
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

}  // namespace

BENCHMARK_TEMPLATE(Pair, EngineHeap)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(Pair, SystemHeap)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(Batch, EngineHeap);
BENCHMARK_TEMPLATE(Batch, SystemHeap);
BENCHMARK_TEMPLATE(Batch, EngineHeap)->Threads(4);
BENCHMARK_TEMPLATE(Batch, SystemHeap)->Threads(4);
