#pragma once
// RecordingGraphicsDriver: a graphics driver for tests that notes every call
// (the operation's name and a short summary of its arguments) and answers as
// the GL driver does, by handing each call on to a GlDriver it owns. Without
// Init that driver has no context, so everything answers as on a machine
// where no drawing happens; with Init (EGL_PLATFORM=surfaceless) it draws
// into its pbuffer.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsDriver.h"
#include "graphics/drivers/gl/GlDriver.h"

class RecordingGraphicsDriver : public GraphicsDriver {
public:
    struct Call {
        std::string mSlot;
        std::string mArgs;
    };

    mutable std::vector<Call> mCalls;
    GlDriver mGl;

    // The slot names of the calls, in order.
    std::vector<std::string> Slots() const {
        std::vector<std::string> slots;
        for (const Call& call : mCalls) slots.push_back(call.mSlot);
        return slots;
    }
    // The arguments of the last call of that slot ("" when none).
    std::string LastArgs(const std::string& slot) const {
        for (auto it = mCalls.rbegin(); it != mCalls.rend(); ++it)
            if (it->mSlot == slot) return it->mArgs;
        return "";
    }
    size_t CountOf(const std::string& slot) const {
        size_t count = 0;
        for (const Call& call : mCalls) count += call.mSlot == slot;
        return count;
    }

    void RegisterResourceHandlers(ResourceHandlerMap& map) override {
        Note("RegisterResourceHandlers");
        mGl.RegisterResourceHandlers(map);
    }
    bool Init(const DisplaySettings& settings) override {
        Note("Init", Args(settings.mWidth, settings.mHeight));
        return mGl.Init(settings);
    }
    void SetDriverObject(const SmartPtr<Object>& driverObject) override {
        Note("SetDriverObject", Ptr(driverObject.Get()));
        mGl.SetDriverObject(driverObject);
    }
    void SetWindowRect(bool show, int32 top, int32 left, int32 width, int32 height) override {
        Note("SetWindowRect", Args(show, top, left, width, height));
        mGl.SetWindowRect(show, top, left, width, height);
    }
    void Shutdown() override {
        Note("Shutdown");
        mGl.Shutdown();
    }
    int32 BeginFrame(float seconds) override {
        Note("BeginFrame", Args(seconds));
        return mGl.BeginFrame(seconds);
    }
    int32 GetDeviceStatus() const override {
        Note("GetDeviceStatus");
        return mGl.GetDeviceStatus();
    }
    void RequestDeviceReset() override {
        Note("RequestDeviceReset");
        mGl.RequestDeviceReset();
    }
    bool IsDeviceResetRequested() const override {
        Note("IsDeviceResetRequested");
        return mGl.IsDeviceResetRequested();
    }
    bool ResetDevice() override {
        Note("ResetDevice");
        return mGl.ResetDevice();
    }
    const DisplaySettings& GetDisplaySettings() const override {
        Note("GetDisplaySettings");
        return mGl.GetDisplaySettings();
    }
    void SetDisplaySettings(const DisplaySettings& settings) override {
        Note("SetDisplaySettings", Args(settings.mWidth, settings.mHeight));
        mGl.SetDisplaySettings(settings);
    }
    void SetViewport(const DriverViewport* viewport) override {
        Note("SetViewport", viewport ? Args(viewport->mX, viewport->mY, viewport->mWidth, viewport->mHeight) : "null");
        mGl.SetViewport(viewport);
    }
    void SetScissorRect(const ScissorBox* box) override {
        Note("SetScissorRect", box ? Args(box->mMin.x, box->mMin.y, box->mMin.z, box->mMax.x, box->mMax.y, box->mMax.z)
                                   : "null");
        mGl.SetScissorRect(box);
    }
    DriverViewport GetViewport() const override {
        Note("GetViewport");
        return mGl.GetViewport();
    }
    void GetRenderTargetSize(uint32& width, uint32& height, const TypeRes& renderTarget,
                             Object* windowTarget) const override {
        Note("GetRenderTargetSize", Args(Ref(renderTarget), Ptr(windowTarget)));
        mGl.GetRenderTargetSize(width, height, renderTarget, windowTarget);
    }
    void GetTargetSize(uint32& width, uint32& height, Object* target) const override {
        Note("GetTargetSize", Ptr(target));
        mGl.GetTargetSize(width, height, target);
    }
    float GetAspectRatio(Object* windowTarget) const override {
        Note("GetAspectRatio", Ptr(windowTarget));
        return mGl.GetAspectRatio(windowTarget);
    }
    bool HasVideoCapture() const override {
        Note("HasVideoCapture");
        return mGl.HasVideoCapture();
    }
    bool IsVSyncEnabled() const override {
        Note("IsVSyncEnabled");
        return mGl.IsVSyncEnabled();
    }
    float GetFrameInterval() const override {
        Note("GetFrameInterval");
        return mGl.GetFrameInterval();
    }
    void Clear(int32 flags, uint32 colour) override {
        Note("Clear", Args(flags, Hex(colour)));
        mGl.Clear(flags, colour);
    }
    void BeginScene() override {
        Note("BeginScene");
        mGl.BeginScene();
    }
    void EndScene() override {
        Note("EndScene");
        mGl.EndScene();
    }
    void Present() override {
        Note("Present");
        mGl.Present();
    }
    void FlushBatch() override {
        Note("FlushBatch");
        mGl.FlushBatch();
    }
    void CreateWindowTarget(SmartPtr<Object>& target, uint64 window) override {
        Note("CreateWindowTarget", Args(window));
        mGl.CreateWindowTarget(target, window);
    }
    void GetMainWindowTarget(SmartPtr<Object>& target) override {
        Note("GetMainWindowTarget");
        mGl.GetMainWindowTarget(target);
    }
    void DestroyWindowTarget(SmartPtr<Object>& target) override {
        Note("DestroyWindowTarget", Ptr(target.Get()));
        mGl.DestroyWindowTarget(target);
    }
    void SetWindowTarget(const SmartPtr<Object>& target) override {
        Note("SetWindowTarget", Ptr(target.Get()));
        mGl.SetWindowTarget(target);
    }
    void ResizeWindowTarget(const SmartPtr<Object>& target) override {
        Note("ResizeWindowTarget", Ptr(target.Get()));
        mGl.ResizeWindowTarget(target);
    }
    bool StartVideoTexture(const TypeRes& video, VideoFinishedCallback finished, bool exclusive) override {
        Note("StartVideoTexture", Args(Ref(video), finished ? "callback" : "no callback", exclusive));
        return mGl.StartVideoTexture(video, std::move(finished), exclusive);
    }
    void StopVideoTexture(const TypeRes& video) override {
        Note("StopVideoTexture", Ref(video));
        mGl.StopVideoTexture(video);
    }
    void StopCurrentVideo() override {
        Note("StopCurrentVideo");
        mGl.StopCurrentVideo();
    }
    void StopAllVideoTextures(bool resetPlayCount) override {
        Note("StopAllVideoTextures", Args(resetPlayCount));
        mGl.StopAllVideoTextures(resetPlayCount);
    }
    void DrawFullScreenVideo() override {
        Note("DrawFullScreenVideo");
        mGl.DrawFullScreenVideo();
    }
    void GetPlayingVideo(TypeRes& video) override {
        Note("GetPlayingVideo");
        mGl.GetPlayingVideo(video);
    }
    bool IsVideoPlaying() override {
        Note("IsVideoPlaying");
        return mGl.IsVideoPlaying();
    }
    void ReadBackBuffer(Bitmap& image) override {
        Note("ReadBackBuffer");
        mGl.ReadBackBuffer(image);
    }
    bool StartVideoCapture(const char* path, int32 first, int32 second) override {
        Note("StartVideoCapture", Args(path ? path : "null", first, second));
        return mGl.StartVideoCapture(path, first, second);
    }
    void StopVideoCapture() override {
        Note("StopVideoCapture");
        mGl.StopVideoCapture();
    }
    uint32 ReadTargetPixel(const TypeRes& target, int32 x, int32 y, bool majority) override {
        Note("ReadTargetPixel", Args(Ref(target), x, y, majority));
        return mGl.ReadTargetPixel(target, x, y, majority);
    }
    void ReadTargetRect(const TypeRes& target, const TargetRect& rect, Array<uint32>& pixels) override {
        Note("ReadTargetRect", Args(Ref(target), rect.mX0, rect.mY0, rect.mX1, rect.mY1));
        mGl.ReadTargetRect(target, rect, pixels);
    }
    void ReadTargetRectHalf(const TypeRes& target, const TargetRect& rect, Array<uint16>& halves) override {
        Note("ReadTargetRectHalf", Args(Ref(target), rect.mX0, rect.mY0, rect.mX1, rect.mY1));
        mGl.ReadTargetRectHalf(target, rect, halves);
    }
    void ReadTargetRectFloat(const TypeRes& target, const TargetRect& rect, Array<Vector>& pixels) override {
        Note("ReadTargetRectFloat", Args(Ref(target), rect.mX0, rect.mY0, rect.mX1, rect.mY1));
        mGl.ReadTargetRectFloat(target, rect, pixels);
    }
    void SetSrgbWrite(bool on) override {
        Note("SetSrgbWrite", Args(on));
        mGl.SetSrgbWrite(on);
    }
    void SetRenderTarget(int32 slot, const TypeRes& texture, int32 unused, uint8 skip) override {
        Note("SetRenderTarget", Args(slot, Ref(texture), unused, int32(skip)));
        mGl.SetRenderTarget(slot, texture, unused, skip);
    }
    void SetDepthTexture(const TypeRes& texture) override {
        Note("SetDepthTexture", Ref(texture));
        mGl.SetDepthTexture(texture);
    }
    void SetDepthStencilTarget(const TypeRes& texture) override {
        Note("SetDepthStencilTarget", Ref(texture));
        mGl.SetDepthStencilTarget(texture);
    }
    const TypeRes* GetDefaultTargets() const override {
        Note("GetDefaultTargets");
        return mGl.GetDefaultTargets();
    }
    void AddQuad(const ImmediateVertex (&corners)[4], bool flagged) override {
        Note("AddQuad", Args(Hex(corners[0].mColor), flagged));
        mGl.AddQuad(corners, flagged);
    }
    void AddTriangleStrip(const ImmediateVertex* vertices, uint32 count, bool flagged) override {
        Note("AddTriangleStrip", Args(count, flagged));
        mGl.AddTriangleStrip(vertices, count, flagged);
    }
    void DrawIndexedBatch(const TypeRes& material, const Array<BatchVertex>& vertices, const Array<uint16>& indices,
                          const Matrix44& world, float depthBias, int32 mode) override {
        Note("DrawIndexedBatch", Args(Ref(material), vertices.Size(), indices.Size(), depthBias, mode));
        mGl.DrawIndexedBatch(material, vertices, indices, world, depthBias, mode);
    }
    void AddLine(const Vector& start, const Vector& end, uint32 colour, bool flagged) override {
        Note("AddLine", Args(start.x, start.y, start.z, end.x, end.y, end.z, Hex(colour), flagged));
        mGl.AddLine(start, end, colour, flagged);
    }
    void SetLineWidth(float width) override {
        Note("SetLineWidth", Args(width));
        mGl.SetLineWidth(width);
    }
    void AddSprite(const SpriteRecord& sprite) override {
        Note("AddSprite", Args(Hex(sprite.mColor)));
        mGl.AddSprite(sprite);
    }
    void SetVideoAudioState(const VideoAudioState& state) override {
        Note("SetVideoAudioState",
             Args(state.mEffectsVolume, state.mVoiceVolume, int32(state.mPaused), int32(state.mSecondByte)));
        mGl.SetVideoAudioState(state);
    }
    void SetStereoParams(bool enable, float separation, float convergence) override {
        Note("SetStereoParams", Args(enable, separation, convergence));
        mGl.SetStereoParams(enable, separation, convergence);
    }
    void DrawDepthOnlyPass(const TypeRes& technique) override {
        Note("DrawDepthOnlyPass", Ref(technique));
        mGl.DrawDepthOnlyPass(technique);
    }
    void SetView(const SceneView* view) override {
        Note("SetView", Ptr(view));
        mGl.SetView(view);
    }
    const SceneView* GetCurrentCamera() const override {
        Note("GetCurrentCamera");
        return mGl.GetCurrentCamera();
    }
    int32 DrawCall(RenderObjectDesc* object, int32 sectionFilter) override {
        Note("DrawCall", Args(Ptr(object), sectionFilter));
        return mGl.DrawCall(object, sectionFilter);
    }
    void SetupDrawState(RenderObjectDesc* object, const LightRenderData* const* lights, uint32 lightCount) override {
        Note("SetupDrawState", Args(Ptr(object), lightCount));
        mGl.SetupDrawState(object, lights, lightCount);
    }
    void DrawFullScreenPass(const TypeRes& technique, int32 colourMask, RenderObjectDesc* object) override {
        Note("DrawFullScreenPass", Args(Ref(technique), colourMask, Ptr(object)));
        mGl.DrawFullScreenPass(technique, colourMask, object);
    }
    void DrawFullScreenPassB(const TypeRes& technique, int32 colourMask, RenderObjectDesc* object) override {
        Note("DrawFullScreenPassB", Args(Ref(technique), colourMask, Ptr(object)));
        mGl.DrawFullScreenPassB(technique, colourMask, object);
    }
    void Unlock() override {
        Note("Unlock");
        mGl.Unlock();
    }
    void Lock() override {
        Note("Lock");
        mGl.Lock();
    }
    void CreateOcclusionQuery(WeakPtr<OcclusionQuery>& query) override {
        Note("CreateOcclusionQuery");
        mGl.CreateOcclusionQuery(query);
    }
    void ReleaseOcclusionQuery(const WeakPtr<OcclusionQuery>& query) override {
        Note("ReleaseOcclusionQuery", query.IsValid() ? "set" : "null");
        mGl.ReleaseOcclusionQuery(query);
    }
    bool AcquireLightMapTargets(TypeRes* targets, bool withPositionTarget) override {
        Note("AcquireLightMapTargets", Args(Ptr(targets), withPositionTarget));
        return mGl.AcquireLightMapTargets(targets, withPositionTarget);
    }
    void RenderPostProcess(const TypeRes& postMaterial) override {
        Note("RenderPostProcess", Ref(postMaterial));
        mGl.RenderPostProcess(postMaterial);
    }
    void UpdateDynamicTexture(const TypeRes& texture) override {
        Note("UpdateDynamicTexture", Ref(texture));
        mGl.UpdateDynamicTexture(texture);
    }
    void BlurScreenShadow(int32 lightCount) override {
        Note("BlurScreenShadow", Args(lightCount));
        mGl.BlurScreenShadow(lightCount);
    }
    void RenderCompositeMask() override {
        Note("RenderCompositeMask");
        mGl.RenderCompositeMask();
    }
    void SetRenderState(RenderPassState* pass) override {
        Note("SetRenderState", Ptr(pass));
        mGl.SetRenderState(pass);
    }
    RenderPassState* GetRenderStateFlags() const override {
        Note("GetRenderStateFlags");
        return mGl.GetRenderStateFlags();
    }
    void EndViewPass() override {
        Note("EndViewPass");
        mGl.EndViewPass();
    }
    void CreateVertexBuffer(WeakPtr<VertexBuffer>& buffer, uint32 count, uint32 elementSize, uint32 flags) override {
        Note("CreateVertexBuffer", Args(count, elementSize, flags));
        mGl.CreateVertexBuffer(buffer, count, elementSize, flags);
    }
    void ReleaseVertexBuffer(const WeakPtr<VertexBuffer>& buffer) override {
        Note("ReleaseVertexBuffer");
        mGl.ReleaseVertexBuffer(buffer);
    }
    void DrawMesh(const TypeRes& material, const Matrix44& world, const WeakPtr<VertexBuffer>& vertexBuffer,
                  const WeakPtr<VertexBuffer>& indexBuffer, uint32 count, int32 status, bool noIndex) override {
        Note("DrawMesh", Args(Ref(material), count, status, noIndex));
        mGl.DrawMesh(material, world, vertexBuffer, indexBuffer, count, status, noIndex);
    }
    void SetMaterial(const TypeRes& material, int32 value, RenderObjectDesc* object) override {
        Note("SetMaterial", Args(Ref(material), value, Ptr(object)));
        mGl.SetMaterial(material, value, object);
    }
    void SetLayerMaskA(uint64 mask) override {
        Note("SetLayerMaskA", Hex(mask));
        mGl.SetLayerMaskA(mask);
    }
    uint64 SetLayerMaskB(uint64 mask) override {
        Note("SetLayerMaskB", Hex(mask));
        return mGl.SetLayerMaskB(mask);
    }
    void ResetMaterialState() override {
        Note("ResetMaterialState");
        mGl.ResetMaterialState();
    }
    void SetTimePaused(bool paused) override {
        Note("SetTimePaused", Args(paused));
        mGl.SetTimePaused(paused);
    }
    uint32 GetFrameCounter() const override {
        Note("GetFrameCounter");
        return mGl.GetFrameCounter();
    }
    bool IsFencePending(uint32 fence) override {
        Note("IsFencePending", Hex(fence));
        return mGl.IsFencePending(fence);
    }
    void WaitFence(uint32 fence) override {
        Note("WaitFence", Hex(fence));
        mGl.WaitFence(fence);
    }
    void InsertFence(int32 unused) override {
        Note("InsertFence", Args(unused));
        mGl.InsertFence(unused);
    }
    void FlushPendingUploads() override {
        Note("FlushPendingUploads");
        mGl.FlushPendingUploads();
    }
    void SetUnloadListener(TextureUnloadListener listener) override {
        Note("SetUnloadListener", listener ? "listener" : "none");
        mGl.SetUnloadListener(std::move(listener));
    }
    const Array<TypeRes>& GetRenderTextures() const override {
        Note("GetRenderTextures");
        return mGl.GetRenderTextures();
    }
    void CreateTexture(SmartPtr<Object>& deviceTexture, const TypeRes& texture, const DeviceTextureDesc& desc) override {
        Note("CreateTexture", Args(Ref(texture), desc.mLevels, desc.mWidth, desc.mHeight, desc.mFormat, desc.mFlags));
        mGl.CreateTexture(deviceTexture, texture, desc);
    }
    int32 GetTextureMemory(const TypeRes& resource, const SmartPtr<Object>& deviceTexture) override {
        Note("GetTextureMemory", Args(Ref(resource), Ptr(deviceTexture.Get())));
        return mGl.GetTextureMemory(resource, deviceTexture);
    }
    uint32 UploadTexture(const SmartPtr<Object>& deviceTexture, const TypeRes& texture, uint32 width, uint32 height,
                         uint32 levels) override {
        Note("UploadTexture", Args(Ptr(deviceTexture.Get()), Ref(texture), width, height, levels));
        return mGl.UploadTexture(deviceTexture, texture, width, height, levels);
    }
    void UploadTextureLevel(const SmartPtr<Object>& deviceTexture, const uint8* data, size_t size) override {
        Note("UploadTextureLevel", Args(Ptr(deviceTexture.Get()), size));
        mGl.UploadTextureLevel(deviceTexture, data, size);
    }
    void CreateDeviceTexture(const SmartPtr<Object>& deviceTexture) override {
        Note("CreateDeviceTexture", Ptr(deviceTexture.Get()));
        mGl.CreateDeviceTexture(deviceTexture);
    }
    void ReleaseTextureData(const SmartPtr<Object>& deviceTexture, bool discard) override {
        Note("ReleaseTextureData", Args(Ptr(deviceTexture.Get()), discard));
        mGl.ReleaseTextureData(deviceTexture, discard);
    }
    bool FinishTextureUpload(const SmartPtr<Object>& deviceTexture) override {
        Note("FinishTextureUpload", Ptr(deviceTexture.Get()));
        return mGl.FinishTextureUpload(deviceTexture);
    }
    void ReleaseDriverResource(const TypeRes& resource, SmartPtr<Object> deviceObject) override {
        Note("ReleaseDriverResource", Args(Ref(resource), Ptr(deviceObject.Get())));
        mGl.ReleaseDriverResource(resource, std::move(deviceObject));
    }
    void SetTextureLodBias(const TypeRes& texture, float bias) override {
        Note("SetTextureLodBias", Args(Ref(texture), bias));
        mGl.SetTextureLodBias(texture, bias);
    }
    void SetStencilState(const StencilState& stencil) override {
        Note("SetStencilState", Args(int32(stencil.mEnabled), int32(stencil.mReference), int32(stencil.mColorMask),
                                     stencil.mFrontFunction, stencil.mBackFunction));
        mGl.SetStencilState(stencil);
    }
    void GetCustomDisplaySettings(CustomDisplaySettings& settings) const override {
        Note("GetCustomDisplaySettings");
        mGl.GetCustomDisplaySettings(settings);
    }
    void SetCustomDisplaySettings(const CustomDisplaySettings& settings) override {
        Note("SetCustomDisplaySettings",
             Args(settings.mCurrentDisplayMode.mWidth, settings.mCurrentDisplayMode.mHeight, settings.mVerticalSync));
        mGl.SetCustomDisplaySettings(settings);
    }
    void GetSuggestedDeviceSettings(CustomDisplaySettings& settings) const override {
        Note("GetSuggestedDeviceSettings");
        mGl.GetSuggestedDeviceSettings(settings);
    }
    void DrawScreenQuad() override {
        Note("DrawScreenQuad");
        mGl.DrawScreenQuad();
    }
    void DrawScreenQuadRect(const ScreenQuadRect& rect) override {
        Note("DrawScreenQuadRect", Args(rect.mLeftU, rect.mTopV, rect.mRightU, rect.mBottomV));
        mGl.DrawScreenQuadRect(rect);
    }
    void DrawScreenQuadB() override {
        Note("DrawScreenQuadB");
        mGl.DrawScreenQuadB();
    }
    void DrawScreenQuadRectB(const ScreenQuadRect& rect) override {
        Note("DrawScreenQuadRectB", Args(rect.mLeftU, rect.mTopV, rect.mRightU, rect.mBottomV));
        mGl.DrawScreenQuadRectB(rect);
    }
    void SetDebugMarker(const char* name) override {
        Note("SetDebugMarker", name ? name : "null");
        mGl.SetDebugMarker(name);
    }

private:
    // Const answers are recorded too.
    void Note(const char* slot, std::string args = {}) const {
        mCalls.push_back({slot, std::move(args)});
    }
    template <class... T>
    static std::string Args(const T&... values) {
        std::ostringstream out;
        const char* separator = "";
        ((out << separator << std::boolalpha << values, separator = ", "), ...);
        return out.str();
    }
    static std::string Hex(uint64 value) {
        std::ostringstream out;
        out << "0x" << std::hex << value;
        return out.str();
    }
    static std::string Ptr(const void* pointer) { return pointer ? "set" : "null"; }
    static std::string Ref(const TypeRes& ref) { return ref.IsValid() ? "ref" : "null"; }
};
