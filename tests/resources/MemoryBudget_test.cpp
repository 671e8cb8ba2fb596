#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Base/String.h"
#include "resources/MemoryBudget.h"

TEST(MemoryBudget, FiguresOfTheFixedReserves) {
    EXPECT_EQ(LevelMemoryBudgetA, 278893568u - 2097152u);
    EXPECT_EQ(LevelMemoryBudgetB, 236351488u - 2097152u - 1048576u);
    LevelMemoryBudgets computed = ComputeLevelMemoryBudgets(LevelMemoryReserves());
    EXPECT_EQ(computed.a, LevelMemoryBudgetA);
    EXPECT_EQ(computed.b, LevelMemoryBudgetB);
}

TEST(MemoryBudget, BudgetLines) {
    struct Case {
        bool sourceLevel;
        const char* expected;
    };
    const Case cases[] = {
        {false, "536870912,276796416,233205760\n"},
        {true, "615514112,301962240,258371584\n"},
    };
    LevelMemoryBudgets budgets{LevelMemoryBudgetA, LevelMemoryBudgetB};
    for (const Case& c : cases) {
        String line;
        AppendLevelBudgetLine(line, GetLevelBudgetLine(budgets, c.sourceLevel));
        EXPECT_STREQ(line.CStr(), c.expected);
        // Three unsigned numbers, commas, no spaces, one line break, as "%u,%u,%u\n".
        unsigned a = 0, b = 0, d = 0;
        char end = 0;
        EXPECT_EQ(std::sscanf(line.CStr(), "%u,%u,%u%c", &a, &b, &d, &end), 4);
        EXPECT_EQ(end, '\n');
        EXPECT_EQ(std::string(line.CStr()).find(' '), std::string::npos);
    }
}

TEST(MemoryBudget, ChangingAReserveMovesBothLinesAlike) {
    LevelMemoryReserves reserves;
    LevelMemoryBudgets base = ComputeLevelMemoryBudgets(reserves);
    reserves.third += 4096;   // A only
    reserves.first += 1024;   // B only
    LevelMemoryBudgets moved = ComputeLevelMemoryBudgets(reserves);
    EXPECT_EQ(base.a - moved.a, 4096u);
    EXPECT_EQ(base.b - moved.b, 1024u);
    for (bool source : {false, true}) {
        LevelBudgetLine before = GetLevelBudgetLine(base, source);
        LevelBudgetLine after = GetLevelBudgetLine(moved, source);
        EXPECT_EQ(before.total, after.total);
        EXPECT_EQ(before.a - after.a, 4096u);
        EXPECT_EQ(before.b - after.b, 1024u);
    }
}
