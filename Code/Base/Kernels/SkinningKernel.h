#pragma once
// "Skinning": moves a run of packed mesh vertices by a bone palette.
// Positions, normals, tangents and binormals follow one bone (rigid vertices)
// or up to four weighted bones; optionally each vertex carries a screen-space
// velocity for motion blur in the fourth bytes of its tangent and binormal.
//
// Kernel parameters (8-byte slots):
//   0 current palette address      1 previous palette address (0: no velocities)
//   2 skinning switch (0: copy)    3 source vertex address
//   4 vertex count                 5 rigid vertices at the start of the run
//   6 destination vertex address   7 velocity scale (float bits)
//   8 weight blend b (float bits)
// Inputs 0..3 (needed only with a previous palette): 4x4 float matrices; the
// current clip transform is Matrix44::Multiply of input 0 with input 2, the
// previous one of input 1 with input 3. No outputs; the kernel writes through
// the destination address. Every bone index of the run must lie inside both
// palettes. Returns 0, or -1 when parameters or matrices are missing.
#include "Base/JobKernel.h"
#include "Base/Kernels/KernelSupport.h"
#include "Base/Math/Matrix.h"

// A packed source vertex (40 bytes). Normal, tangent and binormal bytes x, y, z
// encode byte * 2/255 - 1; their fourth bytes carry a value byte/255.
struct SkinSourceVertex {
    float mPosition[3];
    uint8 mNormal[4];
    uint8 mTangent[4];
    uint8 mBinormal[4];
    uint8 mTexCoords[8];  // copied unchanged
    uint8 mBones[4];      // palette indices of bones 0..3
    uint8 mWeights[4];    // bytes/255 of bones 2, 1, 0, 3 (a BGRA colour whose red is bone 0)
};

// A skinned vertex (32 bytes): the first 32 bytes of the source layout.
struct SkinVertex {
    float mPosition[3];
    uint8 mNormal[4];
    uint8 mTangent[4];
    uint8 mBinormal[4];
    uint8 mTexCoords[8];
};

// A palette entry (48 bytes): three rows of a 3x4 matrix,
// p' = (row0.xyz . p + row0.w, row1.xyz . p + row1.w, row2.xyz . p + row2.w).
struct SkinBone {
    float mRow[3][4];
};

static_assert(sizeof(SkinSourceVertex) == 40 && sizeof(SkinVertex) == 32 && sizeof(SkinBone) == 48,
              "skinning records keep their sizes");

// One skinning run, unpacked from the kernel arguments.
struct SkinningJob {
    const SkinBone* mPalette = nullptr;
    const SkinBone* mPreviousPalette = nullptr;  // null: no velocities
    bool mSkin = true;                           // false: copy the vertices
    const SkinSourceVertex* mSource = nullptr;
    uint32 mCount = 0;
    uint32 mRigidCount = 0;  // used only when mWeightBlend > 0
    SkinVertex* mDest = nullptr;
    float mVelocityScale = 1.0f;
    float mWeightBlend = 1.0f;  // 1: stored weights, 0: bone 0 alone
    Matrix44 mClip;             // current transform to clip space
    Matrix44 mPreviousClip;     // previous transform to clip space
};

void SkinVertices(const SkinningJob& job, KernelPath path);

// The kernel with a chosen implementation.
int32 RunSkinning(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount, const void* const* inPtrs,
                  const uint32* inSizes, uint32 paramCount, const uint64* params, KernelPath path);
