// Loading a string table of 1k, 10k and 100k entries from a localisation
// stream: the engine's table transfer against a hand-written loop that reads
// the same bytes into std::string records (goal: the engine within twice the
// loop), with the time per entry. Both load into the same table every time,
// so its storage is reused.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "resources/LocRecords.h"
#include "types/ByteArrayArchive.h"

namespace {

const ByteBuffer& TableBytes(uint32 entries) {
    static std::map<uint32, ByteBuffer> sTables;
    auto found = sTables.find(entries);
    if (found != sTables.end()) return found->second;
    ByteBuffer& bytes = sTables[entries];
    bytes = [entries] {
        LocTable table;
        table.name = Symbol("Menu");
        table.entries.Resize(entries);
        for (uint32 i = 0; i < entries; ++i) {
            LocEntry& e = table.entries[i];
            const std::string key = "Entry_" + std::to_string(i);
            e.name = Symbol(key.c_str());
            e.number = i;
            e.text = ("The text of entry " + std::to_string(i) + " with a |Name| placeholder").c_str();
            e.argumentCount = 1;
        }
        ByteBuffer out;
        ByteArrayWriter writer;
        writer.Begin(out);
        SerializeLocTable(writer, table);
        return out;
    }();
    return bytes;
}

void SetPerEntry(benchmark::State& state, uint32 entries) {
    state.SetItemsProcessed(int64_t(state.iterations()) * entries);
    state.counters["per_entry"] =
        benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadTableEngine(benchmark::State& state) {
    const uint32 kEntries = uint32(state.range(0));
    const ByteBuffer& bytes = TableBytes(kEntries);
    LocTable table;
    for (auto _ : state) {
        ByteArrayReader reader;
        reader.SetBuffer(bytes);
        SerializeLocTable(reader, table);
        benchmark::DoNotOptimize(table.entries.Data());
    }
    SetPerEntry(state, kEntries);
}
BENCHMARK(BM_LoadTableEngine)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

struct PlainEntry {
    std::string name;
    uint32_t number = 0;
    std::string text;
    uint32_t arguments = 0;
    bool bad = false;
};

uint32_t Word(const uint8* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void BM_LoadTableHandLoop(benchmark::State& state) {
    const uint32 kEntries = uint32(state.range(0));
    const ByteBuffer& bytes = TableBytes(kEntries);
    std::vector<PlainEntry> entries;
    std::string tableName;
    for (auto _ : state) {
        const uint8* p = bytes.Data();
        const uint8* end = p + bytes.Size();
        tableName.assign(reinterpret_cast<const char*>(p + 4), Word(p));
        p += 4 + Word(p);
        p += 4;  // number
        const uint32_t count = Word(p);
        p += 4;
        entries.clear();
        entries.resize(count);
        for (PlainEntry& e : entries) {
            if (end - p < 17) break;
            uint32_t n = Word(p);
            e.name.assign(reinterpret_cast<const char*>(p + 4), n);
            p += 4 + n;
            e.number = Word(p);
            p += 4;
            n = Word(p);
            e.text.assign(reinterpret_cast<const char*>(p + 4), n);
            p += 4 + n;
            e.arguments = Word(p);
            p += 4;
            e.bad = *p++ != 0;
        }
        benchmark::DoNotOptimize(entries.data());
        benchmark::DoNotOptimize(tableName.data());
    }
    SetPerEntry(state, kEntries);
}
BENCHMARK(BM_LoadTableHandLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
