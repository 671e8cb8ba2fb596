// The desktop client frame without a program run: the window procedure
// (close box, focus, sizing, stereo message), the display-mode switch, the
// window placements' defaults, the restart question, the start level, the
// frame delta and the resource checks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "App/Frame/ClientFrameworkWin.h"
#include "App/Frame/FrameSettings.h"
#include "App/WinRes/WinRect.h"
#include "Base/Platform/WindowMessages.h"
#include "Base/Platform/WindowSystem.h"
#include "Base/RunEnv.h"
#include "graphics/DisplaySettings.h"
#include "graphics/NullGraphicsSys.h"
#include "session/Client.h"
#include "session/NullServer.h"
#include "support/TempFolder.h"
#include "world/GameRules.h"
#include "world/NullGameRules.h"

namespace {

// A graphics system whose device reset completes when the test says so.
class ResettingGraphics : public NullGraphicsSys {
public:
    void RequestDeviceReset() override {
        mResetRequested = true;
        ++mResetRequests;
    }
    bool IsDeviceResetRequested() const override { return mResetRequested; }
    bool SetDisplaySettings(const DisplaySettings& settings) override {
        ++mSettingsChanges;
        return NullGraphicsSys::SetDisplaySettings(settings);
    }
    void SetStereoParams(bool enabled, float separation, float convergence) override {
        mStereoEnabled = enabled;
        mSeparation = separation;
        mConvergence = convergence;
    }
    bool mResetRequested = false;
    int32 mResetRequests = 0;
    int32 mSettingsChanges = 0;
    bool mStereoEnabled = false;
    float mSeparation = 0.0f;
    float mConvergence = 0.0f;
};

// A client whose editor may be active.
class EditingClient : public NullClient {
public:
    bool IsEditorActive() const override { return mEditor; }
    bool mEditor = false;
};

// The client frame with the world's game rules and loading video in the
// test's hands.
class TestFrame : public ClientFrameworkWin {
public:
    TestFrame() {
        mClientObject = NewObject<EditingClient>(NullClient::GetTypeDesc());
        mGraphicsObject = NewObject<ResettingGraphics>(NullGraphicsSys::GetTypeDesc());
        DisplaySettings settings;
        settings.mWindowed = true;
        mGraphicsObject->Init(settings, true);
        ClientInitArgs args;
        args.mGraphics = SmartPtr<GraphicsSys>(mGraphicsObject);
        mClientObject->Init(args);
        SetClientForTesting(SmartPtr<Client>(mClientObject), SmartPtr<GraphicsSys>(mGraphicsObject));
        // The window: WM_CREATE hands the frame its window.
        WindowCreateRecord record;
        record.mCreateParam = this;
        MainWindowProc(kWindow, WM_CREATE, 0, int64(reinterpret_cast<intptr_t>(&record)));
    }
    ~TestFrame() override {
        MainWindowProc(kWindow, WM_DESTROY, 0, 0);
        mClient = SmartPtr<Client>();
        mGraphicsSys = SmartPtr<GraphicsSys>();
    }
    SmartPtr<Object> GetWorldGameRules() const override { return mRules; }
    bool IsLoadingVideoPlaying() const override { return mVideo; }
    bool NeedsRestartConfirmation() const override { return mUnsavedEdits; }
    bool DoOpenLevelBase(const OpenLevelArgs& args) { return ClientFrameworkWin::DoOpenLevel(args); }
    uint32 Window() const { return mMainWindow; }

    static constexpr uint64 kWindow = 0x7777;
    SmartPtr<EditingClient> mClientObject;
    SmartPtr<ResettingGraphics> mGraphicsObject;
    SmartPtr<Object> mRules;
    bool mVideo = false;
    bool mUnsavedEdits = false;
};

NullGameRules* Rules(TestFrame& frame) { return ObjectCast<NullGameRules>(frame.mRules.Get()); }

class ClientFrame : public ::testing::Test {
protected:
    void SetUp() override {
        gFullScreen = false;
        frame.mRules = NewObject<NullGameRules>(NullGameRules::GetTypeDesc());
    }
    void TearDown() override { gFullScreen = false; }
    TestFrame frame;
};

TEST_F(ClientFrame, WindowCreationHandsTheFrameItsWindow) { EXPECT_EQ(frame.Window(), TestFrame::kWindow); }

TEST_F(ClientFrame, CloseBoxQuitsOnlyWithoutAModalScreen) {
    frame.mClientObject->mLockCount = 1;
    EXPECT_TRUE(frame.WindowProc(WM_CLOSE, 0, 0));
    EXPECT_EQ(frame.GetQuitCommandCount(), 0u);
    frame.mClientObject->mLockCount = 0;
    // Through the window procedure, as the message pump sends it.
    EXPECT_EQ(ClientFrameworkWin::MainWindowProc(TestFrame::kWindow, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(frame.GetQuitCommandCount(), 1u);
    EXPECT_EQ(GetExitCode(), 1);
    ResetExitCodeForTesting();
}

TEST_F(ClientFrame, FocusLossPausesAndOnlyThatPauseIsUndoneByFocus) {
    NullGameRules* rules = Rules(frame);
    // Losing the focus pauses (no pause menu can show) and remembers why.
    EXPECT_TRUE(frame.WindowProc(WM_KILLFOCUS, 0, 0));
    EXPECT_TRUE(rules->Paused());
    EXPECT_TRUE(frame.IsPausedByFocus());
    // Regaining it resumes.
    EXPECT_TRUE(frame.WindowProc(WM_SETFOCUS, 0, 0));
    EXPECT_FALSE(rules->Paused());
    EXPECT_FALSE(frame.IsPausedByFocus());

    // A game the player paused stays paused across focus changes.
    rules->RequestPause(true);
    frame.WindowProc(WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(frame.IsPausedByFocus());
    frame.WindowProc(WM_SETFOCUS, 0, 0);
    EXPECT_TRUE(rules->Paused());

    // ... unless a loading video plays.
    frame.mVideo = true;
    frame.WindowProc(WM_SETFOCUS, 0, 0);
    EXPECT_FALSE(rules->Paused());

    // A lost online account keeps the game paused.
    frame.mVideo = false;
    frame.WindowProc(WM_KILLFOCUS, 0, 0);
    frame.OnServersDisconnected(6);
    frame.WindowProc(WM_SETFOCUS, 0, 0);
    EXPECT_TRUE(rules->Paused());
    frame.OnServersConnected();
    frame.WindowProc(WM_SETFOCUS, 0, 0);
    EXPECT_FALSE(rules->Paused());
}

TEST_F(ClientFrame, FocusMessagesWithoutASessionAreLeftToTheDefault) {
    frame.SetClientForTesting(SmartPtr<Client>(), SmartPtr<GraphicsSys>());
    EXPECT_FALSE(frame.WindowProc(WM_KILLFOCUS, 0, 0));
    EXPECT_FALSE(frame.WindowProc(WM_ACTIVATE, WA_ACTIVE, 0));
}

TEST_F(ClientFrame, CtrlSizingKeepsTheClientAreaAt16x9) {
    struct Case {
        int32 frameWidth, frameHeight;
        uint32 edge;
        SizingRect dragged;
        SizingRect expected;
    };
    const Case cases[] = {
        // Bottom-right to a client of 1000 x 1000: 1187 x 668.
        {0, 0, WMSZ_BOTTOMRIGHT, {0, 0, 1000, 1000}, {0, 0, 1187, 668}},
        {16, 59, WMSZ_BOTTOMRIGHT, {100, 50, 1116, 1109}, {100, 50, 100 + 1187 + 16, 50 + 668 + 59}},
        // A top-left drag keeps the bottom-right corner.
        {0, 0, WMSZ_TOPLEFT, {0, 0, 1000, 1000}, {1000 - 1187, 1000 - 668, 1000, 1000}},
        // Already 16:9 stays.
        {0, 0, WMSZ_RIGHT, {0, 0, 1600, 900}, {0, 0, 1600, 900}},
    };
    for (const Case& c : cases) {
        SizingRect r = c.dragged;
        ClientFrameworkWin::ConstrainSizingTo16x9(r, c.frameWidth, c.frameHeight, c.edge);
        EXPECT_EQ(r.left, c.expected.left) << c.edge;
        EXPECT_EQ(r.top, c.expected.top) << c.edge;
        EXPECT_EQ(r.right, c.expected.right) << c.edge;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.edge;
    }
    // Without Ctrl the drag is left alone.
    SizingRect r{0, 0, 1000, 1000};
    frame.SetControlDownForTesting(0);
    EXPECT_FALSE(frame.WindowProc(WM_SIZING, WMSZ_BOTTOMRIGHT, int64(reinterpret_cast<intptr_t>(&r))));
    EXPECT_EQ(r.bottom, 1000);
    frame.SetControlDownForTesting(1);
    EXPECT_TRUE(frame.WindowProc(WM_SIZING, WMSZ_BOTTOMRIGHT, int64(reinterpret_cast<intptr_t>(&r))));
    EXPECT_EQ(r.right - r.left, 1187);
    EXPECT_EQ(r.bottom - r.top, 668);
}

TEST_F(ClientFrame, StereoMessageAndPaintWhileBusy) {
    const float convergence = 2.5f;
    int32 bits;
    std::memcpy(&bits, &convergence, sizeof(bits));
    EXPECT_TRUE(frame.WindowProc(WM_USER + 3, 0x80000001u, int64(uint32(bits))));
    EXPECT_TRUE(frame.mGraphicsObject->mStereoEnabled);
    EXPECT_NEAR(frame.mGraphicsObject->mSeparation, 50.00076f, 1e-4f);
    EXPECT_FLOAT_EQ(frame.mGraphicsObject->mConvergence, 2.5f);
    // The window is painted gray only while the game does not draw it.
    frame.SetWindowBusy(false);
    EXPECT_FALSE(frame.WindowProc(WM_PAINT, 0, 0));
    frame.SetWindowBusy(true);
    EXPECT_TRUE(frame.WindowProc(WM_PAINT, 0, 0));
    // A minimised window is handled and nothing else happens.
    EXPECT_TRUE(frame.WindowProc(WM_SIZE, SIZE_MINIMIZED, 0));
}

// A frame on a real (hidden) window of the window system.
class ClientFrameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WindowSystem::Start());
        window = WindowSystem::CreateWindow("test", 100, 80, 1000, 1000, true);
        ASSERT_NE(window, 0u);
        frame = new TestFrame();
        WindowCreateRecord record;
        record.mCreateParam = frame;
        ClientFrameworkWin::MainWindowProc(window, WM_CREATE, 0, int64(reinterpret_cast<intptr_t>(&record)));
    }
    void TearDown() override {
        if (frame) {
            ClientFrameworkWin::MainWindowProc(window, WM_DESTROY, 0, 0);
            delete frame;
        }
        WindowSystem::DestroyWindow(window);
        WindowSystem::Stop();
    }
    uint32 window = 0;
    TestFrame* frame = nullptr;
};

TEST_F(ClientFrameWindow, SizeMessagesKeepThePlacement) {
    WindowSystem::SetClientSize(window, 640, 360);
    frame->SetWindowBusy(false);
    SmartPtr<WinRect> placement = NewObject<WinRect>(WinRect::GetTypeDesc());
    placement->SetPosition(1, 2);
    placement->SetSize(3, 4);
    frame->SetWindowPlacement(SmartPtr<Object>(placement));

    // Maximised: the flag, and the stored restored rectangle stays.
    EXPECT_FALSE(frame->WindowProc(WM_SIZE, SIZE_MAXIMIZED, 0));
    EXPECT_TRUE(placement->mMaximized);
    EXPECT_EQ(placement->mPosX, 1);
    EXPECT_EQ(placement->mSizeX, 3);
    // Restored: the window's own rectangle is stored and the session told
    // its client size.
    EXPECT_FALSE(frame->WindowProc(WM_SIZE, SIZE_RESTORED, 0));
    EXPECT_FALSE(placement->mMaximized);
    WindowSystem::Rect outer;
    ASSERT_TRUE(WindowSystem::GetWindowRect(window, outer));
    EXPECT_EQ(placement->mPosX, outer.x);
    EXPECT_EQ(placement->mPosY, outer.y);
    EXPECT_EQ(placement->mSizeX, 640);
    EXPECT_EQ(placement->mSizeY, 360);
    EXPECT_EQ(frame->mClientObject->mClientWidth, 640);
    EXPECT_EQ(frame->mClientObject->mClientHeight, 360);
    // While the window is busy (a user's size loop) nothing is taken.
    frame->SetWindowBusy(true);
    placement->SetSize(3, 4);
    EXPECT_FALSE(frame->WindowProc(WM_SIZE, SIZE_RESTORED, 0));
    EXPECT_EQ(placement->mSizeX, 3);
}

TEST_F(ClientFrameWindow, ResizeWithCtrlEndsAt16x9) {
    WindowSystem::Rect inner;
    frame->SetControlDownForTesting(0);
    frame->ConstrainResize(window);
    ASSERT_TRUE(WindowSystem::GetClientRect(window, inner));
    EXPECT_EQ(inner.w, 1000);
    EXPECT_EQ(inner.h, 1000);
    frame->SetControlDownForTesting(1);
    frame->ConstrainResize(window);
    ASSERT_TRUE(WindowSystem::GetClientRect(window, inner));
    EXPECT_EQ(inner.w, 1187);
    EXPECT_EQ(inner.h, 668);
}

TEST_F(ClientFrame, PowerRequestsAreRefusedAndLockResetsTheDevice) {
    EXPECT_EQ(ClientFrameworkWin::MainWindowProc(TestFrame::kWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0),
              kBroadcastQueryDeny);
    EXPECT_EQ(ClientFrameworkWin::MainWindowProc(TestFrame::kWindow, WM_POWER, PWR_SUSPENDREQUEST, 0), kPowerFail);
    EXPECT_FALSE(frame.WindowProc(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0));
    EXPECT_EQ(frame.mGraphicsObject->mResetRequests, 1);
    EXPECT_TRUE(frame.IsDeviceResetPending());
    ClientFrameworkWin::MainWindowProc(TestFrame::kWindow, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_EQ(frame.mGraphicsObject->mResetRequests, 2);
}

TEST_F(ClientFrame, FullScreenSwitchIsAppliedThenCompletedByTheDeviceReset) {
    SetFullScreenSize(1024, 768);
    gFullScreen = true;
    frame.CheckDisplayMode();
    const DisplaySettings& applied = frame.mGraphicsObject->GetDisplaySettings();
    EXPECT_FALSE(applied.mWindowed);
    EXPECT_EQ(applied.mWidth, 1024);
    EXPECT_EQ(applied.mHeight, 768);
    EXPECT_TRUE(frame.IsDeviceResetPending());
    // Nothing more while the reset is pending.
    frame.CheckDisplayMode();
    EXPECT_EQ(frame.mGraphicsObject->mSettingsChanges, 1);
    // The reset completes: the mode is taken from the applied settings.
    frame.mGraphicsObject->mResetRequested = false;
    frame.CheckDisplayMode();
    EXPECT_FALSE(frame.IsDeviceResetPending());
    EXPECT_TRUE(gFullScreen);
    EXPECT_EQ(frame.mGraphicsObject->mSettingsChanges, 1);
}

TEST_F(ClientFrame, FullScreenIsRefusedWhileTheEditorRuns) {
    frame.mClientObject->mEditor = true;
    gFullScreen = true;
    frame.CheckDisplayMode();
    EXPECT_FALSE(gFullScreen);
    EXPECT_TRUE(frame.mGraphicsObject->GetDisplaySettings().mWindowed);
    EXPECT_EQ(frame.mGraphicsObject->mSettingsChanges, 0);
    ASSERT_EQ(frame.mClientObject->mMessages.size(), 1u);
    EXPECT_STREQ(frame.mClientObject->mMessages[0].text.CStr(),
                 "Cannot go to full-screen when Novaspire Editor is enabled.");
}

TEST_F(ClientFrame, RefusedRestartKeepsTheLevel) {
    OpenLevelArgs restart;
    restart.restartLevel = true;
    frame.mUnsavedEdits = true;
    // No dialog can be shown in a test run: the default answer, No.
    EXPECT_FALSE(frame.DoOpenLevelBase(restart));
    EXPECT_TRUE(frame.ConfirmRestart() == false);
    frame.mUnsavedEdits = false;
    EXPECT_TRUE(frame.ConfirmRestart());
}

TEST_F(ClientFrame, FileChangeIsAnnouncedOncePerChange) {
    frame.AnnounceFileChange();
    EXPECT_TRUE(frame.mClientObject->mMessages.empty());
    frame.RequestRefresh();
    frame.AnnounceFileChange();
    frame.AnnounceFileChange();
    ASSERT_EQ(frame.mClientObject->mMessages.size(), 1u);
    EXPECT_STREQ(frame.mClientObject->mMessages[0].text.CStr(), "File system change detected: refreshing all packages");
    EXPECT_FLOAT_EQ(frame.mClientObject->mMessages[0].seconds, 3.0f);
}

TEST_F(ClientFrame, DisplaySettingsForFullScreenAndWindow) {
    SetFullScreenSize(1024, 768);
    DisplaySettings full;
    gFullScreen = true;
    frame.FillDisplaySettings(full);
    EXPECT_EQ(full.mPosX, 0);
    EXPECT_EQ(full.mPosY, 0);
    EXPECT_FALSE(full.mWindowed);
    EXPECT_EQ(full.mCreateParam, &frame);
    EXPECT_EQ(full.mWindowProc, &ClientFrameworkWin::MainWindowProc);
    // Windowed: centred on the screen (1920 x 1080 when the window system
    // is not started); a window larger than the screen starts at its edge.
    gFullScreen = false;
    DisplaySettings windowed;
    frame.FillDisplaySettings(windowed);
    EXPECT_TRUE(windowed.mWindowed);
    EXPECT_EQ(windowed.mPosX, (1920 - 1024) / 2);
    EXPECT_EQ(windowed.mPosY, (1080 - 768) / 2);
    SetFullScreenSize(4000, 3000);
    frame.FillDisplaySettings(windowed);
    EXPECT_EQ(windowed.mPosX, 0);
    EXPECT_EQ(windowed.mPosY, 0);
    SetFullScreenSize(1024, 768);
}

TEST_F(ClientFrame, ResourceLimitsAgainstTheFirstSample) {
    // A baseline high in 32 bits does not wrap the bound.
    EXPECT_FALSE(frame.CheckResourceLimits(0xF0000000ull, 10));
    EXPECT_FALSE(frame.CheckResourceLimits(0xF0000000ull + 0x10000000ull, 10));
    EXPECT_TRUE(frame.CheckResourceLimits(0xF0000000ull + 0x90000000ull, 10));
    EXPECT_TRUE(frame.CheckResourceLimits(0xF0000000ull, 5001));
    EXPECT_FALSE(frame.CheckResourceLimits(0xF0000000ull, 5000));
}

double ReadSoakClock() { return 0.0; }

TEST_F(ClientFrame, ProcessLimitsAreSampledOnTheLongRunResourceCheck) {
    frame.SetServer(NewObject<NullServer>(NullServer::GetTypeDesc()));
    LongRunMonitor& monitor = frame.GetMonitor();
    const std::string name = "nstest-client-soak-" + std::to_string(getpid());
    monitor.SetSoakRun(name.c_str(), &ReadSoakClock);
    frame.GetClock().SetFrameDelta(1.0f);
    constexpr uint64 kNotSampled = ~uint64(0);
    monitor.IsResourceCheckDue();  // settles the server's remembered busy state

    // Not a soak run, or the check not due yet: the process is not sampled.
    monitor.SetResourceCheckTimer(0.5f);
    monitor.UpdateSoak(false, false, 0);
    EXPECT_EQ(frame.GetWorkingSetBaseline(), kNotSampled);
    monitor.SetResourceCheckTimer(3.0f);
    monitor.UpdateSoak(true, false, 0);
    EXPECT_EQ(frame.GetWorkingSetBaseline(), kNotSampled);
    EXPECT_EQ(monitor.GetResourceCheckTimer(), 2.0f);

    // Due: the monitor's check runs the frame's, whose first sample is the
    // resident set of this process; the timer restarts.
    monitor.SetResourceCheckTimer(0.5f);
    monitor.UpdateSoak(true, false, 0);
    const uint64 baseline = frame.GetWorkingSetBaseline();
    EXPECT_NE(baseline, kNotSampled);
    EXPECT_GT(baseline, 0u);
    EXPECT_EQ(monitor.GetResourceCheckTimer(), kSoakResourceCheckSeconds);

    // A later check compares against that first sample and keeps it.
    monitor.SetResourceCheckTimer(0.5f);
    monitor.UpdateSoak(true, false, 0);
    EXPECT_EQ(frame.GetWorkingSetBaseline(), baseline);
    frame.SetServer(SmartPtr<Server>());
}

TEST(ClientFrameRules, DefaultWindowedSizeForTheWorkArea) {
    struct Case {
        int32 workWidth, workHeight, width, height;
    };
    const Case cases[] = {
        {1920, 1040, 1280, 720},
        // Fits 960 x 540 with its frame, not 1280 x 720.
        {1000, 640, 960, 540},
        {1296, 778, 960, 540},
        {1296, 779, 1280, 720},
        // Nothing fits: the last size that is still usable.
        {100, 100, 227, 127},
    };
    for (const Case& c : cases) {
        int32 w = 0, h = 0;
        ClientFrameworkWin::ChooseDefaultWindowedSize(c.workWidth, c.workHeight, w, h);
        EXPECT_EQ(w, c.width) << c.workWidth << "x" << c.workHeight;
        EXPECT_EQ(h, c.height) << c.workWidth << "x" << c.workHeight;
    }
}

TEST(ClientFrameRules, PlacementPathsAndModeChoice) {
    EXPECT_STREQ(ClientFrameworkWin::MakeWindowedPlacementPath(true, String("A")).CStr(),
                 "/Configs/Editor.cfg/MainGameWindowedA");
    EXPECT_STREQ(ClientFrameworkWin::MakeWindowedPlacementPath(false, String("A")).CStr(),
                 "/Configs/Editor.cfg/MainGameWindowed");
    EXPECT_TRUE(ClientFrameworkWin::ChoosesFullScreen(true, true, false));
    EXPECT_FALSE(ClientFrameworkWin::ChoosesFullScreen(true, true, true));  // "-editor" starts windowed
    EXPECT_FALSE(ClientFrameworkWin::ChoosesFullScreen(true, false, false));
    EXPECT_FALSE(ClientFrameworkWin::ChoosesFullScreen(false, true, false));
}

TEST(ClientFrameRules, DeltaOfTheClientFrame) {
    struct Case {
        int32 mode;
        float serverDelta, dilation, timeScale;
        float delta, mixer;
    };
    const float maxDelta = gDeltaMaxDeltaTime;  // 0.1
    const Case cases[] = {
        {DM_NORMAL, 0.02f, 1.0f, 1.0f, 0.02f, 1.0f},
        {DM_VIDEO_CAPTURE, 0.05f, 1.0f, 1.0f, 1.0f / 30.0f, 1.0f},
        {DM_VIDEO_CAPTURE, 0.05f, 2.0f, 1.0f, 2.0f / 30.0f, 1.0f},
        {DM_VIDEO_CAPTURE, 0.05f, 4.0f, 1.0f, maxDelta, 1.0f},
        // The mixer never runs slower than half speed.
        {DM_NORMAL, 0.02f, 1.0f, 0.2f, 0.02f, 0.5f},
    };
    for (const Case& c : cases) {
        gTimeScale = c.timeScale;
        float mixer = 0.0f;
        EXPECT_NEAR(ClientFramework::ComputeClientDelta(c.serverDelta, c.mode, c.dilation, mixer), c.delta, 1e-6f)
            << c.mode << " " << c.dilation;
        EXPECT_NEAR(mixer, c.mixer, 1e-6f);
    }
    gTimeScale = 1.0f;
}

TEST(ClientFrameRules, StartLevelFileIsWrittenFreshOrRefused) {
    TempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    const std::string file = temp / "Temp/NewLevel/Untitled.level";
    temp.Write("Temp/NewLevel/Untitled/old.txt", "stale");
    ASSERT_TRUE(ClientFrameworkWin::WriteStartLevel(String(file.c_str())));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[Level]\nVersion=40\n\n");
    // The companion folder starts empty.
    struct stat info;
    EXPECT_EQ(stat((temp / "Temp/NewLevel/Untitled").c_str(), &info), 0);
    EXPECT_NE(stat((temp / "Temp/NewLevel/Untitled/old.txt").c_str(), &info), 0);
    // A read-only level file is not replaced.
    chmod(file.c_str(), 0444);
    EXPECT_FALSE(ClientFrameworkWin::WriteStartLevel(String(file.c_str())));
    chmod(file.c_str(), 0644);
}

TEST(ClientFrameRules, MainMenuModelIsQuitOnly) {
    ClientFrameworkWin* frame = static_cast<ClientFrameworkWin*>(CreateClientFramework());
    ASSERT_NE(frame, nullptr);
    const MainMenuModel& menu = frame->LoadMainMenu();
    ASSERT_EQ(menu.mItemCount, 1u);
    EXPECT_STREQ(menu.mItems[0].mText, "&Quit");
    EXPECT_EQ(menu.mItems[0].mCommand, 8u);
    String message;
    frame->GetAlreadyRunningMessage(message);
    EXPECT_STREQ(message.CStr(), "Another copy of Gravenhold is already running!");
    DestroyFramework(frame);
}

}  // namespace
