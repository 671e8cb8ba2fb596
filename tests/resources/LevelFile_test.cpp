#include "resources/LevelFile.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/Log.h"
#include "resources/LevelRecords.h"
#include "types/Object.h"
#include "types/ObjectType.h"

namespace {

std::string LevelFileStr(const String& s) { return std::string(s.CStr(), s.Length()); }

TEST(LevelFileHeader, AcceptsOnlyKnownVersions) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"[Level]\nversion=40\n<A>\n", true},
        {"[Level]\nVERSION=40\n<A>\n", true},
        {"; comment\n// comment\n\n[level]\nversion=  7  \r\n<A>\n", true},
        {"[Level]\nversion=-3\n<A>\n", true},
        {"version=40\n<A>\n", true},                      // the section header is optional
        {"[Level]\nversion =40\n<A>\n", false},           // the key is compared exactly
        {"[Level]\nversion=41\n<A>\n", false},
        {"[Level]\nversion=abc\n<A>\n", false},           // not a number reads as 0
        {"[Level]\n<A>\n", false},                        // no version at all
        {"[Level]\nversion=4294967336\n<A>\n", false},    // 2^32 + 40: clamped, not wrapped to 40
        {"[Level]\n<A>\nversion=40\n", false},            // the header ends at the first block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCaptureList errors;
        ScopedLogCapture capture(&errors);
        LevelFile file;
        EXPECT_EQ(ParseLevelFile(c.text, file, "/Levels/T.level"), c.ok);
        EXPECT_EQ(errors.IsEmpty(), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(file.blocks.IsEmpty());
            EXPECT_NE(LevelFileStr(errors[0]).find("/Levels/T.level"), std::string::npos);
        }
    }
}

TEST(LevelFileBody, BlocksTakeTheirLinesUnquotedAndUnescaped) {
    const char* text =
        "[Level]\r\nversion=40\r\n"
        "<Entities/Door>\r\n"
        "Instance=3\r\n"
        "\"a=b\\\\\\t\"\r\n"       // the file line "a=b\\\t" in quotes
        "\"a=b\\t\"\n"              // quoted a=b, a backslash and t: a=b and a tab
        "\"a=b\\t\\n\"\n"          // quoted a=b, tab, line feed
        "\"\"\n"                   // a pair of quotes alone: an empty line
        "\"x\n"                    // one quote only stays
        "[Other]\n"
        "skipped=1\n"
        "<  /NE/Types/A>B >\n"     // the path runs to the last '>'
        "<Last>\n";
    LevelFile file;
    ASSERT_TRUE(ParseLevelFile(text, file, "t"));
    EXPECT_EQ(file.version, 40);
    ASSERT_EQ(file.blocks.Size(), 3u);
    EXPECT_EQ(LevelFileStr(file.blocks[0].classPath), "Entities/Door");
    EXPECT_EQ(LevelFileStr(file.blocks[0].text), "Instance=3\na=b\\\t\na=b\t\na=b\t\n\n\n\"x\n");
    EXPECT_EQ(LevelFileStr(file.blocks[1].classPath), "  /NE/Types/A>B ");
    EXPECT_EQ(LevelFileStr(file.blocks[1].text), "");
    EXPECT_EQ(LevelFileStr(file.blocks[2].classPath), "Last");
}

TEST(LevelFileBody, ABlockLineWithoutCloseRefusesTheFile) {
    LogCaptureList errors;
    ScopedLogCapture capture(&errors);
    LevelFile file;
    EXPECT_FALSE(ParseLevelFile("[Level]\nversion=40\n<Good>\nA=1\n<Broken\nB=2\n", file, "t"));
    EXPECT_TRUE(file.blocks.IsEmpty());
    EXPECT_EQ(errors.Count(), 1u);
}

TEST(LevelFileWriter, TextsThatLookLikeSyntaxRoundTrip) {
    const char* texts[] = {
        "",
        "Instance=0\n",
        "<NotABlock>\n[NotASection]\n\"quoted\"\n",
        "path=C:\\dir\\t\n",
        "bell\a back\b feed\f cr\r vt\v tab\t\n",
        "\"\n\n\nend\n",
        "  leading and trailing  \n",
    };
    LevelFile file;
    for (const char* t : texts) {
        LevelFileBlock& block = file.blocks.EmplaceBack();
        block.classPath = "/NE/Types/Thing";
        block.text = t;
    }
    String written;
    ASSERT_TRUE(WriteLevelFile(file, written));
    LevelFile back;
    ASSERT_TRUE(ParseLevelFile(written, back, "t")) << written.CStr();
    ASSERT_EQ(back.blocks.Size(), file.blocks.Size());
    for (size_t i = 0; i < back.blocks.Size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(LevelFileStr(back.blocks[i].classPath), "/NE/Types/Thing");
        EXPECT_EQ(LevelFileStr(back.blocks[i].text), texts[i]);
    }

    // A last line without a line feed gets one; nothing else changes.
    file.blocks.Clear();
    file.blocks.EmplaceBack().classPath = "A";
    file.blocks[0].text = "x=1";
    ASSERT_TRUE(WriteLevelFile(file, written));
    ASSERT_TRUE(ParseLevelFile(written, back, "t"));
    EXPECT_EQ(LevelFileStr(back.blocks[0].text), "x=1\n");
}

TEST(LevelFileWriter, RefusesClassPathsThatCannotStandOnALine) {
    for (const char* path : {"", "A\nB", "A\rB"}) {
        LevelFile file;
        file.blocks.EmplaceBack().classPath = path;
        String out = "untouched";
        EXPECT_FALSE(WriteLevelFile(file, out));
        EXPECT_EQ(LevelFileStr(out), "untouched");
    }
}

// A lookup over a few fixed classes.
struct Classes {
    ObjectType thing{Symbol("Thing"), Object::GetTypeDesc()};
    ObjectType unrelated{Symbol("Unrelated"), nullptr};
};

ObjectType* FindIn(const String& path, void* context) {
    auto* classes = static_cast<Classes*>(context);
    if (path.EqualsCStr("Thing")) return &classes->thing;
    if (path.EqualsCStr("Unrelated")) return &classes->unrelated;
    return nullptr;
}

TEST(LevelRecordsFromFile, UnknownAndForeignClassesAreLeftOutAndLogged) {
    Classes classes;
    LevelFile file;
    ASSERT_TRUE(ParseLevelFile("[Level]\nversion=40\n<Thing>\nA=1\n<Missing>\nB=2\n<>\n<Unrelated>\n<Thing>\nC=3\n",
                               file, "/Levels/T.level"));
    LogCaptureList errors;
    ScopedLogCapture capture(&errors);
    Array<ObjectRecord> records;
    EXPECT_EQ(BuildLevelRecords(file, Symbol("/Prefab3/"), records, "/Levels/T.level", FindIn, &classes), 3u);
    ASSERT_EQ(records.Size(), 2u);
    EXPECT_EQ(records[0].type, &classes.thing);
    EXPECT_EQ(LevelFileStr(records[0].text), "A=1\n");
    EXPECT_EQ(records[0].scope, Symbol("/Prefab3/"));
    EXPECT_EQ(records[0].instanceNumber, -1);
    EXPECT_EQ(LevelFileStr(records[1].text), "C=3\n");
    ASSERT_EQ(errors.Count(), 3u);
    EXPECT_NE(LevelFileStr(errors[0]).find("\"Missing\""), std::string::npos);
    EXPECT_NE(LevelFileStr(errors[0]).find("/Levels/T.level"), std::string::npos);
}

TEST(LayerScope, DigitsMustFollowAndFitAnInt32) {
    struct Case {
        const char* scope;
        bool layer;
    };
    const Case cases[] = {
        {"/Layer1/", true},
        {"/Layer12/Prefab3/", true},
        {"/Layer2147483647/", true},
        {"/Layer2147483648/", false},
        {"/Layer99999999999999999999/", false},
        {"/Layer/", false},
        {"/LayerA/", false},
        {"/Layer1", false},  // not longer than 7 characters
        {"/Prefab3/Layer1/", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope ? c.scope : "(null)");
        EXPECT_EQ(IsLayerScope(c.scope), c.layer);
    }
}

}  // namespace
