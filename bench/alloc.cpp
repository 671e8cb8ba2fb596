// Engine heap against the C library's malloc for small blocks, in one run.
//   Pair:  allocate and free one block of a fixed size, over and over.
//   Batch: allocate 1000 blocks of mixed small sizes, then free them in a
//          shuffled order (blocks go through the bins, not only the last one).
//   Mix:   each thread keeps 512 slots and, at random, frees a slot's block
//          or fills the slot with a block of a random small size (8..1024
//          bytes); blocks are also freed by the thread that did not allocate
//          them (every 64th step a block is swapped with a shared pool).
//   Churn: each thread keeps 512 live blocks of 8..256 bytes and replaces a
//          random one at every step (frees it, allocates a block of a new
//          random size); no block leaves its thread. Run at 1, 2, 4, 6 and 8
//          threads, the rows show whether the threads' blocks stay apart
//          (blocks of two threads on one cache line slow both down).
// Both allocators skip their locking while the process has one thread. The
// "Threaded" runs come last: they first start an idle thread, so from then on
// every call takes the locks as in the running engine; "/threads:N" runs N
// threads at once. A third allocator, mimalloc (Debian's libmimalloc-dev), is
// loaded at run time as a reference when installed; its rows are skipped with
// a note otherwise. It is loaded with its symbols kept local, so the C library's
// malloc stays the one "SystemHeap" measures.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <type_traits>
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

struct Mimalloc {
    void* (*alloc)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
    Mimalloc() {
#ifdef NS_MIMALLOC_LIBRARY
        void* lib = dlopen(NS_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#else
        void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
#endif
        if (!lib) return;
        alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "mi_malloc"));
        release = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
        if (!alloc || !release) alloc = nullptr;
    }
};
const Mimalloc& GetMimalloc() {
    static Mimalloc mi;
    return mi;
}
struct MiHeap {
    static void* Alloc(size_t n) { return GetMimalloc().alloc(n); }
    static void Free(void* p) { GetMimalloc().release(p); }
};

template <class Heap>
bool Available(benchmark::State& state) {
    if constexpr (std::is_same_v<Heap, MiHeap>) {
        if (!GetMimalloc().alloc) {
            state.SkipWithError("skipped: mimalloc is not installed (libmimalloc-dev)");
            return false;
        }
    }
    return true;
}

template <class Heap>
void Pair(benchmark::State& state) {
    if (!Available<Heap>(state)) return;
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
    if (!Available<Heap>(state)) return;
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

// Blocks handed between threads in Mix (freed by whichever thread takes them).
template <class Heap>
struct SharedPool {
    std::mutex mutex;
    std::vector<void*> blocks = std::vector<void*>(64, nullptr);
    ~SharedPool() {
        for (void* b : blocks)
            if (b) Heap::Free(b);
    }
};

template <class Heap>
void Mix(benchmark::State& state) {
    if (!Available<Heap>(state)) return;
    static SharedPool<Heap> pool;
    std::mt19937 rng(1234 + state.thread_index());
    std::vector<void*> slots(512, nullptr);
    uint64_t step = 0;
    for (auto _ : state) {
        uint32_t r = rng();
        void*& slot = slots[r & 511];
        if (slot) {
            Heap::Free(slot);
            slot = nullptr;
        } else {
            slot = Heap::Alloc(8 + (r >> 9) % 1017);
            benchmark::DoNotOptimize(slot);
        }
        if ((++step & 63) == 0 && slot) {
            std::lock_guard<std::mutex> lock(pool.mutex);
            std::swap(slot, pool.blocks[(r >> 20) & 63]);
        }
    }
    for (void* b : slots)
        if (b) Heap::Free(b);
    state.SetItemsProcessed(state.iterations());
}

template <class Heap>
void Churn(benchmark::State& state) {
    if (!Available<Heap>(state)) return;
    std::mt19937 rng(777 + state.thread_index());
    std::vector<void*> slots(512);
    for (void*& s : slots) s = Heap::Alloc(8 + rng() % 249);
    for (auto _ : state) {
        const uint32_t r = rng();
        void*& slot = slots[r & 511];
        Heap::Free(slot);
        slot = Heap::Alloc(8 + (r >> 9) % 249);
        benchmark::DoNotOptimize(slot);
        static_cast<char*>(slot)[0] = char(r);  // the owner touches its block, as users do
    }
    for (void* s : slots) Heap::Free(s);
    state.SetItemsProcessed(state.iterations());
}

void ChurnThreads(benchmark::internal::Benchmark* b) {
    for (int threads : {1, 2, 4, 6, 8}) b->Threads(threads);
    b->UseRealTime();
}

}  // namespace

BENCHMARK_TEMPLATE(Pair, EngineHeap)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(Pair, SystemHeap)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(Pair, MiHeap)->Arg(64);
BENCHMARK_TEMPLATE(Batch, EngineHeap);
BENCHMARK_TEMPLATE(Batch, SystemHeap);
BENCHMARK_TEMPLATE(PairThreaded, EngineHeap)->Arg(64);
BENCHMARK_TEMPLATE(PairThreaded, SystemHeap)->Arg(64);
BENCHMARK_TEMPLATE(PairThreaded, MiHeap)->Arg(64);
BENCHMARK_TEMPLATE(BatchThreaded, EngineHeap);
BENCHMARK_TEMPLATE(BatchThreaded, SystemHeap);
BENCHMARK_TEMPLATE(Batch, EngineHeap)->Threads(4);
BENCHMARK_TEMPLATE(Batch, SystemHeap)->Threads(4);
BENCHMARK_TEMPLATE(Batch, MiHeap)->Threads(4);
BENCHMARK_TEMPLATE(Mix, EngineHeap)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK_TEMPLATE(Mix, SystemHeap)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK_TEMPLATE(Mix, MiHeap)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK_TEMPLATE(Churn, EngineHeap)->Apply(ChurnThreads);
BENCHMARK_TEMPLATE(Churn, SystemHeap)->Apply(ChurnThreads);
BENCHMARK_TEMPLATE(Churn, MiHeap)->Apply(ChurnThreads);
