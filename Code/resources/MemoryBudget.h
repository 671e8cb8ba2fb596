#pragma once
// Memory budget figures of levels, printed by the resource statistics of the
// content tools. Two figures are computed from fixed totals minus reserves:
//
//   LevelMemoryBudgetA = 278,893,568 - third reserve
//   LevelMemoryBudgetB = 236,351,488 - first reserve - second reserve
//
// Source levels get each figure plus 24 MiB. The budget lines are three
// unsigned decimal numbers separated by commas, no spaces, ended by "\n":
//   level:        536870912,A,B
//   source level: 615514112,A+24MiB,B+24MiB
#include "Base/Types.h"

class String;

constexpr uint32 kLevelMemoryReserveFirst = 2097152;   // 2 MiB
constexpr uint32 kLevelMemoryReserveSecond = 1048576;  // 1 MiB
constexpr uint32 kLevelMemoryReserveThird = 2097152;   // 2 MiB

constexpr uint32 kLevelMemoryTotalA = 278893568;
constexpr uint32 kLevelMemoryTotalB = 236351488;
constexpr uint32 kLevelMemoryTotal = 536870912;        // first number of a level line
constexpr uint32 kSourceLevelMemoryTotal = 615514112;  // first number of a source level line
constexpr uint32 kSourceLevelMemoryExtra = 25165824;   // 24 MiB added for source levels

struct LevelMemoryReserves {
    uint32 first = kLevelMemoryReserveFirst;
    uint32 second = kLevelMemoryReserveSecond;
    uint32 third = kLevelMemoryReserveThird;
};

struct LevelMemoryBudgets {
    uint32 a;
    uint32 b;
};

// The two figures for the given reserves (unsigned arithmetic; reserves
// larger than their total wrap, as the figures are plain 32-bit values).
constexpr LevelMemoryBudgets ComputeLevelMemoryBudgets(const LevelMemoryReserves& reserves) {
    return {kLevelMemoryTotalA - reserves.third, kLevelMemoryTotalB - reserves.first - reserves.second};
}

// The figures of the fixed reserves, set before the program's entry runs.
extern const uint32 LevelMemoryBudgetA;
extern const uint32 LevelMemoryBudgetB;

// One budget line: {total, A, B}, or for source levels {source total,
// A + 24 MiB, B + 24 MiB}.
struct LevelBudgetLine {
    uint32 total;
    uint32 a;
    uint32 b;
};
LevelBudgetLine GetLevelBudgetLine(const LevelMemoryBudgets& budgets, bool sourceLevel);

// Appends the line as "%u,%u,%u\n".
void AppendLevelBudgetLine(String& out, const LevelBudgetLine& line);
