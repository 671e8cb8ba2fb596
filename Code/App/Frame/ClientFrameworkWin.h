#pragma once
// ClientFrameworkWin: the desktop client frame, the last of the frame chain
// Framework <- ServerFramework <- ClientFramework <- ClientFrameworkWin.
// It adds the single-copy guard, the machine-wide package-refresh lock, the
// main window's description for the graphics system, the message pump that
// runs inside each frame (window-system events become window messages for
// WindowProc), focus, power and overlay handling, the window placements of
// full-screen and windowed mode with the switch between them, the hand-over
// to the in-game editor, and the background search for content files whose
// records are drained within each frame's budget.
//
// Main thread only, except the found-file queue (FoundFileQueue), which the
// finding job fills from a job worker.
#include "App/Frame/ClientFramework.h"
#include "App/Frame/FoundFiles.h"
#include "Base/Platform/InstanceLock.h"
#include "Base/Platform/WindowMessages.h"

struct JobCounter;
class WinRect;

// The process-wide full-screen request (shared with the full-screen command
// and the graphics system).
extern bool gFullScreen;

// The menu model of resource 103: one pop-up with "&Quit" (command 8). Never
// attached to the window.
struct MainMenuModel {
    struct Item {
        const char* mText;
        uint32 mCommand;
    };
    Item mItems[1];
    uint32 mItemCount;
};

class ClientFrameworkWin : public ClientFramework {
public:
    ClientFrameworkWin();
    ~ClientFrameworkWin() override;

    // ---- Framework / ServerFramework / ClientFramework ----
    void Shutdown() override;
    bool Tick() override;
    bool Init(const String& arguments, TypeList& types) override;
    bool Start() override;
    bool DoOpenLevel(const OpenLevelArgs& args) override;
    void GetSystemLanguage(String& out) const override;
    void GetStartLevelName(String& out) const override;
    ObjectType* FindStartLevel() const override;
    void SetLevelTransition(bool opening) override;
    void PumpMessages() override;
    bool RefreshPackages() override;
    bool IsWindowShown() override;
    void FillDisplaySettings(DisplaySettings& out) override;
    SmartPtr<GraphicsSys> CreateGraphicsSys() override;
    SmartPtr<SoundSys> CreateSoundSys() override;
    uint64 GetWindowHandle() const override { return mMainWindow; }
    bool PostInit() override;

    // ---- its own operations ----
    virtual bool OnActivate(bool active);
    virtual const MainMenuModel& LoadMainMenu() const;
    virtual void GetWindowTitle(String& out) const;
    virtual void GetAlreadyRunningMessage(String& out) const;
    virtual bool IsReadyForLevel() { return true; }
    // Writes a new empty level file at the system path (its folders made,
    // its companion folder emptied): "[Level]\nVersion=40\n\n". False when
    // the file is read-only, its folder cannot be made or the write fails.
    static bool WriteStartLevel(const String& systemPath);
    virtual void EnableMenuBar(bool /*enable*/) {}
    virtual void ToggleEditor();
    // Resource checks of a long run: the server frame's, then the process's
    // resident memory against its first sample plus 0x8FFFFFFF and its open
    // descriptors against 5000; either over runs the usage reports. True
    // when a limit was exceeded.
    bool CheckResourceLimits(uint64 workingSetBytes, uint32 openHandles);
    // Samples the process's resident bytes and open descriptors for the
    // check above; the long-run monitor runs it after its own check.
    void CheckProcessLimits() override;
    // The first resident-set sample (all ones before it was taken).
    uint64 GetWorkingSetBaseline() const { return mWorkingSetBaseline; }

    // ---- window procedure, focus, power ----
    // The main window's procedure (registered through the display settings).
    static int64 MainWindowProc(uint64 window, uint32 message, uint64 wParam, int64 lParam);
    // True when the message was handled.
    bool WindowProc(uint32 message, uint64 wParam, int64 lParam);
    bool WantsInputCapture(bool clicked) const;
    bool IsCursorInClient() const;
    void ResetDeviceAfterResume();
    void OnSuspend();
    void OnOverlayActivated(bool active);
    void OnServersConnected() { mResumeAllowed = true; }
    void OnServersDisconnected(int32 result) {
        if (result == 6) mResumeAllowed = false;
    }
    // Keeps the client area at 16:9 while the user drags an edge with Ctrl
    // held (frame: the window's size less its client size).
    static void ConstrainSizingTo16x9(SizingRect& dragged, int32 frameWidth, int32 frameHeight, uint32 edge);
    // A finished resize of the window with Ctrl held: the client area is
    // brought to 16:9 (the bottom-right corner moves).
    void ConstrainResize(uint32 window);

    // ---- display modes, placements, editor hand-over ----
    void PrepareWindowPlacements();
    static String GetWindowedPlacementPath();
    // "/Configs/Editor.cfg/MainGameWindowed", followed by the debug-session
    // name when one is given.
    static String MakeWindowedPlacementPath(bool debugSession, const String& sessionName);
    // Full screen only for a client with ("Graphics", "FullScreen") and
    // without the editor.
    static bool ChoosesFullScreen(bool client, bool fullScreenSetting, bool editor) {
        return client && fullScreenSetting && !editor;
    }
    // The default client size of a new windowed placement for a work area:
    // 1280 x 720, shrunk by 3/4 while its window does not fit, never below
    // 160 x 120.
    static void ChooseDefaultWindowedSize(int32 workWidth, int32 workHeight, int32& width, int32& height);
    void CheckDisplayMode();
    void ApplyWindowPlacement(bool fullScreen);
    void RebindInput(bool fullScreen);
    bool ConfirmRestart();
    void ShrinkForHandOver(bool toEditor);

    // ---- the content-file search ----
    void StartFindingResourceFiles();
    void DrainFoundFiles();
    FoundFileQueue& GetFoundFiles() { return mFoundFiles; }
    bool IsFindJobRunning() const { return mFindJobRunning; }
    bool HasFindFilesCounter() const { return mFindFilesCounter != nullptr; }
    // Waits for a running finding job (its counter is released).
    void WaitForFindJob();

    // ---- state (tests read it) ----
    bool IsWindowBusy() const { return mWindowBusy; }
    void SetWindowBusy(bool busy) { mWindowBusy = busy; }
    bool IsPausedByFocus() const { return mPausedByFocus; }
    bool IsResumeAllowed() const { return mResumeAllowed; }
    bool IsDeviceResetPending() const { return mDeviceResetPending; }
    WinRect* GetWindowPlacement() const;
    void SetWindowPlacement(const SmartPtr<Object>& placement);
    uint32 GetQuitCommandCount() const { return mQuitCommands; }
    // The frame delta in seconds spent so far in this frame is read from the
    // frame clock; tests may pretend a longer frame.
    void SetFrameTimeForTesting(double seconds) { mFrameTimeForTesting = seconds; }
    // Runs the quit command (exit status 1).
    virtual void RunQuitCommand();
    // The game rules of the Client's world (null handle when none) and
    // whether its loading video plays.
    virtual SmartPtr<Object> GetWorldGameRules() const;
    virtual bool IsLoadingVideoPlaying() const;
    // True when a restart would lose unsaved editor changes of the server's
    // level (the server session has no editor in this build).
    virtual bool NeedsRestartConfirmation() const { return false; }
    // Ctrl as the window procedure sees it (tests set it).
    void SetControlDownForTesting(int32 down) { mControlDownForTesting = down; }

    // The drain budget: frame target minus the time used, not below the
    // minimum (0.05 s / 0.01 s with an editor view, else 1/60 s / 0.001 s).
    static double ComputeDrainBudget(double frameSeconds, bool editorView);

    static const char* const kAlreadyRunningMessage;
    static const char* const kFullScreenRefusedMessage;
    static const char* const kRefreshLockName;

protected:
    uint32 mMainWindow = 0;
    FoundFileQueue mFoundFiles;
    SmartPtr<Object> mWindowPlacement;
    SmartPtr<Object> mFullScreenPlacement;
    SmartPtr<Object> mWindowedPlacement;
    int32 mControlDownForTesting = -1;
    InstanceLock mInstanceLock;
    InstanceLock mRefreshLock;
    bool mVideoStarted = false;
    uint64 mWorkingSetBaseline = ~uint64(0);
    bool mWindowBusy = true;
    bool mDeviceResetPending = false;
    bool mResumeAllowed = true;
    JobCounter* mFindFilesCounter = nullptr;
    bool mPausedByFocus = false;
    bool mFindJobRunning = false;
    uint32 mLastResourceCount = 0;
    uint32 mLastScanRequests = 0;
    uint32 mQuitCommands = 0;
    double mFrameTimeForTesting = -1.0;
    MainMenuModel mMenu{};
};
