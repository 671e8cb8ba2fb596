// Small operations shared across the engine: the default cache key, the
// "no test running" query, running stopwatches, grouped 64-bit numbers on a
// text stream and the comparison of driver binding records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "App/System/TestRunner.h"
#include "Base/Watchdog.h"
#include "Base/Format.h"
#include "Base/String.h"
#include "Base/Timer.h"
#include "graphics/StreamBinding.h"
#include "resources/cache/CacheMgr.h"

namespace {

std::string Std(const String& s) { return std::string(s.CStr(), s.Length()); }

// ---------------------------------------------------------------------------
// Cache key

TEST(SharedOpsCacheKey, DefaultIsPlatformZeroWithEmptyNames) {
    const CacheKey key;
    EXPECT_EQ(key.mPlatform, 0);
    EXPECT_TRUE(key.mCacheName.IsEmpty());
    EXPECT_TRUE(key.mScope.IsEmpty());
    EXPECT_TRUE(key.mName.IsEmpty());
    EXPECT_EQ(key, CacheKey());
    EXPECT_EQ(CacheKeyToString(key), String("/Windows/"));
}

// ---------------------------------------------------------------------------
// Test-running query

class FlagProbe : public Test {
public:
    FlagProbe() : Test("FlagProbe") {}
    void Run() override {
        running = IsRunningTest();
        notRunning = IsNotRunningTest();
    }
    bool running = false;
    int32 notRunning = -1;
};

TEST(SharedOpsRunningTest, FollowsTheRunFlagOnly) {
    const uint32 saved = GetRunFlags();
    SetRunFlags(0);
    EXPECT_EQ(IsNotRunningTest(), 1);
    EXPECT_FALSE(IsRunningTest());

    // Another run flag does not count as a running test.
    SetRunFlags(kRunFlagSilenceAsserts);
    EXPECT_EQ(IsNotRunningTest(), 1);

    SetRunFlags(kRunFlagInTest | kRunFlagSilenceAsserts);
    EXPECT_EQ(IsNotRunningTest(), 0);
    EXPECT_TRUE(IsRunningTest());
    SetRunFlags(saved);
}

TEST(SharedOpsRunningTest, ZeroInsideARegisteredTestAndOneAfterwards) {
    const uint32 saved = GetRunFlags();
    SetRunFlags(0);
    FlagProbe probe;
    TestRegistry registry;
    registry.RunTest(&probe);
    EXPECT_TRUE(probe.running);
    EXPECT_EQ(probe.notRunning, 0);
    EXPECT_EQ(IsNotRunningTest(), 1);
    SetRunFlags(saved);
}

// ---------------------------------------------------------------------------
// Stopwatch that starts at construction

TEST(SharedOpsStopwatch, StartedAtConstructionMeasuresFromThen) {
    FakeTimerClock clock;
    clock.AdvanceTicks(123456);  // the counter's absolute value must not leak in
    Stopwatch watch(true);
    EXPECT_TRUE(watch.IsRunning());
    EXPECT_EQ(watch.GetTicks(), 0);
    clock.AdvanceTicks(250);
    EXPECT_EQ(watch.GetTicks(), 250);
    watch.Stop();
    clock.AdvanceTicks(1000);
    EXPECT_EQ(watch.GetTicks(), 250);
}

TEST(SharedOpsStopwatch, FalseGivesAStoppedZeroAndNumbersStillMeanSeconds) {
    FakeTimerClock clock;
    Stopwatch idle(false);
    clock.AdvanceTicks(500);
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(idle.GetTicks(), 0);

    // A number picks the duration constructor, never the bool one.
    const Stopwatch duration(2.0f);
    EXPECT_FALSE(duration.IsRunning());
    EXPECT_EQ(duration.GetTicks(), SecondsToTicks(2.0));
}

// ---------------------------------------------------------------------------
// Grouped numbers

struct GroupedCase {
    int64 value;
    bool isSigned;
    const char* text;
};

TEST(SharedOpsGroupedInt64, AppendsDigitsInGroupsOfThree) {
    const GroupedCase cases[] = {
        {1234567, false, "1,234,567"},
        {999, false, "999"},
        {1000, false, "1,000"},
        {0, false, "0"},
        {-1, false, "18,446,744,073,709,551,615"},  // all 64 bits set, read unsigned
        {INT64_MIN, false, "9,223,372,036,854,775,808"},
        {0, true, "0"},
        {999, true, "999"},
        {-999, true, "-999"},
        {-1000, true, "-1,000"},
        {-1, true, "-1"},
        {123456, true, "123,456"},
        {INT64_MAX, true, "9,223,372,036,854,775,807"},
        {INT64_MIN, true, "-9,223,372,036,854,775,808"},
    };
    for (const GroupedCase& c : cases) {
        StringStream s;
        s << "<" << GroupedInt64(c.value, c.isSigned) << ">";
        EXPECT_EQ(Std(s), std::string("<") + c.text + ">") << c.value << (c.isSigned ? " signed" : " unsigned");
    }
}

TEST(SharedOpsGroupedInt64, NamedConstructorsPickTheReading) {
    StringStream s;
    s << GroupedInt64::Unsigned(UINT64_MAX) << " " << GroupedInt64::Signed(-1000);
    EXPECT_EQ(Std(s), "18,446,744,073,709,551,615 -1,000");
}

TEST(SharedOpsGroupedInt64, PendingFieldWidthPadsTheWholeText) {
    struct WidthCase {
        uint32 width;
        bool padLeft;
        int64 value;
        const char* text;
    };
    const WidthCase cases[] = {
        {10, true, 1234567, "[ 1,234,567]"},
        {10, false, 1234567, "[1,234,567 ]"},
        {3, true, 1234567, "[1,234,567]"},  // a narrower width cuts nothing
        {6, true, -1000, "[-1,000]"},
        {8, true, -1000, "[  -1,000]"},
    };
    for (const WidthCase& c : cases) {
        StringStream s;
        s << "[";
        s.Width(c.width, c.padLeft) << GroupedInt64::Signed(c.value);
        s << "]";
        EXPECT_EQ(Std(s), c.text) << c.width << " " << c.value;
    }
    // The width applies to one item only.
    StringStream s;
    s.Width(8, true) << GroupedInt64::Unsigned(1000) << GroupedInt64::Unsigned(1);
    EXPECT_EQ(Std(s), "   1,0001");
}

// ---------------------------------------------------------------------------
// Binding records

TEST(SharedOpsStreamBinding, UnequalWhenAnyWordDiffers) {
    const StreamBinding kept(0x1000, 64, 32);
    struct BindingCase {
        StreamBinding other;
        bool differs;
    };
    const BindingCase cases[] = {
        {StreamBinding(0x1000, 64, 32), false},
        {StreamBinding(0x2000, 64, 32), true},
        {StreamBinding(0x1000, 0, 32), true},
        {StreamBinding(0x1000, 64, 16), true},  // only the stride
        {StreamBinding(), true},
    };
    for (const BindingCase& c : cases) {
        EXPECT_EQ(kept != c.other, c.differs);
        EXPECT_EQ(c.other != kept, c.differs);
        EXPECT_EQ(kept == c.other, !c.differs);
    }
    EXPECT_FALSE(StreamBinding() != StreamBinding(0, 0, 0));
}

}  // namespace
