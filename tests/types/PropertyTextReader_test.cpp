#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/Serializers.h"

namespace {

enum class Kind : int32 { A, B, C };

struct Item {
    int32 mCount = 0;
    String mLabel;
    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mCount, "Count");
        NS_PROPERTY(ar, mLabel, "Label");
    }
    bool operator==(const Item& o) const { return mCount == o.mCount && mLabel == o.mLabel; }
};

// One member of every kind the reader converts, each with a value the
// texts below never produce by accident.
struct PropertyTextReaderSample {
    int32 mCount = 7;
    float mF = 1.0f;
    Vector mPos{9, 9, 9, 9};
    uint32 mU = 5;
    int8 mSmall = 1;
    uint8 mByte = 1;
    int64 mBig = 1;
    uint64 mHuge = 1;
    bool mFlag = false;
    String mName = "init";
    Symbol mSym = Symbol("sym");
    Kind mKind = Kind::A;
    Color mTint{1, 2, 3, 4};
    Quaternion mRot;
    Array<int32> mList;
    Array<Item> mItems;
    ScopedPath mPath;
    ScopedName mInst;

    PropertyTextReaderSample() {
        mList.PushBack(42);
        mItems.Resize(1);
        mItems[0].mCount = 99;
    }

    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mCount, "Count");
        NS_PROPERTY(ar, mF, "Bounded float", PropRange(0.0f, 10.0f));
        NS_PROPERTY(ar, mPos, "Position");
        NS_PROPERTY(ar, mU, "Unsigned");
        NS_PROPERTY(ar, mSmall, "Small");
        NS_PROPERTY(ar, mByte, "Byte");
        NS_PROPERTY(ar, mBig, "Big");
        NS_PROPERTY(ar, mHuge, "Huge");
        NS_PROPERTY(ar, mFlag, "Flag");
        NS_PROPERTY(ar, mName, "Name");
        NS_PROPERTY(ar, mSym, "Symbol");
        NS_PROPERTY(ar, mKind, "Kind", PropEnum("KIND_A, KIND_B, KIND_C"));
        NS_PROPERTY(ar, mTint, "Tint");
        NS_PROPERTY(ar, mRot, "Rotation");
        NS_PROPERTY(ar, mList, "List");
        // A block per element, each holding the record's properties.
        static PropertyDecl itemsDecl = {PropertyDecl::kPlainName, "Items", "Items"};
        ar.SetPropertyName(&itemsDecl);
        SerializeRecordArray2(ar, mItems, true);
        NS_PROPERTY(ar, mPath, "Path");
        NS_PROPERTY(ar, mInst, "Inst");
    }
};

bool SameVector(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool SameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
bool SameItems(const Array<Item>& a, const Array<Item>& b) {
    if (a.Size() != b.Size()) return false;
    for (size_t i = 0; i < a.Size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}
bool SameList(const Array<int32>& a, const Array<int32>& b) {
    if (a.Size() != b.Size()) return false;
    for (size_t i = 0; i < a.Size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Names of the members that differ between two samples.
std::vector<std::string> Changed(const PropertyTextReaderSample& a, const PropertyTextReaderSample& b) {
    std::vector<std::string> out;
    if (a.mCount != b.mCount) out.push_back("Count");
    if (!(a.mF == b.mF)) out.push_back("F");
    if (!SameVector(a.mPos, b.mPos)) out.push_back("Pos");
    if (a.mU != b.mU) out.push_back("U");
    if (a.mSmall != b.mSmall) out.push_back("Small");
    if (a.mByte != b.mByte) out.push_back("Byte");
    if (a.mBig != b.mBig) out.push_back("Big");
    if (a.mHuge != b.mHuge) out.push_back("Huge");
    if (a.mFlag != b.mFlag) out.push_back("Flag");
    if (a.mName != b.mName) out.push_back("Name");
    if (a.mSym != b.mSym) out.push_back("Sym");
    if (a.mKind != b.mKind) out.push_back("Kind");
    if (!SameColor(a.mTint, b.mTint)) out.push_back("Tint");
    if (a.mRot.x != b.mRot.x || a.mRot.y != b.mRot.y || a.mRot.z != b.mRot.z || a.mRot.w != b.mRot.w)
        out.push_back("Rot");
    if (!SameList(a.mList, b.mList)) out.push_back("List");
    if (!SameItems(a.mItems, b.mItems)) out.push_back("Items");
    if (a.mPath != b.mPath) out.push_back("Path");
    if (a.mInst != b.mInst) out.push_back("Inst");
    return out;
}

struct Result {
    PropertyTextReaderSample sample;
    std::vector<std::string> messages;
    int32 error = 0;
};

Result Read(const std::string& text, uint32 options = PTF_LENIENT) {
    Result r;
    String source(text.c_str(), uint32(text.size()));
    PropertyTextReader reader;
    reader.Begin(source, options);
    r.sample.SerializeProperties(reader);
    reader.Finish();
    for (const String& m : reader.GetMessages()) r.messages.emplace_back(m.CStr(), m.Length());
    r.error = reader.GetError();
    return r;
}

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Values that read cleanly

TEST(PropertyTextReader, ReadsEveryValueKind) {
    const std::string text =
        "Count=-12\n"
        "F=2.5\n"
        "Pos={1,2,3}\n"
        "U=4000000000\n"
        "Small=-128\n"
        "Byte=255\n"
        "Big=-9223372036854775808\n"
        "Huge=18446744073709551615\n"
        "Flag=1\n"
        "Name=\"two words\"\n"
        "Sym=Door\n"
        "Kind=KIND_C\n"
        "Tint={16,32,48,64}\n"
        "Rot={0,0,0.707107,0.707107}\n"
        "List={ 1 , 2 ,3 }\n"
        "Items={\n    {\n        Count=1\n        Label=a\n    },\n    {\n        Count=2\n    }\n}\n"
        "Path=/Levels/A/Door\n"
        "Inst=/Levels/A/Door3\n";
    Result r = Read(text, 0);
    EXPECT_EQ(r.messages, Strings{});
    EXPECT_EQ(r.error, kArchiveOk);
    const PropertyTextReaderSample& s = r.sample;
    EXPECT_EQ(s.mCount, -12);
    EXPECT_EQ(s.mF, 2.5f);
    EXPECT_TRUE(SameVector(s.mPos, Vector(1, 2, 3, 9))) << "the fourth component is not in the text and keeps its value";
    EXPECT_EQ(s.mU, 4000000000u);
    EXPECT_EQ(s.mSmall, -128);
    EXPECT_EQ(s.mByte, 255);
    EXPECT_EQ(s.mBig, int64(0x8000000000000000ull)) << "64-bit integers read over their full range";
    EXPECT_EQ(s.mHuge, ~uint64(0));
    EXPECT_TRUE(s.mFlag);
    EXPECT_EQ(s.mName, "two words");
    EXPECT_EQ(s.mSym, Symbol("Door"));
    EXPECT_EQ(s.mKind, Kind::C);
    EXPECT_TRUE(SameColor(s.mTint, Color(16, 32, 48, 64))) << "text order red, green, blue, alpha";
    EXPECT_EQ(s.mRot.z, 0.70710677f) << "rotation components near the square root of one half are snapped";
    EXPECT_EQ(s.mRot.x, 0.0f);
    ASSERT_EQ(s.mList.Size(), 3u);
    EXPECT_EQ(s.mList[2], 3);
    ASSERT_EQ(s.mItems.Size(), 2u);
    EXPECT_EQ(s.mItems[0].mCount, 1);
    EXPECT_EQ(s.mItems[0].mLabel, "a");
    EXPECT_EQ(s.mItems[1].mCount, 2);
    EXPECT_EQ(s.mPath, ScopedPath(Symbol("/Levels/A/"), Symbol("Door")));
    EXPECT_EQ(s.mInst, ScopedName(Symbol("/Levels/A/"), Symbol("Door"), 3));
}

TEST(PropertyTextReader, NumberTextFollowsTheCLibraryRules) {
    struct Case {
        const char* text;
        int32 count;
        uint32 u;
    };
    const Case cases[] = {
        {"Count=010\nU=010", 8, 8},        // a leading zero means octal
        {"Count=0x10\nU=0X10", 16, 16},    // 0x means hexadecimal
        {"Count=+5\nU=-1", 5, 4294967295u}, // "-1" into a 32-bit unsigned wraps as strtoul does
        {"Count=-2147483648\nU=4294967295", -2147483647 - 1, 4294967295u},
        {"Count=  3\nU=\t4", 3, 4},
    };
    for (const Case& c : cases) {
        Result r = Read(c.text);
        EXPECT_EQ(r.messages, Strings{}) << c.text;
        EXPECT_EQ(r.sample.mCount, c.count) << c.text;
        EXPECT_EQ(r.sample.mU, c.u) << c.text;
    }
}

TEST(PropertyTextReader, AbsentPropertiesKeepTheirValuesSilently) {
    for (const char* text : {"", "   \n\n  ", "Count=3"}) {
        Result r = Read(text, 0);
        PropertyTextReaderSample defaults;
        std::vector<std::string> expected;
        if (std::string(text) == "Count=3") expected.push_back("Count");
        EXPECT_EQ(Changed(r.sample, defaults), expected) << text;
        EXPECT_EQ(r.messages, Strings{}) << text;
        EXPECT_EQ(r.error, kArchiveOk);
    }
}

TEST(PropertyTextReader, CrLfTextReadsLikeLfText) {
    Result lf = Read("Count=4\nName=\"a b\"\nList={\n    1,\n    2\n}\n", 0);
    Result crlf = Read("Count=4\r\nName=\"a b\"\r\nList={\r\n    1,\r\n    2\r\n}\r\n", 0);
    EXPECT_EQ(crlf.messages, Strings{});
    EXPECT_EQ(Changed(lf.sample, crlf.sample), std::vector<std::string>{});
    EXPECT_EQ(crlf.sample.mName, "a b");
}

TEST(PropertyTextReader, EmptyListClearsTheArray) {
    Result r = Read("List={}\nItems={}", 0);
    EXPECT_EQ(r.messages, Strings{});
    EXPECT_EQ(r.sample.mList.Size(), 0u);
    EXPECT_EQ(r.sample.mItems.Size(), 0u);
}

// ---------------------------------------------------------------------------
// Malformed input: every problem is a message, nothing aborts, and only the
// member whose text is at fault may change.

TEST(PropertyTextReader, MalformedInputIsReportedAndLeavesOtherMembersAlone) {
    struct Case {
        const char* text;
        uint32 options;
        Strings messages;
        int32 error;
        std::vector<std::string> changed;
    };
    const Case cases[] = {
        {"}\nCount=3", PTF_LENIENT, {"Missing open brace in root context"}, kArchiveFailed, {"Count"}},
        {"Count=1\nCount=2", PTF_LENIENT, {"Ignoring duplicate property Count"}, kArchiveWarnings, {"Count"}},
        {"Count=12x", PTF_LENIENT, {"Error parsing Count (junk found after value)"}, kArchiveFailed, {"Count"}},
        {"Count=1, F=2", PTF_LENIENT, {"Error parsing Count (junk found after value)"}, kArchiveFailed, {"Count"}},
        {"F=20", PTF_LENIENT, {}, kArchiveOk, {"F"}},
        {"F=20", 0, {"Error parsing F (20 is not between 0 and 10)"}, kArchiveWarnings, {"F"}},
        {"Pos={1,2}", PTF_LENIENT, {"Incorrect number of elements for Pos (expected 3 but found 2)"}, kArchiveWarnings, {}},
        {"Pos={1,2}",
         0,
         {"Incorrect number of elements for Pos (expected 3 but found 2)", "Unknown property: Pos.[1]"},
         kArchiveWarnings,
         {}},
        {"Pos={}", PTF_LENIENT, {"Incorrect number of elements for Pos (expected 3 but found 0)"}, kArchiveWarnings, {}},
        {"Pos=1", PTF_LENIENT, {"Incorrect bracing for Pos (expected bracing, not just a raw value)"}, kArchiveFailed, {}},
        {"X=1", 0, {"Unknown property: X"}, kArchiveWarnings, {}},
        {"Items={{Count=1\nX=2}}", 0, {"Unknown property: Items.[0].X"}, kArchiveWarnings, {"Items"}},
        {"Count=", PTF_LENIENT, {"Error parsing Count (can't parse a signed integer from an empty string)"}, kArchiveFailed, {}},
        {"Count=abc", PTF_LENIENT, {"Error parsing Count (not a signed integer value)"}, kArchiveFailed, {}},
        {"U=", PTF_LENIENT, {"Error parsing U (can't parse an unsigned integer from an empty string)"}, kArchiveFailed, {}},
        {"U=x1", PTF_LENIENT, {"Error parsing U (not an unsigned integer value)"}, kArchiveFailed, {}},
        {"Flag=true", PTF_LENIENT, {"Error parsing Flag (not an unsigned integer value)"}, kArchiveFailed, {}},
        {"Flag=2", PTF_LENIENT, {"Error parsing Flag (2 is not between 0 and 1)"}, kArchiveWarnings, {"Flag"}},
        {"Small=300", PTF_LENIENT, {"Error parsing Small (300 is not between -128 and 127)"}, kArchiveWarnings, {"Small"}},
        {"Byte=-1", PTF_LENIENT, {"Error parsing Byte (4294967295 is not between 0 and 255)"}, kArchiveWarnings, {"Byte"}},
        {"U=4294967296", PTF_LENIENT, {"Error parsing U (4294967296 is not between 0 and 4294967295)"}, kArchiveWarnings, {"U"}},
        {"Count=3000000000", PTF_LENIENT, {"Error parsing Count (3000000000 is not between -2147483648 and 2147483647)"}, kArchiveWarnings, {"Count"}},
        {"F=", PTF_LENIENT, {"Error parsing F (can't parse a float from an empty string)"}, kArchiveFailed, {}},
        {"F=x", PTF_LENIENT, {"Error parsing F (not a floating point value)"}, kArchiveFailed, {}},
        {"Kind=KIND_Z", PTF_LENIENT, {"Error parsing Kind (unknown enumeration value)"}, kArchiveWarnings, {}},
        {"Kind=kind_b", PTF_LENIENT, {"Error parsing Kind (unknown enumeration value)"}, kArchiveWarnings, {}},
        {"Kind=", PTF_LENIENT, {"Error parsing Kind (not a valid enumeration value)"}, kArchiveFailed, {}},
        {"Name=\"abc", PTF_LENIENT, {"Error parsing Name (unterminated string (quote missing at end))"}, kArchiveFailed, {}},
        {"Name=abc\"", PTF_LENIENT, {"Error parsing Name (unterminated string (quote missing at start))"}, kArchiveFailed, {}},
        {"Path=/a//b", PTF_LENIENT, {"Error parsing Path (can't parse scoped name containing double-scope chars)"}, kArchiveFailed, {}},
        {"Path=/a/", PTF_LENIENT, {"Error parsing Path (can't parse scoped name ending in scope-char)"}, kArchiveFailed, {}},
        {"Path=C:\\a", PTF_LENIENT, {"Error parsing Path (can't parse scoped name containing directory separators)"}, kArchiveFailed, {}},
        {"Inst=/a:b", PTF_LENIENT, {"Error parsing Inst (can't parse instance name containing colons)"}, kArchiveFailed, {}},
        {"Inst=/a/b/", PTF_LENIENT, {"Error parsing Inst (can't parse instance name ending in scope-char)"}, kArchiveFailed, {}},
        {"List=5", PTF_LENIENT, {"Incorrect bracing for List (expected bracing, not just a raw value)"}, kArchiveFailed, {}},
        {"Items={Count=1}", PTF_LENIENT, {"Incorrect bracing for Items (expected array elements, not properties)"}, kArchiveFailed, {}},
        {"Items={1,2}", PTF_LENIENT,
         {"Incorrect bracing for Items.[0] (expected bracing, not just a raw value)",
          "Incorrect bracing for Items.[1] (expected bracing, not just a raw value)"},
         kArchiveFailed, {}},
        {"{1,2}", PTF_LENIENT, {"Incorrect bracing for root context (expected properties, not array elements)"}, kArchiveFailed, {}},
        {"Items={{Count=1}{Count=2}}\nCount=3", PTF_LENIENT,
         {"Missing comma before brace open in root context", "Missing open brace in root context"},
         kArchiveFailed, {"Count"}},
        {"Items={{Count=1}{Count=2}}\nCount=3", 0,
         {"Missing comma before brace open in root context", "Missing open brace in root context"},
         kArchiveFailed, {"Count"}},
        {"Count={\nF=2", PTF_LENIENT, {"Missing close brace in root context"}, kArchiveFailed, {}},
        {"Count=1}\nF=2", PTF_LENIENT, {"Missing open brace in root context"}, kArchiveFailed, {"F"}},
        {"=5\nCount=3", PTF_LENIENT, {"Invalid property name in root context"}, kArchiveFailed, {"Count"}},
        {"Word\nCount=3", PTF_LENIENT, {}, kArchiveOk, {}},
        {"#bogus=1\nCount=3", PTF_LENIENT, {"Unknown pragma bogus inroot context"}, kArchiveFailed, {"Count"}},
        {"#level=x\nCount=3", PTF_LENIENT, {"Error parsing root context (not an unsigned integer value)"}, kArchiveFailed, {"Count"}},
        {"#group=\"G:1\nCount=3", PTF_LENIENT, {"Error parsing root context (unterminated string (quote missing at end))"}, kArchiveFailed, {"Count"}},
        {"#group=G\nCount=3", PTF_LENIENT, {"Error parsing root context (not an unsigned integer value)"}, kArchiveFailed, {"Count"}},
    };
    for (const Case& c : cases) {
        Result r = Read(c.text, c.options);
        EXPECT_EQ(r.messages, c.messages) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(Changed(r.sample, PropertyTextReaderSample()), c.changed) << c.text;
    }
}

TEST(PropertyTextReader, OutOfRangeValuesAreClamped) {
    EXPECT_EQ(Read("F=20").sample.mF, 20.0f) << "lenient: floats are not range-tested";
    EXPECT_EQ(Read("F=20", 0).sample.mF, 10.0f);
    EXPECT_EQ(Read("F=-3", 0).sample.mF, 0.0f);
    EXPECT_EQ(Read("F=10.000001", 0).messages, Strings{}) << "within the tolerance of the bound";
    EXPECT_EQ(Read("Small=300").sample.mSmall, 127);
    EXPECT_EQ(Read("Byte=-1").sample.mByte, 255);
    EXPECT_EQ(Read("Flag=2").sample.mFlag, true);
    EXPECT_EQ(Read("Count=12x").sample.mCount, 12) << "junk after the number: the number is used";
    EXPECT_EQ(Read("Count=99999999999999999999999").sample.mCount, 2147483647);
    EXPECT_EQ(Read("Big=-99999999999999999999999").sample.mBig, int64(0x8000000000000000ull));
}

TEST(PropertyTextReader, BadListElementsLeaveTheArrayAlone) {
    // Elements that did not tokenise make the whole list unreadable rather
    // than replacing the array with default elements.
    Result r = Read("Items={{Count=1}{Count=2}}");
    ASSERT_EQ(r.sample.mItems.Size(), 1u);
    EXPECT_EQ(r.sample.mItems[0].mCount, 99);
    Result list = Read("List={1,2}}");
    EXPECT_EQ(list.sample.mList.Size(), 1u);
}

TEST(PropertyTextReader, DeepNestingIsRefusedWithoutRecursion) {
    std::string deep = "Items=" + std::string(200000, '{') + std::string(200000, '}') + "\nCount=3";
    Result r = Read(deep);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages[0], "Blocks nested too deeply in root context");
    EXPECT_EQ(r.sample.mCount, 3) << "the rest of the text still reads";
    ASSERT_EQ(r.sample.mItems.Size(), 1u);
    EXPECT_EQ(r.sample.mItems[0].mCount, 99);

    std::string unclosed = "Items=" + std::string(100000, '{');
    Result u = Read(unclosed);
    EXPECT_EQ(u.messages, Strings{"Missing close brace in root context"});
}

// ---------------------------------------------------------------------------
// Strings

TEST(PropertyTextReader, StringsSurviveTheirOwnText) {
    const char* texts[] = {"plain", "", "two words", "a,b", "x=y", "{braced}", "quote\"inside", "odd \" quote",
                           "back\\slash", "ends with backslash\\", "line\nfeed", "carriage\rreturn", "#hash",
                           " lead", "trail\t", "per%cent|bar;semi", "\\\"", "C:\\dir\\file"};
    for (const char* t : texts) {
        String text;
        text.Append("Name=");
        AppendPropertyTextString(text, t, uint32(std::strlen(t)));
        text.Append("\nCount=3\nSym=");
        AppendPropertyTextString(text, t, uint32(std::strlen(t)));
        text.Append("\nF=2\n");
        Result r = Read(std::string(text.CStr(), text.Length()), 0);
        EXPECT_EQ(r.messages, Strings{}) << text.CStr();
        EXPECT_EQ(r.sample.mName, t) << text.CStr();
        EXPECT_EQ(r.sample.mSym, *t ? Symbol(t) : Symbol()) << text.CStr();
        EXPECT_EQ(r.sample.mCount, 3) << "later properties unharmed: " << text.CStr();
        EXPECT_EQ(r.sample.mF, 2.0f) << text.CStr();
    }
}

TEST(PropertyTextReader, SixtyFourBitIntegersRoundTrip) {
    const int64 signedValues[] = {0, -1, int64(1) << 40, int64(0x7FFFFFFFFFFFFFFFll), int64(0x8000000000000000ull)};
    const uint64 unsignedValues[] = {0, 4294967296ull, ~uint64(0), 0x8000000000000000ull};
    for (int64 v : signedValues) {
        String text("Big=");
        AppendPropertyTextInt(text, v);
        EXPECT_EQ(Read(text.CStr(), 0).sample.mBig, v) << text.CStr();
    }
    for (uint64 v : unsignedValues) {
        String text("Huge=");
        AppendPropertyTextUInt(text, v);
        EXPECT_EQ(Read(text.CStr(), 0).sample.mHuge, v) << text.CStr();
    }
}

// ---------------------------------------------------------------------------
// Structure

struct Prefixed {
    int32 mA = 0;
    int32 mB = 0;
    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mA, "A");
        ar.mBlocks.PushBack(ArchiveBlock{"mOuter", false});
        ar.mBlocks.PushBack(ArchiveBlock{"this->mInner", false});
        NS_PROPERTY(ar, mB, "B");
        ar.mBlocks.PopBack();
        ar.mBlocks.PopBack();
    }
};

TEST(PropertyTextReader, BlockNamesPrefixPropertyNames) {
    String text("A=1\nOuter:Inner:B=2\n");
    PropertyTextReader reader;
    reader.Begin(text, 0);
    Prefixed p;
    p.SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(p.mA, 1);
    EXPECT_EQ(p.mB, 2);
    EXPECT_EQ(reader.GetMessages().Size(), 0u);
}

// Three floats in a vector property: the object never asks for the fourth
// component, and the next property still reads.
struct ThreeFloats {
    Vector3 mDir{0, 0, 0};
    Array<Vector3> mDirs;
    int32 mAfter = 0;
    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mDir, "Direction");
        NS_PROPERTY(ar, mDirs, "Directions");
        NS_PROPERTY(ar, mAfter, "After");
    }
};

TEST(PropertyTextReader, ThreeComponentVectorsCloseBeforeTheNextProperty) {
    String text("Dir={1,2,3}\nDirs={\n{4,5,6},\n{7,8,9}\n}\nAfter=5\n");
    PropertyTextReader reader;
    reader.Begin(text, 0);
    ThreeFloats t;
    t.SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(reader.GetMessages().Size(), 0u);
    EXPECT_EQ(t.mDir.z, 3.0f);
    ASSERT_EQ(t.mDirs.Size(), 2u);
    EXPECT_EQ(t.mDirs[1].x, 7.0f);
    EXPECT_EQ(t.mDirs[1].z, 9.0f);
    EXPECT_EQ(t.mAfter, 5);
}

// A block large enough for the name index, written in the reverse of the
// order the object reads it.
TEST(PropertyTextReader, LargeBlocksFindEveryNameInAnyOrder) {
    constexpr int kCount = 40;
    static std::string names[kCount];
    static PropertyDecl decls[kCount];
    for (int i = 0; i < kCount; ++i) {
        names[i] = "P" + std::to_string(i);
        decls[i] = PropertyDecl{PropertyDecl::kPlainName, names[i].c_str(), ""};
    }
    std::string text;
    for (int i = kCount - 1; i >= 0; --i) text += names[i] + "=" + std::to_string(i * 3) + "\n";
    text += "P5=1000\nQ=1\n";
    String source(text.c_str());
    PropertyTextReader reader;
    reader.Begin(source, 0);
    int32 values[kCount] = {};
    for (int i = 0; i < kCount; ++i) {
        reader.SetPropertyName(&decls[i]);
        reader.SerializeInt32(values[i]);
    }
    int32 again = -1;
    reader.SetPropertyName(&decls[7]);
    reader.SerializeInt32(again);
    reader.Finish();
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(values[i], i * 3) << names[i];
    EXPECT_EQ(again, 21);
    ASSERT_EQ(reader.GetMessages().Size(), 2u);
    EXPECT_EQ(reader.GetMessages()[0], "Ignoring duplicate property P5");
    EXPECT_EQ(reader.GetMessages()[1], "Unknown property: Q");
}

TEST(PropertyTextReader, EntriesCarryPragmaStateInTextOrder) {
    String text(
        "A=1\n"
        "#level=5\n"
        "#group=\"Physics:2\"\n"
        "B={\n#level=1\nC=2\n}\n"
        "D=\"quoted\"\n"
        "#group=\n"
        "E=3\n");
    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT, 3);
    Array<PropertyTextReader::Entry> entries;
    reader.GetEntries(entries);
    ASSERT_EQ(entries.Size(), 4u);
    EXPECT_EQ(entries[0].level, 3u);
    EXPECT_EQ(entries[0].groupNumber, 1u);
    EXPECT_EQ(entries[1].level, 5u);
    EXPECT_EQ(entries[1].groupName, Symbol("Physics"));
    EXPECT_EQ(entries[1].groupNumber, 2u);
    EXPECT_EQ(entries[2].level, 1u) << "a pragma inside a block stays in force after it";
    EXPECT_TRUE(entries[3].groupName.IsEmpty());
    EXPECT_EQ(entries[3].groupNumber, 2u) << "an empty group pragma clears only the name";

    String name, value;
    ASSERT_TRUE(reader.GetEntry(2, name, value));
    EXPECT_EQ(name, "D");
    EXPECT_EQ(value, "quoted");
    EXPECT_FALSE(reader.GetEntry(4, name, value));
    GetEntryText(entries[2], name, value);
    EXPECT_EQ(value, "quoted");
    EXPECT_TRUE(reader.HasUnreadEntries());
    reader.Finish();
    EXPECT_EQ(reader.GetMessages().Size(), 0u);
}

TEST(PropertyTextReader, ReuseDiscardsThePreviousParse) {
    PropertyTextReader reader;
    String first("Count=1\nX=1\n");
    String second("Count=2\n");
    PropertyTextReaderSample s;
    reader.Begin(first, 0);
    s.SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(reader.GetMessages().Size(), 1u);
    reader.Begin(second, 0);
    s.SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(s.mCount, 2);
    EXPECT_EQ(reader.GetMessages().Size(), 0u);
    EXPECT_EQ(reader.GetError(), kArchiveOk);
}

TEST(PropertyTextReader, ADocumentOfOneUnnamedEntryHasNoEntries) {
    PropertyTextReader reader;
    String text("justaword");
    reader.Begin(text, PTF_LENIENT);
    Array<PropertyTextReader::Entry> entries;
    reader.GetEntries(entries);
    EXPECT_EQ(entries.Size(), 0u);
}

// ---------------------------------------------------------------------------
// Annotated descriptions

TEST(PropertyTextAnnotations, SplitHeaderAndFields) {
    String head, body, tail;
    SplitAnnotatedHeader(String("  ShowInEditor{\"Show this {type} in the editor\"}0|0"), head, body, tail);
    EXPECT_EQ(head, "ShowInEditor");
    EXPECT_EQ(body, "Show this {type} in the editor");
    EXPECT_EQ(tail, "0|0");

    String same("Speed{\"m/s\"}1|0|0|10");
    SplitAnnotatedHeader(same, same, body, tail);
    EXPECT_EQ(same, "Speed");
    EXPECT_EQ(tail, "1|0|0|10");

    SplitAnnotatedHeader(String("NoHeader"), head, body, tail);
    EXPECT_EQ(head, "NoHeader");
    EXPECT_TRUE(body.IsEmpty() && tail.IsEmpty());

    struct Field {
        std::string text;
        int32 mark;
    };
    std::vector<Field> fields;
    String list("2|0|3|\"A|B\"|%S KIND_B,%i");
    int32 position = 0;
    String field;
    int32 mark = 0;
    while (position >= 0 && NextAnnotatedField(list, position, field, mark)) fields.push_back({field.CStr(), mark});
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[3].text, "\"A|B\"") << "separators inside quotes do not split";
    EXPECT_EQ(fields[4].text, " KIND_B");
    EXPECT_EQ(fields[4].mark, 'S');
    EXPECT_EQ(fields[5].text, "") << "a mark alone is still a mark";
    EXPECT_EQ(fields[5].mark, 'i');

    position = 0;
    EXPECT_TRUE(NextAnnotatedField(String(""), position, field, mark));
    EXPECT_EQ(position, -1);
    EXPECT_TRUE(field.IsEmpty());

    EXPECT_EQ(FindUnquoted(0, String("a\"=\"=b"), '='), 4);
    EXPECT_EQ(FindUnquoted(5, String("a\"=\"=b"), '='), -1);
    EXPECT_EQ(FindUnquoted(0, String("\"open=b"), '='), 5) << "an unclosed quote is an ordinary character";
}

}  // namespace
