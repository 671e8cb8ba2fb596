// The process entry's choices and the frame loop's timing rules.
#include <gtest/gtest.h>

#include <cmath>

#include "App/Frame/FrameServices.h"
#include "App/Frame/FrameSettings.h"
#include "App/Frame/Framework.h"
#include "App/Frame/ProcessEntry.h"
#include "App/Frame/ServerFramework.h"
#include "Base/String.h"
#include "Base/Timer.h"
#include "game/GameRules.h"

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
        frame.SetPaused(c.paused);
        frame.StartFrameClock();
        mClock.AdvanceSeconds(c.measured);
        frame.FinishFrame();
        EXPECT_NEAR(frame.GetFrameDelta(), c.expected, 1e-5) << c.name;
        EXPECT_NEAR(frame.GetRealDelta(), c.measured, 1e-5) << c.name;
        // The frame clock starts again for the next frame.
        EXPECT_NEAR(frame.GetFrameClockSeconds(), 0.0, 1e-9) << c.name;
    }
}

TEST_F(FrameTiming, FixedStepThenPaused) {
    gClientDeltaTimeMode.Set(DM_FIXED_STEP);
    ServerFramework frame;
    frame.StartFrameClock();
    mClock.AdvanceSeconds(0.05);
    frame.FinishFrame();
    EXPECT_NEAR(frame.GetFrameDelta(), 1.0f / 30.0f, 1e-6);
    EXPECT_EQ(int32(gClientDeltaTimeMode), int32(DM_PAUSED));
    mClock.AdvanceSeconds(0.05);
    frame.FinishFrame();
    EXPECT_EQ(frame.GetFrameDelta(), 0.0f);
}

TEST_F(FrameTiming, TimeScaleAndMinimum) {
    gTimeScale = 0.5f;
    gDeltaMinDeltaTime.Set(0.01f);
    ServerFramework frame;
    frame.StartFrameClock();
    mClock.AdvanceSeconds(0.04);
    frame.FinishFrame();
    EXPECT_NEAR(frame.GetFrameDelta(), 0.02f, 1e-6);
    mClock.AdvanceSeconds(0.004);
    frame.FinishFrame();
    EXPECT_NEAR(frame.GetFrameDelta(), 0.01f, 1e-6);  // raised to the minimum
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
        frame.StartFrameClock();
        mClock.AdvanceSeconds(c.used);
        EXPECT_NEAR(frame.GetLoadingBudget(), c.expected, 1e-6) << c.used;
    }
    VideoFrame video;
    video.StartFrameClock();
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
    frame.StartFrameClock();
    frame.FinishFrame();
    frame.SetLevelTransition(true);
    frame.FinishFrame();
    frame.SetLevelTransition(false);
    frame.FinishFrame();
    EXPECT_EQ(frame.GetFrameCounter(), 2u);
    EXPECT_TRUE(frame.GetBenchmarkFrameTimes().IsEmpty());
}

TEST(HeapTracking, UntrackedNames) {
    EXPECT_TRUE(ServerFramework::IsUntrackedHeapName("Test"));
    EXPECT_TRUE(ServerFramework::IsUntrackedHeapName("Tests"));
    EXPECT_TRUE(ServerFramework::IsUntrackedHeapName("Unattributed"));
    EXPECT_FALSE(ServerFramework::IsUntrackedHeapName("Temp"));
    EXPECT_FALSE(ServerFramework::IsUntrackedHeapName("Testing"));
    ServerFramework frame;
    frame.ReportHeaps();
    const uint32 tracked = frame.GetTrackedHeapCount();
    EXPECT_GT(tracked, 0u);
    frame.ReportHeaps();
    EXPECT_EQ(frame.GetTrackedHeapCount(), tracked);  // a heap is tracked once
}

}  // namespace
