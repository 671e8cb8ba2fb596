#pragma once
// Watchdog, run flags, per-thread flags, thread naming and floating-point
// control.
//
// The watchdog thread ("Watchdog") wakes every 500 ms. Each wake-up spends the
// measured sleep from a 2-second budget unless the frame kicked it since the
// last wake-up (the budget is then refilled) or a long operation is open (the
// budget is left alone). When the budget goes below zero the main loop is
// taken to be stalled: the watchdog logs an error and ends.
#include "Base/Types.h"

class String;

void StartWatchdog();
void StopWatchdog();
void KickWatchdog();
void BeginLongOperation();
void EndLongOperation();
bool IsWatchdogRunning();
// Number of times the budget ran out since the program started.
uint32 GetWatchdogExpiryCount();

// Replaces the watchdog's sleep (for tests): the function sleeps about
// milliseconds and returns the seconds that passed. Null restores the real
// alertable sleep. Set it only while the watchdog is stopped.
using WatchdogSleepFunction = double (*)(uint32 milliseconds);
void SetWatchdogSleepFunction(WatchdogSleepFunction sleep);

constexpr uint32 kWatchdogIntervalMs = 500;
constexpr double kWatchdogBudgetSeconds = 2.0;

// Run flags: bit 0 while a unit test runs, bit 1 silences assertions.
constexpr uint32 kRunFlagInTest = 1;
constexpr uint32 kRunFlagSilenceAsserts = 2;
uint32 GetRunFlags();
void SetRunFlags(uint32 flags);

// The calling thread's flag word after taking the pending flags: the first
// thread that asks (the main thread, during the frame's Init) gets bit 0 for
// the rest of the run, every other thread 0.
uint32 IsMainThread();

// Names the calling thread for debuggers.
void SetThreadName(const char* name);

// Floating-point mode bits.
enum FloatingPointMode : uint32 {
    FPMODE_PRECISION24 = 0x1,
    FPMODE_PRECISION53 = 0x2,
    FPMODE_PRECISION64 = 0x4,
    FPMODE_TRAP_INEXACT = 0x8,
    FPMODE_TRAP_UNDERFLOW = 0x10,
    FPMODE_TRAP_OVERFLOW = 0x20,
    FPMODE_TRAP_DIVIDEBYZERO = 0x40,
    FPMODE_TRAP_DENORMAL = 0x80,
    FPMODE_TRAP_INVALID = 0x100,
};

// Sets the calling thread's precision and exception traps (pending exceptions
// are cleared first); returns 0 on success.
int32 SetFloatingPointMode(uint32 mode);
uint32 GetFloatingPointMode();

// The current UTC time as a FILETIME value.
uint64 GetSystemFileTime();
