// Loading a string table of 50,000 entries from a localisation stream: the
// engine's table transfer against a hand-written loop that reads the same
// bytes into std::string records (goal: the engine within twice the loop).
// Both load into the same table every time, so its storage is reused.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "resources/LocRecords.h"
#include "types/ByteArrayArchive.h"

namespace {

constexpr uint32 kEntries = 50000;

const ByteBuffer& TableBytes() {
    static ByteBuffer bytes = [] {
        LocTable table;
        table.name = Symbol("Menu");
        table.entries.Resize(kEntries);
        for (uint32 i = 0; i < kEntries; ++i) {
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

void BM_LoadTableEngine(benchmark::State& state) {
    const ByteBuffer& bytes = TableBytes();
    LocTable table;
    for (auto _ : state) {
        ByteArrayReader reader;
        reader.SetBuffer(bytes);
        SerializeLocTable(reader, table);
        benchmark::DoNotOptimize(table.entries.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_LoadTableEngine)->Unit(benchmark::kMillisecond);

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
    const ByteBuffer& bytes = TableBytes();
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
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_LoadTableHandLoop)->Unit(benchmark::kMillisecond);

}  // namespace
