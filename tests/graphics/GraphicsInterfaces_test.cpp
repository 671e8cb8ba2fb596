#include <gtest/gtest.h>

#include <cmath>

#include "graphics/DisplaySettings.h"
#include "graphics/GraphicsDriver.h"
#include "graphics/NullGraphicsSys.h"
#include "support/RecordingGraphicsDriver.h"
#include "types/Setting.h"

namespace {

// A driver whose targets have a fixed size and which counts its locks.
class SizedTestDriver : public RecordingGraphicsDriver {
public:
    SizedTestDriver(uint32 width, uint32 height) : mWidth(width), mHeight(height) {}
    void Lock() override { ++mLocks; }
    void Unlock() override { ++mUnlocks; }
    void GetTargetSize(uint32& width, uint32& height, Object*) const override {
        width = mWidth;
        height = mHeight;
    }
    uint32 mWidth, mHeight;
    int mLocks = 0, mUnlocks = 0;
};

bool MatrixNear(const Matrix44& m, const float expected[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::abs(m.At(r, c) - expected[r][c]) > 1e-6f) return false;
    return true;
}

struct TargetTransformCase {
    const char* name;
    float x, y;
    uint32 width, height;
    bool snap, scale, pixelUnits;
    float expected[4][4];
};

TEST(GraphicsInterfaces, TargetTransformMapsTheOffsetIntoClipSpace) {
    const TargetTransformCase cases[] = {
        {"centre in pixels", 640, 360, 1280, 720, false, false, true,
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {"origin", 0, 0, 1280, 720, false, false, true, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}},
        {"halves of the target", 0.25f, 0.5f, 100, 100, false, false, false,
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-0.5f, 0, 0, 1}}},
        // 2.5 px on a 4 px wide target floors to 2 px: 2 * 0.5 - 1 = 0.
        {"snapped", 2.5f, 1.5f, 4, 4, true, false, true, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0.5f, 0, 1}}},
        {"scaled", 0, 0, 200, 100, false, true, true,
         {{0.01f, 0, 0, 0}, {0, 0.02f, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}},
        // No pixels: no division by zero, the identity.
        {"empty target", 10, 10, 0, 720, true, true, true, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SizedTestDriver driver(c.width, c.height);
        Matrix44 m;
        m.At(0, 0) = 7.0f;  // the answer replaces whatever was there
        driver.GetTargetTransform(c.x, c.y, nullptr, c.snap, c.scale, c.pixelUnits, m);
        EXPECT_TRUE(MatrixNear(m, c.expected));
    }
}

TEST(GraphicsInterfaces, ScopedDriverLockBracketsALiveDriverOnly) {
    SmartPtr<SizedTestDriver> driver = MakeSmart<SizedTestDriver>(1u, 1u);
    {
        ScopedDriverLock lock{WeakPtr<GraphicsDriver>(driver)};
        EXPECT_EQ(driver->mLocks, 1);
        EXPECT_EQ(driver->mUnlocks, 0);
    }
    EXPECT_EQ(driver->mUnlocks, 1);
    { ScopedDriverLock none{WeakPtr<GraphicsDriver>()}; }
}

TEST(GraphicsInterfaces, DriverTypeIsAbstractUnderResourceDriver) {
    ObjectType* type = GraphicsDriver::GetTypeDesc();
    EXPECT_TRUE(type->IsAbstract());
    EXPECT_EQ(type->GetPath(), String("/NE/Types/GraphicsRes/GraphicsDriver"));
    EXPECT_EQ(type->GetParent(), ResourceDriver::GetTypeDesc());
}

TEST(GraphicsInterfaces, DisplaySettingsCopyTheTitleText) {
    DisplaySettings source;
    EXPECT_EQ(source.mWidth, 0);
    EXPECT_FALSE(source.mWindowed);
    EXPECT_TRUE(source.mTitle.IsEmpty());
    source.mWidth = 800;
    source.mHeight = 600;
    source.mWindowed = true;
    source.mTitle = String("Main");
    DisplaySettings copy;
    copy = source;
    EXPECT_EQ(copy.mWidth, 800);
    EXPECT_TRUE(copy.mWindowed);
    copy.mTitle = String("Other");
    EXPECT_EQ(source.mTitle, String("Main"));
}

TEST(GraphicsInterfaces, DisplaySettingsDefaultsAndNames) {
    EXPECT_EQ(GetDisplayAspectRatio(), DisplayAspectRatio::AutoDetect);
    EXPECT_EQ(GetVSyncMode(), VSM_AUTO_SYNC);
    EXPECT_STREQ(kVSyncModeNames, "VSM_AUTO_SYNC, VSM_ALWAYS_SYNC, VSM_NEVER_SYNC");
    EXPECT_EQ(int32(DisplayAspectRatio::Custom), 4);
}

}  // namespace

namespace {

TEST(NullGraphics, AnswersAFixedScreenWhateverItWasGiven) {
    SmartPtr<NullGraphicsSys> graphics = MakeSmart<NullGraphicsSys>();
    DisplaySettings settings;
    settings.mWidth = 640;
    settings.mHeight = 480;
    settings.mTitle = String("Server");
    EXPECT_TRUE(graphics->Init(settings, false));
    uint32 width = 0, height = 0;
    graphics->GetScreenSize(width, height);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 720u);
    width = height = 0;
    graphics->GetTargetSize(width, height, graphics.Get());
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 720u);
    EXPECT_FLOAT_EQ(graphics->GetAspectRatio(nullptr), 1.7777778f);
    EXPECT_FLOAT_EQ(graphics->GetFrameInterval(), 0.033333335f);

    settings.mTitle = String("Changed");
    EXPECT_TRUE(graphics->SetDisplaySettings(settings));
    EXPECT_EQ(graphics->GetDisplaySettings().mTitle, String("Changed"));
    EXPECT_EQ(graphics->GetDisplaySettings().mWidth, 640);
}

TEST(NullGraphics, EachViewSubmitGrowsTheListByOne) {
    SmartPtr<NullGraphicsSys> graphics = MakeSmart<NullGraphicsSys>();
    std::vector<SceneView> views(2);
    views[0].mFov = 30.0f;
    graphics->AddViewNode(views);
    EXPECT_EQ(views.size(), 3u);
    graphics->SubmitViewList(views);
    EXPECT_EQ(views.size(), 4u);
    EXPECT_EQ(views[0].mFov, 30.0f);
    EXPECT_EQ(views[3].mFov, SceneView().mFov);
}

TEST(NullGraphics, StateQueriesAnswerTheQuietDefaults) {
    SmartPtr<NullGraphicsSys> graphics = MakeSmart<NullGraphicsSys>();
    EXPECT_TRUE(graphics->ResetDevice());
    EXPECT_TRUE(graphics->IsDeviceReady());
    EXPECT_TRUE(graphics->CanPumpUploads());
    EXPECT_TRUE(graphics->StartVideoCapture());
    graphics->ToggleVisLock();
    graphics->ToggleCamLock();
    EXPECT_FALSE(graphics->IsVisLocked());
    EXPECT_FALSE(graphics->IsCamLocked());
    EXPECT_FALSE(graphics->HasVideoCapture());
    EXPECT_FALSE(graphics->IsLoadingMode());
    EXPECT_FALSE(graphics->IsVideoPlaying());
    int32 state = 7;
    graphics->GetUploadState(state);
    EXPECT_EQ(state, 0);
}

}  // namespace
