#pragma once
// GlDriver ("/NE/Types/Drivers/GlDriver"): the graphics driver that renders
// through OpenGL ES 2 and EGL. It opens the libraries, the window and the
// EGL context (headless: a pbuffer of the display settings' size), answers
// the frame (BeginFrame, Present with its vertical-sync rule), clears, sets
// the viewport, scissor and stencil state, reads the current target back and
// keeps the view, pass, material and video-sound state of the draws.
// Operations this driver does not support answer empty handles, false or 0;
// the render targets, textures, meshes, shaders and immediate batches that
// are not built yet do nothing.
#include "Base/Types.h"
#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsDriver.h"
#include "graphics/OcclusionQuery.h"
#include "graphics/drivers/gl/GlDrawState.h"
#include "graphics/drivers/gl/GlFences.h"
#include "graphics/drivers/gl/GlStateCache.h"
#include "graphics/drivers/gl/GlVertexBuffer.h"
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

// The context lock: called around GL work that may run outside the render
// loop (and by Lock / Unlock). Both do nothing unless a host installs
// functions that make the context current on another thread.
extern void (*gGlContextEnterHook)();
extern void (*gGlContextLeaveHook)();

// The pixel rectangle the scissor box selects on a target of that size
// (origin bottom left, as GL counts rows): empty when the box has no area,
// the whole target when the box is missing, inverted or covers it.
// clipDepth is set (with its range) when the box narrows the depth.
struct GlScissorResult {
    int32 mX = 0, mY = 0, mWidth = 0, mHeight = 0;
    bool mClipDepth = false;
    float mDepthMin = 0.0f, mDepthMax = 1.0f;
};
GlScissorResult ComputeGlScissor(const ScissorBox* box, int32 targetWidth, int32 targetHeight);

class GlDriver : public GraphicsDriver {
    NS_DECLARE_CLASS(GlDriver, GraphicsDriver)
public:
    GlDriver();
    ~GlDriver() override { Shutdown(); }
    GlDriver(const GlDriver&) = delete;
    GlDriver& operator=(const GlDriver&) = delete;

    void RegisterResourceHandlers(ResourceHandlerMap& map) override;
    // Loads the libraries (a missing one is logged as "Menu/OGLES2Missing"),
    // starts EGL and checks the context's capabilities. False leaves the
    // driver without context.
    bool Init(const DisplaySettings& settings) override;
    void SetDriverObject(const SmartPtr<Object>& driverObject) override { mDriverObject = driverObject; }
    // Shows (or with show false minimises) the driver's window at that
    // client rectangle; a pbuffer or a window that must not change is left.
    void SetWindowRect(bool show, int32 top, int32 left, int32 width, int32 height) override {
        mWindow.SetWindowRect(show, top, left, width, height);
    }
    // Releases the EGL objects; a second call (or one after a failed Init)
    // makes no EGL call.
    void Shutdown() override;
    // Keeps the frame time and advances the shader clock (kept in [0, 1000)
    // unless paused); answers the device status, always 0 (ready).
    int32 BeginFrame(float seconds) override;
    int32 GetDeviceStatus() const override { return 0; }
    void RequestDeviceReset() override {}
    bool IsDeviceResetRequested() const override { return false; }
    bool ResetDevice() override { return true; }
    const DisplaySettings& GetDisplaySettings() const override { return mWindow.mSettings; }
    // Kept for the next start; the window is not changed.
    void SetDisplaySettings(const DisplaySettings& settings) override { mWindow.mSettings = settings; }
    void SetViewport(const DriverViewport* viewport) override;
    void SetScissorRect(const ScissorBox* box) override;
    DriverViewport GetViewport() const override { return mViewport; }
    void GetRenderTargetSize(uint32& width, uint32& height, const TypeRes& renderTarget,
                             Object* windowTarget) const override;
    // The current viewport's size.
    void GetTargetSize(uint32& width, uint32& height, Object* target) const override;
    // Target width / height; 16/9 without a size.
    float GetAspectRatio(Object* windowTarget) const override;
    bool HasVideoCapture() const override { return false; }
    bool IsVSyncEnabled() const override { return mVSyncEnabled; }
    float GetFrameInterval() const override { return 1.0f / 30.0f; }
    // flags: kGlClear*; colour read as bytes blue, green, red, alpha from the
    // lowest byte up. Every colour channel and the depth are written
    // whatever the write masks.
    void Clear(int32 flags, uint32 colour) override;
    void BeginScene() override {}
    void EndScene() override {}
    // Applies the vertical-sync rule, binds the default framebuffer and swaps.
    void Present() override;
    void FlushBatch() override {}

    // Output windows other than the driver's own are not supported.
    void CreateWindowTarget(SmartPtr<Object>& target, uint64) override { target.Reset(); }
    void GetMainWindowTarget(SmartPtr<Object>& target) override { target.Reset(); }
    void DestroyWindowTarget(SmartPtr<Object>&) override {}
    void SetWindowTarget(const SmartPtr<Object>&) override {}
    void ResizeWindowTarget(const SmartPtr<Object>&) override {}

    // No video plays in this driver yet: starting one is refused.
    bool StartVideoTexture(const TypeRes& video, VideoFinishedCallback finished, bool exclusive) override;
    void StopVideoTexture(const TypeRes&) override {}
    void StopCurrentVideo() override {}
    void StopAllVideoTextures(bool) override {}
    void DrawFullScreenVideo() override {}
    void GetPlayingVideo(TypeRes& video) override { video = TypeRes(); }
    bool IsVideoPlaying() override { return false; }

    // The current target as a kind-0 image: blue, green, red, alpha per pixel
    // (a uint32 0xAARRGGBB), top row first. Empty without context.
    void ReadBackBuffer(Bitmap& image) override;
    bool StartVideoCapture(const char*, int32, int32) override { return false; }
    void StopVideoCapture() override {}
    uint32 ReadTargetPixel(const TypeRes&, int32, int32, bool) override { return 0; }
    void ReadTargetRect(const TypeRes&, const TargetRect&, Array<uint32>&) override {}
    void ReadTargetRectHalf(const TypeRes&, const TargetRect&, Array<uint16>&) override {}
    void ReadTargetRectFloat(const TypeRes&, const TargetRect&, Array<Vector>&) override {}

    void SetSrgbWrite(bool) override {}
    // Slot 0 with no texture binds the window's framebuffer.
    void SetRenderTarget(int32 slot, const TypeRes& texture, int32 unused, uint8 skip) override;
    void SetDepthTexture(const TypeRes&) override {}
    void SetDepthStencilTarget(const TypeRes& texture) override { mDepthStencilTarget = texture; }
    const TypeRes* GetDefaultTargets() const override { return mDefaultTargets; }

    void AddQuad(const ImmediateVertex (&)[4], bool) override {}
    void AddTriangleStrip(const ImmediateVertex*, uint32, bool) override {}
    void DrawIndexedBatch(const TypeRes&, const Array<BatchVertex>&, const Array<uint16>&, const Matrix44&, float,
                          int32) override {}
    void AddLine(const Vector&, const Vector&, uint32, bool) override {}
    void SetLineWidth(float) override {}
    void AddSprite(const SpriteRecord&) override {}
    void SetVideoAudioState(const VideoAudioState& state) override { mDraw.SetVideoAudioState(state); }
    void SetStereoParams(bool, float, float) override {}
    void DrawDepthOnlyPass(const TypeRes&) override {}

    // Keeps the view for the draws and its focus values.
    void SetView(const SceneView* view) override;
    const SceneView* GetCurrentCamera() const override { return mDraw.GetView(); }
    int32 DrawCall(RenderObjectDesc* object, int32 sectionFilter) override;
    // Makes the object current with the lights of its draw.
    void SetupDrawState(RenderObjectDesc* object, const LightRenderData* const* lights, uint32 lightCount) override;
    void DrawFullScreenPass(const TypeRes&, int32, RenderObjectDesc*) override {}
    void DrawFullScreenPassB(const TypeRes&, int32, RenderObjectDesc*) override {}
    void Unlock() override { gGlContextLeaveHook(); }
    void Lock() override { gGlContextEnterHook(); }

    // Queries of the boolean occlusion-query extension (none without it),
    // pooled: a released query is handed out again once its result is in.
    void CreateOcclusionQuery(WeakPtr<OcclusionQuery>& query) override;
    void ReleaseOcclusionQuery(const WeakPtr<OcclusionQuery>& query) override { mReleasedQueries.PushBack(query); }

    bool AcquireLightMapTargets(TypeRes*, bool) override { return false; }
    void RenderPostProcess(const TypeRes&) override { FlushBatch(); }
    void UpdateDynamicTexture(const TypeRes&) override {}
    void BlurScreenShadow(int32) override {}
    void RenderCompositeMask() override {}
    void SetRenderState(RenderPassState* pass) override { mPass = pass; }
    RenderPassState* GetRenderStateFlags() const override { return mPass; }
    void EndViewPass() override {}

    // A GL buffer object (none without a context, or when the size does
    // not fit 31 bits: refused and logged).
    void CreateVertexBuffer(WeakPtr<VertexBuffer>& buffer, uint32 count, uint32 elementSize, uint32 flags) override;
    void ReleaseVertexBuffer(const WeakPtr<VertexBuffer>& buffer) override;
    void DrawMesh(const TypeRes&, const Matrix44&, const WeakPtr<VertexBuffer>&, const WeakPtr<VertexBuffer>&, uint32,
                  int32, bool) override {}

    // Counts a material change, keeps the material and (when not 0) the
    // value, and takes the object's world transform (or none: section 0).
    void SetMaterial(const TypeRes& material, int32 value, RenderObjectDesc* object) override;
    void SetLayerMaskA(uint64 mask) override { mLayerMaskA = mask; }
    uint64 SetLayerMaskB(uint64 mask) override {
        mLayerMaskB = mask;
        return mask;
    }
    void ResetMaterialState() override;
    void SetTimePaused(bool paused) override { mTimePaused = paused; }

    // Frame fences (see GlFenceRing): the open fence's id, issued by Present.
    uint32 GetFrameCounter() const override { return mFences.GetCurrentId(); }
    bool IsFencePending(uint32 fence) override { return mFences.IsPending(fence); }
    void WaitFence(uint32 fence) override { mFences.Wait(fence); }
    // Waits until the fence is passed, issuing it first when it is open.
    void InsertFence(int32 fence) override;
    // Advances the videos with their sound paused for the duration, then
    // finishes the outstanding fences.
    void FlushPendingUploads() override;

    void SetUnloadListener(TextureUnloadListener listener) override { mUnloadListener = std::move(listener); }
    const Array<TypeRes>& GetRenderTextures() const override { return mRenderTextures; }
    void CreateTexture(SmartPtr<Object>& deviceTexture, const TypeRes&, const DeviceTextureDesc&) override {
        deviceTexture.Reset();
    }
    int32 GetTextureMemory(const TypeRes&, const SmartPtr<Object>&) override { return 0; }
    uint32 UploadTexture(const SmartPtr<Object>&, const TypeRes&, uint32, uint32, uint32) override {
        return GetFrameCounter();
    }
    void UploadTextureLevel(const SmartPtr<Object>&, const uint8*, size_t) override {}
    void CreateDeviceTexture(const SmartPtr<Object>&) override {}
    void ReleaseTextureData(const SmartPtr<Object>&, bool) override {}
    bool FinishTextureUpload(const SmartPtr<Object>&) override { return true; }
    void ReleaseDriverResource(const TypeRes&, SmartPtr<Object>) override {}
    void SetTextureLodBias(const TypeRes&, float) override {}
    // The stencil test on or off; when on, the colour mask (through its
    // cache) and both faces' functions and operations.
    void SetStencilState(const StencilState& stencil) override;

    void GetCustomDisplaySettings(CustomDisplaySettings& settings) const override;
    void SetCustomDisplaySettings(const CustomDisplaySettings&) override {}
    void GetSuggestedDeviceSettings(CustomDisplaySettings& settings) const override;

    void DrawScreenQuad() override {}
    void DrawScreenQuadRect(const ScreenQuadRect&) override {}
    void DrawScreenQuadB() override {}
    void DrawScreenQuadRectB(const ScreenQuadRect&) override {}
    void SetDebugMarker(const char*) override {}

    // ---- this driver's own ----
    // "Graphics"/"VSyncMode": 0 automatic, 1 on, 2 off.
    void SetVSyncMode(int32 mode) { mVSyncMode = mode; }
    bool IsInitialised() const { return mWindow.HasDisplay(); }
    float GetShaderTime() const { return mShaderTime; }
    float GetFrameSeconds() const { return mFrameDeltaSeconds; }
    const GlWindow& GetWindow() const { return mWindow; }
    // The layer mask the draws use: both masks ORed.
    uint64 GetLayerMask() const { return mLayerMaskA | mLayerMaskB; }
    const TypeRes& GetMaterial() const { return mMaterial; }
    int32 GetMaterialValue() const { return mMaterialValue; }
    uint32 GetMaterialChangeCount() const { return mMaterialChanges; }
    const Matrix44& GetWorldMatrix() const { return mDraw.GetWorld(); }
    RenderObjectDesc* GetRenderObject() const { return mRenderObject; }
    uint32 GetBufferCount() const { return uint32(mBuffers.Size()); }
    uint32 GetQueryCount() const { return uint32(mQueries.Size()); }
    uint32 GetLightCount() const { return uint32(mLights.Size()); }
    const VideoAudioState& GetVideoAudioState() const { return mDraw.GetVideoAudioState(); }
    const GlDrawState& GetDrawState() const { return mDraw; }
    // The focus planes and depths the last view gave.
    float GetFocalPlane() const { return mFocalPlane; }
    float GetFocalDepth() const { return mFocalDepth; }
    const GlScissorResult& GetScissor() const { return mScissor; }
    uint8 GetColorMask() const { return mState.GetColorMask(); }
    const GlStateCache& GetStateCache() const { return mState; }

private:
    bool StartGl(const DisplaySettings& settings);
    bool QueryGlCapabilities();
    // Seconds since the last Present (the frame interval before the first);
    // restart starts the next frame's count.
    float MeasureFrameSeconds(bool restart);
    // The target size and viewport handed to the draw state.
    void TellDrawStateViewport();
    // The viewport covering the whole surface.
    void ResetGlViewport();

    GlWindow mWindow;
    SmartPtr<Object> mDriverObject;
    float mFrameDeltaSeconds = 0.0f;
    float mShaderTime = 0.0f;
    bool mTimePaused = false;
    bool mVSyncEnabled = true;
    int32 mVSyncMode = 0;
    DriverViewport mViewport;
    GlScissorResult mScissor;
    TypeRes mDepthStencilTarget;
    TypeRes mDefaultTargets[2];
    // Draw state: view, pass, object, lights and material.
    GlDrawState mDraw;
    float mFocalPlane = 0.0f;
    float mFocalDepth = 0.0f;
    RenderPassState* mPass = nullptr;
    RenderObjectDesc* mRenderObject = nullptr;
    Array<const LightRenderData*> mLights;
    TypeRes mMaterial;
    int32 mMaterialValue = 0;
    uint32 mMaterialChanges = 0;
    uint64 mLayerMaskA = 0;
    uint64 mLayerMaskB = 0;
    GlStateCache mState;
    Array<SmartPtr<GlVertexBuffer>> mBuffers;
    Array<SmartPtr<OcclusionQuery>> mQueries;
    Array<WeakPtr<OcclusionQuery>> mReleasedQueries;
    GlFenceRing mFences;
    double mLastPresentTime = -1.0;
    TextureUnloadListener mUnloadListener;
    Array<TypeRes> mRenderTextures;
};
