#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

#include "types/Setting.h"
#include "Base/Watchdog.h"
#include "App/System/SystemSettings.h"

namespace {

// Drives the watchdog's sleeps one at a time, so the test decides when each
// 500 ms "passes" and no wall-clock time matters.
struct SleepStepper {
    std::mutex mutex;
    std::condition_variable changed;
    int tokens = 0;
    int entered = 0;       // sleeps begun
    bool released = false;  // the test is done: sleeps return at once, no time passes
};
SleepStepper* gStepper = nullptr;

double SteppedSleep(uint32 milliseconds) {
    std::unique_lock<std::mutex> lock(gStepper->mutex);
    ++gStepper->entered;
    gStepper->changed.notify_all();
    gStepper->changed.wait(lock, [] { return gStepper->tokens > 0 || gStepper->released; });
    if (gStepper->released) return 0.0;
    --gStepper->tokens;
    return milliseconds / 1000.0;
}

class WatchdogTest : public ::testing::Test {
protected:
    SleepStepper stepper;

    void SetUp() override {
        gStepper = &stepper;
        SetWatchdogSleepFunction(SteppedSleep);
        StartWatchdog();
        ASSERT_TRUE(WaitForSleeps(1));
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(stepper.mutex);
            stepper.released = true;
        }
        stepper.changed.notify_all();
        StopWatchdog();
        SetWatchdogSleepFunction(nullptr);
        gStepper = nullptr;
        while (GetRunFlags()) SetRunFlags(0);
    }

    // True once n sleeps have begun; false when the watchdog ended first.
    bool WaitForSleeps(int n) {
        std::unique_lock<std::mutex> lock(stepper.mutex);
        for (int i = 0; i < 6000; ++i) {  // bounds a broken run only
            if (stepper.entered >= n) return true;
            if (!IsWatchdogRunning()) return false;
            stepper.changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        return false;
    }

    // Lets one 500 ms sleep pass and waits until the watchdog has acted on it:
    // true when it went back to sleep, false when it ended.
    bool Tick() {
        int next;
        {
            std::lock_guard<std::mutex> lock(stepper.mutex);
            ++stepper.tokens;
            next = stepper.entered + 1;
        }
        stepper.changed.notify_all();
        return WaitForSleeps(next);
    }
};

}  // namespace

TEST_F(WatchdogTest, DetectsAStalledMainLoop) {
    const uint32 before = GetWatchdogExpiryCount();
    EXPECT_TRUE(Tick());  // the kick given by the start refills the budget
    // Four sleeps without a kick bring the 2-second budget to exactly 0...
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Tick()) << i;
    EXPECT_TRUE(IsWatchdogRunning());
    EXPECT_EQ(GetWatchdogExpiryCount(), before);
    // ...and the fifth takes it below 0.
    EXPECT_FALSE(Tick());
    EXPECT_FALSE(IsWatchdogRunning());
    EXPECT_EQ(GetWatchdogExpiryCount(), before + 1);
}

TEST_F(WatchdogTest, AKickedLoopNeverRunsOut) {
    for (int i = 0; i < 40; ++i) {
        KickWatchdog();
        ASSERT_TRUE(Tick()) << i;
        if (i % 3 == 0) ASSERT_TRUE(Tick()) << i;  // an occasional slow frame
    }
    EXPECT_TRUE(IsWatchdogRunning());
}

TEST_F(WatchdogTest, LongOperationsNestAndPauseTheBudget) {
    const uint32 before = GetWatchdogExpiryCount();
    EXPECT_TRUE(Tick());  // start kick used up
    BeginLongOperation();
    BeginLongOperation();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick()) << i;
    EndLongOperation();  // still one open
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick()) << i;
    EndLongOperation();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Tick()) << i;  // the full budget is left
    EXPECT_FALSE(Tick());
    EXPECT_EQ(GetWatchdogExpiryCount(), before + 1);
}

TEST_F(WatchdogTest, RestartsAfterRunningOut) {
    for (int i = 0; i < 5; ++i) Tick();
    ASSERT_FALSE(Tick());
    {
        std::lock_guard<std::mutex> lock(stepper.mutex);
        stepper.entered = 0;
        stepper.tokens = 0;
    }
    StartWatchdog();
    ASSERT_TRUE(WaitForSleeps(1));
    EXPECT_TRUE(IsWatchdogRunning());
    EXPECT_TRUE(Tick());
}

TEST(Watchdog, RealSleepStartsAndStops) {
    SetWatchdogSleepFunction(nullptr);
    StartWatchdog();
    EXPECT_TRUE(IsWatchdogRunning());
    KickWatchdog();
    StopWatchdog();
    EXPECT_FALSE(IsWatchdogRunning());
}

TEST(ThreadFlags, OnlyTheFirstAskingThreadIsMain) {
    EXPECT_EQ(IsMainThread(), 1u);
    uint32 other = 99;
    std::thread t([&other] { other = IsMainThread(); });
    t.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(IsMainThread(), 1u);
}

TEST(RunFlags, HoldWhatWasSet) {
    SetRunFlags(kRunFlagInTest | kRunFlagSilenceAsserts);
    EXPECT_EQ(GetRunFlags(), kRunFlagInTest | kRunFlagSilenceAsserts);
    SetRunFlags(0);
    EXPECT_EQ(GetRunFlags(), 0u);
}

class FloatingPoint : public ::testing::Test {
protected:
    uint32 saved = 0;
    void SetUp() override { saved = GetFloatingPointMode(); }
    void TearDown() override {
        SetFloatingPointMode(saved);
        for (BoolSetting* trap : {&gMathTrapInexactResults, &gMathTrapUnderflow, &gMathTrapOverflow,
                                  &gMathTrapDivideByZero, &gMathTrapDenormalizedNumbers, &gMathTrapInvalidOperation})
            trap->Set(false);
    }
};

TEST_F(FloatingPoint, ModesReadBack) {
    struct Case {
        uint32 set;
        uint32 readBack;
    };
    const Case cases[] = {
        {FPMODE_PRECISION64, FPMODE_PRECISION64},
        {FPMODE_PRECISION64 | FPMODE_TRAP_INVALID, FPMODE_PRECISION64 | FPMODE_TRAP_INVALID},
        {FPMODE_PRECISION24, FPMODE_PRECISION24},
        {FPMODE_PRECISION53, FPMODE_PRECISION64},  // 53 bits reads back as "not 24"
        {FPMODE_PRECISION24 | FPMODE_TRAP_INEXACT | FPMODE_TRAP_DIVIDEBYZERO, 0x49},
        {0x1F8 | FPMODE_PRECISION64, 0x1FC},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetFloatingPointMode(c.set), 0);
        EXPECT_EQ(GetFloatingPointMode(), c.readBack) << std::hex << c.set;
        SetFloatingPointMode(FPMODE_PRECISION64);
    }
    // Without a precision bit the precision stays as it was.
    SetFloatingPointMode(FPMODE_PRECISION24);
    SetFloatingPointMode(FPMODE_TRAP_OVERFLOW);
    EXPECT_EQ(GetFloatingPointMode(), static_cast<uint32>(FPMODE_PRECISION24 | FPMODE_TRAP_OVERFLOW));
}

TEST_F(FloatingPoint, MathSettingsChooseTheTraps) {
    EXPECT_EQ(GetMathSettingsMode(), static_cast<uint32>(FPMODE_PRECISION64));
    gMathTrapOverflow.Set(true);
    gMathTrapInvalidOperation.Set(true);
    EXPECT_EQ(ApplyMathSettings(), 0);
    EXPECT_EQ(GetFloatingPointMode(), static_cast<uint32>(FPMODE_PRECISION64 | FPMODE_TRAP_OVERFLOW | FPMODE_TRAP_INVALID));
}

TEST_F(FloatingPoint, AnUnmaskedTrapFires) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SetFloatingPointMode(FPMODE_PRECISION64 | FPMODE_TRAP_DIVIDEBYZERO);
            volatile double zero = 0.0;
            volatile double result = 1.0 / zero;
            (void)result;
        },
        "");
    // Masked, the same division gives infinity.
    SetFloatingPointMode(FPMODE_PRECISION64);
    volatile double zero = 0.0;
    EXPECT_TRUE(1.0 / zero > 1e308);
}

TEST(SystemFileTime, CountsFrom1601) {
    const uint64 now = GetSystemFileTime();
    const int64 unixSeconds = static_cast<int64>(now / 10000000ull) - 11644473600ll;
    EXPECT_LT(std::llabs(unixSeconds - static_cast<int64>(std::time(nullptr))), 600);
}
