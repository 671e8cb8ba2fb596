#pragma once
// ServerFramework: the application frame without a window. Used alone for a
// dedicated server and for command-line applets, and the base of the client
// frames. Init brings the engine services up in a fixed order (every step is
// followed by a test of the exit status for 2), Start runs an applet or the
// dedicated server session, Tick is one frame (session update, per-frame
// event, time-budgeted loading, frame cap, frame delta) and Shutdown takes
// everything down again in a fixed order. Its parts: the frame clock
// (GetClock), the long-run monitor (GetMonitor), level opening (GetLevels)
// and the net-driver choice (GetNetChoice).
#include "App/Frame/FrameClock.h"
#include "App/Frame/FrameContent.h"
#include "App/Frame/Framework.h"
#include "App/Frame/LevelOpener.h"
#include "App/Frame/LongRunMonitor.h"
#include "App/Frame/NetDriverChoice.h"
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Object;
class ObjectType;
class Applet;
class Server;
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

    // ---- the frame's parts ----
    FrameClock& GetClock() { return mClock; }
    const FrameClock& GetClock() const { return mClock; }
    LongRunMonitor& GetMonitor() { return mMonitor; }
    const LongRunMonitor& GetMonitor() const { return mMonitor; }
    LevelOpener& GetLevels() { return mLevels; }
    NetDriverChoice& GetNetChoice() { return mNetChoice; }
    const NetDriverChoice& GetNetChoice() const { return mNetChoice; }

    // ---- sessions and levels (Framework; levels and drivers by the parts) ----
    bool OpenLevel(const OpenLevelArgs& args) override;
    void RequestLevel(const OpenLevelArgs& args) override;
    // Opens the server's current level again with its game rules (migrating).
    void RestartLevel() override;
    void StopSession() override;
    void RequestNetworkedDriver() override;
    void RequestLoopbackDriver() override;
    void DisconnectClients(const String& reason) override;
    int32 CloseServerIfEmpty() override;
    void OpenDefaultLevel() override;
    void CreateNetDriver() override;
    void RequestRefresh() override { mFileChangeState = 1; }
    bool DoOpenLevel(const OpenLevelArgs& args) override;

    // The dedicated server's start: the level named after "-server" at once;
    // without one the level of ("App", "ServerStartupArgs"), after signing a
    // player in and hosting an online game when that request asks for a
    // multiplayer game. A failed sign-in or hosting leaves the server idle.
    void StartDedicatedServer();
    // The same with the level name given after "-server" (empty: none).
    void StartDedicatedServer(const String& levelName);
    // Destroys the Server, then lets the registry apply pending changes and
    // the resource manager release what nothing references.
    virtual void CloseSession(bool save, bool silent);
    // Waits between polls of the online services during the dedicated
    // server's start (alertable sleep).
    virtual void WaitForOnlineServices(uint32 milliseconds);
    virtual bool AreWorldsReady();
    virtual void AdvanceLoading(int64 deadlineTicks, bool lowPriority);
    // Applies the changed files: types, localisation, resources, the held
    // object of the selection views. True.
    virtual bool RefreshPackages();
    virtual String GetFrameRootDir() const;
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

    // ---- frame services (client frames extend them) ----
    virtual bool RenderFrame() { return false; }
    virtual void Present() {}
    virtual void PumpMessages() {}
    virtual void UpdateLoading();
    // mode: 0 no sleep, 1 sleep to frameSeconds, 2 cap off.
    virtual void GetFrameCap(int32& mode, float& frameSeconds);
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
    // The session update of a frame: the world's per-frame start, the online
    // services, Server::Update with the frame delta, the world's start again.
    virtual void UpdateServices();
    // The process's own limits, checked right after the long-run monitor's
    // resource check (the server frame has none of its own).
    virtual void CheckProcessLimits() {}

    bool IsIdle() const { return !mLevelOpening; }
    // Whether the level being opened is open: the server's world has loaded
    // and the server has no work pending (a client frame also waits for its
    // client to play in it or give up). The level-opening flag clears then.
    virtual bool IsLevelOpen() const;
    bool IsServerBusy() const;
    bool IsServerReady() const;

    // The clock's loading budget for this frame's interval and video state.
    double GetLoadingBudget() const;
    // Steps 13 to 18 of a frame: counts the idle frame, reports the heaps,
    // takes the measured frame time, records benchmark frames, computes the
    // next frame's delta and restarts the frame clock.
    void FinishFrame();

    // The session, owned by the frame (null while there is none).
    void SetServer(const SmartPtr<Server>& server);
    Server* GetServer() const { return mServer.Get(); }
    const SmartPtr<Server>& GetServerHandle() const { return mServer; }
    // The graphics system the Server listens with (none in this frame).
    const WeakPtr<Object>& GetGraphicsHandle() const { return mGraphics; }

    // The text of one start-up step, in the order they ran (for the log and
    // for checking the order).
    const Array<const char*>& GetInitTrace() const { return mInitTrace; }

    // "-smoke", or the server smoke configuration.
    static bool IsSmokeRun();

    // Takes the changed files of the directory watch and, unless a load
    // batch runs or a save is being written, hands them on (RefreshPackages).
    void ProcessFileChanges();

protected:
    void SelectLanguage();
    void LoadPlatformConfig();
    // Sleeps to the frame cap (alertable, whole milliseconds); rendered:
    // whether this frame drew something.
    void SleepToFrameCap(bool rendered);
    // True while a view of the client reports activity (none here).
    virtual bool IsViewActive() const { return false; }
    // Records a finished start-up step; false when the exit status is 2.
    bool Step(const char* name);

    SmartPtr<Server> mServer;
    WeakPtr<Object> mGraphics;
    SmartPtr<Object> mApplet;
    FrameClock mClock;
    LongRunMonitor mMonitor;
    LevelOpener mLevels;
    NetDriverChoice mNetChoice;
    FrameContent mContent;
    uint32 mFileChangeState = 0;
    bool mLevelOpening = false;

    int32 mLastAppletPercent = -1;
    int32 mStreamingState = 4;  // TSS_DISABLED
    bool mWasLoadingFrame = false;
    bool mInitialised = false;
    bool mTypesRegistered = false;
    bool mEndAfterFirstFrame = false;
    Array<const char*> mInitTrace;
    Array<ScopedPath> mPendingFileChanges;
};
