#pragma once
// GlWindow: the surface the GL driver renders into and its EGL objects.
// Without a window in the settings it makes its own SDL window (hidden until
// SetWindowRect); a given window is used as it is. A window of SDL's "x11"
// driver gets an EGL window surface on X11; the dummy or offscreen drivers,
// or no display at all, get a pbuffer of the settings' size on Mesa's
// surfaceless platform. Every EGL call is checked: a failure logs the call
// and eglGetError and ends the start-up with whatever was made released
// again.
#include "Base/Types.h"
#include "graphics/DisplaySettings.h"
#include "graphics/drivers/gl/GlApi.h"

class GlWindow {
public:
    GlWindow() = default;
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    // Display, configuration, surface and context, made current. The
    // library table must be loaded. False (nothing left behind) on any EGL
    // failure.
    bool StartEgl(const DisplaySettings& settings);
    // Unbinds and destroys the surface and context and terminates the
    // display; nothing (no EGL call) without a display.
    void ReleaseEgl();
    bool SwapBuffers();
    // Vertical sync presents every second refresh: interval 2 when on, else 0.
    bool SetSwapInterval(bool on);
    // Shows the window with that client rectangle, or minimises it (show
    // false); nothing without a window of its own or given one that must
    // not be changed.
    void SetWindowRect(bool show, int32 top, int32 left, int32 width, int32 height);
    // The SDL window drawn into (0 when the surface is a pbuffer).
    uint32 GetWindowId() const { return mWindowId; }
    bool IsPbuffer() const { return mIsPbuffer; }

    bool HasDisplay() const { return mDisplay != EGL_NO_DISPLAY; }
    int32 GetSurfaceWidth() const { return mSurfaceWidth; }
    int32 GetSurfaceHeight() const { return mSurfaceHeight; }
    // EGL calls made so far (tests and diagnostics).
    uint32 GetEglCallCount() const { return mEglCalls; }

    DisplaySettings mSettings;

private:
    // Logs the failed call with eglGetError when ok is false; answers ok.
    bool CheckEgl(bool ok, const char* call);
    // Display and surface for an X11 window; false with nothing kept.
    bool OpenX11Display(void* x11Display);
    void DestroyOwnWindow();

    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLSurface mSurface = EGL_NO_SURFACE;
    EGLContext mContext = EGL_NO_CONTEXT;
    int32 mSurfaceWidth = 0;
    int32 mSurfaceHeight = 0;
    uint32 mEglCalls = 0;
    uint32 mWindowId = 0;        // the SDL window drawn into
    bool mOwnsWindow = false;    // made here (destroyed here)
    bool mStartedWindows = false;  // the window system was started here
    bool mIsPbuffer = false;
    uint64 mX11Window = 0;
};
