#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Base/Job.h"
#include "Base/Kernels/DefragKernel.h"

namespace {

struct Layout {
    std::vector<DefragBlock> blocks;
    std::vector<DefragFreeRange> ranges;
    uint32 regionEnd = 0x10000;
    uint32 sizeLimit = 0xFFFFFFFFu;
    uint32 capacity = 64;
};

std::vector<DefragCommand> Plan(const Layout& l) {
    std::vector<DefragCommand> commands(l.capacity + 1, DefragCommand{0xEEEE, 0xEEEE, 0xEEEEEEEE});
    const uint32 n = PlanDefragmentation(commands.data(), l.capacity, l.blocks.data(), uint32(l.blocks.size()),
                                         l.ranges.data(), uint32(l.ranges.size()), l.regionEnd, l.sizeLimit);
    EXPECT_LE(n, l.capacity);
    EXPECT_EQ(commands[l.capacity].mType, 0xEEEE) << "wrote past the capacity";
    commands.resize(n);
    return commands;
}

std::string Describe(const std::vector<DefragCommand>& commands) {
    std::string s;
    for (const DefragCommand& c : commands)
        s += "{" + std::to_string(c.mType) + "," + std::to_string(c.mArgument) + "," + std::to_string(c.mOffset) + "}";
    return s;
}

// Carries the plan out on a byte map of the region, treating every move as
// running until a wait covers it (moves complete in order), and checks that
// no move writes what an unfinished move reads or writes, or reads what an
// unfinished move writes; that every destination is aligned and free; and
// that only planned blocks move.
::testing::AssertionResult Execute(const Layout& l, const std::vector<DefragCommand>& commands) {
    std::vector<int32> owner(l.regionEnd + 0x10000, -1);  // -1 unknown, 0 free, id + 1 a block
    struct Place {
        uint32 offset, size;
        bool planned;
    };
    std::vector<Place> place(0x10000, Place{0, 0, false});
    for (const DefragFreeRange& r : l.ranges) {
        if (r.mOffset >= l.regionEnd) continue;
        for (uint32 i = r.mOffset; i < std::min<uint64>(uint64(r.mOffset) + r.mSize, l.regionEnd); ++i) owner[i] = 0;
    }
    for (const DefragBlock& b : l.blocks) {
        for (uint32 i = b.mOffset; i < b.mOffset + b.mSize; ++i) owner[i] = b.mId + 1;
        place[b.mId] = Place{b.mOffset, b.mSize, b.mSize <= l.sizeLimit && b.mSize > 0};
    }
    struct Flight {
        uint32 index, srcLo, srcHi, dstLo, dstHi;
    };
    std::vector<Flight> flights;
    auto overlaps = [](uint32 a0, uint32 a1, uint32 b0, uint32 b1) { return a0 < b1 && b0 < a1; };
    for (uint32 i = 0; i < commands.size(); ++i) {
        const DefragCommand& c = commands[i];
        if (c.mType == kDefragWait) {
            if (c.mArgument >= i) return ::testing::AssertionFailure() << "wait " << i << " on a later command";
            std::erase_if(flights, [&](const Flight& f) { return f.index <= c.mArgument; });
            continue;
        }
        if (c.mType != kDefragMove && c.mType != kDefragMoveOverlapping)
            return ::testing::AssertionFailure() << "command " << i << " has type " << c.mType;
        Place& p = place[c.mArgument];
        if (!p.planned) return ::testing::AssertionFailure() << "block " << c.mArgument << " is not movable";
        if (c.mOffset % kDefragAlignment) return ::testing::AssertionFailure() << "unaligned move " << i;
        const uint32 d0 = c.mOffset, d1 = c.mOffset + p.size, s0 = p.offset, s1 = p.offset + p.size;
        if (c.mType == kDefragMove && overlaps(d0, d1, s0, s1))
            return ::testing::AssertionFailure() << "move " << i << " overlaps its own source";
        for (uint32 k = d0; k < d1; ++k)
            if (owner[k] != 0 && owner[k] != c.mArgument + 1)
                return ::testing::AssertionFailure() << "move " << i << " writes byte " << k << " owned by " << owner[k];
        for (const Flight& f : flights) {
            if (overlaps(d0, d1, f.srcLo, f.srcHi) || overlaps(d0, d1, f.dstLo, f.dstHi) ||
                overlaps(s0, s1, f.dstLo, f.dstHi))
                return ::testing::AssertionFailure() << "move " << i << " races unfinished move " << f.index;
        }
        for (uint32 k = s0; k < s1; ++k) owner[k] = 0;
        for (uint32 k = d0; k < d1; ++k) owner[k] = c.mArgument + 1;
        p.offset = c.mOffset;
        flights.push_back(Flight{i, s0, s1, d0, d1});
    }
    return ::testing::AssertionSuccess();
}

TEST(DefragKernel, Plans) {
    struct Case {
        const char* name;
        Layout layout;
        std::vector<DefragCommand> want;
    };
    const Case cases[] = {
        {"no free ranges", {{{1, 0, 0, 256}}, {}}, {}},
        {"no blocks", {{}, {{0, 1024}}}, {}},
        {"block below a free range of its size", {{{7, 0, 0, 256}}, {{256, 256}}}, {{kDefragMove, 7, 256}}},
        {"destination aligned down to 128",
         {{{7, 0, 0, 200}}, {{200, 300}}},
         {{kDefragMove, 7, 256}}},
        {"second move into the first one's old place waits",
         {{{1, 0, 768, 256}, {2, 0, 512, 256}}, {{1024, 256}}},
         {{kDefragMove, 1, 1024}, {kDefragWait, 0, 0}, {kDefragMove, 2, 768}}},
        {"block above the size limit stays",
         {{{1, 0, 0, 4096}}, {{4096, 4096}}, 0x10000, 1024},
         {}},
        {"only the small block moves",
         {{{1, 0, 0, 4096}, {2, 0, 4096, 512}}, {{4608, 4096}}, 0x10000, 1024},
         {{kDefragMove, 2, 8192}}},
        {"lowest tag first, then the largest",
         {{{1, 9, 0, 256}, {2, 1, 256, 256}, {3, 1, 512, 384}}, {{1024, 2048}}},
         {{kDefragMove, 3, 2688}, {kDefragMove, 2, 2432}, {kDefragMove, 1, 2176}}},
        {"free ranges at or above the region end are ignored",
         {{{1, 0, 0, 256}}, {{4096, 1024}}, 4096},
         {}},
        {"free ranges are clipped to the region end",
         {{{1, 0, 0, 256}}, {{256, 4096}}, 1024},
         {{kDefragMove, 1, 768}}},
        {"touching free ranges merge into one gap",
         {{{1, 0, 0, 512}}, {{512, 256}, {768, 256}}},
         {{kDefragMove, 1, 512}}},
        {"a block too large for the gap slides up into it",
         {{{1, 0, 128, 1000}, {2, 0, 1628, 128}}, {{1128, 500}}},
         {{kDefragMoveOverlapping, 1, 512}}},
        {"a gap smaller than every block is skipped",
         {{{1, 0, 0, 1024}, {2, 0, 1024, 512}}, {{1536, 100}}},
         {}},
    };
    for (const Case& c : cases) {
        const std::vector<DefragCommand> got = Plan(c.layout);
        EXPECT_EQ(Describe(got), Describe(c.want)) << c.name;
        EXPECT_TRUE(Execute(c.layout, got)) << c.name;
    }
}

TEST(DefragKernel, StopsWhenTheCommandBufferIsFull) {
    Layout l{{{1, 0, 768, 256}, {2, 0, 512, 256}}, {{1024, 256}}};
    l.capacity = 2;  // the second move needs a wait and a move
    const std::vector<DefragCommand> got = Plan(l);
    EXPECT_EQ(Describe(got), Describe({{kDefragMove, 1, 1024}}));
    l.capacity = 0;
    EXPECT_TRUE(Plan(l).empty());
}

// Random layouts: every plan is safe to carry out and never exceeds its buffer.
TEST(DefragKernel, RandomLayoutsGiveSafePlans) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        Layout l;
        l.capacity = 1 + rng() % 40;
        l.sizeLimit = round % 3 ? 0xFFFFFFFFu : 2048;
        uint32 offset = rng() % 512;
        uint16 id = 0;
        while (offset < 48000) {
            const uint32 size = 1 + rng() % 3000;
            if (rng() % 3 == 0)
                l.ranges.push_back({offset, size});
            else
                l.blocks.push_back({id++, uint16(rng() % 4), offset, size});
            offset += size + (rng() % 4 == 0 ? rng() % 300 : 0);
        }
        l.regionEnd = round % 5 ? 0x10000 : 40000;
        const std::vector<DefragCommand> got = Plan(l);
        ASSERT_TRUE(Execute(l, got)) << "round " << round << " " << Describe(got);
    }
}

TEST(DefragKernel, JobSystemMatchesDirectCall) {
    RegisterJobKernels();
    const JobType* type = FindJobType("Defragmentation");
    ASSERT_NE(type, nullptr);
    Layout l{{{1, 0, 768, 256}, {2, 0, 512, 256}, {3, 2, 0, 300}}, {{1024, 256}, {400, 112}}};
    const std::vector<DefragCommand> direct = Plan(l);
    ASSERT_FALSE(direct.empty());

    std::vector<DefragCommand> commands(l.capacity);
    const uint64 params[8] = {JobParamFromPointer(commands.data()), l.capacity,
                              JobParamFromPointer(l.blocks.data()), l.blocks.size(),
                              JobParamFromPointer(l.ranges.data()), l.ranges.size(),
                              l.regionEnd, l.sizeLimit};
    uint32 written = 0;
    uint32 size = 4;
    void* out[1] = {&written};
    JobMgr* mgr = CreateJobMgr(3);
    ASSERT_NE(mgr, nullptr);
    JobCounter* counter = mgr->AllocCounter();
    mgr->Submit(counter, type, 1, out, &size, 0, nullptr, nullptr, 8, params);
    mgr->Wait(counter);
    DestroyJobMgr(mgr);
    ASSERT_EQ(written, direct.size());
    commands.resize(written);
    EXPECT_EQ(Describe(commands), Describe(direct));
}

}  // namespace
