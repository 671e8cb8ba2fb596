#pragma once
// Process settings read by the application frame at start-up: the six
// ("Math", "Trap...") floating-point trap switches and ("App", "EnableWatchdog").
#include "Base/Types.h"

template <class T>
class TypedSetting;
using BoolSetting = TypedSetting<bool>;

// All false by default.
extern BoolSetting gMathTrapInexactResults;
extern BoolSetting gMathTrapUnderflow;
extern BoolSetting gMathTrapOverflow;
extern BoolSetting gMathTrapDivideByZero;
extern BoolSetting gMathTrapDenormalizedNumbers;
extern BoolSetting gMathTrapInvalidOperation;
// ("App", "EnableWatchdog"), false by default.
BoolSetting& GetEnableWatchdogSetting();
// Precision 64 plus the trap of each set "Math" setting.
uint32 GetMathSettingsMode();
// Applies GetMathSettingsMode() to the calling thread; 0 on success.
int32 ApplyMathSettings();
