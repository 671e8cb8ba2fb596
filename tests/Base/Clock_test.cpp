// Clocks: FILETIME conversions, the performance counter and local time.
#include "Base/Platform/Clock.h"

#include <gtest/gtest.h>

// The cases live in a namespace of their own so that the using-directive
// stays out of the other test files compiled with this one.
namespace ClockTests {
using namespace Platform;

TEST(Clock, FileTimeConversions) {
    struct Case {
        int64 seconds, nanoseconds;
        uint64 fileTime;
    } cases[] = {
        {0, 0, 116444736000000000ULL},                       // 1970-01-01
        {-11644473600LL, 0, 0},                              // 1601-01-01
        {1, 500, 116444736010000005ULL},                     // sub-100 ns is dropped
        {1700000000, 123456700, 116444736000000000ULL + 17000000001234567ULL},
        {-1, 0, 116444735990000000ULL},                      // before 1970
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(UnixTimeToFileTime(c.seconds, c.nanoseconds), c.fileTime);
        int64 s = 0, ns = 0;
        FileTimeToUnixTime(c.fileTime, &s, &ns);
        EXPECT_EQ(s, c.seconds);
        EXPECT_EQ(ns, c.nanoseconds / 100 * 100);
    }
    EXPECT_EQ(UnixTimeToFileTime(-20000000000LL, 0), 0u);  // before 1601: clamped
}

TEST(Clock, NowIsPlausible) {
    uint64 now = GetSystemTimeAsFileTime();
    EXPECT_GT(now, UnixTimeToFileTime(1577836800, 0));   // after 2020-01-01
    EXPECT_LT(now, UnixTimeToFileTime(4102444800LL, 0)); // before 2100-01-01

    LocalTime t = GetLocalTime();
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.hour >= 0 && t.hour < 24);
    EXPECT_TRUE(t.minute >= 0 && t.minute < 60);
    EXPECT_TRUE(t.second >= 0 && t.second <= 60);
    EXPECT_TRUE(t.milliseconds >= 0 && t.milliseconds < 1000);
    EXPECT_TRUE(t.dayOfWeek >= 0 && t.dayOfWeek < 7);
}

TEST(Clock, CounterIsMonotonicAndSleepWaitsAtLeast) {
    EXPECT_EQ(QueryPerformanceFrequency(), 10000000);
    int64 a = QueryPerformanceCounter();
    uint32 tickA = GetTickCount();
    SleepMs(20);
    int64 b = QueryPerformanceCounter();
    uint32 tickB = GetTickCount();
    // A sleep never ends early; only lower bounds are checked.
    EXPECT_GE(b - a, 20 * kPerfFrequency / 1000);
    EXPECT_GE(uint32(tickB - tickA), 19u);
    int64 prev = QueryPerformanceCounter();
    for (int i = 0; i < 1000; ++i) {
        int64 now = QueryPerformanceCounter();
        ASSERT_GE(now, prev);
        prev = now;
    }
}

}  // namespace ClockTests
