// Full-screen switching, window placements and the hand-over to the in-game
// editor of the desktop client frame.
#include "App/Frame/ClientFrameworkWin.h"
#include "App/Frame/ServerLevels.h"
#include "App/System/CmdLine.h"
#include "App/WinRes/WinPlatform.h"
#include "App/WinRes/WinRect.h"
#include "Base/Log.h"
#include "Base/Platform/MessageBox.h"
#include "Base/Platform/WindowSystem.h"
#include "Base/RunEnv.h"
#include "Base/Watchdog.h"
#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsSys.h"
#include "input/InputMgr.h"
#include "session/Client.h"
#include "session/Server.h"
#include "tools/NullSelectionViewMgr.h"
#include "world/OpenLevelArgs.h"

namespace {

constexpr const char* kFullScreenPlacementPath = "/Configs/Editor.cfg/MainGameFullScreen";
constexpr const char* kWindowedPlacementPath = "/Configs/Editor.cfg/MainGameWindowed";
constexpr const char* kEditorPlacementPath = "/Configs/Editor.cfg/MainGloomwright";
// What an overlapped window with a menu adds to its client area: the
// borders (8 on each side), the caption and the menu bar.
constexpr int32 kFrameWidth = 16;
constexpr int32 kFrameHeight = 59;
constexpr int32 kMinClientWidth = 160;
constexpr int32 kMinClientHeight = 120;

WinRect* AsRect(const SmartPtr<Object>& object) { return ObjectCast<WinRect>(object.Get()); }

}  // namespace

String ClientFrameworkWin::MakeWindowedPlacementPath(bool debugSession, const String& sessionName) {
    String path(kWindowedPlacementPath);
    if (debugSession) path += sessionName;
    return path;
}

String ClientFrameworkWin::GetWindowedPlacementPath() {
    return MakeWindowedPlacementPath(gCmdLine.DebugSession(), gCmdLine.DebugSessionName());
}

void ClientFrameworkWin::ChooseDefaultWindowedSize(int32 workWidth, int32 workHeight, int32& width, int32& height) {
    width = 1280;
    height = 720;
    while (width + kFrameWidth > workWidth || height + kFrameHeight > workHeight) {
        const int32 nextWidth = width * 3 / 4;
        const int32 nextHeight = height * 3 / 4;
        if (nextWidth < kMinClientWidth || nextHeight < kMinClientHeight) break;  // the last size that is usable
        width = nextWidth;
        height = nextHeight;
    }
}

void ClientFrameworkWin::PrepareWindowPlacements() {
    // 1. The full-screen placement follows the full-screen size.
    mFullScreenPlacement = LoadWindowPlacement(String(kFullScreenPlacementPath));
    if (WinRect* full = AsRect(mFullScreenPlacement)) {
        if (full->mSizeX != GetFullScreenSizeX() || full->mSizeY != GetFullScreenSizeY() || full->IsDirty()) {
            full->SetSize(GetFullScreenSizeX(), GetFullScreenSizeY());
            full->CenterInWorkArea();
            full->Save();
        }
    }
    // 2. The default windowed size for the work area.
    WinRectI work{0, 0, 1920, 1040};
    WinPlatform::GetPrimaryWorkArea(work);
    int32 width = 0;
    int32 height = 0;
    ChooseDefaultWindowedSize(work.Width(), work.Height(), width, height);
    // 3. The windowed placement, made on first use.
    mWindowedPlacement = LoadWindowPlacement(GetWindowedPlacementPath());
    if (WinRect* windowed = AsRect(mWindowedPlacement)) {
        if (windowed->IsDirty()) {
            windowed->SetSize(width, height);
            windowed->CenterInWorkArea();
            windowed->Save();
        }
    }
    // 4. The editor's placement, maximised on first use.
    SmartPtr<Object> editorObject = LoadWindowPlacement(String(kEditorPlacementPath));
    if (WinRect* editor = AsRect(editorObject)) {
        if (editor->IsDirty()) {
            editor->SetSize(width, height);
            editor->CenterInWorkArea();
            editor->SetMaximized(true);
            editor->Save();
        }
    }
}

SmartPtr<GraphicsSys> ClientFrameworkWin::CreateGraphicsSys() {
    PrepareWindowPlacements();
    if (ChoosesFullScreen(gCmdLine.Client(), gGraphicsFullScreen, gCmdLine.Editor())) {
        gFullScreen = true;
        mWindowPlacement = mFullScreenPlacement;
    } else {
        gFullScreen = false;
        mWindowPlacement = mWindowedPlacement;
    }
    SmartPtr<GraphicsSys> graphics = ClientFramework::CreateGraphicsSys();
    if (graphics) {
        mWindowBusy = false;
        if (gFullScreen && mMainWindow != 0) WindowSystem::SetFullScreen(mMainWindow, true);
    }
    return graphics;
}

void ClientFrameworkWin::CheckDisplayMode() {
    if (!mClient || GetExitCode() != 0 || mLevelOpening) return;
    GraphicsSys* graphics = mClient->GetGraphicsSys();
    if (!graphics) return;
    const DisplaySettings current = graphics->GetDisplaySettings();
    if (graphics->IsDeviceReady() && current.mWindowed == gFullScreen) {
        if (gFullScreen && mClient->IsEditorActive()) {
            mClient->AddMessage(String(kFullScreenRefusedMessage), 0);
            gFullScreen = false;
        } else {
            BeginLongOperation();
            ApplyWindowPlacement(gFullScreen);
            DisplaySettings next = current;
            next.mWindowed = !gFullScreen;
            next.mWidth = GetFullScreenSizeX();
            next.mHeight = GetFullScreenSizeY();
            if (WinRect* placement = GetWindowPlacement()) {
                next.mPosX = placement->mPosX;
                next.mPosY = placement->mPosY;
                // Back in a window, the window gets its own size again.
                if (next.mWindowed && placement->mSizeX > 0 && placement->mSizeY > 0) {
                    next.mWidth = placement->mSizeX;
                    next.mHeight = placement->mSizeY;
                }
            }
            graphics->SetDisplaySettings(next);
            ResetDeviceAfterResume();
            EndLongOperation();
        }
    }
    if (mDeviceResetPending && !graphics->IsDeviceResetRequested()) {
        gFullScreen = !graphics->GetDisplaySettings().mWindowed;
        RebindInput(gFullScreen);
        if (mClient->IsEditorActive()) mClient->EditorDeviceReset();
    }
    mDeviceResetPending = graphics->IsDeviceResetRequested();
}

void ClientFrameworkWin::ApplyWindowPlacement(bool fullScreen) {
    if (WinRect* placement = GetWindowPlacement()) placement->Save();
    mWindowPlacement = fullScreen ? mFullScreenPlacement : mWindowedPlacement;
    if (mClient && mClient->mInputMgr) mClient->mInputMgr->Deactivate();
}

void ClientFrameworkWin::RebindInput(bool) {
    if (!mClient) return;
    mClient->RefreshAfterDisplayChange();
    if (InputMgr* input = mClient->mInputMgr.Get()) {
        if (mClient->IsEditorActive())
            input->Deactivate();
        else
            input->Activate();
    }
    mClient->RefreshView();
}

bool ClientFrameworkWin::ConfirmRestart() {
    if (gCmdLine.Smoke() || gCmdLine.Soak()) return true;
    if (!NeedsRestartConfirmation()) return true;
    BeginLongOperation();
    const uint32 answer =
        ShowMessageDialog(nullptr, String("Revert?"),
                          String("Are you sure you want to restart? This operation will revert all your changes."),
                          MSGBTN_YES | MSGBTN_NO, MSGBTN_NO);
    EndLongOperation();
    return answer != MSGBTN_NO;
}

void ClientFrameworkWin::ShrinkForHandOver(bool /*toEditor*/) {
    // No splash screen in this build: the message goes to the log.
    if (WinRect* placement = GetWindowPlacement()) placement->Save();
    mWindowBusy = true;
    if (mMainWindow != 0) {
        WindowSystem::Show(mMainWindow, WindowSystem::ShowMode::kHide);
        WindowSystem::SetClientSize(mMainWindow, 128, 128);
    }
    mWindowBusy = false;
}

bool ClientFrameworkWin::DoOpenLevel(const OpenLevelArgs& args) {
    if (args.restartLevel) {
        if (!ConfirmRestart()) return false;
    } else if (!IsReadyForLevel()) {
        return false;
    }
    if (mClient) {
        if (mClient->IsEditorActive()) {
            if (mMainWindow != 0) WindowSystem::Show(mMainWindow, WindowSystem::ShowMode::kMinimize);
            ShrinkForHandOver(true);
        }
        mClient->PrepareForLevel();
    }
    return ClientFramework::DoOpenLevel(args);
}

void ClientFrameworkWin::ToggleEditor() {
    if (mLevelOpening || !mClient || !mServer) return;
    if (mClient->IsIdle() || !mClient->IsInLevel() || !mClient->GetGraphicsSys() || mServer->HasPendingWork()) return;
    if (gFullScreen) {
        mClient->AddMessage(String("Gloomwright cannot be toggled while in fullScreen"), 0);
        return;
    }
    // The server session has no editor in this build: nothing to hand over.
    gLogSys.Print(kLogWarning, "The in-game editor is not part of this build");
}
