#pragma once
// GlDrawState: what the shaders of the next draw need and what the driver
// derived from the current view and draw: the view, the world matrix and
// its products and inverse, the per-object constant bank, the vertex shader
// kind with its permutation bits, the target and viewport with the matrix
// from clip space to target texture coordinates, the frame and shader
// clocks, and the video sound record.
// Matrices transform row vectors: in a product A x B, A is applied first.
#include "Base/Math/Matrix.h"
#include "Base/Types.h"
#include "graphics/GraphicsDriver.h"

struct SceneView;
class RenderObjectDesc;

// A viewport as the draw state keeps it: rows counted from the top.
struct GlDrawViewport {
    int32 mTop = 0;
    int32 mLeft = 0;
    int32 mHeight = 0;
    int32 mWidth = 0;
};

class GlDrawState {
public:
    static constexpr uint32 kObjectConstantRows = 12;

    // The GL conventions: clip x and y in -1..1 map to texture 0..1, no
    // half-texel offset.
    GlDrawState();

    // The view for the next draws (null: none); drops the draw record.
    void SetView(const SceneView* view);
    const SceneView* GetView() const { return mCamera; }
    // No record: the default world again.
    void ClearDrawRecord();
    // The world matrix of the next draws with its products, its inverse and
    // the object constants (rows 0-3 world-view-projection, 4-7 world, 8 the
    // eye in object space with w the shader time).
    void SetWorldMatrix(const Matrix44& world);
    // 0 basic, 1 basic lit, 2 skeletal, 3 skeletal morphing, 4 particle,
    // 5 procedural, 6 screen; each sets its option of the permutation bits.
    // Morphing without active weights draws as skeletal; basic with a
    // second light map as basic lit.
    void SetVertexKind(int32 kind);
    void SetRecordFlags(bool hasMorphWeights, bool hasLightMap) {
        mHasMorphWeights = hasMorphWeights;
        mHasLightMap = hasLightMap;
    }
    // The sub-object of the record the next batch draws (-1: all).
    void SetObjectIndex(int32 index) { mObjectIndex = index; }
    int32 GetObjectIndex() const { return mObjectIndex; }
    void SetTargetSize(uint32 width, uint32 height);
    void SetViewportRect(const GlDrawViewport& viewport);
    void SetShaderTime(float seconds);
    void SetFrameDelta(float seconds) { mFrameDelta = seconds; }
    // Counts up by 1/255 a call and starts again at 0 once it reached 1;
    // answers the value reached in all four lanes.
    Vector GetPulse();
    void SetVideoAudioState(const VideoAudioState& state) { mVideoAudio = state; }

    const Matrix44& GetWorld() const { return mWorld; }
    const Matrix44& GetInverseWorld() const { return mInverseWorld; }
    const Matrix44& GetWorldViewProj() const { return mWorldViewProj; }
    const Matrix44& GetViewProj() const { return mViewProj; }
    const Matrix44& GetScreenMatrix() const { return mScreenMatrix; }
    const Vector& GetObjectConstant(uint32 row) const { return mObjectConstants[row % kObjectConstantRows]; }
    int32 GetVertexKind() const { return mVertexKind; }
    uint64 GetPermutation() const { return mPermutation; }
    uint32 GetChangeSerial() const { return mChangeSerial; }
    float GetShaderTime() const { return mShaderTime; }
    const Vector& GetShaderTimeVector() const { return mShaderTimeVector; }
    float GetFrameDelta() const { return mFrameDelta; }
    const VideoAudioState& GetVideoAudioState() const { return mVideoAudio; }
    const GlDrawViewport& GetViewport() const { return mViewport; }

private:
    void UpdateScreenMatrix();
    void UpdateObjectConstants();

    Vector mObjectConstants[kObjectConstantRows];
    Matrix44 mViewProj;
    Matrix44 mScreenMatrix;
    Matrix44 mDefaultWorld;
    Matrix44 mInverseWorld;
    Matrix44 mWorld;
    Matrix44 mWorldViewProj;
    Matrix44 mDefaultWorldViewProj;
    Matrix44 mTextureClip;
    Matrix44 mTileMatrix;
    float mFrameDelta = 0.0f;
    float mShaderTime = 0.0f;
    Vector mShaderTimeVector{0, 0, 0, 0};
    float mPulse = 0.0f;
    float mTargetWidth = 0.0f;
    float mTargetHeight = 0.0f;
    GlDrawViewport mViewport;
    int32 mVertexKind = 0;
    uint64 mPermutation = 0;
    int32 mObjectIndex = -1;
    uint32 mChangeSerial = 0;
    bool mHasMorphWeights = false;
    bool mHasLightMap = false;
    bool mHalfTexel = true;
    const SceneView* mCamera = nullptr;
    VideoAudioState mVideoAudio;
};
