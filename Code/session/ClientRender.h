#pragma once
// ClientRender: the client's frame draw. It decides whether the world is
// drawn and submitted, fills the frame's view record from the camera, works
// out the render flag word, runs the tiled and panoramic screen captures and
// writes the names of the active debug views in the corner of the screen.
// The client owns one and forwards its Render to it; everything it needs of
// the client comes through ClientHost.
#include <vector>

#include "Base/Types.h"
#include "graphics/SceneView.h"
#include "session/ClientStates.h"

class Camera;
class ClientHost;

// Render flag bits the client sets or clears itself.
enum ClientRenderFlag : uint32 {
    kRenderFlagRulesView = 0x1,
    kRenderFlagLighting = 0x2,
    kRenderFlagTextures = 0x4,
    kRenderFlagBit8 = 0x8,
    kRenderFlagPostFx = 0x10,
    kRenderFlagZoneView = 0x100,
    kRenderFlagBit200 = 0x200,
    kRenderFlagLightMaps = 0x2000,
    kRenderFlagFinishingLoad = 0x8000,
    kRenderFlagCameraView = 0x10000,
    kRenderFlagOcclusionQuery = 0x20000,
};

// The debug views and toggles a frame reads ("Graphics" and "AI" settings).
struct RenderDebugSettings {
    bool mOcclusionQuery = true;
    bool mZoneView = false;
    bool mPolyCountView = false;
    bool mMeshLodView = false;
    bool mExcessMipmapView = false;
    bool mAbsentMipmapView = false;
    bool mAiShowDebug = false;
    bool mAiShowNavMesh = false;
    // The values of the settings now.
    static RenderDebugSettings Current();
};

// The flag word of a frame: the client's view flags, then the camera's view
// flag, occlusion queries, the finishing-load state and the debug views.
uint32 ComputeRenderFlags(uint32 viewFlags, bool cameraViewFlag, ClientState state,
                          const RenderDebugSettings& settings);

// What decides whether the world view goes to the render system.
struct WorldViewSituation {
    ClientState mState = ClientState::kDisconnected;
    bool mRemoteServer = false;
    bool mNetReplicated = true;
    bool mLevelMigrating = false;
    bool mHoldWorldView = false;
    bool mFullScreenMovie = false;
};
bool SubmitsWorldView(const WorldViewSituation& situation);

// A debug-view name and where it is written (pixels from the top left).
struct DebugViewLabel {
    const char* mText;
    int32 mX;
    int32 mY;
};
// The labels of the active debug views for a screen of width x height, in
// drawing order ("AI VIEW" first).
std::vector<DebugViewLabel> GetDebugViewLabels(uint32 width, uint32 height, const RenderDebugSettings& settings);

// Screen-capture settings ("Graphics" section).
struct CaptureSettings {
    int32 mTiles = 1;              // tiles per axis
    float mTileOverscan = 0.5f;    // a tile's overlap as a fraction of its angle
    int32 mPanoramic = 0;          // panorama frames; 0: none
    float mPanoramicPitch = 0.0f;  // degrees
    float mOrbit = 2.0f;           // distance of the panorama eye
    static CaptureSettings Current();
};
// ("Graphics", "CameraNearPlane").
float GetCameraNearPlaneSetting();

// One tile of one axis of a tiled capture: the projection window (at the
// near plane), where the unwidened tile starts in it and how much of it it
// covers, and its pixels: offset of the unwidened part in the rendered
// frame (from the window's low side), its length and its start in the image.
struct CaptureTile {
    float mLeft = 0;
    float mStartFraction = 0;
    float mRight = 0;
    float mWidthFraction = 1;
    int32 mPixelOffset = 0;
    int32 mPixelLength = 0;
    int32 mPixelStart = 0;
};

// The tiles of the main view along one axis: tileCount tiles (at least 1)
// of tileAngle degrees over the half-angle halfAngle, each widened by
// overscan (negative: 0) of its angle on both sides; screenSize is the
// frame's pixels along the axis.
std::vector<CaptureTile> ComputeMainCaptureTiles(int32 tileCount, float overscan, float halfAngle, float nearPlane,
                                                 uint32 screenSize);
// The tiles of another view: its own unwidened windows, widened so that
// they sit at the main view's fractions; fractions and pixels are the main
// view's.
std::vector<CaptureTile> ComputeViewCaptureTiles(const std::vector<CaptureTile>& mainTiles, float halfAngle,
                                                 float nearPlane);
// The horizontal half-angle (degrees) of a view of vertical field fov
// (degrees) and the aspect ratio.
float HorizontalHalfAngle(float fovDegrees, float aspectRatio);

// The frame's drawing of debug shapes (the client frame's target).
class RenderDebugTarget {
public:
    virtual ~RenderDebugTarget() = default;
    virtual void DrawDebug(float dt, const SceneView& view, bool aiDebug, bool navMesh) = 0;
};

class ClientRender {
public:
    // The frame's draw (see the class comment); viewFlags is the client's
    // view flag word. The result: the editor's in edit mode, true after a
    // tiled capture, else whether the world view was submitted.
    bool Render(ClientHost& host, uint32 viewFlags, RenderDebugTarget* target);
    // One tiled capture of the views for a screen of width x height.
    void CaptureScreen(ClientHost& host, uint32 width, uint32 height, SceneViewList& views);
    // One captured frame per panorama step around each view's position.
    void RenderPanorama(ClientHost& host, const SceneViewList& views);

    // The last frame's main view (submitted or not).
    const SceneView& GetLastView() const { return mView; }

private:
    void FillView(ClientHost& host, Camera& camera);

    SceneView mView;
};
