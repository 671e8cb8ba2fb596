#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "types/PropertyTextUtil.h"

namespace {

std::string PropertyTextUtilStr(const String& s) { return std::string(s.CStr(), s.Length()); }

// A type's text in the pretty layout, with a nested block and a list.
const char* const kPretty =
    "Mesh=/Meshes/Door\n"
    "Physics={\n"
    "    Mass=5\n"
    "    Friction=0.5\n"
    "}\n"
    "Tags={\n"
    "    a,\n"
    "    b\n"
    "}\n"
    "Name=\"front door\"\n";

}  // namespace

TEST(PropertyTextUtil, EntriesCoverTheTextAndKnowTheirShape) {
    String text(kPretty);
    struct Expected {
        const char* name;
        const char* value;
        bool block;
        bool nested;
    };
    const Expected expected[] = {
        {"Mesh", "/Meshes/Door", false, false},
        {"Physics", "{\n    Mass=5\n    Friction=0.5\n}", true, true},
        {"Tags", "{\n    a,\n    b\n}", true, false},
        {"Name", "\"front door\"", false, false},
    };
    uint32 cursor = 0;
    uint32 covered = 0;
    PropertyTextEntry e;
    for (const Expected& x : expected) {
        ASSERT_TRUE(NextEntry(text, cursor, e)) << x.name;
        EXPECT_EQ(e.begin, covered) << x.name;
        covered = e.end;
        String value, prefix, suffix;
        SplitEntry(text, e, value, prefix, suffix);
        EXPECT_EQ(PropertyTextUtilStr(prefix), std::string(x.name) + "=");
        EXPECT_EQ(PropertyTextUtilStr(value), x.value);
        EXPECT_EQ(PropertyTextUtilStr(suffix), "\n");
        EXPECT_EQ(e.block, x.block) << x.name;
        EXPECT_EQ(e.nested, x.nested) << x.name;
    }
    EXPECT_EQ(covered, text.Length());
    EXPECT_FALSE(NextEntry(text, cursor, e));
    EXPECT_EQ(cursor, text.Length());
}

TEST(PropertyTextUtil, EntryScanningEdges) {
    struct Case {
        const char* text;
        const char* name;   // null: no entry
        const char* value;
    };
    const Case cases[] = {
        {"", nullptr, nullptr},
        {"   \n\t", nullptr, nullptr},
        {"no assignment", nullptr, nullptr},
        {"A=", "A", ""},
        {"A=\nB=2", "A", ""},
        {"  A  =  1  \n", "A", "1"},
        {"A=\"x\ny\"\nB=2", "A", "\"x\ny\""},          // a quoted line break stays in the value
        {"Help{\"a=b\"}0|0=%i1", "Help{\"a=b\"}0|0", "%i1"},  // annotated header: "=" inside it
        {"A={1,\n2}\n", "A", "{1,\n2}"},
        {"A={never closed\nB=1", "A", "{never closed\nB=1"},
    };
    for (const Case& c : cases) {
        String text(c.text);
        uint32 cursor = 0;
        PropertyTextEntry e;
        bool found = NextEntry(text, cursor, e);
        ASSERT_EQ(found, c.name != nullptr) << c.text;
        if (!found) continue;
        EXPECT_EQ(std::string(text.CStr() + e.nameBegin, e.nameEnd - e.nameBegin), c.name) << c.text;
        EXPECT_EQ(std::string(text.CStr() + e.valueBegin, e.valueEnd - e.valueBegin), c.value) << c.text;
    }
}

TEST(PropertyTextUtil, SameEntryIgnoresIndentationAndTrailingSpace) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"A=1\n", "A=1   \n\n", true},
        {"A=1", "A=2", false},
        {"A=1", "B=1", false},
        {"P={\n    X=1\n}", "P={\nX=1\n}", true},         // indentation does not matter
        {"P={\n    X=1\n}", "P={\r\n  X=1\r\n}", true},
        {"P={X=1 Y=2}", "P={X=1  Y=2}", false},         // blanks inside a line do
        {"S=\"a\n    b\"", "S=\"a\nb\"", false},        // nor inside quoted runs
    };
    for (const Case& c : cases) {
        String a(c.a), b(c.b);
        uint32 ca = 0, cb = 0;
        PropertyTextEntry ea, eb;
        ASSERT_TRUE(NextEntry(a, ca, ea));
        ASSERT_TRUE(NextEntry(b, cb, eb));
        EXPECT_EQ(SameEntry(a, ea, b, eb), c.same) << c.a << " / " << c.b;
    }
}

TEST(PropertyTextUtil, GetEntryValue) {
    struct Case {
        const char* text;
        const char* name;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"Mesh={A=1 B={C=2}}", "Mesh", true, "A=1 B={C=2}"},
        {"X=1\nMesh=/Meshes/Door\n", "Mesh", true, "/Meshes/Door"},
        {"XMesh=1\nMesh=2", "Mesh", true, "2"},           // whole names only
        {"Mesh={unclosed\n", "Mesh", true, ""},
        {"Other=1", "Mesh", false, ""},
        {"Parent={\n    Mesh=inner\n}", "Mesh", false, ""},  // first level only
        {kPretty, "Physics", true, "\n    Mass=5\n    Friction=0.5\n"},
    };
    for (const Case& c : cases) {
        String value("stale");
        EXPECT_EQ(GetEntryValue(String(c.text), c.name, value), c.found) << c.text;
        EXPECT_EQ(PropertyTextUtilStr(value), c.value) << c.text;
    }
}

TEST(PropertyTextUtil, SetEntry) {
    struct Case {
        const char* what;
        const char* text;
        const char* entry;
        bool inBlock;
        bool matchAll;
        bool changed;
        const char* expected;
    };
    const Case cases[] = {
        {"replace at the start", "A=1\nB=2\n", "A=5", false, false, true, "A=5\nB=2\n"},
        {"replace after a newline", "A=1\nB=2\n", "B=7", false, false, true, "A=1\nB=7\n"},
        {"replace a block whole", "A={\n    X=1\n}\nB=2\n", "A={Y=2}", false, false, true, "A={Y=2}\nB=2\n"},
        {"append a missing entry", "A=1", "C=3", false, false, true, "A=1\nC=3\n"},
        {"append to empty text", "", "C=3\n", false, false, true, "C=3\n"},
        {"remove with an empty value", "A=1\nB=2\nC=3\n", "B=", false, false, true, "A=1\nC=3\n"},
        {"remove a block", "A={\n    X=1\n}\nB=2\n", "A=", false, false, true, "B=2\n"},
        {"remove a missing entry", "A=1\n", "Z=", false, false, false, "A=1\n"},
        {"same value changes nothing", "A=1\n", "A=1", false, false, false, "A=1\n"},
        {"first match only", "A=1\nA=2\n", "A=9", false, false, true, "A=9\nA=2\n"},
        {"every match", "A=1\nA=2\n", "A=9", false, true, true, "A=9\nA=9\n"},
        {"nested entries untouched outside blocks", "P={\n    A=1\n}\n", "A=2", false, false, true,
         "P={\n    A=1\n}\nA=2\n"},
        {"nested entries found in blocks", "P={\n    A=1\n}\n", "A=2", true, false, true, "P={\n    A=2\n}\n"},
        {"no equals sign", "A=1\n", "garbage", false, false, false, "A=1\n"},
        {"no name", "A=1\n", "=5", false, false, false, "A=1\n"},
    };
    for (const Case& c : cases) {
        String text(c.text);
        EXPECT_EQ(SetEntry(text, String(c.entry), c.inBlock, c.matchAll), c.changed) << c.what;
        EXPECT_EQ(PropertyTextUtilStr(text), c.expected) << c.what;
    }
}

TEST(PropertyTextUtil, ReplaceWord) {
    struct Case {
        const char* text;
        const char* word;
        const char* replacement;
        bool wholeWord;
        bool replaced;
        const char* expected;
    };
    const Case cases[] = {
        {"A=Door,B", "Door", "Gate", true, true, "A=Gate,B"},
        {"A=Doorway", "Door", "Gate", true, false, "A=Doorway"},
        {"A=Door", "Door", "Gate", true, true, "A=Gate"},             // the end of the text counts
        {"A=\"Door\" <Door>", "Door", "G", true, true, "A=\"G\" <G>"},
        {"A=Doorway", "Door", "Gate", false, true, "A=Gateway"},
        {"aaa", "a", "aa", false, true, "aaaaaa"},                   // the replacement is not searched again
        {"abc", "", "x", false, false, "abc"},
    };
    for (const Case& c : cases) {
        String text(c.text);
        EXPECT_EQ(ReplaceWord(text, c.word, c.replacement, c.wholeWord), c.replaced) << c.text;
        EXPECT_EQ(PropertyTextUtilStr(text), c.expected) << c.text;
    }
}

TEST(PropertyTextUtil, DiffPropertyText) {
    struct Case {
        const char* what;
        const char* text;
        const char* reference;
        const char* layout;
        const char* expected;
    };
    const Case cases[] = {
        {"a text against itself", kPretty, kPretty, nullptr, ""},
        {"empty text", "", kPretty, nullptr, ""},
        {"only in the reference adds nothing", "A=1\n", "A=1\nB=2\n", nullptr, ""},
        {"only in the text is written whole", "A=1\nB={\n    X=1\n}\n", "A=1\n", nullptr, "B={\n    X=1\n}\n"},
        {"changed value", "A=1\nB=2\nC=3\n", "A=1\nB=5\nC=3\n", nullptr, "B=2\n"},
        {"order does not matter", "A=1\nB=2\n", "B=2\nA=1\n", nullptr, ""},
        {"nested block keeps only changed inner entries",
         "P={\n    X=1\n    Y=2\n}\nQ=1\n", "P={\n    X=1\n    Y=3\n}\nQ=1\n", nullptr, "P={\n    Y=2\n}\n"},
        {"equal nested block is dropped", "P={\n    X=1\n}\n", "P={\nX=1\n}\n", nullptr, ""},
        {"a changed list is written whole", "T={\n    a,\n    b\n}\n", "T={\n    a\n}\n", nullptr,
         "T={\n    a,\n    b\n}\n"},
        {"last entry without line break", "A=1\nB=2", "A=1", nullptr, "B=2\n"},
        {"layout gives the form", "A=1\nB=2\n", "A=1\nB=5\n", "A=one\n  B=two\n", "  B=two\n"},
        {"layout lacking the entry falls back to the text", "A=1\nB=2\n", "", "A=x\n", "A=x\nB=2\n"},
        {"empty layout means the text", "A=1\n", "", "", "A=1\n"},
    };
    for (const Case& c : cases) {
        String result("stale");
        String layout(c.layout ? c.layout : "");
        DiffPropertyText(String(c.text), String(c.reference), result, c.layout ? &layout : nullptr);
        EXPECT_EQ(PropertyTextUtilStr(result), c.expected) << c.what;
    }
}

TEST(PropertyTextUtil, TransformPropertyTextMovesPositionAndRotation) {
    // Parent: turned 90 degrees about Y and moved by (10, 0, 0).
    const float h = std::sqrt(0.5f);
    Quaternion turn(0, h, 0, h);
    Matrix44 parent = Matrix44::FromQuaternion(Vector(10, 0, 0), turn);

    String text("Mesh=/Meshes/Crate\nPosition={1,0,0}\nRotation={0,0,0,1}\nMass=5\n");
    Vector position;
    Quaternion rotation;
    TransformPropertyText(text, parent, &position, &rotation);

    Vector expected = Matrix44::TransformCoord(parent, Vector(1, 0, 0, 1));
    EXPECT_NEAR(position.x, expected.x, 1e-5f);
    EXPECT_NEAR(position.y, expected.y, 1e-5f);
    EXPECT_NEAR(position.z, expected.z, 1e-5f);
    EXPECT_NEAR(std::fabs(rotation.y), h, 1e-5f);
    EXPECT_NEAR(std::fabs(rotation.w), h, 1e-5f);

    // The other entries are untouched and the two entries are rewritten in place.
    String mesh, mass, pos;
    EXPECT_TRUE(GetEntryValue(text, "Mesh", mesh));
    EXPECT_TRUE(GetEntryValue(text, "Mass", mass));
    EXPECT_EQ(PropertyTextUtilStr(mesh), "/Meshes/Crate");
    EXPECT_EQ(PropertyTextUtilStr(mass), "5");
    EXPECT_EQ(PropertyTextUtilStr(text).rfind("Mesh=", 0), 0u);
    EXPECT_EQ(PropertyTextUtilStr(text).find("Position="), PropertyTextUtilStr(text).find('\n') + 1);

    // A text without the entries gets both.
    String bare("Mesh=/Meshes/Crate\n");
    TransformPropertyText(bare, Matrix44::MakeTranslation(Vector(0, 5, 0)), &position, nullptr);
    EXPECT_EQ(PropertyTextUtilStr(bare), "Mesh=/Meshes/Crate\nPosition={0,5,0}\nRotation={0,0,0,1}\n");
}

TEST(PropertyTextUtil, DeeplyNestedTextsStayBounded) {
    // Two texts of 2000 nested blocks that differ at the bottom: the
    // difference is found (as a whole entry below the depth limit), and
    // searching inside blocks stops there as well.
    std::string a, b;
    for (int i = 0; i < 2000; ++i) {
        a += "P={\n";
        b += "P={\n";
    }
    a += "X=1\n";
    b += "X=2\n";
    for (int i = 0; i < 2000; ++i) {
        a += "}\n";
        b += "}\n";
    }
    String result;
    DiffPropertyText(String(a.c_str()), String(b.c_str()), result);
    EXPECT_FALSE(result.IsEmpty());
    DiffPropertyText(String(a.c_str()), String(a.c_str()), result);
    EXPECT_TRUE(result.IsEmpty());
    String text(a.c_str());
    EXPECT_TRUE(SetEntry(text, String("X=5"), true, false));  // not found that deep: appended
    EXPECT_EQ(PropertyTextUtilStr(text).substr(PropertyTextUtilStr(text).size() - 4), "X=5\n");
}
