#pragma once
// The client frame's window messages: the numbers its window procedure
// dispatches on. The window system's events are turned into these by the
// frame's message pump; tests send them directly.
#include "Base/Types.h"

// A window procedure: (window, message, word parameter, long parameter).
using WindowProcFn = int64 (*)(uint64 window, uint32 message, uint64 wParam, int64 lParam);

enum : uint32 {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_GETMINMAXINFO = 0x0024,
    WM_POWER = 0x0048,
    WM_NOTIFY = 0x004E,
    WM_COMMAND = 0x0111,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_ENTERMENULOOP = 0x0211,
    WM_SIZING = 0x0214,
    WM_POWERBROADCAST = 0x0218,
    WM_ENTERSIZEMOVE = 0x0231,
    WM_EXITSIZEMOVE = 0x0232,
    WM_WTSSESSION_CHANGE = 0x02B1,
    WM_USER = 0x0400,
};

// WM_SIZE types.
enum : uint32 { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_ACTIVATE states (low word of the word parameter).
enum : uint32 { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_SIZING edges.
enum : uint32 {
    WMSZ_LEFT = 1,
    WMSZ_RIGHT = 2,
    WMSZ_TOP = 3,
    WMSZ_TOPLEFT = 4,
    WMSZ_TOPRIGHT = 5,
    WMSZ_BOTTOM = 6,
    WMSZ_BOTTOMLEFT = 7,
    WMSZ_BOTTOMRIGHT = 8,
};
// Power notifications.
enum : uint32 {
    PBT_APMQUERYSUSPEND = 0,
    PBT_APMSUSPEND = 4,
    PBT_APMSTANDBY = 5,
    PBT_APMRESUMECRITICAL = 6,
    PBT_APMRESUMESUSPEND = 7,
    PWR_SUSPENDREQUEST = 1,
    PWR_SUSPENDRESUME = 2,
    PWR_CRITICALRESUME = 3,
};
constexpr int64 kBroadcastQueryDeny = 0x424D5144;
constexpr int64 kPowerFail = -1;
// Session change: the workstation was locked.
constexpr uint32 WTS_SESSION_LOCK = 7;

// The record a window's WM_CREATE carries in its long parameter: its first
// word is the creation parameter.
struct WindowCreateRecord {
    void* mCreateParam = nullptr;
};

// A rectangle as WM_SIZING hands it (left, top, right, bottom).
struct SizingRect {
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;
};
