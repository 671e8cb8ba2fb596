#pragma once
// The window system under the client frame and the render system: SDL2's
// video subsystem, used from the main thread only. Windows are named by
// their SDL window id (0: none). Start chooses the video driver: the one
// named by SDL_VIDEODRIVER, else SDL's choice, and the "dummy" driver when
// there is no display; SDL installs no signal handlers (signals stay the
// console's stop events) and closing the last window does not quit.
//
// Events come out of PollEvent as neutral records; the client frame turns
// them into its window messages.
#include "Base/Types.h"

namespace WindowSystem {

struct Rect {
    int32 x = 0;
    int32 y = 0;
    int32 w = 0;
    int32 h = 0;
};

enum class EventKind : int32 {
    kNone,
    kClose,        // the close box
    kFocusGained,  // keyboard focus
    kFocusLost,
    kSizeChanged,  // a, b: the new client size
    kMinimized,
    kMaximized,
    kRestored,
    kMoved,    // a, b: the new position
    kExposed,  // the window must be drawn again
    kMouseMove,
    kButtonDown,  // a, b: client position; button: 1 left, 2 middle, 3 right
    kButtonUp,
    kQuit,  // the application is asked to quit
};

struct Event {
    EventKind kind = EventKind::kNone;
    uint32 window = 0;
    int32 a = 0;
    int32 b = 0;
    int32 button = 0;
};

enum class ShowMode : int32 { kHide, kShow, kMaximize, kMinimize, kRestore };

// Starts the video subsystem (counted: every successful Start needs a Stop).
// False when no video driver, not even the dummy one, can start.
bool Start();
void Stop();
bool IsStarted();
// The running video driver's name ("dummy", "x11", ...); "" when stopped.
const char* GetDriverName();

// A new window of that client size at that position; hidden windows stay
// hidden until Show. 0 when it cannot be made.
uint32 CreateWindow(const char* title, int32 x, int32 y, int32 width, int32 height, bool hidden);
void DestroyWindow(uint32 window);
// The window's own SDL window (an SDL_Window*); null for 0, an unknown id
// or while the window system is stopped.
void* GetNativeWindow(uint32 window);
// The X11 display (a Display*) and window id of a window of the "x11" video
// driver, for a GL surface on it; false under any other driver, for 0 or an
// unknown id.
bool GetX11Window(uint32 window, void*& display, uint64& x11Window);
bool Show(uint32 window, ShowMode mode);
bool IsShown(uint32 window);
bool IsMinimized(uint32 window);
bool IsMaximized(uint32 window);
bool HasFocus(uint32 window);
void SetTitle(uint32 window, const char* title);
// The client area: position of its top-left corner on the screen and size.
bool GetClientRect(uint32 window, Rect& out);
// The outer rectangle (client area plus the decorations the window manager
// reports; equal to the client rectangle where it reports none).
bool GetWindowRect(uint32 window, Rect& out);
bool SetPosition(uint32 window, int32 x, int32 y);
bool SetClientSize(uint32 window, int32 width, int32 height);
void SetMinimumClientSize(uint32 window, int32 width, int32 height);
// Full-screen (desktop resolution) or windowed.
bool SetFullScreen(uint32 window, bool fullScreen);
// True while a Ctrl key is held (as the window system last saw it).
bool IsControlKeyDown();
// Fills the whole client area with one colour and shows it.
bool Fill(uint32 window, uint8 r, uint8 g, uint8 b);

// The next waiting event without blocking; false when none waits.
bool PollEvent(Event& out);
// Puts a quit request into the queue (tests, the close command).
void PostQuit();

// Displays: their whole area and the part usable by windows.
int32 GetDisplayCount();
bool GetDisplayBounds(int32 index, Rect& out);
bool GetDisplayUsableBounds(int32 index, Rect& out);

// Keeps the screen saver from starting while the program runs.
void KeepDisplayAwake(bool awake);

}  // namespace WindowSystem
