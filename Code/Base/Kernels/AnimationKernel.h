#pragma once
// "AnimComputeFrame": turns the animation state of one animated instance into
// the matrices the renderer needs. It samples every animation layer at its
// time and blends the layers into one local pose, fills and normalises the
// pose, applies a delta pose, converts the pose to bone matrices, composes
// them down the bone hierarchy (extracting the root bone's motion and the
// bounds of the bones) and builds the skinning palette.
//
// Input 0 is an AnimFrameJob (its size at least sizeof(AnimFrameJob)); no
// outputs or parameters: the kernel works in place on the job's buffers and
// returns 0 (-1 when the job record is missing).
#include "Base/JobKernel.h"
#include "Base/Math/Matrix.h"
#include "Base/Kernels/AnimClipData.h"

struct AnimBounds {
    Vector mMin;
    Vector mMax;
};

// A palette entry (48 bytes): three rows of a 3x4 matrix as written by
// Matrix44::MultiplyTransposed3x4.
struct AnimPaletteEntry {
    Vector mRow[3];
};

struct AnimFrameJob {
    const AnimBonePose* mInputPoses = nullptr;  // read by the first layer
    AnimBonePose* mOutputPoses = nullptr;       // mBoneCount poses, the result
    uint32 mBoneCount = 0;
    AnimBonePose* mDeltaPoses = nullptr;  // delta pose buffer
    uint32 mDeltaBoneCount = 0;           // bones it covers
    Matrix44* mBoneMatrices = nullptr;    // mBoneCount matrices (null: stop after the pose)
    const uint16* mPaletteBones = nullptr;
    uint32 mPaletteCount = 0;
    const int32* mRemap = nullptr;  // bone index -> matrix index, -1 unmapped
    uint32 mRemapLength = 0;
    const Matrix44* mInverseBind = nullptr;  // per bone index
    AnimPaletteEntry* mPalette = nullptr;    // mPaletteCount entries
    AnimSamplerState mFillSampler;
    bool mFill = false;
    AnimReference mReference;
    AnimBounds* mBounds = nullptr;
    Matrix44* mRootMotion = nullptr;
    int32 mRootBone = -1;  // -1: none
    const AnimBoneTableEntry* mBoneTable = nullptr;  // mBoneCount entries
    bool mHierarchy = false;
    uint32 mLayerCount = 0;
    float mBlendFactor = 1.0f;
    bool mDelta = false;
    bool mNormalize = false;
    AnimLayer* mLayers = nullptr;
};

// Runs the whole pipeline on the job.
void ComputeAnimationFrame(const AnimFrameJob& job);

// The pieces of the pipeline, for the animation subsystem and for tests.
// A compressed key's smallest-three rotation (6 bytes at data).
Quaternion DecodeAnimRotation(const uint8* data);

struct AnimKeyInterval {
    uint32 mKey0 = 0;
    uint32 mKey1 = 0;
    float mBlend = 0.0f;  // u: 0 at key 0, 1 at key 1
    float mTime1 = 0.0f;  // key 1's time, shifted by a wrap
};
// The keys around time t of ascending key times (count >= 1), before the
// resident-window clamp.
AnimKeyInterval FindAnimKeyInterval(const float* times, uint32 count, float t, bool loop);

// Samples bone `bone` of a clip at time t.
AnimBonePose SampleCompressedBone(const AnimCompressedClip& clip, uint32 bone, float t, bool loop,
                                  bool interpolate);
AnimBonePose SampleUncompressedBone(const AnimUncompressedClip& clip, uint32 bone, float t, bool loop,
                                    bool interpolate);
