#include "resources/LocFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/RunEnv.h"
#include "support/TempFolder.h"

namespace locfilestest {

// UTF-16 little-endian bytes with the byte-order mark (bigEndian: swapped).
std::string LocUtf16(const std::u16string& text, bool bigEndian = false) {
    std::string bytes;
    auto put = [&](char16_t unit) {
        const char low = char(unit & 0xFF);
        const char high = char(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    put(0xFEFF);
    for (char16_t unit : text) put(unit);
    return bytes;
}

const Symbol kLocTestLanguages[] = {Symbol("_en"), Symbol("_fr")};

std::vector<LocRow> ParseLocText(const std::string& bytes) {
    Array<LocRow> rows;
    ParseLocFileBytes(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(), kLocTestLanguages, 2, rows);
    return std::vector<LocRow>(rows.begin(), rows.end());
}

TEST(LocFiles, RecordsGiveKeysAndPerLanguageValues) {
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<std::vector<std::string>> rows;  // key, en, fr
    };
    const Case cases[] = {
        {"plain values", u"[Greeting]\r\nEn=Hello\r\nFr=Bonjour\r\n\r\n[Bye]\nEn=Bye\n",
         {{"Greeting", "Hello", "Bonjour"}, {"Bye", "Bye", ""}}},
        {"trailing spaces go", u"[K]\nEn=Hello   \t\n", {{"K", "Hello", ""}}},
        {"quoted: doubled quotes and kept line breaks", u"[K]\nEn=\"Say \"\"hi\"\"\nnow\"\nFr=x\n",
         {{"K", "Say \"hi\"\nnow", "x"}}},
        {"a blank line inside quotes does not end the record", u"[K]\nEn=\"a\n\nb\"\nFr=c\n\n[L]\nEn=d\n",
         {{"K", "a\n\nb", "c"}, {"L", "d", ""}}},
        {"a field name inside quotes is not a field", u"[K]\nEn=\"Fr=no\"\n", {{"K", "Fr=no", ""}}},
        {"empty key gives no row", u"[]\nEn=x\n\n[K]\nEn=y\n", {{"K", "y", ""}}},
        {"a [ without ] ends the file", u"[K]\nEn=y\n\n[Open\nEn=z\n", {{"K", "y", ""}}},
        {"non-ASCII text is UTF-8", u"[K]\nEn=caf\u00e9\n", {{"K", "caf\xc3\xa9", ""}}},
    };
    for (const Case& c : cases) {
        const std::vector<LocRow> rows = ParseLocText(LocUtf16(c.text));
        ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_STREQ(rows[i].mKey.CStr(), c.rows[i][0].c_str()) << c.what;
            ASSERT_EQ(rows[i].mValues.Size(), 2u) << c.what;
            EXPECT_STREQ(rows[i].mValues[0].CStr(), c.rows[i][1].c_str()) << c.what;
            EXPECT_STREQ(rows[i].mValues[1].CStr(), c.rows[i][2].c_str()) << c.what;
        }
    }
}

TEST(LocFiles, EncodingIsCheckedAndBigEndianSwapped) {
    const std::u16string text = u"[K]\nEn=Hello\n";
    EXPECT_EQ(ParseLocText(LocUtf16(text, true)).size(), 1u) << "big-endian";
    std::string odd = LocUtf16(text);
    odd += 'x';
    std::string noMark = LocUtf16(text).substr(2);
    for (const std::string& bytes : {odd, noMark, std::string(), std::string("\xff")}) {
        Array<LocRow> rows;
        EXPECT_FALSE(ParseLocFileBytes(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(),
                                       kLocTestLanguages, 2, rows));
        EXPECT_TRUE(rows.IsEmpty());
    }
}

TEST(LocFiles, EntryTextFallsBackToEnglish) {
    const std::vector<LocRow> rows = ParseLocText(LocUtf16(u"[K]\nEn=Hello\n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(GetEntryText(rows[0], 1, 0).CStr(), "Hello");
    EXPECT_STREQ(GetEntryText(rows[0], 1, -1).CStr(), "");
}

TEST(LocFiles, CollectsProjectFoldersInNameOrderThenTheRoot) {
    TempFolder root;
    SetRootDirForTesting(root.Str());
    root.Write("Zeta/Language/A.loc", LocUtf16(u""));
    root.Write("Alpha/Language/B.loc", LocUtf16(u""));
    root.Write("Alpha/Language/A.loc", LocUtf16(u""));
    root.Write("Alpha/Language/notes.txt", "x");
    root.Write("Language/Root.loc", LocUtf16(u""));
    root.Write("Temp/Language/Skipped.loc", LocUtf16(u""));
    auto relative = [&](const Array<String>& files) {
        std::vector<std::string> out;
        for (const String& file : files) out.push_back(std::string(file.CStr()).substr(root.Path().size()));
        return out;
    };
    Array<String> all;
    CollectLocFiles(all, String());
    EXPECT_EQ(relative(all), (std::vector<std::string>{"Alpha/Language/A.loc", "Alpha/Language/B.loc",
                                                       "Zeta/Language/A.loc", "Language/Root.loc"}));
    Array<String> one;
    CollectLocFiles(one, String("Zeta"));
    EXPECT_EQ(relative(one), (std::vector<std::string>{"Zeta/Language/A.loc", "Language/Root.loc"}));
    Array<String> outside;
    CollectLocFiles(outside, String("../x"));
    EXPECT_EQ(relative(outside), (std::vector<std::string>{"Language/Root.loc"}));
}

}  // namespace locfilestest
