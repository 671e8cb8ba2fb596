#pragma once
// The view record a frame hands to the render system: where the camera is,
// its matrices and planes, the post-processing it wants and the render flag
// word. A frame submits a list of them (the main view first; the overlays
// may add their own), and the screen capture arms one tile copy per submit.
#include <vector>

#include "Base/Math/ConvexVolume.h"
#include "Base/Math/Matrix.h"
#include "Base/SmartPtr.h"
#include "Base/Types.h"

class Object;

struct SceneView {
    Vector mPosition{0, 0, 0, 0};
    Vector mFocusPoint{0, 0, 0, 0};
    float mNearPlane = 0.1f;
    float mFarPlane = 1000.0f;
    float mFov = 90.0f;  // vertical, degrees
    float mAspectRatio = 1.0f;
    ConvexVolume mFrustum;
    Matrix44 mWorld;  // the camera's placement
    Matrix44 mView;
    Matrix44 mProjection;
    Matrix44 mViewProjection;
    Matrix44 mPreviousView;
    Matrix44 mPreviousViewProjection;
    float mFocalPlane = 0.0f;
    float mFocalDepth = 0.0f;
    SmartPtr<Object> mPostFx;
    SmartPtr<Object> mColorGrading;
    WeakPtr<Object> mCinematic;
    uint32 mScreenWidth = 0;
    uint32 mScreenHeight = 0;
    uint32 mFlags = 0;
    bool mCaptured = false;  // rendered for a screen capture
};

using SceneViewList = std::vector<SceneView>;

// One tile copy of a tiled screen capture: the part of the back buffer to
// copy (offset and size on both axes) and where it goes in the image.
struct ScreenCaptureTile {
    bool mLastTile = false;
    int32 mOffsetX = 0;
    int32 mWidth = 0;
    int32 mOffsetY = 0;
    int32 mHeight = 0;
    int32 mDestX = 0;
    int32 mDestY = 0;
};

// The image a tiled capture assembles (RGBA, 4 bytes a pixel).
struct ScreenCaptureImage {
    uint32 mWidth = 0;
    uint32 mHeight = 0;
    std::vector<uint8> mPixels;
};
