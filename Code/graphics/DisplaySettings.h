#pragma once
// DisplaySettings: the output window and mode. The client frame fills it
// and hands it to GraphicsSys::Init and SetDisplaySettings; every graphics
// system keeps a copy. Copying copies the title text.
#include "Base/Platform/WindowMessages.h"
#include "Base/String.h"
#include "Base/Types.h"

struct DisplaySettings {
    int32 mWidth = 0;      // client width in pixels
    int32 mHeight = 0;     // client height in pixels
    int32 mPosX = 0;       // window position, left
    int32 mPosY = 0;       // window position, top
    int32 mColorBits = 0;  // colour depth
    bool mWindowed = false;
    String mTitle;
    uint64 mWindow = 0;  // the render window once the system made one
    uint32 mAuxHandle = 0;
    WindowProcFn mWindowProc = nullptr;  // none: the system's own handling
    void* mCreateParam = nullptr;        // handed back with WM_CREATE
    uint64 mIcon = 0;
    uint64 mMenu = 0;  // the window's menu; none here
    bool mFlagA = false;
    bool mExternalWindow = false;  // the system neither moves, shows nor minimises the window
    bool mNoVisibleWindow = false;  // no window is shown (no client)
};

// The display's aspect ratio (setting "DisplayAspectRatio").
enum class DisplayAspectRatio : int32 { AutoDetect, FullScreen4x3, WideScreen16x9, WideScreen16x10, Custom };
inline constexpr const char* kDisplayAspectRatioNames = "AutoDetect, FullScreen4x3, WideScreen16x9, WideScreen16x10, Custom";
// Vertical synchronisation (setting "VSyncMode"): VSM_NEVER_SYNC presents
// immediately, the other two once per vertical retrace.
enum VSyncMode : int32 { VSM_AUTO_SYNC, VSM_ALWAYS_SYNC, VSM_NEVER_SYNC };
inline constexpr const char* kVSyncModeNames = "VSM_AUTO_SYNC, VSM_ALWAYS_SYNC, VSM_NEVER_SYNC";

// ("Graphics", "DisplayAspectRatio") AutoDetect and ("Graphics", "VSyncMode")
// VSM_AUTO_SYNC.
DisplayAspectRatio GetDisplayAspectRatio();
VSyncMode GetVSyncMode();
// ("Graphics", "EnableCSM") true: cascaded shadow maps (shadow targets are
// twice the size on both sides).
bool IsCascadedShadowsEnabled();
void SetCascadedShadowsEnabled(bool on);

// ("Graphics", "FullScreenSizeX") 1024 and ("Graphics", "FullScreenSizeY")
// 768: the full-screen display size.
int32 GetFullScreenSizeX();
int32 GetFullScreenSizeY();
void SetFullScreenSize(int32 width, int32 height);
