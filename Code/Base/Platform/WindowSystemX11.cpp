// The X11 handles of a window. Kept apart (and out of unity batches) since
// SDL's window-manager header brings Xlib and its macros.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "Base/Platform/WindowSystem.h"

namespace WindowSystem {

bool GetX11Window(uint32 window, void*& display, uint64& x11Window) {
    display = nullptr;
    x11Window = 0;
    SDL_Window* found = IsStarted() && window != 0 ? SDL_GetWindowFromID(window) : nullptr;
    if (!found) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(found, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    display = info.info.x11.display;
    x11Window = uint64(info.info.x11.window);
    return display != nullptr && x11Window != 0;
#else
    return false;
#endif
}

}  // namespace WindowSystem
