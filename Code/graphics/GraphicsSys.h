#pragma once
// GraphicsSys: the world's render system as the world framework sees it.
// The render system itself lives elsewhere; a world holds one from its
// creation on, NullGraphicsSys (graphics/NullGraphicsSys.h) until a session
// sets a real one.
#include <vector>

#include "types/TypeDecl.h"

struct DisplaySettings;
class ProceduralDraw;
struct SceneView;
struct ScreenCaptureImage;
struct ScreenCaptureTile;

class GraphicsSys : public Object {
    NS_DECLARE_CLASS(GraphicsSys, Object)
public:
    ~GraphicsSys() override = default;
    // The size of a render target in pixels (null target: the default one).
    virtual void GetTargetSize(uint32& width, uint32& height, Object* target) const = 0;
    // An entity's render record: refreshed, rebuilt, or removed. A system
    // that draws nothing keeps none.
    virtual void UpdateRenderObject(const WeakPtr<Object>& entity) = 0;
    virtual void RebuildRenderObject(const WeakPtr<Object>& entity) = 0;
    virtual void RemoveRenderObject(const WeakPtr<Object>& entity) = 0;
    // Makes the entity's render record (BaseEntity component slot 0, see
    // graphics/RenderObject.h) and builds it.
    virtual void AddRenderObject(const WeakPtr<Object>& entity) = 0;
    // The procedural drawing layer: kProceduralEdit while the world is edited,
    // else kProceduralNormal.
    static constexpr int32 kProceduralNormal = 0;
    static constexpr int32 kProceduralEdit = 1;
    virtual ProceduralDraw& GetProcedural(int32 layer) = 0;
    // Aggregated drawing: entities of a mesh aggregate are drawn with the
    // aggregate's merged mesh while it is on.
    virtual bool IsMeshAggregationOn() const = 0;

    // ---- what the application frames use ----
    // Takes the settings (and makes the window where the system has one);
    // false when it cannot start.
    virtual bool Init(const DisplaySettings& settings, bool flags) = 0;
    virtual void LoadDriverObject() = 0;
    virtual void ClearScene() = 0;
    // Draws a frame (the default pass when nothing else is queued).
    virtual void Render(float timeStep, uint32 flags) = 0;
    virtual void Present() = 0;
    virtual bool SetDisplaySettings(const DisplaySettings& settings) = 0;
    virtual const DisplaySettings& GetDisplaySettings() const = 0;
    // A full-screen video is playing.
    virtual bool IsVideoPlaying() const = 0;
    virtual bool IsVSyncEnabled() const = 0;
    // Seconds of one display frame.
    virtual float GetFrameInterval() const = 0;
    virtual bool IsDeviceReady() const = 0;
    virtual void RequestDeviceReset() = 0;
    virtual bool IsDeviceResetRequested() const = 0;
    virtual void SetVisLock(bool locked) = 0;
    virtual void SetCamLock(bool locked) = 0;
    // Uploads until the deadline (ticks); state: 4 when nothing is pending.
    virtual void PumpUploads(int64 deadlineTicks, int32 mode, int32& state) = 0;
    virtual void GetUploadState(int32& state) const = 0;
    virtual void FlushUploads() = 0;
    virtual void BeginLoadingMode() = 0;
    virtual void EndLoadingMode() = 0;
    virtual void SetStereoParams(bool enabled, float separationPercent, float convergence) = 0;

    // ---- what a client's frame uses ----
    // The back buffer's size in pixels.
    virtual void GetScreenSize(uint32& width, uint32& height) const = 0;
    // The views the next Render draws (copied).
    virtual void SetViewList(const std::vector<SceneView>& views) = 0;
    // Text in screen pixels from the top left.
    virtual void DrawText(int32 x, int32 y, const char* text) = 0;
    // A screen capture was asked for and has not finished.
    virtual bool IsCapturing() const = 0;
    // Arms the copy of one tile of the next rendered frame into image.
    virtual void CaptureScreen(const ScreenCaptureTile& tile, ScreenCaptureImage& image) = 0;
    // Captures the next rendered frame whole.
    virtual void CaptureNextFrame() = 0;
    // The playing full-screen video: may the player skip it, does it hold
    // the game, and stopping it.
    virtual bool IsVideoSkippable() const = 0;
    virtual bool IsVideoPausingGame() const = 0;
    virtual void StopVideo() = 0;
    // Reserves the render targets' memory for the current view size.
    virtual void ReserveRenderTargetMemory() = 0;

    // ---- device, views and state the render system answers ----
    virtual bool ResetDevice() = 0;
    virtual void Shutdown() = 0;
    virtual void UpdateViews() = 0;
    // Appends one view record (the render system's next view) to the list.
    virtual void AddViewNode(std::vector<SceneView>& views) = 0;
    void SubmitViewList(std::vector<SceneView>& views) { AddViewNode(views); }
    // Width over height of a render target (null: the back buffer).
    virtual float GetAspectRatio(Object* target) const = 0;
    virtual bool HasVideoCapture() const = 0;
    virtual bool StartVideoCapture() = 0;
    virtual void StopVideoCapture() = 0;
    virtual void ToggleVisLock() = 0;
    virtual void ToggleCamLock() = 0;
    virtual bool IsVisLocked() const = 0;
    virtual bool IsCamLocked() const = 0;
    virtual void SetWireframe(bool on) = 0;
    virtual bool CanPumpUploads() const = 0;
    virtual bool IsLoadingMode() const = 0;
};

inline ObjectType* GraphicsSys::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GraphicsSys, true>("/NE/Types/GraphicsRes/", "GraphicsSys",
                                                             &Object::GetTypeDesc);
}
