#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Base/String.h"
#include "types/PropertyDecl.h"
#include "types/PropertyText.h"

namespace {

std::string PropertyTextFormatStr(const String& s) { return std::string(s.CStr(), s.Length()); }

std::string Written(const char* text) {
    String out;
    AppendPropertyTextString(out, text, uint32(std::strlen(text)));
    return PropertyTextFormatStr(out);
}

TEST(PropertyTextFormat, StringsAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"Door", "Door"},
        {"C:\\dir", "C:\\dir"},            // a backslash alone needs no quotes
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"a,b", "\"a,b\""},
        {"a;b", "\"a;b\""},
        {"a=b", "\"a=b\""},
        {"{x}", "\"{x}\""},
        {"50%", "\"50%\""},
        {"a|b", "\"a|b\""},
        {"tab\t", "\"tab\t\""},
        {"line\nfeed", "\"line\nfeed\""},  // line breaks are quoted so they survive a read
        {"cr\r", "\"cr\r\""},
        {"#tag", "\"#tag\""},              // would start a pragma in a list
        {"in#side", "in#side"},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},  // inside quotes: \" and \\ escapes
        {"odd\"", "\"odd\\\"\""},
        {"back\\ slash", "\"back\\\\ slash\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Written(c.text), c.written) << c.text;
}

TEST(PropertyTextFormat, StringValuesReadBack) {
    struct Case {
        const char* value;
        PropertyTextStringResult result;
        const char* text;
    };
    const Case cases[] = {
        {"", kStringOk, ""},
        {"raw", kStringOk, "raw"},
        {"raw\\\"kept", kStringOk, "raw\\\"kept"},  // raw values are never unescaped
        {"\"\"", kStringOk, ""},
        {"\"a b\"", kStringOk, "a b"},
        {"\"a\\\"b\\\\c\\n\"", kStringOk, "a\"b\\c\\n"},  // only \" and \\ are escapes
        {"\"a\"b\"", kStringOk, "a\"b"},  // unescaped inner quotes as hand-written
        {"\"", kStringMissingEndQuote, nullptr},
        {"\"abc", kStringMissingEndQuote, nullptr},
        {"\"abc\\\"", kStringMissingEndQuote, nullptr},  // the last quote is escaped
        {"abc\"", kStringMissingStartQuote, nullptr},
    };
    for (const Case& c : cases) {
        String out("unchanged");
        PropertyTextStringResult r = ReadPropertyTextString(c.value, c.value + std::strlen(c.value), out);
        EXPECT_EQ(r, c.result) << c.value;
        EXPECT_EQ(PropertyTextFormatStr(out), c.text ? c.text : "unchanged") << c.value;
    }
    EXPECT_STREQ(GetPropertyTextStringProblem(kStringMissingEndQuote), "unterminated string (quote missing at end)");
    EXPECT_STREQ(GetPropertyTextStringProblem(kStringMissingStartQuote), "unterminated string (quote missing at start)");
}

TEST(PropertyTextFormat, QuotedRunsSkipEscapedQuotes) {
    struct Case {
        const char* text;
        bool closed;
        int32 resume;
    };
    const Case cases[] = {
        {"\"abc\" rest", true, 5},
        {"\"a\\\"b\" rest", true, 6},
        {"\"a\\\\\" rest", true, 5},     // an escaped backslash, then the closing quote
        {"\"never closes", false, 1},   // the opening quote is an ordinary character
        {"\"x\\\"y\\\"z", false, 7},      // resumes after the last escaped quote
    };
    for (const Case& c : cases) {
        bool closed = !c.closed;
        const char* end = c.text + std::strlen(c.text);
        const char* resume = SkipQuotedRun(c.text, end, &closed);
        EXPECT_EQ(closed, c.closed) << c.text;
        EXPECT_EQ(resume - c.text, c.resume) << c.text;
    }
}

TEST(PropertyTextFormat, NumbersAreWrittenInFull) {
    String out;
    AppendPropertyTextInt(out, int64(0x8000000000000000ull));
    out.AppendChar(' ');
    AppendPropertyTextInt(out, -2147483647 - 1);
    out.AppendChar(' ');
    AppendPropertyTextUInt(out, ~uint64(0));
    out.AppendChar(' ');
    AppendPropertyTextInt(out, 0);
    EXPECT_EQ(PropertyTextFormatStr(out), "-9223372036854775808 -2147483648 18446744073709551615 0");

    struct Case {
        float value;
        const char* text;
    };
    const Case floats[] = {
        {0.0000005f, "0"}, {-0.000001f, "0"}, {1234567.0f, "1.23457e+06"}, {0.5f, "0.5"}, {-2.25f, "-2.25"}, {1e-5f, "1e-05"},
    };
    for (const Case& c : floats) {
        String text;
        AppendPropertyTextFloat(text, c.value);
        EXPECT_EQ(PropertyTextFormatStr(text), c.text) << c.value;
    }
}

TEST(PropertyTextFormat, IntegersParseAsTheCLibraryDoes) {
    struct Case {
        const char* text;
        int32 base;
        uint32 used;  // characters consumed (0: no number)
        uint64 magnitude;
        bool negative;
        bool overflow;
    };
    const Case cases[] = {
        {"010", 0, 3, 8, false, false},
        {"0x10", 0, 4, 16, false, false},
        {"0X1f", 0, 4, 31, false, false},
        {"0x", 0, 1, 0, false, false},     // "0", then junk
        {"0xg", 0, 1, 0, false, false},
        {"08", 0, 1, 0, false, false},     // octal stops at 8
        {"010", 10, 3, 10, false, false},
        {"  -42z", 0, 5, 42, true, false},
        {"+7", 0, 2, 7, false, false},
        {"-", 0, 0, 0, false, false},
        {"x", 0, 0, 0, false, false},
        {"", 0, 0, 0, false, false},
        {"18446744073709551615", 0, 20, ~uint64(0), false, false},
        {"18446744073709551616", 0, 20, ~uint64(0), false, true},
        {"0xFFFFFFFFFFFFFFFFF", 0, 19, ~uint64(0), false, true},
    };
    for (const Case& c : cases) {
        PropertyTextInteger n;
        const char* end = c.text + std::strlen(c.text);
        const char* stop = ParsePropertyTextInteger(c.text, end, c.base, n);
        EXPECT_EQ(uint32(stop - c.text), c.used) << c.text;
        if (!c.used) continue;
        EXPECT_EQ(n.magnitude, c.magnitude) << c.text;
        EXPECT_EQ(n.negative, c.negative) << c.text;
        EXPECT_EQ(n.overflow, c.overflow) << c.text;
    }
}

TEST(PropertyTextFormat, FloatsParseAsStrtodDoes) {
    struct Case {
        const char* text;
        uint32 used;
        double value;
    };
    const Case cases[] = {
        {"2.5", 3, 2.5},         {"-1e3", 4, -1000.0}, {".5", 2, 0.5},       {"1.23457e+06", 11, 1234570.0},
        {"7x", 1, 7.0},          {"+4", 2, 4.0},       {"0x10", 4, 16.0},    {"x", 0, 0.0},
        {"1e999", 5, HUGE_VAL},  {"inf", 3, HUGE_VAL}, {" 3", 2, 3.0},
    };
    for (const Case& c : cases) {
        double v = -99.0;
        const char* end = c.text + std::strlen(c.text);
        const char* stop = ParsePropertyTextDouble(c.text, end, v);
        EXPECT_EQ(uint32(stop - c.text), c.used) << c.text;
        if (c.used) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(PropertyTextFormat, CompoundShapes) {
    struct Case {
        int32 kind;
        int32 flags;
        int32 count;
        int32 limit;
    };
    const Case cases[] = {
        {PropertyInfo::kColor, 0, 4, 4},
        {PropertyInfo::kColorF, 0, 4, 4},
        {PropertyInfo::kVector, PropertyInfo::kFlagType, 4, 4},
        {PropertyInfo::kVector, PropertyInfo::kFlagTwoComponents, 2, 2},
        {PropertyInfo::kVector, 0, 4, 3},
        {PropertyInfo::kRotation, 0, 4, 4},
        {PropertyInfo::kEuler, 0, 3, 3},
        {PropertyInfo::kRange, 0, 2, 2},
        {PropertyInfo::kPair, 0, 2, 2},
        {PropertyInfo::kTypedPair, 0, 2, 2},
        {PropertyInfo::kBounded, 0, 1, 1},
        {PropertyInfo::kBlock, 0, 1, 1},
    };
    for (const Case& c : cases) {
        int32 count = 0, limit = 0;
        GetPropertyTextShape(c.kind, c.flags, count, limit);
        EXPECT_EQ(count, c.count) << c.kind << "/" << c.flags;
        EXPECT_EQ(limit, c.limit) << c.kind << "/" << c.flags;
    }
}

}  // namespace
