// Watchdog, run flags, per-thread flags and floating-point control.
#include "Base/Watchdog.h"


#include "Base/Platform/ChildProcess.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Process.h"
#include "Base/String.h"
#include "Base/Thread.h"
#include "Base/Timer.h"

#include <atomic>

namespace {

// Shared between the main thread and the watchdog thread.
std::atomic<bool> gQuitRequested{false};
std::atomic<bool> gKicked{false};
std::atomic<int32> gLongOperationDepth{0};
std::atomic<bool> gRunning{false};
std::atomic<uint32> gExpiries{0};
std::atomic<WatchdogSleepFunction> gSleep{nullptr};
Thread gWatchdogThread;  // started, joined and restarted by the main thread only

double RealSleep(uint32 milliseconds) {
    CheckedStopwatch stopwatch;
    stopwatch.Start();
    SleepAlertable(milliseconds);
    stopwatch.Stop();
    return stopwatch.GetSeconds();
}

uint32 WatchdogLoop(void*) {
    double budget = kWatchdogBudgetSeconds;
    for (;;) {
        WatchdogSleepFunction sleep = gSleep.load();
        double slept = sleep ? sleep(kWatchdogIntervalMs) : RealSleep(kWatchdogIntervalMs);
        if (gQuitRequested.load()) break;
        if (gLongOperationDepth.load() != 0) continue;
        if (gKicked.exchange(false)) {
            budget = kWatchdogBudgetSeconds;
            continue;
        }
        budget -= slept;
        if (budget < 0.0) {
            gExpiries.fetch_add(1);
            gLogSys.Begin(kLogError) << "Watchdog: the main loop has not turned for more than "
                                     << kWatchdogBudgetSeconds << " seconds\n";
            break;
        }
    }
    gRunning.store(false);
    return 0;
}

std::atomic<uint32> gRunFlags{0};
std::atomic<uint32> gPendingThreadFlags{1};
thread_local uint32 tThreadFlags = 0;

}  // namespace

void StartWatchdog() {
    if (gWatchdogThread.IsValid()) StopWatchdog();
    gQuitRequested.store(false);
    gKicked.store(true);
    gRunning.store(true);
    gWatchdogThread.Start(WatchdogLoop, String("Watchdog"), nullptr, 0x4000, Thread::kPriorityNormal, 0);
    if (!gWatchdogThread.IsRunning()) gRunning.store(false);
}

void StopWatchdog() {
    gQuitRequested.store(true);
    if (gWatchdogThread.IsValid()) gWatchdogThread.Join();
    gRunning.store(false);
}

void KickWatchdog() { gKicked.store(true); }
void BeginLongOperation() { gLongOperationDepth.fetch_add(1); }
void EndLongOperation() { gLongOperationDepth.fetch_sub(1); }
bool IsWatchdogRunning() { return gRunning.load(); }
uint32 GetWatchdogExpiryCount() { return gExpiries.load(); }
void SetWatchdogSleepFunction(WatchdogSleepFunction sleep) { gSleep.store(sleep); }

uint32 GetRunFlags() { return gRunFlags.load(); }
void SetRunFlags(uint32 flags) { gRunFlags.store(flags); }

uint32 IsMainThread() {
    tThreadFlags |= gPendingThreadFlags.exchange(0);
    return tThreadFlags;
}

void SetThreadName(const char* name) { Platform::SetCurrentThreadName(name); }

int32 SetFloatingPointMode(uint32 mode) {
    int32 precision = -1;
    if (mode & FPMODE_PRECISION24) precision = Platform::kFpPrecision24;
    else if (mode & FPMODE_PRECISION53) precision = Platform::kFpPrecision53;
    else if (mode & FPMODE_PRECISION64) precision = Platform::kFpPrecision64;
    uint32 mask = Platform::kFpAllExceptions;
    if (mode & FPMODE_TRAP_INEXACT) mask &= ~Platform::kFpInexact;
    if (mode & FPMODE_TRAP_UNDERFLOW) mask &= ~Platform::kFpUnderflow;
    if (mode & FPMODE_TRAP_OVERFLOW) mask &= ~Platform::kFpOverflow;
    if (mode & FPMODE_TRAP_DIVIDEBYZERO) mask &= ~Platform::kFpZeroDivide;
    if (mode & FPMODE_TRAP_DENORMAL) mask &= ~Platform::kFpDenormal;
    if (mode & FPMODE_TRAP_INVALID) mask &= ~Platform::kFpInvalid;
    return Platform::SetFpControl(mask, precision);
}

uint32 GetFloatingPointMode() {
    uint32 mode = Platform::GetFpPrecision() == Platform::kFpPrecision24 ? FPMODE_PRECISION24 : FPMODE_PRECISION64;
    uint32 mask = Platform::GetFpExceptionMask();
    if (!(mask & Platform::kFpInexact)) mode |= FPMODE_TRAP_INEXACT;
    if (!(mask & Platform::kFpUnderflow)) mode |= FPMODE_TRAP_UNDERFLOW;
    if (!(mask & Platform::kFpOverflow)) mode |= FPMODE_TRAP_OVERFLOW;
    if (!(mask & Platform::kFpZeroDivide)) mode |= FPMODE_TRAP_DIVIDEBYZERO;
    if (!(mask & Platform::kFpDenormal)) mode |= FPMODE_TRAP_DENORMAL;
    if (!(mask & Platform::kFpInvalid)) mode |= FPMODE_TRAP_INVALID;
    return mode;
}

uint64 GetSystemFileTime() { return Platform::GetSystemTimeAsFileTime(); }
