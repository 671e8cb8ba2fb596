#pragma once
// GlDriver: the graphics driver that renders through OpenGL ES 2 and EGL.
// This first step opens the libraries, the window and the EGL context
// (headless: a pbuffer of the display settings' size), answers the frame (BeginFrame,
// Present with its vertical-sync rule), clears and reads the current target
// back.
#include "Base/Types.h"
#include "graphics/DisplaySettings.h"
#include "graphics/drivers/gl/GlWindow.h"

class Bitmap;

// Clear flags: colour, depth, stencil.
constexpr int32 kGlClearColor = 1;
constexpr int32 kGlClearDepth = 2;
constexpr int32 kGlClearStencil = 4;

// The vertical-sync choice of Present. mode 0 (automatic): on while a
// full-screen video plays, else on when the last frame took no longer than
// the frame interval (approximately equal counts as no longer); 1 on; 2 off;
// any other mode keeps current.
bool ChooseGlVSync(int32 mode, float frameSeconds, float frameInterval, bool videoPlaying, bool current);

class GlDriver {
public:
    GlDriver() = default;
    ~GlDriver() { Shutdown(); }
    GlDriver(const GlDriver&) = delete;
    GlDriver& operator=(const GlDriver&) = delete;

    // Loads the libraries (a missing one is logged as "Menu/OGLES2Missing"),
    // starts EGL and checks the context's capabilities. False leaves the
    // driver without context.
    bool Init(const DisplaySettings& settings);
    // Releases the EGL objects; a second call (or one after a failed Init)
    // makes no EGL call.
    void Shutdown();

    // Shows (or with show false minimises) the driver's window at that
    // client rectangle; a pbuffer or a window that must not change is left.
    void SetWindowRect(bool show, int32 top, int32 left, int32 width, int32 height) {
        mWindow.SetWindowRect(show, top, left, width, height);
    }

    // Keeps the frame time and advances the shader clock (kept in [0, 1000)
    // unless paused); answers the device status, always 0 (ready).
    int32 BeginFrame(float seconds);
    // Applies the vertical-sync rule, binds the default framebuffer and swaps.
    void Present();
    // flags: kGlClear*; colour read as bytes blue, green, red, alpha from the
    // lowest byte up.
    void Clear(int32 flags, uint32 colour);
    // The current target as a kind-0 image: blue, green, red, alpha per pixel
    // (a uint32 0xAARRGGBB), top row first. Empty without context.
    void ReadBackBuffer(Bitmap& image);

    // Target width / height; 16/9 without a size.
    float GetAspectRatio() const;
    float GetFrameInterval() const { return 1.0f / 30.0f; }
    bool HasVideoCapture() const { return false; }
    bool IsVSyncEnabled() const { return mVSyncEnabled; }
    void SetTimePaused(bool paused) { mTimePaused = paused; }
    // "Graphics"/"VSyncMode": 0 automatic, 1 on, 2 off.
    void SetVSyncMode(int32 mode) { mVSyncMode = mode; }
    int32 GetDeviceStatus() const { return 0; }

    bool IsInitialised() const { return mWindow.HasDisplay(); }
    float GetShaderTime() const { return mShaderTime; }
    const GlWindow& GetWindow() const { return mWindow; }

private:
    bool QueryGlCapabilities();

    GlWindow mWindow;
    float mFrameDeltaSeconds = 0.0f;
    float mShaderTime = 0.0f;
    bool mTimePaused = false;
    bool mVSyncEnabled = true;
    int32 mVSyncMode = 0;
};
