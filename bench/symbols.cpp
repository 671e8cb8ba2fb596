// Interning names that are already in the symbol table: the cache path (a few
// recently used names) and the block-search path (many names), with the
// number of engine allocations made during the timed loop as a counter
// (expected: 0).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Base/Memory.h"
#include "Base/Symbol.h"

namespace {

std::vector<std::string> MakeNames(int count, const char* prefix) {
    std::vector<std::string> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i * 2654435761u % 1000003u));
    for (const std::string& n : names) Symbol s(n.c_str());  // intern once
    return names;
}

size_t EngineAllocations() {
    MemStats stats{};
    MemGetStats(nullptr, &stats);
    return stats.totalAllocs;
}

void Run(benchmark::State& state, const std::vector<std::string>& names) {
    const size_t before = EngineAllocations();
    size_t i = 0;
    for (auto _ : state) {
        Symbol s(names[i].c_str());
        benchmark::DoNotOptimize(s.c_str());
        if (++i == names.size()) i = 0;
    }
    state.counters["engine_allocs"] = double(EngineAllocations() - before);
    state.SetItemsProcessed(state.iterations());
}

// A handful of names: answered by the most-recently-used caches.
void BM_InternKnownCached(benchmark::State& state) {
    static const std::vector<std::string> names = MakeNames(4, "Cached");
    Run(state, names);
}
BENCHMARK(BM_InternKnownCached);

// Scope texts (ending in '/') go through the scope cache.
void BM_InternKnownScope(benchmark::State& state) {
    static const std::vector<std::string> names = {"/Layer1/", "/QV/Types/Game/", "/NE/Types/Engine/"};
    for (const std::string& n : names) Symbol s(n.c_str());
    Run(state, names);
}
BENCHMARK(BM_InternKnownScope);

// Many names cycled: every lookup misses the caches and searches the blocks.
void BM_InternKnownSearched(benchmark::State& state) {
    static std::vector<std::vector<std::string>> sets;
    const int count = int(state.range(0));
    sets.push_back(MakeNames(count, ("Searched" + std::to_string(count) + "_").c_str()));
    Run(state, sets.back());
}
BENCHMARK(BM_InternKnownSearched)->Arg(1000)->Arg(100000);

// Symbol comparison, for scale: one pointer comparison.
void BM_CompareSymbols(benchmark::State& state) {
    const Symbol a("/QV/Types/Game/Door"), b("/QV/Types/Game/Door");
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_CompareSymbols);

}  // namespace
