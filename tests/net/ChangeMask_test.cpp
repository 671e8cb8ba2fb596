#include <gtest/gtest.h>

#include <vector>

#include "net/BitStream.h"
#include "net/ChangeMask.h"

namespace {

ChangeMask MakeMask(uint32 bitCount, std::vector<uint32> set, std::vector<std::pair<uint8, uint8>> scopes = {}) {
    ChangeMask mask;
    if (bitCount) mask.SetBit(bitCount - 1, false);
    for (uint32 i : set) mask.SetBit(i, true);
    for (auto [start, end] : scopes) mask.AddScope(start, end);
    return mask;
}

std::vector<uint8> WriteMask(ChangeMask& mask) {
    BitWriter writer;
    mask.Serialize(writer);
    const auto& buffer = writer.GetBuffer();
    return std::vector<uint8>(buffer.begin(), buffer.end());
}

std::vector<uint32> SetBits(const ChangeMask& mask) {
    std::vector<uint32> bits;
    for (uint32 i = 0; i < mask.GetBitCount(); ++i)
        if (mask.TestBit(i)) bits.push_back(i);
    return bits;
}

struct WireCase {
    const char* name;
    uint32 bitCount;
    std::vector<uint32> set;
    std::vector<std::pair<uint8, uint8>> scopes;
    std::vector<uint8> bytes;
};

TEST(ChangeMaskWire, SparseAndDenseFormsRoundTrip) {
    const WireCase cases[] = {
        {"sparse 40 bits", 40, {3, 17}, {}, {0x28, 0x02, 0x03, 0x11, 0x00}},
        // 16 single bits 1111111111000000, then the scope count.
        {"dense 16 bits", 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {0x10, 0xFF, 0xFF, 0xC0, 0x00}},
        {"dense 8 bits", 8, {0}, {}, {0x08, 0xFF, 0x80, 0x00}},
        {"empty", 0, {}, {}, {0x00, 0xFF, 0x00}},
        // One whole word (bits 0 and 9 -> 01 02 00 00), then bits 32 to 39 lowest first.
        {"dense with a word", 40, {0, 9, 39, 33, 34, 35, 36}, {}, {0x28, 0xFF, 0x01, 0x02, 0x00, 0x00, 0x79, 0x00}},
        // 12 single bits, then the scope fields, none of them byte-aligned.
        {"scopes", 12, {1}, {{2, 5}, {3, 4}}, {0x0C, 0xFF, 0x40, 0x00, 0x20, 0x20, 0x50, 0x30, 0x40}},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeMask mask = MakeMask(c.bitCount, c.set, c.scopes);
        const std::vector<uint8> bytes = WriteMask(mask);
        EXPECT_EQ(bytes, c.bytes);

        BitReader reader;
        reader.SetSource(bytes.data(), uint32(bytes.size()));
        ChangeMask back;
        ASSERT_TRUE(back.Serialize(reader));
        EXPECT_EQ(reader.GetError(), kArchiveOk);
        EXPECT_EQ(back.GetBitCount(), c.bitCount);
        std::vector<uint32> expected = c.set;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SetBits(back), expected);
        ASSERT_EQ(back.GetScopeCount(), c.scopes.size());
        for (uint32 i = 0; i < back.GetScopeCount(); ++i) {
            EXPECT_EQ(back.GetScopeStart(i), c.scopes[i].first);
            EXPECT_EQ(back.GetScopeEnd(i), c.scopes[i].second);
        }
    }
}

TEST(ChangeMaskWire, RefusesMalformedMasks) {
    using Fields = std::vector<std::pair<uint32, uint32>>;  // {value, bits}
    const std::pair<const char*, Fields> cases[] = {
        {"position beyond the bit count", {{8, 8}, {1, 8}, {8, 8}, {0, 8}}},
        {"positions not ascending", {{32, 8}, {2, 8}, {5, 8}, {3, 8}, {0, 8}}},
        {"repeated position", {{32, 8}, {2, 8}, {5, 8}, {5, 8}, {0, 8}}},
        {"scope past the bits", {{4, 8}, {255, 8}, {0, 4}, {1, 8}, {0, 8}, {5, 8}}},
        {"scope ending before it starts", {{8, 8}, {255, 8}, {0, 8}, {1, 8}, {5, 8}, {2, 8}}},
        {"still-open scope", {{8, 8}, {255, 8}, {0, 8}, {1, 8}, {2, 8}, {255, 8}}},
        {"overlapping scopes", {{8, 8}, {255, 8}, {0, 8}, {2, 8}, {1, 8}, {4, 8}, {3, 8}, {6, 8}}},
        {"scopes out of order", {{8, 8}, {255, 8}, {0, 8}, {2, 8}, {4, 8}, {6, 8}, {1, 8}, {2, 8}}},
        {"truncated", {{40, 8}, {2, 8}, {3, 8}}},
        {"nothing", {}},
    };
    for (const auto& [name, fields] : cases) {
        SCOPED_TRACE(name);
        BitWriter writer;
        for (auto [value, bits] : fields) writer.WriteBits(value, bits);
        const auto& bytes = writer.GetBuffer();
        BitReader reader;
        reader.SetSource(bytes.Data(), uint32(bytes.Size()));
        ChangeMask mask;
        mask.SetBit(2, true);
        EXPECT_FALSE(mask.Serialize(reader));
        EXPECT_TRUE(reader.HasFailed());
        EXPECT_EQ(mask.GetBitCount(), 0u);
        EXPECT_EQ(mask.GetScopeCount(), 0u);
        EXPECT_TRUE(mask.IsClear());
    }
}

TEST(ChangeMaskAccumulator, HalfRatePassesTwiceInFivePasses) {
    ChangeMask mask;
    std::vector<bool> answers;
    for (int pass = 0; pass < 5; ++pass) {
        mask.Reset();
        answers.push_back(mask.Accumulate(0.5f));
    }
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false, false, true}));
    EXPECT_FLOAT_EQ(mask.GetAccumulator(0), -0.5f);
}

TEST(ChangeMaskAccumulator, SwitchesBeyondTheAccumulatorsPass) {
    ChangeMask mask;
    for (uint32 i = 0; i < ChangeMask::kAccumulatorCount; ++i) EXPECT_FALSE(mask.Accumulate(0.1f));
    EXPECT_TRUE(mask.Accumulate(0.1f));
    EXPECT_EQ(mask.GetAccumulatorIndex(), ChangeMask::kAccumulatorCount);
}

TEST(ChangeMaskBits, AppendIsCappedAt255Members) {
    ChangeMask mask;
    for (int i = 0; i < 300; ++i) mask.AppendBit(true);
    EXPECT_EQ(mask.GetBitCount(), 255u);
    EXPECT_EQ(mask.GetWordCount(), 8u);
    EXPECT_EQ(WriteMask(mask).size(), 3u + 7 * 4 + 4);  // count, 255, 7 words, 31 bits, scope count
}

TEST(ChangeMaskBits, AppendTracksChangesAndRewrite) {
    ChangeMask mask;
    mask.AppendBit(false);
    EXPECT_FALSE(mask.IsChanged());
    mask.AppendBit(true);
    EXPECT_TRUE(mask.IsChanged());
    mask.ClearChanged();
    mask.RewriteLastBit(false);
    EXPECT_TRUE(mask.IsChanged());
    EXPECT_EQ(mask.GetBitCount(), 2u);
    EXPECT_TRUE(mask.IsClear());
    mask.SetBit(1, true);
    mask.ClearBits();
    EXPECT_TRUE(mask.IsClear());
    EXPECT_FALSE(mask.IsChanged());
    EXPECT_EQ(mask.GetBitCount(), 2u);
}

TEST(ChangeMaskCombine, MergeIntoEmptyTakesBitsAndScopes) {
    ChangeMask empty;
    ChangeMask other = MakeMask(6, {0, 3}, {{2, 5}});
    empty.Merge(other);
    EXPECT_EQ(SetBits(empty), (std::vector<uint32>{0, 3}));
    EXPECT_EQ(empty.GetBitCount(), 6u);
    ASSERT_EQ(empty.GetScopeCount(), 1u);
    EXPECT_EQ(empty.GetScopeStart(0), 2);
    EXPECT_EQ(empty.GetScopeEnd(0), 5);
}

TEST(ChangeMaskCombine, MergeAlignsScopesOfDifferentLength) {
    // A: bit 0, a scope of 3 positions {1, 0, 1}, a tail bit 1.
    ChangeMask a = MakeMask(5, {0, 1, 3, 4}, {{1, 4}});
    // B: bit 0 clear, a scope of 5 positions {0, 0, 0, 1, 1}, a tail bit 0.
    ChangeMask b = MakeMask(7, {4, 5}, {{1, 6}});
    a.Merge(b);
    EXPECT_EQ(a.GetBitCount(), 7u);
    EXPECT_EQ(SetBits(a), (std::vector<uint32>{0, 1, 3, 4, 5, 6}));
    ASSERT_EQ(a.GetScopeCount(), 1u);
    EXPECT_EQ(a.GetScopeStart(0), 1);
    EXPECT_EQ(a.GetScopeEnd(0), 6);
    EXPECT_TRUE(a.IsChanged());
}

TEST(ChangeMaskCombine, SameShapeCombinesWordByWordWithoutDroppingBits) {
    ChangeMask a = MakeMask(40, {1, 38});
    ChangeMask b = MakeMask(8, {1});
    a.Subtract(b);
    EXPECT_EQ(SetBits(a), (std::vector<uint32>{38}));
    EXPECT_TRUE(a.IsChanged());
    EXPECT_EQ(a.GetBitCount(), 40u);

    ChangeMask c = MakeMask(8, {2});
    c.Merge(MakeMask(40, {39}));
    EXPECT_EQ(SetBits(c), (std::vector<uint32>{2, 39}));
    EXPECT_EQ(c.GetBitCount(), 40u);
}

TEST(ChangeMaskCombine, SubtractFromItselfClears) {
    ChangeMask a = MakeMask(20, {0, 7, 19}, {{4, 9}});
    ChangeMask copy = a;
    a.ClearChanged();
    a.Subtract(copy);
    EXPECT_TRUE(a.IsClear());
    EXPECT_TRUE(a.IsChanged());

    ChangeMask none = MakeMask(20, {});
    ChangeMask none2 = none;
    none.Subtract(none2);
    EXPECT_FALSE(none.IsChanged());
}

TEST(ChangeMaskCombine, LeftoverOutermostScopesLoseTheirEntries) {
    // A has two outer scopes, B one: the rest after the first pair is one
    // segment each.
    ChangeMask a = MakeMask(6, {0, 4}, {{0, 2}, {3, 5}});
    ChangeMask b = MakeMask(4, {1, 3}, {{0, 2}});
    a.Merge(b);
    ASSERT_EQ(a.GetScopeCount(), 1u);
    EXPECT_EQ(a.GetScopeEnd(0), 2);
    EXPECT_EQ(a.GetBitCount(), 6u);
    EXPECT_EQ(SetBits(a), (std::vector<uint32>{0, 1, 3, 4}));
}

TEST(ChangeMaskCombine, UnpairedInnerScopeKeepsItsEntry) {
    // Inside the outer scope A has an inner scope that B lacks.
    ChangeMask a = MakeMask(6, {2}, {{0, 6}, {1, 3}});
    ChangeMask b = MakeMask(4, {0, 3}, {{0, 4}});
    a.Merge(b);
    ASSERT_EQ(a.GetScopeCount(), 2u);
    EXPECT_EQ(a.GetScopeStart(1), 1);
    EXPECT_EQ(a.GetScopeEnd(1) - a.GetScopeStart(1), 2);
    // Positions: gap [0] pairs with B[0]; A's inner scope with nothing; the
    // rest of A after it pairs with the rest of B.
    EXPECT_EQ(SetBits(a), (std::vector<uint32>{0, 2, 5}));
}

TEST(ChangeMaskReading, SkipsRecordedScopesTheReaderDoesNotOpen) {
    ChangeMask mask = MakeMask(6, {0, 1, 3, 4}, {{1, 2}, {3, 5}});
    mask.Reset();
    EXPECT_TRUE(mask.ReadNextBit());   // 0
    mask.EnterScope();
    EXPECT_TRUE(mask.ReadNextBit());   // 1, inside the first scope
    mask.LeaveScope();
    EXPECT_FALSE(mask.ReadNextBit());  // 2
    EXPECT_FALSE(mask.ReadNextBit());  // the second scope is skipped: 5
    EXPECT_EQ(mask.mCursor, 6u);

    // A first scope the reader does not open is read bit by bit.
    mask.Reset();
    std::vector<bool> bits;
    for (int i = 0; i < 6; ++i) bits.push_back(mask.ReadNextBit());
    EXPECT_EQ(bits, (std::vector<bool>{true, true, false, true, true, false}));
}

TEST(ChangeMaskReading, UnbalancedScopesStayInsideTheMask) {
    ChangeMask mask = MakeMask(4, {1});
    mask.Reset();
    mask.LeaveScope();
    mask.EnterScope();
    mask.EnterScope();
    mask.LeaveScope();
    for (int i = 0; i < 300; ++i) mask.ReadNextBit();
    EXPECT_FALSE(mask.ReadNextBit());
}

}  // namespace
