// The process entry's choices and the frame loop's timing rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <unistd.h>

#include "App/Entry/ProcessEntry.h"
#include "App/Frame/FrameServices.h"
#include "App/Frame/FrameSettings.h"
#include "App/Frame/Framework.h"
#include "App/Frame/ServerFramework.h"
#include "App/System/BaseSelfTests.h"
#include "App/System/CmdLine.h"
#include "App/System/TestRunner.h"
#include "Base/String.h"
#include "Base/Timer.h"
#include "world/GameRules.h"

namespace {

TEST(FrameChoice, ServerOrClientFrame) {
    struct Case {
        const char* arguments;
        bool server;
    };
    const Case cases[] = {
        {"-server -client", false},
        {"-client -server", false},
        {"-server", true},
        {"-server -smoke", true},
        {"-config:/Configs/System/ServerSmoke", true},
        {"-client -config:/Configs/System/ServerSmoke", true},
        {"-serverlog", true},  // plain substring search
        {"-client", false},
        {"", false},
        {kDefaultArguments, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ChoosesServerFrame(String(c.arguments)), c.server) << c.arguments;
}

TEST(FrameChoice, CreatedFramesAnswerTheirKind) {
    Framework* server = CreateServerFramework();
    Framework* client = CreateClientFramework();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(server->IsClientFrame());
    EXPECT_TRUE(client->IsClientFrame());
    DestroyFramework(server);
    DestroyFramework(client);
    DestroyFramework(nullptr);
}

TEST(ArgumentString, OwnArgumentsOrTheDefault) {
    String out;
    const char* none[] = {"novaspire"};
    BuildArgumentString(out, 1, none);
    EXPECT_STREQ(out.CStr(), kDefaultArguments);

    const char* some[] = {"novaspire", "-server", "-smoke"};
    BuildArgumentString(out, 3, some);
    EXPECT_STREQ(out.CStr(), "-server -smoke");

    const char* blank[] = {"novaspire", "-applet", "Cache Report", ""};
    BuildArgumentString(out, 4, blank);
    EXPECT_STREQ(out.CStr(), "-applet \"Cache Report\" \"\"");
}

TEST(FrameLoop, KindFromModeFlags) {
    struct Case {
        bool client, server, applet;
        FrameLoopKind kind;
    };
    const Case cases[] = {
        {false, false, false, FrameLoopKind::kSingleTick},
        {false, true, false, FrameLoopKind::kDedicatedServer},
        {false, true, true, FrameLoopKind::kDedicatedServer},
        {true, true, false, FrameLoopKind::kUntilDone},
        {true, false, false, FrameLoopKind::kUntilDone},
        {false, false, true, FrameLoopKind::kUntilDone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseFrameLoop(c.client, c.server, c.applet), c.kind) << c.client << c.server << c.applet;
}

// A frame that goes on for a fixed number of ticks.
class CountingFrame : public Framework {
public:
    explicit CountingFrame(uint32 goOnFor) : mGoOnFor(goOnFor) {}
    void Shutdown() override {}
    bool Tick() override { return ++mTicks < mGoOnFor; }
    bool Init(const String&, TypeList&) override { return true; }
    bool Start() override { return true; }
    void SetLevelTransition(bool) override {}
    uint32 mGoOnFor;
    uint32 mTicks = 0;
};

int sKeyPolls = 0;
int sKeyAfter = 0;
bool KeyAfterSomePolls() { return ++sKeyPolls >= sKeyAfter; }

TEST(FrameLoop, TicksByKind) {
    {
        CountingFrame frame(100);
        EXPECT_EQ(RunFrameLoop(frame, FrameLoopKind::kSingleTick), 1u);
        EXPECT_EQ(frame.mTicks, 1u);
    }
    {
        CountingFrame frame(5);
        EXPECT_EQ(RunFrameLoop(frame, FrameLoopKind::kUntilDone), 5u);
    }
    KeyPollFunction previous = SetKeyPollFunction(&KeyAfterSomePolls);
    {
        // A key waiting after the third frame ends the dedicated server.
        sKeyPolls = 0;
        sKeyAfter = 3;
        CountingFrame frame(100);
        EXPECT_EQ(RunFrameLoop(frame, FrameLoopKind::kDedicatedServer), 3u);
    }
    {
        // A frame that ends by itself is not followed by a key poll.
        sKeyPolls = 0;
        sKeyAfter = 100;
        CountingFrame frame(2);
        EXPECT_EQ(RunFrameLoop(frame, FrameLoopKind::kDedicatedServer), 2u);
        EXPECT_EQ(sKeyPolls, 1);
    }
    SetKeyPollFunction(previous);
}

// Frame timing with the settings put back after every case.
class FrameTiming : public ::testing::Test {
protected:
    void TearDown() override {
        gDeltaSpeedMultiplier.Set(1.0f);
        gDeltaMaxDeltaTime.Set(0.1f);
        gDeltaMinDeltaTime.Set(0.0f);
        gClientDeltaTimeMode.Set(DM_NORMAL);
        gGraphicsFrameCapMode.Set(FCM_AUTO);
        gGraphicsMaxFrameRate.Set(60.0f);
        gTimeScale = 1.0f;
        gSlomoFactor = 1.0f;
        gCinematicSlomo = false;
    }
    FakeTimerClock mClock;
};

TEST_F(FrameTiming, DeltaFromMeasuredFrame) {
    struct Case {
        const char* name;
        double measured;
        float speed;
        int32 mode;
        bool paused;
        float expected;
    };
    const float step = 1.0f / 30.0f;
    const Case cases[] = {
        {"half a second is clamped", 0.5, 1.0f, DM_NORMAL, false, 0.1f},
        {"quarter second is clamped", 0.25, 1.0f, DM_NORMAL, false, 0.1f},
        {"short frame passes", 0.02, 1.0f, DM_NORMAL, false, 0.02f},
        {"speed multiplier", 0.03, 2.0f, DM_NORMAL, false, 0.06f},
        {"fixed mode", 0.5, 1.0f, DM_FIXED, false, step},
        {"paused mode", 0.05, 1.0f, DM_PAUSED, false, 0.0f},
        {"device reset pauses", 0.05, 1.0f, DM_NORMAL, true, 0.0f},
        {"slow motion without factor", 0.05, 1.0f, DM_SLOMO, false, 0.05f},
    };
    for (const Case& c : cases) {
        gDeltaSpeedMultiplier.Set(c.speed);
        gClientDeltaTimeMode.Set(c.mode);
        ServerFramework frame;
        frame.GetClock().SetPaused(c.paused);
        frame.GetClock().Start();
        mClock.AdvanceSeconds(c.measured);
        frame.FinishFrame();
        EXPECT_NEAR(frame.GetClock().GetFrameDelta(), c.expected, 1e-5) << c.name;
        EXPECT_NEAR(frame.GetClock().GetRealDelta(), c.measured, 1e-5) << c.name;
        // The frame clock starts again for the next frame.
        EXPECT_NEAR(frame.GetClock().GetSeconds(), 0.0, 1e-9) << c.name;
    }
}

TEST_F(FrameTiming, FixedStepThenPaused) {
    gClientDeltaTimeMode.Set(DM_FIXED_STEP);
    ServerFramework frame;
    frame.GetClock().Start();
    mClock.AdvanceSeconds(0.05);
    frame.FinishFrame();
    EXPECT_NEAR(frame.GetClock().GetFrameDelta(), 1.0f / 30.0f, 1e-6);
    EXPECT_EQ(int32(gClientDeltaTimeMode), int32(DM_PAUSED));
    mClock.AdvanceSeconds(0.05);
    frame.FinishFrame();
    EXPECT_EQ(frame.GetClock().GetFrameDelta(), 0.0f);
}

TEST_F(FrameTiming, TimeScaleAndMinimum) {
    gTimeScale = 0.5f;
    gDeltaMinDeltaTime.Set(0.01f);
    ServerFramework frame;
    frame.GetClock().Start();
    mClock.AdvanceSeconds(0.04);
    frame.FinishFrame();
    EXPECT_NEAR(frame.GetClock().GetFrameDelta(), 0.02f, 1e-6);
    mClock.AdvanceSeconds(0.004);
    frame.FinishFrame();
    EXPECT_NEAR(frame.GetClock().GetFrameDelta(), 0.01f, 1e-6);  // raised to the minimum
}

class VideoFrame : public ServerFramework {
public:
    bool IsVideoPlaying() const override { return true; }
};

TEST_F(FrameTiming, LoadingBudget) {
    const double interval = 1.0 / 30.0;
    struct Case {
        double used;
        double expected;
    };
    const Case cases[] = {
        {0.0, interval - 0.004},
        {0.005, interval - 0.004 - 0.005},
        {0.027, interval - 0.004 - 0.027},  // 2.33 ms: just above the floor
        {0.028, 0.002},  // 1.33 ms left: the floor
        {0.5, 0.002},
    };
    for (const Case& c : cases) {
        ServerFramework frame;
        frame.GetClock().Start();
        mClock.AdvanceSeconds(c.used);
        EXPECT_NEAR(frame.GetLoadingBudget(), c.expected, 1e-6) << c.used;
    }
    VideoFrame video;
    video.GetClock().Start();
    mClock.AdvanceSeconds(0.001);
    EXPECT_NEAR(video.GetLoadingBudget(), 0.001, 1e-9);
}

TEST_F(FrameTiming, FrameCapModes) {
    ServerFramework frame;
    int32 mode = -1;
    float seconds = -1.0f;
    frame.GetFrameCap(mode, seconds);
    EXPECT_EQ(mode, 1);  // FCM_AUTO counts as on
    EXPECT_NEAR(seconds, 1.0f / 60.0f, 1e-7);

    gGraphicsFrameCapMode.Set(FCM_OFF);
    frame.GetFrameCap(mode, seconds);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(seconds, 0.0f);

    gGraphicsFrameCapMode.Set(FCM_ON);
    gGraphicsMaxFrameRate.Set(30.0f);
    frame.GetFrameCap(mode, seconds);
    EXPECT_EQ(mode, 1);
    EXPECT_NEAR(seconds, 1.0f / 30.0f, 1e-7);
}

TEST_F(FrameTiming, IdleFramesAreCounted) {
    ServerFramework frame;
    frame.GetClock().Start();
    frame.FinishFrame();
    frame.SetLevelTransition(true);
    frame.FinishFrame();
    frame.SetLevelTransition(false);
    frame.FinishFrame();
    EXPECT_EQ(frame.GetClock().GetFrameCounter(), 2u);
    EXPECT_TRUE(frame.GetClock().GetBenchmarkFrameTimes().IsEmpty());
}

TEST_F(FrameTiming, BenchmarkRecordsItsFramesThenEndsTheRun) {
    gClientBenchmarkStartFrame.Set(2);
    gClientBenchmarkEndFrame.Set(4);
    ServerFramework frame;
    frame.GetClock().Start();
    const double durations[] = {0.01, 0.02, 0.03, 0.04};
    for (double seconds : durations) {
        mClock.AdvanceSeconds(seconds);
        frame.FinishFrame();
    }
    // Frames 2 to 4 are recorded with their measured times; the benchmark
    // switched to fixed deltas and its end frame ended the run.
    const Array<float>& times = frame.GetClock().GetBenchmarkFrameTimes();
    ASSERT_EQ(times.Size(), 3u);
    EXPECT_NEAR(times[0], 0.02f, 1e-6);
    EXPECT_NEAR(times[2], 0.04f, 1e-6);
    EXPECT_FALSE(frame.GetClock().IsBenchmarkRunning());
    EXPECT_EQ(int32(gClientDeltaTimeMode), int32(DM_FIXED));
    EXPECT_EQ(GetExitCode(), 1);
    ResetExitCodeForTesting();
    gClientBenchmarkStartFrame.Set(0);
    gClientBenchmarkEndFrame.Set(0);
}

TEST(HeapTracking, UntrackedNames) {
    EXPECT_TRUE(LongRunMonitor::IsUntrackedHeapName("Test"));
    EXPECT_TRUE(LongRunMonitor::IsUntrackedHeapName("Tests"));
    EXPECT_TRUE(LongRunMonitor::IsUntrackedHeapName("Unattributed"));
    EXPECT_FALSE(LongRunMonitor::IsUntrackedHeapName("Temp"));
    EXPECT_FALSE(LongRunMonitor::IsUntrackedHeapName("Testing"));
    ServerFramework frame;
    frame.GetMonitor().ReportHeaps();
    const uint32 tracked = frame.GetMonitor().GetTrackedHeapCount();
    EXPECT_GT(tracked, 0u);
    frame.GetMonitor().ReportHeaps();
    EXPECT_EQ(frame.GetMonitor().GetTrackedHeapCount(), tracked);  // a heap is tracked once
}

}  // namespace

// ---------------------------------------------------------------------------
// The frame's services with stand-ins for the resource manager.

namespace services {

struct SeamLog {
    int batchQueries = 0;
    int batchRuns = 0;
    bool batchActive = false;
};
SeamLog sSeam;

bool FakeBatchActive() {
    ++sSeam.batchQueries;
    return sSeam.batchActive;
}
void FakeBatchRun(int64) { ++sSeam.batchRuns; }

// A frame that counts its package refreshes instead of doing them.
class RefreshCountingFrame : public ServerFramework {
public:
    bool RefreshPackages() override {
        ++mRefreshes;
        mRefreshedFiles = uint32(GetPendingFileChanges().Size());
        return true;
    }
    int mRefreshes = 0;
    uint32 mRefreshedFiles = 0;
};

class FrameServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        sSeam = SeamLog();
        ResourceMgrSeam seam;
        seam.isLoadBatchActive = &FakeBatchActive;
        seam.runFlushScheduler = &FakeBatchRun;
        SetResourceMgrSeam(seam);
    }
    void TearDown() override { ResetResourceMgrSeam(); }
};

TEST_F(FrameServicesTest, FileChangesWaitWhileALoadBatchRuns) {
    RefreshCountingFrame frame;
    // Nothing changed and nothing requested: nothing to do.
    frame.ProcessFileChanges();
    EXPECT_EQ(frame.mRefreshes, 0);
    EXPECT_EQ(sSeam.batchQueries, 0);

    frame.RequestRefresh();
    sSeam.batchActive = true;
    frame.ProcessFileChanges();
    frame.ProcessFileChanges();
    EXPECT_EQ(frame.mRefreshes, 0);  // kept for later
    EXPECT_EQ(frame.GetFileChangeState(), 1u);

    sSeam.batchActive = false;
    frame.ProcessFileChanges();
    EXPECT_EQ(frame.mRefreshes, 1);
    EXPECT_EQ(frame.GetFileChangeState(), 0u);
    frame.ProcessFileChanges();
    EXPECT_EQ(frame.mRefreshes, 1);  // handed on once
}

TEST_F(FrameServicesTest, LoadingRunsTheLoadBatchesOnlyWhileOneIsActive) {
    FakeTimerClock clock;
    ServerFramework frame;
    frame.GetClock().Start();
    frame.UpdateLoading();
    EXPECT_EQ(sSeam.batchRuns, 0);  // the content cache's step instead
    sSeam.batchActive = true;
    frame.UpdateLoading();
    EXPECT_EQ(sSeam.batchRuns, 1);
}

TEST_F(FrameServicesTest, DefaultSeamIsTheRealResourceManager) {
    const ResourceMgrSeam real = GetDefaultResourceMgrSeam();
    EXPECT_NE(real.init, nullptr);
    EXPECT_NE(real.shutdown, nullptr);
    EXPECT_NE(real.flushPending, nullptr);
    EXPECT_NE(real.isLoadBatchActive, nullptr);
    EXPECT_NE(real.runFlushScheduler, nullptr);
    EXPECT_NE(real.applyCacheSettings, nullptr);
    // Before the resource manager starts no batch is active.
    EXPECT_FALSE(real.isLoadBatchActive());
}

// Tests for the frame's test run; each records that it ran.
int sRunOrder = 0;
class RecordingTest : public Test {
public:
    RecordingTest(const char* name, bool passes, bool slow = false) : Test(name, slow), mPasses(passes) {}
    void Run() override {
        mRanAt = ++sRunOrder;
        NS_TEST_CHECK(mPasses);
    }
    bool mPasses;
    int mRanAt = 0;
};

class FrameTestRun : public ::testing::Test {
protected:
    void SetUp() override {
        TestRegistry::Get().Clear();
        sRunOrder = 0;
    }
    void TearDown() override { TestRegistry::Get().Clear(); }
};

TEST_F(FrameTestRun, PassesWhenEveryTestPasses) {
    ServerFramework frame;
    EXPECT_TRUE(frame.RunTests());  // an empty registry passes at once
    RecordingTest a("A", true), b("B", true), slow("Slow", false, true);
    TestRegistry::Get().Add(&a);
    TestRegistry::Get().Add(&slow);  // left out without "-testslow"
    TestRegistry::Get().Add(&b);
    EXPECT_TRUE(frame.RunTests());
    EXPECT_EQ(a.mRanAt, 1);
    EXPECT_EQ(b.mRanAt, 2);
    EXPECT_EQ(slow.mRanAt, 0);
}

TEST_F(FrameTestRun, FailsAndStopsAtTheFirstFailingTest) {
    ServerFramework frame;
    RecordingTest a("A", true), bad("Bad", false), c("C", true);
    TestRegistry::Get().Add(&a);
    TestRegistry::Get().Add(&bad);
    TestRegistry::Get().Add(&c);
    EXPECT_FALSE(frame.RunTests());
    EXPECT_EQ(bad.mRanAt, 2);
    EXPECT_EQ(c.mRanAt, 0);
}

TEST(BaseSelfTests, AllPassOnThisMachine) {
    TestRegistry::Get().Clear();
    for (uint32 i = 0; i < GetBaseSelfTestCount(); ++i) {
        ::Test* test = GetBaseSelfTest(i);
        ASSERT_NE(test, nullptr);
        EXPECT_TRUE(TestRegistry::Get().RunTest(test)) << test->GetName();
        EXPECT_GT(GetTestCheckCount(), 0u) << test->GetName();
    }
    EXPECT_EQ(GetBaseSelfTest(GetBaseSelfTestCount()), nullptr);
}

double sSoakSeconds = 0.0;
double ReadSoakClock() { return sSoakSeconds; }

TEST(FrameSoak, TimersCountDownByTheFrameDeltaAndRestartWhenDue) {
    ServerFramework frame;
    LongRunMonitor& monitor = frame.GetMonitor();
    const std::string name = "nstest-frame-soak-" + std::to_string(getpid());
    monitor.SetSoakRun(name.c_str(), &ReadSoakClock);

    // Not a soak run: nothing moves and no semaphore is opened.
    frame.GetClock().SetFrameDelta(10.0f);
    monitor.UpdateSoak(false, false, 0);
    EXPECT_FALSE(monitor.GetSoakRun().IsOpen());
    EXPECT_EQ(monitor.GetReportTimer(), 900.0f);

    monitor.SetMemoryReportTimer(5.0f);
    monitor.UpdateSoak(true, false, 0);
    EXPECT_TRUE(monitor.GetSoakRun().IsOpen());
    EXPECT_EQ(monitor.GetReportTimer(), 890.0f);
    EXPECT_EQ(monitor.GetMemoryReportTimer(), 60.0f);  // was due: reported and restarted
    // Without a server the resource check is never due; its timer runs on.
    EXPECT_EQ(monitor.GetResourceCheckTimer(), -10.0f);

    monitor.SetReportTimer(1.0f);
    monitor.UpdateSoak(true, true, 30);
    EXPECT_EQ(monitor.GetReportTimer(), 900.0f);
    EXPECT_EQ(monitor.GetMemoryReportTimer(), 50.0f);
    EXPECT_EQ(GetExitCode(), 0);  // 30 minutes have not passed
}

}  // namespace services
