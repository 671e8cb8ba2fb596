#include "graphics/drivers/gl/GlDriver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


#include "Base/Platform/WindowSystem.h"
#include "graphics/resources/images/Bitmap.h"

#if defined(NS_SANITIZED)
#include <dlfcn.h>

// Mesa loads its driver library when the display starts and unloads it when
// the display ends; blocks it keeps for the life of the process would then
// stand under an unknown module. Kept loaded, they are named, and the graphics
// stack's own blocks are left out of the leak check (nothing of ours is).
namespace {
[[maybe_unused]] const bool gMesaDriverKept = [] {
    for (const char* library : {"libEGL_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    return true;
}();
}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libglapi.so\nleak:libgallium\n";
}
#endif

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

// Init after Shutdown, and Init twice, each replace what was there; once
// the driver goes nothing of the window system is left held.
TEST(GlDriverRestart, InitAgainDrawsAndLeavesNothingHeld) {
    ASSERT_FALSE(WindowSystem::IsStarted());
    {
        GlDriver driver;
        if (!driver.Init(MakeGlTestSettings(3, 2))) GTEST_SKIP() << "no EGL device can be opened";
        driver.Shutdown();
        ASSERT_TRUE(driver.Init(MakeGlTestSettings(3, 2)));
        ASSERT_TRUE(driver.Init(MakeGlTestSettings(3, 2)));
        driver.Clear(kGlClearColor, PackBgra(9, 8, 7, 6));
        Bitmap image;
        driver.ReadBackBuffer(image);
        ASSERT_EQ(image.GetPixelCount(), 6u);
        EXPECT_EQ(image.mPixels8[5], PackBgra(9, 8, 7, 6));
        EXPECT_FLOAT_EQ(driver.GetAspectRatio(nullptr), 1.5f);
    }
    EXPECT_FALSE(WindowSystem::IsStarted());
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
    EXPECT_FLOAT_EQ(driver.GetAspectRatio(nullptr), 16.0f / 9.0f);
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

namespace gldrivertest {

// An X server of our own for one test: Xvfb on a free display number,
// stopped (by its process id) at the end.
class GlTestXServer {
public:
    bool Start() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
        for (int32 attempt = 0; attempt < 20 && mPid <= 0; ++attempt) {
            mDisplay = 180 + (int32(getpid()) + attempt * 7) % 600;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(mDisplay);
            if (access(socket.c_str(), F_OK) == 0) continue;
            const std::string name = ":" + std::to_string(mDisplay);
            const pid_t pid = fork();
            if (pid == 0) {
                const int devNull = open("/dev/null", O_WRONLY);
                if (devNull >= 0) {
                    dup2(devNull, 1);
                    dup2(devNull, 2);
                }
                execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid < 0) return false;
            for (int32 wait = 0; wait < 100; ++wait) {
                if (access(socket.c_str(), F_OK) == 0) {
                    mPid = pid;
                    return true;
                }
                usleep(50000);
            }
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        return false;
    }
    ~GlTestXServer() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    std::string Name() const { return ":" + std::to_string(mDisplay); }

private:
    pid_t mPid = -1;
    int32 mDisplay = 0;
};

// The red pixel count of an xwd dump (24/32-bit ZPixmap) inside a rectangle.
int32 CountRedXwdPixels(const std::vector<uint8>& dump, int32 x0, int32 y0, int32 x1, int32 y1) {
    auto field = [&](size_t i) {
        return uint32(dump[i * 4]) << 24 | uint32(dump[i * 4 + 1]) << 16 | uint32(dump[i * 4 + 2]) << 8 |
               uint32(dump[i * 4 + 3]);
    };
    if (dump.size() < 100) return -1;
    const uint32 headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const uint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const uint32 redMask = field(14);
    if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return -1;
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    const uint32 step = bitsPerPixel / 8;
    int32 red = 0;
    for (int32 y = y0; y < y1 && uint32(y) < height; ++y)
        for (int32 x = x0; x < x1 && uint32(x) < width; ++x) {
            const size_t at = start + size_t(y) * bytesPerLine + size_t(x) * step;
            if (at + step > dump.size()) return -1;
            uint32 value = 0;
            for (uint32 b = 0; b < step; ++b)
                value |= uint32(dump[at + b]) << (byteOrder == 0 ? 8 * b : 8 * (step - 1 - b));
            const uint32 other = value & ~redMask & 0xFFFFFF;
            if ((value & redMask) == redMask && other == 0) ++red;
        }
    return red;
}

// End to end under a real X server: the driver's own SDL window gets an EGL
// window surface, and what it clears and presents is on the screen.
TEST(GlDriverOnX11, ClearedWindowShowsOnTheScreen) {
#if defined(NS_SANITIZED)
    // Under the leak checker: the graphics stack under an X11 EGL surface
    // keeps blocks from libraries it has unloaded again by the process's
    // end, which the checker cannot attribute. The plain build runs it.
    GTEST_SKIP() << "the X11 window run is left to the build without sanitizers";
#endif
    GlTestXServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot be started here";
    const char* oldDriver = getenv("SDL_VIDEODRIVER");
    const std::string savedDriver = oldDriver ? oldDriver : "";
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::vector<uint8> dump;
    bool started = false, onX11 = false;
    {
        GlDriver driver;
        started = driver.Init(MakeGlTestSettings(64, 48));
        if (started) {
            onX11 = !driver.GetWindow().IsPbuffer();
            driver.SetWindowRect(true, 20, 10, 64, 48);
            for (int32 frame = 0; frame < 5; ++frame) {
                driver.Clear(kGlClearColor, PackBgra(0, 0, 255, 255));
                driver.Present();
                usleep(40000);
            }
            const std::string command = "xwd -root -silent -display " + server.Name();
            if (FILE* pipe = popen(command.c_str(), "r")) {
                uint8 buffer[65536];
                size_t got;
                while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) dump.insert(dump.end(), buffer, buffer + got);
                pclose(pipe);
            }
        }
    }
    unsetenv("DISPLAY");
    if (oldDriver)
        setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    if (!started) {
        DisplaySettings headless = MakeGlTestSettings(4, 4);
        headless.mNoVisibleWindow = true;
        GlDriver probe;
        if (!probe.Init(headless)) GTEST_SKIP() << "no EGL device can be opened at all";
        FAIL() << "the driver starts headless but not on the X server";
    }
    EXPECT_TRUE(onX11);
    // The window's client area at (10, 20), 64 x 48; well inside it every
    // pixel is red, and the screen around it is not.
    EXPECT_EQ(CountRedXwdPixels(dump, 20, 30, 64, 58), 44 * 28);
    EXPECT_EQ(CountRedXwdPixels(dump, 200, 150, 300, 230), 0);
}

}  // namespace gldrivertest
