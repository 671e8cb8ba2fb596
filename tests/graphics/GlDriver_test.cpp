#include "graphics/drivers/gl/GlDriver.h"

#include <gtest/gtest.h>

#include "graphics/resources/images/Bitmap.h"

namespace gldrivertest {

DisplaySettings MakeGlTestSettings(int32 width, int32 height) {
    DisplaySettings settings;
    settings.mWidth = width;
    settings.mHeight = height;
    settings.mWindowed = true;
    return settings;
}

// A driver on a headless pbuffer; the test is skipped when no EGL device
// can be opened on this machine at all.
class GlDriverTest : public ::testing::Test {
protected:
    void StartGl(int32 width, int32 height) {
        if (!mDriver.Init(MakeGlTestSettings(width, height)))
            GTEST_SKIP() << "no EGL device can be opened (libEGL/libGLESv2 or a surfaceless display missing)";
    }
    GlDriver mDriver;
};

TEST_F(GlDriverTest, ClearColourReadsBackAsBlueGreenRedAlpha) {
    StartGl(4, 4);
    mDriver.Clear(kGlClearColor | kGlClearDepth | kGlClearStencil, PackBgra(16, 32, 64, 128));
    Bitmap image;
    mDriver.ReadBackBuffer(image);
    ASSERT_EQ(image.GetWidth(), 4);
    ASSERT_EQ(image.GetHeight(), 4);
    for (uint32 i = 0; i < image.GetPixelCount(); ++i) {
        const uint32 pixel = image.mPixels8[i];
        EXPECT_EQ(pixel & 0xFF, 16u) << "blue of pixel " << i;
        EXPECT_EQ((pixel >> 8) & 0xFF, 32u) << "green of pixel " << i;
        EXPECT_EQ((pixel >> 16) & 0xFF, 64u) << "red of pixel " << i;
        EXPECT_EQ(pixel >> 24, 128u) << "alpha of pixel " << i;
    }
}

TEST_F(GlDriverTest, ClearWithoutFlagsLeavesTheTarget) {
    StartGl(2, 2);
    mDriver.Clear(kGlClearColor, PackBgra(1, 2, 3, 4));
    mDriver.Clear(0, PackBgra(200, 200, 200, 200));
    Bitmap image;
    mDriver.ReadBackBuffer(image);
    ASSERT_EQ(image.GetPixelCount(), 4u);
    for (uint32 i = 0; i < 4; ++i) EXPECT_EQ(image.mPixels8[i], PackBgra(1, 2, 3, 4));
}

// The bottom half is cleared red through a scissor, so the GL row 0 (the
// bottom) must come out as the image's last row.
TEST_F(GlDriverTest, ReadBackPutsTheBottomGlRowLast) {
    StartGl(2, 2);
    mDriver.Clear(kGlClearColor, PackBgra(0, 0, 0, 255));
    GlApi& gl = GetGlApi();
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(0, 0, 2, 1);
    mDriver.Clear(kGlClearColor, PackBgra(0, 0, 255, 255));
    gl.glDisable(GL_SCISSOR_TEST);
    Bitmap image;
    mDriver.ReadBackBuffer(image);
    ASSERT_EQ(image.GetPixelCount(), 4u);
    EXPECT_EQ(image.mPixels8[0], PackBgra(0, 0, 0, 255));
    EXPECT_EQ(image.mPixels8[1], PackBgra(0, 0, 0, 255));
    EXPECT_EQ(image.mPixels8[2], PackBgra(0, 0, 255, 255));
    EXPECT_EQ(image.mPixels8[3], PackBgra(0, 0, 255, 255));
}

TEST_F(GlDriverTest, ShutdownTwiceMakesNoSecondEglCall) {
    StartGl(8, 8);
    mDriver.Shutdown();
    const uint32 calls = mDriver.GetWindow().GetEglCallCount();
    EXPECT_FALSE(mDriver.IsInitialised());
    mDriver.Shutdown();
    EXPECT_EQ(mDriver.GetWindow().GetEglCallCount(), calls);
    Bitmap image;
    mDriver.ReadBackBuffer(image);
    EXPECT_TRUE(image.IsEmpty());
}

TEST_F(GlDriverTest, InitAgainAfterShutdownDrawsAgain) {
    StartGl(3, 2);
    mDriver.Shutdown();
    ASSERT_TRUE(mDriver.Init(MakeGlTestSettings(3, 2)));
    mDriver.Clear(kGlClearColor, PackBgra(9, 8, 7, 6));
    Bitmap image;
    mDriver.ReadBackBuffer(image);
    ASSERT_EQ(image.GetPixelCount(), 6u);
    EXPECT_EQ(image.mPixels8[5], PackBgra(9, 8, 7, 6));
    EXPECT_FLOAT_EQ(mDriver.GetAspectRatio(), 1.5f);
}

TEST_F(GlDriverTest, PresentSwitchesSyncByFrameTime) {
    StartGl(4, 4);
    mDriver.SetVSyncMode(0);
    mDriver.BeginFrame(1.0f / 30.0f);
    mDriver.Present();
    EXPECT_TRUE(mDriver.IsVSyncEnabled());
    mDriver.BeginFrame(0.04f);
    mDriver.Present();
    EXPECT_FALSE(mDriver.IsVSyncEnabled());
    mDriver.BeginFrame(0.02f);
    mDriver.Present();
    EXPECT_TRUE(mDriver.IsVSyncEnabled());
}

TEST(GlDriverNoContext, AnswersWithoutInit) {
    GlDriver driver;
    EXPECT_FLOAT_EQ(driver.GetAspectRatio(), 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(driver.GetFrameInterval(), 0.033333335f);
    EXPECT_FALSE(driver.HasVideoCapture());
    Bitmap image;
    driver.ReadBackBuffer(image);
    EXPECT_TRUE(image.IsEmpty());
    driver.Shutdown();
    EXPECT_EQ(driver.GetWindow().GetEglCallCount(), 0u);
}

TEST(GlDriverNoContext, ShaderClockWrapsAndPauses) {
    GlDriver driver;
    EXPECT_EQ(driver.BeginFrame(999.5f), 0);
    driver.BeginFrame(1.0f);
    EXPECT_NEAR(driver.GetShaderTime(), 0.5f, 1e-3f);
    driver.SetTimePaused(true);
    driver.BeginFrame(3.0f);
    EXPECT_NEAR(driver.GetShaderTime(), 0.5f, 1e-3f);
}

TEST(GlVSyncRule, ChoosesByModeFrameTimeAndVideo) {
    struct Case {
        int32 mode;
        float seconds;
        bool video;
        bool current;
        bool expected;
    };
    const float interval = 1.0f / 30.0f;
    const Case cases[] = {
        {0, interval, false, false, true},   // exactly the interval keeps sync
        {0, 0.0333334f, false, false, true},  // within the float tolerance
        {0, 0.04f, false, true, false},       // a slow frame drops sync
        {0, 0.04f, true, false, true},        // a full-screen video keeps it
        {1, 0.5f, false, false, true},
        {2, 0.0f, false, true, false},
        {7, 0.5f, false, true, true},  // unknown mode: unchanged
        {7, 0.0f, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseGlVSync(c.mode, c.seconds, interval, c.video, c.current), c.expected)
            << "mode " << c.mode << " seconds " << c.seconds;
}

}  // namespace gldrivertest
