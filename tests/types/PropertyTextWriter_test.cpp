#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

namespace {

struct Inner {
    int32 mCount = 0;
    void Serialize(Archive& ar) { NS_PROPERTY(ar, mCount, "Count"); }
};

// A list of records with a block per element.
void SerializeItems(Archive& ar, Array<Inner>& items) {
    static PropertyDecl decl = PropertyDecl::Member("mItems", "Items");
    ar.SetPropertyName(&decl);
    SerializeRecordArray2(ar, items, true);
}

// A small object with the common kinds of value.
struct PropertyTextWriterSample {
    int32 mCount = -5;
    String mName = "a b";
    Array<Symbol> mTags;
    Vector mPos{1.0f, 2.0f, 3.0f, 0.0f};
    Color mTint{255, 128, 0, 255};

    PropertyTextWriterSample() {
        mTags.PushBack(Symbol("x"));
        mTags.PushBack(Symbol("y"));
    }
    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mCount, "Count");
        NS_PROPERTY(ar, mName, "Name");
        NS_PROPERTY(ar, mTags, "Tags");
        NS_PROPERTY(ar, mPos, "Position");
        NS_PROPERTY(ar, mTint, "Tint");
    }
};

std::string Write(uint32 options, const std::function<void(Archive&)>& body) {
    PropertyTextWriter writer(options);
    writer.Begin();
    body(writer);
    writer.Finish();
    return std::string(writer.GetText().CStr(), writer.GetText().Length());
}

struct LayoutCase {
    const char* what;
    uint32 options;
    std::function<void(Archive&)> body;
    const char* expected;
};

}  // namespace

TEST(PropertyTextWriter, Layouts) {
    const LayoutCase cases[] = {
        {"pretty object", PTF_WRITE_ALL | PTF_PRETTY, [](Archive& ar) { PropertyTextWriterSample().SerializeProperties(ar); },
         "Count=-5\n"
         "Name=\"a b\"\n"
         "Tags={\n"
         "    x,\n"
         "    y\n"
         "}\n"
         "Pos={1,2,3}\n"
         "Tint={255,128,0,255}\n"},
        {"compact object", PTF_WRITE_ALL, [](Archive& ar) { PropertyTextWriterSample().SerializeProperties(ar); },
         "Count=-5\nName=\"a b\"\nTags={x,y}\nPos={1,2,3}\nTint={255,128,0,255}\n"},
        {"empty list", PTF_WRITE_ALL | PTF_PRETTY,
         [](Archive& ar) {
             Array<Symbol> mTags;
             NS_PROPERTY(ar, mTags, "Tags");
         },
         "Tags={}\n"},
        {"empty document", PTF_WRITE_ALL | PTF_PRETTY, [](Archive&) {}, ""},
        {"annotated bool", PTF_WRITE_ALL | PTF_PRETTY | PTF_ANNOTATE,
         [](Archive& ar) {
             bool mShowInEditor = true;
             NS_PROPERTY(ar, mShowInEditor, "Show this type in the editor");
         },
         "ShowInEditor{\"Show this type in the editor\"}0|0=%b1\n"},
        {"list of objects, pretty", PTF_WRITE_ALL | PTF_PRETTY,
         [](Archive& ar) {
             Array<Inner> mItems;
             mItems.PushBack(Inner{1});
             mItems.PushBack(Inner{2});
             SerializeItems(ar, mItems);
         },
         "Items={\n    {\n        Count=1\n    },\n    {\n        Count=2\n    }\n}\n"},
        {"list of objects, compact", PTF_WRITE_ALL,
         [](Archive& ar) {
             Array<Inner> mItems;
             mItems.PushBack(Inner{1});
             mItems.PushBack(Inner{2});
             SerializeItems(ar, mItems);
         },
         "Items={{Count=1\n},{Count=2\n}}\n"},
        {"object inside a list inside an object", PTF_WRITE_ALL | PTF_PRETTY,
         [](Archive& ar) {
             struct Holder {
                 Array<Inner> mItems;
                 void Serialize(Archive& a) { SerializeItems(a, mItems); }
             } mOuter;
             mOuter.mItems.PushBack(Inner{7});
             NS_PROPERTY(ar, mOuter, "Outer", PropBlocks());
         },
         "Outer={\n    Items={\n        {\n            Count=7\n        }\n    }\n}\n"},
        {"list of vectors", PTF_WRITE_ALL | PTF_PRETTY,
         [](Archive& ar) {
             Array<Vector> mPoints;
             mPoints.PushBack(Vector(1, 2, 3));
             mPoints.PushBack(Vector(4, 5, 6));
             NS_PROPERTY(ar, mPoints, "Points");
         },
         "Points={\n    {1,2,3},\n    {4,5,6}\n}\n"},
        {"compound kinds", PTF_WRITE_ALL | PTF_PRETTY,
         [](Archive& ar) {
             Quaternion mRot(0, 0, 0, 1);
             Euler mAngles(10, 20, 30);
             Range mSpan{0.5f, 2};
             float x = 1, y = -1;
             NS_PROPERTY(ar, mRot, "");
             NS_PROPERTY(ar, mAngles, "");
             NS_PROPERTY(ar, mSpan, "");
             static PropertyDecl flat = PropertyDecl::Member("mFlat", "");
             ar.SetPropertyName(&flat);
             SerializeVector2(ar, x, y);
         },
         "Rot={0,0,0,1}\nAngles={10,20,30}\nSpan={0.5,2}\nFlat={1,-1}\n"},
        {"block-name prefixes", PTF_WRITE_ALL | PTF_PRETTY,
         [](Archive& ar) {
             ar.mBlocks.PushBack(ArchiveBlock{"mOuter", false});
             int32 mCount = 1;
             NS_PROPERTY(ar, mCount, "");
             Inner mInner{2};
             NS_PROPERTY(ar, mInner, "", PropBlocks());
             ar.mBlocks.PopBack();
         },
         "Outer:Count=1\nOuter:Inner={\n    Count=2\n}\n"},
        {"a named property without value leaves nothing", PTF_WRITE_ALL | PTF_PRETTY,
         [](Archive& ar) {
             static PropertyDecl lost = PropertyDecl::Member("mLost", "");
             ar.SetPropertyName(&lost);
             int32 mCount = 3;
             NS_PROPERTY(ar, mCount, "");
         },
         "Count=3\n"},
        {"the last property of a block without value leaves nothing", PTF_WRITE_ALL | PTF_PRETTY,
         [](Archive& ar) {
             static PropertyDecl outer = PropertyDecl::Member("mOuter", "");
             static PropertyDecl lost = PropertyDecl::Member("mLost", "");
             ar.SetPropertyName(&outer);
             ar.BeginBlock();
             int32 mCount = 1;
             NS_PROPERTY(ar, mCount, "");
             ar.SetPropertyName(&lost);
             ar.EndBlock();
         },
         "Outer={\n    Count=1\n}\n"},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(Write(c.options, c.body), c.expected) << c.what;
}

TEST(PropertyTextWriter, ValueText) {
    struct Case {
        const char* what;
        std::function<void(Archive&)> body;
        const char* expected;
    };
    const Case cases[] = {
        {"tiny float is zero", [](Archive& ar) { float mV = 0.0000005f; NS_PROPERTY(ar, mV, ""); }, "V=0\n"},
        {"negative tiny float is zero", [](Archive& ar) { float mV = -0.000001f; NS_PROPERTY(ar, mV, ""); }, "V=0\n"},
        {"six significant digits", [](Archive& ar) { float mV = 1234567.0f; NS_PROPERTY(ar, mV, ""); }, "V=1.23457e+06\n"},
        {"float fraction", [](Archive& ar) { float mV = -0.25f; NS_PROPERTY(ar, mV, ""); }, "V=-0.25\n"},
        {"int8 minimum", [](Archive& ar) { int8 mV = -128; NS_PROPERTY(ar, mV, ""); }, "V=-128\n"},
        {"int32 minimum", [](Archive& ar) { int32 mV = int32(0x80000000u); NS_PROPERTY(ar, mV, ""); }, "V=-2147483648\n"},
        {"int64 all digits", [](Archive& ar) { int64 mV = int64(0x8000000000000000ull); NS_PROPERTY(ar, mV, ""); },
         "V=-9223372036854775808\n"},
        {"uint64 all digits", [](Archive& ar) { uint64 mV = ~uint64(0); NS_PROPERTY(ar, mV, ""); },
         "V=18446744073709551615\n"},
        {"uint16", [](Archive& ar) { uint16 mV = 65535; NS_PROPERTY(ar, mV, ""); }, "V=65535\n"},
        {"bool false", [](Archive& ar) { bool mV = false; NS_PROPERTY(ar, mV, ""); }, "V=0\n"},
        {"plain string", [](Archive& ar) { String mV = "Door"; NS_PROPERTY(ar, mV, ""); }, "V=Door\n"},
        {"empty string", [](Archive& ar) { String mV; NS_PROPERTY(ar, mV, ""); }, "V=\"\"\n"},
        {"string with a comma", [](Archive& ar) { String mV = "a,b"; NS_PROPERTY(ar, mV, ""); }, "V=\"a,b\"\n"},
        {"string with a line feed", [](Archive& ar) { String mV = "a\nb"; NS_PROPERTY(ar, mV, ""); }, "V=\"a\nb\"\n"},
        {"string with a carriage return", [](Archive& ar) { String mV = "a\rb"; NS_PROPERTY(ar, mV, ""); },
         "V=\"a\rb\"\n"},
        {"string with quotes", [](Archive& ar) { String mV = "say \"hi\""; NS_PROPERTY(ar, mV, ""); },
         "V=\"say \\\"hi\\\"\"\n"},
        {"symbol with a brace", [](Archive& ar) { Symbol mV("{x"); NS_PROPERTY(ar, mV, ""); }, "V=\"{x\"\n"},
        {"enumeration name without spaces",
         [](Archive& ar) { int32 mV = 1; NS_PROPERTY(ar, mV, "", PropEnum("KIND_A , KIND_B ,KIND_C")); }, "V=KIND_B\n"},
        {"object path", [](Archive& ar) { ScopedPath mV(String("/Levels/A/Door"), Symbol()); NS_PROPERTY(ar, mV, ""); },
         "V=/Levels/A/Door\n"},
        {"instance name with index",
         [](Archive& ar) { ScopedName mV(String("/Levels/A/Door3"), Symbol()); NS_PROPERTY(ar, mV, ""); },
         "V=/Levels/A/Door3\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Write(PTF_WRITE_ALL | PTF_PRETTY, c.body), c.expected) << c.what;
}

TEST(PropertyTextWriter, AnnotatedHeadersAndPragmas) {
    struct Case {
        const char* what;
        std::function<void(Archive&)> body;
        const char* expected;
    };
    const Case cases[] = {
        {"bounded float", [](Archive& ar) { float mMass = 5; NS_PROPERTY(ar, mMass, "Mass in kg", PropRange(0, 10)); },
         "Mass{\"Mass in kg\"}1|0|0|10=%g5\n"},
        {"enumeration lists its names",
         [](Archive& ar) { int32 mKind = 1; NS_PROPERTY(ar, mKind, "Kind", PropEnum("KIND_A, KIND_B")); },
         "Kind{\"Kind\"}2|0|2|KIND_A|KIND_B=%SKIND_B\n"},
        {"string and unsigned marks",
         [](Archive& ar) {
             String mName = "n";
             uint8 mSmall = 7;
             NS_PROPERTY(ar, mName, "");
             NS_PROPERTY(ar, mSmall, "");
         },
         "Name{\"\"}0|0=%sn\nSmall{\"\"}0|0=%u7\n"},
        {"colour components are unsigned",
         [](Archive& ar) {
             Color mTint(1, 2, 3, 4);
             NS_PROPERTY(ar, mTint, "");
         },
         "Tint{\"\"}3|0={%u1,%u2,%u3,%u4}\n"},
        {"list carries its element prototype",
         [](Archive& ar) {
             Array<int32> mValues;
             mValues.PushBack(1);
             mValues.PushBack(2);
             NS_PROPERTY(ar, mValues, "Values");
         },
         "Values{\"Values\"}0|1|{t{\"\"}0|0=%i0}={\n    %i1,\n    %i2\n}\n"},
        {"group and level pragmas",
         [](Archive& ar) {
             ar.BeginGroup("Physics", 2);
             ar.PushLevel(5);
             int32 mCount = 1;
             NS_PROPERTY(ar, mCount, "");
             ar.PopLevel();
             ar.EndGroup();
         },
         "#group=Physics:2\n#level=5\nCount{\"\"}0|0=%i1\n#level=3\n#group=:1\n"},
        {"unbalanced pops keep the base level", [](Archive& ar) { ar.PopLevel(); }, "#level=3\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(PTF_WRITE_ALL | PTF_PRETTY | PTF_ANNOTATE, c.body), c.expected) << c.what;

    PropertyTextWriter plain(PTF_WRITE_ALL | PTF_PRETTY);
    EXPECT_FALSE(plain.IsDescribing());
    PropertyTextWriter annotated(PTF_WRITE_ALL | PTF_PRETTY | PTF_ANNOTATE);
    EXPECT_TRUE(annotated.IsDescribing());
}

TEST(PropertyTextWriter, LevelsAndGroupsWriteNothingOutsideAnnotatedLayout) {
    EXPECT_EQ(Write(PTF_WRITE_ALL | PTF_PRETTY,
                    [](Archive& ar) {
                        ar.PushLevel(1);
                        ar.SetLevel(2);
                        ar.BeginGroup("Physics", 2);
                        bool mOn = true;
                        NS_PROPERTY(ar, mOn, "");
                        ar.EndGroup();
                        ar.PopLevel();
                    }),
              "On=1\n");
}

TEST(PropertyTextWriter, QuietRegions) {
    auto body = [](Archive& ar) {
        int32 mA = 1, mB = 2, mC = 3;
        Array<Symbol> mTags;
        mTags.PushBack(Symbol("q"));
        NS_PROPERTY(ar, mA, "");
        ar.PushQuiet();
        NS_PROPERTY(ar, mB, "");
        NS_PROPERTY(ar, mTags, "");
        Inner mInner{4};
        NS_PROPERTY(ar, mInner, "", PropBlocks());
        ar.PopQuiet();
        NS_PROPERTY(ar, mC, "");
    };
    // Nothing of the quiet run appears, and the structure is still followed
    // so the text after it is well formed.
    EXPECT_EQ(Write(PTF_PRETTY, body), "A=1\nC=3\n");
    EXPECT_EQ(Write(PTF_WRITE_ALL | PTF_PRETTY, body), "A=1\nB=2\nTags={\n    q\n}\nInner={\n    Count=4\n}\nC=3\n");
}

TEST(PropertyTextWriter, BeginAppendsAnotherDocument) {
    PropertyTextWriter writer(PTF_WRITE_ALL | PTF_PRETTY);
    for (int32 i = 0; i < 2; ++i) {
        writer.Begin();
        int32 mCount = i;
        NS_PROPERTY(writer, mCount, "");
        writer.Finish();
    }
    EXPECT_STREQ(writer.GetText().CStr(), "Count=0\nCount=1\n");
    EXPECT_EQ(writer.GetMode(), kArchiveSave);
    EXPECT_TRUE(writer.HasValue());
}

TEST(PropertyTextWriter, DeepNestingIndentsBeyondTheInlineScopes) {
    // Twenty nested blocks: more scopes than the writer keeps inline.
    std::function<void(Archive&, int)> nest = [&nest](Archive& ar, int depth) {
        static PropertyDecl decl = PropertyDecl::Member("mChild", "");
        if (depth == 0) {
            int32 mLeaf = 1;
            NS_PROPERTY(ar, mLeaf, "");
            return;
        }
        ar.SetPropertyName(&decl);
        ar.BeginBlock();
        nest(ar, depth - 1);
        ar.EndBlock();
    };
    std::string text = Write(PTF_WRITE_ALL | PTF_PRETTY, [&](Archive& ar) { nest(ar, 20); });
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += std::string(size_t(i) * 4, ' ') + "Child={\n";
    expected += std::string(80, ' ') + "Leaf=1\n";
    for (int i = 19; i >= 0; --i) expected += std::string(size_t(i) * 4, ' ') + "}\n";
    EXPECT_EQ(text, expected);
}

TEST(PropertyTextWriter, FixedListOfZeroElementsCloses) {
    EXPECT_EQ(Write(PTF_WRITE_ALL | PTF_PRETTY,
                    [](Archive& ar) {
                        static PropertyDecl decl = PropertyDecl::Member("mNone", "");
                        ar.SetPropertyName(&decl);
                        PropertyInfo info;
                        info.flags = PropertyInfo::kFlagFixedList;
                        info.count = 0;
                        ar.SetPropertyInfo(&info);
                        int32 mAfter = 1;
                        NS_PROPERTY(ar, mAfter, "");
                    }),
              "None={}\nAfter=1\n");
}
