// Text building costs: appending to a String (growth rule: new heap blocks per
// text), short texts that stay inline, StringStream number formatting, and a
// log message that its channel filters out (should cost next to nothing).
#include <benchmark/benchmark.h>

#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/String.h"

namespace {

size_t EngineAllocations() {
    MemStats stats{};
    MemGetStats(nullptr, &stats);
    return stats.totalAllocs;
}

void BM_StringAppendChars(benchmark::State& state) {
    const int64_t length = state.range(0);
    const size_t before = EngineAllocations();
    for (auto _ : state) {
        String s;
        for (int64_t i = 0; i < length; ++i) s.AppendChar(char('a' + i % 26));
        benchmark::DoNotOptimize(s.mData);
    }
    state.counters["new blocks/text"] =
        double(EngineAllocations() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_StringAppendChars)->Arg(15)->Arg(64)->Arg(1024)->Arg(16384);

void BM_StringCopyShort(benchmark::State& state) {
    const String source("ShortName");
    for (auto _ : state) {
        String copy(source);
        benchmark::DoNotOptimize(copy.mData);
    }
}
BENCHMARK(BM_StringCopyShort);

void BM_StringStreamNumbers(benchmark::State& state) {
    for (auto _ : state) {
        StringStream s;
        s.Width(8, true) << 12345 << " " << 0.25f << " " << uint64(1) << "\n";
        benchmark::DoNotOptimize(s.mData);
    }
}
BENCHMARK(BM_StringStreamNumbers);

void BM_LogFilteredOut(benchmark::State& state) {
    static LogChannel channel("Bench");
    channel.mFilterLevel = kLogInfo;
    for (auto _ : state) channel.Begin(kLogDebug) << "dropped " << 42 << "\n";
}
BENCHMARK(BM_LogFilteredOut);

}  // namespace
