#include "App/Frame/FrameProfileHost.h"
#include "App/Frame/ServerFramework.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "App/Frame/FrameLanguage.h"
#include "App/Frame/FrameServices.h"
#include "App/Frame/FrameSettings.h"
#include "App/Frame/ServerLevels.h"
#include "App/System/CmdLine.h"
#include "App/System/ConsoleWindow.h"
#include "App/System/RunReports.h"
#include "App/System/SystemReport.h"
#include "App/System/SystemSettings.h"
#include "App/System/TestRunner.h"
#include "Base/Assert.h"
#include "Base/Job.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/DirectoryWatch.h"
#include "Base/Random.h"
#include "Base/Stats.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Watchdog.h"
#include "net/LanMatchingService.h"
#include "net/NetServices.h"
#include "net/PlayerProfileMgr.h"
#include "net/ProfileHost.h"
#include "net/ProfileStorage.h"
#include "net/SessionRequestQueue.h"
#include "net/VoiceMgr.h"
#include "net/steam/SteamService.h"
#include "physics/Physics.h"
#include "physics/PhysXSdk.h"
#include "resources/CacheCfg.h"
#include "resources/DependencyDb.h"
#include "resources/ResourceMgr.h"
#include "resources/TypeDatabase.h"
#include "resources/cache/CacheMgr.h"
#include "script/ScriptMgr.h"
#include "world/NullSaveGameMgr.h"
#include "session/Session.h"
#include "tools/StatsConfig.h"
#include "types/Applet.h"
#include "types/Config.h"
#include "types/Group.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "ui/Localization.h"
#include "world/EventScheduler.h"
#include "world/GameRules.h"

NS_DECLARE_HEAP(gHeapFramework);

namespace {

// The physics system the frame installs when nothing else was.
PhysicsSystemImpl gFramePhysicsSystem;
// The session-request queue of this run, while the frame owns it.
std::unique_ptr<SessionRequestQueueImpl> gSessionRequests;

const char* const kStreamingStateNames[] = {"TSS_NORMAL", "TSS_PREFETCHING", "TSS_REDUCING", "TSS_REDUCED",
                                            "TSS_DISABLED"};
constexpr int32 kStreamingDisabled = 4;
constexpr int32 kStreamingReducing = 2;
// The registry's flush at shutdown asks per modified package (configuration
// packages are always saved; a smoke run saves nothing else).
constexpr int32 kShutdownFlushMode = 2;

// The registry's hooks of the program: package files, the type database of
// the content cache and the dependency database (default stores). One for
// the process; installed before the registry starts, taken out after it
// stops.
TypeDatabaseHooks& ProgramRegistryHooks() {
    static TypeDatabaseHooks sHooks(ObjectTypeRegistry::Get());
    return sHooks;
}

const Symbol& PostUpdateEvent() {
    static const Symbol sEvent("/PostUpdate");
    return sEvent;
}

}  // namespace

ServerFramework::ServerFramework() : mMonitor(*this), mLevels(*this), mNetChoice(*this) {}

ServerFramework::~ServerFramework() {
    mApplet = SmartPtr<Object>();
    mMonitor.ClearTrackedHeaps();
    mInitTrace.Clear();
}

bool ServerFramework::Step(const char* name) {
    mInitTrace.PushBack(name);
    gLogSys.Print(kLogDebug, "Frame start-up: %s", name);
    return GetExitCode() != 2;
}

void ServerFramework::GetSystemLanguage(String& out) const { out = String(); }

double ServerFramework::GetFrameInterval() const { return 1.0 / 30.0; }

bool ServerFramework::IsServerBusy() const { return mServer && mServer->HasPendingWork(); }

bool ServerFramework::IsServerReady() const { return mServer && mServer->IsReady(); }

bool ServerFramework::IsLevelOpen() const {
    if (!mServer) return true;
    auto* world = mServer->GetWorld();
    return world && !world->IsLoading() && !mServer->HasPendingWork() && !mServer->IsRequestBusy();
}

// ---------------------------------------------------------------------------
// Init

bool ServerFramework::Init(const String& arguments, TypeList& types) {
    mInitialised = true;

    // 1. Allocator callbacks and the assertion report. The report replaces
    //    only the default assertion handler: a crash handler installed by the
    //    process entry keeps assertions (it writes the full crash report).
    SetOutOfMemoryCallback(&ReportOutOfMemory);
    SetHeapEmptiedCallback(&ReportHeapFreed);
    if (GetAssertHandler() == &DefaultAssertHandler) SetAssertHandler(&ReportAssert);
    Step("allocator callbacks");

    // 2. The main thread.
    SetThreadName("ServerFramework");
    IsMainThread();
    Step("main thread");

    // 3. The command line.
    {
        Array<String> messages;
        gCmdLine.Parse(arguments, messages);
        for (uint32 i = 0; i < messages.Size(); ++i) gLogSys.Print(kLogWarning, "%s", messages[i].CStr());
        if (gCmdLine.Verbose()) SetLoggingFilter(nullptr, kLogDebug);
    }
    Step("command line");

    // 4. A console when a mode option was given without "-client".
    if (!gCmdLine.ShouldParseDefault() && !gCmdLine.Client() && !OpenConsole()) return false;

    // 5. Build description and system report.
    gLogSys.Print(kLogInfo, "Build: %s", GetBuildDescription());
    WriteSystemReport();
    if (!Step("system report")) return false;

    // 6. The performance counter.
    GetTimerFrequency();
    if (!Step("timer frequency")) return false;

    // 7. Language and content cache start-up.
    SelectLanguage();
    SetCacheRootFolder(GetRootDir());
    CacheUpdate(~uint64(0));
    if (!Step("language and content cache")) return false;

    // 8. Sockets.
    StartNetworking();
    if (!Step("networking")) return false;

    // 9. The type registry: the registered classes in list order, then their
    //    finishing (parents resolved, defaults built).
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    registry.SetHooks(&ProgramRegistryHooks());
    registry.RegisterTypes(types);
    mTypesRegistered = true;
    if (!Step("types")) return false;
    registry.Init();
    if (const ResourceDependencyDb* deps = GetRegistryDependencyDb(registry))
        gLogSys.Print(kLogDebug, "Dependency database: %u scope(s)", deps->GetScopeCount());
    if (!Step("type registry")) return false;

    // 10. The resource manager.
    if (const ResourceMgrSeam& seam = GetResourceMgrSeam(); seam.init && !seam.init()) SetExitCode(2);
    if (!Step("resource manager")) return false;

    // 11. The modules' own tests go to the test registry.
    for (uint32 i = 0; i < types.Tests.Size(); ++i) TestRegistry::Get().Add(types.Tests[i]);
    if (!Step("test registry")) return false;

    // 12. The script manager, then the script-class bindings.
    InstallScriptMgr(true);
    if (!ScriptMgr::Get().Init(types)) SetExitCode(2);
    PublishCmdLineToScripts(ScriptMgr::Get());
    registry.ApplyScriptBindings(types);
    if (!Step("script manager")) return false;

    //     Saved games: the save-game manager and the profile storage (the
    //     user's data folder) it writes to.
    InstallProfileStorage(true);
    InstallSaveGameMgr(true);
    //     The player profiles: the host gives the profiles what they need
    //     of the client; the manager comes with the online services below.
    InstallFrameProfileHost(true);

    // 13. Remote-call numbering.
    RemoteCallRegistry::Get().NumberDescriptors();
    if (!Step("remote calls")) return false;

    // 14. The selection-view manager belongs to the editor support.
    if (!Step("selection views")) return false;

    // 15. The platform configuration.
    LoadPlatformConfig();
    if (!Step("platform configuration")) return false;

    // 16. The content-cache configuration, then its settings go to the
    //     resource manager.
    ApplyCacheCfg();
    if (const ResourceMgrSeam& seam = GetResourceMgrSeam(); seam.applyCacheSettings) seam.applyCacheSettings();
    if (!Step("cache configuration")) return false;

    // 17. The job manager: automatic choice, or jobs on the calling thread.
    SetJobMgrMode(gJobsEnabled ? 0 : 2);
    if (!Step("job manager")) return false;

    // 18. Localisation.
    if (!Localization::Get().Init()) SetExitCode(2);
    if (!Step("localisation")) return false;

    // 19. The default command line when no mode option was given.
    if (gCmdLine.ShouldParseDefault()) {
        Array<String> messages;
        gCmdLine.Parse(gAppDefaultCmdLine.Get(), messages);
        for (uint32 i = 0; i < messages.Size(); ++i) gLogSys.Print(kLogWarning, "%s", messages[i].CStr());
        if (!gCmdLine.Client() && !OpenConsole()) return false;
    }
    if (!Step("default command line")) return false;

    // 20. Floating-point traps and the random seed.
    ApplyMathSettings();
    SeedRandom(gCmdLine.Seeded() ? uint32(gCmdLine.SRandSeed())
                                 : (gCmdLine.Smoke() || gClientBenchmarkStartFrame != 0 ||
                                    gClientProfileCaptureStartFrame != 0)
                                       ? 0u
                                       : SeedFromTime(int64(GetTimerMilliseconds())));
    Step("floating point and random seed");

    // 21. Statistics groups.
    if (StatsMgr* stats = GetStatsMgr()) {
        stats->RequestReset(true);
        const char* const groups[] = {"Frame", "General", "Draw", "GPU", "Client", "Server"};
        for (int32 i = 0; i < 6; ++i) stats->SetGroupOrder(groups[i], i);
    }
    if (!Step("statistics")) return false;

    // 22. Directory watch and file-system services.
    StartDirectoryWatch();
    if (!Step("directory watch")) return false;

    // 23. The first memory statistics.
    mMonitor.ReportHeaps();
    if (!Step("memory statistics")) return false;

    // 24. The matching service (before any session opens) and the queue of
    //     the session requests it makes, which the frame performs.
    if (!SessionRequestQueueSeam::IsInstalled()) {
        gSessionRequests = std::make_unique<SessionRequestQueueImpl>();
        SessionRequestQueueSeam::Install(gSessionRequests.get());
    }
    //     The Steam service runs in the client frame only, when enabled.
    //     A failed start sets the exit status, which ends the start-up below.
    if (IsClientFrame()) SteamService::Startup();
    CreateMatchingService();
    //     The player profile manager (the Steam one while Steam runs); the
    //     client signs the local player in at its start.
    InstallPlayerProfileMgr(true);

    // 25-29. Profiles and the game configuration belong to modules not built
    //        yet; the HTTP posters, the content handler, the
    //        downloadable-content manager and the patch manifests come up here.
    mContent.Start(*this, GetBuildDescription());
    if (!Step("online services")) return false;

    // 30. Physics: the SDK on its built-in backend, unless a physics system
    //     was installed before (tests, tools).
    if (!PhysicsSystemSeam::IsInstalled()) PhysicsSystemSeam::Install(&gFramePhysicsSystem);
    if (!InitPhysics()) {
        gLogSys.Print(kLogError, "The physics system could not be started");
        return false;
    }
    Step("physics");

    return GetExitCode() == 0;
}

void ServerFramework::SelectLanguage() {
    LanguageChoiceInput input;
    GetSystemLanguage(input.systemLanguage);
    input.appLanguage = gAppLanguage.Get();
    input.censorContent = gAppCensorContent;
    input.voiceOver = gAppLanguageVoiceOver.Get();
    SetLanguage(ChooseLanguage(input, GetRootDir()));
}

void ServerFramework::LoadPlatformConfig() {
    const String path = gCmdLine.Config() && !gCmdLine.ConfigName().IsEmpty() ? gCmdLine.ConfigName()
                                                                               : String(kDefaultConfigPath);
    if (!IsSafeConfigPath(path)) {
        gLogSys.Print(kLogError, "Configuration path refused: %s", path.CStr());
        return;
    }
    const ConfigLoadResult loaded = LoadConfig(path);
    // A named configuration that does not exist leaves every setting at its
    // default; the run goes on, but says so. One that does not read was
    // explained (file, line, reason) by LoadConfig.
    if (loaded == ConfigLoadResult::kFailed)
        gLogSys.Print(kLogWarning, "Configuration %s does not read; using the defaults", path.CStr());
    else if (loaded == ConfigLoadResult::kNotFound || GetCurrentConfigType() == Config::GetTypeDesc())
        gLogSys.Print(gCmdLine.Config() ? kLogWarning : kLogInfo, "Configuration %s not found; using the defaults",
                      path.CStr());
    else
        gLogSys.Print(kLogInfo, "Configuration: %s", path.CStr());
}

// ---------------------------------------------------------------------------
// Start

bool ServerFramework::Start() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    gLogSys.Print(kLogDebug, "Registered types: %u", registry.GetTypeCount());
    if (GetExitCode() == 2) return false;

    // The tests: "-firsttest" moves its test to the front; a failed run
    // fails the start.
    TestRegistry::Get().SetFirstTest(gCmdLine.FirstTestName());
    if (GetExitCode() == 2) return false;
    if (gCmdLine.Test() && !RunTests()) return false;

    if (gCmdLine.Applet()) {
        // "-applet" without a name would run the bare base class: no applet.
        if (gCmdLine.AppletName().IsEmpty()) {
            gLogSys.Print(kLogError, "No applet named on the command line (use -applet <name> or -applet:<name>)");
            return false;
        }
        Applet* applet = CreateApplet(gCmdLine.AppletName(), mApplet);
        if (!applet) return false;
        applet->Start(gCmdLine.AppletArgs());
        SetLevelTransition(true);
    } else if (gCmdLine.Server() && !gCmdLine.Editor()) {
        StartDedicatedServer();
    }
    // A smoke run of a frame with nothing to run (no applet, no session)
    // checks start-up and shutdown: it ends after its first frame.
    if (!IsClientFrame() && !mApplet.Get() && !mServer && IsSmokeRun()) {
        gLogSys.Print(kLogInfo, "Smoke run without a session: ending after the first frame");
        mEndAfterFirstFrame = true;
    }
    if (GetExitCode() == 2) return false;

    // 5. The statistics display as the last run left it.
    ApplyStatsSettings();
    if (GetExitCode() == 2) return false;

    // 6. Property data that waited for types being built, then the clock.
    if (registry.IsInitialised()) registry.ApplyDeferredPropertyData();
    mClock.Start();
    return GetExitCode() == 0;
}

// ---------------------------------------------------------------------------
// Shutdown

void ServerFramework::Shutdown() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    const bool normalEnd = GetExitCode() == 1;

    // 1. Reports of a normal end, and the registry writes what changed: the
    //    dependency database, the type database and the modified packages.
    if (normalEnd) {
        mMonitor.ReportHeaps();
        if (gCmdLine.Soak()) WriteSoakStatsReports();
        if (mInitialised && registry.IsInitialised()) registry.Flush(kShutdownFlushMode);
        if (!gCmdLine.Applet()) {
            // A tally of the handles the running services hold, not a leak:
            // what is left once they are down is reported at step 11.
            ReportSmartPtrs("before the services shut down");
            if (registry.IsInitialised()) registry.ReportInstanceCounts();
        }
    } else if (gCmdLine.Soak()) {
        mMonitor.ReportHeaps();
        WriteSoakStatsReports();
    }

    // 2. The applet runs once more, then goes.
    if (Applet* applet = ObjectCast<Applet>(mApplet.Get())) applet->Run();
    mApplet = SmartPtr<Object>();

    // 3-4. The game configuration; the timer resolution; the editor's edit
    //      history.
    ReleaseGameConfig();
    RestoreTimerResolution();
    ResetEditHistory();

    // 5. The statistics display goes into its settings at a normal end, then
    //    the configuration files are written and closed.
    if (normalEnd && IsConfigReady()) SaveStatsSettings();
    if (IsConfigReady()) ShutdownConfig();

    // 6. The downloadable-content manager, its handler and the posters, then
    //    the session.
    mContent.Stop();
    if (mServer) CloseSession(true, false);

    // 7-8. From here on an emptied heap is reported (heaps already empty at
    //      once), and so is the last handle control block.
    EnableHeapEmptyReports();
    SmartPtrNode::SetPoolEmptyCallback(&ReportAllSmartPtrsDestroyed);

    // 9. The services, in order. The registry's records outlive the resource
    //    manager and the content cache (their entries name types); they go
    //    once both are down.
    ShutdownGameRulesGlobals();
    ShutdownMatchingService();
    ShutdownVoiceMgr();  // its thread uses the Steam library
    if (gSessionRequests && &SessionRequestQueueSeam::Get() == gSessionRequests.get())
        SessionRequestQueueSeam::Install(nullptr);
    gSessionRequests.reset();
    GetSaveGameMgr().Shutdown();
    InstallPlayerProfileMgr(false);
    SteamService::Shutdown();
    InstallFrameProfileHost(false);
    InstallSaveGameMgr(false);
    InstallProfileStorage(false);
    StopDirectoryWatch();
    ShutdownPhysics();
    if (PhysicsSystemSeam::IsInstalled() && &PhysicsSystemSeam::Get() == &gFramePhysicsSystem)
        PhysicsSystemSeam::Install(nullptr);
    Localization::Get().Shutdown();
    RemoteCallRegistry::Get().Shutdown();
    ScriptMgr::Get().Shutdown();
    InstallScriptMgr(false);
    if (mInitialised) {
        registry.Shutdown();
        registry.SetHooks(nullptr);
    }
    if (const ResourceMgrSeam& seam = GetResourceMgrSeam(); seam.shutdown) seam.shutdown();
    ShutdownCache();
    SetCacheRootFolder(String::Borrow(""));  // back to the default, storage given back
    ReleaseJobMgr();
    if (mInitialised) registry.ReleaseStores();

    // 10. The frame's list of tracked heaps.
    mMonitor.ClearTrackedHeaps();

    // 11. Handles still in use at a normal end are reported once; otherwise
    //     the handle pool gives its blocks back.
    SmartPtrNode::SetPoolEmptyCallback(nullptr);
    if (normalEnd && SmartPtrNode::GetUsedCount() != 0) {
        ReportSmartPtrs("after shutdown (leaked)");
        MarkSmartPtrLeakReported();
    }
    SmartPtrNodePool::Clear();

    // 12. Sockets, then the console.
    StopNetworking();
    CloseConsole();
    mInitialised = false;
}

// ---------------------------------------------------------------------------
// One frame

bool ServerFramework::Tick() {
    // 1. Floating-point traps.
    ApplyMathSettings();

    // 2. Applet mode.
    //    Its progress shows in the console's title while a console is open.
    if (Applet* applet = ObjectCast<Applet>(mApplet.Get())) {
        if (!applet->Update()) return false;
        if (IsConsoleOpen()) {
            String title;
            float progress = 0.0f;
            applet->GetStatus(title, progress);
            const int32 percent = GetAppletPercent(progress);
            if (percent != mLastAppletPercent) {
                mLastAppletPercent = percent;
                SetConsoleWindowTitle(FormatAppletProgress(title, percent).CStr());
            }
        }
    }

    // 3. Services: the session with this frame's delta.
    UpdateServices();

    // 4. The soak-run step.
    mMonitor.UpdateSoak(gCmdLine.Soak(), gCmdLine.HasRunLength(), gCmdLine.RunLength());

    // 5. File changes.
    ProcessFileChanges();

    // 7. The per-frame named event of the server's world.
    if (mServer) {
        if (SessionWorld* world = mServer->GetWorld()) {
            if (EventScheduler* events = world->GetEventScheduler()) events->Broadcast(WeakPtr<Object>(), PostUpdateEvent(), nullptr);
        }
    }

    // 8. Rendering (client frames).
    const bool rendered = RenderFrame();

    // 9. Loading within the frame's budget; a level being opened (not an
    //    applet's run) ends its transition once it is open.
    UpdateLoading();
    if (mLevelOpening && !mApplet.Get() && IsLevelOpen()) SetLevelTransition(false);

    // 10. Presenting.
    if (rendered) Present();

    // 11. The frame cap.
    SleepToFrameCap(rendered);
    KickWatchdog();

    // 13-18.
    FinishFrame();

    // 19. A level request queued by scripts.
    GameRulesEndOfFrame(*this);

    if (mEndAfterFirstFrame) SetExitCode(1);
    return GetExitCode() == 0;
}

bool ServerFramework::IsSmokeRun() {
    return gCmdLine.Smoke() || std::strstr(gCmdLine.ConfigName().CStr(), "/Configs/System/ServerSmoke") != nullptr;
}

void ServerFramework::SleepToFrameCap(bool rendered) {
    int32 mode = 2;
    float frameSeconds = 0.0f;
    GetFrameCap(mode, frameSeconds);
    // A client whose frame drew nothing is still capped with the cap off: at
    // the frame rate while a view reports activity, else at 15 frames a
    // second.
    if (mode == 2 && !rendered && gCmdLine.Client() && HasGraphics()) {
        mode = 1;
        const float rate = gGraphicsMaxFrameRate;
        frameSeconds = IsViewActive() && rate > 0.0f ? 1.0f / rate : 1.0f / 15.0f;
    }
    mClock.SleepToFrameCap(mode, frameSeconds);
}

void ServerFramework::FinishFrame() {
    mClock.CountFrame(IsIdle());
    mMonitor.ReportHeaps();
    mClock.EndFrame();
}

void ServerFramework::GetFrameCap(int32& mode, float& frameSeconds) {
    if (IsServerBusy()) {
        mode = 1;
    } else {
        mode = gGraphicsFrameCapMode;
        if (mode == FCM_AUTO) mode = 1;
    }
    if (mode == 1) {
        const float rate = gGraphicsMaxFrameRate;
        frameSeconds = rate > 0.0f ? 1.0f / rate : 0.0f;
    } else if (mode == 2) {
        frameSeconds = 0.0f;
    }
}

double ServerFramework::GetLoadingBudget() const {
    return mClock.GetLoadingBudget(GetFrameInterval(), IsVideoPlaying());
}

void ServerFramework::UpdateLoading() {
    Deadline deadline{float(GetLoadingBudget())};

    if (mServer) mServer->AdvanceLoading(deadline.mTicks);

    const ResourceMgrSeam& seam = GetResourceMgrSeam();
    const bool loadingFrame = IsServerBusy() && !IsClientStateD();
    if (loadingFrame && !mWasLoadingFrame) {
        if (seam.flushPending) seam.flushPending();
        ObjectTypeRegistry::Get().ApplyDeferredPropertyData();
    }
    mWasLoadingFrame = loadingFrame;

    const bool allowStreaming = !(IsServerBusy() && !loadingFrame && !IsClientStateB() && !IsClientStateA());

    // Without a graphics system the streaming state stays disabled.
    const int32 state = kStreamingDisabled;
    if (state != mStreamingState) {
        gLogSys.Print(kLogInfo, "Streaming state %s -> %s", kStreamingStateNames[mStreamingState],
                      kStreamingStateNames[state]);
        mStreamingState = state;
    }

    if (deadline.GetSecondsLeft() > 0.002) deadline = Deadline{0.0f};

    const bool batch = seam.isLoadBatchActive && seam.isLoadBatchActive();
    if (state != kStreamingReducing && batch && allowStreaming && seam.runFlushScheduler) {
        seam.runFlushScheduler(deadline.mTicks);
    } else {
        CacheUpdate(uint64(deadline.mTicks));
    }
}

void ServerFramework::ProcessFileChanges() {
    // New changes join the ones still waiting (each file once).
    Array<ScopedPath> changed;
    if (TakeChangedFiles(changed)) {
        for (uint32 i = 0; i < changed.Size(); ++i) {
            bool known = false;
            for (uint32 k = 0; k < mPendingFileChanges.Size() && !known; ++k)
                known = mPendingFileChanges[k] == changed[i];
            if (!known) mPendingFileChanges.PushBack(changed[i]);
        }
        if (mFileChangeState == 0) mFileChangeState = 1;
    } else if (mFileChangeState == 0) {
        return;
    }
    // While a load batch runs or a save is being written the changes wait.
    const ResourceMgrSeam& seam = GetResourceMgrSeam();
    if ((seam.isLoadBatchActive && seam.isLoadBatchActive()) || IsSaveGameBusy()) return;
    if (!mApplet.Get() && !RefreshPackages()) return;
    mFileChangeState = 0;
    mPendingFileChanges.Clear();
}

// ---------------------------------------------------------------------------
// Tests and console

bool ServerFramework::RunTests() {
    // Tests never see a game's own configuration: the generic one, when the
    // game module provides it.
    if (ObjectType* generic = FindGameConfigClass()) gResourceMgr->ResolveByType(GetGameConfigRef(), generic, nullptr);
    TestRunOptions options;
    options.includeSlow = gCmdLine.TestSlow();
    options.pump = [](void* frame) { static_cast<ServerFramework*>(frame)->PumpMessages(); };
    options.pumpContext = this;
    if (IsConsoleOpen()) options.setTitle = &SetConsoleWindowTitle;
    return RunRegisteredTests(options).passed;
}

bool ServerFramework::OpenConsole() { return OpenConsoleWindow(); }

void ServerFramework::CloseConsole() { CloseConsoleWindow(); }
