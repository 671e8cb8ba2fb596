#include "App/Frame/ClientFramework.h"

#include <cstring>

#include "App/Frame/FrameProfileHost.h"
#include "App/Frame/FrameSettings.h"
#include "App/Frame/ServerLevels.h"
#include "App/System/CmdLine.h"
#include "App/System/SystemSettings.h"
#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/WindowSystem.h"
#include "Base/RunEnv.h"
#include "Base/Platform/Clock.h"
#include "Base/Timer.h"
#include "Base/Watchdog.h"
#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsSys.h"
#include "input/InputMgr.h"
#include "input/InputRecorder.h"
#include "net/HttpPoster.h"
#include "net/LanMatchingService.h"
#include "net/NetDriver.h"
#include "net/NullOnlineServices.h"
#include "net/SessionRequestQueue.h"
#include "session/Client.h"
#include "session/Session.h"
#include "tools/NullSelectionViewMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "world/Context.h"
#include "world/GameRules.h"
#include "world/HandleCast.h"
#include "world/WorldHeaps.h"

const char* const ClientFramework::kFileChangeMessage = "File system change detected: refreshing all packages";

namespace {

constexpr const char* kGraphicsSysTypePath = "/NE/Types/Drivers/GraphicsSysImpl";
constexpr double kWaitLimitSeconds = 60.0;

}  // namespace

String ClientFramework::LocalServerAddress() const {
    const NetDriver* driver = mServer ? ObjectCast<NetDriver>(mServer->GetDriver().Get()) : nullptr;
    if (!driver || !driver->CarriesConnections()) return String();
    const char* colon = std::strrchr(driver->GetAddress().CStr(), ':');
    String address("127.0.0.1");
    if (colon) address += colon;
    return address;
}

ClientFramework::ClientFramework() = default;

ClientFramework::~ClientFramework() {
    mClient = SmartPtr<Client>();
    mSoundSys = SmartPtr<SoundSys>();
    mGraphicsSys = SmartPtr<GraphicsSys>();
}

void ClientFramework::SetClientForTesting(const SmartPtr<Client>& client, const SmartPtr<GraphicsSys>& graphics) {
    mClient = client;
    mGraphicsSys = graphics;
    mGraphics = WeakPtr<Object>(SmartPtr<Object>(graphics));
}

bool ClientFramework::HasGraphics() const { return mGraphicsSys.Get() != nullptr; }

bool ClientFramework::IsVideoPlaying() const { return mGraphicsSys && mGraphicsSys->IsVideoPlaying(); }

double ClientFramework::GetFrameInterval() const {
    return mGraphicsSys ? double(mGraphicsSys->GetFrameInterval()) : ServerFramework::GetFrameInterval();
}

// ---------------------------------------------------------------------------
// Init

bool ClientFramework::Init(const String& arguments, TypeList& types) {
    if (!ServerFramework::Init(arguments, types) || GetExitCode() == 2) return false;
    if (gCmdLine.Client() && !PostInit()) return false;
    return GetExitCode() == 0;
}

SmartPtr<GraphicsSys> ClientFramework::CreateGraphicsSys() {
    DisplaySettings settings;
    FillDisplaySettings(settings);
    SmartPtr<Object> made = CreateObjectByTypePath(kGraphicsSysTypePath);
    SmartPtr<GraphicsSys> graphics = HandleCast<GraphicsSys>(made);
    if (!graphics) {
        gLogSys.Print(kLogError, "No graphics system (%s) could be made", kGraphicsSysTypePath);
        return SmartPtr<GraphicsSys>();
    }
    if (!graphics->Init(settings, true)) {
        gLogSys.Print(kLogError, "The graphics system could not start");
        return SmartPtr<GraphicsSys>();
    }
    return graphics;
}

bool ClientFramework::PostInit() {
    // 1. The graphics system.
    mGraphicsSys = CreateGraphicsSys();
    if (!mGraphicsSys) return false;
    if (GetExitCode() == 2) {
        mGraphicsSys = SmartPtr<GraphicsSys>();
        return false;
    }
    // 2. The server frame's weak handle, then the sound system.
    mGraphics = WeakPtr<Object>(SmartPtr<Object>(mGraphicsSys));
    mSoundSys = CreateSoundSys();
    // 3-4. The input source over the window's devices.
    mInput = CreateInputSource();
    if (!mInput || !mInput->Init(WindowSystem::GetNativeWindow(uint32(GetWindowHandle())))) {
        gLogSys.Print(kLogError, "The input could not start");
        mInput = SmartPtr<InputMgr>();
        return false;
    }
    if (GetExitCode() == 2) return false;
    // A playing recording holds back a soak run's reports until it moves on.
    if (gCmdLine.InputRec()) GetMonitor().SetReportRecorder(mInput.Get());
    SetFrameProfileHostInput(mInput);
    // 5-6. The Client, from its registered type.
    mGraphicsSys->LoadDriverObject();
    SmartPtr<Object> made = CreateObjectByTypePath(kClientTypePath);
    mClient = HandleCast<Client>(made);
    if (!mClient) {
        gLogSys.Print(kLogError, "No client session (%s) could be made", kClientTypePath);
        return false;
    }
    // 7. Its start.
    ClientInitArgs args;
    args.mFrame = this;
    args.mView = SelectionViewMgrSeam::Get().GetCurrentView();
    args.mGraphics = mGraphicsSys;
    args.mSound = mSoundSys;
    args.mInput = mInput;
    args.mRegionMgrType = String(kRegionMgrImplTypePath);
    args.mStatsPoster = mContent.mPoster.Get();
    if (!ChooseDemo(args.mDemoPath, args.mDemoPlayback)) return false;
    mDemoPlayback = args.mDemoPlayback;
    args.mOwnServerAddress = [](void* frame) {
        Server* server = static_cast<ClientFramework*>(frame)->GetServer();
        return server ? server->GetNetAddress() : String();
    };
    if (!mClient->Init(args)) {
        gLogSys.Print(kLogError, "The client session could not start");
        mClient = SmartPtr<Client>();
        return false;
    }
    mClient->FinishStartup();
    // A recorder starts with its device input off: it plays (or records)
    // from now on, except in the editor, which starts it itself.
    if (!gCmdLine.Editor()) mInput->EnableDeviceInput();
    return true;
}

bool ClientFramework::ChooseDemo(String& systemPath, bool& playback) const {
    systemPath = String();
    playback = false;
    if (!gCmdLine.Demo()) return true;
    // "-demo:<engine path>": recorded from the server named by
    // "-client:<address>", or played when no server is named.
    const String& file = gCmdLine.DemoFile();
    if (file.IsEmpty() || !IsContainedPath(file.CStr())) {
        gLogSys.Print(kLogError, "-demo: %s is refused: give an engine path that stays under the root folder",
                      file.CStr());
        SetExitCode(2);
        return false;
    }
    systemPath = MakeSystemPath(file);
    if (systemPath.IsEmpty()) {
        gLogSys.Print(kLogError, "-demo: %s is not a file under the root folder", file.CStr());
        SetExitCode(2);
        return false;
    }
    if (!gCmdLine.ConnectAddress().IsEmpty()) return true;
    if (gCmdLine.Server()) {
        gLogSys.Print(kLogWarning,
                      "-demo: %s ignored: record with -client:<address>, play with -client and no server",
                      file.CStr());
        systemPath = String();
        return true;
    }
    if (!Exists(systemPath)) {
        gLogSys.Print(kLogError, "-demo: %s does not exist", file.CStr());
        SetExitCode(2);
        return false;
    }
    playback = true;
    return true;
}

SmartPtr<InputMgr> ClientFramework::CreateInputSource() {
    if (!gCmdLine.InputRec()) return CreateInputMgr();
    // "-inputrec:<file>": an existing recording plays (looped in a soak run);
    // otherwise the run records into the file (stopped in the editor).
    const String path = MakeSystemPath(gCmdLine.InputRecFile());
    if (path.IsEmpty()) {
        gLogSys.Print(kLogError, "-inputrec: %s is not a file under the root folder", gCmdLine.InputRecFile().CStr());
        return SmartPtr<InputMgr>();
    }
    String error;
    SmartPtr<InputRecorder> recorder = CreateInputMgrForRecording(path, gCmdLine.Soak(), gCmdLine.Editor(), error);
    if (!recorder) {
        gLogSys.Print(kLogError, "-inputrec: %s", error.CStr());
        return SmartPtr<InputMgr>();
    }
    gLogSys.Print(kLogInfo, "Input: %s %s", recorder->GetRecorderModeValue() == kRecorderRecord ? "recording into"
                                                : recorder->GetRecorderModeValue() == kRecorderStop ? "ready to record into"
                                                                                                     : "playing",
                  path.CStr());
    return SmartPtr<InputMgr>(recorder);
}

bool ClientFramework::IsRecordingOver() const {
    return gCmdLine.InputRec() && mInput && !mLevelOpening && gCmdLine.Smoke() &&
           mInput->GetRecorderModeValue() == kRecorderStop;
}

// ---------------------------------------------------------------------------
// Start

bool ClientFramework::Start() {
    // Until the menus sign a player in, the client signs profile 0 in
    // itself, before any level (and its scripts) starts.
    if (mClient && !gCmdLine.Applet()) SignInAtStart();
    if (!ServerFramework::Start()) return false;
    if (mClient && !gCmdLine.Applet()) {
        if (gCmdLine.Editor()) {
            // The editor runs against a local server; without one in this
            // build the Client joins nothing. The wait is bounded: it also
            // ends on a non-zero exit status, an idle Client or after 60 s.
            Stopwatch waited;
            waited.Start();
            while (mServer && mServer->HasPendingWork()) {
                if (GetExitCode() != 0 || mClient->IsIdle() || waited.GetSeconds() > kWaitLimitSeconds) {
                    gLogSys.Print(kLogWarning, "The editor start stopped waiting for the local server");
                    break;
                }
                mClient->Update(0.1f);
                mServer->Update(0.1f);
                Platform::SleepMs(1);
            }
        } else if (gCmdLine.ConnectAddress() == "lan") {
            StartLanSearch();
        } else if (!gCmdLine.ConnectAddress().IsEmpty()) {
            mClient->Connect(gCmdLine.ConnectAddress(), false);
        } else if (mDemoPlayback) {
            // The demo stands in for the server (it answers for every address).
            mClient->Connect(String("0.0.0.0"), false);
        } else if (mServer && mServer->IsRunning()) {
            // The server of this process: its own port on this machine.
            mClient->Connect(LocalServerAddress(), true);
        }
    }
    if (GetExitCode() != 2 && GetEnableWatchdogSetting()) StartWatchdog();
    return GetExitCode() == 0;
}

void ClientFramework::SignInAtStart() {
    struct Outcome {
        bool answered = false;
        bool signedIn = false;
        static void Done(void* self, uint32 code) {
            Outcome* outcome = static_cast<Outcome*>(self);
            outcome->answered = true;
            outcome->signedIn = (code & 0xFFu) != 0;
        }
    };
    PlayerProfileMgr& profiles = PlayerProfileMgrSeam::Get();
    for (int32 attempt = 0; attempt < kSignInAttempts && !profiles.IsLoggedIn(); ++attempt) {
        Outcome outcome;
        profiles.LogIn(0, false, true, attempt % 4, &Outcome::Done, &outcome);
        for (int32 poll = 0; !outcome.answered && poll < kOnlineMaxPolls; ++poll) {
            if (GetExitCode() != 0) return;
            profiles.Update();
            if (!outcome.answered) Platform::SleepMs(uint32(kOnlinePollMilliseconds));
        }
        if (outcome.signedIn) break;
        for (int32 i = 0; i < kSignInRetryPolls && GetExitCode() == 0; ++i) {
            profiles.Update();
            Platform::SleepMs(uint32(kOnlinePollMilliseconds));
        }
    }
    if (!profiles.IsLoggedIn()) gLogSys.Print(kLogWarning, "Client: no player profile could be signed in");
}

// ---------------------------------------------------------------------------
// Joining a game of the local network ("-client:lan")

namespace {

// The search ended: every session found is logged and the first one joined.
void JoinFirstLanSession(void*, uint32 code) {
    MatchingService& matching = GetMatchingService();
    if ((code & 0xFF) == 0) {
        gLogSys.Print(kLogWarning, "Client: the LAN search failed");
        return;
    }
    const std::vector<MatchingServiceData::SessionPtr> results = matching.GetSearchResults();
    for (const MatchingServiceData::SessionPtr& session : results) {
        const auto* lan = dynamic_cast<const MatchingServiceData::WindowsSession*>(session.get());
        gLogSys.Print(kLogInfo, "Client: LAN session %s at %s:%u (%d of %d)", session->hostName.CStr(),
                      session->GetIpAddress().CStr(), lan ? unsigned(lan->port) : 0u, int(session->GetFilledSlots()),
                      int(session->settings.maxPlayers));
    }
    if (results.empty()) {
        gLogSys.Print(kLogInfo, "Client: no LAN session found");
        return;
    }
    matching.JoinSession(results.front(), false, nullptr, nullptr);
}

}  // namespace

void ClientFramework::StartLanSearch() {
    MatchingServiceData::SessionSearch search;
    search.matchType = kMatchLan;
    gLogSys.Print(kLogInfo, "Client: searching the LAN for sessions");
    GetMatchingService().FindSessionsEx(search, &JoinFirstLanSession, nullptr);
}

void ClientFramework::PerformSessionRequests() {
    SessionRequest request;
    while (SessionRequestQueueSeam::Get().Pop(request)) {
        switch (request.kind) {
        case kSessionRequestConnect:
        case kSessionRequestJoinLobby:
            gLogSys.Print(kLogInfo, "Client: joining the session at %s", request.text.CStr());
            if (mClient) mClient->Connect(request.text, request.flag);
            break;
        default:
            gLogSys.Print(kLogWarning, "Client: session request %d is not performed in this build", int(request.kind));
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// One frame

float ClientFramework::ComputeClientDelta(float serverDelta, int32 deltaMode, float dilation, float& mixerScale) {
    float delta = serverDelta;
    float slomo = 1.0f;
    if (deltaMode == DM_VIDEO_CAPTURE)
        delta = 1.0f / 30.0f;
    else if (deltaMode == DM_SLOMO)
        slomo = gSlomoFactor;
    const float speed = gDeltaSpeedMultiplier * slomo * gTimeScale;
    mixerScale = speed < 0.5f ? 0.5f : speed;
    delta *= dilation;
    if (delta < gDeltaMinDeltaTime) delta = gDeltaMinDeltaTime;
    if (delta > gDeltaMaxDeltaTime) delta = gDeltaMaxDeltaTime;
    return delta;
}

void ClientFramework::AnnounceFileChange() {
    if (mFileChangeState != 1 || !mClient) return;
    mFileChangeState = 2;
    mClient->AddMessage(String(kFileChangeMessage), 0);
}

bool ClientFramework::Tick() {
    KickWatchdog();
    AnnounceFileChange();
    if (mClient) {
        mClient->Update(mClock.GetFrameDelta());
        PlayerProfileMgrSeam::Get().Update();
        // Sound: no sound system in this build (CreateSoundSys gives none).
    }
    if (!ServerFramework::Tick()) return false;
    PerformSessionRequests();
    // A recorded smoke run ends once its recording has played.
    if (IsRecordingOver()) {
        gLogSys.Print(kLogInfo, "Input: the recording has played; the run ends");
        return false;
    }
    if (mClient && mClient->IsDemoPlaybackOver()) {
        gLogSys.Print(kLogInfo, "Client: the demo has played; the run ends");
        return false;
    }
    // The next frame's delta with the client's own rules.
    float mixerScale = 1.0f;
    const float dilation = mClient ? mClient->GetTimeDilation() : 1.0f;
    if (mClient)
        mClock.SetFrameDelta(ComputeClientDelta(mClock.GetFrameDelta(), int32(gClientDeltaTimeMode), dilation,
                                                mixerScale));
    return true;
}

bool ClientFramework::RenderFrame() {
    if (!mGraphicsSys) return false;
    if (mGraphicsSys->IsVideoPlaying()) {
        mGraphicsSys->Render(0.0f, 0);
        return true;
    }
    // The Client draws its player's view; when it drew nothing, the default
    // pass (the frame cap then holds the client at 15 frames a second).
    if (mClient && IsWindowShown() && mClient->Render()) return true;
    mGraphicsSys->Render(0.0f, 0);
    return false;
}

void ClientFramework::Present() {
    if (mGraphicsSys) mGraphicsSys->Present();
}

void ClientFramework::GetFrameCap(int32& mode, float& frameSeconds) {
    const float rate = gGraphicsMaxFrameRate;
    const float capped = rate > 0.0f ? 1.0f / rate : 0.0f;
    if (IsServerBusy() || IsServerReady() || IsClientStateB() || PlayerProfileMgrSeam::Get().IsBusy() ||
        IsVideoPlaying()) {
        mode = 1;
        frameSeconds = capped;
        return;
    }
    mode = gGraphicsFrameCapMode;
    if (mode == FCM_AUTO) {
        // The display paces the frames when presenting waits for its
        // vertical sync; otherwise (no display, sync off) the cap does, so a
        // headless client does not spin a core.
        const bool displayPaced = mGraphicsSys && mGraphicsSys->IsVSyncEnabled();
        mode = displayPaced ? 2 : 1;
        frameSeconds = displayPaced ? 0.0f : capped;
    } else if (mode == FCM_ON) {
        frameSeconds = capped;
    } else {
        frameSeconds = 0.0f;
    }
}

bool ClientFramework::IsLevelOpen() const {
    return ServerFramework::IsLevelOpen() && (!mClient || mClient->IsInLevel() || mClient->IsIdle());
}

void ClientFramework::SetLevelTransition(bool opening) {
    if (opening == mLevelOpening) return;
    ServerFramework::SetLevelTransition(opening);
}

void ClientFramework::StopSession() { ServerFramework::StopSession(); }

void ClientFramework::CloseSession(bool save, bool silent) {
    mClosingSession = true;
    if (mClient && !mClient->IsIdle()) {
        // A local server needs no time to see the client go.
        const double limit = 0.01;
        double waited = 0.0;
        while (!mClient->IsIdle() && waited < limit && GetExitCode() != 2) {
            Platform::SleepMs(9);
            if (mServer) mServer->Update(0.01f);
            mClient->Update(0.01f);
            waited += 0.01;
        }
    }
    ServerFramework::CloseSession(save, silent);
    if (mGraphicsSys) mGraphicsSys->ClearScene();
    mClosingSession = false;
}

// ---------------------------------------------------------------------------
// Shutdown

void ClientFramework::Shutdown() {
    if (mGraphicsSys) mGraphicsSys->BeginLoadingMode();
    StopWatchdog();
    MatchingServiceSeam::Get().Shutdown();
    if (mClient) {
        mClient->Shutdown();
        mClient = SmartPtr<Client>();
        mGraphics = WeakPtr<Object>();
    }
    if (mServer) {
        if (SessionWorld* world = mServer->GetWorld()) world->SetGraphicsSys(SmartPtr<GraphicsSys>());
    }
    // A recording is written out when its input source shuts down.
    if (mInput) {
        GetMonitor().SetReportRecorder(nullptr);
        SetFrameProfileHostInput(SmartPtr<InputMgr>());
        mInput->Shutdown();
        mInput = SmartPtr<InputMgr>();
    }
    mSoundSys = SmartPtr<SoundSys>();
    mGraphicsSys = SmartPtr<GraphicsSys>();
    ServerFramework::Shutdown();
}
