#pragma once
// Animation clip data as the animation frame kernel reads it: bone poses,
// uncompressed and compressed clips, the per-layer records and the rig's
// bone table. Header-only: the animation subsystem fills these records, the
// kernel in Base/Kernels/AnimationKernel reads them.
#include "Base/Math/Quaternion.h"

// One bone's pose (64 bytes).
struct alignas(16) AnimBonePose {
    Quaternion mRotation;
    Vector mTranslation;
    Vector mScale = Vector(1.0f, 1.0f, 1.0f, 0.0f);
    float mExtra = 0.0f;   // one extra float channel
    float mWeight = 0.0f;  // blend weight; in stored clip keys, the key time
    uint32 mCarried = 0;   // the key's flag byte
    uint32 mPad = 0;
};
static_assert(sizeof(AnimBonePose) == 64, "a bone pose is 64 bytes");

// Channel bits of a compressed clip's per-bone mask.
enum AnimChannel : uint8 {
    kAnimChannelTranslation = 0x01,  // 6 bytes: three int16, scaled by the translation range
    kAnimChannelRotation = 0x02,     // 6 bytes: smallest-three quaternion
    kAnimChannelExtra = 0x04,        // 4 bytes: float
    kAnimChannelScale = 0x08,        // 6 bytes: three int16, scaled by the scale range
    kAnimChannelKeyByte = 0x10,      // 1 byte: the key's flag byte; also admits the bone to every layer
};
// Inside a key a bone's channels follow in this order: key byte, translation,
// rotation, scale, extra float.

// value = (v.x, v.y, v.z, 0) * mScale + mOffset, lane by lane.
struct AnimRange {
    Vector mScale = Vector(1.0f, 1.0f, 1.0f, 0.0f);
    Vector mOffset;
};

// A clip stored as one pose per bone per frame; a pose's weight field holds
// its key time, the clip running from 0 to 1. Frame f of bone b is
// mPoses[(mFirstFrame + f) * mBoneCount + b], f in 0 .. mFrameCount - 1.
struct AnimUncompressedClip {
    const AnimBonePose* mPoses = nullptr;
    uint32 mBoneCount = 0;
    uint32 mFrameCount = 0;
    uint32 mFirstFrame = 0;
};

// A clip of quantised keys. Key k's data starts at
// mKeyData + (k - mFirstResidentKey) * mKeyStride; only keys
// mFirstResidentKey .. mFirstResidentKey + mResidentKeyCount - 1 are resident
// (a count of 0 means all keys are).
struct AnimCompressedClip {
    const float* mKeyTimes = nullptr;  // ascending, 0..1
    uint32 mKeyCount = 0;
    uint32 mBoneCount = 0;
    const uint8* mChannelMasks = nullptr;    // per bone
    const uint32* mDataOffsets = nullptr;    // per bone, inside a key
    const AnimBonePose* mDefaultPoses = nullptr;  // per bone, for the channels a mask leaves out
    const uint8* mKeyData = nullptr;
    uint32 mKeyStride = 0;
    uint32 mFirstResidentKey = 0;
    uint32 mResidentKeyCount = 0;
    AnimRange mTranslationRange;
    AnimRange mScaleRange;
    // Rotation keys closer than mLeadValue / 15 to the sample time blend
    // linearly (then normalise) instead of spherically.
    float mLeadValue = 0.0f;
};

// A clip as a layer or the reference refers to it: one of the two forms.
struct AnimClipRecord {
    const AnimCompressedClip* mCompressed = nullptr;
    const AnimUncompressedClip* mUncompressed = nullptr;
};

// Sampler state flags.
enum AnimSamplerFlags : uint32 {
    kAnimSamplerNoInterpolation = 0x1,  // hold the first key of every interval
    kAnimSamplerHasReference = 0x2,     // (reference sampler) a reference clip exists
    kAnimSamplerCompressed = 0x4,       // (reference sampler) the reference clip is compressed
};
struct AnimSamplerState {
    uint32 mFlags = 0;
};

// Layer flags.
enum AnimLayerFlags : uint32 {
    kAnimLayerLoop = 0x1,
    kAnimLayerAdditive = 0x100,
    kAnimLayerNoAccumulation = 0x200,
    kAnimLayerResetRoot = 0x1000,            // bone 0 of the output gets identity rotation and zero translation
    kAnimLayerAdditiveToReference = 0x2000,  // additive relative to the reference pose (else the clip's default)
};

// A partial-weight entry; tables are sorted by bone.
struct AnimPartialWeight {
    uint32 mBone;  // target bone
    float mWeight;
    uint32 mAdditive;  // non-zero: this bone blends additively
};

// A per-bone correction of sampled poses (the animation subsystem's transform
// objects). Called from the kernel, possibly on a worker thread.
class AnimBoneTransform {
public:
    virtual ~AnimBoneTransform() = default;
    // The offset for a target bone: its translation is added to the sampled
    // translation and its rotation composed before the sampled rotation.
    // False: no offset for this bone.
    virtual bool GetBoneOffset(uint32 bone, Quaternion& rotation, Vector& translation) const = 0;
};

struct AnimLayerSettings {
    float mWeight = 1.0f;      // Z
    float mStrength = 1.0f;    // f
    float mMix = 1.0f;         // R
    float mRampLength = 0.0f;  // d
    float mHold = 0.0f;        // h
    float mTime = 0.0f;        // T, 0..1 over the clip
    uint32 mFlags = 0;
    const int32* mBoneMap = nullptr;  // clip bone -> target bone (-1 unmapped)
    uint32 mBoneMapLength = 0;
    const float* mBoneValues = nullptr;  // per target bone, read in bone-mask mode
    uint32 mBoneValueCount = 0;
    bool mBoneMaskMode = false;
    const AnimPartialWeight* mPartialWeights = nullptr;
    uint32 mPartialWeightCount = 0;
    AnimBonePose* mHeldPoses = nullptr;  // the layer's own pose buffer, per target bone
    const AnimBoneTransform* mTransforms[2] = {nullptr, nullptr};
    bool mSecondarySet = false;  // selects mTransforms[1]; also skips accumulation
    bool mParentCorrection = false;
};

struct AnimLayer {
    AnimSamplerState mSampler;
    AnimClipRecord mClips[2];
    uint8 mClipSelect = 0;  // which of mClips this layer plays
    AnimLayerSettings mSettings;
};

// One entry of a rig's bone table (12 bytes): the parent index is the 16-bit
// word at byte 8; a bone whose parent is itself is a root.
struct AnimBoneTableEntry {
    uint8 mReserved[8];
    uint16 mParent;
    uint16 mPad;
};
static_assert(sizeof(AnimBoneTableEntry) == 12, "a bone table entry is 12 bytes");

// The rig's reference animation: a clip sampled at time 0, or stored poses.
struct AnimReference {
    AnimSamplerState mSampler;  // kAnimSamplerHasReference / kAnimSamplerCompressed
    AnimClipRecord mClip;
    const AnimBonePose* mPoses = nullptr;  // stored reference poses (preferred when present)
    uint32 mPoseCount = 0;
};
