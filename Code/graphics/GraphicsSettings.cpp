// Settings of the graphics module.
#include "graphics/DisplaySettings.h"
#include "types/Setting.h"

namespace {
IntSetting gFullScreenSizeX("Graphics", "FullScreenSizeX", 0, 1024);
IntSetting gFullScreenSizeY("Graphics", "FullScreenSizeY", 0, 768);
}  // namespace

int32 GetFullScreenSizeX() { return gFullScreenSizeX; }
int32 GetFullScreenSizeY() { return gFullScreenSizeY; }
void SetFullScreenSize(int32 width, int32 height) {
    gFullScreenSizeX.Set(width);
    gFullScreenSizeY.Set(height);
}
