#include "graphics/drivers/gl/GlDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

#include "Base/Log.h"
#include "graphics/GraphicsModule.h"
#include "graphics/RenderObject.h"
#include "graphics/SceneView.h"
#include "graphics/drivers/gl/GlOcclusionQuery.h"
#include "graphics/resources/images/Bitmap.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

extern LogChannel gLogGlDriver;

NS_IMPLEMENT_CLASS(GlDriver, GraphicsDriver, "/NE/Types/Drivers/")

namespace {
void GlContextHookNothing() {}
void GlFlushForFences() {
    if (GetGlApi().glFlush) GetGlApi().glFlush();
}
double GlDriverClockSeconds();
}  // namespace

void (*gGlContextEnterHook)() = GlContextHookNothing;
void (*gGlContextLeaveHook)() = GlContextHookNothing;

namespace {

// True when the space-separated extension list holds name exactly.
bool GlHasExtension(std::string_view extensions, std::string_view name) {
    size_t start = 0;
    while (start < extensions.size()) {
        size_t end = extensions.find(' ', start);
        if (end == std::string_view::npos) end = extensions.size();
        if (extensions.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

template <class T>
void FetchGlExtensionEntry(const char* name, T& out) {
    out = reinterpret_cast<T>(GetGlApi().eglGetProcAddress(name));
}

}  // namespace

GlDriver::GlDriver() : mFences(GlFenceRing::Hooks{nullptr, nullptr, GlFlushForFences}) {}

bool ChooseGlVSync(int32 mode, float frameSeconds, float frameInterval, bool videoPlaying, bool current) {
    switch (mode) {
    case 0: {
        if (videoPlaying) return true;
        const float t = frameSeconds, i = frameInterval;
        const float scale = std::max({std::fabs(t), std::fabs(i), 1.0f});
        return t <= i || std::fabs(t - i) <= 0.000001f * scale;
    }
    case 1: return true;
    case 2: return false;
    default: return current;
    }
}

bool GlDriver::Init(const DisplaySettings& settings) {
    if (mWindow.HasDisplay()) Shutdown();
    gGlContextEnterHook();
    const bool started = StartGl(settings);
    gGlContextLeaveHook();
    return started;
}

bool GlDriver::StartGl(const DisplaySettings& settings) {
    if (!LoadGlApi()) {
        gLogGlDriver.Begin(kLogError) << "Menu/OGLES2Missing: the OpenGL ES 2 libraries cannot be loaded\n";
        return false;
    }
    if (!mWindow.StartEgl(settings)) return false;
    if (!QueryGlCapabilities()) {
        mWindow.ReleaseEgl();
        return false;
    }
    ResetGlViewport();
    mScissor = ComputeGlScissor(nullptr, mViewport.mWidth, mViewport.mHeight);
    mState = GlStateCache();
    mState.InitDeviceState();
    mFences.Setup();
    mLastPresentTime = -1.0;
    mVSyncEnabled = true;
    mWindow.SetSwapInterval(true);
    return true;
}

bool GlDriver::QueryGlCapabilities() {
    GlApi& gl = GetGlApi();
    const char* extensionText = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
    if (!extensionText) {
        gLogGlDriver.Begin(kLogError) << "The GL context has no extension list\n";
        return false;
    }
    GLint attributes = 0;
    gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    if (attributes < 16) {
        gLogGlDriver.Begin(kLogError) << "The GL context has " << int32(attributes) << " vertex attributes, 16 needed\n";
        return false;
    }
    const std::string_view extensions(extensionText);
    if (GlHasExtension(extensions, "GL_OES_mapbuffer")) {
        FetchGlExtensionEntry("glMapBufferOES", gl.glMapBufferOES);
        FetchGlExtensionEntry("glUnmapBufferOES", gl.glUnmapBufferOES);
    }
    if (GlHasExtension(extensions, "GL_EXT_occlusion_query_boolean")) {
        FetchGlExtensionEntry("glGenQueriesEXT", gl.glGenQueriesEXT);
        FetchGlExtensionEntry("glDeleteQueriesEXT", gl.glDeleteQueriesEXT);
        FetchGlExtensionEntry("glBeginQueryEXT", gl.glBeginQueryEXT);
        FetchGlExtensionEntry("glEndQueryEXT", gl.glEndQueryEXT);
        FetchGlExtensionEntry("glGetQueryivEXT", gl.glGetQueryivEXT);
        FetchGlExtensionEntry("glGetQueryObjectuivEXT", gl.glGetQueryObjectuivEXT);
    }
    gl.mHasAnisotropicFiltering = GlHasExtension(extensions, "GL_EXT_texture_filter_anisotropic");
    gl.mHasPvrtc = GlHasExtension(extensions, "GL_IMG_texture_compression_pvrtc");
    gl.mHasS3tc = GlHasExtension(extensions, "GL_EXT_texture_compression_s3tc");
    if (!gl.mHasPvrtc && !gl.mHasS3tc) {
        gLogGlDriver.Begin(kLogError) << "The GL context has no S3TC texture compression\n";
        return false;
    }
    if (GlHasExtension(extensions, "GL_OES_vertex_array_object")) {
        FetchGlExtensionEntry("glBindVertexArrayOES", gl.glBindVertexArrayOES);
        FetchGlExtensionEntry("glDeleteVertexArraysOES", gl.glDeleteVertexArraysOES);
        FetchGlExtensionEntry("glGenVertexArraysOES", gl.glGenVertexArraysOES);
        gl.mHasVertexArrayObjects =
            gl.glBindVertexArrayOES && gl.glDeleteVertexArraysOES && gl.glGenVertexArraysOES;
    }
    return true;
}

void GlDriver::Shutdown() {
    StopCurrentVideo();
    // Each query and buffer deletes its GL object while the context is
    // still there; a buffer a caller still holds is left without storage.
    mReleasedQueries.Clear();
    mQueries.Clear();
    for (SmartPtr<GlVertexBuffer>& buffer : mBuffers) buffer->Detach();
    mBuffers.Clear();
    mWindow.ReleaseEgl();
    mViewport = DriverViewport();
    mFences.Reset();
    mLastPresentTime = -1.0;
}

void GlDriver::RegisterResourceHandlers(ResourceHandlerMap&) {
    // The texture, shader and mesh handlers come with the device objects
    // that serve them; until then the resources load without a device step.
}

int32 GlDriver::BeginFrame(float seconds) {
    mFrameDeltaSeconds = seconds;
    if (!mTimePaused) {
        mShaderTime += seconds;
        while (mShaderTime >= 1000.0f) mShaderTime -= 1000.0f;
    }
    mDraw.SetFrameDelta(seconds);
    mDraw.SetShaderTime(mShaderTime);
    return GetDeviceStatus();
}

void GlDriver::Present() {
    if (!mWindow.HasDisplay()) return;
    const bool on = ChooseGlVSync(mVSyncMode, mFrameDeltaSeconds, GetFrameInterval(), false, mVSyncEnabled);
    if (on != mVSyncEnabled) {
        mWindow.SetSwapInterval(on);
        mVSyncEnabled = on;
    }
    FlushBatch();
    GetGlApi().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    mWindow.SwapBuffers();
    mFences.Issue(MeasureFrameSeconds(true));
}

void GlDriver::Clear(int32 flags, uint32 colour) {
    if (!mWindow.HasDisplay() || flags == 0) return;
    GlApi& gl = GetGlApi();
    GLbitfield mask = 0;
    if (flags & kGlClearColor) {
        const float blue = float(colour & 0xFF) / 255.0f;
        const float green = float((colour >> 8) & 0xFF) / 255.0f;
        const float red = float((colour >> 16) & 0xFF) / 255.0f;
        const float alpha = float((colour >> 24) & 0xFF) / 255.0f;
        gl.glClearColor(red, green, blue, alpha);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kGlClearDepth) {
        gl.glClearDepthf(1.0f);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kGlClearStencil) {
        gl.glClearStencil(0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // The clear writes every channel whatever the colour mask, and the
    // depth too while depth writes are off (else a depth clear would
    // silently leave the old depth); both are given back afterwards.
    const uint8 colourMask = mState.GetColorMask();
    const bool unmaskColour = (flags & kGlClearColor) && colourMask != 0xF;
    const bool unmaskDepth = (flags & kGlClearDepth) && !mState.IsDepthWriteEnabled();
    if (unmaskColour) gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (unmaskDepth) gl.glDepthMask(GL_TRUE);
    gl.glClear(mask);
    if (unmaskColour)
        gl.glColorMask((colourMask & 1) != 0, (colourMask & 2) != 0, (colourMask & 4) != 0, (colourMask & 8) != 0);
    if (unmaskDepth) gl.glDepthMask(GL_FALSE);
}

void GlDriver::ReadBackBuffer(Bitmap& image) {
    if (!mWindow.HasDisplay()) {
        image.Clear();
        return;
    }
    const int32 width = mWindow.GetSurfaceWidth();
    const int32 height = mWindow.GetSurfaceHeight();
    image.AllocateForWriting(0, width, height);
    GlApi& gl = GetGlApi();
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    uint32* pixels = image.mPixels8.begin();
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // GL's rows run bottom to top: swap them, then turn R, G, B, A bytes into
    // B, G, R, A.
    for (int32 row = 0; row < height / 2; ++row)
        std::swap_ranges(pixels + size_t(row) * width, pixels + size_t(row + 1) * width,
                         pixels + size_t(height - 1 - row) * width);
    for (uint32 i = 0, n = uint32(width) * uint32(height); i < n; ++i) {
        uint8 bytes[4];
        std::memcpy(bytes, &pixels[i], 4);
        pixels[i] = PackBgra(bytes[2], bytes[1], bytes[0], bytes[3]);
    }
}

float GlDriver::GetAspectRatio(Object*) const {
    const int32 width = mWindow.GetSurfaceWidth(), height = mWindow.GetSurfaceHeight();
    if (width <= 0 || height <= 0) return 16.0f / 9.0f;
    return float(width) / float(height);
}

void GlDriver::ResetGlViewport() {
    mViewport = {0, 0, mWindow.GetSurfaceWidth(), mWindow.GetSurfaceHeight()};
    if (mWindow.HasDisplay()) GetGlApi().glViewport(0, 0, mViewport.mWidth, mViewport.mHeight);
    TellDrawStateViewport();
}

void GlDriver::TellDrawStateViewport() {
    mDraw.SetTargetSize(uint32(std::max(mWindow.GetSurfaceWidth(), 0)), uint32(std::max(mWindow.GetSurfaceHeight(), 0)));
    mDraw.SetViewportRect({mViewport.mY, mViewport.mX, mViewport.mHeight, mViewport.mWidth});
}

void GlDriver::SetViewport(const DriverViewport* viewport) {
    const int32 width = mWindow.GetSurfaceWidth(), height = mWindow.GetSurfaceHeight();
    // int64 sums: a huge offset must not wrap around into the target.
    const bool fits = viewport && viewport->mWidth > 0 && viewport->mHeight > 0 && viewport->mX >= 0 &&
                      viewport->mY >= 0 && int64(viewport->mX) + viewport->mWidth <= width &&
                      int64(viewport->mY) + viewport->mHeight <= height;
    if (!fits) {
        ResetGlViewport();
        return;
    }
    mViewport = *viewport;
    TellDrawStateViewport();
    // The rectangle counts rows from the top; GL counts them from the bottom.
    if (mWindow.HasDisplay())
        mState.SetGlViewport({mViewport.mY, mViewport.mX, mViewport.mHeight, mViewport.mWidth},
                             {0, 0, height, width});
}

GlScissorResult ComputeGlScissor(const ScissorBox* box, int32 targetWidth, int32 targetHeight) {
    GlScissorResult result;
    result.mWidth = targetWidth;
    result.mHeight = targetHeight;
    if (!box || box->mMin.x > box->mMax.x || box->mMin.y > box->mMax.y || box->mMin.z > box->mMax.z) return result;
    auto nearest = [](float v) { return int32(std::floor(v + 0.5f)); };
    auto clampTo = [](int32 v, int32 high) { return std::clamp(v, 0, high); };
    const int32 x0 = clampTo(nearest(float(targetWidth) * box->mMin.x), targetWidth);
    const int32 x1 = clampTo(nearest(float(targetWidth) * box->mMax.x), targetWidth);
    const int32 y0 = clampTo(nearest(float(targetHeight) * box->mMin.y), targetHeight);
    const int32 y1 = clampTo(nearest(float(targetHeight) * box->mMax.y), targetHeight);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) {
        result.mWidth = result.mHeight = 0;
    } else {
        result.mX = x0;
        result.mY = targetHeight - y1;
        result.mWidth = x1 - x0;
        result.mHeight = y1 - y0;
    }
    if (!(box->mMin.z <= 0.0f && box->mMax.z >= 1.0f)) {
        result.mClipDepth = true;
        result.mDepthMin = box->mMin.z;
        result.mDepthMax = box->mMax.z;
    }
    return result;
}

void GlDriver::SetScissorRect(const ScissorBox* box) {
    mScissor = ComputeGlScissor(box, mViewport.mWidth, mViewport.mHeight);
    if (!mWindow.HasDisplay()) return;
    // The test stays on: a missing box covers the whole target. The result
    // counts rows from the bottom already: handed on as a rectangle from
    // the top of a target of the same height.
    const GlRect target{0, 0, mViewport.mHeight, mViewport.mWidth};
    const GlRect rect{mViewport.mHeight - mScissor.mY - mScissor.mHeight, mScissor.mX, mScissor.mHeight,
                      mScissor.mWidth};
    mState.SetScissor(&rect, target);
    if (mScissor.mClipDepth) {
        const float range[2] = {mScissor.mDepthMin, mScissor.mDepthMax};
        mState.SetDepthClipRange(range);
    } else {
        mState.SetDepthClipRange(nullptr);
    }
}

void GlDriver::GetRenderTargetSize(uint32& width, uint32& height, const TypeRes&, Object* windowTarget) const {
    // Render-target textures are not made by this driver yet: the window's.
    GetTargetSize(width, height, windowTarget);
}

void GlDriver::GetTargetSize(uint32& width, uint32& height, Object*) const {
    width = uint32(std::max(mViewport.mWidth, 0));
    height = uint32(std::max(mViewport.mHeight, 0));
}

bool GlDriver::StartVideoTexture(const TypeRes&, VideoFinishedCallback, bool) {
    // Refused: no video decoder in this driver. The callback goes with the
    // argument.
    return false;
}

void GlDriver::SetRenderTarget(int32 slot, const TypeRes& texture, int32, uint8) {
    if (!mWindow.HasDisplay()) return;
    if (slot == 0 && !texture.IsValid()) GetGlApi().glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlDriver::CreateOcclusionQuery(WeakPtr<OcclusionQuery>& query) {
    query.Reset();
    if (!mWindow.HasDisplay() || !GetGlApi().glGenQueriesEXT) return;
    for (auto it = mReleasedQueries.begin(); it != mReleasedQueries.end(); ++it) {
        SmartPtr<OcclusionQuery> released = it->Lock();
        if (!released) continue;
        if (released->IsPending()) continue;
        query = *it;
        mReleasedQueries.Erase(it);
        return;
    }
    SmartPtr<OcclusionQuery> made = MakeSmart<GlOcclusionQuery>();
    made->Create();
    mQueries.PushBack(made);
    query = made;
}

void GlDriver::CreateVertexBuffer(WeakPtr<VertexBuffer>& buffer, uint32 count, uint32 elementSize, uint32 flags) {
    buffer.Reset();
    if (!mWindow.HasDisplay()) return;
    const uint64 bytes = uint64(count) * uint64(elementSize);
    if (bytes == 0 || bytes > 0x7FFFFFFFu) {
        gLogGlDriver.Begin(kLogError) << "Vertex buffer of " << count << " x " << elementSize
                                       << " bytes refused: the size must be 1 byte to 2 GB\n";
        return;
    }
    gGlContextEnterHook();
    SmartPtr<GlVertexBuffer> made = MakeSmart<GlVertexBuffer>(uint32(bytes), elementSize, flags, &mFences);
    gGlContextLeaveHook();
    if (made->GetName() == 0) {
        gLogGlDriver.Begin(kLogError) << "GL made no buffer object\n";
        return;
    }
    mBuffers.PushBack(made);
    buffer = made;
}

void GlDriver::ReleaseVertexBuffer(const WeakPtr<VertexBuffer>& buffer) {
    SmartPtr<VertexBuffer> released = buffer.Lock();
    if (!released) return;
    gGlContextEnterHook();
    for (auto it = mBuffers.begin(); it != mBuffers.end(); ++it)
        if (static_cast<VertexBuffer*>(it->Get()) == released.Get()) {
            mBuffers.Erase(it);
            break;
        }
    gGlContextLeaveHook();
}

void GlDriver::SetView(const SceneView* view) {
    mDraw.SetView(view);
    mRenderObject = nullptr;
    mLights.Clear();
    if (!view) return;
    mFocalPlane = view->mFocalPlane;
    mFocalDepth = view->mFocalDepth;
}

int32 GlDriver::DrawCall(RenderObjectDesc*, int32) {
    // Meshes are not drawn by this driver yet.
    return 0;
}

void GlDriver::SetupDrawState(RenderObjectDesc* object, const LightRenderData* const* lights, uint32 lightCount) {
    mRenderObject = object;
    mLights.Clear();
    if (lights)
        for (uint32 i = 0; i < lightCount; ++i) mLights.PushBack(lights[i]);
    // Procedural geometry: the view's matrices alone place it.
    mDraw.ClearDrawRecord();
    mDraw.SetWorldMatrix(Matrix44());
    mDraw.SetVertexKind(5);
}

void GlDriver::SetMaterial(const TypeRes& material, int32 value, RenderObjectDesc* object) {
    ++mMaterialChanges;
    mMaterial = material;
    if (value != 0) mMaterialValue = value;
    if (object) {
        mDraw.SetWorldMatrix(object->mWorld);
    } else {
        mDraw.SetObjectIndex(0);
    }
}

void GlDriver::ResetMaterialState() {
    ++mMaterialChanges;
    mMaterial = TypeRes();
    mMaterialValue = 0;
    mLayerMaskA = mLayerMaskB = 0;
}

void GlDriver::InsertFence(int32 fence) {
    if (mWindow.HasDisplay()) mFences.WaitIssued(uint32(fence), MeasureFrameSeconds(false));
}

namespace {
double GlDriverClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

float GlDriver::MeasureFrameSeconds(bool restart) {
    const double now = GlDriverClockSeconds();
    const float seconds = mLastPresentTime < 0.0 ? GetFrameInterval() : float(now - mLastPresentTime);
    if (restart) mLastPresentTime = now;
    return seconds;
}

void GlDriver::FlushPendingUploads() {
    // No video plays in this driver yet, so none advances (they would with
    // their sound paused for the flush).
    if (mWindow.HasDisplay()) mFences.Finish();
}

namespace {

constexpr GLenum kGlStencilOps[8] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                                     GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
constexpr GLenum kGlStencilFunctions[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                           GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

bool GlStencilIndexValid(int32 index) { return index >= 0 && index < 8; }

}  // namespace

void GlDriver::SetStencilState(const StencilState& stencil) {
    if (stencil.mEnabled) {
        for (int32 index : {stencil.mFrontFail, stencil.mFrontDepthFail, stencil.mFrontPass, stencil.mFrontFunction,
                            stencil.mBackFail, stencil.mBackDepthFail, stencil.mBackPass, stencil.mBackFunction})
            if (!GlStencilIndexValid(index)) {
                gLogGlDriver.Begin(kLogError) << "Stencil state refused: operation or function index " << index
                                               << " is not 0-7\n";
                return;
            }
    }
    if (!mWindow.HasDisplay()) return;
    mState.SetStencilEnable(stencil.mEnabled != 0, stencil.mEnabled != 0);
    if (!stencil.mEnabled) return;
    mState.SetColorMask(stencil.mColorMask);
    mState.SetStencilFront(kGlStencilFunctions[stencil.mFrontFunction], stencil.mReference);
    mState.SetStencilFrontOps(kGlStencilOps[stencil.mFrontFail], kGlStencilOps[stencil.mFrontDepthFail],
                              kGlStencilOps[stencil.mFrontPass]);
    mState.SetStencilBack(kGlStencilFunctions[stencil.mBackFunction], stencil.mReference);
    mState.SetStencilBackOps(kGlStencilOps[stencil.mBackFail], kGlStencilOps[stencil.mBackDepthFail],
                             kGlStencilOps[stencil.mBackPass]);
}

void GlDriver::GetCustomDisplaySettings(CustomDisplaySettings& settings) const { settings = CustomDisplaySettings(); }

void GlDriver::GetSuggestedDeviceSettings(CustomDisplaySettings& settings) const {
    settings = CustomDisplaySettings();
}

void AddGlDriverTypes(TypeList& list) { list.AddType(GlDriver::GetTypeDesc()); }
