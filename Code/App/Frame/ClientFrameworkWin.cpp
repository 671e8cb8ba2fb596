#include "App/Frame/ClientFrameworkWin.h"

#include <cstring>

#include "App/Frame/FrameSettings.h"
#include "App/Frame/ServerLevels.h"
#include "App/System/CmdLine.h"
#include "App/WinRes/WinPlatform.h"
#include "App/WinRes/WinRect.h"
#include "Base/Job.h"
#include "Base/Log.h"
#include "Base/Platform/Cpuid.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/Signals.h"
#include "Base/Platform/WindowSystem.h"
#include "Base/RunEnv.h"
#include "Base/Timer.h"
#include "Base/Watchdog.h"
#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsSys.h"
#include "net/NullOnlineServices.h"
#include "resources/ResourceMgr.h"
#include "session/Client.h"
#include "session/Session.h"
#include "tools/NullSelectionViewMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "ui/Localization.h"
#include "sound/SoundSys.h"
#include "world/Context.h"
#include "world/HandleCast.h"
#include "world/GameRules.h"

bool gFullScreen = false;

const char* const ClientFrameworkWin::kAlreadyRunningMessage = "Another copy of Gravenhold is already running!";
const char* const ClientFrameworkWin::kFullScreenRefusedMessage =
    "Cannot go to full-screen when Novaspire Editor is enabled.";
const char* const ClientFrameworkWin::kRefreshLockName = "Novaspire_Refresh";

namespace {

constexpr const char* kStartLevelName = "/Temp/NewLevel/Untitled.level";

}  // namespace

ClientFrameworkWin::ClientFrameworkWin() {
    mMenu.mItems[0] = MainMenuModel::Item{"&Quit", 8};
    mMenu.mItemCount = 1;
    mResumeAllowed = true;
    mWindowBusy = true;
}

ClientFrameworkWin::~ClientFrameworkWin() {
    mWindowPlacement = SmartPtr<Object>();
    mFoundFiles.Clear();
    if (mVideoStarted) WindowSystem::Stop();
}

WinRect* ClientFrameworkWin::GetWindowPlacement() const { return ObjectCast<WinRect>(mWindowPlacement.Get()); }

void ClientFrameworkWin::SetWindowPlacement(const SmartPtr<Object>& placement) { mWindowPlacement = placement; }

// ---------------------------------------------------------------------------
// Init and start

bool ClientFrameworkWin::Init(const String& arguments, TypeList& types) {
    // 1-2. The single-copy guard: one lock per root folder.
    String lockName(GetRootDir());
    const bool allowMultiple = std::strstr(arguments.CStr(), "-allowmultiple") != nullptr;
    if (!mInstanceLock.TryAcquire(lockName) && !allowMultiple) {
        String message;
        GetAlreadyRunningMessage(message);
        gLogSys.Print(kLogError, "%s", message.CStr());
        return false;
    }
    // 3-6. The refresh lock is taken per refresh; OLE, controls and the
    //      rich-edit library have no counterpart here.
    // 7. The chain below.
    if (!ClientFramework::Init(arguments, types)) return false;
    return true;
}

bool ClientFrameworkWin::PostInit() {
    // 1. Keep the display awake while the client runs.
    if (!mVideoStarted && WindowSystem::Start()) mVideoStarted = true;
    WindowSystem::KeepDisplayAwake(true);
    // The monitors the window placements are kept on come from the displays.
    if (mVideoStarted) {
        WinPlatform::Monitor monitors[8];
        uint32 count = 0;
        const int32 displays = WindowSystem::GetDisplayCount();
        for (int32 i = 0; i < displays && count < 8; ++i) {
            WindowSystem::Rect area, work;
            if (!WindowSystem::GetDisplayBounds(i, area)) continue;
            if (!WindowSystem::GetDisplayUsableBounds(i, work)) work = area;
            monitors[count].mArea = WinRectI{area.x, area.y, area.x + area.w, area.y + area.h};
            monitors[count].mWorkArea = WinRectI{work.x, work.y, work.x + work.w, work.y + work.h};
            monitors[count].mPrimary = count == 0;
            ++count;
        }
        if (count != 0) WinPlatform::SetMonitors(monitors, count);
    }
    // 2. Graphics, sound, the session.
    if (!ClientFramework::PostInit() || mMainWindow == 0) return false;
    // 3-4. No splash screen and no overlay callbacks in this build.
    return true;
}

bool ClientFrameworkWin::Start() {
    PumpMessages();
    if (mMainWindow != 0 && !gCmdLine.Editor()) {
        WinRect* placement = GetWindowPlacement();
        WindowSystem::Show(mMainWindow,
                           placement && placement->mMaximized ? WindowSystem::ShowMode::kMaximize
                                                              : WindowSystem::ShowMode::kShow);
    }
    PumpMessages();
    if (!ClientFramework::Start()) return false;
    return true;
}

// ---------------------------------------------------------------------------
// One frame

bool ClientFrameworkWin::Tick() {
    // 1. A requested change of the display mode.
    CheckDisplayMode();
    // 2-3. While the window is in the background the game stays paused.
    const bool focused = mMainWindow != 0 && WindowSystem::HasFocus(mMainWindow);
    if (mClient && !focused) {
        if (Context* world = mClient->GetWorld()) {
            if (RegionMgr* region = world->GetRegionMgr()) {
                SmartPtr<Object> rulesObject = region->GetGameRules();
                GameRules* rules = ObjectCast<GameRules>(rulesObject.Get());
                if (rules && !rules->IsPauseMenuShowing() && MatchingServiceSeam::Get().GetState() == 0)
                    OnActivate(false);
            }
        }
    }
    // 5. The window's messages.
    PumpMessages();
    // 7. The content-file search, once there are resources or a scan was
    //    asked for.
    const ResourceMgr& resources = ResourceMgr::Get();
    if (resources.GetEntryCount() != 0 || resources.GetScanRequestCount() != 0) {
        StartFindingResourceFiles();
        DrainFoundFiles();
    }
    // 8. Releases the job's counter once the job has finished.
    if (mFindFilesCounter) GetJobMgr()->WaitCounter(mFindFilesCounter, 0);
    // 9. The shared client frame step.
    return ClientFramework::Tick();
}

namespace {

// Which window message a window-system event is (0: none).
struct Translated {
    uint32 message = 0;
    uint64 wParam = 0;
    int64 lParam = 0;
};

int64 PackSize(int32 low, int32 high) { return int64((uint32(high) & 0xFFFF) << 16 | (uint32(low) & 0xFFFF)); }

}  // namespace

void ClientFrameworkWin::ConstrainResize(uint32 window) {
    // The window system reports a resize only once it happened: with Ctrl
    // held the new size is brought to 16:9 as if the bottom-right corner was
    // dragged.
    if (window == 0 || window != mMainWindow || WindowSystem::IsMaximized(window)) return;
    WindowSystem::Rect outer, inner;
    if (!WindowSystem::GetWindowRect(window, outer) || !WindowSystem::GetClientRect(window, inner)) return;
    SizingRect dragged{outer.x, outer.y, outer.x + outer.w, outer.y + outer.h};
    if (!WindowProc(WM_SIZING, WMSZ_BOTTOMRIGHT, int64(reinterpret_cast<intptr_t>(&dragged)))) return;
    const int32 width = dragged.right - dragged.left - (outer.w - inner.w);
    const int32 height = dragged.bottom - dragged.top - (outer.h - inner.h);
    if (width != inner.w || height != inner.h) WindowSystem::SetClientSize(window, width, height);
}

void ClientFrameworkWin::PumpMessages() {
    BeginLongOperation();
    WindowSystem::Event event;
    while (WindowSystem::PollEvent(event)) {
        Translated t;
        switch (event.kind) {
            case WindowSystem::EventKind::kClose: t.message = WM_CLOSE; break;
            case WindowSystem::EventKind::kFocusGained:
                WindowProc(WM_ACTIVATE, WA_ACTIVE, 0);
                t.message = WM_SETFOCUS;
                break;
            case WindowSystem::EventKind::kFocusLost:
                WindowProc(WM_ACTIVATE, WA_INACTIVE, 0);
                t.message = WM_KILLFOCUS;
                break;
            case WindowSystem::EventKind::kSizeChanged:
                ConstrainResize(event.window);
                t = {WM_SIZE, WindowSystem::IsMaximized(event.window) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     PackSize(event.a, event.b)};
                break;
            case WindowSystem::EventKind::kMinimized: t = {WM_SIZE, SIZE_MINIMIZED, 0}; break;
            case WindowSystem::EventKind::kMaximized:
            case WindowSystem::EventKind::kRestored: {
                WindowSystem::Rect r;
                WindowSystem::GetClientRect(event.window, r);
                t = {WM_SIZE, event.kind == WindowSystem::EventKind::kMaximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     PackSize(r.w, r.h)};
                break;
            }
            case WindowSystem::EventKind::kExposed: t.message = WM_PAINT; break;
            case WindowSystem::EventKind::kMouseMove: t = {WM_MOUSEMOVE, 0, PackSize(event.a, event.b)}; break;
            case WindowSystem::EventKind::kButtonDown:
            case WindowSystem::EventKind::kButtonUp: {
                const bool down = event.kind == WindowSystem::EventKind::kButtonDown;
                const uint32 messages[3][2] = {{WM_LBUTTONUP, WM_LBUTTONDOWN},
                                               {WM_MBUTTONUP, WM_MBUTTONDOWN},
                                               {WM_RBUTTONUP, WM_RBUTTONDOWN}};
                t = {messages[event.button - 1][down ? 1 : 0], 0, PackSize(event.a, event.b)};
                break;
            }
            case WindowSystem::EventKind::kQuit: t.message = WM_QUIT; break;
            default: break;
        }
        if (t.message == 0) continue;
        if (event.window != 0 && event.window != mMainWindow) continue;  // not ours
        MainWindowProc(mMainWindow, t.message, t.wParam, t.lParam);
    }
    EndLongOperation();
}

// ---------------------------------------------------------------------------
// Shutdown

void ClientFrameworkWin::Shutdown() {
    // 1. The display may sleep again.
    WindowSystem::KeepDisplayAwake(false);
    // 3-4. The finding job, then every record still queued.
    WaitForFindJob();
    mFoundFiles.Clear();
    // 5. The placement in force is saved.
    mWindowBusy = true;
    if (WinRect* placement = GetWindowPlacement()) placement->Save();
    // 6. The session's shutdown step.
    if (mClient) mClient->Shutdown();
    // 7. The window goes with the graphics system.
    if (mMainWindow != 0) {
        WindowSystem::Show(mMainWindow, WindowSystem::ShowMode::kHide);
        if (mClient) {
            mClient = SmartPtr<Client>();
            mGraphics = WeakPtr<Object>();
        }
        mGraphicsSys = SmartPtr<GraphicsSys>();
        if (mMainWindow != 0) WindowSystem::DestroyWindow(mMainWindow);
        mMainWindow = 0;
    }
    // 8. The placements.
    mWindowPlacement = SmartPtr<Object>();
    mFullScreenPlacement = SmartPtr<Object>();
    mWindowedPlacement = SmartPtr<Object>();
    // 10. The chain below.
    ClientFramework::Shutdown();
    // 11. The locks.
    mRefreshLock.Release();
    mInstanceLock.Release();
    if (mVideoStarted) {
        WindowSystem::Stop();
        mVideoStarted = false;
    }
}

// ---------------------------------------------------------------------------
// The window's description and small services

void ClientFrameworkWin::FillDisplaySettings(DisplaySettings& out) {
    GetWindowTitle(out.mTitle);
    out.mWidth = GetFullScreenSizeX();
    out.mHeight = GetFullScreenSizeY();
    out.mColorBits = gGraphicsBitsPerPixel;
    if (gFullScreen) {
        out.mPosX = 0;
        out.mPosY = 0;
    } else {
        // Centred on the primary screen; a window wider or taller than the
        // screen starts at its edge.
        WinRectI screen{0, 0, 1920, 1080};
        if (mVideoStarted) {
            WindowSystem::Rect r;
            if (WindowSystem::GetDisplayBounds(0, r)) screen = WinRectI{r.x, r.y, r.x + r.w, r.y + r.h};
        }
        const int32 x = (screen.Width() - out.mWidth) / 2;
        const int32 y = (screen.Height() - out.mHeight) / 2;
        out.mPosX = screen.left + (x > 0 ? x : 0);
        out.mPosY = screen.top + (y > 0 ? y : 0);
    }
    out.mWindowed = !gFullScreen;
    out.mNoVisibleWindow = !gCmdLine.Client();
    out.mWindowProc = &ClientFrameworkWin::MainWindowProc;
    out.mCreateParam = this;
    out.mIcon = 101;
}

SmartPtr<SoundSys> ClientFrameworkWin::CreateSoundSys() {
    // No sound system is part of this build: the client runs without sound.
    constexpr const char* kSoundSysTypePath = "/NE/Types/Drivers/SoundSysImpl";
    if (!ObjectTypeRegistry::Get().FindType(String(kSoundSysTypePath))) return SmartPtr<SoundSys>();
    return HandleCast<SoundSys>(CreateObjectByTypePath(kSoundSysTypePath));
}

void ClientFrameworkWin::GetWindowTitle(String& out) const {
    Localization::Get().Translate(String("Menu/ProjectName"), out);
}

void ClientFrameworkWin::GetAlreadyRunningMessage(String& out) const { out = String(kAlreadyRunningMessage); }

const MainMenuModel& ClientFrameworkWin::LoadMainMenu() const { return mMenu; }

void ClientFrameworkWin::GetSystemLanguage(String& out) const {
    // The online service's game language is not known without it.
    out = String();
}

void ClientFrameworkWin::GetStartLevelName(String& out) const {
    out = gCmdLine.Stripped() ? String() : String(kStartLevelName);
}

bool ClientFrameworkWin::WriteStartLevel(const String& systemPath) {
    const int32 slash = systemPath.FindLastChar('/');
    if (slash <= 0) return false;
    CreateDirectoryPath(systemPath);
    const String folder = systemPath.Substr(0, uint32(slash));
    if (!IsDirectory(folder)) return false;
    if (Exists(systemPath) && IsReadOnly(systemPath)) return false;
    // The companion folder (the path without its extension) starts empty.
    const int32 dot = systemPath.FindLastChar('.');
    if (dot > slash) {
        const String companion = systemPath.Substr(0, uint32(dot));
        if (IsDirectory(companion)) DeleteDirectoryTree(companion);
        CreateSingleDirectory(companion);
    }
    StringStream text;
    text << "[Level]\nVersion=" << 40 << "\n\n";
    FileHandle file = OpenFile(systemPath, 1);
    if (!file) return false;
    const bool written = WriteFileExact(file, text.CStr(), text.Length());
    Platform::CloseFile(file);
    if (!written) {
        DeleteFileForced(systemPath);
        return false;
    }
    return Exists(systemPath);
}

ObjectType* ClientFrameworkWin::FindStartLevel() const {
    String name;
    GetStartLevelName(name);
    if (name.IsEmpty()) return nullptr;
    if (!WriteStartLevel(MakeSystemPath(name))) return nullptr;
    ResourceMgr::Get().RegisterFoundFile(name, false);
    return ClientFramework::FindStartLevel();
}

bool ClientFrameworkWin::IsWindowShown() {
    if (mMainWindow == 0) return false;
    return WindowSystem::IsShown(mMainWindow) && !WindowSystem::IsMinimized(mMainWindow);
}

void ClientFrameworkWin::SetLevelTransition(bool opening) {
    if (opening == mLevelOpening) return;
    ClientFramework::SetLevelTransition(opening);
    // The window has no menu to gray.
}

bool ClientFrameworkWin::CheckResourceLimits(uint64 workingSetBytes, uint32 openHandles) {
    if (mWorkingSetBaseline == ~uint64(0)) {
        mWorkingSetBaseline = workingSetBytes;
        return false;
    }
    // 64-bit arithmetic: a baseline near the top of 32 bits does not wrap.
    const bool memory = workingSetBytes > mWorkingSetBaseline + 0x8FFFFFFFull;
    const bool handles = openHandles > 5000;
    if (memory || handles) {
        mMonitor.DumpUsageReports();
        return true;
    }
    return false;
}

void ClientFrameworkWin::CheckProcessLimits() {
    Platform::MemoryStatus memory{};
    Platform::GetMemoryStatus(memory);
    CheckResourceLimits(memory.processResident, Platform::CountOpenHandles());
}

bool ClientFrameworkWin::RefreshPackages() {
    // One process of the machine refreshes at a time; the others try again
    // on a later frame.
    if (!mRefreshLock.TryAcquire(String(kRefreshLockName))) return false;
    if (mGraphicsSys) mGraphicsSys->BeginLoadingMode();
    BeginLongOperation();
    const bool refreshed = ClientFramework::RefreshPackages();
    EndLongOperation();
    mRefreshLock.Release();
    if (mGraphicsSys) mGraphicsSys->EndLoadingMode();
    return refreshed;
}

void ClientFrameworkWin::RunQuitCommand() {
    ++mQuitCommands;
    SetExitCode(1);
}

// ---------------------------------------------------------------------------
// The content-file search

double ClientFrameworkWin::ComputeDrainBudget(double frameSeconds, bool editorView) {
    const double target = editorView ? 0.05 : double(1.0f / 60.0f);
    const double minimum = editorView ? 0.01 : 0.001;
    const double budget = target - frameSeconds;
    return budget > minimum ? budget : minimum;
}

void ClientFrameworkWin::StartFindingResourceFiles() {
    ResourceMgr& resources = ResourceMgr::Get();
    if (mFindJobRunning && resources.IsSearchFinished()) mFindJobRunning = false;
    const uint32 count = resources.GetEntryCount();
    const uint32 requests = resources.GetScanRequestCount();
    if (mLastResourceCount != 0 && mFindJobRunning) {
        mLastResourceCount = count;
        mLastScanRequests = requests;
        return;
    }
    if (count == mLastResourceCount && requests == mLastScanRequests) return;
    mFindJobRunning = true;
    mLastResourceCount = count;
    mLastScanRequests = requests;
    // A new scan: nothing found yet, nothing handed over yet.
    resources.SetSearchFinished(false);
    resources.SetFoundFilesRegistered(false);
    const JobType* type = FindJobType(kFindAllResourcesJobName);
    if (!type) {
        gLogSys.Print(kLogError, "The job type %s is not registered", kFindAllResourcesJobName);
        resources.SetSearchFinished(true);
        return;
    }
    JobMgr* jobs = GetJobMgr();
    if (mFindFilesCounter) jobs->Wait(mFindFilesCounter);
    mFindFilesCounter = jobs->AllocCounter();
    const uint64 queue = uint64(reinterpret_cast<uintptr_t>(&mFoundFiles));
    jobs->Submit(mFindFilesCounter, type, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, &queue);
}

void ClientFrameworkWin::DrainFoundFiles() {
    ResourceMgr& resources = ResourceMgr::Get();
    if (resources.AreFoundFilesRegistered()) return;
    const double used = mFrameTimeForTesting >= 0.0 ? mFrameTimeForTesting : mClock.GetSeconds();
    const Deadline deadline{float(ComputeDrainBudget(used, false))};
    // The clock is read before each group of records; the queue takes its
    // lock only when the reader moves on to the next page of records.
    constexpr uint32 kGroup = 32;
    while (!deadline.HasPassed()) {
        // The queue is drained only once it is seen empty after the job
        // said it had finished.
        const bool finished = resources.IsSearchFinished();
        for (uint32 i = 0; i < kGroup; ++i) {
            const FoundFileRecord* record = mFoundFiles.Pop();
            if (!record) {
                if (finished) resources.SetFoundFilesRegistered(true);
                return;
            }
            if (!record->IsStatus())
                resources.RegisterFoundFile(String::Borrow(record->RelativeText(), record->mRelativeLength), false);
            else
                gLogSys.Print(kLogInfo, "%s", record->RelativeText());
        }
    }
}

void ClientFrameworkWin::WaitForFindJob() {
    if (mFindFilesCounter) GetJobMgr()->Wait(mFindFilesCounter);
    mFindFilesCounter = nullptr;
}
