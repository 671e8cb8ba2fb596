// The GL driver through the driver interface: a frame driven through the
// recording driver, the answers of the operations this driver does not
// support, the scissor box, the viewport and the stencil state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/GraphicsModule.h"
#include "graphics/RenderObject.h"
#include "graphics/SceneView.h"
#include "graphics/drivers/gl/GlOcclusionQuery.h"
#include "graphics/resources/images/Bitmap.h"
#include "support/RecordingGraphicsDriver.h"
#include "types/TypeList.h"

namespace gldriverinterfacetest {

DisplaySettings MakeInterfaceTestSettings(int32 width, int32 height) {
    DisplaySettings settings;
    settings.mWidth = width;
    settings.mHeight = height;
    settings.mWindowed = true;
    return settings;
}

// The pass records belong to the render system; the driver only keeps the
// pointer it is given.
struct alignas(16) FakePassStorage {
    unsigned char mBytes[64] = {};
    RenderPassState* Pass() { return reinterpret_cast<RenderPassState*>(mBytes); }
};

TEST(GlDriverInterface, FrameThroughTheRecordingDriver) {
    SmartPtr<RecordingGraphicsDriver> driver = MakeSmart<RecordingGraphicsDriver>();
    GraphicsDriver& device = *driver;
    if (!device.Init(MakeInterfaceTestSettings(4, 2))) GTEST_SKIP() << "no EGL device can be opened";
    SceneView view;
    view.mFocalPlane = 12.0f;
    FakePassStorage pass;
    RenderObjectDesc object;
    object.mWorld = Matrix44::MakeTranslation(Vector(1, 2, 3));

    EXPECT_EQ(device.BeginFrame(1.0f / 30.0f), 0);
    device.SetRenderTarget(0, TypeRes(), 0, 0);
    device.SetViewport(nullptr);
    device.Clear(kGlClearColor | kGlClearDepth | kGlClearStencil, PackBgra(16, 32, 64, 128));
    device.SetView(&view);
    device.SetRenderState(pass.Pass());
    device.SetMaterial(TypeRes(), 3, &object);
    device.SetLayerMaskA(0x1);
    EXPECT_EQ(device.SetLayerMaskB(0x4), 0x4u);
    EXPECT_EQ(device.DrawCall(&object, -1), 0);
    device.FlushBatch();
    Bitmap image;
    device.ReadBackBuffer(image);
    const uint32 fence = device.GetFrameCounter();
    EXPECT_TRUE(device.IsFencePending(fence));  // the open fence
    device.Present();
    EXPECT_NE(device.GetFrameCounter(), fence);  // Present issued it and opened the next
    device.WaitFence(fence);
    EXPECT_FALSE(device.IsFencePending(fence));

    const std::vector<std::string> expected = {"Init",        "BeginFrame",    "SetRenderTarget", "SetViewport",
                                               "Clear",       "SetView",       "SetRenderState",  "SetMaterial",
                                               "SetLayerMaskA", "SetLayerMaskB", "DrawCall",      "FlushBatch",
                                               "ReadBackBuffer", "GetFrameCounter", "IsFencePending",
                                               "Present", "GetFrameCounter", "WaitFence", "IsFencePending"};
    EXPECT_EQ(driver->Slots(), expected);
    EXPECT_EQ(driver->LastArgs("Init"), "4, 2");
    EXPECT_EQ(driver->LastArgs("Clear"), "7, 0x80402010");
    EXPECT_EQ(driver->LastArgs("SetView"), "set");
    EXPECT_EQ(driver->LastArgs("DrawCall"), "set, -1");
    EXPECT_EQ(driver->LastArgs("SetMaterial"), "null, 3, set");

    // The answers are the GL driver's: the view, the pass, both masks ORed,
    // the object's world transform, the cleared pixels.
    EXPECT_EQ(device.GetCurrentCamera(), &view);
    EXPECT_EQ(device.GetRenderStateFlags(), pass.Pass());
    EXPECT_EQ(driver->mGl.GetLayerMask(), 0x5u);
    EXPECT_EQ(driver->mGl.GetMaterialValue(), 3);
    EXPECT_FLOAT_EQ(driver->mGl.GetWorldMatrix().At(3, 2), 3.0f);
    EXPECT_FLOAT_EQ(driver->mGl.GetFocalPlane(), 12.0f);
    ASSERT_EQ(image.GetPixelCount(), 8u);
    EXPECT_EQ(image.mPixels8[7], PackBgra(16, 32, 64, 128));
    uint32 width = 0, height = 0;
    device.GetTargetSize(width, height, nullptr);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    EXPECT_FLOAT_EQ(device.GetAspectRatio(nullptr), 2.0f);

    // A null pass is the default pass; resetting the material state clears
    // both masks and counts a change.
    const uint32 changes = driver->mGl.GetMaterialChangeCount();
    device.SetRenderState(nullptr);
    device.ResetMaterialState();
    EXPECT_EQ(device.GetRenderStateFlags(), nullptr);
    EXPECT_EQ(driver->mGl.GetLayerMask(), 0u);
    EXPECT_EQ(driver->mGl.GetMaterialChangeCount(), changes + 1);
    device.Shutdown();
    EXPECT_EQ(driver->CountOf("Shutdown"), 1u);
}

// Without a context every operation is safe, and the ones this driver does
// not support answer empty handles, false or 0.
TEST(GlDriverInterface, UnsupportedOperationsAnswerEmptyWithoutContext) {
    SmartPtr<RecordingGraphicsDriver> driver = MakeSmart<RecordingGraphicsDriver>();
    GraphicsDriver& device = *driver;
    SmartPtr<Object> handle = MakeSmart<RecordingGraphicsDriver>();
    device.CreateWindowTarget(handle, 77);
    EXPECT_FALSE(handle.IsValid());
    handle = MakeSmart<RecordingGraphicsDriver>();
    device.CreateTexture(handle, TypeRes(), DeviceTextureDesc());
    EXPECT_FALSE(handle.IsValid());
    WeakPtr<VertexBuffer> buffer;
    device.CreateVertexBuffer(buffer, 16, 24, 0);
    EXPECT_FALSE(buffer.IsValid());

    bool called = false;
    EXPECT_FALSE(device.StartVideoTexture(TypeRes(), [&called] { called = true; }, true));
    EXPECT_FALSE(called);
    EXPECT_FALSE(device.IsVideoPlaying());
    EXPECT_FALSE(device.StartVideoCapture("/Temp/Capture.avi", 1, 2));
    EXPECT_FALSE(device.AcquireLightMapTargets(nullptr, true));
    EXPECT_EQ(device.ReadTargetPixel(TypeRes(), 1, 1, true), 0u);
    EXPECT_EQ(device.GetTextureMemory(TypeRes(), SmartPtr<Object>()), 0);
    EXPECT_TRUE(device.FinishTextureUpload(SmartPtr<Object>()));
    EXPECT_TRUE(device.ResetDevice());
    EXPECT_EQ(device.GetDeviceStatus(), 0);
    EXPECT_FALSE(device.IsDeviceResetRequested());
    EXPECT_FALSE(device.HasVideoCapture());
    EXPECT_FLOAT_EQ(device.GetAspectRatio(nullptr), 16.0f / 9.0f);
    EXPECT_EQ(device.UploadTexture(SmartPtr<Object>(), TypeRes(), 4, 4, 1), device.GetFrameCounter());
    EXPECT_TRUE(device.GetRenderTextures().IsEmpty());
    EXPECT_FALSE(device.GetDefaultTargets()[0].IsValid());

    CustomDisplaySettings settings;
    settings.mVerticalSync = 5;
    settings.mTextureQuality = TQ_HIGH;
    device.GetCustomDisplaySettings(settings);
    EXPECT_EQ(settings.mVerticalSync, 0);
    EXPECT_EQ(settings.mTextureQuality, TQ_MEDIUM);
    EXPECT_EQ(settings.mShadowQuality, SQ_MEDIUM);
    EXPECT_TRUE(settings.mEnableDynamicDecals);
    EXPECT_EQ(settings.mCurrentDisplayMode.mWidth, 0);
    EXPECT_FLOAT_EQ(settings.mDisplayAspectRatio, 0.0f);

    // The video sound record is kept exactly as given, second byte too.
    EXPECT_FLOAT_EQ(driver->mGl.GetVideoAudioState().mEffectsVolume, 100.0f);
    device.SetVideoAudioState({40.0f, 60.0f, 1, 7});
    EXPECT_FLOAT_EQ(driver->mGl.GetVideoAudioState().mVoiceVolume, 60.0f);
    EXPECT_EQ(driver->mGl.GetVideoAudioState().mSecondByte, 7);
    device.FlushPendingUploads();
    EXPECT_EQ(driver->mGl.GetVideoAudioState().mPaused, 1);

    Bitmap image;
    device.ReadBackBuffer(image);
    EXPECT_TRUE(image.IsEmpty());
    device.Shutdown();
    EXPECT_EQ(driver->mGl.GetWindow().GetEglCallCount(), 0u);
}

// The render system creates the driver by its type path.
TEST(GlDriverInterface, DriverTypeIsRegisteredUnderTheDriverInterface) {
    TypeList list;
    AddGlDriverTypes(list);
    ASSERT_EQ(list.Types.Size(), 1u);
    ObjectType* type = list.Types[0];
    EXPECT_EQ(type, GlDriver::GetTypeDesc());
    EXPECT_EQ(type->GetPath(), String("/NE/Types/Drivers/GlDriver"));
    EXPECT_EQ(type->GetParent(), GraphicsDriver::GetTypeDesc());
    EXPECT_FALSE(type->IsAbstract());
}

TEST(GlDriverInterface, ScissorBoxSelectsPixelsAndDepth) {
    struct Case {
        const char* name;
        bool hasBox;
        Vector min, max;
        int32 x, y, width, height;
        bool clipDepth;
        float depthMax;
    };
    const Case cases[] = {
        {"no box: the whole target", false, {}, {}, 0, 0, 1280, 720, false, 1.0f},
        {"centre half", true, {0.25f, 0.25f, 0, 0}, {0.75f, 0.75f, 1, 0}, 320, 180, 640, 360, false, 1.0f},
        {"narrowed depth", true, {0.25f, 0.25f, 0, 0}, {0.75f, 0.75f, 0.5f, 0}, 320, 180, 640, 360, true, 0.5f},
        {"inverted: the whole target", true, {0.75f, 0, 0, 0}, {0.25f, 1, 1, 0}, 0, 0, 1280, 720, false, 1.0f},
        {"no area: nothing passes", true, {0.5f, 0, 0, 0}, {0.5f, 1, 1, 0}, 0, 0, 0, 0, false, 1.0f},
        {"beyond the target: clamped", true, {-1, -1, 0, 0}, {0.5f, 2, 1, 0}, 0, 0, 640, 720, false, 1.0f},
        // The top tenth of the target: GL counts rows from the bottom.
        {"top rows", true, {0, 0, 0, 0}, {1, 0.1f, 1, 0}, 0, 648, 1280, 72, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScissorBox box{c.min, c.max};
        const GlScissorResult r = ComputeGlScissor(c.hasBox ? &box : nullptr, 1280, 720);
        EXPECT_EQ(r.mX, c.x);
        EXPECT_EQ(r.mY, c.y);
        EXPECT_EQ(r.mWidth, c.width);
        EXPECT_EQ(r.mHeight, c.height);
        EXPECT_EQ(r.mClipDepth, c.clipDepth);
        if (c.clipDepth) EXPECT_FLOAT_EQ(r.mDepthMax, c.depthMax);
    }
}

class GlDriverInterfaceTest : public ::testing::Test {
protected:
    void StartGl(int32 width, int32 height) {
        if (!mDriver.Init(MakeInterfaceTestSettings(width, height)))
            GTEST_SKIP() << "no EGL device can be opened (libEGL/libGLESv2 or a surfaceless display missing)";
    }
    uint32 PixelAt(int32 x, int32 y) {
        Bitmap image;
        mDriver.ReadBackBuffer(image);
        return image.mPixels8[size_t(y) * size_t(image.GetWidth()) + size_t(x)];
    }
    GlDriver mDriver;
};

// Viewport rectangles count rows from the top; one that does not fit (or
// none) is the whole target.
TEST_F(GlDriverInterfaceTest, ViewportFallsBackToTheWholeTarget) {
    StartGl(8, 4);
    const DriverViewport inside{2, 1, 4, 2};
    mDriver.SetViewport(&inside);
    DriverViewport got = mDriver.GetViewport();
    EXPECT_EQ(got.mX, 2);
    EXPECT_EQ(got.mWidth, 4);
    uint32 width = 0, height = 0;
    mDriver.GetTargetSize(width, height, nullptr);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    const DriverViewport cases[] = {{6, 0, 4, 2}, {0, 0, 0, 4}, {-1, 0, 2, 2}, {0x7FFFFFF0, 0, 0x20, 1}};
    for (const DriverViewport& bad : cases) {
        mDriver.SetViewport(&inside);
        mDriver.SetViewport(&bad);
        got = mDriver.GetViewport();
        EXPECT_EQ(got.mX, 0);
        EXPECT_EQ(got.mY, 0);
        EXPECT_EQ(got.mWidth, 8);
        EXPECT_EQ(got.mHeight, 4);
    }
}

// The scissor box limits a clear: the top half of a 2 x 2 target.
TEST_F(GlDriverInterfaceTest, ScissorLimitsTheClear) {
    StartGl(2, 2);
    mDriver.Clear(kGlClearColor, PackBgra(0, 0, 0, 255));
    ScissorBox top{{0, 0, 0, 0}, {1, 0.5f, 1, 0}};
    mDriver.SetScissorRect(&top);
    mDriver.Clear(kGlClearColor, PackBgra(0, 255, 0, 255));
    mDriver.SetScissorRect(nullptr);
    EXPECT_EQ(PixelAt(0, 0), PackBgra(0, 255, 0, 255));
    EXPECT_EQ(PixelAt(1, 0), PackBgra(0, 255, 0, 255));
    EXPECT_EQ(PixelAt(0, 1), PackBgra(0, 0, 0, 255));
    mDriver.Clear(kGlClearColor, PackBgra(9, 9, 9, 9));
    EXPECT_EQ(PixelAt(1, 1), PackBgra(9, 9, 9, 9));
}

GLboolean CurrentGlColourWriteMask(int32 channel) {
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    GetGlApi().glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    return mask[channel];
}

// An enabled stencil state brings its colour mask; a disabled one, or one
// with an index outside 0-7, leaves the mask as it was. A clear writes
// every channel anyway and gives the mask back.
TEST_F(GlDriverInterfaceTest, StencilStateAppliesItsColourMask) {
    StartGl(2, 2);
    StencilState redOnly;
    redOnly.mEnabled = 1;
    redOnly.mColorMask = 0x1;
    mDriver.SetStencilState(redOnly);
    EXPECT_EQ(mDriver.GetColorMask(), 0x1);
    EXPECT_EQ(CurrentGlColourWriteMask(0), GL_TRUE);
    EXPECT_EQ(CurrentGlColourWriteMask(1), GL_FALSE);
    mDriver.Clear(kGlClearColor, PackBgra(10, 20, 30, 40));
    EXPECT_EQ(PixelAt(0, 0), PackBgra(10, 20, 30, 40));
    EXPECT_EQ(CurrentGlColourWriteMask(1), GL_FALSE);

    StencilState off;
    off.mColorMask = 0xF;
    mDriver.SetStencilState(off);
    EXPECT_EQ(mDriver.GetColorMask(), 0x1);
    StencilState bad = redOnly;
    bad.mColorMask = 0xF;
    bad.mBackFail = 8;
    mDriver.SetStencilState(bad);
    EXPECT_EQ(mDriver.GetColorMask(), 0x1);

    StencilState all = redOnly;
    all.mColorMask = 0xF;
    mDriver.SetStencilState(all);
    EXPECT_EQ(CurrentGlColourWriteMask(3), GL_TRUE);
}

// With depth writes off (the initial state) a depth clear still writes the
// depth: the write mask is opened for the clear and closed again.
std::vector<std::string> gClearStubCalls;

TEST_F(GlDriverInterfaceTest, DepthClearOpensTheDepthWriteMask) {
    StartGl(2, 2);
    ASSERT_FALSE(mDriver.GetStateCache().IsDepthWriteEnabled());
    const GlApi saved = GetGlApi();
    gClearStubCalls.clear();
    GetGlApi().glDepthMask = [](GLboolean on) { gClearStubCalls.push_back(on ? "DepthMask 1" : "DepthMask 0"); };
    GetGlApi().glClear = [](GLbitfield) { gClearStubCalls.push_back("Clear"); };
    mDriver.Clear(kGlClearDepth, 0);
    mDriver.Clear(kGlClearColor, 0);
    GetGlApi() = saved;
    EXPECT_EQ(gClearStubCalls, (std::vector<std::string>{"DepthMask 1", "Clear", "DepthMask 0", "Clear"}));
}

}  // namespace gldriverinterfacetest

namespace gldriverinterfacetest {

// The query entry points of the GL table replaced by stubs whose results
// the test decides (the context itself is real).
uint32 gQueryStubGenerated = 0;
uint32 gQueryStubDeleted = 0;
GLuint gQueryStubAvailable = 1;
GLuint gQueryStubPassed = 0;

class GlQueryPoolTest : public GlDriverInterfaceTest {
protected:
    void SetUp() override {
        StartGl(4, 4);
        if (IsSkipped()) return;
        mSaved = GetGlApi();
        gQueryStubGenerated = gQueryStubDeleted = 0;
        gQueryStubAvailable = 1;
        gQueryStubPassed = 0;
        GlApi& gl = GetGlApi();
        gl.glGenQueriesEXT = [](GLsizei n, GLuint* names) {
            for (GLsizei i = 0; i < n; ++i) names[i] = ++gQueryStubGenerated;
        };
        gl.glDeleteQueriesEXT = [](GLsizei n, const GLuint*) { gQueryStubDeleted += uint32(n); };
        gl.glBeginQueryEXT = [](GLenum, GLuint) {};
        gl.glEndQueryEXT = [](GLenum) {};
        gl.glGetQueryObjectuivEXT = [](GLuint, GLenum what, GLuint* value) {
            *value = what == GL_QUERY_RESULT_AVAILABLE_EXT ? gQueryStubAvailable : gQueryStubPassed;
        };
    }
    void TearDown() override {
        if (!IsSkipped()) {
            mDriver.Shutdown();
            GetGlApi() = mSaved;
        }
    }
    GlApi mSaved;
};

TEST_F(GlQueryPoolTest, ReleasedQueriesAreReusedOnceTheirResultIsIn) {
    WeakPtr<OcclusionQuery> first, second, third;
    mDriver.CreateOcclusionQuery(first);
    ASSERT_TRUE(first.IsValid());
    mDriver.ReleaseOcclusionQuery(first);
    mDriver.CreateOcclusionQuery(second);
    EXPECT_EQ(second.Lock().Get(), first.Lock().Get());  // never begun: not pending
    EXPECT_EQ(mDriver.GetQueryCount(), 1u);

    // Begun and released before its result is in: a new query is made.
    SmartPtr<OcclusionQuery> query = second.Lock();
    gQueryStubAvailable = 0;
    query->Begin();
    query->End();
    EXPECT_EQ(query->GetResult(), -1);
    mDriver.ReleaseOcclusionQuery(second);
    mDriver.CreateOcclusionQuery(third);
    EXPECT_NE(third.Lock().Get(), query.Get());
    EXPECT_EQ(mDriver.GetQueryCount(), 2u);

    // Once the result is in, it is handed out again.
    gQueryStubAvailable = 1;
    gQueryStubPassed = 1;
    EXPECT_EQ(query->GetResult(), 1);
    WeakPtr<OcclusionQuery> fourth;
    mDriver.CreateOcclusionQuery(fourth);
    EXPECT_EQ(fourth.Lock().Get(), query.Get());
    query.Reset();

    // Shutdown deletes every name made, once.
    mDriver.Shutdown();
    EXPECT_EQ(gQueryStubDeleted, gQueryStubGenerated);
    EXPECT_FALSE(fourth.IsValid());
}

TEST_F(GlQueryPoolTest, NoQueriesWithoutTheExtension) {
    GetGlApi().glGenQueriesEXT = nullptr;
    WeakPtr<OcclusionQuery> query;
    mDriver.CreateOcclusionQuery(query);
    EXPECT_FALSE(query.IsValid());
}

// Buffers: made with the context, locked to writable bytes, held by the
// driver until released, refused when their size does not fit, left
// without storage after Shutdown.
TEST_F(GlDriverInterfaceTest, VertexBuffersLockUnlockAndRelease) {
    StartGl(4, 4);
    WeakPtr<VertexBuffer> vertices, indices, huge;
    mDriver.CreateVertexBuffer(vertices, 4, 24, 0);
    mDriver.CreateVertexBuffer(indices, 6, 2, kVertexBufferIndices | kVertexBufferStatic);
    mDriver.CreateVertexBuffer(huge, 0x10000, 0x10000, 0);
    EXPECT_FALSE(huge.IsValid());
    ASSERT_TRUE(vertices.IsValid());
    ASSERT_TRUE(indices.IsValid());
    EXPECT_EQ(mDriver.GetBufferCount(), 2u);
    SmartPtr<VertexBuffer> vb = vertices.Lock();
    EXPECT_EQ(vb->GetByteSize(), 96u);
    EXPECT_EQ(static_cast<GlVertexBuffer*>(vb.Get())->GetTarget(), GLenum(GL_ARRAY_BUFFER));
    EXPECT_EQ(static_cast<GlVertexBuffer*>(indices.Lock().Get())->GetTarget(), GLenum(GL_ELEMENT_ARRAY_BUFFER));
    for (int32 round = 0; round < 2; ++round) {
        uint8* bytes = vb->Lock(0);
        ASSERT_NE(bytes, nullptr);
        for (uint32 i = 0; i < vb->GetByteSize(); ++i) bytes[i] = uint8(i + round);
        vb->Unlock();
        EXPECT_FALSE(vb->IsBusy());
    }
    // The buffer is not left mapped: GL would refuse to draw from it.
    GLint mapped = GL_TRUE;
    GetGlApi().glBindBuffer(GL_ARRAY_BUFFER, static_cast<GlVertexBuffer*>(vb.Get())->GetName());
    GetGlApi().glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED_OES, &mapped);
    GetGlApi().glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(mapped, GL_FALSE);

    mDriver.ReleaseVertexBuffer(indices);
    EXPECT_FALSE(indices.IsValid());  // the driver held the only reference
    EXPECT_EQ(mDriver.GetBufferCount(), 1u);
    mDriver.Shutdown();
    EXPECT_EQ(vb->Lock(0), nullptr);  // still held here, but its storage is gone
}

// With the real extension: a query around no drawing finds nothing.
TEST_F(GlDriverInterfaceTest, QueryAroundNoDrawingFindsNothing) {
    StartGl(4, 4);
    if (!GetGlApi().glGenQueriesEXT) GTEST_SKIP() << "no occlusion-query extension";
    WeakPtr<OcclusionQuery> handle;
    mDriver.CreateOcclusionQuery(handle);
    SmartPtr<OcclusionQuery> query = handle.Lock();
    ASSERT_TRUE(query);
    EXPECT_EQ(query->GetResult(), 0);  // never ran
    query->Begin();
    query->End();
    GetGlApi().glFinish();
    int32 result = -1;
    for (int32 attempt = 0; attempt < 100 && result < 0; ++attempt) result = query->GetResult();
    EXPECT_EQ(result, 0);
}

}  // namespace gldriverinterfacetest
