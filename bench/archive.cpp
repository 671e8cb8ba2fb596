// Compiled property data: writing a record of typical members into a byte
// array that already has room, and replaying it into a record, with the
// number of engine allocations made during the timed loop as a counter
// (expected: 0 for writing into a reused buffer and for reading).
#include <benchmark/benchmark.h>

#include "Base/Memory.h"
#include "types/ByteArrayArchive.h"
#include "types/Serializers.h"

namespace {

struct Sample {
    float mSpeed = 3.5f;
    int32 mCount = 12;
    bool mEnabled = true;
    uint64 mMask = 0x1234;
    Vector mOffset = Vector(1, 2, 3, 0);
    Quaternion mTurn;
    Color mTint = Color(1, 2, 3, 4);
    Range mDelay = Range(0.5f, 1.0f);
    Symbol mSound = Symbol("Footstep");
    String mLabel = String("A label of moderate length");
    int32 mKind = 1;

    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mSpeed, "", PropRange(0, 10));
        NS_PROPERTY(ar, mCount, "");
        NS_PROPERTY(ar, mEnabled, "");
        NS_PROPERTY(ar, mMask, "");
        NS_PROPERTY(ar, mOffset, "");
        NS_PROPERTY(ar, mTurn, "");
        NS_PROPERTY(ar, mTint, "");
        NS_PROPERTY(ar, mDelay, "");
        NS_PROPERTY(ar, mSound, "");
        NS_PROPERTY(ar, mLabel, "");
        NS_PROPERTY(ar, mKind, "", PropEnum("K_A, K_B, K_C"));
    }
};

size_t EngineAllocations() {
    MemStats stats{};
    MemGetStats(nullptr, &stats);
    return stats.totalAllocs;
}

void BM_WriteRecord(benchmark::State& state) {
    Sample sample;
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    sample.Serialize(writer);  // sizes the buffer once
    const size_t before = EngineAllocations();
    for (auto _ : state) {
        writer.Begin(buffer);
        sample.Serialize(writer);
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.counters["allocs"] = double(EngineAllocations() - before);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.Size()));
}
BENCHMARK(BM_WriteRecord);

void BM_ReadRecord(benchmark::State& state) {
    Sample sample;
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    sample.Serialize(writer);
    Sample target;
    ByteArrayReader reader;
    reader.SetBuffer(buffer);
    target.Serialize(reader);  // the label's storage is sized once
    const size_t before = EngineAllocations();
    for (auto _ : state) {
        reader.SetBuffer(buffer);
        target.Serialize(reader);
        benchmark::DoNotOptimize(target.mSpeed);
    }
    state.counters["allocs"] = double(EngineAllocations() - before);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.Size()));
}
BENCHMARK(BM_ReadRecord);

}  // namespace
