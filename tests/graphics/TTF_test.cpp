#include "graphics/resources/fonts/TTF.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "types/ObjectType.h"

namespace ttftest {

// ---- building TrueType bytes -------------------------------------------------

void PutU16(std::vector<uint8>& out, uint32 value) {
    out.push_back(uint8(value >> 8));
    out.push_back(uint8(value));
}
void PutU32(std::vector<uint8>& out, uint32 value) {
    PutU16(out, value >> 16);
    PutU16(out, value & 0xFFFF);
}

struct NameRecord {
    uint16 platform;
    uint16 nameId;
    std::vector<uint8> text;  // stored bytes
};

std::vector<uint8> Utf16Be(const std::u16string& text) {
    std::vector<uint8> out;
    for (char16_t c : text) PutU16(out, c);
    return out;
}
std::vector<uint8> Bytes8(const std::string& text) { return std::vector<uint8>(text.begin(), text.end()); }

// An offset table with a "glyf" record and then the name table record under
// the given tag, followed by the name table.
std::vector<uint8> MakeTrueType(const std::vector<NameRecord>& records, const char* tag = "name") {
    std::vector<uint8> out;
    PutU32(out, 0x00010000);
    PutU16(out, 2);  // numTables
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, 0);
    const uint32 nameOffset = 12 + 2 * 16;
    out.insert(out.end(), {'g', 'l', 'y', 'f'});
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    out.insert(out.end(), tag, tag + 4);
    PutU32(out, 0);
    PutU32(out, nameOffset);
    PutU32(out, 0);
    PutU16(out, 0);  // format
    PutU16(out, uint32(records.size()));
    PutU16(out, uint32(6 + 12 * records.size()));  // stringOffset
    uint32 offset = 0;
    for (const NameRecord& r : records) {
        PutU16(out, r.platform);
        PutU16(out, 1);
        PutU16(out, 0);
        PutU16(out, r.nameId);
        PutU16(out, uint32(r.text.size()));
        PutU16(out, offset);
        offset += uint32(r.text.size());
    }
    for (const NameRecord& r : records) out.insert(out.end(), r.text.begin(), r.text.end());
    return out;
}

std::vector<std::string> FamilyNames(const std::vector<uint8>& bytes) {
    Array<String> names;
    ReadTrueTypeFamilyNames(bytes.data(), bytes.size(), names);
    std::vector<std::string> out;
    for (const String& name : names) out.emplace_back(name.CStr(), name.Length());
    return out;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TTFLanguageEntry Entry(const char* language, const char* face, uint32 maxSize) {
    TTFLanguageEntry entry;
    entry.mLanguage = language;
    entry.mFaceName = face;
    entry.mMaxPointSize = maxSize;
    return entry;
}

// ---- language table --------------------------------------------------------

TEST(TTFLanguageTable, FindLanguageFallsBackToEnglishThenToTheFirstEntry) {
    struct Case {
        std::vector<const char*> table;
        const char* suffix;
        int32 expected;
    };
    const Case cases[] = {
        {{"en", "jp"}, "_jp", 1},
        {{"en", "jp"}, "_fr", 0},
        {{"en", "jp"}, "_en", 0},
        {{"fr", "jp", "en"}, "_de", 2},  // the en entry, wherever it stands
        {{"fr", "jp", "en"}, "_jp", 1},
        {{"fr", "jp"}, "_de", 0},        // no en entry: the first
        {{"en", "jp", "jp"}, "_jp", 1},  // the first entry of a language
        {{"en", "jp"}, "jp", 1},         // a code without "_"
        {{}, "_jp", 0},
    };
    for (const Case& c : cases) {
        TTF ttf;
        for (const char* language : c.table) ttf.mLanguageTTF.PushBack(Entry(language, "", 0));
        EXPECT_EQ(ttf.FindLanguage(c.suffix), c.expected) << c.suffix << " over " << c.table.size() << " entries";
    }
}

TEST(TTFLanguageTable, EntryQueriesAnswerTheirFallbacksOutsideTheTable) {
    TTF ttf;
    ttf.mLanguageTTF.PushBack(Entry("en", "Serif", 0));
    ttf.mLanguageTTF.PushBack(Entry("jp", "Gothic", 32));
    EXPECT_EQ(ttf.GetLanguageCount(), 2);
    EXPECT_EQ(ttf.GetMaxPointSize(1), 32u);
    EXPECT_STREQ(ttf.GetFaceName(1).CStr(), "Gothic");
    ASSERT_NE(ttf.GetEntry(0), nullptr);
    EXPECT_STREQ(ttf.GetEntry(0)->mFaceName.CStr(), "Serif");
    for (int32 index : {-1, 2, 1000}) {
        EXPECT_EQ(ttf.GetMaxPointSize(index), 0u) << index;
        EXPECT_EQ(ttf.GetFaceName(index).Length(), 0u) << index;
        EXPECT_EQ(ttf.GetEntry(index), nullptr) << index;
    }
}

TEST(TTFLanguageTable, WithoutResourcesOnlyAnOwnTrueTypePathIsAnswered) {
    TTF ttf;  // its own path names no ".ttf" file
    ttf.mLanguageTTF.PushBack(Entry("en", "Serif", 0));
    EXPECT_EQ(ttf.GetTTFPath(Symbol("_en")).Length(), 0u);
    ASSERT_NE(ttf.GetType(), nullptr);
    const String own = ttf.GetType()->GetPath();
    ASSERT_NE(own.Length(), 0u);
    EXPECT_STREQ(ttf.GetFacePath(0).CStr(), own.CStr());  // an entry without a resource
    EXPECT_STREQ(ttf.GetFacePath(7).CStr(), own.CStr());  // outside the table
    List<String> paths;
    ttf.GetLanguageTTFPaths(paths);
    // Every language gives the same (empty) path: listed once.
    EXPECT_EQ(paths.Count(), 1u);
}

// ---- family names ----------------------------------------------------------

TEST(TrueTypeNames, FamilyNamesOfEachPlatformInRecordOrder) {
    std::vector<uint8> bytes = MakeTrueType({
        {3, 1, Utf16Be(u"Serif")},
        {3, 2, Utf16Be(u"Bold")},        // subfamily: not a family name
        {1, 1, Bytes8("Serif Mac")},
        {2, 1, Bytes8("ISO")},           // platform 2: skipped
        {0, 1, Utf16Be(u"S\u00e9rif\u4e2d")},  // converted to UTF-8
        {3, 1, {}},                      // empty: skipped
    }, "NAME");                          // the tag is compared ignoring case
    std::vector<std::string> expected = {"Serif", "Serif Mac", "S\xc3\xa9rif\xe4\xb8\xad"};
    EXPECT_EQ(FamilyNames(bytes), expected);
}

TEST(TrueTypeNames, ALongNameIsCutToTheBuffer) {
    std::string longText(300, 'x');
    std::u16string longWide(150, u'y');
    std::vector<uint8> bytes = MakeTrueType({{1, 1, Bytes8(longText)}, {3, 1, Utf16Be(longWide)}});
    std::vector<std::string> names = FamilyNames(bytes);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], std::string(254, 'x'));
    EXPECT_EQ(names[1], std::string(127, 'y'));
}

TEST(TrueTypeNames, DamagedFilesGiveFewerNamesNeverAReadPastTheEnd) {
    std::vector<uint8> good = MakeTrueType({{3, 1, Utf16Be(u"Serif")}, {1, 1, Bytes8("Sans")}});
    // Every prefix of the file (each is copied so a read past it is caught
    // by the sanitizers).
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8> cut(good.begin(), good.begin() + ptrdiff_t(size));
        EXPECT_LE(FamilyNames(cut).size(), 2u) << size;
    }
    EXPECT_EQ(FamilyNames(good).size(), 2u);

    std::vector<uint8> noName = MakeTrueType({{3, 1, Utf16Be(u"Serif")}}, "post");
    EXPECT_TRUE(FamilyNames(noName).empty());

    // A table record pointing past the file, a huge table count, a string
    // offset past the file.
    std::vector<uint8> farTable = good;
    farTable[12 + 16 + 8] = 0x7F;
    EXPECT_TRUE(FamilyNames(farTable).empty());
    std::vector<uint8> manyTables = good;
    manyTables[4] = 0xFF;
    manyTables[5] = 0xFF;
    EXPECT_EQ(FamilyNames(manyTables).size(), 2u);  // the name record comes early
    std::vector<uint8> farString = good;
    farString[44 + 4] = 0xFF;  // stringOffset
    EXPECT_TRUE(FamilyNames(farString).empty());
    EXPECT_TRUE(FamilyNames(std::vector<uint8>()).empty());
}

// ---- finding a file by face name ------------------------------------------

TEST(TrueTypeSearch, FaceNamesMatchFileNamesAndFamilyNames) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    root.Write("Fonts/serif.ttf", "not a font");
    WriteFileBytes(root / "Fonts/b_family.ttf", MakeTrueType({{3, 1, Utf16Be(u"Book")}}));
    WriteFileBytes(root / "Fonts/a_family.ttf", MakeTrueType({{3, 1, Utf16Be(u"Gothic")}}));
    WriteFileBytes(root / "Fonts/c_family.ttf", MakeTrueType({{3, 1, Utf16Be(u"Gothic")}}));
    root.Write("Fonts/Book.txt", "not listed");
    String folder = root.Str("Fonts");
    struct Case {
        const char* face;
        const char* file;  // empty: none
    };
    const Case cases[] = {
        {"Serif", "serif.ttf"},  // file name, case ignored
        {"SERIF", "serif.ttf"},
        {"Book", "b_family.ttf"},          // family name
        {"Book Regular", "b_family.ttf"},  // family name + " Regular"
        {"book", ""},                      // family names compare exactly
        {"Gothic", "a_family.ttf"},        // the first in name order
        {"Missing", ""},
    };
    for (const Case& c : cases) {
        String found = FindTrueTypeFileInFolder(folder, String(c.face));
        std::string expected = c.file[0] ? root / (std::string("Fonts/") + c.file) : std::string();
        EXPECT_EQ(std::string(found.CStr()), expected) << c.face;
    }
    EXPECT_EQ(FindTrueTypeFileInFolder(root.Str("Nowhere"), String("Serif")).Length(), 0u);
}

TEST(TrueTypeSearch, ARealFaceIsFoundByItsFamilyName) {
    const char* system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(system, std::ios::binary);
    if (!in) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::vector<uint8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names = FamilyNames(bytes);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "DejaVu Sans");

    TempFolder root;
    root.Write("Menus/Fonts/x.txt", "");
    WriteFileBytes(root / "Menus/Fonts/Face1.ttf", bytes);
    String found = FindTrueTypeFileInFolder(root.Str("Menus/Fonts"), String("DejaVu Sans"));
    EXPECT_EQ(std::string(found.CStr()), root / "Menus/Fonts/Face1.ttf");
}

}  // namespace ttftest
