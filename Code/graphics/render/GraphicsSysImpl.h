#pragma once
// The render system as it stands until the renderers exist
// ("/NE/Types/Drivers/GraphicsSysImpl"): the null system's answers (frame
// interval 1/30 s, device always ready, nothing to upload) plus the main
// window. Init makes the window from the display settings, hidden until the
// frame shows it; the window procedure of the settings gets WM_CREATE with
// the creation parameter before Init returns, and WM_DESTROY when the
// system goes. Render (the default pass) clears the window black; a
// requested device reset completes at the next Render.
#include "graphics/NullGraphicsSys.h"

class GraphicsSysImpl : public NullGraphicsSys {
    NS_DECLARE_CLASS(GraphicsSysImpl, NullGraphicsSys)
public:
    GraphicsSysImpl() = default;
    ~GraphicsSysImpl() override;

    void GetTargetSize(uint32& width, uint32& height, Object* target) const override;
    bool Init(const DisplaySettings& settings, bool flags) override;
    void Render(float timeStep, uint32 flags) override;
    bool SetDisplaySettings(const DisplaySettings& settings) override;
    void RequestDeviceReset() override { mResetRequested = true; }
    bool IsDeviceResetRequested() const override { return mResetRequested; }

    // The window (its window-system id), 0 before Init.
    uint32 GetWindow() const { return mWindow; }
    uint32 GetRenderCount() const { return mRenderCount; }

private:
    void DestroyWindow();

    uint32 mWindow = 0;
    uint32 mRenderCount = 0;
    bool mVideoStarted = false;
    bool mResetRequested = false;
};

