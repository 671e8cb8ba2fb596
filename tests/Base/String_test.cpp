#include "Base/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Array.h"
#include "Base/Memory.h"

namespace {

// Live blocks of the "String" heap; counts kept per thread are folded first.
size_t LiveStringBlocks() {
    FoldHeapCounters();
    return gHeapString.mLiveAllocs;
}

std::string StringStd(const String& s) { return std::string(s.mData, s.mLength); }

// Invariants every String keeps between operations.
void ExpectSound(const String& s) {
    if (s.IsBorrowed()) return;
    EXPECT_EQ(s.mData[s.mLength], '\0');
    EXPECT_LE(s.mLength, s.mCapacity);
    if (s.IsInline()) {
        EXPECT_EQ(s.mCapacity, 15u);
    }
}

// ---------------------------------------------------------------------------
// Growth rule

struct GrowthCase {
    uint32 from;      // length before the change
    uint32 to;        // length after it
    uint32 capacity;  // expected capacity afterwards
};

TEST(StringGrowth, AppendFollowsPowerOfTwoLessAllocatorHeader) {
    const GrowthCase cases[] = {
        {15, 16, 27},       // leaves the inline buffer: 28-byte block
        {15, 27, 59},       // 27 + 1 + 4 = 32 is not below 32: next power is 64
        {15, 28, 59},
        {15, 100, 123},     // 128 - 4 - 1
        {0, 3998, 4091},    // 3999 < 4000: header 4, block 4092
        {0, 3999, 4083},    // 4000: header 12, block 4084
        {0, 5000, 8179},    // 8192 - 12 - 1
        {27, 28, 59},       // owned block grows in place
        {59, 60, 123},
    };
    for (const GrowthCase& c : cases) {
        String s(size_t(c.from), 'a');
        const std::string extra(c.to - c.from, 'b');
        s.Append(extra.data(), uint32(extra.size()));
        EXPECT_EQ(s.mLength, c.to) << c.from << "->" << c.to;
        EXPECT_EQ(s.mCapacity, c.capacity) << c.from << "->" << c.to;
        EXPECT_EQ(StringStd(s), std::string(c.from, 'a') + extra);
        ExpectSound(s);
    }
}

TEST(StringGrowth, EveryAppendingOperationUsesTheRule) {
    String a(size_t(15), 'x');
    a.AppendChar('y');
    EXPECT_EQ(a.mCapacity, 27u);

    String b(size_t(15), 'x');
    b.AppendWideChar(0x00E9);  // two bytes: length 17
    EXPECT_EQ(b.mLength, 17u);
    EXPECT_EQ(b.mCapacity, 27u);

    String c(size_t(15), 'x');
    c.Insert(3, "ab", 2);
    EXPECT_EQ(c.mCapacity, 27u);
    EXPECT_EQ(StringStd(c), "xxxabxxxxxxxxxxxx");

    String d(size_t(15), 'x');
    d.InsertChars(0, 1, '-');
    EXPECT_EQ(d.mCapacity, 27u);
    EXPECT_EQ(StringStd(d), "-xxxxxxxxxxxxxxx");
}

TEST(StringGrowth, ReplaceUsesLengthWithoutTerminator) {
    const GrowthCase cases[] = {
        {15, 16, 27},
        {15, 27, 27},    // 27 + 4 = 31: a 32-byte block (append would take 64)
        {15, 28, 59},
        {15, 3999, 4091},
        {15, 4000, 4083},
    };
    for (const GrowthCase& c : cases) {
        String s(size_t(c.from), 'a');
        const String text(size_t(c.to - c.from + 1), 'r');
        s.Replace(0, 1, text);  // one byte out, to - from + 1 in
        EXPECT_EQ(s.mLength, c.to);
        EXPECT_EQ(s.mCapacity, c.capacity) << c.to;
        EXPECT_EQ(StringStd(s), std::string(c.to - c.from + 1, 'r') + std::string(c.from - 1, 'a'));
        ExpectSound(s);
    }
}

TEST(StringGrowth, ExactSizesAndNoShrinking) {
    String r;
    r.Reserve(100);
    EXPECT_EQ(r.mCapacity, 100u);
    r.Reserve(50);
    EXPECT_EQ(r.mCapacity, 100u);

    const String big(size_t(40), 'q');  // constructors are exact
    EXPECT_EQ(big.mCapacity, 40u);

    const String sum = big + String(size_t(30), 'w');  // concatenation is exact
    EXPECT_EQ(sum.mLength, 70u);
    EXPECT_EQ(sum.mCapacity, 70u);

    String shrink(size_t(40), 'z');
    shrink.Erase(0, 39);
    EXPECT_EQ(StringStd(shrink), "z");
    EXPECT_FALSE(shrink.IsInline());
    EXPECT_EQ(shrink.mCapacity, 40u);
    shrink.Assign("abc", 3);  // storage that is large enough stays in use
    EXPECT_EQ(shrink.mCapacity, 40u);
}

// ---------------------------------------------------------------------------
// Storage states

TEST(StringStorage, InlineUpToFifteenBytesThenHeap) {
    const size_t liveBefore = LiveStringBlocks();
    {
        String s("123456789012345");
        EXPECT_TRUE(s.IsInline());
        EXPECT_EQ(s.mCapacity, 15u);
        EXPECT_EQ(LiveStringBlocks(), liveBefore);
        s.AppendChar('6');
        EXPECT_FALSE(s.IsInline());
        EXPECT_EQ(LiveStringBlocks(), liveBefore + 1);
        s.Clear();
        EXPECT_TRUE(s.IsInline());
        EXPECT_EQ(s.mLength, 0u);
        EXPECT_EQ(LiveStringBlocks(), liveBefore);
        s.Assign("a much longer text than fifteen", 31);
    }
    EXPECT_EQ(LiveStringBlocks(), liveBefore);  // destruction frees
}

TEST(StringStorage, BorrowedTextIsCopiedBeforeAnyChange) {
    static const char kLiteral[] = "borrowed/text";
    String b = String::Borrow(kLiteral);
    EXPECT_TRUE(b.IsBorrowed());
    EXPECT_EQ(b.mCapacity, 0xFFFFFFFFu);
    EXPECT_EQ(b.mData, kLiteral);
    EXPECT_EQ(b.mLength, 13u);

    String shared;
    shared = b;  // operator= shares a borrowed source
    EXPECT_TRUE(shared.IsBorrowed());
    EXPECT_EQ(shared.mData, kLiteral);

    const String copied(b);  // the copy constructor copies it
    EXPECT_FALSE(copied.IsBorrowed());
    EXPECT_NE(copied.mData, kLiteral);
    EXPECT_EQ(copied, b);

    b.ReplaceChar('x', 'x');  // no change: stays borrowed
    EXPECT_TRUE(b.IsBorrowed());

    b.AppendChar('!');
    EXPECT_FALSE(b.IsBorrowed());
    EXPECT_EQ(StringStd(b), "borrowed/text!");
    EXPECT_STREQ(kLiteral, "borrowed/text");

    shared.ReplaceChar('/', '\\');
    EXPECT_EQ(StringStd(shared), "borrowed\\text");
    EXPECT_STREQ(kLiteral, "borrowed/text");
    ExpectSound(shared);
}

TEST(StringStorage, AssignToBorrowedDropsItAndClearNeverFreesIt) {
    static const char kLiteral[] = "a literal that is long enough";
    String b = String::Borrow(kLiteral);
    b.Assign("short", 5);
    EXPECT_TRUE(b.IsInline());
    EXPECT_EQ(StringStd(b), "short");

    String c = String::Borrow(kLiteral);
    c.Clear();
    EXPECT_TRUE(c.IsInline());
    EXPECT_STREQ(kLiteral, "a literal that is long enough");

    // Assigning a borrowed source over owned heap text frees the heap text.
    const size_t liveBefore = LiveStringBlocks();
    String owned(size_t(64), 'o');
    EXPECT_EQ(LiveStringBlocks(), liveBefore + 1);
    owned = String::Borrow(kLiteral);
    EXPECT_EQ(LiveStringBlocks(), liveBefore);
    EXPECT_TRUE(owned.IsBorrowed());
}

TEST(StringStorage, SwapAndMoveAcrossStates) {
    String small("tiny");
    String large(size_t(40), 'L');
    char* largeBlock = large.mData;
    small.swap(large);
    EXPECT_EQ(StringStd(large), "tiny");
    EXPECT_TRUE(large.IsInline());
    EXPECT_EQ(small.mData, largeBlock);  // the heap block changes owner
    EXPECT_EQ(small.mLength, 40u);

    String borrowed = String::Borrow("literal");
    String other("x");
    borrowed.swap(other);  // both made owned first
    EXPECT_FALSE(other.IsBorrowed());
    EXPECT_EQ(StringStd(other), "literal");
    EXPECT_EQ(StringStd(borrowed), "x");

    String moved(static_cast<String&&>(small));
    EXPECT_EQ(moved.mData, largeBlock);
    EXPECT_TRUE(small.IsInline());
    EXPECT_EQ(small.mLength, 0u);
    ExpectSound(small);

    Array<String> list;  // Strings survive the array moving its storage
    for (int i = 0; i < 20; ++i) list.PushBack(String("item") + i);
    EXPECT_EQ(StringStd(list[7]), "item7");
    EXPECT_EQ(StringStd(list[19]), "item19");
}

// ---------------------------------------------------------------------------
// Editing

TEST(StringEdit, EraseInsertReplaceClipCounts) {
    struct Case {
        const char* op;
        const char* start;
        uint32 pos, count;
        const char* text;
        const char* expect;
    };
    const Case cases[] = {
        {"erase", "abcdef", 2, 2, "", "abef"},
        {"erase", "abcdef", 4, 100, "", "abcd"},  // count clipped, terminator kept
        {"erase", "abcdef", 6, 1, "", "abcdef"},
        {"erase", "abcdef", 0, 0, "", "abcdef"},
        {"insert", "abcdef", 0, 0, "XY", "XYabcdef"},
        {"insert", "abcdef", 6, 0, "XY", "abcdefXY"},
        {"insert", "abcdef", 3, 0, "", "abcdef"},
        {"replace", "abcdef", 1, 2, "XYZ", "aXYZdef"},
        {"replace", "abcdef", 1, 0, "XYZ", "aXYZbcdef"},  // count 0 inserts
        {"replace", "abcdef", 4, 99, "Q", "abcdQ"},
        {"replace", "abcdef", 0, 6, "", ""},
    };
    for (const Case& c : cases) {
        String s(c.start);
        const uint32 n = uint32(std::strlen(c.text));
        if (std::strcmp(c.op, "erase") == 0) s.Erase(c.pos, c.count);
        if (std::strcmp(c.op, "insert") == 0) s.Insert(c.pos, c.text, n);
        if (std::strcmp(c.op, "replace") == 0) s.Replace(c.pos, c.count, String(c.text));
        EXPECT_EQ(StringStd(s), c.expect) << c.op << " " << c.start << " " << c.pos;
        ExpectSound(s);
    }
}

TEST(StringEdit, SourcesInsideTheTargetItself) {
    String s("0123456789abcdef");  // 16 bytes: owned, capacity 16
    s.Append(s.mData, s.mLength);  // grows; the source moves with the block
    EXPECT_EQ(StringStd(s), "0123456789abcdef0123456789abcdef");

    String t("abcdef");
    t.Insert(2, t.mData + 3, 3);
    EXPECT_EQ(StringStd(t), "abdefcdef");

    String u("abc");
    u.Replace(1, 1, u);
    EXPECT_EQ(StringStd(u), "aabcc");

    String v("hello world");
    v.Assign(v.mData + 6, 5);
    EXPECT_EQ(StringStd(v), "world");

    String w("xyz");
    w.AppendSubstrTo(w, 0, 3);
    EXPECT_EQ(StringStd(w), "xyzxyz");
}

TEST(StringEdit, CaseAndCharacterReplacement) {
    String s("Path/To/File.TXT");
    s.ToLower();
    EXPECT_EQ(StringStd(s), "path/to/file.txt");
    s.ToUpper();
    EXPECT_EQ(StringStd(s), "PATH/TO/FILE.TXT");
    s.ReplaceChar('/', '\\');
    EXPECT_EQ(StringStd(s), "PATH\\TO\\FILE.TXT");
    EXPECT_EQ(StringStd(String("a b  c ").RemoveSpaces()), "abc");
}

TEST(StringEdit, ResizeAndFill) {
    String s(size_t(3), '*');
    EXPECT_EQ(StringStd(s), "***");
    s.Resize(1);
    EXPECT_EQ(StringStd(s), "*");
    s.Resize(20);
    EXPECT_EQ(s.mLength, 20u);
    EXPECT_EQ(s.mData[20], '\0');
    EXPECT_EQ(s.mCapacity, 20u);
}

// ---------------------------------------------------------------------------
// Reading

TEST(StringRead, SubstringsClipToTheText) {
    const String s("abcdefgh");
    EXPECT_EQ(StringStd(s.Substr(2, 3)), "cde");
    EXPECT_EQ(StringStd(s.Substr(5, 100)), "fgh");
    EXPECT_EQ(StringStd(s.Substr(8, 1)), "");

    String out(size_t(30), 'o');
    const uint32 capacity = out.mCapacity;
    s.SubstrInto(out, 1, 2);
    EXPECT_EQ(StringStd(out), "bc");
    EXPECT_EQ(out.mCapacity, capacity);  // storage reused

    String tail("12345678901234");
    s.AppendSubstrTo(tail, 6, 10);
    EXPECT_EQ(StringStd(tail), "12345678901234gh");
    EXPECT_EQ(tail.mCapacity, 16u);  // grown exactly
}

TEST(StringRead, FindLastVariants) {
    struct Case {
        const char* text;
        char ch;
        int32 pos;
        int32 expect;
    };
    const Case chars[] = {
        {"a/b/c", '/', -1, 3}, {"abc", '/', -1, -1}, {"", '/', -1, -1},
        {"a/b/c", '/', 2, 1},  {"a/b/c", '/', 0, -1}, {"a/b/c", 'a', 0, 0},
    };
    for (const Case& c : chars) EXPECT_EQ(String(c.text).FindLastChar(c.ch, c.pos), c.expect) << c.text;

    const String s("abcabcab");
    EXPECT_EQ(s.FindLast(String("abc")), 3);
    EXPECT_EQ(s.FindLast(String("abc"), 2), 0);
    EXPECT_EQ(s.FindLast(String("cab")), 5);
    EXPECT_EQ(s.FindLast(String("abx")), -1);
    EXPECT_EQ(String("ab").FindLast(String("abc")), -1);  // never across the terminator
    EXPECT_EQ(String("xab").FindLast(String("ab\0", 3)), -1);
    EXPECT_EQ(String("").FindLast(String("a")), -1);

    EXPECT_EQ(String("a.b/c").FindLastOf("./"), 3);
    EXPECT_EQ(String("a.b/c").FindLastOf("./", 2), 1);
    EXPECT_EQ(String("abc").FindLastOf("xyz"), -1);
    EXPECT_EQ(String("").FindLastOf("a"), -1);
}

TEST(StringRead, ComparisonsAreBytewise) {
    EXPECT_EQ(String("abc"), String("abc"));
    EXPECT_NE(String("abc"), String("abd"));
    EXPECT_NE(String("ab"), String("abc"));
    EXPECT_TRUE(String("ab") < String("abc"));  // a prefix is less
    EXPECT_FALSE(String("abc") < String("ab"));
    EXPECT_TRUE(String("a") < String("\xE9"));  // bytes compare unsigned
    EXPECT_FALSE(String("abc") < String("abc"));
    EXPECT_TRUE(String("abc").EqualsCStr("abc"));
    EXPECT_TRUE(String("abc").DiffersCStr("ab"));
    EXPECT_TRUE(String().EqualsCStr(""));
}

// ---------------------------------------------------------------------------
// UTF-8 and 16-bit units

TEST(StringUtf, EncodesEachUnitAndDecodesBack) {
    const char16_t e[] = {0x00E9, 0};
    const String s(e);
    ASSERT_EQ(s.mLength, 2u);
    EXPECT_EQ(uint8(s.mData[0]), 0xC3);
    EXPECT_EQ(uint8(s.mData[1]), 0xA9);
    Array<uint16> units;
    s.ToUtf16(units);
    ASSERT_EQ(units.Size(), 2u);
    EXPECT_EQ(units[0], 0x00E9);
    EXPECT_EQ(units[1], 0);

    const char16_t mixed[] = {u'A', 0x07FF, 0x0800, 0xFFFF, 0xD800};
    const String m(mixed, mixed + 5);
    EXPECT_EQ(m.mLength, 1u + 2u + 3u + 3u + 3u);
    EXPECT_EQ(StringStd(m), "A\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xED\xA0\x80");
    m.ToUtf16(units);
    ASSERT_EQ(units.Size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(units[i], uint16(mixed[i])) << i;
    EXPECT_EQ(units[5], 0);

    const String wide(L"\u00FC\U0001F600");
    EXPECT_EQ(StringStd(wide), "\xC3\xBC\xF0\x9F\x98\x80");
}

TEST(StringUtf, TruncatedSequenceStopsAtTheEnd) {
    Array<uint16> units;
    String("a\xE2\x82").ToUtf16(units);  // cut short
    ASSERT_EQ(units.Size(), 2u);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 0);
    String("\xF0\x9F\x98\x80").ToUtf16(units);  // above 0xFFFF: low 16 bits
    ASSERT_EQ(units.Size(), 2u);
    EXPECT_EQ(units[0], uint16(0x1F600));
}

// ---------------------------------------------------------------------------
// Concatenation

TEST(StringConcat, TextAndNumbers) {
    const String n("n=");
    EXPECT_EQ(StringStd(n + 42), "n=42");
    EXPECT_EQ(StringStd(n + -7), "n=-7");
    EXPECT_EQ(StringStd(n + 0.5f), "n=0.5");
    EXPECT_EQ(StringStd(n + uint64(18446744073709551615ull)), "n=18446744073709551615");
    EXPECT_EQ(StringStd(n + size_t(12)), "n=12");
    EXPECT_EQ(StringStd(n + 'c'), "n=c");
    EXPECT_EQ(StringStd("pre" + n), "pren=");
    EXPECT_EQ(StringStd(n + "post"), "n=post");
    EXPECT_EQ(StringStd(n + String("x")), "n=x");
}

// ---------------------------------------------------------------------------
// StringStream

TEST(StringStreamTest, FieldWidthAppliesToOneItem) {
    StringStream s;
    s.mWidth = 6;
    s << "ab";
    s << "cd";
    EXPECT_EQ(StringStd(s), "ab    cd");
    EXPECT_EQ(s.mWidth, 0u);
    EXPECT_EQ(s.mPadLeft, 0);

    StringStream r;
    r.Width(5, true) << 42;
    r << 7;
    EXPECT_EQ(StringStd(r), "   427");

    StringStream narrow;
    narrow.Width(2) << "longer";  // wider items are not cut
    EXPECT_EQ(StringStd(narrow), "longer");
}

TEST(StringStreamTest, WritePadsFromTheGivenCount) {
    StringStream s;
    s.Width(6);
    s.Write("ab", 4);  // text ends before 4 bytes: pad computed from 4
    EXPECT_EQ(StringStd(s), "ab  ");
    s.Write("xyz", 2);
    EXPECT_EQ(StringStd(s), "ab  xy");
}

TEST(StringStreamTest, NumbersAndText) {
    StringStream s;
    s << int16(-3) << " " << 12 << " " << uint32(4000000000u) << " " << int64(-5) << " " << uint64(6) << " "
      << 1.5f << " " << 0.25 << " " << size_t(9) << " " << String("str") << 'c';
    EXPECT_EQ(StringStd(s), "-3 12 4000000000 -5 6 1.5 0.25 9 strc");
}

}  // namespace
