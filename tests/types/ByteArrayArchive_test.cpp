#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Math/Euler.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "types/ArchiveServices.h"
#include "types/ByteArrayArchive.h"
#include "types/DependencyCollector.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/Serializers.h"

namespace {

std::vector<uint8> Bytes(const ByteBuffer& b) { return std::vector<uint8>(b.begin(), b.end()); }

template <class Fn>
std::vector<uint8> Write(Fn&& fn) {
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    fn(static_cast<Archive&>(writer));
    writer.End();
    return Bytes(buffer);
}

TEST(ByteArrayWriter, EncodesValuesLittleEndianFieldByField) {
    struct Case {
        const char* what;
        std::function<void(Archive&)> write;
        std::vector<uint8> bytes;
    };
    const Case cases[] = {
        {"String abc", [](Archive& a) { String s("abc"); a.SerializeString(s); }, {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"empty Symbol", [](Archive& a) { Symbol s; a.SerializeSymbol(s); }, {0, 0, 0, 0}},
        {"int64 1", [](Archive& a) { int64 v = 1; a.SerializeInt64(v); }, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"uint64 low word first",
         [](Archive& a) { uint64 v = 0x0102030405060708ull; a.SerializeUInt64(v); },
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"uint16 0x1234", [](Archive& a) { uint16 v = 0x1234; a.SerializeUInt16(v); }, {0x34, 0x12}},
        {"int32 -2", [](Archive& a) { int32 v = -2; a.SerializeInt32(v); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"float 1", [](Archive& a) { float v = 1.0f; a.SerializeFloat(v); }, {0, 0, 0x80, 0x3F}},
        {"bool", [](Archive& a) { bool v = true; a.SerializeBool(v); }, {1}},
        {"colour in memory order B G R A",
         [](Archive& a) { Color c(0x11, 0x22, 0x33, 0x44); a.SerializeColor(c); },
         {0x33, 0x22, 0x11, 0x44}},
        {"UInt64As32 of all ones",
         [](Archive& a) { uint64 v = ~0ull; a.SerializeUInt64As32(v); },
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Int64As32 keeps the low word",
         [](Archive& a) { int64 v = (int64(1) << 32) + 5; a.SerializeInt64As32(v); },
         {5, 0, 0, 0}},
        {"array size", [](Archive& a) { uint32 n = 2; a.SerializeArraySize(n); }, {2, 0, 0, 0}},
        {"names, infos, groups and blocks write nothing",
         [](Archive& a) {
             PropertyDecl decl{PropertyDecl::kMemberName, "mValue", "help"};
             PropertyInfo info(PropertyInfo::kBounded);
             a.SetPropertyName(&decl).SetPropertyInfo(&info).BeginGroup("G", 2).PushLevel(3);
             a.BeginBlock().EndBlock().PopLevel().EndGroup().PushQuiet().PopQuiet();
         },
         {}},
        {"vector4 as four floats",
         [](Archive& a) { Vector v(1, 0, 0, 0); SerializeVector(a, v); },
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Write(c.write), c.bytes) << c.what;
}

TEST(ByteArrayWriter, BeginEmptiesTheTargetAndPositionCountsBytes) {
    ByteBuffer buffer;
    buffer.Append("xyz", 3);
    ByteArrayWriter writer;
    EXPECT_TRUE(writer.Begin(buffer));
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(writer.GetPosition(), 0);
    int32 v = 7;
    writer.SerializeInt32(v);
    EXPECT_EQ(writer.GetPosition(), 4);

    PropertyDataArray data;
    writer.Begin(data);
    writer.SerializeInt32(v);
    EXPECT_EQ(data.Size(), 4u);
    EXPECT_EQ(buffer.Size(), 4u) << "the previous target is forgotten, not emptied again";
    writer.End();
    writer.SerializeInt32(v);  // no target: nothing happens
    EXPECT_EQ(data.Size(), 4u);
}

// One value of every kind, written then read back.
struct AllKinds {
    bool b = false;
    int8 i8 = 0;
    int16 i16 = 0;
    int32 i32 = 0;
    int64 i64 = 0;
    uint8 u8 = 0;
    uint16 u16 = 0;
    uint32 u32 = 0;
    uint64 u64 = 0;
    float f = 0;
    int64 i64as32 = 0;
    uint64 u64as32 = 0;
    String str;
    Symbol sym;
    ScopedPath path;
    ScopedName name;
    Color color;
    Vector vector;
    Quaternion rotation;
    Euler euler;
    Range range;
    Vector3 v3;
    int32 enumValue = 0;
    Array<Symbol> symbols;

    void Serialize(Archive& a) {
        a.SerializeBool(b).SerializeInt8(i8).SerializeInt16(i16).SerializeInt32(i32).SerializeInt64(i64);
        a.SerializeUInt8(u8).SerializeUInt16(u16).SerializeUInt32(u32).SerializeUInt64(u64).SerializeFloat(f);
        a.SerializeInt64As32(i64as32).SerializeUInt64As32(u64as32);
        a.SerializeString(str).SerializeSymbol(sym).SerializeScopedPath(path).SerializeScopedName(name);
        SerializeColor(a, color);
        SerializeVector(a, vector);
        SerializeRotation(a, rotation);
        SerializeEuler(a, euler);
        SerializeRange(a, range);
        SerializeVector3Info(a, v3);
        EnumValue e(&enumValue, 3, "K_A, K_B, K_C");
        a.SerializeEnum(e);
        SerializeSymbolArray(a, symbols, false);
    }
};

TEST(ByteArrayArchive, RoundTripsEveryValueKind) {
    AllKinds in;
    in.b = true;
    in.i8 = -5;
    in.i16 = -1234;
    in.i32 = -123456789;
    in.i64 = -1234567890123ll;
    in.u8 = 250;
    in.u16 = 65000;
    in.u32 = 4000000000u;
    in.u64 = 0xF123456789ABCDEFull;
    in.f = -3.25f;
    in.i64as32 = -7;
    in.u64as32 = ~0ull;
    in.str = "hello world, a text longer than the inline room";
    in.sym = Symbol("SomeSymbol");
    in.path = ScopedPath(Symbol("/NE/Types/Engine/"), Symbol("Camera"));
    in.name = ScopedName(Symbol("/Levels/Dock/"), Symbol("Crate"), 12);
    in.color = Color(1, 2, 3, 4);
    in.vector = Vector(1.5f, -2.5f, 3.5f, 4.5f);
    in.rotation = Quaternion(0.5f, 0.5f, -0.5f, 0.5f);
    in.euler = Euler(90, -45, 10);
    in.range = Range(-1, 2);
    in.v3 = Vector3(7, 8, 9);
    in.enumValue = 2;
    in.symbols.PushBack(Symbol("a"));
    in.symbols.PushBack(Symbol());
    in.symbols.PushBack(Symbol("ccc"));

    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    in.Serialize(writer);

    AllKinds out;
    ByteArrayReader reader;
    reader.SetBuffer(buffer);
    out.Serialize(reader);
    EXPECT_EQ(reader.mError, 0);
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_EQ(reader.GetPosition(), int32(buffer.Size()));

    EXPECT_EQ(out.b, in.b);
    EXPECT_EQ(out.i8, in.i8);
    EXPECT_EQ(out.i16, in.i16);
    EXPECT_EQ(out.i32, in.i32);
    EXPECT_EQ(out.i64, in.i64);
    EXPECT_EQ(out.u8, in.u8);
    EXPECT_EQ(out.u16, in.u16);
    EXPECT_EQ(out.u32, in.u32);
    EXPECT_EQ(out.u64, in.u64);
    EXPECT_EQ(out.f, in.f);
    EXPECT_EQ(out.i64as32, -7);
    EXPECT_EQ(out.u64as32, ~0ull);
    EXPECT_EQ(out.str, in.str);
    EXPECT_EQ(out.sym, in.sym);
    EXPECT_EQ(out.path, in.path);
    EXPECT_EQ(out.name, in.name);
    EXPECT_EQ(out.color, in.color);
    EXPECT_EQ(out.vector, in.vector);
    EXPECT_EQ(out.rotation.x, in.rotation.x);
    EXPECT_EQ(out.rotation.w, in.rotation.w);
    EXPECT_EQ(out.euler, in.euler);
    EXPECT_EQ(out.range, in.range);
    EXPECT_EQ(out.v3.z, in.v3.z);
    EXPECT_EQ(out.enumValue, 2);
    ASSERT_EQ(out.symbols.Size(), 3u);
    EXPECT_EQ(out.symbols[0], Symbol("a"));
    EXPECT_TRUE(out.symbols[1].IsEmpty());
    EXPECT_EQ(out.symbols[2], Symbol("ccc"));
}

TEST(ByteArrayArchive, WideningReadsOf32BitForms) {
    struct Case {
        uint64 saved;
        uint64 loadedUnsigned;
        int64 loadedSigned;
    };
    const Case cases[] = {
        {~0ull, ~0ull, -1},
        {(1ull << 32) + 5, 5, 5},
        {1ull << 32, 0, 0},
        {0x80000000ull, 0x80000000ull, int64(-2147483647) - 1},
        {0xFFFFFFFEull, 0xFFFFFFFEull, -2},
    };
    for (const Case& c : cases) {
        ByteBuffer buffer;
        ByteArrayWriter writer;
        writer.Begin(buffer);
        uint64 u = c.saved;
        int64 s = int64(c.saved);
        writer.SerializeUInt64As32(u).SerializeInt64As32(s);
        ByteArrayReader reader;
        reader.SetBuffer(buffer);
        uint64 lu = 123;
        int64 ls = 123;
        reader.SerializeUInt64As32(lu).SerializeInt64As32(ls);
        EXPECT_EQ(lu, c.loadedUnsigned) << std::hex << c.saved;
        EXPECT_EQ(ls, c.loadedSigned) << std::hex << c.saved;
    }
}

// A stream that declares a string length (0x200001) above the limit.
TEST(ByteArrayReader, OverlongStringLengthFailsWithError3AndKeepsTheTarget) {
    for (bool symbol : {false, true}) {
        std::vector<uint8> bytes = {0x01, 0x00, 0x20, 0x00};
        bytes.resize(bytes.size() + 0x200001 + 8, 'x');
        ByteArrayReader reader;
        reader.SetBuffer(bytes.data(), bytes.size());
        String s("keep");
        Symbol y("keep");
        if (symbol)
            reader.SerializeSymbol(y);
        else
            reader.SerializeString(s);
        EXPECT_EQ(reader.mError, kArchiveFailed);
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(y, Symbol("keep"));
        // The data is known bad now: later values keep theirs.
        int32 after = 42;
        reader.SerializeInt32(after);
        EXPECT_EQ(after, 42);
        EXPECT_EQ(reader.mError, kArchiveFailed) << "the first failure is kept";
    }
    // Exactly at the limit is accepted.
    std::vector<uint8> bytes = {0x00, 0x00, 0x20, 0x00};
    bytes.resize(4 + 0x200000, 'y');
    ByteArrayReader reader;
    reader.SetBuffer(bytes.data(), bytes.size());
    String s;
    reader.SerializeString(s);
    EXPECT_EQ(reader.mError, 0);
    EXPECT_EQ(s.Length(), 0x200000u);
    EXPECT_TRUE(reader.IsAtEnd());
}

TEST(ByteArrayReader, TruncatedDataSetsError1ClampsAndKeepsMembers) {
    struct Case {
        const char* what;
        std::vector<uint8> bytes;
        std::function<void(Archive&)> read;  // must leave its target unchanged
    };
    const Case cases[] = {
        {"int32 from 2 bytes", {1, 2}, [](Archive& a) { int32 v = 9; a.SerializeInt32(v); EXPECT_EQ(v, 9); }},
        {"int64 from 7 bytes", {1, 2, 3, 4, 5, 6, 7}, [](Archive& a) { int64 v = 9; a.SerializeInt64(v); EXPECT_EQ(v, 9); }},
        {"float from 3 bytes", {1, 2, 3}, [](Archive& a) { float v = 9; a.SerializeFloat(v); EXPECT_EQ(v, 9); }},
        {"bool from nothing", {}, [](Archive& a) { bool v = true; a.SerializeBool(v); EXPECT_TRUE(v); }},
        {"string length beyond the data",
         {10, 0, 0, 0, 'a', 'b'},
         [](Archive& a) { String s("keep"); a.SerializeString(s); EXPECT_EQ(s, "keep"); }},
        {"symbol length beyond the data",
         {3, 0, 0, 0, 'a'},
         [](Archive& a) { Symbol s("keep"); a.SerializeSymbol(s); EXPECT_EQ(s, Symbol("keep")); }},
        {"array count beyond the data",
         {0xFF, 0xFF, 0xFF, 0x7F, 1, 2},
         [](Archive& a) { uint32 n = 5; a.SerializeArraySize(n); EXPECT_EQ(n, 5u); }},
        {"Int64As32 from 3 bytes",
         {1, 2, 3},
         [](Archive& a) { int64 v = (int64(1) << 40); a.SerializeInt64As32(v); EXPECT_EQ(v, int64(1) << 40); }},
        {"UInt64As32 from 1 byte",
         {1},
         [](Archive& a) { uint64 v = (1ull << 40); a.SerializeUInt64As32(v); EXPECT_EQ(v, 1ull << 40); }},
        {"enumeration from 2 bytes",
         {1, 0},
         [](Archive& a) { int32 v = 2; EnumValue e(&v, 3, "A, B, C"); a.SerializeEnum(e); EXPECT_EQ(v, 2); }},
        {"colour from 3 bytes",
         {1, 2, 3},
         [](Archive& a) { Color c(9, 9, 9, 9); a.SerializeColor(c); EXPECT_EQ(c, Color(9, 9, 9, 9)); }},
        {"unit vector cut after x",
         {127, 0},
         [](Archive& a) { Vector v(0, 1, 0); SerializeUnitVector(a, v); EXPECT_EQ(v, Vector(0, 1, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteArrayReader reader;
        reader.SetBuffer(c.bytes.data(), c.bytes.size());
        c.read(reader);
        EXPECT_EQ(reader.mError, kArchiveTruncated);
        EXPECT_TRUE(reader.IsAtEnd());
    }
}

TEST(ByteArrayReader, ArrayCountBeyondTheDataLeavesTheArrayAlone) {
    // Count 0x10000000 followed by two symbols' worth of bytes: the array
    // must not be sized from the count.
    std::vector<uint8> bytes = {0x00, 0x00, 0x00, 0x10, 1, 0, 0, 0, 'a'};
    Array<Symbol> symbols;
    symbols.PushBack(Symbol("x"));
    ByteArrayReader reader;
    reader.SetBuffer(bytes.data(), bytes.size());
    SerializeSymbolArray(reader, symbols, false);
    EXPECT_EQ(reader.mError, kArchiveTruncated);
    ASSERT_EQ(symbols.Size(), 1u);
    EXPECT_EQ(symbols[0], Symbol("x"));
}

TEST(ByteArrayReader, BufferStatesSeekAndSkip) {
    ByteArrayReader reader;
    EXPECT_FALSE(reader.HasBuffer());
    EXPECT_FALSE(reader.IsAtEnd());
    EXPECT_FALSE(reader.Seek(0)) << "no buffer";
    int32 v = 5;
    reader.SerializeInt32(v);
    EXPECT_EQ(v, 5) << "reading without a buffer delivers nothing";
    EXPECT_EQ(reader.mError, kArchiveTruncated);

    // An object that writes nothing gives an empty array; reading it leaves
    // a reader at its end with a buffer set.
    ByteBuffer empty;
    ByteArrayReader r2;
    EXPECT_TRUE(r2.SetBuffer(empty));
    EXPECT_TRUE(r2.HasBuffer());
    EXPECT_TRUE(r2.IsAtEnd());
    EXPECT_EQ(r2.GetPosition(), 0);

    const uint8 bytes[] = {1, 2, 3, 4, 5, 6};
    ByteArrayReader r3;
    r3.SetBuffer(bytes, sizeof(bytes));
    EXPECT_TRUE(r3.Seek(100));
    EXPECT_TRUE(r3.IsAtEnd()) << "seek beyond the end clamps";
    EXPECT_EQ(r3.mError, 0);
    EXPECT_TRUE(r3.Seek(2));
    uint16 u = 0;
    r3.SerializeUInt16(u);
    EXPECT_EQ(u, 0x0403);
    EXPECT_TRUE(r3.Skip(1));
    EXPECT_EQ(r3.GetPosition(), 5);
    EXPECT_FALSE(r3.Skip(2));
    EXPECT_TRUE(r3.IsAtEnd());
    EXPECT_EQ(r3.mError, kArchiveTruncated);
    r3.Clear();
    EXPECT_FALSE(r3.HasBuffer());
}

TEST(ByteArrayReader, ResumesAfterTheCallerClearsTheError) {
    const uint8 bytes[] = {7, 0, 0, 0};
    ByteArrayReader reader;
    reader.SetBuffer(bytes, sizeof(bytes));
    reader.Skip(10);
    reader.Seek(0);
    int32 v = 0;
    reader.SerializeInt32(v);
    EXPECT_EQ(v, 0) << "a reader holding error 1 delivers nothing";
    reader.mError = 0;
    reader.SerializeInt32(v);
    EXPECT_EQ(v, 7);
}

// ---- DependencyCollector, with a small fake registry ----

struct FakeRegistry {
    static std::vector<ObjectType*>* sTypes;
    static ObjectType* AtIndex(int32 i) {
        return i >= 0 && size_t(i) < sTypes->size() ? (*sTypes)[size_t(i)] : nullptr;
    }
    static int32 IndexOf(const ObjectType* t) {
        for (size_t i = 0; i < sTypes->size(); ++i)
            if ((*sTypes)[i] == t) return int32(i);
        return -1;
    }
};
std::vector<ObjectType*>* FakeRegistry::sTypes = nullptr;

class ServicesScope {
public:
    explicit ServicesScope(const ArchiveServices& s) : mSaved(GetArchiveServices()) { SetArchiveServices(s); }
    ~ServicesScope() { SetArchiveServices(mSaved); }

private:
    ArchiveServices mSaved;
};

struct Refs {
    ObjectType* plain = nullptr;  // a "TypeRes-like" reference: kind 10 without flag
    ObjectType* typePtr = nullptr;
    ObjectType* listed[2] = {nullptr, nullptr};

    void Serialize(Archive& a) {
        PropertyInfo plainInfo(PropertyInfo::kTypeRes);
        a.SetPropertyInfo(&plainInfo);
        uint32 index = plain ? uint32(FakeRegistry::IndexOf(plain)) : 0xFFFFFFFFu;
        a.SerializeUInt32(index);
        SerializeTypePtr(a, typePtr, nullptr);
        for (ObjectType*& t : listed) {
            PropertyInfo info(PropertyInfo::kTypePtr);
            info.flags = 0x08;
            a.SetPropertyInfo(&info);
            uint32 i = t ? uint32(FakeRegistry::IndexOf(t)) : 0xFFFFFFFFu;
            a.SerializeUInt32(i);
        }
        String s("text");  // its length must not be taken for a type index
        a.SerializeString(s);
    }
};

}  // namespace

TEST(DependencyCollector, GathersTypeReferencesBySetAndOption) {
    ObjectType a(Symbol("A"), nullptr), b(Symbol("B"), nullptr), c(Symbol("C"), nullptr);
    std::vector<ObjectType*> table = {&a, &b, &c};
    FakeRegistry::sTypes = &table;
    for (size_t i = 0; i < table.size(); ++i) table[i]->mIndex = int32(i);
    ArchiveServices services;
    services.typeAtIndex = &FakeRegistry::AtIndex;
    ServicesScope scope(services);

    Refs refs;
    refs.plain = &a;
    refs.typePtr = &b;
    refs.listed[0] = &c;
    refs.listed[1] = &c;

    DependencyCollector collector;
    collector.Reset(7);
    refs.Serialize(collector);
    refs.Serialize(collector);
    EXPECT_EQ(collector.GetPlainRefs().size(), 1u);
    EXPECT_EQ(collector.GetPlainRefs().count(&a), 1u);
    EXPECT_EQ(collector.GetFlag4Refs().size(), 1u);
    EXPECT_EQ(collector.GetFlag4Refs().count(&b), 1u);
    EXPECT_EQ(collector.GetFlag8Refs().size(), 1u) << "each type once per set";
    EXPECT_EQ(collector.GetFlag8Refs().count(&c), 1u);

    collector.Reset(1);
    refs.Serialize(collector);
    EXPECT_EQ(collector.GetPlainRefs().size(), 1u);
    EXPECT_TRUE(collector.GetFlag4Refs().empty());
    EXPECT_TRUE(collector.GetFlag8Refs().empty());

    Refs none;  // every reference saved as -1
    collector.Reset(7);
    none.Serialize(collector);
    EXPECT_TRUE(collector.GetPlainRefs().empty());
    EXPECT_TRUE(collector.GetFlag4Refs().empty());
    EXPECT_TRUE(collector.GetFlag8Refs().empty());
    FakeRegistry::sTypes = nullptr;
}

TEST(DependencyCollector, GathersLiveObjectReferencesOnlyWithOption8) {
    SmartPtr<Object> live = NewObject<Object>(nullptr);
    SmartPtr<Object> doomed = NewObject<Object>(nullptr);
    WeakPtr<Object> liveRef(live), deadRef(doomed);
    doomed.Reset();
    ScopedName name(Symbol("/L/"), Symbol("Door"), 3);

    DependencyCollector collector;
    collector.Reset(7);
    collector.WriteReference(liveRef, name);
    EXPECT_TRUE(collector.GetObjectRefs().empty());
    collector.Reset(8);
    collector.WriteReference(liveRef, name);
    collector.WriteReference(liveRef, name);
    collector.WriteReference(deadRef, name);
    EXPECT_EQ(collector.GetObjectRefs().size(), 1u);
    EXPECT_EQ(collector.GetPosition(), -1) << "the collector writes nothing";
}

TEST(ByteArrayArchive, TypePointersByIndexAndByPath) {
    ObjectType base(Symbol("Base"), nullptr), derived(Symbol("Derived"), &base), other(Symbol("Other"), nullptr);
    std::vector<ObjectType*> table = {&base, &derived, &other};
    FakeRegistry::sTypes = &table;
    for (size_t i = 0; i < table.size(); ++i) table[i]->mIndex = int32(i);
    ArchiveServices services;
    services.typeAtIndex = &FakeRegistry::AtIndex;
    services.findType = [](const ScopedPath& p) -> ObjectType* {
        for (ObjectType* t : *FakeRegistry::sTypes)
            if (p.mScope.IsEmpty() && p.mName == t->GetName()) return t;
        return nullptr;
    };
    ServicesScope scope(services);

    for (int32 indexed : {1, 0}) {
        SCOPED_TRACE(indexed ? "indexed" : "by path");
        ObjectType* values[4] = {&derived, nullptr, &other, &base};
        ByteBuffer buffer;
        ByteArrayWriter writer;
        writer.mIndexedTypes = indexed;
        writer.Begin(buffer);
        for (ObjectType*& t : values) SerializeTypePtr(writer, t, nullptr);
        if (indexed) {
            EXPECT_EQ(Bytes(buffer), (std::vector<uint8>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0}));
        }

        ByteArrayReader reader;
        reader.mIndexedTypes = indexed;
        reader.SetBuffer(buffer);
        ObjectType* loaded[4] = {&base, &base, &base, nullptr};
        // Required base: "other" does not derive from it and loads as null.
        for (ObjectType*& t : loaded) SerializeTypePtr(reader, t, &base);
        EXPECT_EQ(loaded[0], &derived);
        EXPECT_EQ(loaded[1], nullptr);
        EXPECT_EQ(loaded[2], nullptr);
        EXPECT_EQ(loaded[3], &base);
        EXPECT_EQ(reader.mError, 0);
    }
    FakeRegistry::sTypes = nullptr;
}

TEST(ByteArrayReader, NamesHoldingANulByteAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Archive&)> read;  // must leave its target unchanged
    };
    const Case cases[] = {
        {"Symbol", [](Archive& a) { Symbol s("keep"); a.SerializeSymbol(s); EXPECT_EQ(s, Symbol("keep")); }},
        {"ScopedPath",
         [](Archive& a) {
             ScopedPath p(Symbol("/k/"), Symbol("keep"));
             a.SerializeScopedPath(p);
             EXPECT_EQ(p, ScopedPath(Symbol("/k/"), Symbol("keep")));
         }},
        {"ScopedName",
         [](Archive& a) {
             ScopedName n(Symbol("/k/"), Symbol("keep"), 1);
             a.SerializeScopedName(n);
             EXPECT_EQ(n, ScopedName(Symbol("/k/"), Symbol("keep"), 1));
         }},
        {"String keeps its bytes",
         [](Archive& a) {
             String s;
             a.SerializeString(s);
             EXPECT_EQ(s.Length(), 3u);
             EXPECT_EQ(a.mError, 0);
             a.Fail(kArchiveFailed);  // the common check below
         }},
    };
    const uint8 bytes[] = {3, 0, 0, 0, 'a', 0, 'b', 9, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteArrayReader reader;
        reader.SetBuffer(bytes, sizeof(bytes));
        c.read(reader);
        EXPECT_EQ(reader.mError, kArchiveFailed);
        EXPECT_EQ(reader.GetPosition(), 7);
    }
}
