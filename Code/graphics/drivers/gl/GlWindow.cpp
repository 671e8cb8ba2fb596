#include "graphics/drivers/gl/GlWindow.h"

#include <cstdio>
#include <cstring>

#include "Base/Log.h"
#include "Base/Platform/WindowSystem.h"

extern LogChannel gLogGlDriver;

bool GlWindow::CheckEgl(bool ok, const char* call) {
    if (ok) return true;
    GlApi& api = GetGlApi();
    ++mEglCalls;
    const EGLint error = api.eglGetError();
    char code[16];
    std::snprintf(code, sizeof(code), "0x%04X", unsigned(error));
    gLogGlDriver.Begin(kLogError) << call << " failed with EGL error " << code << "\n";
    return false;
}

GlWindow::~GlWindow() {
    ReleaseEgl();
    DestroyOwnWindow();
}

void GlWindow::DestroyOwnWindow() {
    if (mOwnsWindow && mWindowId != 0) WindowSystem::DestroyWindow(mWindowId);
    mOwnsWindow = false;
    mWindowId = 0;
    if (mStartedWindows) WindowSystem::Stop();
    mStartedWindows = false;
}

bool GlWindow::OpenX11Display(void* x11Display) {
    GlApi& api = GetGlApi();
    if (!api.eglGetPlatformDisplayEXT) return false;
    ++mEglCalls;
    mDisplay = api.eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x11Display, nullptr);
    return CheckEgl(mDisplay != EGL_NO_DISPLAY, "eglGetPlatformDisplay (X11)");
}

bool GlWindow::StartEgl(const DisplaySettings& settings) {
    GlApi& api = GetGlApi();
    if (!api.mLoaded) return false;
    // A second start replaces the first: its window and its hold on the
    // window system go too.
    ReleaseEgl();
    DestroyOwnWindow();
    mSettings = settings;
    mSurfaceWidth = settings.mWidth > 0 ? settings.mWidth : 1;
    mSurfaceHeight = settings.mHeight > 0 ? settings.mHeight : 1;

    // The window: the given one, else one of our own when SDL drives X11.
    void* x11Display = nullptr;
    mX11Window = 0;
    if (settings.mWindow != 0) {
        mWindowId = uint32(settings.mWindow);
        WindowSystem::GetX11Window(mWindowId, x11Display, mX11Window);
    } else if (!settings.mNoVisibleWindow) {
        mStartedWindows = WindowSystem::Start();
        if (mStartedWindows && std::strcmp(WindowSystem::GetDriverName(), "x11") == 0) {
            mWindowId = WindowSystem::CreateWindow(settings.mTitle.CStr(), settings.mPosX, settings.mPosY,
                                                   mSurfaceWidth, mSurfaceHeight, true);
            mOwnsWindow = mWindowId != 0;
            if (mOwnsWindow && WindowSystem::GetX11Window(mWindowId, x11Display, mX11Window)) {
                mSettings.mWindow = mWindowId;
            } else {
                DestroyOwnWindow();
                x11Display = nullptr;
            }
        }
    }
    mIsPbuffer = x11Display == nullptr;
    if (!mIsPbuffer && !OpenX11Display(x11Display)) {
        DestroyOwnWindow();
        return false;
    }
    if (mIsPbuffer) {
        if (api.eglGetPlatformDisplayEXT) {
            ++mEglCalls;
            mDisplay = api.eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
        if (mDisplay == EGL_NO_DISPLAY) {
            ++mEglCalls;
            mDisplay = api.eglGetDisplay(EGL_DEFAULT_DISPLAY);
        }
        if (!CheckEgl(mDisplay != EGL_NO_DISPLAY, "eglGetDisplay")) {
            DestroyOwnWindow();
            return false;
        }
    }

    EGLint major = 0, minor = 0;
    ++mEglCalls;
    if (!CheckEgl(api.eglInitialize(mDisplay, &major, &minor) == EGL_TRUE, "eglInitialize")) {
        mDisplay = EGL_NO_DISPLAY;
        DestroyOwnWindow();
        return false;
    }
    bool ok = true;
    ++mEglCalls;
    ok = CheckEgl(api.eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE, "eglBindAPI");

    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, mIsPbuffer ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
                                       EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (ok) {
        ++mEglCalls;
        ok = CheckEgl(api.eglChooseConfig(mDisplay, configAttributes, &config, 1, &count) == EGL_TRUE,
                      "eglChooseConfig");
        if (ok && count < 1) {
            gLogGlDriver.Begin(kLogError) << "No EGL configuration with 8-bit RGBA, 24-bit depth and stencil\n";
            ok = false;
        }
    }
    if (ok && mIsPbuffer) {
        const EGLint surfaceAttributes[] = {EGL_WIDTH, mSurfaceWidth, EGL_HEIGHT, mSurfaceHeight, EGL_NONE};
        ++mEglCalls;
        mSurface = api.eglCreatePbufferSurface(mDisplay, config, surfaceAttributes);
        ok = CheckEgl(mSurface != EGL_NO_SURFACE, "eglCreatePbufferSurface");
    } else if (ok) {
        ++mEglCalls;
        mSurface = api.eglCreateWindowSurface(mDisplay, config, EGLNativeWindowType(mX11Window), nullptr);
        ok = CheckEgl(mSurface != EGL_NO_SURFACE, "eglCreateWindowSurface");
    }
    if (ok) {
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        ++mEglCalls;
        mContext = api.eglCreateContext(mDisplay, config, EGL_NO_CONTEXT, contextAttributes);
        ok = CheckEgl(mContext != EGL_NO_CONTEXT, "eglCreateContext");
    }
    if (ok) {
        ++mEglCalls;
        ok = CheckEgl(api.eglMakeCurrent(mDisplay, mSurface, mSurface, mContext) == EGL_TRUE, "eglMakeCurrent");
    }
    if (!ok) {
        ReleaseEgl();
        DestroyOwnWindow();
    }
    return ok;
}

void GlWindow::ReleaseEgl() {
    if (mDisplay == EGL_NO_DISPLAY) return;
    GlApi& api = GetGlApi();
    ++mEglCalls;
    CheckEgl(api.eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE,
             "eglMakeCurrent (release)");
    if (mSurface != EGL_NO_SURFACE) {
        ++mEglCalls;
        CheckEgl(api.eglDestroySurface(mDisplay, mSurface) == EGL_TRUE, "eglDestroySurface");
        mSurface = EGL_NO_SURFACE;
    }
    if (mContext != EGL_NO_CONTEXT) {
        ++mEglCalls;
        CheckEgl(api.eglDestroyContext(mDisplay, mContext) == EGL_TRUE, "eglDestroyContext");
        mContext = EGL_NO_CONTEXT;
    }
    ++mEglCalls;
    CheckEgl(api.eglTerminate(mDisplay) == EGL_TRUE, "eglTerminate");
    mDisplay = EGL_NO_DISPLAY;
}

bool GlWindow::SwapBuffers() {
    if (mDisplay == EGL_NO_DISPLAY) return false;
    ++mEglCalls;
    return CheckEgl(GetGlApi().eglSwapBuffers(mDisplay, mSurface) == EGL_TRUE, "eglSwapBuffers");
}

bool GlWindow::SetSwapInterval(bool on) {
    if (mDisplay == EGL_NO_DISPLAY) return false;
    ++mEglCalls;
    return CheckEgl(GetGlApi().eglSwapInterval(mDisplay, on ? 2 : 0) == EGL_TRUE, "eglSwapInterval");
}

void GlWindow::SetWindowRect(bool show, int32 top, int32 left, int32 width, int32 height) {
    if (mWindowId == 0 || mSettings.mExternalWindow) return;
    if (!show) {
        WindowSystem::Show(mWindowId, WindowSystem::ShowMode::kMinimize);
        return;
    }
    if (WindowSystem::IsMinimized(mWindowId)) WindowSystem::Show(mWindowId, WindowSystem::ShowMode::kRestore);
    if (width > 0 && height > 0) WindowSystem::SetClientSize(mWindowId, width, height);
    WindowSystem::SetPosition(mWindowId, left, top);
    WindowSystem::Show(mWindowId, WindowSystem::ShowMode::kShow);
}
