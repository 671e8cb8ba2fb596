#include <gtest/gtest.h>

#include <cmath>

#include "session/ClientRender.h"
#include "support/FakeClientHost.h"
#include "support/FakeGraphicsSys.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "types/Setting.h"
#include "world/Camera.h"

namespace {

class RenderEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override { AddRecordingWorldTypes(list); }
};
[[maybe_unused]] ::testing::Environment* const gClientRenderEnvironment = AddFileEnvironment(new RenderEnvironment);

// Sets a registered setting for the test's length.
template <class T>
class ClientRenderSettingScope {
public:
    ClientRenderSettingScope(const char* section, const char* key, T value)
        : mSetting(dynamic_cast<TypedSetting<T>*>(FindSetting(section, key))) {
        EXPECT_NE(mSetting, nullptr) << section << "." << key;
        if (!mSetting) return;
        mOld = mSetting->Get();
        mSetting->Set(value);
    }
    ~ClientRenderSettingScope() {
        if (mSetting) mSetting->Set(mOld);
    }

private:
    TypedSetting<T>* mSetting;
    T mOld{};
};

// ---- the flag word ----

struct FlagCase {
    const char* name;
    uint32 viewFlags;
    bool cameraFlag;
    ClientState state;
    RenderDebugSettings settings;
    uint32 expected;
};

RenderDebugSettings Debug(bool occlusion, bool zone, bool poly, bool lod, bool excess, bool absent) {
    RenderDebugSettings s;
    s.mOcclusionQuery = occlusion;
    s.mZoneView = zone;
    s.mPolyCountView = poly;
    s.mMeshLodView = lod;
    s.mExcessMipmapView = excess;
    s.mAbsentMipmapView = absent;
    return s;
}

TEST(ClientRenderFlags, EachStepOfTheFlagWord) {
    constexpr uint32 kAll = 0x2000 | 0x200 | 0x10 | 0x8 | 0x4 | 0x2;
    const FlagCase cases[] = {
        {"nothing on: view flags, camera and occlusion bits", kAll, true, ClientState::kConnected,
         Debug(true, false, false, false, false, false), kAll | 0x10000 | 0x20000},
        {"camera flag off, no occlusion queries", kAll, false, ClientState::kConnected,
         Debug(false, false, false, false, false, false), kAll},
        {"finishing the load marks the frame", 0, false, ClientState::kFinishingLoad,
         Debug(false, false, false, false, false, false), 0x8000},
        {"awaiting the fence does not", 0, false, ClientState::kAwaitingFence,
         Debug(false, false, false, false, false, false), 0},
        {"zone view: its bit, shading and texture bits cleared", kAll, false, ClientState::kConnected,
         Debug(false, true, false, false, false, false), 0x100},
        {"mipmap views clear shading but keep textures", kAll, false, ClientState::kConnected,
         Debug(false, false, false, false, true, false), 0x2000 | 0x4},
        {"absent-mipmap view likewise", kAll, false, ClientState::kConnected,
         Debug(false, false, false, false, false, true), 0x2000 | 0x4},
        {"mesh LOD view clears textures too", kAll, false, ClientState::kConnected,
         Debug(true, false, false, true, false, false), 0x20000},
        {"poly count with the rules bit drops occlusion queries", kAll | 0x1, false, ClientState::kConnected,
         Debug(true, false, true, false, false, false), 0x1},
        {"poly count without the rules bit keeps them", kAll, false, ClientState::kConnected,
         Debug(true, false, true, false, false, false), 0x20000},
        {"other bits pass untouched", 0x40 | 0x80000, false, ClientState::kConnected,
         Debug(false, true, true, true, true, true), 0x40 | 0x80000 | 0x100},
    };
    for (const FlagCase& c : cases)
        EXPECT_EQ(ComputeRenderFlags(c.viewFlags, c.cameraFlag, c.state, c.settings), c.expected) << c.name;
}

// ---- which states submit the world view ----

TEST(ClientRenderDecision, WhichSituationsSubmitTheWorldView) {
    struct Case {
        ClientState state;
        bool local;      // submitted with a remote server, or without network replication
        bool networked;  // submitted for a networked client of a local server
    };
    const Case cases[] = {
        {ClientState::kConnected, true, true},      {ClientState::kFinishingLoad, true, true},
        {ClientState::kAwaitingFence, true, false}, {ClientState::kContact, true, false},
        {ClientState::kLoading, true, false},       {ClientState::kChallenge, true, false},
        {ClientState::kDisconnecting, true, false}, {ClientState::kAccepted, false, false},
        {ClientState::kDisconnected, false, false}, {ClientState::kNetworkChange, false, false},
    };
    for (const Case& c : cases) {
        WorldViewSituation s;
        s.mState = c.state;
        s.mNetReplicated = true;
        EXPECT_EQ(SubmitsWorldView(s), c.networked) << GetClientStateName(c.state);
        s.mRemoteServer = true;
        EXPECT_EQ(SubmitsWorldView(s), c.local) << GetClientStateName(c.state) << " remote server";
        s.mRemoteServer = false;
        s.mNetReplicated = false;
        EXPECT_EQ(SubmitsWorldView(s), c.local) << GetClientStateName(c.state) << " shared world";
        s.mHoldWorldView = true;
        EXPECT_FALSE(SubmitsWorldView(s)) << GetClientStateName(c.state) << " held";
        s.mHoldWorldView = false;
        s.mFullScreenMovie = true;
        EXPECT_FALSE(SubmitsWorldView(s)) << GetClientStateName(c.state) << " movie";
    }
    WorldViewSituation migrating;
    migrating.mState = ClientState::kNetworkChange;
    migrating.mLevelMigrating = true;
    EXPECT_TRUE(SubmitsWorldView(migrating));
}

// ---- debug-view labels ----

TEST(ClientRenderLabels, LabelsAndTheirCorners) {
    RenderDebugSettings all = Debug(true, true, true, true, false, false);
    all.mAiShowDebug = true;
    const std::vector<DebugViewLabel> labels = GetDebugViewLabels(800, 600, all);
    ASSERT_EQ(labels.size(), 4u);
    const struct {
        const char* text;
        int32 x, y;
    } expected[] = {{"AI VIEW", 736, 583}, {"ZONE VIEW", 722, 5}, {"POLY COUNT VIEW", 672, 5}, {"MESH LOD VIEW", 672, 5}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(labels[i].mText, expected[i].text);
        EXPECT_EQ(labels[i].mX, expected[i].x) << expected[i].text;
        EXPECT_EQ(labels[i].mY, expected[i].y) << expected[i].text;
    }
    EXPECT_TRUE(GetDebugViewLabels(800, 600, RenderDebugSettings()).empty());
}

// ---- capture tiles ----

TEST(ClientCaptureTiles, OneTileCoversTheWholeView) {
    for (int32 count : {0, 1}) {
        const std::vector<CaptureTile> tiles = ComputeMainCaptureTiles(count, 0.5f, 30.0f, 1.0f, 640);
        ASSERT_EQ(tiles.size(), 1u) << count;
        // Widened by half its 60 degrees on both sides; the unwidened part
        // is all of the view and sits in the middle.
        const float wide = std::tan(60.0f * 0.017453292f);
        const float narrow = std::tan(30.0f * 0.017453292f);
        EXPECT_NEAR(tiles[0].mLeft, -wide, 1e-4f);
        EXPECT_NEAR(tiles[0].mRight, wide, 1e-4f);
        EXPECT_NEAR(tiles[0].mStartFraction, (wide - narrow) / (2 * wide), 1e-5f);
        EXPECT_NEAR(tiles[0].mWidthFraction, narrow / wide, 1e-5f);
        EXPECT_EQ(tiles[0].mPixelStart, 0);
        EXPECT_EQ(tiles[0].mPixelLength, int32(tiles[0].mWidthFraction * 640 + 0.5f));
        EXPECT_EQ(tiles[0].mPixelOffset, int32(std::floor(tiles[0].mStartFraction * 640 + 0.5f)));
    }
}

TEST(ClientCaptureTiles, NegativeOverscanCountsAsNone) {
    const std::vector<CaptureTile> tiles = ComputeMainCaptureTiles(2, -0.3f, 45.0f, 1.0f, 100);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_NEAR(tiles[0].mLeft, -1.0f, 1e-5f);
    EXPECT_NEAR(tiles[0].mRight, 0.0f, 1e-5f);
    EXPECT_NEAR(tiles[1].mLeft, 0.0f, 1e-5f);
    EXPECT_NEAR(tiles[1].mRight, 1.0f, 1e-5f);
    for (const CaptureTile& tile : tiles) {
        EXPECT_FLOAT_EQ(tile.mStartFraction, 0.0f);
        EXPECT_FLOAT_EQ(tile.mWidthFraction, 1.0f);
        EXPECT_EQ(tile.mPixelOffset, 0);
        EXPECT_EQ(tile.mPixelLength, 100);
    }
    EXPECT_EQ(tiles[1].mPixelStart, 100);
}

TEST(ClientCaptureTiles, OverscannedTilesAdjoinAndOtherViewsShareTheFractions) {
    const float half = 30.0f;
    const std::vector<CaptureTile> main = ComputeMainCaptureTiles(3, 0.5f, half, 0.1f, 900);
    ASSERT_EQ(main.size(), 3u);
    int32 start = 0;
    for (size_t i = 0; i < main.size(); ++i) {
        const CaptureTile& t = main[i];
        // The unwidened window is the tile's third of the angle.
        const float span = t.mRight - t.mLeft;
        const float lowAngle = -half + 20.0f * float(i);
        EXPECT_NEAR(t.mLeft + t.mStartFraction * span, std::tan(lowAngle * 0.017453292f) * 0.1f, 1e-5f) << i;
        EXPECT_NEAR(t.mLeft + (t.mStartFraction + t.mWidthFraction) * span,
                    std::tan((lowAngle + 20.0f) * 0.017453292f) * 0.1f, 1e-5f)
            << i;
        EXPECT_GT(t.mStartFraction, 0.0f);
        EXPECT_LT(t.mWidthFraction, 1.0f);
        EXPECT_EQ(t.mPixelStart, start);
        EXPECT_EQ(t.mPixelOffset, int32(std::floor(t.mStartFraction * 900 + 0.5f)));
        start += t.mPixelLength;
    }

    // A view with another angle and near plane: its own unwidened windows,
    // widened to the main view's fractions.
    const std::vector<CaptureTile> other = ComputeViewCaptureTiles(main, 40.0f, 1.0f);
    for (size_t i = 0; i < other.size(); ++i) {
        const CaptureTile& t = other[i];
        const float span = t.mRight - t.mLeft;
        const float lowAngle = -40.0f + 80.0f / 3.0f * float(i);
        EXPECT_NEAR(t.mLeft + main[i].mStartFraction * span, std::tan(lowAngle * 0.017453292f), 1e-4f) << i;
        EXPECT_FLOAT_EQ(t.mWidthFraction, main[i].mWidthFraction);
        EXPECT_EQ(t.mPixelLength, main[i].mPixelLength);
        EXPECT_EQ(t.mPixelStart, main[i].mPixelStart);
    }
}

TEST(ClientCaptureTiles, WideViewsStayShortOfARightAngle) {
    // 2 tiles over a 60.6 degree half-angle, widened by half a tile: the
    // outer edges would pass 90 degrees.
    const std::vector<CaptureTile> tiles = ComputeMainCaptureTiles(2, 0.5f, 60.6f, 1.0f, 1000);
    for (const CaptureTile& tile : tiles) {
        EXPECT_TRUE(std::isfinite(tile.mLeft) && std::isfinite(tile.mRight));
        EXPECT_LT(tile.mLeft, tile.mRight);
        EXPECT_GT(tile.mStartFraction, 0.0f);
        EXPECT_LT(tile.mStartFraction + tile.mWidthFraction, 1.0f);
    }
    EXPECT_NEAR(tiles[0].mLeft, -std::tan(89.0f * 0.017453292f), 1e-2f);
}

TEST(ClientCaptureTiles, HorizontalHalfAngleFollowsTheAspectRatio) {
    EXPECT_NEAR(HorizontalHalfAngle(90.0f, 1.0f), 45.0f, 1e-4f);
    EXPECT_NEAR(HorizontalHalfAngle(90.0f, 2.0f), std::atan(2.0f) / 0.017453292f, 1e-4f);
}

// ---- the frame ----

class ClientRenderFrame : public ::testing::Test {
protected:
    void SetUp() override {
        mCamera = NewObject<Camera>(Camera::GetTypeDesc());
        mCamera->SetProjection(60.0f, 1.5f, 0.1f, 100.0f);
        mHost.mCamera = mCamera.Get();
        mHost.mGraphics = &mGraphics;
        mHost.mOverlays = &mOverlays;
    }

    FakeClientHost mHost;
    FakeGraphicsSys mGraphics;
    FakeOverlayMgr mOverlays;
    SmartPtr<Camera> mCamera;
    ClientRender mRender;
};

TEST_F(ClientRenderFrame, ConnectedFrameSubmitsTheCameraView) {
    EXPECT_TRUE(mRender.Render(mHost, 0x16, nullptr));
    ASSERT_EQ(mGraphics.mViewLists.size(), 1u);
    const SceneView& view = mGraphics.mViewLists[0][0];
    EXPECT_FLOAT_EQ(view.mFov, 60.0f);
    EXPECT_FLOAT_EQ(view.mAspectRatio, 1.5f);
    EXPECT_EQ(view.mScreenWidth, 1280u);
    EXPECT_EQ(view.mFlags, 0x16u | 0x10000u | 0x20000u);
    EXPECT_EQ(mHost.mDrawOrder, (std::vector<std::string>{"world", "console"}));
}

TEST_F(ClientRenderFrame, PostProcessingComesFromTheCameraControllerAndStays) {
    mHost.mHasPostFx = true;
    mHost.mPostFx = NewObject<Object>(nullptr);
    mHost.mGrading = NewObject<Object>(nullptr);
    mRender.Render(mHost, 0, nullptr);
    EXPECT_EQ(mRender.GetLastView().mPostFx.Get(), mHost.mPostFx.Get());
    EXPECT_EQ(mRender.GetLastView().mColorGrading.Get(), mHost.mGrading.Get());

    // While disconnecting, or when the controller has none, the last one stays.
    const SmartPtr<Object> kept = mHost.mPostFx;
    mHost.mPostFx = NewObject<Object>(nullptr);
    mHost.mState = ClientState::kDisconnecting;
    mRender.Render(mHost, 0, nullptr);
    EXPECT_EQ(mRender.GetLastView().mPostFx.Get(), kept.Get());
    mHost.mState = ClientState::kConnected;
    mHost.mHasPostFx = false;
    mRender.Render(mHost, 0, nullptr);
    EXPECT_EQ(mRender.GetLastView().mPostFx.Get(), kept.Get());
}

TEST_F(ClientRenderFrame, NothingIsDrawnWhenShutDownOrWithoutGraphics) {
    mHost.mShutDown = true;
    EXPECT_FALSE(mRender.Render(mHost, 0, nullptr));
    mHost.mShutDown = false;
    mHost.mGraphics = nullptr;
    EXPECT_FALSE(mRender.Render(mHost, 0, nullptr));
    EXPECT_TRUE(mGraphics.mViewLists.empty());
    EXPECT_TRUE(mHost.mDrawOrder.empty());
}

TEST_F(ClientRenderFrame, TheEditorDrawsInEditMode) {
    FakeEditorClient editor;
    editor.mEditMode = true;
    editor.mDrawResult = false;
    mHost.mEditor = &editor;
    EXPECT_FALSE(mRender.Render(mHost, 0, nullptr));
    EXPECT_EQ(editor.mDraws, 1);
    EXPECT_TRUE(mGraphics.mViewLists.empty());
}

TEST_F(ClientRenderFrame, AViewThatIsNotSubmittedIsStillFilled) {
    mHost.mState = ClientState::kLoading;
    EXPECT_FALSE(mRender.Render(mHost, 0, nullptr));
    EXPECT_TRUE(mGraphics.mViewLists.empty());
    EXPECT_FLOAT_EQ(mRender.GetLastView().mFov, 60.0f);
}

TEST_F(ClientRenderFrame, LevelProjectionUsesTheNearPlaneOfAPlayingCinematic) {
    mHost.mHasLevelInfo = true;
    mHost.mFarDistance = 250.0f;
    mRender.Render(mHost, 0, nullptr);
    EXPECT_FLOAT_EQ(mCamera->GetNearPlane(), GetCameraNearPlaneSetting());
    EXPECT_FLOAT_EQ(mCamera->GetFarPlane(), 250.0f);
    SmartPtr<FakeCinematic> cinematic = NewObject<FakeCinematic>(Cinematic::GetTypeDesc());
    cinematic->mNearPlane = 0.75f;
    mHost.mPlayingCinematic = cinematic.Get();
    mRender.Render(mHost, 0, nullptr);
    EXPECT_FLOAT_EQ(mCamera->GetNearPlane(), 0.75f);
    EXPECT_FLOAT_EQ(mRender.GetLastView().mNearPlane, 0.75f);
}

TEST_F(ClientRenderFrame, DebugLabelsAreDrawnAroundTheWorldsDebugDraw) {
    ClientRenderSettingScope<bool> ai("AI", "ShowDebug", true);
    ClientRenderSettingScope<bool> poly("Graphics", "PolyCountView", true);
    struct Target : RenderDebugTarget {
        void DrawDebug(float, const SceneView&, bool ai, bool) override { aiSeen = ai; }
        bool aiSeen = false;
    } target;
    mRender.Render(mHost, 0, &target);
    EXPECT_TRUE(target.aiSeen);
    ASSERT_EQ(mGraphics.mTexts.size(), 2u);
    EXPECT_EQ(mGraphics.mTexts[0].text, "AI VIEW");
    EXPECT_EQ(mGraphics.mTexts[0].x, 1280 - 64);
    EXPECT_EQ(mGraphics.mTexts[0].y, 720 - 17);
    EXPECT_EQ(mGraphics.mTexts[1].text, "POLY COUNT VIEW");
    EXPECT_EQ(mGraphics.mTexts[1].x, 1280 - 128);
}

TEST_F(ClientRenderFrame, TiledCaptureRendersEveryTileIntoOneImage) {
    ClientRenderSettingScope<int32> tiles("Graphics", "ScreenCaptureTiles", 2);
    ClientRenderSettingScope<float> overscan("Graphics", "ScreenCaptureTileOverscan", 0.0f);
    mGraphics.mCapturing = true;
    mGraphics.mWidth = 200;
    mGraphics.mHeight = 100;
    mOverlays.mExtraViews = 1;
    EXPECT_TRUE(mRender.Render(mHost, 0, nullptr));
    ASSERT_EQ(mGraphics.mTiles.size(), 4u);
    EXPECT_EQ(mGraphics.mRenders, 4);
    EXPECT_EQ(mGraphics.mImageWidth, 400u);
    EXPECT_EQ(mGraphics.mImageHeight, 200u);
    // Horizontal tiles outside, vertical inside; vertical tile 0 (the lower
    // window) lands in the image's lower half.
    const int32 destX[] = {0, 0, 200, 200};
    const int32 destY[] = {100, 0, 100, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mGraphics.mTiles[i].mDestX, destX[i]) << i;
        EXPECT_EQ(mGraphics.mTiles[i].mDestY, destY[i]) << i;
        EXPECT_EQ(mGraphics.mTiles[i].mWidth, 200) << i;
        EXPECT_EQ(mGraphics.mTiles[i].mHeight, 100) << i;
        EXPECT_EQ(mGraphics.mTiles[i].mLastTile, i == 3) << i;
    }
    ASSERT_EQ(mGraphics.mViewLists.size(), 4u);
    for (const auto& list : mGraphics.mViewLists) {
        ASSERT_EQ(list.size(), 2u) << "the overlays' views are captured too";
        for (const SceneView& view : list) {
            EXPECT_TRUE(view.mCaptured);
            EXPECT_EQ(view.mFlags & 0x20000u, 0u);
        }
    }
    // The first tile's projection looks at the lower left quarter.
    const Matrix44 expected = PerspectiveOffCenter(-std::tan(HorizontalHalfAngle(60, 1.5f) * 0.017453292f) * 0.1f,
                                                   0.0f, -std::tan(30 * 0.017453292f) * 0.1f, 0.0f, 0.1f, 100.0f);
    EXPECT_TRUE(Matrix44::NearlyEqual(mGraphics.mViewLists[0][0].mProjection, expected, 1e-4f));
}

TEST_F(ClientRenderFrame, CaptureTooLargeForMemoryIsRefused) {
    ClientRenderSettingScope<int32> tiles("Graphics", "ScreenCaptureTiles", 200);
    mGraphics.mCapturing = true;
    EXPECT_TRUE(mRender.Render(mHost, 0, nullptr));
    EXPECT_TRUE(mGraphics.mTiles.empty());
    EXPECT_EQ(mGraphics.mRenders, 0);
}

TEST_F(ClientRenderFrame, CaptureOfAViewWithoutAFieldOfViewIsRefused) {
    ClientRenderSettingScope<int32> tiles("Graphics", "ScreenCaptureTiles", 2);
    for (float fov : {0.0f, 180.0f}) {
        SceneViewList views{SceneView()};
        views[0].mFov = fov;
        mRender.CaptureScreen(mHost, 640, 480, views);
        EXPECT_TRUE(mGraphics.mTiles.empty()) << fov;
    }
}

TEST_F(ClientRenderFrame, PanoramaCircleTheCameraPosition) {
    ClientRenderSettingScope<int32> frames("Graphics", "ScreenCapturePanoramic", 4);
    ClientRenderSettingScope<float> orbit("Graphics", "ScreenCaptureOrbit", 3.0f);
    mGraphics.mCapturing = true;
    mRender.Render(mHost, 0, nullptr);
    EXPECT_EQ(mGraphics.mFrameCaptures, 4);
    ASSERT_EQ(mGraphics.mViewLists.size(), 4u);
    // Yaw 0, 90, 180, 270: the eye goes round the camera at the orbit distance.
    const Vector eyes[] = {{0, 0, 3, 0}, {3, 0, 0, 0}, {0, 0, -3, 0}, {-3, 0, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        const Vector& eye = mGraphics.mViewLists[i][0].mPosition;
        EXPECT_NEAR(eye.x, eyes[i].x, 1e-4f) << i;
        EXPECT_NEAR(eye.y, eyes[i].y, 1e-4f) << i;
        EXPECT_NEAR(eye.z, eyes[i].z, 1e-4f) << i;
        // Looking back at the camera: the centre maps onto the view axis.
        const Vector centre = Matrix44::TransformPoint(mGraphics.mViewLists[i][0].mView, Vector(0, 0, 0, 1));
        EXPECT_NEAR(centre.x, 0, 1e-4f) << i;
        EXPECT_NEAR(centre.z, 3, 1e-4f) << i;
    }
    EXPECT_TRUE(mHost.mDrawOrder.empty()) << "no debug draws in a capture frame";
}

}  // namespace
