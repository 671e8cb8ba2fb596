// Property text: reading a large generated level text (a list of entity
// records in pretty layout) into records, reported as bytes per second, with
// a reused reader and with a fresh one, and tokenising alone (Begin and
// Finish with nothing read). Goal: at least 50 MB/s.
#include <benchmark/benchmark.h>

#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/Serializers.h"

namespace {

struct LevelEntity {
    Symbol mType;
    String mName;
    Vector mPosition;
    Quaternion mRotation;
    float mScale = 1.0f;
    int32 mFlags = 0;
    uint32 mSeed = 0;
    bool mVisible = true;
    Color mTint;
    int32 mKind = 0;
    Array<Symbol> mTags;

    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mType, "");
        NS_PROPERTY(ar, mName, "");
        NS_PROPERTY(ar, mPosition, "");
        NS_PROPERTY(ar, mRotation, "");
        NS_PROPERTY(ar, mScale, "", PropRange(0.01f, 100.0f));
        NS_PROPERTY(ar, mFlags, "");
        NS_PROPERTY(ar, mSeed, "");
        NS_PROPERTY(ar, mVisible, "");
        NS_PROPERTY(ar, mTint, "");
        NS_PROPERTY(ar, mKind, "", PropEnum("KIND_STATIC, KIND_DYNAMIC, KIND_TRIGGER, KIND_LIGHT"));
        NS_PROPERTY(ar, mTags, "");
    }
};

struct Level {
    String mTitle;
    float mGravity = -9.8f;
    Array<LevelEntity> mEntities;

    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mTitle, "");
        NS_PROPERTY(ar, mGravity, "");
        static PropertyDecl entities = {PropertyDecl::kPlainName, "Entities", ""};
        ar.SetPropertyName(&entities);
        SerializeRecordArray2(ar, mEntities, true);
    }
};

void Indent(String& out, int32 depth) {
    for (int32 i = 0; i < depth * int32(kPropertyTextIndent); ++i) out.AppendChar(' ');
}

void Line(String& out, int32 depth, const char* name) {
    Indent(out, depth);
    out.AppendCStr(name);
    out.AppendChar('=');
}

// A level of `count` entities in the canonical pretty layout.
String MakeLevelText(uint32 count) {
    static const char* kKinds[] = {"KIND_STATIC", "KIND_DYNAMIC", "KIND_TRIGGER", "KIND_LIGHT"};
    static const char* kTypes[] = {"/NE/Types/Engine/StaticMesh", "/NE/Types/Engine/Light", "/QV/Types/Game/Door"};
    String out;
    out.Reserve(count * 420);
    out.AppendCStr("Title=\"Generated level\"\nGravity=-9.8\nEntities={\n");
    uint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (uint32 i = 0; i < count; ++i) {
        Indent(out, 1);
        out.AppendCStr("{\n");
        Line(out, 2, "Type");
        out.AppendCStr(kTypes[i % 3]);
        out.AppendChar('\n');
        Line(out, 2, "Name");
        out.AppendCStr("\"Entity ");
        AppendPropertyTextUInt(out, i);
        out.AppendCStr("\"\n");
        Line(out, 2, "Position");
        out.AppendChar('{');
        for (int c = 0; c < 3; ++c) {
            if (c) out.AppendChar(',');
            AppendPropertyTextFloat(out, float(int32(next() % 200000) - 100000) / 37.0f);
        }
        out.AppendCStr("}\n");
        Line(out, 2, "Rotation");
        out.AppendCStr("{0,0.707107,0,0.707107}\n");
        Line(out, 2, "Scale");
        AppendPropertyTextFloat(out, 0.5f + float(next() % 100) / 10.0f);
        out.AppendChar('\n');
        Line(out, 2, "Flags");
        AppendPropertyTextInt(out, int32(next() % 4096));
        out.AppendChar('\n');
        Line(out, 2, "Seed");
        AppendPropertyTextUInt(out, next());
        out.AppendChar('\n');
        Line(out, 2, "Visible");
        out.AppendCStr(i % 7 ? "1\n" : "0\n");
        Line(out, 2, "Tint");
        out.AppendCStr("{255,128,64,255}\n");
        Line(out, 2, "Kind");
        out.AppendCStr(kKinds[i % 4]);
        out.AppendChar('\n');
        Line(out, 2, "Tags");
        out.AppendCStr("{\n");
        Indent(out, 3);
        out.AppendCStr("Solid,\n");
        Indent(out, 3);
        out.AppendCStr("Zone");
        AppendPropertyTextUInt(out, i % 16);
        out.AppendChar('\n');
        Indent(out, 2);
        out.AppendCStr("}\n");
        Indent(out, 1);
        out.AppendCStr(i + 1 < count ? "},\n" : "}\n");
    }
    out.AppendCStr("}\n");
    return out;
}

const String& LevelText() {
    static const String text = MakeLevelText(20000);  // about 8 MB
    return text;
}

void BM_ReadLevelText(benchmark::State& state) {
    const String& text = LevelText();
    PropertyTextReader reader;
    Level level;
    for (auto _ : state) {
        reader.Begin(text, 0);
        level.SerializeProperties(reader);
        reader.Finish();
        if (reader.GetError() != kArchiveOk || level.mEntities.Size() != 20000) state.SkipWithError("level text did not read cleanly");
        benchmark::DoNotOptimize(level.mEntities.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.Length()));
    state.counters["MB"] = double(text.Length()) / 1e6;
}
BENCHMARK(BM_ReadLevelText)->Unit(benchmark::kMillisecond);

// As a one-off load does it: a new reader (and so a new node pool) each time.
void BM_ReadLevelTextFreshReader(benchmark::State& state) {
    const String& text = LevelText();
    Level level;
    for (auto _ : state) {
        PropertyTextReader reader;
        reader.Begin(text, PTF_LENIENT);
        level.SerializeProperties(reader);
        reader.Finish();
        benchmark::DoNotOptimize(level.mEntities.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.Length()));
}
BENCHMARK(BM_ReadLevelTextFreshReader)->Unit(benchmark::kMillisecond);

void BM_TokeniseLevelText(benchmark::State& state) {
    const String& text = LevelText();
    PropertyTextReader reader;
    for (auto _ : state) {
        reader.Begin(text, PTF_LENIENT);
        reader.Finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.Length()));
}
BENCHMARK(BM_TokeniseLevelText)->Unit(benchmark::kMillisecond);

}  // namespace
