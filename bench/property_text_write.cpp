// Property text writing throughput: a generated level of entities (each with
// numbers, strings, compound values, a list and a list of objects) written
// as one document in the pretty, compact and annotated layouts. Reported as
// bytes of text per second (MB/s) with the document size as a counter.
#include <benchmark/benchmark.h>

#include "Base/Array.h"
#include "Base/Math/Euler.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

namespace {

struct Socket {
    Symbol mBone;
    Vector mOffset;
    float mRadius = 0.25f;
    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mBone, "Bone the socket follows");
        NS_PROPERTY(ar, mOffset, "Offset from the bone");
        NS_PROPERTY(ar, mRadius, "Radius", PropRange(0, 10));
    }
};

struct Entity {
    int32 mInstance = 0;
    String mName;
    Symbol mMesh;
    Vector mPosition;
    Quaternion mRotation;
    Euler mAngles;
    Color mTint{200, 180, 160, 255};
    Range mDelay{0.5f, 2.0f};
    float mMass = 12.5f;
    bool mVisible = true;
    int32 mKind = 1;
    uint64 mFlags = 0x123456789ull;
    Array<Symbol> mTags;
    Array<Socket> mSockets;

    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mInstance, "Instance number");
        NS_PROPERTY(ar, mName, "Name shown in the editor");
        NS_PROPERTY(ar, mMesh, "Mesh");
        NS_PROPERTY(ar, mPosition, "Position");
        NS_PROPERTY(ar, mRotation, "Rotation");
        NS_PROPERTY(ar, mAngles, "Angles");
        NS_PROPERTY(ar, mTint, "Tint");
        NS_PROPERTY(ar, mDelay, "Delay");
        NS_PROPERTY(ar, mMass, "Mass", PropRange(0, 1000));
        NS_PROPERTY(ar, mVisible, "Visible");
        NS_PROPERTY(ar, mKind, "Kind", PropEnum("KIND_STATIC, KIND_DYNAMIC, KIND_TRIGGER"));
        NS_PROPERTY(ar, mFlags, "Flags");
        NS_PROPERTY(ar, mTags, "Tags");
        static PropertyDecl sockets = PropertyDecl::Member("mSockets", "Sockets");
        ar.SetPropertyName(&sockets);
        SerializeRecordArray2(ar, mSockets, true);
    }
};

struct Level {
    Array<Entity> mEntities;

    explicit Level(int32 count) {
        mEntities.Resize(size_t(count));
        for (int32 i = 0; i < count; ++i) {
            Entity& e = mEntities[size_t(i)];
            e.mInstance = i;
            e.mName = String("Crate number ") + i;
            e.mMesh = Symbol("/Meshes/Props/Crate_Large");
            e.mPosition = Vector(float(i) * 1.5f, 0.25f * float(i % 7), -3.75f, 0.0f);
            e.mRotation = Quaternion(0.0f, 0.707107f, 0.0f, 0.707107f);
            e.mAngles = Euler(90.0f, float(i % 30), 0.0f);
            e.mKind = i % 3;
            e.mTags.PushBack(Symbol("Breakable"));
            e.mTags.PushBack(Symbol("Physics"));
            e.mSockets.Resize(2);
            e.mSockets[0].mBone = Symbol("Root");
            e.mSockets[1].mBone = Symbol("Lid");
            e.mSockets[1].mOffset = Vector(0.0f, 0.5f, 0.0f, 0.0f);
        }
    }

    void Serialize(Archive& ar) {
        static PropertyDecl entities = PropertyDecl::Member("mEntities", "Entities");
        ar.SetPropertyName(&entities);
        SerializeRecordArray2(ar, mEntities, true);
    }
};

void WriteLevel(benchmark::State& state, uint32 options) {
    Level level(int32(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        PropertyTextWriter writer(options);
        writer.Begin();
        level.Serialize(writer);
        writer.Finish();
        bytes = writer.GetText().Length();
        benchmark::DoNotOptimize(writer.GetText().CStr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["text_bytes"] = double(bytes);
}

// The same with one writer whose text storage is kept from run to run: the
// cost of the formatting alone, without growing and first touching the text.
void BM_WritePrettyReused(benchmark::State& state) {
    Level level(int32(state.range(0)));
    PropertyTextWriter writer(PTF_WRITE_ALL | PTF_PRETTY);
    size_t bytes = 0;
    for (auto _ : state) {
        writer.ClearText();
        writer.Begin();
        level.Serialize(writer);
        writer.Finish();
        bytes = writer.GetText().Length();
        benchmark::DoNotOptimize(writer.GetText().CStr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["text_bytes"] = double(bytes);
}

void BM_WritePretty(benchmark::State& state) { WriteLevel(state, PTF_WRITE_ALL | PTF_PRETTY); }
void BM_WriteCompact(benchmark::State& state) { WriteLevel(state, PTF_WRITE_ALL); }
void BM_WriteAnnotated(benchmark::State& state) { WriteLevel(state, PTF_WRITE_ALL | PTF_PRETTY | PTF_ANNOTATE); }

}  // namespace

BENCHMARK(BM_WritePretty)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyReused)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAnnotated)->Arg(10000)->Unit(benchmark::kMillisecond);
