// The main window's procedure, focus, power and overlay handling of the
// desktop client frame.
#include <cmath>
#include <cstring>

#include "App/Frame/ClientFrameworkWin.h"
#include "App/WinRes/WinRect.h"
#include "Base/Log.h"
#include "Base/Platform/WindowSystem.h"
#include "Base/RunEnv.h"
#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsSys.h"
#include "input/InputMgr.h"
#include "net/NullOnlineServices.h"
#include "session/Client.h"
#include "world/Context.h"
#include "world/GameRules.h"

namespace {

// The frame of each main window, looked up by the procedure (the window's
// user data).
struct WindowFrame {
    uint64 window;
    ClientFrameworkWin* frame;
};
WindowFrame sWindowFrames[4];

ClientFrameworkWin* FrameOf(uint64 window) {
    for (const WindowFrame& entry : sWindowFrames)
        if (entry.window == window && entry.frame) return entry.frame;
    return nullptr;
}

void SetFrameOf(uint64 window, ClientFrameworkWin* frame) {
    for (WindowFrame& entry : sWindowFrames) {
        if (entry.window == window || (frame && !entry.frame)) {
            entry.window = frame ? window : 0;
            entry.frame = frame;
            if (frame) return;
        }
    }
}

GameRules* RulesOf(const SmartPtr<Object>& object) { return ObjectCast<GameRules>(object.Get()); }

}  // namespace

int64 ClientFrameworkWin::MainWindowProc(uint64 window, uint32 message, uint64 wParam, int64 lParam) {
    ClientFrameworkWin* frame = nullptr;
    if (message == WM_CREATE) {
        const WindowCreateRecord* record = reinterpret_cast<const WindowCreateRecord*>(intptr_t(lParam));
        frame = record ? static_cast<ClientFrameworkWin*>(record->mCreateParam) : nullptr;
        if (frame) {
            SetFrameOf(window, frame);
            frame->mMainWindow = uint32(window);
            WindowSystem::SetMinimumClientSize(uint32(window), 160, 120);
        }
    } else {
        frame = FrameOf(window);
    }
    switch (message) {
        case WM_POWERBROADCAST:
            if (wParam == PBT_APMQUERYSUSPEND) return kBroadcastQueryDeny;
            if (frame && (wParam == PBT_APMSUSPEND || wParam == PBT_APMSTANDBY)) frame->OnSuspend();
            if (frame && (wParam == PBT_APMRESUMECRITICAL || wParam == PBT_APMRESUMESUSPEND))
                frame->ResetDeviceAfterResume();
            return 0;
        case WM_POWER:
            if (wParam == PWR_SUSPENDREQUEST) return kPowerFail;
            if (frame && (wParam == PWR_SUSPENDRESUME || wParam == PWR_CRITICALRESUME)) frame->ResetDeviceAfterResume();
            return 0;
        default: break;
    }
    if (!frame) return 0;
    const bool handled = frame->WindowProc(message, wParam, lParam);
    if (message == WM_DESTROY) SetFrameOf(window, nullptr);
    return handled ? 0 : 1;  // 1: left to the default processing
}

bool ClientFrameworkWin::WindowProc(uint32 message, uint64 wParam, int64 lParam) {
    Client* client = mClient.Get();
    const bool editor = client && client->IsEditorActive();
    if (editor && client->EditorWindowMessage(message, wParam, lParam)) return true;
    GraphicsSys* graphics = client ? client->GetGraphicsSys() : nullptr;
    const bool windowed = graphics && graphics->GetDisplaySettings().mWindowed;

    switch (message) {
        case WM_DESTROY:
            mMainWindow = 0;
            return false;

        case WM_SIZE: {
            if (wParam == SIZE_MINIMIZED) return true;
            if (!client || mWindowBusy) return false;
            WinRect* placement = GetWindowPlacement();
            if (placement) {
                if (wParam == SIZE_RESTORED && WindowSystem::IsMaximized(mMainWindow)) placement->SetMaximized(false);
                if (!placement->mMaximized && wParam == SIZE_MAXIMIZED) placement->SetMaximized(true);
                if (placement->mMaximized && wParam != SIZE_MAXIMIZED) placement->SetMaximized(false);
            }
            if (windowed) {
                WindowSystem::Rect outer, inner;
                if (wParam != SIZE_MAXIMIZED && placement && WindowSystem::GetWindowRect(mMainWindow, outer) &&
                    WindowSystem::GetClientRect(mMainWindow, inner)) {
                    if (outer.x != placement->mPosX || outer.y != placement->mPosY)
                        placement->SetPosition(outer.x, outer.y);
                    if (inner.w != placement->mSizeX || inner.h != placement->mSizeY)
                        placement->SetSize(inner.w, inner.h);
                }
                int32 width = int32(lParam & 0xFFFF);
                int32 height = int32((lParam >> 16) & 0xFFFF);
                if (WindowSystem::GetClientRect(mMainWindow, inner)) {
                    width = inner.w;
                    height = inner.h;
                }
                client->SetClientSize(width, height);
                if (editor) client->EditorClientSize(mMainWindow, width, height, mWindowBusy);
            }
            return false;
        }

        case WM_ACTIVATE:
            if ((wParam & 0xFFFF) == WA_INACTIVE) return OnActivate(false);
            if (!client || mMainWindow == 0) return false;
            if (WantsInputCapture((wParam & 0xFFFF) == WA_CLICKACTIVE) && client->mInputMgr)
                client->mInputMgr->Activate();
            return true;

        case WM_SETFOCUS: return OnActivate(!(client && editor));
        case WM_KILLFOCUS: return OnActivate(false);

        case WM_PAINT:
            if (!mWindowBusy) return false;
            WindowSystem::Fill(mMainWindow, 128, 128, 128);
            return true;

        case WM_CLOSE:
            // The close box asks to quit unless a modal screen is up.
            if (client && client->GetLockCount() != 0) return true;
            RunQuitCommand();
            return true;

        case WM_QUIT:
            SetExitCode(1);
            return true;

        case WM_ACTIVATEAPP: return graphics && graphics->GetDisplaySettings().mWindowed == !gFullScreen;

        case WM_GETMINMAXINFO:
            if (mWindowBusy || !windowed) return false;
            WindowSystem::SetMinimumClientSize(mMainWindow, 160, 120);
            return true;

        case WM_NOTIFY: return true;
        case WM_COMMAND: return false;

        case WM_MOUSEMOVE: return true;
        case WM_LBUTTONDOWN:
            if (WantsInputCapture(true) && client && client->mInputMgr) client->mInputMgr->Activate();
            [[fallthrough]];
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            if (client && !gFullScreen && !editor && IsCursorInClient() && WindowSystem::HasFocus(mMainWindow) &&
                client->mInputMgr && !client->mInputMgr->IsActive(true))
                client->mInputMgr->Activate();
            return true;

        case WM_ENTERMENULOOP: return true;

        case WM_SIZING: {
            const bool control = mControlDownForTesting >= 0 ? mControlDownForTesting != 0
                                                             : WindowSystem::IsControlKeyDown();
            if (!control) return false;
            SizingRect* dragged = reinterpret_cast<SizingRect*>(intptr_t(lParam));
            WindowSystem::Rect outer, inner;
            if (!dragged) return false;
            int32 frameWidth = 0;
            int32 frameHeight = 0;
            if (WindowSystem::GetWindowRect(mMainWindow, outer) && WindowSystem::GetClientRect(mMainWindow, inner)) {
                frameWidth = outer.w - inner.w;
                frameHeight = outer.h - inner.h;
            }
            ConstrainSizingTo16x9(*dragged, frameWidth, frameHeight, uint32(wParam));
            return true;
        }

        case WM_ENTERSIZEMOVE:
            mWindowBusy = true;
            return true;

        case WM_EXITSIZEMOVE: {
            mWindowBusy = false;
            WindowSystem::Rect inner;
            if (WindowSystem::GetClientRect(mMainWindow, inner))
                WindowProc(WM_SIZE, SIZE_RESTORED, int64((uint32(inner.h) & 0xFFFF) << 16 | (uint32(inner.w) & 0xFFFF)));
            return true;
        }

        case WM_WTSSESSION_CHANGE:
            if (wParam == WTS_SESSION_LOCK) ResetDeviceAfterResume();
            return false;

        case WM_USER + 3: {
            if (!graphics) return false;
            const uint32 word = uint32(wParam);
            float convergence;
            const uint32 bits = uint32(uint64(lParam));
            std::memcpy(&convergence, &bits, sizeof(convergence));
            graphics->SetStereoParams((word & 0xFFFF) != 0, float(word >> 16) * 0.0015259022f, convergence);
            return true;
        }

        default: return false;
    }
}

bool ClientFrameworkWin::WantsInputCapture(bool clicked) const {
    if (!mClient || mClient->IsEditorActive()) return false;
    if (gFullScreen) return true;
    return clicked && IsCursorInClient();
}

bool ClientFrameworkWin::IsCursorInClient() const {
    int32 x = 0;
    int32 y = 0;
    if (!mClient || !mClient->mInputMgr) return false;
    mClient->mInputMgr->GetCursorPosition(x, y);
    WindowSystem::Rect inner;
    if (!WindowSystem::GetClientRect(mMainWindow, inner)) return false;
    return x >= 0 && x < inner.w && y >= 0 && y < inner.h;
}

void ClientFrameworkWin::ConstrainSizingTo16x9(SizingRect& dragged, int32 frameWidth, int32 frameHeight, uint32 edge) {
    const double w = double(dragged.right - dragged.left - frameWidth);
    const double h = double(dragged.bottom - dragged.top - frameHeight);
    const double length = std::sqrt(337.0);
    const double t = w * 16.0 / length + h * 9.0 / length;
    const int32 width = int32(std::floor(t * 16.0 / length + 0.5));
    const int32 height = int32(std::floor(t * 9.0 / length + 0.5));
    if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
        dragged.bottom = dragged.top + height + frameHeight;
    else
        dragged.top = dragged.bottom - height - frameHeight;
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
        dragged.left = dragged.right - width - frameWidth;
    else
        dragged.right = dragged.left + width + frameWidth;
}

SmartPtr<Object> ClientFrameworkWin::GetWorldGameRules() const {
    if (!mClient) return SmartPtr<Object>();
    Context* world = mClient->GetWorld();
    RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
    return region ? region->GetGameRules() : SmartPtr<Object>();
}

bool ClientFrameworkWin::IsLoadingVideoPlaying() const {
    if (!mClient) return false;
    Context* world = mClient->GetWorld();
    RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
    return region && region->IsLoadingVideoPlaying();
}

bool ClientFrameworkWin::OnActivate(bool active) {
    if (!mClient || mMainWindow == 0) return false;
    InputMgr* input = mClient->mInputMgr.Get();
    const SmartPtr<Object> rulesObject = GetWorldGameRules();
    GameRules* rules = RulesOf(rulesObject);
    const bool online = MatchingServiceSeam::Get().GetState() != 0;
    if (active) {
        if (input) input->Activate();
        if (mResumeAllowed && rules && !online && (mPausedByFocus || IsLoadingVideoPlaying())) {
            rules->RequestPause(false);
            mPausedByFocus = false;
        }
    } else {
        if (input) input->Deactivate();
        if (rules && !online && !rules->Paused() && !rules->IsPauseDisabled() && !mLevelOpening) {
            const bool video = IsLoadingVideoPlaying();
            if (!video) rules->ShowPauseMenu();
            if (!rules->IsPauseMenuShowing() || video) {
                rules->RequestPause(true);
                mPausedByFocus = true;
            }
        }
    }
    return true;
}

void ClientFrameworkWin::ResetDeviceAfterResume() {
    GraphicsSys* graphics = mClient ? mClient->GetGraphicsSys() : nullptr;
    if (!graphics) return;
    graphics->RequestDeviceReset();
    mDeviceResetPending = true;
}

void ClientFrameworkWin::OnSuspend() {
    const SmartPtr<Object> rulesObject = GetWorldGameRules();
    GameRules* rules = RulesOf(rulesObject);
    if (rules && !rules->IsPlayingOffline()) QueueOpenLevel(OpenLevelArgs());
}

void ClientFrameworkWin::OnOverlayActivated(bool active) {
    if (mClient && mClient->mInputMgr) {
        if (active)
            mClient->mInputMgr->Deactivate();
        else
            mClient->mInputMgr->Activate();
    }
    const SmartPtr<Object> rulesObject = GetWorldGameRules();
    GameRules* rules = RulesOf(rulesObject);
    if (!rules || MatchingServiceSeam::Get().GetState() != 0) return;
    if (active && !rules->Paused())
        rules->RequestPause(true);
    else if (!active && rules->Paused() && !rules->IsPauseMenuShowing() && mResumeAllowed)
        rules->RequestPause(false);
}
