#pragma once
// The graphics system that draws nothing: what a world holds while no render
// system was set (a dedicated server keeps it for good). It keeps the display
// settings it is given, reports a fixed 1280 x 720 screen (16:9), a frame
// interval of 1/30 s, a device that is always ready and nothing to upload;
// it keeps no render records, draws no aggregates, its procedural drawing
// draws nothing, it never captures and plays no video.
#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsSys.h"
#include "graphics/ProceduralDraw.h"
#include "graphics/SceneView.h"

class NullGraphicsSys : public GraphicsSys {
    NS_DECLARE_CLASS(NullGraphicsSys, GraphicsSys)
public:
    NullGraphicsSys() = default;
    ~NullGraphicsSys() override = default;
    static constexpr uint32 kScreenWidth = 1280;
    static constexpr uint32 kScreenHeight = 720;
    void GetTargetSize(uint32& width, uint32& height, Object*) const override {
        width = kScreenWidth;
        height = kScreenHeight;
    }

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
    // The back buffer: the default target.
    void GetScreenSize(uint32& width, uint32& height) const override { GetTargetSize(width, height, nullptr); }
    void SetViewList(const std::vector<SceneView>&) override {}
    void DrawText(int32, int32, const char*) override {}
    bool IsCapturing() const override { return false; }
    void CaptureScreen(const ScreenCaptureTile&, ScreenCaptureImage&) override {}
    void CaptureNextFrame() override {}
    bool IsVideoSkippable() const override { return false; }
    bool IsVideoPausingGame() const override { return false; }
    void StopVideo() override {}
    void ReserveRenderTargetMemory() override {}
    bool ResetDevice() override { return true; }
    void Shutdown() override {}
    void UpdateViews() override {}
    void AddViewNode(std::vector<SceneView>& views) override { views.resize(views.size() + 1); }
    // From the target's size, so a system with real targets answers theirs.
    float GetAspectRatio(Object* target) const override {
        uint32 width = 0, height = 0;
        GetTargetSize(width, height, target);
        return height ? float(width) / float(height) : 1.0f;
    }
    bool HasVideoCapture() const override { return false; }
    bool StartVideoCapture() override { return true; }
    void StopVideoCapture() override {}
    void ToggleVisLock() override {}
    void ToggleCamLock() override {}
    bool IsVisLocked() const override { return false; }
    bool IsCamLocked() const override { return false; }
    void SetWireframe(bool) override {}
    bool CanPumpUploads() const override { return true; }
    bool IsLoadingMode() const override { return false; }

protected:
    DisplaySettings mDisplaySettings;
    NullProceduralDraw mNoDrawing;
};

inline ObjectType* NullGraphicsSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullGraphicsSys, false>("/NE/Types/GraphicsRes/", "NullGraphicsSys",
                                                                  &GraphicsSys::GetTypeDesc);
}
