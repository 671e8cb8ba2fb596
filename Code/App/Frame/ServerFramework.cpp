#include "App/Frame/ServerFramework.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "App/Frame/FrameServices.h"
#include "App/Frame/FrameSettings.h"
#include "App/System/CmdLine.h"
#include "App/System/DirectoryWatch.h"
#include "App/System/Process.h"
#include "App/System/SystemReport.h"
#include "App/System/Watchdog.h"
#include "Base/EventScheduler.h"
#include "Base/Job.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Random.h"
#include "Base/Stats.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "game/GameRules.h"
#include "net/NetServices.h"
#include "physics/Physics.h"
#include "resources/DependencyDb.h"
#include "resources/cache/CacheMgr.h"
#include "script/ScriptMgr.h"
#include "session/Session.h"
#include "types/Applet.h"
#include "types/Config.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeDatabase.h"
#include "types/TypeList.h"
#include "ui/Localization.h"

NS_DECLARE_HEAP(gHeapFramework);

namespace {

const char* const kStreamingStateNames[] = {"TSS_NORMAL", "TSS_PREFETCHING", "TSS_REDUCING", "TSS_REDUCED",
                                            "TSS_DISABLED"};
constexpr int32 kStreamingDisabled = 4;
constexpr int32 kStreamingReducing = 2;

void OnOutOfMemory(const char* heapName, size_t size) {
    gLogSys.Print(kLogError, "Out of memory: heap \"%s\" could not give %zu bytes", heapName ? heapName : "?", size);
}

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

ServerFramework::ServerFramework() = default;

ServerFramework::~ServerFramework() {
    mBenchmarkFrameTimes.Clear();
    mApplet = SmartPtr<Object>();
    mTrackedHeaps.Clear();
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

// ---------------------------------------------------------------------------
// Init

bool ServerFramework::Init(const String& arguments, TypeList& types) {
    mInitialised = true;

    // 1. Allocator callbacks. The assertion report stays with the crash
    //    handler, which the process entry installed first.
    SetOutOfMemoryCallback(&OnOutOfMemory);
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

    // 11. The unit tests of the modules go to the test registry (none are
    //     contributed by this build's modules).
    if (!Step("test registry")) return false;

    // 12. The script manager, then the script-class bindings.
    if (!ScriptMgr::Get().Init(types)) SetExitCode(2);
    registry.ApplyScriptBindings(types);
    if (!Step("script manager")) return false;

    // 13. Remote-call numbering.
    RemoteCallRegistry::Get().NumberDescriptors();
    if (!Step("remote calls")) return false;

    // 14. The selection-view manager belongs to the editor support.
    if (!Step("selection views")) return false;

    // 15. The platform configuration.
    LoadPlatformConfig();
    if (!Step("platform configuration")) return false;

    // 16. The content cache's settings go to the resource manager.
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
    ReportHeaps();
    if (!Step("memory statistics")) return false;

    // 24-29. Matching service, profiles, HTTP posters, downloadable content
    //        and the game configuration belong to modules not built yet.
    if (!Step("online services")) return false;

    // 30. Physics.
    if (!InitPhysics()) {
        gLogSys.Print(kLogError, "The physics system could not be started");
        return false;
    }
    Step("physics");

    return GetExitCode() == 0;
}

void ServerFramework::SelectLanguage() {
    String code;
    GetSystemLanguage(code);
    // Without language data of the content cache only "xx" and "en" remain.
    if (code.IsEmpty() || !(code == "xx")) code = String("en");
    if (!(gAppLanguage.Get() == "en")) code = gAppLanguage.Get();
    if (code == "xx") code = String("en");
    LanguageSelection selection;
    selection.mLanguage = Symbol(code.CStr());
    selection.mRegion = 0;
    selection.mCensored = false;
    selection.mVoiceLanguage = Symbol();
    selection.mVoiceLocalized = false;
    String system;
    GetSystemLanguage(system);
    selection.mSystemLanguage = Symbol(system.CStr());
    SetLanguage(selection);
}

void ServerFramework::LoadPlatformConfig() {
    const String path = gCmdLine.Config() && !gCmdLine.ConfigName().IsEmpty() ? gCmdLine.ConfigName()
                                                                               : String(kDefaultConfigPath);
    if (!IsSafeConfigPath(path)) {
        gLogSys.Print(kLogError, "Configuration path refused: %s", path.CStr());
        return;
    }
    LoadConfig(path);
}

// ---------------------------------------------------------------------------
// Start

bool ServerFramework::Start() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    gLogSys.Print(kLogDebug, "Registered types: %u", registry.GetTypeCount());
    if (GetExitCode() == 2) return false;

    if (gCmdLine.Test()) gLogSys.Print(kLogWarning, "No test runner in this build; \"-test\" is ignored");
    if (GetExitCode() == 2) return false;

    if (gCmdLine.Applet()) {
        Applet* applet = CreateApplet(gCmdLine.AppletName(), mApplet);
        if (!applet) return false;
        applet->Start(gCmdLine.AppletArgs());
        SetLevelTransition(true);
    } else if (gCmdLine.Server() && !gCmdLine.Editor()) {
        if (!mServer) gLogSys.Print(kLogInfo, "Dedicated server: no session module in this build");
    }
    // A smoke run of a frame with nothing to run (no applet, no session)
    // checks start-up and shutdown: it ends after its first frame.
    if (!IsClientFrame() && !mApplet.Get() && !mServer && IsSmokeRun()) {
        gLogSys.Print(kLogInfo, "Smoke run without a session: ending after the first frame");
        mEndAfterFirstFrame = true;
    }
    if (GetExitCode() == 2) return false;

    mFrameClock.Start();
    return GetExitCode() == 0;
}

// ---------------------------------------------------------------------------
// Shutdown

void ServerFramework::Shutdown() {
    if (GetExitCode() == 1) ReportHeaps();

    if (Applet* applet = ObjectCast<Applet>(mApplet.Get())) applet->Run();
    mApplet = SmartPtr<Object>();

    ReleaseGameConfig();
    RestoreTimerResolution();

    if (IsConfigReady()) ShutdownConfig();

    if (mServer) {
        mServer->Close(true, false);
        mServer = nullptr;
    }

    GameRulesEndOfFrame(*this);
    StopDirectoryWatch();
    ShutdownPhysics();
    Localization::Get().Shutdown();
    RemoteCallRegistry::Get().Shutdown();
    ScriptMgr::Get().Shutdown();
    if (mInitialised) {
        ObjectTypeRegistry::Get().Shutdown();
        ObjectTypeRegistry::Get().SetHooks(nullptr);
    }
    if (const ResourceMgrSeam& seam = GetResourceMgrSeam(); seam.shutdown) seam.shutdown();
    ShutdownCache();
    ReleaseJobMgr();

    mTrackedHeaps.Clear();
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
    if (Applet* applet = ObjectCast<Applet>(mApplet.Get())) {
        if (!applet->Update()) return false;
        String title;
        float progress = 0.0f;
        applet->GetStatus(title, progress);
        const int32 percent = GetAppletPercent(progress);
        if (percent != mLastAppletPercent) {
            mLastAppletPercent = percent;
            gLogSys.Print(kLogDebug, "%s", FormatAppletProgress(title, percent).CStr());
        }
    }

    // 3. Services: the session with this frame's delta.
    if (mServer) mServer->Update(mFrameDelta);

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

    // 9. Loading within the frame's budget.
    UpdateLoading();

    // 10. Presenting.
    if (rendered) Present();

    // 11. The frame cap.
    SleepToFrameCap();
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

void ServerFramework::SleepToFrameCap() {
    int32 mode = 2;
    float frameSeconds = 0.0f;
    GetFrameCap(mode, frameSeconds);
    if (mode != 1) return;
    for (;;) {
        const double left = double(frameSeconds) - mFrameClock.GetSeconds() - 0.001;
        const double ms = std::floor(left * 1000.0);
        if (!(ms > 0.0)) break;
        SleepAlertable(uint32(ms));
    }
}

void ServerFramework::FinishFrame() {
    if (IsIdle()) ++mFrameCounter;
    ReportHeaps();
    mFrameDelta = float(mFrameClock.GetSeconds());
    if (StatsMgr* stats = GetStatsMgr()) stats->Update(mFrameClock);
    if (mFrameCounter != 0) {
        RecordFrame(mFrameCounter);
        if (gClientProfileCaptureStartFrame != 0 && int32(mFrameCounter) == gClientProfileCaptureStartFrame)
            gClientDeltaTimeMode.Set(DM_FIXED);
        const int32 endFrame = gClientBenchmarkEndFrame > gClientProfileCaptureEndFrame
                                   ? gClientBenchmarkEndFrame.Get()
                                   : gClientProfileCaptureEndFrame.Get();
        if (endFrame != 0 && int32(mFrameCounter) == endFrame) SetExitCode(1);
    }
    ComputeFrameDelta();
    mFrameClock.Stop();
    mFrameClock.Reset();
    mFrameClock.Start();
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

void ServerFramework::ComputeFrameDelta() {
    float delta = mFrameDelta;
    mRealDelta = delta;
    switch (int32(gClientDeltaTimeMode)) {
        case DM_FIXED:
            delta = gDeltaSteppingDeltaTime;
            break;
        case DM_SLOMO:
            delta *= gSlomoFactor;
            if (gCinematicSlomo) delta *= gDeltaSlomoSpeedMultiplier;
            break;
        case DM_PAUSED:
            delta = 0.0f;
            break;
        case DM_FIXED_STEP:
            delta = gDeltaSteppingDeltaTime;
            gClientDeltaTimeMode.Set(DM_PAUSED);
            break;
        default:  // DM_NORMAL, DM_VIDEO_CAPTURE
            break;
    }
    if (mPaused) delta = 0.0f;
    delta *= gDeltaSpeedMultiplier;
    delta *= gTimeScale;
    if (delta < gDeltaMinDeltaTime) delta = gDeltaMinDeltaTime;
    if (delta > gDeltaMaxDeltaTime) delta = gDeltaMaxDeltaTime;
    mFrameDelta = delta;
}

double ServerFramework::GetLoadingBudget() const {
    double budget = GetFrameInterval() - 0.004 - mFrameClock.GetSeconds();
    if (budget <= 0.002) budget = 0.002;
    if (IsVideoPlaying()) budget = 0.001;
    return budget;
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
    Array<ScopedPath> changed;
    const bool any = TakeChangedFiles(changed);
    if (any && changed.Size() > 0) {
        if (mFileChangeState == 0) mFileChangeState = 1;
    } else if (mFileChangeState == 0) {
        return;
    }
    const ResourceMgrSeam& seam = GetResourceMgrSeam();
    if ((seam.isLoadBatchActive && seam.isLoadBatchActive()) || IsSaveGameBusy()) return;
    mFileChangeState = 0;
}

void ServerFramework::RecordFrame(uint32 frame) {
    if (gClientBenchmarkStartFrame != 0 && int32(frame) == gClientBenchmarkStartFrame) {
        mBenchmarkClock.Reset();
        mBenchmarkClock.Start();
        mBenchmarkFrameTimes.Clear();
        gClientDeltaTimeMode.Set(DM_FIXED);
    }
    if (mBenchmarkClock.IsRunning()) mBenchmarkFrameTimes.PushBack(float(mFrameClock.GetSeconds()));
    if (gClientBenchmarkEndFrame != 0 && int32(frame) == gClientBenchmarkEndFrame && mBenchmarkClock.IsRunning()) {
        mBenchmarkClock.Stop();
        double total = 0.0;
        for (uint32 i = 0; i < mBenchmarkFrameTimes.Size(); ++i) {
            gLogSys.Print(kLogInfo, "%u,%f", i, double(mBenchmarkFrameTimes[i]));
            total += mBenchmarkFrameTimes[i];
        }
        gLogSys.Print(kLogInfo, "Total Time: %f", total);
    }
}

bool ServerFramework::IsUntrackedHeapName(const char* name) {
    return !name || std::strcmp(name, "Test") == 0 || std::strcmp(name, "Tests") == 0 ||
           std::strcmp(name, "Unattributed") == 0;
}

void ServerFramework::TrackHeap(MemHeap* heap) {
    if (!heap || IsUntrackedHeapName(heap->mName)) return;
    for (uint32 i = 0; i < mTrackedHeaps.Size(); ++i)
        if (mTrackedHeaps[i] == heap) return;
    mTrackedHeaps.PushBack(heap);
}

void ServerFramework::ReportHeaps() {
    for (MemHeap* heap = GetHeapList(); heap; heap = heap->mNext) TrackHeap(heap);
    ResetHeapCounters();
}

// ---------------------------------------------------------------------------

bool ClientFrameworkStandIn::Tick() {
    const bool goOn = ServerFramework::Tick();
    if (goOn) {
        gLogSys.Print(kLogInfo, "The windowed client is not part of this build; ending after one frame");
        SetExitCode(1);
    }
    return false;
}
