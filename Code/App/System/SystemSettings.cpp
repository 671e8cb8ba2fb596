#include "App/System/SystemSettings.h"

#include "Base/Watchdog.h"
#include "types/Setting.h"

namespace {
BoolSetting gAppEnableWatchdog("App", "EnableWatchdog", 0, false);
}  // namespace

BoolSetting gMathTrapInexactResults("Math", "TrapInexactResults", 0, false);
BoolSetting gMathTrapUnderflow("Math", "TrapUnderflow", 0, false);
BoolSetting gMathTrapOverflow("Math", "TrapOverflow", 0, false);
BoolSetting gMathTrapDivideByZero("Math", "TrapDivideByZero", 0, false);
BoolSetting gMathTrapDenormalizedNumbers("Math", "TrapDenormalizedNumbers", 0, false);
BoolSetting gMathTrapInvalidOperation("Math", "TrapInvalidOperation", 0, false);

BoolSetting& GetEnableWatchdogSetting() { return gAppEnableWatchdog; }

uint32 GetMathSettingsMode() {
    uint32 mode = FPMODE_PRECISION64;
    if (gMathTrapInexactResults) mode |= FPMODE_TRAP_INEXACT;
    if (gMathTrapUnderflow) mode |= FPMODE_TRAP_UNDERFLOW;
    if (gMathTrapOverflow) mode |= FPMODE_TRAP_OVERFLOW;
    if (gMathTrapDivideByZero) mode |= FPMODE_TRAP_DIVIDEBYZERO;
    if (gMathTrapDenormalizedNumbers) mode |= FPMODE_TRAP_DENORMAL;
    if (gMathTrapInvalidOperation) mode |= FPMODE_TRAP_INVALID;
    return mode;
}

int32 ApplyMathSettings() { return SetFloatingPointMode(GetMathSettingsMode()); }
