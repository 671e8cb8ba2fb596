#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/String.h"
#include "net/BitStream.h"
#include "support/TempFolder.h"
#include "types/FileArchive.h"
#include "types/MemoryArchive.h"
#include "types/ArchiveServices.h"
#include "types/ByteArrayArchive.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/Serializers.h"
#include "types/TypeDecl.h"

namespace {

// A writer that also records what the declarations tell the archive.
class RecordingWriter : public ByteArrayWriter {
public:
    struct Info {
        int32 kind;
        int32 flags;
        float min;
        float max;
        const ObjectType* refType;
        int32 first;
        int32 second;
    };

    Archive& SetPropertyName(PropertyDecl* decl) override {
        names.push_back(decl->Resolve());
        helps.push_back(decl->help);
        return *this;
    }
    Archive& SetPropertyInfo(PropertyInfo* info) override {
        infos.push_back({info->kind, info->flags, info->min, info->max, info->refType, info->first, info->second});
        return *this;
    }
    Archive& PushLevel(int32 level) override {
        events.push_back("push" + std::to_string(level));
        return *this;
    }
    Archive& PopLevel() override {
        events.push_back("pop");
        return *this;
    }
    Archive& BeginBlock() override {
        events.push_back("begin");
        return *this;
    }
    Archive& EndBlock() override {
        events.push_back("end");
        return *this;
    }

    std::vector<std::string> names;
    std::vector<std::string> helps;
    std::vector<Info> infos;
    std::vector<std::string> events;
};

enum class DoorKind : uint8 { Sliding, Swinging, Rolling };

struct Hinge {
    float mAngle = 0;
    int32 mCount = 0;
    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mAngle, "Opening angle");
        NS_PROPERTY(ar, mCount, "Hinges");
    }
};

struct DoorData {
    float mOpenTime = 1.0f;
    DoorKind mKind = DoorKind::Sliding;
    int32 mFlags = 0;
    bool mLocked = false;
    String mLabel;
    Color mTint;
    Vector mOffset;
    Quaternion mTurn;
    Range mDelay;
    Symbol mSound;
    Array<Symbol> mTags;
    Hinge mHinge;
    Array<Hinge> mHinges;
    int64 mBig = 0;

    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mOpenTime, "Seconds the door takes to open", PropRange(0.1f, 30.0f));
        NS_PROPERTY(ar, mKind, "How the door moves", PropEnum("DOOR_SLIDING, DOOR_SWINGING, DOOR_ROLLING"));
        NS_PROPERTY(ar, mFlags, "Flag bits");
        NS_PROPERTY(ar, mLocked, "Locked at start", PropLevel(3));
        NS_PROPERTY(ar, mLabel, "Label");
        NS_PROPERTY(ar, mTint, "Frame colour");
        NS_PROPERTY(ar, mOffset, "Offset");
        NS_PROPERTY(ar, mTurn, "Turn");
        NS_PROPERTY(ar, mDelay, "Delay");
        NS_PROPERTY(ar, mSound, "Sound");
        NS_PROPERTY(ar, mTags, "Tags", PropBlocks());
        NS_PROPERTY(ar, mHinge, "Main hinge", PropBlocks());
        NS_PROPERTY(ar, mHinges, "Hinges");
        NS_PROPERTY(ar, this->mBig, "Big number");
    }
};

}  // namespace

TEST(PropertyDeclarations, PresentNamesInfosLevelsAndBlocks) {
    DoorData door;
    door.mTags.PushBack(Symbol("a"));
    door.mHinges.Resize(1);
    ByteBuffer bytes;
    RecordingWriter w;
    w.Begin(bytes);
    door.SerializeProperties(w);

    const std::vector<std::string> names = {"OpenTime", "Kind",  "Flags", "Locked", "Label",  "Tint",   "Offset",
                                            "Turn",     "Delay", "Sound", "Tags",   "Hinge",  "Angle",
                                            "Count",    "Hinges", "Angle", "Count", "Big"};
    EXPECT_EQ(w.names, names);
    EXPECT_EQ(w.helps[0], "Seconds the door takes to open");

    // Infos in order: bounded, enum, colour, vector, rotation, range, list
    // with blocks, record block, list.
    ASSERT_GE(w.infos.size(), 9u);
    EXPECT_EQ(w.infos[0].kind, PropertyInfo::kBounded);
    EXPECT_EQ(w.infos[0].min, 0.1f);
    EXPECT_EQ(w.infos[0].max, 30.0f);
    EXPECT_EQ(w.infos[1].kind, PropertyInfo::kEnum);
    EXPECT_EQ(w.infos[1].first, 0);
    EXPECT_EQ(w.infos[1].second, 3);
    EXPECT_EQ(w.infos[2].kind, PropertyInfo::kColor);
    EXPECT_EQ(w.infos[3].kind, PropertyInfo::kVector);
    EXPECT_EQ(w.infos[4].kind, PropertyInfo::kRotation);
    EXPECT_EQ(w.infos[5].kind, PropertyInfo::kRange);
    EXPECT_EQ(w.infos[6].kind, PropertyInfo::kBlock);
    EXPECT_EQ(w.infos[6].flags, PropertyInfo::kFlagList);
    EXPECT_EQ(w.infos[7].kind, PropertyInfo::kBlock);
    EXPECT_EQ(w.infos[8].kind, PropertyInfo::kPlain);
    EXPECT_EQ(w.infos[8].flags, PropertyInfo::kFlagList);

    EXPECT_EQ(w.events, (std::vector<std::string>{"push3", "pop", "begin", "end", "begin", "end"}));
}

TEST(PropertyDeclarations, RoundTripThroughByteArrays) {
    DoorData in;
    in.mOpenTime = 2.5f;
    in.mKind = DoorKind::Rolling;
    in.mFlags = -3;
    in.mLocked = true;
    in.mLabel = "Front door";
    in.mTint = Color(10, 20, 30, 40);
    in.mOffset = Vector(1, 2, 3, 4);
    in.mTurn = Quaternion(0, 1, 0, 0);
    in.mDelay = Range(0.5f, 1.5f);
    in.mSound = Symbol("Creak");
    in.mTags.PushBack(Symbol("x"));
    in.mTags.PushBack(Symbol("y"));
    in.mHinge.mAngle = 90;
    in.mHinge.mCount = 2;
    in.mHinges.Resize(2);
    in.mHinges[1].mCount = 7;
    in.mBig = int64(1) << 40;

    ByteBuffer bytes;
    ByteArrayWriter w;
    w.Begin(bytes);
    in.SerializeProperties(w);

    DoorData out;
    ByteArrayReader r;
    r.SetBuffer(bytes);
    out.SerializeProperties(r);
    EXPECT_EQ(r.mError, 0);
    EXPECT_TRUE(r.IsAtEnd());
    EXPECT_EQ(out.mOpenTime, 2.5f);
    EXPECT_EQ(out.mKind, DoorKind::Rolling);
    EXPECT_EQ(out.mFlags, -3);
    EXPECT_TRUE(out.mLocked);
    EXPECT_EQ(out.mLabel, "Front door");
    EXPECT_EQ(out.mTint, in.mTint);
    EXPECT_EQ(out.mOffset, in.mOffset);
    EXPECT_EQ(out.mTurn.y, 1.0f);
    EXPECT_EQ(out.mDelay, in.mDelay);
    EXPECT_EQ(out.mSound, Symbol("Creak"));
    ASSERT_EQ(out.mTags.Size(), 2u);
    EXPECT_EQ(out.mTags[1], Symbol("y"));
    EXPECT_EQ(out.mHinge.mAngle, 90.0f);
    ASSERT_EQ(out.mHinges.Size(), 2u);
    EXPECT_EQ(out.mHinges[1].mCount, 7);
    EXPECT_EQ(out.mBig, int64(1) << 40);
}

// ---- compact unit vectors ----

TEST(Serializers, UnitVectorCompactForm) {
    struct Case {
        Vector in;
        std::vector<uint8> bytes;
        Vector out;
    };
    const Case cases[] = {
        {Vector(1, 0, 0), {127, 0, 1, 1}, Vector(1, 0, 0)},
        {Vector(0, 0.005f, -0.5f), {0, 0, 1, 0, 0xC1, 0xFF}, Vector(0, 0, -63.0f / 127.0f)},
        {Vector(-1, 1, -1), {0x81, 0xFF, 0, 127, 0, 0, 0x81, 0xFF}, Vector(-1, 1, -1)},
        // Not a unit vector: clamped to the 16-bit range, never overflowed.
        {Vector(1e9f, 0, 0), {0xFF, 0x7F, 1, 1}, Vector(32767.0f / 127.0f, 0, 0)},
    };
    for (const Case& c : cases) {
        ByteBuffer bytes;
        ByteArrayWriter w;
        w.Begin(bytes);
        Vector v = c.in;
        SerializeUnitVector(w, v);
        EXPECT_EQ(std::vector<uint8>(bytes.begin(), bytes.end()), c.bytes);
        ByteArrayReader r;
        r.SetBuffer(bytes);
        Vector loaded(9, 9, 9, 0);
        SerializeUnitVector(r, loaded);
        EXPECT_EQ(loaded.x, c.out.x);
        EXPECT_EQ(loaded.y, c.out.y);
        EXPECT_EQ(loaded.z, c.out.z);
    }
}

TEST(Serializers, Vector3KeepsWZeroAndFourFloatsCopyBack) {
    ByteBuffer bytes;
    ByteArrayWriter w;
    w.Begin(bytes);
    Vector v(1, 2, 3, 4);
    SerializeVector3(w, v);
    EXPECT_EQ(bytes.Size(), 12u);
    EXPECT_EQ(v.w, 0.0f) << "the saved vector also becomes (x, y, z, 0)";
    Quaternion q(1, 2, 3, 4);
    SerializeFourFloats(w, q);
    ByteArrayReader r;
    r.SetBuffer(bytes);
    Vector lv(0, 0, 0, 7);
    Quaternion lq;
    SerializeVector3(r, lv);
    SerializeFourFloats(r, lq);
    EXPECT_EQ(lv, Vector(1, 2, 3, 0));
    EXPECT_EQ(lq.w, 4.0f);
}

// ---- enumeration names ----

TEST(Serializers, EnumerationNames) {
    String s;
    GetEnumName(s, 1, "A ,  B , C");
    EXPECT_EQ(s, "B");
    GetEnumName(s, 0, "  A ,  B , C");
    EXPECT_EQ(s, "A");
    GetEnumName(s, 2, "A ,  B , C  ");
    EXPECT_EQ(s, "C");
    GetEnumName(s, 3, "A ,  B , C");
    EXPECT_EQ(s, "");
    GetEnumName(s, -1, "A");
    EXPECT_EQ(s, "");

    struct FindCase {
        const char* name;
        const char* names;
        int32 index;
    };
    const FindCase finds[] = {
        {"B", "AB, B", 1},  {"A", "AB, A", 1},   {"AT_NUMBER", "AT_INVALID, AT_NUMBER", 1},
        {"C", "A, B", -1},  {"A", "A", 0},       {"B", "A,B", 1},
        {"B", "A ,B ,C", 1}, {"", "", 0},        {"X", "", -1},
    };
    for (const FindCase& f : finds) EXPECT_EQ(FindEnumIndex(f.name, f.names), f.index) << f.name << " in " << f.names;

    struct DisplayCase {
        const char* entry;
        const char* shown;
    };
    const DisplayCase displays[] = {
        {"WEAPONTYPE_PORTABLE_SCANNER", "Portable Scanner"},
        {"WEAPONTYPE_NORMAL", "Normal"},
        {"AT_INVALID", "Invalid"},
        {"PLAIN", "Plain"},
    };
    for (const DisplayCase& d : displays) {
        GetEnumDisplayName(s, d.entry);
        EXPECT_EQ(s, d.shown) << d.entry;
    }

    EXPECT_EQ(CountEnumNames("A, B, C"), 3u);
    EXPECT_EQ(CountEnumNames(""), 0u);
    EXPECT_EQ(CountEnumNames("ONE"), 1u);

    const char* list[] = {"K_A", "K_B"};
    int32 value = 1;
    EnumValue e(&value, list, 2);
    EXPECT_STREQ(e.mNames, "K_A , K_B");
    EnumValue copy(e);
    EXPECT_NE(copy.mNames, e.mNames) << "a copy points at its own names";
    EXPECT_STREQ(copy.mNames, "K_A , K_B");
    EXPECT_EQ(FindEnumIndex("K_B", copy.mNames), 1);
}

// ---- arrays ----

namespace {

// A reader that can claim the current property is absent.
class AbsentReader : public ByteArrayReader {
public:
    bool HasValue() const override { return mPresent; }
    bool mPresent = true;
};

// A describing archive whose prototype archive records what it receives.
class DescribingWriter : public ByteArrayWriter {
public:
    bool IsDescribing() const override { return true; }
    Archive* GetPrototypeArchive() override { return &mProto; }
    Archive& EndPrototype(PropertyInfo& info) override {
        info.text = "prototype";
        ++mPrototypes;
        return *this;
    }
    Archive& SetPropertyInfo(PropertyInfo* info) override {
        mLastInfoText = std::string(info->text.CStr());
        mLastInfoFlags = info->flags;
        return *this;
    }

    RecordingWriter mProto;
    int mPrototypes = 0;
    std::string mLastInfoText;
    int32 mLastInfoFlags = 0;
};

}  // namespace

TEST(Serializers, SymbolArraysResizeToTheLoadedCount) {
    Array<Symbol> three;
    three.PushBack(Symbol("a"));
    three.PushBack(Symbol("b"));
    three.PushBack(Symbol("c"));
    ByteBuffer bytes;
    ByteArrayWriter w;
    w.Begin(bytes);
    SerializeSymbolArray(w, three, false);

    for (size_t before : {5u, 1u, 0u}) {
        Array<Symbol> target;
        target.Resize(before);
        ByteArrayReader r;
        r.SetBuffer(bytes);
        SerializeSymbolArray(r, target, false);
        ASSERT_EQ(target.Size(), 3u) << before;
        EXPECT_EQ(target[2], Symbol("c"));
    }

    Array<Symbol> untouched;
    untouched.PushBack(Symbol("keep"));
    AbsentReader absent;
    absent.mPresent = false;
    absent.SetBuffer(bytes);
    SerializeSymbolArray(absent, untouched, true);
    ASSERT_EQ(untouched.Size(), 1u) << "an absent property leaves the array as it was";
    EXPECT_EQ(absent.GetPosition(), 0);
}

namespace {

// Owns whichever binary reader a kind opens.
struct OpenedBinaryReader {
    ByteArrayReader bytes;
    MemoryArchive memory;
    FileArchive file;
    BitReader bits;
};

// One binary reader kind: opens a reader over the bytes (the file reader
// reads them from a file in folder); null when it cannot.
struct BinaryReaderKind {
    const char* name;
    Archive* (*open)(OpenedBinaryReader& opened, const ByteBuffer& bytes, const TempFolder& folder);
};

const BinaryReaderKind kBinaryReaderKinds[] = {
    {"byte array", [](OpenedBinaryReader& o, const ByteBuffer& b, const TempFolder&) -> Archive* {
         o.bytes.SetBuffer(b);
         return &o.bytes;
     }},
    {"memory", [](OpenedBinaryReader& o, const ByteBuffer& b, const TempFolder&) -> Archive* {
         o.memory.BeginRead(0, &b);
         return &o.memory;
     }},
    {"file", [](OpenedBinaryReader& o, const ByteBuffer& b, const TempFolder& folder) -> Archive* {
         folder.Write("array.bin", std::string(reinterpret_cast<const char*>(b.Data()), b.Size()));
         return o.file.Open(folder.Str("array.bin"), kArchiveLoad, 0) ? &o.file : nullptr;
     }},
    {"bit stream", [](OpenedBinaryReader& o, const ByteBuffer& b, const TempFolder&) -> Archive* {
         o.bits.SetSource(b.Data(), uint32(b.Size()));
         return &o.bits;
     }},
};

}  // namespace

// Every binary reader checks a loaded count against the data left before
// the array is sized to it: a count no stream of that length can hold is
// refused and the array stays as it was (no giant allocation), while a
// genuine array reads as written.
TEST(Serializers, ArrayCountsBeyondTheDataLeftAreRefusedByEveryBinaryReader) {
    TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    Array<Symbol> written;
    written.PushBack(Symbol("x"));
    written.PushBack(Symbol("yy"));
    ByteBuffer genuine;
    ByteArrayWriter w;
    w.Begin(genuine);
    SerializeSymbolArray(w, written, false);
    // Ten million elements announced, three bytes follow.
    const uint8 hostile[] = {0x80, 0x96, 0x98, 0x00, 'a', 'b', 'c'};
    ByteBuffer huge;
    huge.Append(hostile, sizeof(hostile));

    for (const BinaryReaderKind& kind : kBinaryReaderKinds) {
        for (bool refused : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (refused ? ", huge count" : ", genuine"));
            OpenedBinaryReader opened;
            Archive* reader = kind.open(opened, refused ? huge : genuine, folder);
            ASSERT_NE(reader, nullptr);
            Array<Symbol> target;
            target.PushBack(Symbol("keep"));
            SerializeSymbolArray(*reader, target, false);
            if (refused) {
                EXPECT_TRUE(reader->HasFailed());
                EXPECT_EQ(target.Size(), 1u);
                EXPECT_EQ(target.IsEmpty() ? Symbol() : target[0], Symbol("keep"));
            } else {
                EXPECT_FALSE(reader->HasFailed());
                ASSERT_EQ(target.Size(), 2u);
                EXPECT_EQ(target[1], Symbol("yy"));
            }
        }
    }
}

TEST(Serializers, DescribingArchivesGetAnElementPrototype) {
    Array<Symbol> symbols;
    symbols.PushBack(Symbol("s"));
    ByteBuffer bytes;
    DescribingWriter w;
    w.Begin(bytes);
    ByteBuffer protoBytes;
    w.mProto.Begin(protoBytes);
    SerializeSymbolArray(w, symbols, true);
    EXPECT_EQ(w.mPrototypes, 1);
    EXPECT_EQ(w.mProto.names, (std::vector<std::string>{"t"}));
    EXPECT_EQ(w.mProto.events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(w.mLastInfoText, "prototype");
    EXPECT_EQ(w.mLastInfoFlags, PropertyInfo::kFlagList);
}

// ---- text forms and angle helpers ----

TEST(Serializers, TextForms) {
    StringStream s;
    s << Color(1, 2, 3, 4);
    EXPECT_EQ(String(s), "Color(1, 2, 3, 4)");
    StringStream v;
    v << Vector(1, 2.5f, -3, 0);
    EXPECT_EQ(String(v), "(1, 2.5, -3, 0)");
    StringStream e;
    e << Euler(90, -45, 0.5f);
    EXPECT_EQ(String(e), "Euler(90, -45, 0.5)");
    StringStream f2;
    AppendFloat2(f2, 1, 2);
    EXPECT_EQ(String(f2), "(1, 2)");

    struct PrecisionCase {
        float value;
        int32 digits;
        const char* text;
    };
    const PrecisionCase cases[] = {{2.5f, 0, "3"}, {-2.5f, 0, "-2"}, {7.4f, 0, "7"}, {1.5f, 3, "1.50"}};
    for (const PrecisionCase& c : cases) {
        StringStream p;
        p << FloatWithPrecision{c.value, c.digits};
        EXPECT_EQ(String(p), c.text) << c.value << " " << c.digits;
    }
}

TEST(Serializers, AngleAndVectorHelpers) {
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {{-180, 180}, {540, 180}, {-190, 170}, {180, 180},   {0, 0},
                          {190, -170}, {-540, 180}, {720, 0},    {359, -1},   {-179.9999999f, 180}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(NormalizeAngle180(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(NormalizeAngle180(NAN)));
    float huge = NormalizeAngle180(1e30f);
    EXPECT_TRUE(huge > -180.0f && huge <= 180.0f);

    Vector out;
    ClampVector3(out, Vector(-5, 0.5f, 9), Vector(0, 0, 0), Vector(1, 1, 1));
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.5f);
    EXPECT_EQ(out.z, 1.0f);
    EXPECT_TRUE(IsFinite(1.0f));
    EXPECT_FALSE(IsFinite(INFINITY));
    EXPECT_FALSE(IsFiniteVector3(Vector(0, NAN, 0)));
    EXPECT_TRUE(IsFiniteVector3(Vector(0, 0, 0, NAN))) << "w is not looked at";
}

// ---- owned sub-objects and named references ----

namespace {

class Widget : public Object {
    NS_DECLARE_CLASS(Widget, Object)
    int32 mSize = 0;
    void SerializeProperties(Archive& ar) override {
        NS_PROPERTY(ar, mSize, "Size");
    }
};
NS_IMPLEMENT_CLASS(Widget, Object, "/Test/Types/Archive/")

class Gadget : public Object {
    NS_DECLARE_CLASS(Gadget, Object)
    float mWeight = 0;
    void SerializeProperties(Archive& ar) override {
        NS_PROPERTY(ar, mWeight, "Weight");
    }
};
NS_IMPLEMENT_CLASS(Gadget, Object, "/Test/Types/Archive/")

class SerializersServicesScope {
public:
    SerializersServicesScope() : mSaved(GetArchiveServices()) {
        ArchiveServices s;
        s.createInstance = [](SmartPtr<Object>& out, ObjectType* type) { type->Create(out, &gHeapBase); };
        SetArchiveServices(s);
    }
    ~SerializersServicesScope() { SetArchiveServices(mSaved); }

private:
    ArchiveServices mSaved;
};

// Records references handed to AddReference.
class ReferenceReader : public ByteArrayReader {
public:
    Archive& AddReference(WeakPtr<Object>& handle, const ScopedName& name, const ObjectType* required) override {
        names.push_back(name);
        return ByteArrayReader::AddReference(handle, name, required);
    }
    std::vector<ScopedName> names;
};

}  // namespace

TEST(Serializers, OwnedInstanceOfAnotherTypeIsReplacedBeforeReading) {
    SerializersServicesScope services;
    ByteBuffer bytes;
    ByteArrayWriter w;
    w.Begin(bytes);
    SmartPtr<Object> source;
    Widget::GetTypeDesc()->Create(source, &gHeapBase);
    ASSERT_TRUE(source.IsValid());
    static_cast<Widget*>(source.Get())->mSize = 42;
    SerializeOwnedInstance(source, Widget::GetTypeDesc(), w, true);
    EXPECT_FALSE(w.mStructureChanged) << "the held object already had the type";

    SmartPtr<Object> held;
    Gadget::GetTypeDesc()->Create(held, &gHeapBase);
    ByteArrayReader r;
    r.SetBuffer(bytes);
    SerializeOwnedInstance(held, Widget::GetTypeDesc(), r, true);
    EXPECT_TRUE(r.mStructureChanged);
    ASSERT_TRUE(held.IsValid());
    EXPECT_EQ(held->GetType(), Widget::GetTypeDesc());
    EXPECT_EQ(static_cast<Widget*>(held.Get())->mSize, 42);
    EXPECT_EQ(r.mError, 0);

    ByteArrayReader none;
    none.SetBuffer(bytes);
    SerializeOwnedInstance(held, nullptr, none, false);
    EXPECT_FALSE(held.IsValid()) << "without a type the held object is released";
    EXPECT_TRUE(none.mStructureChanged);
}

TEST(Serializers, NamedReferencesWriteRelativeNamesAndReadThemBack) {
    SmartPtr<Object> door;
    Widget::GetTypeDesc()->Create(door, &gHeapBase);
    door->SetScope(Symbol("/Levels/A/"));
    door->SetInstanceId(3);

    NamedHandle live(WeakPtr<Object>(door), ScopedName(Symbol("/Old/"), Symbol("Stale"), 1));
    NamedHandle byName;
    byName.mScope = Symbol("/Other/");
    byName.mName = Symbol("Crate");
    byName.mIndex = 12;
    NamedHandle empty;

    ByteBuffer bytes;
    ByteArrayWriter w;
    w.Begin(bytes);
    w.mScope = Symbol("/Levels/A/");
    SerializeInstanceRes(w, live, nullptr);
    SerializeInstanceRes(w, byName, nullptr);
    SerializeInstanceRes(w, empty, nullptr);

    ByteArrayReader texts;
    texts.SetBuffer(bytes);
    String a, b, c;
    texts.SerializeString(a).SerializeString(b).SerializeString(c);
    EXPECT_EQ(a, "Widget3") << "the live object's own name, relative to the scope";
    EXPECT_EQ(b, "/Other/Crate12");
    EXPECT_EQ(c, "");

    ReferenceReader r;
    r.SetBuffer(bytes);
    r.mScope = Symbol("/Levels/B/");
    NamedHandle l1 = live, l2, l3 = live;
    SerializeInstanceRes(r, l1, nullptr);
    SerializeInstanceRes(r, l2, nullptr);
    SerializeInstanceRes(r, l3, nullptr);
    EXPECT_FALSE(l1.IsValid()) << "loading releases the handle; the archive connects it later";
    EXPECT_EQ(l1.GetScopedName(), ScopedName(Symbol("/Levels/B/"), Symbol("Widget"), 3));
    EXPECT_EQ(l2.GetScopedName(), ScopedName(Symbol("/Other/"), Symbol("Crate"), 12));
    EXPECT_EQ(l3.GetScopedName(), ScopedName());
    EXPECT_EQ(r.names.size(), 2u) << "empty names are not handed on";
    EXPECT_EQ(r.mNamedRefCount, 2u);
}
