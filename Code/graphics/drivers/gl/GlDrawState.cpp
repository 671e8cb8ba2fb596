#include "graphics/drivers/gl/GlDrawState.h"

#include "Base/Symbol.h"
#include "graphics/SceneView.h"
#include "graphics/resources/shaders/ShaderKeys.h"

namespace {

// The permutation option of each vertex kind, as the shader key layout
// assigns it (the layout is what shaders are cooked with), and the bits
// of all of them.
struct GlVertexKindBits {
    uint64 mValues[7] = {};
    uint64 mMask = 0;
};

const GlVertexKindBits& GlVertexKindOptions() {
    static const GlVertexKindBits sBits = [] {
        static const char* const kNames[7] = {"_VT_BASIC",    "_VT_BASIC_LIT",  "_VT_SKELETAL", "_VT_SKELETAL_MORPH",
                                              "_VT_PARTICLE", "_VT_PROCEDURAL", "_VT_SCREEN"};
        GlVertexKindBits bits;
        const ShaderKeyLayout& layout = GetShaderKeyLayout();
        for (uint32 i = 0; i < 7; ++i) {
            const Symbol option(kNames[i]);
            bits.mValues[i] = layout.GetValue(option);
            bits.mMask |= layout.GetMask(option);
        }
        return bits;
    }();
    return sBits;
}

}  // namespace

GlDrawState::GlDrawState() {
    mTextureClip = Matrix44(Vector(0.5f, 0, 0, 0), Vector(0, 0.5f, 0, 0), Vector(0, 0, 1, 0), Vector(0.5f, 0.5f, 0, 1));
    mTileMatrix = Matrix44(Vector(0.5f, 0, 0, 0), Vector(0, 0.5f, 0, 0), Vector(0, 0, 1, 0), Vector(0, 0, 0, 1));
    mHalfTexel = false;
    for (uint32 i = 0; i < kObjectConstantRows; ++i) mObjectConstants[i] = Vector(0, 0, 0, 0);
    for (uint32 i = 0; i < 4; ++i) {
        mObjectConstants[i] = mWorldViewProj.row[i];
        mObjectConstants[4 + i] = mWorld.row[i];
    }
    mPermutation = GlVertexKindOptions().mValues[0];
}

void GlDrawState::SetView(const SceneView* view) {
    mCamera = view;
    ClearDrawRecord();
    if (view) mViewProj = view->mViewProjection;
}

void GlDrawState::ClearDrawRecord() {
    mHasMorphWeights = mHasLightMap = false;
    mObjectIndex = -1;
    mWorld = mDefaultWorld;
    mWorldViewProj = mDefaultWorldViewProj;
}

void GlDrawState::SetWorldMatrix(const Matrix44& world) {
    ++mChangeSerial;
    mDefaultWorld = world;
    Matrix44::Multiply(mDefaultWorldViewProj, mViewProj, world);  // world first
    // A general (affine) inverse: a rigid one would be wrong for scaled
    // meshes. A singular world (a zero scale) has none; the identity stands in.
    if (!Matrix44::Inverse(world, mInverseWorld)) mInverseWorld.SetIdentity();
    mWorld = world;
    mWorldViewProj = mDefaultWorldViewProj;
    UpdateObjectConstants();
}

void GlDrawState::UpdateObjectConstants() {
    for (uint32 i = 0; i < 4; ++i) {
        mObjectConstants[i] = mWorldViewProj.row[i];
        mObjectConstants[4 + i] = mWorld.row[i];
    }
    const Vector eye = mCamera ? mCamera->mPosition : Vector(0, 0, 0, 0);
    Vector local = Matrix44::TransformPoint(mInverseWorld, Vector(eye.x, eye.y, eye.z, 1.0f));
    local.w = mShaderTime;
    mObjectConstants[8] = local;
}

void GlDrawState::SetVertexKind(int32 kind) {
    if (kind == 3 && !mHasMorphWeights) kind = 2;
    if (kind == 0 && mHasLightMap) kind = 1;
    if (kind == mVertexKind) return;
    mVertexKind = kind;
    const GlVertexKindBits& bits = GlVertexKindOptions();
    mPermutation &= ~bits.mMask;
    if (kind >= 0 && kind < 7) mPermutation |= bits.mValues[kind];
}

void GlDrawState::SetTargetSize(uint32 width, uint32 height) {
    mTargetWidth = float(width);
    mTargetHeight = float(height);
    UpdateScreenMatrix();
}

void GlDrawState::SetViewportRect(const GlDrawViewport& viewport) {
    mViewport = viewport;
    UpdateScreenMatrix();
}

void GlDrawState::UpdateScreenMatrix() {
    if (mTargetWidth == 0.0f || mTargetHeight == 0.0f) return;
    const float sx = 1.0f / mTargetWidth, sy = 1.0f / mTargetHeight;
    Matrix44 base = mTextureClip;
    if (mHalfTexel) {
        base.row[3].x += 0.5f * sx;
        base.row[3].y += 0.5f * sy;
    }
    const Matrix44 scale = Matrix44::MakeScale(Vector(float(mViewport.mWidth) * sx, float(mViewport.mHeight) * sy, 1, 0));
    const Matrix44 offset =
        Matrix44::MakeTranslation(Vector(float(mViewport.mLeft) * sx, float(mViewport.mTop) * sy, 0, 0));
    Matrix44 scaled;
    Matrix44::Multiply(scaled, scale, base);           // base first, then the scale
    Matrix44::Multiply(mScreenMatrix, offset, scaled);  // then the offset
}

void GlDrawState::SetShaderTime(float seconds) {
    mShaderTime = seconds;
    mShaderTimeVector = Vector(seconds, seconds, seconds, seconds);
}

Vector GlDrawState::GetPulse() {
    mPulse += 1.0f / 255.0f;
    const float value = mPulse;
    if (mPulse >= 1.0f) mPulse = 0.0f;
    return Vector(value, value, value, value);
}
