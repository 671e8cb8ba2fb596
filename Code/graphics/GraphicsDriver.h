#pragma once
// GraphicsDriver ("/NE/Types/GraphicsRes/GraphicsDriver"): the device layer
// under the render system, a resource driver. The render system owns one
// driver and reaches the graphics API only through the operations below, in
// this order: the frame, output windows and targets, videos, read-back,
// immediate primitives, views and draws, the render state, occlusion
// queries, materials, fences, texture uploads and the screen quads.
// This header also holds the records the operations pass, the target-space
// transform, a scoped device lock and the render-state block's helpers.
#include <functional>

#include "Base/Array.h"
#include "Base/Math/Matrix.h"
#include "Base/SmartPtr.h"
#include "resources/ResourceDriver.h"
#include "resources/ResourceRef.h"

class Bitmap;
class OcclusionQuery;
class RenderObjectDesc;
class VertexBuffer;
struct DisplaySettings;
struct SceneView;
// The view pass being drawn (one type with the render-state block) and a
// light handed to a draw; the render system defines them.
struct RenderPassState;
struct LightRenderData;

// A pixel rectangle of the current target.
struct DriverViewport {
    int32 mX = 0;
    int32 mY = 0;
    int32 mWidth = 0;
    int32 mHeight = 0;
};

// A rectangle of a target read back, both ends inclusive.
struct TargetRect {
    int32 mX0 = 0;
    int32 mY0 = 0;
    int32 mX1 = 0;
    int32 mY1 = 0;
};

// The scissor box: x and y are fractions of the current target, z a depth
// range in [0, 1]; w is not read.
struct ScissorBox {
    Vector mMin{0, 0, 0, 0};
    Vector mMax{1, 1, 1, 0};
};

// A screen quad's texture rectangle.
struct ScreenQuadRect {
    float mLeftU = 0.0f;
    float mTopV = 1.0f;
    float mRightU = 1.0f;
    float mBottomV = 0.0f;
};

// An immediate-mode vertex: position, colour bytes, texture coordinates.
struct ImmediateVertex {
    float mX = 0.0f, mY = 0.0f, mZ = 0.0f;
    uint32 mColor = 0xFFFFFFFF;
    float mU = 0.0f, mV = 0.0f;
};
static_assert(sizeof(ImmediateVertex) == 24);

// A vertex of an indexed batch: position, normal, tangent and binormal as
// four normalised bytes each, four half-float texture coordinates.
struct BatchVertex {
    float mPosition[3] = {0, 0, 0};
    uint8 mNormal[4] = {};
    uint8 mTangent[4] = {};
    uint8 mBinormal[4] = {};
    uint16 mTexCoords[4] = {};
};
static_assert(sizeof(BatchVertex) == 32);

// One sprite instance of the immediate batch.
struct SpriteRecord {
    float mPosition[4] = {0, 0, 0, 1};
    float mNormal[4] = {0, 0, 0, 0};
    uint32 mColor = 0xFFFFFFFF;
    float mTexCoord0[4] = {0, 0, 1, 1};
    float mTexCoord1[3] = {0, 0, 0};
};
static_assert(sizeof(SpriteRecord) == 64);

// The sound of the videos the driver plays: volumes and whether the game
// is paused (a paused game mutes them). The second byte is kept as given.
struct VideoAudioState {
    float mEffectsVolume = 100.0f;
    float mVoiceVolume = 100.0f;
    uint8 mPaused = 0;
    uint8 mSecondByte = 0;
};

// The stencil test and its operations. Operation indices 0-7: keep, zero,
// replace, increment, decrement, invert, increment wrapping, decrement
// wrapping; function indices 0-7: never, less, equal, less-equal, greater,
// not equal, greater-equal, always. Colour mask bits: red, green, blue,
// alpha from bit 0.
struct StencilState {
    uint8 mEnabled = 0;
    uint8 mUnused1 = 0;
    uint8 mReference = 0;
    uint8 mUnused3 = 0;
    uint8 mColorMask = 0xF;
    int32 mFrontFail = 0;
    int32 mFrontDepthFail = 0;
    int32 mFrontPass = 0;
    int32 mFrontFunction = 7;
    int32 mBackFail = 0;
    int32 mBackDepthFail = 0;
    int32 mBackPass = 0;
    int32 mBackFunction = 7;
};

// Texture quality and shadow quality levels of the display options.
enum TextureQuality : int32 { TQ_LOW, TQ_MEDIUM, TQ_HIGH };
enum ShadowQuality : int32 { SQ_LOW, SQ_MEDIUM, SQ_HIGH };

// The display options a player picks (mode, quality levels, sync, aspect).
struct CustomDisplaySettings {
    uint32 mReserved[3] = {0, 0, 0};
    struct DisplayMode {
        int32 mWidth = 0;
        int32 mHeight = 0;
        int32 mRefreshRate = 0;
        bool mFullScreen = false;
    } mCurrentDisplayMode;
    bool mEnableDynamicDecals = true;
    TextureQuality mTextureQuality = TQ_MEDIUM;
    ShadowQuality mShadowQuality = SQ_MEDIUM;
    int32 mVerticalSync = 0;
    float mDisplayAspectRatio = 0.0f;
};

// The level count and creation values of a device texture.
struct DeviceTextureDesc {
    uint32 mLevels = 1;
    uint32 mWidth = 0;
    uint32 mHeight = 0;
    uint32 mFormat = 0;
    uint32 mFlags = 0;
};

// Called with the finished video, or with every texture unloaded.
using VideoFinishedCallback = std::function<void()>;
using TextureUnloadListener = std::function<void(const TypeRes& texture)>;

class GraphicsDriver : public ResourceDriver {
    NS_DECLARE_CLASS(GraphicsDriver, ResourceDriver)
public:
    // RegisterResourceHandlers (from ResourceDriver) comes first.
    // ---- device, window and frame ----
    virtual bool Init(const DisplaySettings& settings) = 0;
    virtual void SetDriverObject(const SmartPtr<Object>& driverObject) = 0;
    virtual void SetWindowRect(bool show, int32 top, int32 left, int32 width, int32 height) = 0;
    virtual void Shutdown() = 0;
    // Answers the device status: 0 ready, 1 lost, 2 ready to be reset.
    virtual int32 BeginFrame(float seconds) = 0;
    virtual int32 GetDeviceStatus() const = 0;
    virtual void RequestDeviceReset() = 0;
    virtual bool IsDeviceResetRequested() const = 0;
    virtual bool ResetDevice() = 0;
    virtual const DisplaySettings& GetDisplaySettings() const = 0;
    virtual void SetDisplaySettings(const DisplaySettings& settings) = 0;
    // Null, or a rectangle that is empty or does not fit: the whole target.
    virtual void SetViewport(const DriverViewport* viewport) = 0;
    // Null: no clipping.
    virtual void SetScissorRect(const ScissorBox* box) = 0;
    virtual DriverViewport GetViewport() const = 0;
    virtual void GetRenderTargetSize(uint32& width, uint32& height, const TypeRes& renderTarget,
                                     Object* windowTarget) const = 0;
    // The size of a window target in pixels (null: the current one).
    virtual void GetTargetSize(uint32& width, uint32& height, Object* target) const = 0;
    virtual float GetAspectRatio(Object* windowTarget) const = 0;
    virtual bool HasVideoCapture() const = 0;
    virtual bool IsVSyncEnabled() const = 0;
    virtual float GetFrameInterval() const = 0;
    // flags: 1 colour, 2 depth, 4 stencil; colour bytes blue, green, red,
    // alpha from the lowest byte up.
    virtual void Clear(int32 flags, uint32 colour) = 0;
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual void Present() = 0;
    virtual void FlushBatch() = 0;
    // ---- output windows ----
    virtual void CreateWindowTarget(SmartPtr<Object>& target, uint64 window) = 0;
    virtual void GetMainWindowTarget(SmartPtr<Object>& target) = 0;
    virtual void DestroyWindowTarget(SmartPtr<Object>& target) = 0;
    virtual void SetWindowTarget(const SmartPtr<Object>& target) = 0;
    virtual void ResizeWindowTarget(const SmartPtr<Object>& target) = 0;
    // ---- videos ----
    virtual bool StartVideoTexture(const TypeRes& video, VideoFinishedCallback finished, bool exclusive) = 0;
    virtual void StopVideoTexture(const TypeRes& video) = 0;
    virtual void StopCurrentVideo() = 0;
    virtual void StopAllVideoTextures(bool resetPlayCount) = 0;
    virtual void DrawFullScreenVideo() = 0;
    virtual void GetPlayingVideo(TypeRes& video) = 0;
    virtual bool IsVideoPlaying() = 0;
    // ---- read-back and capture ----
    // The current target as blue, green, red, alpha pixels, top row first.
    virtual void ReadBackBuffer(Bitmap& image) = 0;
    virtual bool StartVideoCapture(const char* path, int32 first, int32 second) = 0;
    virtual void StopVideoCapture() = 0;
    virtual uint32 ReadTargetPixel(const TypeRes& target, int32 x, int32 y, bool majority) = 0;
    virtual void ReadTargetRect(const TypeRes& target, const TargetRect& rect, Array<uint32>& pixels) = 0;
    virtual void ReadTargetRectHalf(const TypeRes& target, const TargetRect& rect, Array<uint16>& halves) = 0;
    virtual void ReadTargetRectFloat(const TypeRes& target, const TargetRect& rect, Array<Vector>& pixels) = 0;
    // ---- render targets ----
    virtual void SetSrgbWrite(bool on) = 0;
    virtual void SetRenderTarget(int32 slot, const TypeRes& texture, int32 unused, uint8 skip) = 0;
    virtual void SetDepthTexture(const TypeRes& texture) = 0;
    virtual void SetDepthStencilTarget(const TypeRes& texture) = 0;
    // The driver's default targets; the first is the post passes' depth.
    virtual const TypeRes* GetDefaultTargets() const = 0;
    // ---- immediate primitives ----
    virtual void AddQuad(const ImmediateVertex (&corners)[4], bool flagged) = 0;
    virtual void AddTriangleStrip(const ImmediateVertex* vertices, uint32 count, bool flagged) = 0;
    // mode 0 triangles, 1 lines, else points.
    virtual void DrawIndexedBatch(const TypeRes& material, const Array<BatchVertex>& vertices,
                                  const Array<uint16>& indices, const Matrix44& world, float depthBias,
                                  int32 mode) = 0;
    virtual void AddLine(const Vector& start, const Vector& end, uint32 colour, bool flagged) = 0;
    virtual void SetLineWidth(float width) = 0;
    virtual void AddSprite(const SpriteRecord& sprite) = 0;
    virtual void SetVideoAudioState(const VideoAudioState& state) = 0;
    virtual void SetStereoParams(bool enable, float separation, float convergence) = 0;
    // A full-screen pass with colour writes off, depth test always and depth
    // writes on.
    virtual void DrawDepthOnlyPass(const TypeRes& technique) = 0;
    // ---- views and draws ----
    virtual void SetView(const SceneView* view) = 0;
    virtual const SceneView* GetCurrentCamera() const = 0;
    // sectionFilter -1: every section. Answers what the object's draw
    // answered (0 when nothing drew).
    virtual int32 DrawCall(RenderObjectDesc* object, int32 sectionFilter) = 0;
    virtual void SetupDrawState(RenderObjectDesc* object, const LightRenderData* const* lights,
                                uint32 lightCount) = 0;
    virtual void DrawFullScreenPass(const TypeRes& technique, int32 colourMask, RenderObjectDesc* object) = 0;
    virtual void DrawFullScreenPassB(const TypeRes& technique, int32 colourMask, RenderObjectDesc* object) = 0;
    // Serialises device work between threads.
    virtual void Unlock() = 0;
    virtual void Lock() = 0;
    // ---- occlusion queries ----
    // A free query (recycled or new), or the empty handle when the driver
    // has no queries.
    virtual void CreateOcclusionQuery(WeakPtr<OcclusionQuery>& query) = 0;
    virtual void ReleaseOcclusionQuery(const WeakPtr<OcclusionQuery>& query) = 0;
    // ---- passes ----
    virtual bool AcquireLightMapTargets(TypeRes* targets, bool withPositionTarget) = 0;
    virtual void RenderPostProcess(const TypeRes& postMaterial) = 0;
    virtual void UpdateDynamicTexture(const TypeRes& texture) = 0;
    virtual void BlurScreenShadow(int32 lightCount) = 0;
    virtual void RenderCompositeMask() = 0;
    // Null: the driver's default pass.
    virtual void SetRenderState(RenderPassState* pass) = 0;
    // The pass last applied (null: the default).
    virtual RenderPassState* GetRenderStateFlags() const = 0;
    virtual void EndViewPass() = 0;
    // ---- dynamic buffers ----
    // A buffer of count x elementSize bytes (flags: kVertexBuffer*), or the
    // empty handle. The driver holds it until ReleaseVertexBuffer.
    virtual void CreateVertexBuffer(WeakPtr<VertexBuffer>& buffer, uint32 count, uint32 elementSize,
                                    uint32 flags) = 0;
    virtual void ReleaseVertexBuffer(const WeakPtr<VertexBuffer>& buffer) = 0;
    virtual void DrawMesh(const TypeRes& material, const Matrix44& world, const WeakPtr<VertexBuffer>& vertexBuffer,
                          const WeakPtr<VertexBuffer>& indexBuffer, uint32 count, int32 status, bool noIndex) = 0;
    // ---- material state ----
    virtual void SetMaterial(const TypeRes& material, int32 value, RenderObjectDesc* object) = 0;
    virtual void SetLayerMaskA(uint64 mask) = 0;
    virtual uint64 SetLayerMaskB(uint64 mask) = 0;
    virtual void ResetMaterialState() = 0;
    virtual void SetTimePaused(bool paused) = 0;
    // ---- fences ----
    // The id of the current (open) fence.
    virtual uint32 GetFrameCounter() const = 0;
    virtual bool IsFencePending(uint32 fence) = 0;
    virtual void WaitFence(uint32 fence) = 0;
    virtual void InsertFence(int32 unused) = 0;
    virtual void FlushPendingUploads() = 0;
    // ---- textures ----
    virtual void SetUnloadListener(TextureUnloadListener listener) = 0;
    virtual const Array<TypeRes>& GetRenderTextures() const = 0;
    virtual void CreateTexture(SmartPtr<Object>& deviceTexture, const TypeRes& texture,
                               const DeviceTextureDesc& desc) = 0;
    virtual int32 GetTextureMemory(const TypeRes& resource, const SmartPtr<Object>& deviceTexture) = 0;
    // Answers the current fence id.
    virtual uint32 UploadTexture(const SmartPtr<Object>& deviceTexture, const TypeRes& texture, uint32 width,
                                 uint32 height, uint32 levels) = 0;
    virtual void UploadTextureLevel(const SmartPtr<Object>& deviceTexture, const uint8* data, size_t size) = 0;
    virtual void CreateDeviceTexture(const SmartPtr<Object>& deviceTexture) = 0;
    virtual void ReleaseTextureData(const SmartPtr<Object>& deviceTexture, bool discard) = 0;
    // True once nothing of the upload is left.
    virtual bool FinishTextureUpload(const SmartPtr<Object>& deviceTexture) = 0;
    // Unbinds the resource, then gives it the handle as its device object.
    virtual void ReleaseDriverResource(const TypeRes& resource, SmartPtr<Object> deviceObject) = 0;
    virtual void SetTextureLodBias(const TypeRes& texture, float bias) = 0;
    virtual void SetStencilState(const StencilState& stencil) = 0;
    // ---- display options ----
    virtual void GetCustomDisplaySettings(CustomDisplaySettings& settings) const = 0;
    virtual void SetCustomDisplaySettings(const CustomDisplaySettings& settings) = 0;
    virtual void GetSuggestedDeviceSettings(CustomDisplaySettings& settings) const = 0;
    // ---- screen quads ----
    virtual void DrawScreenQuad() = 0;
    virtual void DrawScreenQuadRect(const ScreenQuadRect& rect) = 0;
    virtual void DrawScreenQuadB() = 0;
    virtual void DrawScreenQuadRectB(const ScreenQuadRect& rect) = 0;
    virtual void SetDebugMarker(const char* name) = 0;

    // The matrix that moves clip space so (x, y) becomes the top-left corner
    // of a target: with pixelUnits the offset is in pixels, else in halves
    // of the target; snap floors it to whole pixels; scale then maps one
    // unit to one pixel. A target with no pixels answers the identity.
    void GetTargetTransform(float x, float y, Object* target, bool snap, bool scale, bool pixelUnits,
                            Matrix44& out) const;
};

inline ObjectType* GraphicsDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GraphicsDriver, true>("/NE/Types/GraphicsRes/", "GraphicsDriver",
                                                                &ResourceDriver::GetTypeDesc);
}

// The transform for a target of width x height pixels (see
// GraphicsDriver::GetTargetTransform).
void ComputeTargetTransform(float x, float y, uint32 width, uint32 height, bool snap, bool scale, bool pixelUnits,
                            Matrix44& out);

// Holds the driver's lock for its scope; a driver that is gone is neither
// locked nor unlocked.
class ScopedDriverLock {
public:
    explicit ScopedDriverLock(const WeakPtr<GraphicsDriver>& driver) : mDriver(driver) {
        if (SmartPtr<GraphicsDriver> live = mDriver.Lock()) live->Lock();
    }
    ~ScopedDriverLock() {
        if (SmartPtr<GraphicsDriver> live = mDriver.Lock()) live->Unlock();
    }
    ScopedDriverLock(const ScopedDriverLock&) = delete;
    ScopedDriverLock& operator=(const ScopedDriverLock&) = delete;

private:
    WeakPtr<GraphicsDriver> mDriver;
};
