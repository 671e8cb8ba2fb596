#pragma once
// The graphics system that draws nothing: what a world holds while no render
// system was set (a dedicated server keeps it for good). Its render target
// has no pixels. It keeps the display settings it is given, reports a frame
// interval of 1/30 s, a device that is always ready and nothing to upload;
// it keeps no render records, draws no aggregates, its procedural drawing
// draws nothing, its
// screen has no pixels, it never captures and plays no video.
#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsSys.h"
#include "graphics/ProceduralDraw.h"

class NullGraphicsSys : public GraphicsSys {
    NS_DECLARE_CLASS(NullGraphicsSys, GraphicsSys)
public:
    NullGraphicsSys() = default;
    ~NullGraphicsSys() override = default;
    void GetTargetSize(uint32& width, uint32& height, Object*) const override { width = height = 0; }

    bool Init(const DisplaySettings& settings, bool) override {
        mDisplaySettings = settings;
        return true;
    }
    void LoadDriverObject() override {}
    void UpdateRenderObject(const WeakPtr<Object>&) override {}
    void RebuildRenderObject(const WeakPtr<Object>&) override {}
    void RemoveRenderObject(const WeakPtr<Object>&) override {}
    void AddRenderObject(const WeakPtr<Object>&) override {}
    ProceduralDraw& GetProcedural(int32) override { return mNoDrawing; }
    bool IsMeshAggregationOn() const override { return false; }
    void ClearScene() override {}
    void Render(float, uint32) override {}
    void Present() override {}
    bool SetDisplaySettings(const DisplaySettings& settings) override {
        mDisplaySettings = settings;
        return true;
    }
    const DisplaySettings& GetDisplaySettings() const override { return mDisplaySettings; }
    bool IsVideoPlaying() const override { return false; }
    bool IsVSyncEnabled() const override { return false; }
    float GetFrameInterval() const override { return 1.0f / 30.0f; }
    bool IsDeviceReady() const override { return true; }
    void RequestDeviceReset() override {}
    bool IsDeviceResetRequested() const override { return false; }
    void SetVisLock(bool) override {}
    void SetCamLock(bool) override {}
    void PumpUploads(int64, int32, int32& state) override { state = 0; }
    void GetUploadState(int32& state) const override { state = 0; }
    void FlushUploads() override {}
    void BeginLoadingMode() override {}
    void EndLoadingMode() override {}
    void SetStereoParams(bool, float, float) override {}
    void GetScreenSize(uint32& width, uint32& height) const override { width = height = 0; }
    void SetViewList(const std::vector<SceneView>&) override {}
    void DrawText(int32, int32, const char*) override {}
    bool IsCapturing() const override { return false; }
    void CaptureScreen(const ScreenCaptureTile&, ScreenCaptureImage&) override {}
    void CaptureNextFrame() override {}
    bool IsVideoSkippable() const override { return false; }
    bool IsVideoPausingGame() const override { return false; }
    void StopVideo() override {}
    void ReserveRenderTargetMemory() override {}

protected:
    DisplaySettings mDisplaySettings;
    NullProceduralDraw mNoDrawing;
};

inline ObjectType* NullGraphicsSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullGraphicsSys, false>("/NE/Types/GraphicsRes/", "NullGraphicsSys",
                                                                  &GraphicsSys::GetTypeDesc);
}
