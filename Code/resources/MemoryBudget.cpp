#include "resources/MemoryBudget.h"

#include "Base/String.h"
#include "types/PropertyText.h"

// Computed before anything runs, A before B (constant initialisation).
constinit const uint32 LevelMemoryBudgetA = ComputeLevelMemoryBudgets(LevelMemoryReserves()).a;
constinit const uint32 LevelMemoryBudgetB = ComputeLevelMemoryBudgets(LevelMemoryReserves()).b;

LevelBudgetLine GetLevelBudgetLine(const LevelMemoryBudgets& budgets, bool sourceLevel) {
    if (sourceLevel)
        return {kSourceLevelMemoryTotal, budgets.a + kSourceLevelMemoryExtra, budgets.b + kSourceLevelMemoryExtra};
    return {kLevelMemoryTotal, budgets.a, budgets.b};
}

void AppendLevelBudgetLine(String& out, const LevelBudgetLine& line) {
    AppendPropertyTextUInt(out, line.total);
    out.AppendChar(',');
    AppendPropertyTextUInt(out, line.a);
    out.AppendChar(',');
    AppendPropertyTextUInt(out, line.b);
    out.AppendChar('\n');
}
