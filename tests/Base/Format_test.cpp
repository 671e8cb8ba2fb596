#include "Base/Format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Array.h"
#include "Base/String.h"

namespace {

std::string Std(const String& s) { return std::string(s.mData, s.mLength); }

// A buffer with guard bytes after the usable size, to catch overruns.
struct GuardedBuffer {
    static constexpr char kGuard = '#';
    char bytes[128];
    uint32 size;
    explicit GuardedBuffer(uint32 usable) : size(usable) { std::memset(bytes, kGuard, sizeof(bytes)); }
    char* data() { return bytes; }
    bool Intact() const {
        for (uint32 i = size; i < sizeof(bytes); ++i)
            if (bytes[i] != kGuard) return false;
        return true;
    }
};

// ---------------------------------------------------------------------------
// FormatString

TEST(FormatStringTest, CutsToTheBufferAndReturnsWhatWasKept) {
    struct Case {
        uint32 size;
        const char* text;
        uint32 result;
        const char* expect;
    };
    const Case cases[] = {
        {8, "abcdefghijklmnopqrst", 7, "abcdefg"},  // 20 characters into 8 bytes
        {8, "abcdefg", 7, "abcdefg"},               // exactly size - 1: same answer
        {8, "abcdef", 6, "abcdef"},
        {2, "xyz", 1, "x"},
        {64, "", 0, nullptr},  // empty format writes nothing
        {1, "abc", 0, nullptr},  // size below 2 writes nothing
        {0, "abc", 0, nullptr},
    };
    for (const Case& c : cases) {
        GuardedBuffer buf(c.size);
        const char* format = c.text[0] ? "%s" : "";
        const uint32 n = FormatString(buf.data(), c.size, format, c.text);
        EXPECT_EQ(n, c.result) << c.size << " " << c.text;
        if (c.expect) EXPECT_STREQ(buf.data(), c.expect);
        else EXPECT_EQ(buf.data()[0], GuardedBuffer::kGuard);
        EXPECT_TRUE(buf.Intact());
    }
    char out[32];
    EXPECT_EQ(FormatString(out, sizeof(out), "%d-%s-%.2f", 42, "x", 1.5), 9u);
    EXPECT_STREQ(out, "42-x-1.50");
}

TEST(FormatStringTest, SafeStrCopy) {
    char out[8];
    EXPECT_EQ(SafeStrCopy(out, 8, "abc"), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(SafeStrCopy(out, 4, "abcdef"), 3u);
    EXPECT_STREQ(out, "abc");
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(SafeStrCopy(out, 1, "abc"), 0u);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], '#');
    out[0] = '#';
    EXPECT_EQ(SafeStrCopy(out, 0, "abc"), 0u);
    EXPECT_EQ(out[0], '#');
}

// ---------------------------------------------------------------------------
// Numbers

TEST(NumberText, IntegersInAnyBase) {
    struct Case {
        int32 value;
        int32 base;
        uint32 size;
        const char* expect;
    };
    const Case cases[] = {
        {255, 16, 16, "FF"},
        {0, 10, 16, "0"},
        {-42, 10, 16, "-42"},
        {5, 2, 16, "101"},
        {35, 36, 16, "Z"},
        {2147483647, 10, 16, "2147483647"},
        {-2147483647 - 1, 16, 16, "-2147483648"},  // the most negative value: decimal literal
        {-2147483647 - 1, 10, 6, "-214"},          // copied with size - 1
        {123456, 10, 4, "123"},                    // least significant digits left out
        {-123456, 10, 4, "-12"},
        {7, 1, 16, ""},                            // no such base
        {7, 37, 16, ""},
    };
    for (const Case& c : cases) {
        GuardedBuffer buf(c.size);
        const uint32 n = IntToText(buf.data(), c.size, c.value, c.base);
        EXPECT_STREQ(buf.data(), c.expect) << c.value << " base " << c.base;
        EXPECT_EQ(n, std::strlen(c.expect));
        EXPECT_TRUE(buf.Intact());
    }
    char out[16];
    EXPECT_EQ(UIntToText(out, sizeof(out), 4294967295u, 16), 8u);
    EXPECT_STREQ(out, "FFFFFFFF");
    EXPECT_EQ(UIntToText(out, sizeof(out), 4294967295u, 10), 10u);
    EXPECT_STREQ(out, "4294967295");
    EXPECT_EQ(UIntToText(out, 3, 999u, 10), 2u);
    EXPECT_STREQ(out, "99");
}

TEST(NumberText, ThousandsSeparators) {
    struct Case {
        int64 value;
        bool isSigned;
        uint32 size;
        const char* expect;
        uint32 result;
    };
    const Case cases[] = {
        {1234567, false, 32, "1,234,567", 9},
        {999, false, 32, "999", 3},
        {1000, false, 32, "1,000", 5},
        {0, false, 32, "0", 1},
        {1234567, false, 9, "", 0},   // text and terminator need 10 bytes: nothing written
        {1234567, false, 10, "1,234,567", 9},
        {-1000, true, 32, "-1,000", 6},
        {-1000, true, 6, "", 0},
        {999, true, 32, "999", 3},
        {INT64_MIN, true, 32, "-9,223,372,036,854,775,808", 26},
    };
    for (const Case& c : cases) {
        GuardedBuffer buf(c.size);
        buf.data()[0] = 0;
        const uint32 n = c.isSigned ? FormatThousandsSigned(buf.data(), c.size, c.value)
                                    : FormatThousands(buf.data(), c.size, uint64(c.value));
        EXPECT_EQ(n, c.result) << c.value;
        EXPECT_STREQ(buf.data(), c.expect) << c.value;
        EXPECT_TRUE(buf.Intact());
    }
    char out[32];
    EXPECT_EQ(FormatThousands(out, sizeof(out), 18446744073709551615ull), 26u);
    EXPECT_STREQ(out, "18,446,744,073,709,551,615");
}

TEST(NumberText, FloatsWithTruncatedDigits) {
    struct Case {
        float value;
        int32 digits;
        uint32 size;
        const char* expect;
    };
    const Case cases[] = {
        {0.5f, 3, 16, "0.500"},
        {12.25f, 3, 16, "12.2"},
        {1234.5f, 3, 16, "1234"},  // the integer part is never cut by digits
        {-2.0f, 3, 16, "-2"},
        {0.0000001f, 3, 16, "0"},
        {-0.0000001f, 3, 16, "0"},
        {0.05f, 3, 16, "0.050"},
        {100.0f, 3, 16, "100"},
        {-0.25f, 2, 16, "-0.25"},
        {3.999f, 1, 16, "3"},
        {0.001f, 2, 16, "0"},      // fraction truncates to zero: no point
        {12.5f, 3, 3, "12"},       // room runs out
        {1.5f, 3, 3, "1"},         // "." needs two bytes of room
        {-1.5f, 3, 3, "-1"},
        {3e9f, 1, 32, "3000000000"},  // beyond 32 bits: every digit still written
    };
    for (const Case& c : cases) {
        GuardedBuffer buf(c.size);
        const uint32 n = FloatToText(buf.data(), c.size, c.digits, c.value);
        EXPECT_STREQ(buf.data(), c.expect) << c.value;
        EXPECT_EQ(n, std::strlen(c.expect)) << c.value;
        EXPECT_TRUE(buf.Intact());
    }
}

TEST(NumberText, HexCaseAndHelpers) {
    const uint8 bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
    char out[16];
    EXPECT_EQ(ToHexText(out, sizeof(out), bytes, 4), 8u);
    EXPECT_STREQ(out, "00AB7FFF");
    EXPECT_EQ(ToHexText(out, 6, bytes, 4), 4u);  // two bytes and the terminator fit
    EXPECT_STREQ(out, "00AB");

    char text[] = "Mixed Case 123";
    StrToUpper(text, 5);
    EXPECT_STREQ(text, "MIXED Case 123");
    StrToLower(text, sizeof(text));
    EXPECT_STREQ(text, "mixed case 123");

    EXPECT_TRUE(LooksNumeric("12abc"));
    EXPECT_TRUE(LooksNumeric("-x"));
    EXPECT_FALSE(LooksNumeric("a1"));
    EXPECT_FALSE(LooksNumeric(""));
    EXPECT_FALSE(LooksNumeric(nullptr));

    EXPECT_FLOAT_EQ(PowInt(2.0f, 10), 1024.0f);
    EXPECT_FLOAT_EQ(PowInt(2.0f, -2), 0.25f);
    EXPECT_FLOAT_EQ(PowInt(7.0f, 0), 1.0f);
    EXPECT_FLOAT_EQ(PowInt(10.0f, 3), 1000.0f);
}

// ---------------------------------------------------------------------------
// Paths

TEST(PathPieces, OnCharacterBuffers) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* extension;
        const char* directory;
        const char* withoutExtension;
    };
    const Case cases[] = {
        {"a/b/c.txt", "c.txt", ".txt", "a/b", "a/b/c"},
        {"C:\\a\\b.txt", "b.txt", ".txt", "C:\\a", "C:\\a\\b"},
        {"file.txt", "file.txt", ".txt", "", "file"},
        {"/file.txt", "file.txt", ".txt", "", "/file"},
        {"dir.v2/file", "file", "", "dir.v2", "dir.v2/file"},
        {".cfg", ".cfg", ".cfg", "", ""},
        {"a/b.tar.gz", "b.tar.gz", ".gz", "a", "a/b.tar"},
        {"mixed\\dir/name.ext", "name.ext", ".ext", "mixed\\dir", "mixed\\dir/name"},
        {"dir/", "", "", "dir", "dir/"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FindFileName(c.path), c.fileName) << c.path;
        EXPECT_STREQ(FindExtension(c.path), c.extension) << c.path;
        char out[64];
        EXPECT_EQ(CopyFileName(out, sizeof(out), c.path), std::strlen(c.fileName));
        EXPECT_STREQ(out, c.fileName);
        EXPECT_EQ(CopyDirectory(out, sizeof(out), c.path), std::strlen(c.directory));
        EXPECT_STREQ(out, c.directory) << c.path;
        EXPECT_EQ(CopyWithoutExtension(out, sizeof(out), c.path), std::strlen(c.withoutExtension));
        EXPECT_STREQ(out, c.withoutExtension) << c.path;
    }
    GuardedBuffer small(4);
    EXPECT_EQ(CopyDirectory(small.data(), 4, "abcdef/x"), 3u);
    EXPECT_STREQ(small.data(), "abc");
    EXPECT_TRUE(small.Intact());
}

TEST(PathPieces, LongPathsAreSearchedWhole) {
    const std::string longPath = std::string(300, 'd') + "/name.ext";
    EXPECT_STREQ(FindFileName(longPath.c_str()), "name.ext");
    EXPECT_STREQ(FindExtension(longPath.c_str()), ".ext");
    const String path(longPath.c_str());
    EXPECT_EQ(Std(GetDirectory(path)), std::string(300, 'd'));
    EXPECT_EQ(Std(RemoveExtension(path)), std::string(300, 'd') + "/name");
}

TEST(PathPieces, OnStrings) {
    const String path("/Data/Levels/Town.lvl");
    EXPECT_EQ(Std(GetFileName(path)), "Town.lvl");
    EXPECT_EQ(Std(GetDirectory(path)), "/Data/Levels");
    EXPECT_EQ(Std(RemoveExtension(path)), "/Data/Levels/Town");
    EXPECT_EQ(Std(GetExtension(path)), ".lvl");
    EXPECT_TRUE(HasExtension(path));
    EXPECT_FALSE(HasExtension(String("/Data/Levels")));
    EXPECT_EQ(Std(GetExtension(String("noext"))), "");

    String changed = path;
    ChangeExtension(changed, "bak");
    EXPECT_EQ(Std(changed), "/Data/Levels/Town.bak");
    String bare("name");
    ChangeExtension(bare, "cfg");
    EXPECT_EQ(Std(bare), "name.cfg");

    String slashes("a/b\\c/d");
    ToBackslashes(slashes);
    EXPECT_EQ(Std(slashes), "a\\b\\c\\d");
    ToForwardSlashes(slashes);
    EXPECT_EQ(Std(slashes), "a/b/c/d");
}

TEST(PathPieces, NormalisePath) {
    struct Case {
        const char* path;
        const char* base;
        const char* expect;
    };
    const Case cases[] = {
        {"b\\..\\c", "C:\\a", "C:\\a\\c"},
        {"C:\\a\\.\\b", "C:\\base", "C:\\a\\b"},
        {"x\\y", "C:\\a\\", "C:\\a\\x\\y"},           // base already ends with "\"
        {"\\root\\file", "C:\\a", "\\root\\file"},    // begins with "\": kept
        {"D:\\x\\..\\y", "C:\\a", "D:\\y"},           // drive letter: kept
        {"C:\\a\\b\\c\\..\\..\\d", "", "C:\\a\\d"},
        {"C:\\a\\.\\.\\b\\.\\c", "", "C:\\a\\b\\c"},
        {"", "C:\\a", ""},
        {"rel\\path", "", "rel\\path"},
        {"a\\..\\b", "", "b"},                        // no folder above: dropped
        {"\\..\\x", "", "\\x"},                       // nothing above the root
        {"..\\..\\x", "C:\\a", "C:\\x"},
    };
    for (const Case& c : cases) {
        String path(c.path);
        NormalisePath(path, String(c.base));
        EXPECT_EQ(Std(path), c.expect) << c.path << " on " << c.base;
    }
}

// ---------------------------------------------------------------------------
// Tokens

TEST(Tokens, SplitOnDelimitersOutsideQuotes) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"a, b,,c", ", ", {"a", "b", "c"}},
        {"one \"two three\" four", " ", {"one", "\"two three\"", "four"}},
        {"  lead and trail  ", " ", {"lead", "and", "trail"}},
        {"", " ", {}},
        {",,,", ",", {}},
        {"x \"open quote rest", " ", {"x", "\"open quote rest"}},
        {"no-delims", ",", {"no-delims"}},
    };
    Array<String> out;
    out.PushBack(String("stale"));
    for (const Case& c : cases) {
        SplitTokens(String(c.text), String(c.delimiters), out);
        ASSERT_EQ(out.Size(), c.expect.size()) << c.text;
        for (size_t i = 0; i < out.Size(); ++i) EXPECT_EQ(Std(out[i]), c.expect[i]) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Heap summary

TEST(HeapReport, ThousandsGroupedWithNothingBetween) {
    StringStream s;
    s << "x";
    AppendHeapReport(s, 1000, 65536);
    EXPECT_EQ(Std(s), "x[Heap: 1,000/65,536]");

    StringStream live;
    AppendHeapReport(live);
    EXPECT_EQ(std::string(live.CStr(), 7), "[Heap: ");
    EXPECT_EQ(live.mData[live.mLength - 1], ']');
    EXPECT_NE(std::strchr(live.CStr(), '/'), nullptr);
}

}  // namespace
