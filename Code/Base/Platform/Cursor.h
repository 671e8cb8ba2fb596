#pragma once
// Mouse cursor and desktop services. This build runs without a display: the
// cursor is a display counter kept here (shown while it is 0 or more, as the
// desktop's cursor is), and there is no desktop work area or window surface.
#include "Base/Types.h"

namespace Platform {

// Raises (show) or lowers the cursor display counter by one and returns the
// new count.
int32 ShowCursor(bool show);
// True while the cursor is showing (display count of 0 or more).
bool IsCursorShowing();

struct ScreenRect {
    int32 left, top, right, bottom;
};
// The desktop work area; false when there is no desktop.
bool GetDesktopWorkArea(ScreenRect& out);

// True when window's visible region is empty; false when its surface cannot
// be reached (always, without a display).
bool IsWindowRegionEmpty(void* window);

}  // namespace Platform
