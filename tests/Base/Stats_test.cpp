#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "Base/Stats.h"
#include "Base/Timer.h"

namespace {

constexpr int64 kTicksPerMs = 10000;

// Drives whole frames through the manager with a fake clock, and leaves the
// process-wide manager in its start-up view after every test.
class StatsTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_NE(GetStatsMgr(), nullptr);  // the built-in statistics keep it alive
        Mgr().Start();
        Hide();
        Mgr().RequestReset(true);
    }
    void TearDown() override { Hide(); }

    static StatsMgr& Mgr() { return *GetStatsMgr(); }

    static void Hide() {
        StatsMgr& mgr = Mgr();
        mgr.ResetToDefaultView();
        mgr.SetVisible(false);
        for (StatGroup* group : mgr.GetGroups()) group->SetVisibility(false);
    }

    // One frame of `ms` milliseconds; `during` runs inside the frame.
    void Frame(double ms, const std::function<void()>& during = {}) {
        CheckedStopwatch frame;
        frame.Start();
        if (during) during();
        mClock.AdvanceTicks(int64(ms * kTicksPerMs + 0.5));
        Mgr().Update(frame);
    }

    static std::string Text(const Stat& stat) {
        char buf[128];
        const uint32 n = stat.GetText(buf, sizeof(buf));
        EXPECT_EQ(n, std::strlen(buf));
        return buf;
    }

    static std::string Display(uint32 size = 1024) {
        std::vector<char> buf(size + 1, '#');
        const uint32 n = Mgr().GetText(buf.data(), size);
        EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
        if (size) {
            EXPECT_EQ(n, std::strlen(buf.data()));
        }
        return size ? std::string(buf.data()) : std::string();
    }

    FakeTimerClock mClock;
};

// ---------------------------------------------------------------------------
// Texts

struct TextCase {
    const char* what;
    uint32 sampleMode;
    int32 clockMode;
    std::function<const Stat&(StatsTest&)> run;  // runs frames, gives the statistic to show
    const char* expected;
};

class StatsTextTest : public StatsTest {
public:
    StatTimer mTimer{"TextTest", "Work"};
    StatTimer mDuration{"TextTest", "Uptime", "ms", kStatDuration};
    StatTimer mPeakTimer{"TextTest", "Worst", "ms", kStatResetEachSample | kStatShowPeak};
    StatCounter mCounter{"TextTest", "Items", "", kStatResetEachSample};
    StatCounter mPerSecond{"TextTest", "Calls", "", kStatPerSecond};

    // Frames of 2 * ms each: the two timers measure one half each.
    void TimedFrames(std::initializer_list<double> ms) {
        for (double m : ms)
            Frame(0.0, [&] {
                mTimer.Start();
                mClock.AdvanceTicks(int64(m * kTicksPerMs));
                mTimer.Stop();
                mPeakTimer.Start();
                mClock.AdvanceTicks(int64(m * kTicksPerMs));
                mPeakTimer.Stop();
            });
    }
    void CountedFrames(std::initializer_list<float> values) {
        for (float v : values) Frame(20.0, [&] { mCounter.Add(v); });
    }
};

TEST_F(StatsTextTest, TextsInEveryModeAndClock) {
    const TextCase cases[] = {
        {"frame time of 16.7 ms", kStatCurrent, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& { t.Frame(16.7); return GetFrameTimeStat(); }, "16.7ms"},
        {"frame rate of 16.7 ms", kStatCurrent, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& { t.Frame(16.7); return GetFrameRateStat(); }, "59.88fps"},
        {"current frame in percent", kStatCurrent, kStatPercentage,
         [](StatsTest& t) -> const Stat& { t.Frame(16.7); return GetCurFrameTimeStat(); }, "100.0%"},
        {"timer of 6 s shows a duration", kStatCurrent, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({6000.0});
             return self.mTimer;
         },
         "00:00:00:06"},
        {"timer just below 5 s", kStatCurrent, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({4999.0});
             return self.mTimer;
         },
         "4999.0ms"},
        {"duration flag: days, hours, minutes, seconds", kStatAverage, kStatPercentage,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.mDuration.GetClock().SetTicks((((1 * 24 + 2) * 60 + 3) * 60 + 4) * 1000 * kTicksPerMs + 999);
             t.Frame(20.0);
             return self.mDuration;
         },
         "01:02:03:04"},
        {"timer average with deviation", kStatAverage, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({10.0, 30.0});
             return self.mTimer;
         },
         "20.0ms [10.0]"},
        {"timer peak", kStatPeak, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({10.0, 30.0, 5.0});
             return self.mTimer;
         },
         "30.0ms"},
        {"timer total", kStatTotal, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({10.0, 30.0});
             return self.mTimer;
         },
         "40.0ms"},
        {"timer current in percent of its frame", kStatCurrent, kStatPercentage,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({5.0});
             return self.mTimer;
         },
         "50.0%"},
        {"peak flag overrides the current mode", kStatCurrent, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({12.0, 3.0});
             return self.mPeakTimer;
         },
         "12.0ms"},
        {"counter current", kStatCurrent, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.CountedFrames({1.0f, 3.0f});
             return self.mCounter;
         },
         "3.00"},
        {"counter average ignores the clock mode", kStatAverage, kStatPercentage,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.CountedFrames({1.0f, 3.0f});
             return self.mCounter;
         },
         "2.00 [1.0]"},
        {"counter peak", kStatPeak, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.CountedFrames({1.0f, 3.0f, 2.0f});
             return self.mCounter;
         },
         "3.00"},
        {"counter total", kStatTotal, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.CountedFrames({1.0f, 3.0f, 2.0f});
             return self.mCounter;
         },
         "6.00"},
        {"per-second counter: 2 per frame at 50 fps", kStatCurrent, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             for (int i = 0; i < 2; ++i) t.Frame(20.0, [&] { self.mPerSecond.Add(2.0f); });
             return self.mPerSecond;
         },
         "100.00"},
        {"timer without samples", kStatCurrent, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& { return static_cast<StatsTextTest&>(t).mTimer; }, "No data."},
        {"counter without samples", kStatTotal, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& { return static_cast<StatsTextTest&>(t).mCounter; }, "No data."},
        {"unknown sample mode writes nothing", 4, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({10.0});
             return self.mTimer;
         },
         ""},
        {"unknown clock mode writes nothing", kStatCurrent, 2,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.TimedFrames({10.0});
             return self.mTimer;
         },
         ""},
        {"unknown sample mode, counter", 7, kStatMilliseconds,
         [](StatsTest& t) -> const Stat& {
             auto& self = static_cast<StatsTextTest&>(t);
             self.CountedFrames({1.0f});
             return self.mCounter;
         },
         ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        Mgr().RequestReset(true);
        Mgr().SetSampleMode(kStatCurrent);
        Mgr().SetClockMode(kStatMilliseconds);
        const Stat& stat = c.run(*this);
        Mgr().SetSampleMode(c.sampleMode);
        Mgr().SetClockMode(c.clockMode);
        EXPECT_EQ(Text(stat), c.expected);
    }
}

TEST_F(StatsTextTest, TextsAreCutToTheBuffer) {
    TimedFrames({16.7});
    char buf[4];
    EXPECT_EQ(mTimer.GetText(buf, sizeof(buf)), 3u);
    EXPECT_STREQ(buf, "16.");
}

// ---------------------------------------------------------------------------
// Sampling

TEST_F(StatsTest, FrameRateAveragesFrameTimesOverItsWindow) {
    for (int i = 0; i < 12; ++i) Frame(10.0);
    for (int i = 0; i < 12; ++i) Frame(30.0);
    EXPECT_EQ(Text(GetFrameRateStat()), "50.00fps");   // 24 frames in 480 ms
    EXPECT_EQ(Text(GetFrameTimeStat()), "20.0ms");     // window mean
    EXPECT_EQ(Text(GetCurFrameTimeStat()), "30.0ms");  // last frame only
    EXPECT_EQ(Text(GetCurFrameRateStat()), "33.33fps");

    // The window holds 24 samples: 24 more frames of 30 ms push the 10 ms ones out.
    for (int i = 0; i < 24; ++i) Frame(30.0);
    EXPECT_EQ(Text(GetFrameRateStat()), "33.33fps");
    EXPECT_EQ(Text(GetFrameTimeStat()), "30.0ms");
}

TEST_F(StatsTest, FrameFiguresFollowTheFrames) {
    Frame(10.0);
    Frame(30.0);
    EXPECT_NEAR(Mgr().GetLastFrameSeconds(), 0.03, 1e-12);
    EXPECT_GE(Mgr().GetLongestFrameSeconds(), 0.03);
    EXPECT_NEAR(Mgr().GetFrameRate(), 33.333f, 1e-3f);
    // The average is the mean of the frames before the current one.
    EXPECT_NEAR(Mgr().GetAverageFrameSeconds(), 0.01, 1e-12);
    Frame(20.0);
    EXPECT_NEAR(Mgr().GetAverageFrameSeconds(), 0.02, 1e-12);
}

TEST_F(StatsTest, ResetAfterEverySampleRestartsTheMeasurement) {
    StatTimer perFrame("SampleTest", "PerFrame");                  // resets each sample
    StatTimer running("SampleTest", "Running", "ms", 0);          // keeps accumulating
    StatCounter perFrameCount("SampleTest", "PerFrameCount");     // resets each sample
    StatCounter levelCount("SampleTest", "Level", "", 0);         // keeps its value
    perFrame.Start();
    running.Start();
    for (int i = 0; i < 3; ++i)
        Frame(20.0, [&] {
            perFrameCount.Add(2.0f);
            levelCount.Add(2.0f);
        });
    EXPECT_EQ(Text(perFrame), "20.0ms");
    EXPECT_EQ(Text(running), "60.0ms");
    EXPECT_TRUE(perFrame.GetClock().IsRunning());  // running state kept by the restart
    EXPECT_EQ(Text(perFrameCount), "2.00");
    EXPECT_EQ(Text(levelCount), "6.00");
}

TEST_F(StatsTest, ResetRequestsTakeEffectNowOrAfterTheNextFrame) {
    StatCounter counter("ResetTest", "Count");
    Frame(20.0, [&] { counter.Add(5.0f); });
    EXPECT_EQ(Text(counter), "5.00");

    Mgr().RequestReset(false);
    EXPECT_TRUE(Mgr().IsResetRequested());
    EXPECT_EQ(Text(counter), "5.00");          // nothing yet
    EXPECT_EQ(Text(GetFrameTimeStat()), "20.0ms");
    Frame(20.0, [&] { counter.Add(7.0f); });   // sampled, then reset
    EXPECT_FALSE(Mgr().IsResetRequested());
    EXPECT_EQ(Text(counter), "No data.");
    EXPECT_EQ(Text(GetFrameTimeStat()), "No data.");

    // The first frame after a reset counts only its own additions.
    Frame(20.0, [&] { counter.Add(1.0f); });
    EXPECT_EQ(Text(counter), "1.00");
    Mgr().SetSampleMode(kStatTotal);
    EXPECT_EQ(Text(counter), "1.00");
    Mgr().SetSampleMode(kStatPeak);
    EXPECT_EQ(Text(counter), "7.00");  // the peak restarts from the last sample

    Mgr().RequestReset(true);
    EXPECT_EQ(Text(counter), "No data.");
}

TEST_F(StatsTest, WindowMeanCounter) {
    StatCounter load("WindowTest", "Load", "%", kStatResetEachSample | kStatWindowMean);
    for (float v : {2.0f, 4.0f, 6.0f}) Frame(20.0, [&] { load.Add(v); });
    EXPECT_EQ(Text(load), "4.00%");
    Mgr().SetSampleMode(kStatAverage);
    EXPECT_EQ(Text(load), "4.00% [1.6]");
}

// ---------------------------------------------------------------------------
// Display text

TEST_F(StatsTest, DisplayListsVisibleGroupsAndStatistics) {
    StatCounter shown("Draw", "Shown", "");
    StatCounter hidden("Draw", "Hidden", "", kStatResetEachSample | kStatHidden);
    StatCounter zero("Draw", "Zero", "", kStatResetEachSample | kStatHideZero);
    StatCounter nonZero("Draw", "NonZero", "", kStatResetEachSample | kStatHideZero);
    Mgr().SetGroupOrder("Frame", 0);
    Mgr().SetGroupOrder("Draw", 2);
    Frame(16.7, [&] {
        shown.Add(3.0f);
        hidden.Add(1.0f);
        nonZero.Add(4.0f);
    });

    EXPECT_EQ(Display(), "");  // display hidden
    EXPECT_EQ(Mgr().GetText(nullptr, 0), 0u);

    Mgr().SetVisible(true);  // no group visible: "Frame" is shown
    EXPECT_EQ(Display(), "Frame:\n  Rate: 59.88fps\n  Time: 16.7ms");

    Mgr().SetGroupVisibility("draw", true);
    EXPECT_EQ(Display(), "Frame:\n  Rate: 59.88fps\n  Time: 16.7ms\nDraw:\n  NonZero: 4.00\n  Shown: 3.00");

    Mgr().SetGroupVisibility("Frame", false);
    Mgr().SetGroupVisibility("Draw", false);
    EXPECT_EQ(Display(), "[No stats groups enabled]");
    EXPECT_EQ(Display(10), "[No stats");

    // The text is cut at the end of the buffer, then trailing blanks go.
    Mgr().SetGroupVisibility("Frame", true);
    EXPECT_EQ(Display(10), "Frame:");
    EXPECT_EQ(Display(20), "Frame:\n  Rate: 59.8");
    EXPECT_EQ(Display(1), "");
}

TEST_F(StatsTest, ShowingTheDisplayKeepsChosenGroups) {
    StatCounter c("Draw", "Calls");
    Mgr().SetGroupVisibility("Draw", true);
    Mgr().SetVisible(true);
    EXPECT_FALSE(Mgr().FindGroup("Frame")->GetVisibleFlag());
    EXPECT_TRUE(Mgr().FindGroup("Draw")->IsVisible());
    Mgr().SetVisible(false);
    EXPECT_FALSE(Mgr().FindGroup("Draw")->IsVisible());  // needs the display as well
    EXPECT_TRUE(Mgr().FindGroup("Draw")->GetVisibleFlag());
}

// ---------------------------------------------------------------------------
// Registration and order

TEST_F(StatsTest, GroupsAreFoundCaseInsensitivelyAndRemovedWhenEmpty) {
    EXPECT_EQ(Mgr().FindGroup("RegTest"), nullptr);
    {
        StatCounter first("RegTest", "Time");
        StatCounter second("regtest", "Count");   // same group
        StatCounter duplicate("RegTest", "Time"); // same name: stays outside
        StatCounter otherCase("RegTest", "time"); // names are case-sensitive in a group
        StatGroup* group = Mgr().FindGroup("REGTEST");
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(group->GetName(), "RegTest");
        EXPECT_EQ(group->GetStats().Size(), 3u);
        EXPECT_EQ(first.GetGroup(), group);
        EXPECT_EQ(second.GetGroup(), group);
        EXPECT_EQ(duplicate.GetGroup(), nullptr);
        EXPECT_EQ(group->FindStat("TIME"), &first);

        // A statistic outside its group is never sampled.
        Frame(20.0, [&] { duplicate.Add(1.0f); });
        EXPECT_EQ(Text(duplicate), "No data.");
    }
    EXPECT_EQ(Mgr().FindGroup("RegTest"), nullptr);

    StatCounter loose(nullptr, "Loose");
    EXPECT_EQ(loose.GetGroup(), nullptr);
}

TEST_F(StatsTest, StatisticsAndGroupsAreSorted) {
    StatCounter b("SortB", "b", "", 0, 1);
    StatCounter a("SortB", "a", "", 0, 1);
    StatCounter last("SortB", "z", "", 0, 5);
    StatCounter first("SortB", "y", "", 0, -3);
    StatCounter other("SortA", "x");
    StatCounter unordered("SortC", "x");

    const StatList& stats = Mgr().FindGroup("SortB")->GetStats();
    ASSERT_EQ(stats.Size(), 4u);
    EXPECT_STREQ(stats[0]->GetName(), "y");
    EXPECT_STREQ(stats[1]->GetName(), "a");
    EXPECT_STREQ(stats[2]->GetName(), "b");
    EXPECT_STREQ(stats[3]->GetName(), "z");

    // Ordered groups first (order compared unsigned), then by name.
    Mgr().SetGroupOrder("SortB", 0x7000);
    Mgr().SetGroupOrder("SortA", 0x7001);
    std::vector<std::string> names;
    for (StatGroup* g : Mgr().GetGroups())
        if (std::strncmp(g->GetName(), "Sort", 4) == 0) names.push_back(g->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"SortB", "SortA", "SortC"}));
    const StatGroupList& groups = Mgr().GetGroups();
    EXPECT_EQ(groups[groups.Size() - 1]->GetOrder(), -1);
}

TEST_F(StatsTest, OwnNameIsCopied) {
    char name[] = "Temporary";
    StatCounter counter("NameTest", name, "", kStatOwnName);
    std::strcpy(name, "Changed!!");
    EXPECT_STREQ(counter.GetName(), "Temporary");
    EXPECT_EQ(Mgr().FindGroup("NameTest")->FindStat("temporary"), &counter);
}

// ---------------------------------------------------------------------------
// Graphs

TEST_F(StatsTest, GraphHistoryIsARingOf256Samples) {
    StatCounter counter("GraphTest", "Value");
    EXPECT_FALSE(Mgr().SetGraphing("GraphTest", "Missing", true));
    EXPECT_FALSE(Mgr().SetGraphing("Missing", "Value", true));
    ASSERT_TRUE(Mgr().SetGraphing("graphtest", "VALUE", true));
    EXPECT_TRUE(counter.IsGraphing());

    for (int i = 0; i < 300; ++i) Frame(1.0, [&] { counter.Add(float(i)); });
    const StatHistory h = counter.GetHistory();
    ASSERT_EQ(h.count, 256u);
    EXPECT_EQ(h.writeIndex, 300u - 256u);
    EXPECT_EQ(h.samples[0], 256.0f);    // overwritten
    EXPECT_EQ(h.samples[43], 299.0f);   // the newest
    EXPECT_EQ(h.samples[44], 44.0f);    // next to be overwritten: the oldest
    EXPECT_EQ(h.samples[255], 255.0f);
    EXPECT_EQ(h.min, 0.0f);             // min and max follow every sample
    EXPECT_EQ(h.max, 299.0f);

    Mgr().RequestReset(true);
    EXPECT_EQ(counter.GetHistory().count, 0u);
    EXPECT_EQ(counter.GetHistory().min, FLT_MAX);

    EXPECT_TRUE(Mgr().SetGraphing("GraphTest", "Value", false));
    EXPECT_FALSE(counter.IsGraphing());
    EXPECT_EQ(counter.GetHistory().samples, nullptr);
}

TEST_F(StatsTest, GraphListIsSortedAndSharesOneScalePerUnit) {
    StatCounter big("GraphTest", "Big", "u", kStatResetEachSample, 3);
    StatCounter small("GraphTest", "Small", "u", kStatResetEachSample, 1);
    StatCounter other("GraphTest", "Other", "a");
    for (const char* name : {"Big", "Small", "Other", "Big"}) ASSERT_TRUE(Mgr().SetGraphing("GraphTest", name, true));

    Frame(1.0, [&] {
        big.Add(100.0f);
        small.Add(-5.0f);
        other.Add(7.0f);
    });
    const StatList& list = Mgr().GetGraphList();
    ASSERT_EQ(list.Size(), 3u);  // switching on twice lists it once
    EXPECT_EQ(list[0], &other);
    EXPECT_EQ(list[1], &small);
    EXPECT_EQ(list[2], &big);
    EXPECT_EQ(small.GetHistory().min, -5.0f);
    EXPECT_EQ(small.GetHistory().max, 100.0f);
    EXPECT_EQ(big.GetHistory().min, -5.0f);
    EXPECT_EQ(other.GetHistory().min, 7.0f);
    EXPECT_EQ(other.GetHistory().max, 7.0f);

    {
        StatCounter gone("GraphTest", "Gone", "a");
        Mgr().SetGraphing("GraphTest", "Gone", true);
        EXPECT_EQ(Mgr().GetGraphList().Size(), 4u);
    }
    EXPECT_EQ(Mgr().GetGraphList().Size(), 3u);  // a destroyed statistic leaves the list
}

TEST_F(StatsTest, DefaultViewSwitchesGraphsOffAndShowsFrame) {
    StatCounter counter("ViewTest", "Value");
    Mgr().SetGraphing("ViewTest", "Value", true);
    Mgr().SetGroupVisibility("ViewTest", true);
    Mgr().SetSampleMode(kStatTotal);
    Mgr().SetClockMode(kStatPercentage);

    Mgr().ResetToDefaultView();
    EXPECT_FALSE(counter.IsGraphing());
    EXPECT_EQ(counter.GetHistory().samples, nullptr);
    EXPECT_EQ(Mgr().GetGraphList().Size(), 0u);
    EXPECT_TRUE(Mgr().IsVisible());
    EXPECT_TRUE(Mgr().FindGroup("Frame")->GetVisibleFlag());
    EXPECT_FALSE(Mgr().FindGroup("ViewTest")->GetVisibleFlag());
    EXPECT_EQ(Mgr().GetSampleMode(), uint32(kStatCurrent));
    EXPECT_EQ(Mgr().GetClockMode(), int32(kStatMilliseconds));
}

// ---------------------------------------------------------------------------
// Logging

std::vector<std::string>* gStatsLines = nullptr;
void StatsCollectLine(void*, const char* line) {
    if (gStatsLines) gStatsLines->push_back(line);
}

bool AnyLineHas(const std::vector<std::string>& lines, const char* text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST_F(StatsTest, LogStatsWritesEveryStatisticInMilliseconds) {
    StatCounter counter("LogTest", "Count", "", kStatResetEachSample | kStatHidden);
    Frame(16.7, [&] { counter.Add(3.0f); });
    Frame(33.4, [&] { counter.Add(1.0f); });
    Mgr().SetSampleMode(kStatTotal);
    Mgr().SetClockMode(kStatPercentage);

    std::vector<std::string> lines;
    gStatsLines = &lines;
    ASSERT_TRUE(AddLogSink(StatsCollectLine, nullptr));
    LogOutputFn previous = GetLogOutput();
    SetLogOutput(LogOutputDiscard);

    Mgr().LogStats(kStatPeak);
    EXPECT_TRUE(AnyLineHas(lines, "CurFrame.Time: 33.4ms")) << lines.size();
    EXPECT_TRUE(AnyLineHas(lines, "LogTest.Count: 3.00"));  // hidden ones are logged too
    EXPECT_EQ(Mgr().GetSampleMode(), uint32(kStatTotal));    // modes restored
    EXPECT_EQ(Mgr().GetClockMode(), int32(kStatPercentage));

    lines.clear();
    Mgr().LogFlaggedStats();
    EXPECT_TRUE(AnyLineHas(lines, "CurFrame.Time: 33.4ms"));
    EXPECT_FALSE(AnyLineHas(lines, "LogTest.Count"));

    SetLogOutput(previous);
    RemoveLogSink(StatsCollectLine, nullptr);
    gStatsLines = nullptr;
}

}  // namespace
