// Strong-handle copy and release: SmartPtr against std::shared_ptr.
#include <benchmark/benchmark.h>

#include <memory>

#include "Base/SmartPtr.h"

namespace {

struct Payload {
    virtual ~Payload() = default;
    int mValue = 1;
};

// One copy and one release of a strong handle per iteration.
void BM_SmartPtrCopyRelease(benchmark::State& state) {
    static SmartPtr<Payload> shared;
    if (state.thread_index() == 0) shared = MakeSmart<Payload>();
    for (auto _ : state) {
        SmartPtr<Payload> copy = shared;
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();  // the count must really be raised and dropped
    }
    if (state.thread_index() == 0) shared.Reset();
}

void BM_SharedPtrCopyRelease(benchmark::State& state) {
    static std::shared_ptr<Payload> shared;
    if (state.thread_index() == 0) shared = std::make_shared<Payload>();
    for (auto _ : state) {
        std::shared_ptr<Payload> copy = shared;
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
    if (state.thread_index() == 0) shared.reset();
}

// Eight copies held at once, then released (keeps several counts in flight).
void BM_SmartPtrCopyRelease8(benchmark::State& state) {
    SmartPtr<Payload> shared = MakeSmart<Payload>();
    for (auto _ : state) {
        SmartPtr<Payload> c[8] = {shared, shared, shared, shared, shared, shared, shared, shared};
        benchmark::DoNotOptimize(c);
        benchmark::ClobberMemory();
    }
}

void BM_SharedPtrCopyRelease8(benchmark::State& state) {
    std::shared_ptr<Payload> shared = std::make_shared<Payload>();
    for (auto _ : state) {
        std::shared_ptr<Payload> c[8] = {shared, shared, shared, shared, shared, shared, shared, shared};
        benchmark::DoNotOptimize(c);
        benchmark::ClobberMemory();
    }
}

// Creating and dropping an object with its handle (node from the pool).
void BM_SmartPtrCreateRelease(benchmark::State& state) {
    for (auto _ : state) {
        SmartPtr<Payload> p = MakeSmart<Payload>();
        benchmark::DoNotOptimize(p.GetNode());
    }
}

void BM_SharedPtrCreateRelease(benchmark::State& state) {
    for (auto _ : state) {
        std::shared_ptr<Payload> p = std::make_shared<Payload>();
        benchmark::DoNotOptimize(p.get());
    }
}

}  // namespace

BENCHMARK(BM_SmartPtrCopyRelease);
BENCHMARK(BM_SharedPtrCopyRelease);
BENCHMARK(BM_SmartPtrCopyRelease8);
BENCHMARK(BM_SharedPtrCopyRelease8);
BENCHMARK(BM_SmartPtrCopyRelease)->Threads(4);
BENCHMARK(BM_SharedPtrCopyRelease)->Threads(4);
BENCHMARK(BM_SmartPtrCreateRelease);
BENCHMARK(BM_SharedPtrCreateRelease);
