#include "Base/Platform/WindowSystem.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "Base/Log.h"

namespace WindowSystem {

namespace {

int32 sStartCount = 0;

SDL_Window* Find(uint32 window) { return window != 0 && sStartCount > 0 ? SDL_GetWindowFromID(window) : nullptr; }

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

bool Start() {
    if (sStartCount > 0) {
        ++sStartCount;
        return true;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    const char* named = std::getenv("SDL_VIDEODRIVER");
    const bool driverNamed = named && *named;
    if (!driverNamed && !HasDisplay()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        gLogSys.Print(kLogWarning, "Video driver could not start (%s); using the dummy driver", SDL_GetError());
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            gLogSys.Print(kLogError, "No video driver could start: %s", SDL_GetError());
            return false;
        }
    }
    sStartCount = 1;
    gLogSys.Print(kLogDebug, "Video driver: %s", SDL_GetCurrentVideoDriver());
    return true;
}

void Stop() {
    if (sStartCount == 0) return;
    if (--sStartCount > 0) return;
    SDL_EnableScreenSaver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool IsStarted() { return sStartCount > 0; }

const char* GetDriverName() {
    if (sStartCount == 0) return "";
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

void* GetNativeWindow(uint32 window) { return Find(window); }

uint32 CreateWindow(const char* title, int32 x, int32 y, int32 width, int32 height, bool hidden) {
    if (sStartCount == 0 || width <= 0 || height <= 0) return 0;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    SDL_Window* window = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
    if (!window) {
        gLogSys.Print(kLogError, "The window could not be created: %s", SDL_GetError());
        return 0;
    }
    return SDL_GetWindowID(window);
}

void DestroyWindow(uint32 window) {
    if (SDL_Window* w = Find(window)) SDL_DestroyWindow(w);
}

bool Show(uint32 window, ShowMode mode) {
    SDL_Window* w = Find(window);
    if (!w) return false;
    switch (mode) {
        case ShowMode::kHide: SDL_HideWindow(w); break;
        case ShowMode::kShow: SDL_ShowWindow(w); break;
        case ShowMode::kMaximize:
            SDL_ShowWindow(w);
            SDL_MaximizeWindow(w);
            break;
        case ShowMode::kMinimize: SDL_MinimizeWindow(w); break;
        case ShowMode::kRestore:
            SDL_ShowWindow(w);
            SDL_RestoreWindow(w);
            break;
    }
    return true;
}

bool IsShown(uint32 window) {
    SDL_Window* w = Find(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
}

bool IsMinimized(uint32 window) {
    SDL_Window* w = Find(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
}

bool IsMaximized(uint32 window) {
    SDL_Window* w = Find(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0;
}

bool HasFocus(uint32 window) {
    SDL_Window* w = Find(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void SetTitle(uint32 window, const char* title) {
    if (SDL_Window* w = Find(window)) SDL_SetWindowTitle(w, title ? title : "");
}

bool GetClientRect(uint32 window, Rect& out) {
    SDL_Window* w = Find(window);
    if (!w) return false;
    SDL_GetWindowPosition(w, &out.x, &out.y);
    SDL_GetWindowSize(w, &out.w, &out.h);
    return true;
}

bool GetWindowRect(uint32 window, Rect& out) {
    if (!GetClientRect(window, out)) return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(Find(window), &top, &left, &bottom, &right) == 0) {
        out.x -= left;
        out.y -= top;
        out.w += left + right;
        out.h += top + bottom;
    }
    return true;
}

bool SetPosition(uint32 window, int32 x, int32 y) {
    SDL_Window* w = Find(window);
    if (!w) return false;
    SDL_SetWindowPosition(w, x, y);
    return true;
}

bool SetClientSize(uint32 window, int32 width, int32 height) {
    SDL_Window* w = Find(window);
    if (!w || width <= 0 || height <= 0) return false;
    SDL_SetWindowSize(w, width, height);
    return true;
}

void SetMinimumClientSize(uint32 window, int32 width, int32 height) {
    if (SDL_Window* w = Find(window)) SDL_SetWindowMinimumSize(w, width, height);
}

bool SetFullScreen(uint32 window, bool fullScreen) {
    SDL_Window* w = Find(window);
    if (!w) return false;
    return SDL_SetWindowFullscreen(w, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool IsControlKeyDown() { return sStartCount > 0 && (SDL_GetModState() & KMOD_CTRL) != 0; }

bool Fill(uint32 window, uint8 r, uint8 g, uint8 b) {
    SDL_Window* w = Find(window);
    if (!w) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(w);
    if (!surface) return false;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, r, g, b));
    return SDL_UpdateWindowSurface(w) == 0;
}

bool PollEvent(Event& out) {
    if (sStartCount == 0) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        out = Event{};
        switch (e.type) {
            case SDL_QUIT: out.kind = EventKind::kQuit; return true;
            case SDL_WINDOWEVENT:
                out.window = e.window.windowID;
                out.a = e.window.data1;
                out.b = e.window.data2;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: out.kind = EventKind::kClose; return true;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = EventKind::kFocusGained; return true;
                    case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = EventKind::kFocusLost; return true;
                    case SDL_WINDOWEVENT_SIZE_CHANGED: out.kind = EventKind::kSizeChanged; return true;
                    case SDL_WINDOWEVENT_MINIMIZED: out.kind = EventKind::kMinimized; return true;
                    case SDL_WINDOWEVENT_MAXIMIZED: out.kind = EventKind::kMaximized; return true;
                    case SDL_WINDOWEVENT_RESTORED: out.kind = EventKind::kRestored; return true;
                    case SDL_WINDOWEVENT_MOVED: out.kind = EventKind::kMoved; return true;
                    case SDL_WINDOWEVENT_EXPOSED: out.kind = EventKind::kExposed; return true;
                    default: break;
                }
                break;
            case SDL_MOUSEMOTION:
                out.kind = EventKind::kMouseMove;
                out.window = e.motion.windowID;
                out.a = e.motion.x;
                out.b = e.motion.y;
                return true;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                out.kind = e.type == SDL_MOUSEBUTTONDOWN ? EventKind::kButtonDown : EventKind::kButtonUp;
                out.window = e.button.windowID;
                out.a = e.button.x;
                out.b = e.button.y;
                out.button = e.button.button == SDL_BUTTON_LEFT    ? 1
                             : e.button.button == SDL_BUTTON_MIDDLE ? 2
                             : e.button.button == SDL_BUTTON_RIGHT  ? 3
                                                                    : 0;
                if (out.button != 0) return true;
                break;
            default: break;
        }
    }
    return false;
}

void PostQuit() {
    if (sStartCount == 0) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

int32 GetDisplayCount() { return sStartCount > 0 ? SDL_GetNumVideoDisplays() : 0; }

bool GetDisplayBounds(int32 index, Rect& out) {
    SDL_Rect r;
    if (sStartCount == 0 || SDL_GetDisplayBounds(index, &r) != 0) return false;
    out = Rect{r.x, r.y, r.w, r.h};
    return true;
}

bool GetDisplayUsableBounds(int32 index, Rect& out) {
    SDL_Rect r;
    if (sStartCount == 0 || SDL_GetDisplayUsableBounds(index, &r) != 0) return false;
    out = Rect{r.x, r.y, r.w, r.h};
    return true;
}

void KeepDisplayAwake(bool awake) {
    if (sStartCount == 0) return;
    if (awake)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

}  // namespace WindowSystem
