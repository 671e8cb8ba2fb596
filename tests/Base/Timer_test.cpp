#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Base/Math/MathTypes.h"
#include "Base/Random.h"
#include "Base/Timer.h"

namespace {

constexpr int64 kTicksPerSecond = 10000000;
constexpr int64 kTimerTicksPerMs = kTicksPerSecond / 1000;

class TimerTest : public ::testing::Test {
protected:
    FakeTimerClock mClock;
};

}  // namespace

TEST_F(TimerTest, FakeClockReplacesAndRestoresTheSources) {
    const int64 before = GetTimerCounter();
    mClock.AdvanceSeconds(1.0);
    EXPECT_EQ(GetTimerCounter() - before, kTicksPerSecond);
    {
        FakeTimerClock inner;
        EXPECT_NE(GetTimerCounter(), before + kTicksPerSecond);  // its own start value
        inner.AdvanceTicks(5);
    }
    EXPECT_EQ(GetTimerCounter(), before + kTicksPerSecond);  // the outer fake again
}

TEST_F(TimerTest, StopwatchAccumulatesIntervals) {
    Stopwatch s;
    s.Start();
    mClock.AdvanceTicks(300);
    s.Stop();
    mClock.AdvanceTicks(1000);  // not counted while stopped
    s.Start();
    mClock.AdvanceTicks(200);
    EXPECT_EQ(s.GetTicks(), 500);  // running: includes the counter
    s.Stop();
    EXPECT_EQ(s.GetTicks(), 500);
    EXPECT_FALSE(s.IsRunning());
    EXPECT_DOUBLE_EQ(s.GetSeconds(), 500.0 / kTicksPerSecond);
}

TEST_F(TimerTest, StopwatchResetKeepsTheRunningState) {
    Stopwatch s;
    s.Start();
    mClock.AdvanceTicks(700);
    s.Reset();
    EXPECT_TRUE(s.IsRunning());
    EXPECT_EQ(s.GetTicks(), 0);
    mClock.AdvanceTicks(40);
    EXPECT_EQ(s.GetTicks(), 40);
    s.Stop();
    s.Reset();
    EXPECT_FALSE(s.IsRunning());
    EXPECT_EQ(s.GetTicks(), 0);
}

TEST(Stopwatch, DurationsFromSeconds) {
    const struct {
        float seconds;
        int64 ticks;
    } cases[] = {
        {0.0f, 0},
        {1.5f, 15000000},
        {0.25f, 2500000},
        {-2.0f, -20000000},
        {FLT_MAX, Stopwatch::kInfinite},
        {INFINITY, Stopwatch::kInfinite},
        {NAN, Stopwatch::kInfinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const Stopwatch s(c.seconds);
        EXPECT_FALSE(s.IsRunning());
        EXPECT_EQ(s.GetTicks(), c.ticks);
    }
    EXPECT_EQ(Stopwatch::FromSeconds(1.5f).GetTicks(), 15000000);
    // Too large for the counter: saturates instead of overflowing.
    EXPECT_EQ(Stopwatch::FromSeconds(1e30f).GetTicks(), Stopwatch::kInfinite);
}

TEST(Stopwatch, InfiniteIsLargestAndConvertsUnsigned) {
    const Stopwatch infinite(FLT_MAX);
    EXPECT_TRUE(infinite.IsInfinite());
    EXPECT_NEAR(infinite.GetSeconds(), 18446744073709551615.0 / kTicksPerSecond, 1e6);
    EXPECT_TRUE(Stopwatch(1000.0f) < infinite);
    EXPECT_FALSE(infinite < Stopwatch(1000.0f));
    EXPECT_TRUE(Stopwatch(1.0f) < Stopwatch(2.0f));
}

TEST_F(TimerTest, DeadlineOfZeroHasPassedAtOnce) {
    const Deadline d(0.0f);
    EXPECT_FALSE(d.IsNever());
    EXPECT_TRUE(d.HasPassed());
    EXPECT_DOUBLE_EQ(d.GetSecondsPast(), 0.0);
}

TEST_F(TimerTest, DeadlineAheadThenPassed) {
    const Deadline d(2.0f);
    EXPECT_FALSE(d.HasPassed());
    EXPECT_NEAR(d.GetSecondsPast(), -2.0, 1e-9);
    EXPECT_NEAR(d.GetSecondsLeft(), 2.0, 1e-9);
    mClock.AdvanceTicks(2 * kTicksPerSecond - 1);
    EXPECT_FALSE(d.HasPassed());
    mClock.AdvanceTicks(1);
    EXPECT_TRUE(d.HasPassed());
    mClock.AdvanceSeconds(0.5);
    EXPECT_NEAR(d.GetSecondsPast(), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(d.GetSecondsLeft(), 0.0);
}

TEST_F(TimerTest, DeadlinesThatNeverPass) {
    const Deadline cases[] = {
        Deadline(),
        Deadline(FLT_MAX),
        Deadline(NAN),
        Deadline(1e30f),  // beyond the counter's range
        Deadline(Stopwatch(FLT_MAX)),
        Deadline::Never(),
    };
    for (const Deadline& d : cases) {
        EXPECT_TRUE(d.IsNever());
        EXPECT_FALSE(d.HasPassed());
        EXPECT_DOUBLE_EQ(d.GetSecondsPast(), 0.0);
    }
    mClock.AdvanceSeconds(1e6);
    for (const Deadline& d : cases) EXPECT_FALSE(d.HasPassed());
}

TEST_F(TimerTest, DeadlineInThePastHasPassed) {
    // Even longer ago than the counter's start: it must not wrap into the far future.
    EXPECT_TRUE(Deadline(-5.0f).HasPassed());
    EXPECT_TRUE(Deadline(-1e9f).HasPassed());
}

TEST_F(TimerTest, DeadlineFromStopwatch) {
    Stopwatch running;
    running.Start();
    mClock.AdvanceTicks(300);
    const Deadline fromRunning(running);  // now + 300 ticks elapsed so far
    const Deadline fromDuration(Stopwatch(1.0f));
    mClock.AdvanceTicks(299);
    EXPECT_FALSE(fromRunning.HasPassed());
    mClock.AdvanceTicks(1);
    EXPECT_TRUE(fromRunning.HasPassed());
    EXPECT_FALSE(fromDuration.HasPassed());
    mClock.AdvanceSeconds(1.0);
    EXPECT_TRUE(fromDuration.HasPassed());
}

// The counter is replaced by the millisecond clock when the two disagree by
// 2 ms or more.
TEST_F(TimerTest, CheckedStopwatchPrefersMillisecondsWhenCounterJumps) {
    const struct {
        int64 counterExtraMs;
        int64 expectedTicks;  // for 100 ms of agreed time
    } cases[] = {
        {0, 100 * kTimerTicksPerMs},
        {1, 101 * kTimerTicksPerMs},   // within tolerance: counter time
        {5, 100 * kTimerTicksPerMs},   // counter jumped: millisecond time
        {-5, 100 * kTimerTicksPerMs},  // counter behind
        {2, 100 * kTimerTicksPerMs},   // exactly the threshold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counterExtraMs);
        CheckedStopwatch s;
        s.Start();
        mClock.AdvanceSeconds(0.1);
        mClock.AdvanceCounterOnly(c.counterExtraMs * kTimerTicksPerMs);
        EXPECT_EQ(s.GetElapsed().GetTicks(), c.expectedTicks);  // while running
        s.Stop();
        EXPECT_EQ(s.GetElapsed().GetTicks(), c.expectedTicks);
        EXPECT_FALSE(s.GetElapsed().IsRunning());
        EXPECT_NEAR(s.GetSeconds(), c.expectedTicks / double(kTicksPerSecond), 1e-12);
    }
}

TEST_F(TimerTest, CheckedStopwatchResetAndMillisecondWrap) {
    // Start the millisecond clock just below its wrap point.
    const uint32 now = GetTimerMilliseconds();
    mClock.AdvanceMillisecondsOnly(int64(0xFFFFFFFFu - now) - 10);
    CheckedStopwatch s;
    s.Start();
    mClock.AdvanceSeconds(0.05);  // wraps the millisecond clock
    s.Stop();
    EXPECT_EQ(s.GetElapsed().GetTicks(), 50 * kTimerTicksPerMs);

    s.Start();
    mClock.AdvanceSeconds(1.0);
    s.Reset();
    EXPECT_TRUE(s.IsRunning());
    mClock.AdvanceSeconds(0.02);
    EXPECT_EQ(s.GetElapsed().GetTicks(), 20 * kTimerTicksPerMs);
}

TEST_F(TimerTest, CpuStopwatchCountsProcessTimePerProcessor) {
    CpuStopwatch s;
    s.Start();
    mClock.AdvanceCpu(30000000);  // 3 s of CPU time
    s.Stop();
    mClock.AdvanceCpu(50000000);  // not counted
    const double perProcessor = s.GetSeconds();
    EXPECT_GT(perProcessor, 0.0);
    EXPECT_LE(perProcessor, 3.0 + 1e-9);
    EXPECT_NEAR(3.0 / perProcessor, std::round(3.0 / perProcessor), 1e-6);  // 3 s over a whole processor count
}

TEST(CpuStopwatch, RealProcessTimeDoesNotGoBackwards) {
    CpuStopwatch s;
    s.Start();
    volatile double x = 0;
    for (int i = 0; i < 100000; ++i) x = x + std::sqrt(double(i));
    s.Stop();
    EXPECT_GE(s.GetSeconds(), 0.0);
}

TEST(CountdownTimer, StartTickExpireStop) {
    CountdownTimer t;
    EXPECT_FALSE(t.IsActive());
    EXPECT_FALSE(t.IsExpired());
    t.Tick(5.0f);  // inactive: nothing happens
    EXPECT_EQ(t.GetTimeLeft(), 0.0f);

    t.Start(1.0f);
    t.Tick(0.6f);
    EXPECT_FALSE(t.IsExpired());
    t.Tick(0.6f);
    EXPECT_NEAR(t.GetTimeLeft(), -0.2f, 1e-6f);
    EXPECT_TRUE(t.IsExpired());
    EXPECT_TRUE(t.IsActive());
    t.Tick(1.0f);  // keeps going below 0 and stays expired
    EXPECT_NEAR(t.GetTimeLeft(), -1.2f, 1e-6f);
    EXPECT_TRUE(t.IsExpired());

    t.Stop();
    EXPECT_FALSE(t.IsExpired());
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(t.GetTimeLeft(), 0.0f);

    t.Start(0.0f);
    EXPECT_TRUE(t.IsExpired());
}

TEST(CountdownTimer, StartRandomPicksInsideTheRange) {
    SeedRandom(4);
    for (int i = 0; i < 1000; ++i) {
        CountdownTimer t;
        t.StartRandom(Range(2.0f, 3.0f));
        ASSERT_TRUE(t.IsActive());
        ASSERT_GE(t.GetTimeLeft(), 2.0f);
        ASSERT_LE(t.GetTimeLeft(), 3.0f);
    }
}

TEST(ExpiryTimer, ExpiresStrictlyAfterTheTime) {
    ExpiryTimer t;
    EXPECT_FALSE(t.HasExpired());  // now 0, expiry 0
    t.SetNow(10.0);
    t.Start(2.0f);
    EXPECT_TRUE(t.IsActive());
    t.SetNow(12.0);
    EXPECT_FALSE(t.HasExpired());
    t.SetNow(12.01);
    EXPECT_TRUE(t.HasExpired());

    // A stopped timer counts as expired once the clock is above 0.
    t.Stop();
    EXPECT_FALSE(t.IsActive());
    EXPECT_TRUE(t.HasExpired());
}

TEST(ExpiryTimer, StartRandom) {
    SeedRandom(9);
    ExpiryTimer t;
    t.SetNow(100.0);
    t.StartRandom(1.0f, 2.0f);
    t.SetNow(100.99);
    EXPECT_FALSE(t.HasExpired());
    t.SetNow(102.01);
    EXPECT_TRUE(t.HasExpired());
}

TEST(TimerClock, RealCounterIsMonotonicAndFrequencyIsTenMegahertz) {
    EXPECT_DOUBLE_EQ(GetTimerFrequency(), 1e7);
    EXPECT_DOUBLE_EQ(GetTimerPeriod(), 1e-7);
    int64 last = GetTimerCounter();
    for (int i = 0; i < 1000; ++i) {
        const int64 now = GetTimerCounter();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(TimerClock, TickConversions) {
    EXPECT_EQ(SecondsToTicks(1.0), kTicksPerSecond);
    EXPECT_EQ(SecondsToTicks(-0.5), -kTicksPerSecond / 2);
    EXPECT_EQ(SecondsToTicks(1.99999999), 19999999);  // truncated toward zero
    EXPECT_EQ(SecondsToTicks(NAN), -1);
    EXPECT_EQ(SecondsToTicks(1e300), -1);
    EXPECT_EQ(SecondsToTicks(-1e300), INT64_MIN);
    EXPECT_DOUBLE_EQ(TicksToSeconds(kTicksPerSecond), 1.0);
    EXPECT_DOUBLE_EQ(TicksToSeconds(-1), 18446744073709551616.0 / 1e7);  // read as unsigned
}

TEST(TimerClock, ResolutionRaiseAndRestore) {
    RaiseTimerResolution();
    EXPECT_GT(GetTimerResolutionPeriod(), 0u);
    RestoreTimerResolution();
    EXPECT_EQ(GetTimerResolutionPeriod(), 0u);
}
