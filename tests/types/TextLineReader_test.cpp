#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "Base/String.h"
#include "support/TempFolder.h"
#include "types/TextFile.h"
#include "types/TextLineReader.h"

namespace {

std::vector<std::string> TextLineReaderLines(const std::string& text, uint32 flags) {
    TextLineReader reader(0, String(text.c_str(), uint32(text.size())));
    std::vector<std::string> lines;
    String line;
    while (reader.ReadLine(line, flags)) lines.emplace_back(line.CStr(), line.Length());
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_FALSE(reader.ReadLine(line, flags)) << "stays at the end";
    return lines;
}

using Strings = std::vector<std::string>;

TEST(TextLineReader, SplitsLinesAtEveryKindOfBreak) {
    struct Case {
        std::string text;
        uint32 flags;
        Strings lines;
    };
    const uint32 strip = TextLineReader::kStripBreak;
    const uint32 skip = TextLineReader::kSkipBlanks;
    const Case cases[] = {
        {"a\r\nb", strip, {"a", "b"}},
        {"a\r\nb", 0, {"a\n", "b"}},
        {"a\n", strip, {"a"}},                     // no empty extra line
        {"a\r\r\nb", strip, {"a", "", "b"}},       // a lone CR ends a line
        {"a\rb\r", 0, {"a\n", "b\n"}},             // a CR break is given back as "\n"
        {"  \t\n  x\n", strip | skip, {"", "x"}},  // blanks up to the break: an empty line
        {"x\n   ", strip | skip, {"x"}},           // trailing blanks: no further line
        {"\v\f y", skip, {"y"}},
        {"", strip, {}},
        {"\n\n", strip, {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(TextLineReaderLines(c.text, c.flags), c.lines) << c.text;
}

TEST(TextLineReader, CopiesBytesUpToTheEnd) {
    TextLineReader reader(0, String("abcdef"));
    ByteBuffer out;
    EXPECT_EQ(reader.CopyBytes(out, 1, 3), 3u);
    EXPECT_EQ(reader.CopyBytes(out, 4, 10), 2u);
    EXPECT_EQ(reader.CopyBytes(out, 6, 1), 0u);
    EXPECT_EQ(reader.CopyBytes(out, 100, 1), 0u);
    EXPECT_EQ(std::string(out.begin(), out.end()), "bcdef");
    EXPECT_EQ(reader.GetLength(), 6u);
}

TEST(TextFiles, ReadWriteAndLineEnds) {
    TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    folder.Write("crlf.txt", "one\r\ntwo\r\nlone\rcr\r\n");
    folder.Write("empty.txt", "");

    String text;
    ASSERT_TRUE(ReadTextFile(text, folder.Str("crlf.txt")));
    EXPECT_EQ(std::string(text.CStr(), text.Length()), "one\ntwo\nlone\rcr\n") << "CR LF reads as LF";

    String raw;
    ASSERT_TRUE(ReadFileText(folder.Str("crlf.txt"), raw));
    EXPECT_EQ(raw.Length(), 19u) << "ReadFileText converts nothing";

    String none("kept");
    EXPECT_FALSE(ReadFileText(folder.Str("missing.txt"), none));
    EXPECT_EQ(none, "kept");
    EXPECT_FALSE(ReadTextFile(none, folder.Str("missing.txt")));
    EXPECT_TRUE(none.IsEmpty());

    String empty("x");
    EXPECT_TRUE(ReadFileText(folder.Str("empty.txt"), empty));
    EXPECT_TRUE(empty.IsEmpty());

    ASSERT_TRUE(WriteTextFile(String("a=1\nb=2\n"), folder.Str("out.txt")));
    EXPECT_EQ(folder.Read("out.txt"), "a=1\nb=2\n");
    ASSERT_TRUE(WriteTextFile(String(""), folder.Str("out.txt")));
    EXPECT_EQ(folder.Read("out.txt"), "") << "truncated";
    EXPECT_FALSE(WriteTextFile(String("x"), folder.Str("no/such/folder.txt")));

    TextLineReader file(folder.Str("crlf.txt"));
    ASSERT_TRUE(file.IsOpen());
    String line;
    ASSERT_TRUE(file.ReadLine(line, TextLineReader::kStripBreak));
    EXPECT_EQ(line, "one");
    TextLineReader missing(folder.Str("missing.txt"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.ReadLine(line, 0));
}

}  // namespace
