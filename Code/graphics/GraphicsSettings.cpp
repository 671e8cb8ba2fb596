// Settings of the graphics module.
#include "graphics/DisplaySettings.h"
#include "types/Setting.h"

namespace {
IntSetting gFullScreenSizeX("Graphics", "FullScreenSizeX", 0, 1024);
IntSetting gFullScreenSizeY("Graphics", "FullScreenSizeY", 0, 768);
EnumSetting gDisplayAspectRatio("Graphics", "DisplayAspectRatio", 0, kDisplayAspectRatioNames,
                                int32(DisplayAspectRatio::AutoDetect));
BoolSetting gEnableCSM("Graphics", "EnableCSM", 0, true);
EnumSetting gVSyncMode("Graphics", "VSyncMode", 0, kVSyncModeNames, VSM_AUTO_SYNC);
}  // namespace

DisplayAspectRatio GetDisplayAspectRatio() { return DisplayAspectRatio(gDisplayAspectRatio.Get()); }
VSyncMode GetVSyncMode() { return VSyncMode(gVSyncMode.Get()); }
bool IsCascadedShadowsEnabled() { return gEnableCSM; }
void SetCascadedShadowsEnabled(bool on) { gEnableCSM.Set(on); }

int32 GetFullScreenSizeX() { return gFullScreenSizeX; }
int32 GetFullScreenSizeY() { return gFullScreenSizeY; }
void SetFullScreenSize(int32 width, int32 height) {
    gFullScreenSizeX.Set(width);
    gFullScreenSizeY.Set(height);
}
