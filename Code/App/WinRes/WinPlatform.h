#pragma once
// The window-system layer under the WinRes module. This build runs headless:
// the layer keeps engine-side records of what would be system objects
// (monitors, window classes, windows, brushes, pens, icons, cursors, image
// lists) and hands out opaque non-zero handles for them. Nothing is drawn.
// Tests and tools set the monitor layout and the screen resolution.
//
// Main thread only (like the windows it stands for).
#include "Base/Types.h"

class String;
struct DecodedImage;

// A rectangle: left, top, right, bottom (right and bottom exclusive).
struct WinRectI {
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;
    int32 Width() const { return right - left; }
    int32 Height() const { return bottom - top; }
    bool operator==(const WinRectI& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Handle of a system object; 0 is none.
using WinHandle = uint64;

// A window procedure (window, message, word and long parameters).
using WinWindowProc = int64 (*)(WinHandle window, uint32 message, uint64 wParam, int64 lParam);

// Class style bit: the class receives double clicks.
constexpr uint32 kWinClassDoubleClicks = 0x0008;

namespace WinPlatform {

struct Monitor {
    WinRectI mArea;      // the whole monitor
    WinRectI mWorkArea;  // without task bars
    bool mPrimary = false;
};

// Replaces the monitor layout (count 0 restores the default: one primary
// monitor of 1920 x 1080 whose work area is 1920 x 1040 at the origin).
void SetMonitors(const Monitor* monitors, uint32 count);
uint32 GetMonitorCount();
// The monitor that overlaps the rectangle most, or, when none overlaps, the
// one nearest to it; -1 when there are no monitors.
int32 FindNearestMonitor(const WinRectI& rect);
bool GetMonitorWorkArea(int32 monitor, WinRectI& out);
bool GetPrimaryWorkArea(WinRectI& out);

// Vertical pixels per inch of the screen (96 unless set).
int32 GetScreenDpiY();
void SetScreenDpiY(int32 dpi);
// value * numerator / denominator rounded to nearest; -1 for a zero denominator.
int32 MulDiv(int32 value, int32 numerator, int32 denominator);

// ---- window classes and windows ----
struct ClassInfo {
    uint32 mStyle = 0;
    WinWindowProc mProc = nullptr;
    WinHandle mBackground = 0;
};
// False when the name is empty, has no procedure or is registered already
// (the registered class is left unchanged).
bool RegisterWindowClass(const char* name, const ClassInfo& info);
// False when no class of that name is registered.
bool UnregisterWindowClass(const char* name);
bool FindWindowClass(const char* name, ClassInfo* out);

// A window record of a registered class; 0 when the class is unknown.
WinHandle CreateWindow(uint32 exStyle, const char* className, const char* title, uint32 style, const WinRectI& rect,
                       WinHandle parent, uint64 menu, void* param);
bool DestroyWindow(WinHandle window);
uint32 GetWindowStyle(WinHandle window);    // 0 for an unknown window
uint32 GetWindowExStyle(WinHandle window);  // 0 for an unknown window
bool GetWindowRect(WinHandle window, WinRectI& out);

// ---- drawing objects ----
// Solid brush / pen of width 1 in 0x00RRGGBB.
WinHandle CreateSolidBrush(uint32 rgb);
WinHandle CreatePen(uint32 rgb, int32 width);
// The colour of a brush or pen (0 for an unknown handle).
uint32 GetObjectColor(WinHandle object);
// Deletes a brush, pen or font record; false for an unknown handle.
bool DeleteObject(WinHandle object);

// ---- images ----
// Icons, cursors and bitmaps keep a copy of the decoded image.
WinHandle CreateBitmapFromImage(const DecodedImage& image);
WinHandle CreateIconFromImage(const DecodedImage& image, bool cursor);
// The image behind a bitmap, icon or cursor handle (null when unknown).
const DecodedImage* GetImage(WinHandle handle);
bool DestroyImage(WinHandle handle);

// Image lists: width, height, flags (colour depth | 1 for a mask), initial
// size, growth step. ReplaceIcon with index -1 appends a copy of the icon;
// returns the index or -1.
WinHandle CreateImageList(int32 width, int32 height, uint32 flags, int32 initial, int32 grow);
int32 ImageListReplaceIcon(WinHandle list, int32 index, WinHandle icon);
int32 GetImageListCount(WinHandle list);
uint32 GetImageListFlags(WinHandle list);
bool DestroyImageList(WinHandle list);

// Number of live objects of every kind (windows, classes excluded): leak checks.
uint32 GetLiveObjectCount();

}  // namespace WinPlatform
