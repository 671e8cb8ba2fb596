#include "graphics/render/GraphicsSysImpl.h"

#include "Base/Log.h"
#include "Base/Platform/WindowSystem.h"
#include "graphics/GraphicsModule.h"
#include "types/TypeList.h"

GraphicsSysImpl::~GraphicsSysImpl() { DestroyWindow(); }

void GraphicsSysImpl::DestroyWindow() {
    if (mWindow != 0) {
        const uint32 window = mWindow;
        mWindow = 0;
        if (mDisplaySettings.mWindowProc) mDisplaySettings.mWindowProc(window, WM_DESTROY, 0, 0);
        WindowSystem::DestroyWindow(window);
        mDisplaySettings.mWindow = 0;
    }
    if (mVideoStarted) {
        WindowSystem::Stop();
        mVideoStarted = false;
    }
}

void GraphicsSysImpl::GetTargetSize(uint32& width, uint32& height, Object*) const {
    WindowSystem::Rect r;
    if (mWindow != 0 && WindowSystem::GetClientRect(mWindow, r)) {
        width = uint32(r.w);
        height = uint32(r.h);
    } else {
        width = uint32(mDisplaySettings.mWidth > 0 ? mDisplaySettings.mWidth : 0);
        height = uint32(mDisplaySettings.mHeight > 0 ? mDisplaySettings.mHeight : 0);
    }
}

bool GraphicsSysImpl::Init(const DisplaySettings& settings, bool) {
    DestroyWindow();
    mDisplaySettings = settings;
    if (settings.mExternalWindow) return true;
    if (!WindowSystem::Start()) return false;
    mVideoStarted = true;
    mWindow = WindowSystem::CreateWindow(settings.mTitle.CStr(), settings.mPosX, settings.mPosY, settings.mWidth,
                                         settings.mHeight, true);
    if (mWindow == 0) {
        WindowSystem::Stop();
        mVideoStarted = false;
        return false;
    }
    mDisplaySettings.mWindow = mWindow;
    if (settings.mWindowProc) {
        WindowCreateRecord record;
        record.mCreateParam = settings.mCreateParam;
        settings.mWindowProc(mWindow, WM_CREATE, 0, int64(reinterpret_cast<intptr_t>(&record)));
    }
    return true;
}

void GraphicsSysImpl::Render(float, uint32) {
    if (mWindow != 0) WindowSystem::Fill(mWindow, 0, 0, 0);
    ++mRenderCount;
    mResetRequested = false;
}

bool GraphicsSysImpl::SetDisplaySettings(const DisplaySettings& settings) {
    const uint64 window = mDisplaySettings.mWindow;
    mDisplaySettings = settings;
    mDisplaySettings.mWindow = window;
    if (mWindow != 0 && !settings.mExternalWindow) {
        WindowSystem::SetFullScreen(mWindow, !settings.mWindowed);
        WindowSystem::SetClientSize(mWindow, settings.mWidth, settings.mHeight);
        WindowSystem::SetPosition(mWindow, settings.mPosX, settings.mPosY);
    }
    return true;
}

NS_IMPLEMENT_CLASS(GraphicsSysImpl, NullGraphicsSys, "/NE/Types/Drivers/")

void AddGraphicsSysTypes(TypeList& list) { list.AddType(GraphicsSysImpl::GetTypeDesc()); }
