#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/Subtitles.h"

namespace {

struct ExpectedLine {
    std::string mText;
    float mEnd;
};

std::vector<ExpectedLine> Lines(const String& text, float duration, const char* language) {
    Array<SubtitleLine> lines;
    AppendSubtitleLines(lines, text, WeakPtr<Object>(), duration, 4, SubtitleReadingRate(language));
    std::vector<ExpectedLine> out;
    for (const SubtitleLine& line : lines) {
        EXPECT_TRUE(line.mActive);
        EXPECT_EQ(line.mPriority, 4);
        out.push_back({std::string(line.mText.c_str(), line.mText.Length()), line.mEndTime});
    }
    return out;
}

TEST(SubtitleLines, EveryFormOfText) {
    struct Case {
        const char* name;
        const char* text;
        float duration;
        const char* language;
        std::vector<ExpectedLine> expected;
    };
    const Case cases[] = {
        {"two eight-character segments at 10 per second", "abcdefgh;ijklmnop", 0.0f, "en",
         {{"abcdefgh", 0.8f}, {"ijklmnop", 1.6f}}},
        {"the same in jp at 5 per second", "abcdefgh;ijklmnop", 0.0f, "jp", {{"abcdefgh", 1.6f}, {"ijklmnop", 3.2f}}},
        {"a one-character text lasts half a second", "a", 0.0f, "en", {{"a", 0.5f}}},
        {"a long single line at the reading rate", "abcdefghijklmnopqrstuvwxy", 0.0f, "en",
         {{"abcdefghijklmnopqrstuvwxy", 2.5f}}},
        {"a single line lasts the duration", "hello", 3.0f, "en", {{"hello", 3.0f}}},
        {"a doubled separator is a literal one", "a;;b", 0.0f, "en", {{"a;b", 0.5f}}},
        {"segments share the duration by the characters they take up", "abc;defgh", 9.0f, "en",
         {{"abc", 4.0f}, {"defgh", 9.0f}}},
        {"an escaped separator counts both characters", "a;;b;cd", 7.0f, "en", {{"a;b", 5.0f}, {"cd", 7.0f}}},
        {"a short segment lasts at least half a second", "ab;cdefghijkl", 0.0f, "en",
         {{"ab", 0.5f}, {"cdefghijkl", 1.5f}}},
        {"timed markers give their own end times", "intro\r\n[2.5]\r\nFirst phrase\r\n[4]\r\nSecond phrase", 9.0f,
         "en", {{"First phrase", 2.5f}, {"Second phrase", 4.0f}}},
        {"a marker time is read like a C conversion", "\r\n[ 1.5s]\r\nA\r\n[x]\r\nB", 0.0f, "en",
         {{"A", 1.5f}, {"B", 0.0f}}},
        {"timed text takes precedence over separators", "\r\n[1]\r\na;b", 0.0f, "en", {{"a;b", 1.0f}}},
        {"an unclosed marker leaves nothing", "\r\n[2.5]\r\nFirst\r\n[4", 0.0f, "en", {}},
        {"a marker closed only after the next one opens", "\r\n[2.5\r\n[4]\r\nText", 0.0f, "en", {}},
        {"a marker time that is not a number of seconds", "\r\n[1]\r\nA\r\n[nan]\r\nB", 0.0f, "en", {}},
        {"an infinite marker time", "\r\n[inf]\r\nA", 0.0f, "en", {}},
        {"a marker time beyond float range", "\r\n[1e999]\r\nA", 0.0f, "en", {}},
    };
    for (const Case& c : cases) {
        const std::vector<ExpectedLine> got = Lines(String(c.text), c.duration, c.language);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].mText, c.expected[i].mText) << c.name << " line " << i;
            EXPECT_NEAR(got[i].mEnd, c.expected[i].mEnd, 1e-5f) << c.name << " line " << i;
        }
    }
}

TEST(SubtitleLines, AMalformedTimedTextEmptiesWhatWasQueuedBefore) {
    Array<SubtitleLine> lines;
    AppendSubtitleLines(lines, String("earlier"), WeakPtr<Object>(), 1.0f, 2, 10.0f);
    ASSERT_EQ(lines.Size(), 1u);
    AppendSubtitleLines(lines, String("\r\n[3]\r\nnever closed\r\n["), WeakPtr<Object>(), 1.0f, 2, 10.0f);
    EXPECT_EQ(lines.Size(), 0u);
}

}  // namespace
