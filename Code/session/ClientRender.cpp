#include "session/ClientRender.h"

#include <algorithm>
#include <cmath>

#include "Base/Log.h"
#include "Base/Math/Euler.h"
#include "cinematics/Cinematic.h"
#include "graphics/GraphicsSys.h"
#include "session/ClientHost.h"
#include "session/EditorClient.h"
#include "types/Setting.h"
#include "ui/OverlayMgr.h"
#include "world/Camera.h"

namespace {

BoolSetting gEnableOcclusionQuery("Graphics", "EnableOcclusionQuery", 0, true);
BoolSetting gPolyCountView("Graphics", "PolyCountView", 0, false);
BoolSetting gMeshLodView("Graphics", "MeshLodView", 0, false);
BoolSetting gExcessMipmapView("Graphics", "ExcessMipmapView", 0, false);
BoolSetting gAbsentMipmapView("Graphics", "AbsentMipmapView", 0, false);
BoolSetting gAiShowDebug("AI", "ShowDebug", 0, false);
BoolSetting gAiShowNavMesh("AI", "ShowNavMesh", 0, false);
IntSetting gScreenCaptureTiles("Graphics", "ScreenCaptureTiles", 0, 1);
FloatSetting gScreenCaptureTileOverscan("Graphics", "ScreenCaptureTileOverscan", 0, 0.5f);
IntSetting gScreenCapturePanoramic("Graphics", "ScreenCapturePanoramic", 0, 0);
FloatSetting gScreenCapturePanoramicPitch("Graphics", "ScreenCapturePanoramicPitch", 0, 0.0f);
FloatSetting gScreenCaptureOrbit("Graphics", "ScreenCaptureOrbit", 0, 2.0f);
FloatSetting gCameraNearPlane("Graphics", "CameraNearPlane", 0, 0.1f);

constexpr float kDegreesToRadians = 0.017453292f;
// The widest angle (degrees) a capture window reaches from the view axis.
constexpr float kMaxWindowAngle = 89.0f;
// The largest capture image assembled (bytes): a tile count that would ask
// for more is refused instead of exhausting memory.
constexpr uint64 kMaxCaptureImageBytes = uint64(1) << 31;

// ("Graphics", "ZoneView") is declared with the world's frame passes.
bool ReadBoolSetting(const char* section, const char* key) {
    const auto* setting = dynamic_cast<const BoolSetting*>(FindSetting(section, key));
    return setting && setting->Get();
}

float TanDegrees(float degrees) { return std::tan(degrees * kDegreesToRadians); }

// The projection of a view for the window (left, right) x (bottom, top) at
// its near plane; its view-projection follows.
void ApplyTileWindow(SceneView& view, const CaptureTile& x, const CaptureTile& y) {
    view.mProjection = PerspectiveOffCenter(x.mLeft, x.mRight, y.mLeft, y.mRight, view.mNearPlane, view.mFarPlane);
    Matrix44::Multiply(view.mViewProjection, view.mView, view.mProjection);
    view.mFlags &= ~uint32(kRenderFlagOcclusionQuery);
    view.mCaptured = true;
}

}  // namespace

RenderDebugSettings RenderDebugSettings::Current() {
    RenderDebugSettings settings;
    settings.mOcclusionQuery = gEnableOcclusionQuery;
    settings.mZoneView = ReadBoolSetting("Graphics", "ZoneView");
    settings.mPolyCountView = gPolyCountView;
    settings.mMeshLodView = gMeshLodView;
    settings.mExcessMipmapView = gExcessMipmapView;
    settings.mAbsentMipmapView = gAbsentMipmapView;
    settings.mAiShowDebug = gAiShowDebug;
    settings.mAiShowNavMesh = gAiShowNavMesh;
    return settings;
}

uint32 ComputeRenderFlags(uint32 viewFlags, bool cameraViewFlag, ClientState state,
                          const RenderDebugSettings& settings) {
    uint32 flags = viewFlags;
    if (cameraViewFlag) flags |= kRenderFlagCameraView;
    if (settings.mOcclusionQuery) flags |= kRenderFlagOcclusionQuery;
    if (state == ClientState::kFinishingLoad) flags |= kRenderFlagFinishingLoad;
    if (settings.mZoneView) flags |= kRenderFlagZoneView;
    const bool geometryView = settings.mPolyCountView || settings.mZoneView || settings.mMeshLodView;
    if (geometryView || settings.mExcessMipmapView || settings.mAbsentMipmapView)
        flags &= ~uint32(kRenderFlagLighting | kRenderFlagBit8 | kRenderFlagPostFx | kRenderFlagBit200);
    if (geometryView) flags &= ~uint32(kRenderFlagTextures | kRenderFlagLightMaps);
    if (settings.mPolyCountView && (flags & kRenderFlagRulesView)) flags &= ~uint32(kRenderFlagOcclusionQuery);
    return flags;
}

bool SubmitsWorldView(const WorldViewSituation& situation) {
    if (situation.mHoldWorldView || situation.mFullScreenMovie) return false;
    switch (situation.mState) {
        case ClientState::kConnected:
        case ClientState::kFinishingLoad:
            return true;
        case ClientState::kAwaitingFence:
        case ClientState::kContact:
        case ClientState::kLoading:
        case ClientState::kChallenge:
        case ClientState::kDisconnecting:
            return situation.mRemoteServer || !situation.mNetReplicated;
        case ClientState::kNetworkChange:
            return situation.mLevelMigrating;
        default:
            return false;
    }
}

std::vector<DebugViewLabel> GetDebugViewLabels(uint32 width, uint32 height, const RenderDebugSettings& settings) {
    const int32 w = int32(width);
    const int32 h = int32(height);
    std::vector<DebugViewLabel> labels;
    if (settings.mAiShowDebug) labels.push_back({"AI VIEW", w - 64, h - 17});
    if (settings.mZoneView) labels.push_back({"ZONE VIEW", w - 78, 5});
    if (settings.mPolyCountView) labels.push_back({"POLY COUNT VIEW", w - 128, 5});
    if (settings.mMeshLodView) labels.push_back({"MESH LOD VIEW", w - 128, 5});
    return labels;
}

CaptureSettings CaptureSettings::Current() {
    CaptureSettings settings;
    settings.mTiles = gScreenCaptureTiles;
    settings.mTileOverscan = gScreenCaptureTileOverscan;
    settings.mPanoramic = gScreenCapturePanoramic;
    settings.mPanoramicPitch = gScreenCapturePanoramicPitch;
    settings.mOrbit = gScreenCaptureOrbit;
    return settings;
}

float GetCameraNearPlaneSetting() { return gCameraNearPlane; }

float HorizontalHalfAngle(float fovDegrees, float aspectRatio) {
    return std::atan(TanDegrees(fovDegrees * 0.5f) * aspectRatio) / kDegreesToRadians;
}

std::vector<CaptureTile> ComputeMainCaptureTiles(int32 tileCount, float overscan, float halfAngle, float nearPlane,
                                                 uint32 screenSize) {
    const int32 n = std::max(tileCount, 1);
    const float o = std::max(overscan, 0.0f);
    const float a = 2.0f * halfAngle / float(n);
    std::vector<CaptureTile> tiles(static_cast<size_t>(n));
    int32 start = 0;
    for (int32 i = 0; i < n; ++i) {
        const float low = a * float(i) - halfAngle;
        const float high = a * float(i + 1) - halfAngle;
        const float left = TanDegrees(low) * nearPlane;
        const float right = TanDegrees(high) * nearPlane;
        CaptureTile& tile = tiles[size_t(i)];
        // The widening stops short of a right angle, where the window would
        // run to infinity and wrap round.
        tile.mLeft = TanDegrees(std::max(low - o * a, -kMaxWindowAngle)) * nearPlane;
        tile.mRight = TanDegrees(std::min(high + o * a, kMaxWindowAngle)) * nearPlane;
        const float span = tile.mRight - tile.mLeft;
        tile.mStartFraction = (left - tile.mLeft) / span;
        tile.mWidthFraction = (right - left) / span;
        tile.mPixelLength = int32(tile.mWidthFraction * float(screenSize) + 0.5f);
        tile.mPixelOffset = int32(std::floor(tile.mStartFraction * float(screenSize) + 0.5f));
        tile.mPixelStart = start;
        start += tile.mPixelLength;
    }
    return tiles;
}

std::vector<CaptureTile> ComputeViewCaptureTiles(const std::vector<CaptureTile>& mainTiles, float halfAngle,
                                                 float nearPlane) {
    const int32 n = int32(mainTiles.size());
    const float a = n > 0 ? 2.0f * halfAngle / float(n) : 0.0f;
    std::vector<CaptureTile> tiles = mainTiles;
    for (int32 i = 0; i < n; ++i) {
        CaptureTile& tile = tiles[size_t(i)];
        const float left = TanDegrees(a * float(i) - halfAngle) * nearPlane;
        const float right = TanDegrees(a * float(i + 1) - halfAngle) * nearPlane;
        const float width = (right - left) / tile.mWidthFraction;
        tile.mLeft = left - width * tile.mStartFraction;
        tile.mRight = tile.mLeft + width;
    }
    return tiles;
}

void ClientRender::FillView(ClientHost& host, Camera& camera) {
    SceneView& view = mView;
    view.mPosition = camera.GetWorldMatrix().GetTranslation();
    view.mFocusPoint = camera.GetFocusPoint();
    view.mNearPlane = camera.GetNearPlane();
    view.mFarPlane = camera.GetFarPlane();
    view.mFov = camera.GetFov();
    view.mAspectRatio = camera.GetAspectRatio();
    view.mFrustum = camera.GetFrustum();
    view.mWorld = camera.GetWorldMatrix();
    view.mView = camera.GetView();
    view.mProjection = camera.GetProjection();
    view.mViewProjection = camera.GetViewProjection();
    view.mPreviousView = camera.GetPreviousView();
    view.mPreviousViewProjection = camera.GetPreviousViewProjection();
    view.mFocalPlane = camera.GetFocalPlane();
    view.mFocalDepth = camera.GetFocalDepth();
    Cinematic* cinematic = host.GetPlayingCinematic();
    view.mCinematic = cinematic ? cinematic->GetSelf() : WeakPtr<Object>();
    view.mCaptured = false;
}

bool ClientRender::Render(ClientHost& host, uint32 viewFlags, RenderDebugTarget* target) {
    GraphicsSys* graphics = host.GetGraphicsSys();
    if (host.IsShutDown() || !graphics) return false;
    const float dt = host.GetLastDeltaTime();
    EditorClient* editor = host.GetEditorClient();
    if (editor && editor->IsInEditMode()) return editor->Draw(dt);

    Camera* camera = host.GetCamera();
    if (!host.GetWorld() || !camera || host.IsWorldDrawDisabled()) return false;

    WorldViewSituation situation;
    situation.mState = host.GetState();
    situation.mRemoteServer = host.IsRemoteServer();
    situation.mNetReplicated = host.IsNetReplicated();
    situation.mLevelMigrating = host.IsLevelMigrating();
    situation.mHoldWorldView = host.IsHoldingWorldView();
    OverlayMgr* overlays = host.GetOverlayMgr();
    situation.mFullScreenMovie = overlays && overlays->IsFullScreenMovieShown();
    const bool submit = SubmitsWorldView(situation);

    float farDistance = 0;
    if (host.GetLevelFarDistance(farDistance)) {
        Cinematic* cinematic = host.GetPlayingCinematic();
        const float nearPlane = cinematic ? cinematic->GetNearPlane() : GetCameraNearPlaneSetting();
        camera->SetPerspective(camera->GetFov(), camera->GetAspectRatio(), nearPlane, farDistance);
        host.CopyLevelViewData(mView);
    }
    FillView(host, *camera);

    SmartPtr<Object> postFx;
    SmartPtr<Object> grading;
    if (situation.mState != ClientState::kDisconnecting && host.GetControllerPostFx(postFx, grading)) {
        mView.mPostFx = postFx;
        mView.mColorGrading = grading;
    }

    const RenderDebugSettings debug = RenderDebugSettings::Current();
    mView.mFlags = ComputeRenderFlags(viewFlags, camera->GetViewFlag(), situation.mState, debug);
    uint32 width = 0;
    uint32 height = 0;
    graphics->GetScreenSize(width, height);
    mView.mScreenWidth = width;
    mView.mScreenHeight = height;

    const CaptureSettings capture = CaptureSettings::Current();
    if (graphics->IsCapturing() && (capture.mTiles > 1 || capture.mPanoramic > 0)) {
        SceneViewList views{mView};
        if (overlays) overlays->AddViews(views);
        if (capture.mTiles > 1) {
            CaptureScreen(host, width, height, views);
            return true;
        }
        RenderPanorama(host, views);
        return submit;
    }

    if (target) target->DrawDebug(dt, mView, debug.mAiShowDebug, debug.mAiShowNavMesh);
    const std::vector<DebugViewLabel> labels = GetDebugViewLabels(width, height, debug);
    // "AI VIEW" goes with the target's draw, the others after the world's.
    size_t next = 0;
    if (debug.mAiShowDebug) {
        graphics->DrawText(labels[0].mX, labels[0].mY, labels[0].mText);
        next = 1;
    }
    host.DrawWorldDebug(dt, mView, debug.mAiShowDebug, debug.mAiShowNavMesh);
    for (; next < labels.size(); ++next) graphics->DrawText(labels[next].mX, labels[next].mY, labels[next].mText);
    host.DrawConsoleAndMessages(height);

    if (submit) graphics->SetViewList(SceneViewList{mView});
    return submit;
}

void ClientRender::CaptureScreen(ClientHost& host, uint32 width, uint32 height, SceneViewList& views) {
    GraphicsSys* graphics = host.GetGraphicsSys();
    if (!graphics || views.empty()) return;
    const CaptureSettings settings = CaptureSettings::Current();
    const int32 n = std::max(settings.mTiles, 1);
    for (const SceneView& view : views) {
        if (!(view.mFov > 0.0f && view.mFov < 180.0f && view.mAspectRatio > 0.0f && view.mNearPlane > 0.0f)) {
            gLogSys.Begin(kLogError) << "Screen capture refused: a view has no field of view (" << view.mFov
                                     << " degrees, aspect " << view.mAspectRatio << ", near " << view.mNearPlane
                                     << ")\n";
            return;
        }
    }

    // Per view and axis: the tile windows.
    std::vector<std::vector<CaptureTile>> tilesX(views.size());
    std::vector<std::vector<CaptureTile>> tilesY(views.size());
    for (size_t v = 0; v < views.size(); ++v) {
        const SceneView& view = views[v];
        const float halfX = HorizontalHalfAngle(view.mFov, view.mAspectRatio);
        const float halfY = view.mFov * 0.5f;
        if (v == 0) {
            tilesX[v] = ComputeMainCaptureTiles(n, settings.mTileOverscan, halfX, view.mNearPlane, width);
            tilesY[v] = ComputeMainCaptureTiles(n, settings.mTileOverscan, halfY, view.mNearPlane, height);
        } else {
            tilesX[v] = ComputeViewCaptureTiles(tilesX[0], halfX, view.mNearPlane);
            tilesY[v] = ComputeViewCaptureTiles(tilesY[0], halfY, view.mNearPlane);
        }
    }

    ScreenCaptureImage image;
    for (const CaptureTile& tile : tilesX[0]) image.mWidth += uint32(std::max(tile.mPixelLength, 0));
    for (const CaptureTile& tile : tilesY[0]) image.mHeight += uint32(std::max(tile.mPixelLength, 0));
    const uint64 bytes = uint64(image.mWidth) * image.mHeight * 4;
    if (bytes == 0 || bytes > kMaxCaptureImageBytes) {
        gLogSys.Begin(kLogError) << "Screen capture refused: " << int32(n) << " tiles a side give an image of "
                                 << image.mWidth << " x " << image.mHeight << " pixels\n";
        return;
    }
    image.mPixels.assign(size_t(bytes), 0);

    for (int32 x = 0; x < n; ++x) {
        for (int32 y = 0; y < n; ++y) {
            for (size_t v = 0; v < views.size(); ++v) ApplyTileWindow(views[v], tilesX[v][size_t(x)], tilesY[v][size_t(y)]);
            const CaptureTile& tx = tilesX[0][size_t(x)];
            const CaptureTile& ty = tilesY[0][size_t(y)];
            // The vertical windows run upwards, the frame's and the image's
            // rows downwards: tile 0 is the bottom band of both.
            const int32 windowPixels = int32(height);
            ScreenCaptureTile copy;
            copy.mLastTile = x == n - 1 && y == n - 1;
            copy.mOffsetX = tx.mPixelOffset;
            copy.mWidth = tx.mPixelLength;
            copy.mOffsetY = std::max(0, windowPixels - ty.mPixelOffset - ty.mPixelLength);
            copy.mHeight = ty.mPixelLength;
            copy.mDestX = tx.mPixelStart;
            copy.mDestY = int32(image.mHeight) - ty.mPixelStart - ty.mPixelLength;
            graphics->CaptureScreen(copy, image);
            graphics->SetViewList(views);
            graphics->Render(host.GetLastDeltaTime(), 0);
        }
    }
}

void ClientRender::RenderPanorama(ClientHost& host, const SceneViewList& views) {
    GraphicsSys* graphics = host.GetGraphicsSys();
    const CaptureSettings settings = CaptureSettings::Current();
    if (!graphics || settings.mPanoramic < 1) return;
    const int32 n = settings.mPanoramic;
    for (int32 i = 0; i < n; ++i) {
        const Matrix44 rotation =
            Matrix44::FromEuler(Euler(float(i) * 360.0f / float(n), settings.mPanoramicPitch, 0.0f));
        const Vector forward = Matrix44::TransformNormal(rotation, Vector(0, 0, 1, 0));
        SceneViewList frame = views;
        for (SceneView& view : frame) {
            const Vector centre = view.mPosition;
            const Vector eye(centre.x + forward.x * settings.mOrbit, centre.y + forward.y * settings.mOrbit,
                             centre.z + forward.z * settings.mOrbit, 0.0f);
            view.mWorld = Matrix44::LookAt(eye, centre, Vector(0, 1, 0, 0));
            Matrix44::InverseOrthonormal(view.mWorld, view.mView);
            view.mPosition = eye;
            view.mProjection = MakePerspectiveFov(view.mFov, view.mAspectRatio, view.mNearPlane, view.mFarPlane);
            Matrix44::Multiply(view.mViewProjection, view.mView, view.mProjection);
        }
        graphics->CaptureNextFrame();
        graphics->SetViewList(frame);
        graphics->Render(host.GetLastDeltaTime(), 0);
    }
}
