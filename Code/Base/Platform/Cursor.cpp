#include "Base/Platform/Cursor.h"

namespace Platform {

namespace {
int32 gCursorCount = 0;  // the desktop starts with the cursor shown
}

int32 ShowCursor(bool show) {
    return show ? __atomic_add_fetch(&gCursorCount, 1, __ATOMIC_RELAXED)
                : __atomic_sub_fetch(&gCursorCount, 1, __ATOMIC_RELAXED);
}

bool IsCursorShowing() { return __atomic_load_n(&gCursorCount, __ATOMIC_RELAXED) >= 0; }

bool GetDesktopWorkArea(ScreenRect& out) {
    out = ScreenRect{0, 0, 0, 0};
    return false;
}

bool IsWindowRegionEmpty(void*) { return false; }

}  // namespace Platform
