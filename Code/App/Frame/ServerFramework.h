#pragma once
// ServerFramework: the application frame without a window. Used alone for a
// dedicated server and for command-line applets, and the base of the client
// frames. Init brings the engine services up in a fixed order (every step is
// followed by a test of the exit status for 2), Start runs an applet or the
// dedicated server session, Tick is one frame (session update, per-frame
// event, time-budgeted loading, frame cap, frame delta) and Shutdown takes
// everything down again in a fixed order.
#include "App/Frame/Framework.h"
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/Timer.h"
#include "Base/Types.h"

class Object;
class Applet;
class Server;
struct MemHeap;

class ServerFramework : public Framework {
public:
    ServerFramework();
    ~ServerFramework() override;

    // ---- Framework ----
    void Shutdown() override;
    bool Tick() override;
    bool Init(const String& arguments, TypeList& types) override;
    bool Start() override;
    void SetLevelTransition(bool opening) override { mLevelOpening = opening; }

    // ---- frame services (client frames extend them) ----
    virtual bool RenderFrame() { return false; }
    virtual void Present() {}
    virtual void PumpMessages() {}
    virtual void UpdateLoading();
    virtual void ComputeFrameDelta();
    // mode: 0 no sleep, 1 sleep to frameSeconds, 2 cap off.
    virtual void GetFrameCap(int32& mode, float& frameSeconds);
    virtual void ReportHeaps();
    virtual bool IsClientStateA() const { return false; }
    virtual bool IsClientStateB() const { return false; }
    virtual bool IsClientStateC() const { return false; }
    virtual bool IsClientStateD() const { return false; }
    // The graphics system's frame interval, or 1/30 s without one.
    virtual double GetFrameInterval() const;
    virtual bool IsVideoPlaying() const { return false; }
    virtual bool HasGraphics() const { return false; }
    virtual void GetSystemLanguage(String& out) const;
    virtual bool OpenConsole() { return true; }
    virtual void CloseConsole() {}

    bool IsIdle() const { return !mLevelOpening; }
    bool IsServerBusy() const;
    bool IsServerReady() const;

    // The loading budget of this frame in seconds: the frame interval less
    // 4 ms less the time this frame has used, at least 2 ms; 1 ms while a
    // video plays.
    double GetLoadingBudget() const;

    // Steps 13 to 18 of a frame: counts the idle frame, reports the heaps,
    // takes the measured frame time, records benchmark frames, computes the
    // next frame's delta and restarts the frame clock.
    void FinishFrame();
    // Sleeps to the frame cap (alertable, whole milliseconds).
    void SleepToFrameCap();

    void StartFrameClock() { mFrameClock.Start(); }
    double GetFrameClockSeconds() const { return mFrameClock.GetSeconds(); }
    float GetFrameDelta() const { return mFrameDelta; }
    void SetFrameDelta(float seconds) { mFrameDelta = seconds; }
    float GetRealDelta() const { return mRealDelta; }
    bool IsPaused() const { return mPaused; }
    void SetPaused(bool paused) { mPaused = paused; }
    uint32 GetFrameCounter() const { return mFrameCounter; }
    uint32 GetTrackedHeapCount() const { return uint32(mTrackedHeaps.Size()); }
    const Array<float>& GetBenchmarkFrameTimes() const { return mBenchmarkFrameTimes; }

    // The session; not owned (the session module owns it once it exists).
    void SetServer(Server* server) { mServer = server; }
    Server* GetServer() const { return mServer; }

    // The text of one start-up step, in the order they ran (for the log and
    // for checking the order).
    const Array<const char*>& GetInitTrace() const { return mInitTrace; }

    // "-smoke", or the server smoke configuration.
    static bool IsSmokeRun();

    // A heap named "Test", "Tests" or "Unattributed" is never tracked.
    static bool IsUntrackedHeapName(const char* name);

protected:
    void SelectLanguage();
    void LoadPlatformConfig();
    void ProcessFileChanges();
    void RecordFrame(uint32 frame);
    void TrackHeap(MemHeap* heap);
    // Records a finished start-up step; false when the exit status is 2.
    bool Step(const char* name);

    Server* mServer = nullptr;
    SmartPtr<Object> mApplet;
    Stopwatch mStopwatch;
    CheckedStopwatch mFrameClock;
    float mFrameDelta = 0.0f;
    float mRealDelta = 0.0f;
    uint32 mFileChangeState = 0;
    bool mLevelOpening = false;
    int32 mHandleLimit = -1;
    int32 mMemoryLimit = -1;
    float mResourceCheckTimer = 0.0f;
    float mReportTimer = 900.0f;
    float mMemoryReportTimer = 60.0f;
    Stopwatch mBenchmarkClock;
    Array<float> mBenchmarkFrameTimes;
    bool mNetDriverRequested = false;
    bool mNetDriverNetworked = false;
    bool mPaused = false;

    uint32 mFrameCounter = 0;
    int32 mLastAppletPercent = -1;
    int32 mStreamingState = 4;  // TSS_DISABLED
    bool mWasLoadingFrame = false;
    bool mInitialised = false;
    bool mTypesRegistered = false;
    bool mEndAfterFirstFrame = false;
    Array<MemHeap*> mTrackedHeaps;
    Array<const char*> mInitTrace;
};

// The stand-in for the client frame until the windowed client exists: the
// server frame that ends the run after its first frame, so that a client
// start never loops without a window.
class ClientFrameworkStandIn : public ServerFramework {
public:
    bool IsClientFrame() const override { return true; }
    bool Tick() override;
};
