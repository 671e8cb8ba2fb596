#pragma once
// ServerFramework: the application frame without a window. Used alone for a
// dedicated server and for command-line applets, and the base of the client
// frames. Init brings the engine services up in a fixed order (every step is
// followed by a test of the exit status for 2), Start runs an applet or the
// dedicated server session, Tick is one frame (session update, per-frame
// event, time-budgeted loading, frame cap, frame delta) and Shutdown takes
// everything down again in a fixed order.
#include "App/Frame/Framework.h"
#include "App/System/SoakRun.h"
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Timer.h"
#include "Base/Types.h"
#include "Base/Symbol.h"

class Object;
class ObjectType;
class Applet;
class Server;
class TypeRes;
struct MemHeap;
struct OpenLevelArgs;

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

    // ---- sessions and levels ----
    bool OpenLevel(const OpenLevelArgs& args) override;
    void RequestLevel(const OpenLevelArgs& args) override;
    // Opens the server's current level again with its game rules (migrating).
    void RestartLevel() override;
    void StopSession() override;
    void RequestNetworkedDriver() override { RequestNetDriver(true); }
    void RequestLoopbackDriver() override { RequestNetDriver(false); }
    void DisconnectClients(const String& reason) override;
    int32 CloseServerIfEmpty() override;
    void OpenDefaultLevel() override;
    void CreateNetDriver() override;
    void RequestRefresh() override { mFileChangeState = 1; }
    bool DoOpenLevel(const OpenLevelArgs& args) override;

    // A net driver is made at the next CreateNetDriver; a running server's
    // clients are disconnected (empty reason).
    virtual void RequestNetDriver(bool networked);
    // Makes the Server and its net driver now and lets it listen; nothing
    // when a Server exists.
    void CreateServer(bool networked);
    // A networked Server, then the level opened on it and its world started.
    void OpenLevelAsHost(const OpenLevelArgs& args);
    // The dedicated server's start: the level named after "-server" at once;
    // without one the level of ("App", "ServerStartupArgs"), after signing a
    // player in and hosting an online game when that request asks for a
    // multiplayer game. A failed sign-in or hosting leaves the server idle.
    void StartDedicatedServer();
    // The same with the level name given after "-server" (empty: none).
    void StartDedicatedServer(const String& levelName);
    // Rewrites ("App", "DefaultCmdLine") so that it starts a server on the
    // level: an old "-server..." option is dropped, " -server:<name>" appended.
    static void SetDefaultServerLevel(const String& levelName);
    // The text SetDefaultServerLevel stores for a command line and a level.
    static String MakeDefaultServerCmdLine(const String& cmdLine, const String& levelName);
    // Destroys the Server, then lets the registry apply pending changes and
    // the resource manager release what nothing references.
    virtual void CloseSession(bool save, bool silent);
    // Waits between polls of the online services during the dedicated
    // server's start (alertable sleep).
    virtual void WaitForOnlineServices(uint32 milliseconds);
    virtual bool AreWorldsReady();
    virtual void AdvanceLoading(int64 deadlineTicks, bool lowPriority);
    // False while the save-game manager is busy: the game is paused and the
    // request queued for the next frame.
    virtual bool CanOpenLevel(const OpenLevelArgs& args);
    // Applies the changed files: types, localisation, resources, the held
    // object of the selection views. True.
    virtual bool RefreshPackages();
    virtual String GetFrameRootDir() const;
    bool IsNetDriverRequested() const { return mNetDriverRequested; }
    bool IsNetDriverNetworked() const { return mNetDriverNetworked; }
    uint32 GetFileChangeState() const { return mFileChangeState; }
    Array<ScopedPath>& GetPendingFileChanges() { return mPendingFileChanges; }

    // ---- language packs and small helpers ----
    // True for "en"; otherwise when the language's cache file
    // "Cache.<platform>/H.Misc_<language>.cache" exists below rootDir.
    static bool LanguageCacheExists(const String& rootDir, const String& language);
    // The installed language pack (0 to 6) from the caches below rootDir.
    static int32 DetectLanguagePack(const String& rootDir);
    // False for "en" and "jp", true otherwise.
    static bool IsLocalisedLanguage(const String& language);
    // The five streaming-state names "TSS_NORMAL" ... "TSS_DISABLED".
    static const char* const* SplitEnumNames();
    // A new instance of the registered type at path (null handle when none).
    static SmartPtr<Object> CreateObjectByTypePath(const char* path);
    // A counted reference to a game configuration by name or by type (the
    // null reference when it is none).
    static void LoadGameConfigByName(TypeRes& out, const String& name);
    static void LoadGameConfigOfType(TypeRes& out, ObjectType* type);
    // The Level resource of that name (the null reference when none).
    static void FindLevel(TypeRes& out, const String& name);
    // The net driver type for a request: the Steam driver where that service
    // runs, else UDP when networked and loopback otherwise.
    static const char* ChooseNetDriverType(bool networked, bool steamRunning);
    // Whether the Steam service runs (never in this build).
    static bool IsSteamRunning() { return false; }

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
    // The console of dedicated servers and tools (always true).
    virtual bool OpenConsole();
    virtual void CloseConsole();
    // Runs the registered tests ("-testslow" adds the slow ones); true when
    // every test run passed and the run was not cut short.
    virtual bool RunTests();

    bool IsIdle() const { return !mLevelOpening; }
    bool IsServerBusy() const;
    bool IsServerReady() const;

    // ---- long-run services (soak runs) ----
    // The session update of a frame: the world's per-frame start, the online
    // services, Server::Update with the frame delta, the world's start again.
    virtual void UpdateServices();
    // False without a Server or while it is busy; a change of its busy state
    // postpones the check by 300 s. True when the check timer ran out.
    virtual bool IsResourceCheckDue();
    // The first call sets the limits (40000 handles, 0x8FFFFFFF bytes); later
    // calls write the usage reports when either is exceeded.
    virtual void CheckResourceLimits();
    virtual bool IsReportDue() const { return mReportTimer < 0.0f; }
    virtual void WriteShutdownReports();
    virtual bool IsMemoryReportDue() const { return mMemoryReportTimer < 0.0f; }
    virtual void DumpUsageReports();
    // Handle control blocks in use and the allocator's footprint (bytes),
    // read by CheckResourceLimits.
    virtual uint32 CountLiveHandles() const;
    virtual uint64 GetMemoryFootprint() const;
    int32 GetHandleLimit() const { return mHandleLimit; }
    int32 GetMemoryLimit() const { return mMemoryLimit; }
    float GetResourceCheckTimer() const { return mResourceCheckTimer; }
    void SetResourceCheckTimer(float seconds) { mResourceCheckTimer = seconds; }
    float GetReportTimer() const { return mReportTimer; }
    void SetReportTimer(float seconds) { mReportTimer = seconds; }
    float GetMemoryReportTimer() const { return mMemoryReportTimer; }
    void SetMemoryReportTimer(float seconds) { mMemoryReportTimer = seconds; }

    // The loading budget of this frame in seconds: the frame interval less
    // 4 ms less the time this frame has used, at least 2 ms; 1 ms while a
    // video plays.
    double GetLoadingBudget() const;

    // The soak-run step of a frame (nothing unless soak): ends the run when
    // "SoakStop" is released or the run length has passed, counts the three
    // timers down by the frame delta and runs the checks and reports due.
    void UpdateSoak(bool soak, bool hasRunLength, int32 runLengthMinutes);
    // Replaces the soak run's semaphore name and clock (tests).
    void SetSoakRun(const char* semaphoreName, SoakRun::ClockFunction clock) { mSoak = SoakRun(semaphoreName, clock); }
    const SoakRun& GetSoakRun() const { return mSoak; }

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
    // A benchmark: the statistics restart and the benchmark clock runs; each
    // frame's time is recorded until EndBenchmark, which (only while the
    // clock runs) logs the statistics and the frame-time listing.
    void StartBenchmark();
    void EndBenchmark();
    bool IsBenchmarkRunning() const { return mBenchmarkClock.IsRunning(); }

    // The session, owned by the frame (null while there is none).
    void SetServer(const SmartPtr<Server>& server);
    Server* GetServer() const { return mServer.Get(); }
    const SmartPtr<Server>& GetServerHandle() const { return mServer; }

    // The text of one start-up step, in the order they ran (for the log and
    // for checking the order).
    const Array<const char*>& GetInitTrace() const { return mInitTrace; }

    // "-smoke", or the server smoke configuration.
    static bool IsSmokeRun();

    // A heap named "Test", "Tests" or "Unattributed" is never tracked.
    static bool IsUntrackedHeapName(const char* name);

    // Takes the changed files of the directory watch and, unless a load
    // batch runs or a save is being written, hands them on (RefreshPackages).
    void ProcessFileChanges();

protected:
    void SelectLanguage();
    void LoadPlatformConfig();
    void RecordFrame(uint32 frame);
    void TrackHeap(MemHeap* heap);
    // Records a finished start-up step; false when the exit status is 2.
    bool Step(const char* name);

    SmartPtr<Server> mServer;
    WeakPtr<Object> mGraphics;
    SmartPtr<Object> mApplet;
    Stopwatch mStopwatch;
    CheckedStopwatch mFrameClock;
    float mFrameDelta = 0.0f;
    float mRealDelta = 0.0f;
    uint32 mFileChangeState = 0;
    SoakRun mSoak;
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
    Array<ScopedPath> mPendingFileChanges;
};

// The stand-in for the client frame until the windowed client exists: the
// server frame that ends the run after its first frame, so that a client
// start never loops without a window.
class ClientFrameworkStandIn : public ServerFramework {
public:
    bool IsClientFrame() const override { return true; }
    bool Tick() override;
};
