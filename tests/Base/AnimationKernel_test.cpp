#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Job.h"
#include "Base/Kernels/AnimationKernel.h"
#include "Base/Kernels/KernelSupport.h"

namespace {

const float kScale = 32767.0f / std::sqrt(2.0f);
const float kCentre = kScale * 0.70710677f;

// Smallest-three encoding of a unit quaternion (the largest lane is dropped
// and rebuilt; its sign is made positive).
void EncodeRotation(Quaternion q, uint8* out) {
    const float v[4] = {q.x, q.y, q.z, q.w};
    uint32 lane = 0;
    for (uint32 i = 1; i < 4; ++i)
        if (std::fabs(v[i]) > std::fabs(v[lane])) lane = i;
    const float sign = v[lane] < 0.0f ? -1.0f : 1.0f;
    uint32 stored[3];
    for (uint32 i = 0, j = 0; i < 4; ++i) {
        if (i == lane) continue;
        const float s = std::round(v[i] * sign * kScale + kCentre);
        stored[j++] = uint32(s < 0 ? 0 : (s > 32767 ? 32767 : s));
    }
    const uint32 c = (stored[0] << 16) | (stored[1] << 1) | (stored[2] >> 14);
    const uint32 a = ((stored[2] & 0x3FFF) << 2) | lane;
    StoreLE32(out, c);
    StoreLE16(out + 4, uint16(a));
}

Quaternion AxisAngle(float x, float y, float z, float degrees) {
    const float h = degrees * 0.5f * 3.14159265f / 180.0f;
    const float n = std::sqrt(x * x + y * y + z * z);
    return Quaternion(x / n * std::sin(h), y / n * std::sin(h), z / n * std::sin(h), std::cos(h));
}

void ExpectQuatNear(const Quaternion& a, const Quaternion& b, float tol, const char* what) {
    // q and -q are the same rotation.
    const float s = Quaternion::Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, s * b.x, tol) << what;
    EXPECT_NEAR(a.y, s * b.y, tol) << what;
    EXPECT_NEAR(a.z, s * b.z, tol) << what;
    EXPECT_NEAR(a.w, s * b.w, tol) << what;
}

void ExpectVecNear(const Vector& a, const Vector& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// A compressed clip built key by key. Bones carry the channels of their mask;
// translations use a range of 1/1000 per step.
struct ClipBuilder {
    std::vector<float> times;
    std::vector<uint8> masks;
    std::vector<uint32> offsets;
    std::vector<AnimBonePose> defaults;
    std::vector<uint8> data;
    uint32 stride = 0;
    AnimCompressedClip clip;

    explicit ClipBuilder(std::vector<uint8> boneMasks) : masks(std::move(boneMasks)) {
        for (uint8 m : masks) {
            offsets.push_back(stride);
            stride += (m & kAnimChannelKeyByte ? 1 : 0) + (m & kAnimChannelTranslation ? 6 : 0) +
                      (m & kAnimChannelRotation ? 6 : 0) + (m & kAnimChannelScale ? 6 : 0) +
                      (m & kAnimChannelExtra ? 4 : 0);
            AnimBonePose d;
            d.mTranslation = Vector(5, 5, 5, 0);
            d.mExtra = 0.5f;
            d.mCarried = 9;
            defaults.push_back(d);
        }
    }
    struct BoneKey {
        uint8 keyByte = 0;
        Vector translation;
        Quaternion rotation;
        Vector scale = Vector(1, 1, 1, 0);
        float extra = 0.0f;
    };
    void AddKey(float time, const std::vector<BoneKey>& bones) {
        times.push_back(time);
        const size_t base = data.size();
        data.resize(base + stride);
        for (size_t b = 0; b < bones.size(); ++b) {
            uint8* p = &data[base + offsets[b]];
            const BoneKey& k = bones[b];
            if (masks[b] & kAnimChannelKeyByte) *p++ = k.keyByte;
            if (masks[b] & kAnimChannelTranslation) {
                for (int i = 0; i < 3; ++i) StoreLE16(p + 2 * i, uint16(int16(std::lround(k.translation[i] * 1000.0f))));
                p += 6;
            }
            if (masks[b] & kAnimChannelRotation) {
                EncodeRotation(k.rotation, p);
                p += 6;
            }
            if (masks[b] & kAnimChannelScale) {
                for (int i = 0; i < 3; ++i) StoreLE16(p + 2 * i, uint16(int16(std::lround(k.scale[i] * 1000.0f))));
                p += 6;
            }
            if (masks[b] & kAnimChannelExtra) StoreLEFloat(p, k.extra);
        }
    }
    const AnimCompressedClip& Build() {
        clip.mKeyTimes = times.data();
        clip.mKeyCount = uint32(times.size());
        clip.mBoneCount = uint32(masks.size());
        clip.mChannelMasks = masks.data();
        clip.mDataOffsets = offsets.data();
        clip.mDefaultPoses = defaults.data();
        clip.mKeyData = data.data();
        clip.mKeyStride = stride;
        clip.mTranslationRange.mScale = Vector(0.001f, 0.001f, 0.001f, 0.0f);
        clip.mScaleRange.mScale = Vector(0.001f, 0.001f, 0.001f, 0.0f);
        return clip;
    }
};

TEST(AnimationKernel, RotationDecoding) {
    // Index bits 3 and centred values: the identity.
    uint8 centred[6];
    const uint32 mid = 16384;
    StoreLE32(centred, (mid << 16) | (mid << 1) | (mid >> 14));
    StoreLE16(centred + 4, uint16(((mid & 0x3FFF) << 2) | 3));
    ExpectQuatNear(DecodeAnimRotation(centred), Quaternion(0, 0, 0, 1), 1e-4f, "centred");
    EXPECT_GT(DecodeAnimRotation(centred).w, 0.9999f);

    // Each lane can carry the rebuilt component.
    const Quaternion cases[] = {AxisAngle(1, 0, 0, 170), AxisAngle(0, 1, 0, -160), AxisAngle(0, 0, 1, 175),
                                AxisAngle(1, 2, 3, 40), AxisAngle(-3, 1, 0.5f, 300)};
    for (const Quaternion& q : cases) {
        uint8 bytes[6];
        EncodeRotation(q, bytes);
        ExpectQuatNear(DecodeAnimRotation(bytes), q, 1e-4f, "round trip");
    }
}

TEST(AnimationKernel, KeyIntervals) {
    const float times[] = {0.1f, 0.5f, 0.9f};
    struct Case {
        const char* name;
        float t;
        bool loop;
        uint32 k0, k1;
        float u, time1;
    };
    const Case cases[] = {
        {"exactly on a key", 0.5f, false, 1, 2, 0.0f, 0.9f},
        {"between keys", 0.7f, false, 1, 2, 0.5f, 0.9f},
        {"after the last key, looping", 0.95f, true, 2, 0, 0.25f, 1.1f},
        {"after the last key, clamped", 0.95f, false, 2, 2, 0.0f, 0.9f},
        {"before the first key, looping", 0.05f, true, 2, 0, 0.75f, 0.1f},
        {"before the first key, clamped", 0.05f, false, 0, 0, 0.0f, 0.1f},
        {"on the last key, looping", 0.9f, true, 2, 0, 0.0f, 1.1f},
    };
    for (const Case& c : cases) {
        const AnimKeyInterval iv = FindAnimKeyInterval(times, 3, c.t, c.loop);
        EXPECT_EQ(iv.mKey0, c.k0) << c.name;
        EXPECT_EQ(iv.mKey1, c.k1) << c.name;
        EXPECT_NEAR(iv.mBlend, c.u, 1e-5f) << c.name;
        EXPECT_NEAR(iv.mTime1, c.time1, 1e-6f) << c.name;
    }
    const float one[] = {0.3f};
    const AnimKeyInterval single = FindAnimKeyInterval(one, 1, 0.7f, true);
    EXPECT_EQ(single.mKey0, 0u);
    EXPECT_EQ(single.mKey1, 0u);
    EXPECT_EQ(single.mBlend, 0.0f);
}

TEST(AnimationKernel, CompressedSampling) {
    ClipBuilder b({kAnimChannelTranslation | kAnimChannelRotation,
                   kAnimChannelKeyByte | kAnimChannelExtra | kAnimChannelScale});
    b.AddKey(0.0f, {{0, Vector(0, 0, 0, 0), AxisAngle(0, 1, 0, 0)}, {0, {}, {}, Vector(1, 1, 1, 0), 1.0f}});
    b.AddKey(0.5f, {{0, Vector(1, 2, 3, 0), AxisAngle(0, 1, 0, 90)}, {1, {}, {}, Vector(2, 2, 2, 0), 3.0f}});
    b.AddKey(1.0f, {{0, Vector(2, 0, 0, 0), AxisAngle(0, 1, 0, 180)}, {4, {}, {}, Vector(3, 3, 3, 0), 5.0f}});
    const AnimCompressedClip& clip = b.Build();

    // Bone 0 half way between keys 0 and 1.
    AnimBonePose p = SampleCompressedBone(clip, 0, 0.25f, false, true);
    ExpectVecNear(p.mTranslation, Vector(0.5f, 1.0f, 1.5f, 0), 1e-3f, "translation lerp");
    ExpectQuatNear(p.mRotation, AxisAngle(0, 1, 0, 45), 1e-3f, "rotation slerp");
    EXPECT_EQ(p.mWeight, 0.25f) << "the weight field gets the sample time";
    EXPECT_EQ(p.mScale.x, 1.0f) << "channels outside the mask keep the default";
    EXPECT_EQ(p.mCarried, 9u) << "no key byte: the default's word";

    // On a key: that key.
    p = SampleCompressedBone(clip, 0, 0.5f, false, true);
    ExpectVecNear(p.mTranslation, Vector(1, 2, 3, 0), 1e-3f, "on the key");

    // Bone 1: key byte 1 in the second key holds the first key's values.
    p = SampleCompressedBone(clip, 1, 0.25f, false, true);
    EXPECT_EQ(p.mExtra, 1.0f);
    EXPECT_NEAR(p.mScale.x, 1.0f, 1e-3f);
    EXPECT_EQ(p.mWeight, 0.5f) << "held: the weight field gets the second key's time";
    EXPECT_EQ(p.mCarried, 1u);
    ExpectVecNear(p.mTranslation, Vector(5, 5, 5, 0), 0.0f, "default translation");
    // Between keys 1 and 2 (second key byte 4): interpolated.
    p = SampleCompressedBone(clip, 1, 0.75f, false, true);
    EXPECT_FLOAT_EQ(p.mExtra, 4.0f);
    EXPECT_NEAR(p.mScale.y, 2.5f, 1e-3f);
    EXPECT_EQ(p.mCarried, 4u);
    // Interpolation switched off holds key 1.
    p = SampleCompressedBone(clip, 1, 0.75f, false, false);
    EXPECT_FLOAT_EQ(p.mExtra, 3.0f);
    EXPECT_EQ(p.mWeight, 1.0f);

    // Looping just past the last key blends toward key 0 with the +1 shift.
    b.times = {0.0f, 0.5f, 0.8f};
    const AnimCompressedClip& looped = b.Build();
    p = SampleCompressedBone(looped, 0, 0.9f, true, true);
    ExpectVecNear(p.mTranslation, Vector(2.0f * 0.5f, 0, 0, 0), 1e-3f, "wrap toward key 0");

    // A streamed clip with only keys 1..2 resident clamps key 0 to key 1.
    AnimCompressedClip window = looped;
    window.mFirstResidentKey = 1;
    window.mResidentKeyCount = 2;
    window.mKeyData = b.data.data() + b.stride;
    p = SampleCompressedBone(window, 0, 0.25f, false, true);
    ExpectVecNear(p.mTranslation, Vector(1, 2, 3, 0), 1e-3f, "clamped into the window");

    // Bones beyond the clip give the identity pose.
    p = SampleCompressedBone(clip, 5, 0.25f, false, true);
    EXPECT_EQ(p.mRotation, Quaternion());
}

TEST(AnimationKernel, UncompressedSampling) {
    // One bone, three frames at times 0, 0.5, 1.
    std::vector<AnimBonePose> poses(3);
    for (int f = 0; f < 3; ++f) {
        poses[f].mTranslation = Vector(float(f) * 2.0f, 0, 0, 0);
        poses[f].mRotation = AxisAngle(0, 0, 1, float(f) * 60.0f);
        poses[f].mWeight = float(f) * 0.5f;
        poses[f].mCarried = uint32(10 + f);
        poses[f].mExtra = float(f);
    }
    poses[2].mRotation = -poses[2].mRotation;  // sign is aligned before blending
    AnimUncompressedClip clip{poses.data(), 1, 3, 0};
    AnimBonePose p = SampleUncompressedBone(clip, 0, 0.75f, false, true);
    EXPECT_FLOAT_EQ(p.mTranslation.x, 3.0f);
    ExpectQuatNear(p.mRotation, AxisAngle(0, 0, 1, 90), 1e-4f, "slerp after sign alignment");
    EXPECT_FLOAT_EQ(p.mExtra, 1.5f);
    EXPECT_EQ(p.mWeight, 0.75f);
    EXPECT_EQ(p.mCarried, 12u);
    p = SampleUncompressedBone(clip, 0, 0.75f, false, false);
    EXPECT_FLOAT_EQ(p.mTranslation.x, 2.0f);
    EXPECT_EQ(p.mWeight, 1.0f);
    p = SampleUncompressedBone(clip, 0, 2.0f, false, true);
    EXPECT_FLOAT_EQ(p.mTranslation.x, 4.0f) << "past the end clamps";
    // Two frames at 0 and 0.5, looping: 0.75 is half way back to frame 0.
    AnimUncompressedClip two{poses.data(), 1, 2, 0};
    p = SampleUncompressedBone(two, 0, 0.75f, true, true);
    EXPECT_FLOAT_EQ(p.mTranslation.x, 1.0f);
}

// A rig of `bones` bones in a chain (bone i's parent is i - 1; bone 0 its own).
struct Rig {
    uint32 count;
    std::vector<AnimBoneTableEntry> table;
    std::vector<AnimBonePose> input, output, reference;
    std::vector<Matrix44> matrices;
    AnimFrameJob job;

    explicit Rig(uint32 bones) : count(bones), table(bones), input(bones), output(bones), reference(bones),
                                 matrices(bones) {
        for (uint32 i = 0; i < bones; ++i) {
            table[i] = AnimBoneTableEntry{};
            table[i].mParent = uint16(i == 0 ? 0 : i - 1);
            reference[i].mTranslation = Vector(0, 1, 0, 0);
            reference[i].mWeight = 1.0f;
        }
        job.mInputPoses = input.data();
        job.mOutputPoses = output.data();
        job.mBoneCount = bones;
        job.mBoneMatrices = matrices.data();
        job.mBoneTable = table.data();
        job.mReference.mPoses = reference.data();
        job.mReference.mPoseCount = bones;
    }
};

TEST(AnimationKernel, LayerSamplesIntoMatrices) {
    ClipBuilder b({kAnimChannelTranslation | kAnimChannelRotation, kAnimChannelTranslation | kAnimChannelRotation});
    b.AddKey(0.0f, {{0, Vector(1, 0, 0, 0), AxisAngle(0, 1, 0, 90)}, {0, Vector(0, 0, 2, 0), Quaternion()}});
    b.AddKey(1.0f, {{0, Vector(1, 0, 0, 0), AxisAngle(0, 1, 0, 90)}, {0, Vector(0, 0, 2, 0), Quaternion()}});
    Rig rig(3);
    AnimLayer layer;
    layer.mClips[0].mCompressed = &b.Build();
    rig.job.mLayers = &layer;
    rig.job.mLayerCount = 1;
    rig.job.mFill = true;
    rig.job.mNormalize = true;
    ComputeAnimationFrame(rig.job);

    EXPECT_FLOAT_EQ(rig.output[0].mWeight, 1.0f);
    ExpectVecNear(rig.output[0].mTranslation, Vector(1, 0, 0, 0), 1e-3f, "bone 0 sampled");
    ExpectVecNear(rig.output[2].mTranslation, Vector(0, 1, 0, 0), 0.0f, "bone 2 untouched: reference pose");
    const Matrix44 want = Matrix44::FromQuaternion(rig.output[0].mTranslation, rig.output[0].mRotation);
    EXPECT_TRUE(Matrix44::NearlyEqual(rig.matrices[0], want, 1e-4f));

    // Without the fill switch the untouched bone keeps its input pose.
    rig.input[2].mTranslation = Vector(7, 7, 7, 0);
    rig.job.mFill = false;
    ComputeAnimationFrame(rig.job);
    ExpectVecNear(rig.output[2].mTranslation, Vector(7, 7, 7, 0), 0.0f, "no fill");
    EXPECT_EQ(rig.output[2].mWeight, 1.0f);
}

TEST(AnimationKernel, LayersBlend) {
    ClipBuilder first({kAnimChannelTranslation}), second({kAnimChannelTranslation});
    first.AddKey(0.0f, {{0, Vector(1, 0, 0, 0)}});
    second.AddKey(0.0f, {{0, Vector(0, 2, 0, 0)}});
    struct Case {
        const char* name;
        float strength, mix;
        uint32 flags;
        Vector want;
    };
    const Case cases[] = {
        // Weights 1 and 0.5, normalised by 1.5.
        {"second at half strength", 0.5f, 1.0f, 0, Vector(2.0f / 3.0f, 2.0f / 3.0f, 0, 0)},
        // Mix 0.5 first halves what is there.
        {"mix scales the earlier layers", 1.0f, 0.5f, 0, Vector(1.0f / 3.0f, 4.0f / 3.0f, 0, 0)},
        // Additive against the clip's default (5, 5, 5).
        {"additive", 1.0f, 1.0f, kAnimLayerAdditive, Vector(1 - 5, 2 - 5, -5, 0)},
        {"no accumulation", 1.0f, 1.0f, kAnimLayerNoAccumulation, Vector(1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        Rig rig(1);
        AnimLayer layers[2];
        layers[0].mClips[0].mCompressed = &first.Build();
        layers[1].mClips[0].mCompressed = &second.Build();
        layers[1].mSettings.mStrength = c.strength;
        layers[1].mSettings.mMix = c.mix;
        layers[1].mSettings.mFlags = c.flags;
        rig.job.mLayers = layers;
        rig.job.mLayerCount = 2;
        rig.job.mNormalize = true;
        ComputeAnimationFrame(rig.job);
        ExpectVecNear(rig.output[0].mTranslation, c.want, 1e-3f, c.name);
    }
}

TEST(AnimationKernel, AdditiveRotationAndBoneSelection) {
    ClipBuilder b({kAnimChannelRotation, kAnimChannelRotation, kAnimChannelRotation | kAnimChannelKeyByte});
    const Quaternion turn = AxisAngle(0, 1, 0, 90);
    b.AddKey(0.0f, {{0, {}, turn}, {0, {}, turn}, {0, {}, turn}});
    Rig rig(3);
    for (AnimBonePose& p : rig.input) {
        p.mRotation = AxisAngle(1, 0, 0, 30);
        p.mWeight = 1.0f;
    }
    AnimLayer layer;
    layer.mClips[0].mCompressed = &b.Build();
    layer.mSettings.mFlags = kAnimLayerAdditive;
    // Bone 1 excluded by a partial weight of 0; bone 2 has a key byte, so it
    // takes part whatever the mask says.
    const AnimPartialWeight partial[] = {{1, 0.0f, 1}, {2, 0.0f, 1}};
    layer.mSettings.mPartialWeights = partial;
    layer.mSettings.mPartialWeightCount = 2;
    rig.job.mLayers = &layer;
    rig.job.mLayerCount = 1;
    ComputeAnimationFrame(rig.job);
    // existing * conjugate(identity default) * sampled
    ExpectQuatNear(rig.output[0].mRotation, AxisAngle(1, 0, 0, 30) * turn, 1e-3f, "additive on top");
    ExpectQuatNear(rig.output[1].mRotation, AxisAngle(1, 0, 0, 30), 1e-6f, "partial weight 0 skips");
    ExpectQuatNear(rig.output[2].mRotation, AxisAngle(1, 0, 0, 30) * turn, 1e-3f, "key byte admits");

    // The reset flag clears bone 0 after the layer.
    layer.mSettings.mFlags = kAnimLayerAdditive | kAnimLayerResetRoot;
    rig.input[0].mTranslation = Vector(3, 3, 3, 0);
    ComputeAnimationFrame(rig.job);
    EXPECT_EQ(rig.output[0].mRotation, Quaternion());
    ExpectVecNear(rig.output[0].mTranslation, Vector(), 0.0f, "reset root");
}

TEST(AnimationKernel, DeltaAndBlendFactor) {
    Rig rig(1);
    rig.input[0].mTranslation = Vector(1, 0, 0, 0);
    rig.input[0].mWeight = 1.0f;
    std::vector<AnimBonePose> delta(1);
    delta[0].mTranslation = Vector(3, 0, 0, 0);
    delta[0].mRotation = AxisAngle(0, 0, 1, 90);
    rig.job.mDeltaPoses = delta.data();
    rig.job.mDeltaBoneCount = 1;
    rig.job.mDelta = true;
    rig.job.mBlendFactor = 0.5f;
    ComputeAnimationFrame(rig.job);
    // The delta becomes target - pose; half way between pose and target.
    EXPECT_FLOAT_EQ(delta[0].mTranslation.x, 2.0f);
    EXPECT_FLOAT_EQ(rig.output[0].mTranslation.x, 2.0f);
    ExpectQuatNear(rig.output[0].mRotation, AxisAngle(0, 0, 1, 45), 1e-4f, "half way rotation");
}

TEST(AnimationKernel, HierarchyRootMotionAndBounds) {
    Rig rig(3);
    for (uint32 i = 0; i < 3; ++i) {
        rig.input[i].mTranslation = Vector(float(i + 1), 0, 0, 0);
        rig.input[i].mWeight = 1.0f;
    }
    rig.job.mHierarchy = true;
    AnimBounds bounds;
    Matrix44 rootMotion(Vector(9, 9, 9, 9), Vector(9, 9, 9, 9), Vector(9, 9, 9, 9), Vector(9, 9, 9, 9));
    const Matrix44 untouched = rootMotion;
    rig.job.mBounds = &bounds;
    rig.job.mRootMotion = &rootMotion;

    // No root: the chain composes, nothing is reset.
    rig.job.mRootBone = -1;
    ComputeAnimationFrame(rig.job);
    EXPECT_EQ(rootMotion, untouched);
    EXPECT_FLOAT_EQ(rig.matrices[0].row[3].x, 1.0f);
    EXPECT_FLOAT_EQ(rig.matrices[1].row[3].x, 3.0f);
    EXPECT_FLOAT_EQ(rig.matrices[2].row[3].x, 6.0f);
    EXPECT_FLOAT_EQ(bounds.mMin.x, 3.0f) << "bone 0 is a root: it does not extend the bounds";
    EXPECT_FLOAT_EQ(bounds.mMax.x, 6.0f);

    // Root bone 0 scaled by 2: its motion is extracted without the scale, the
    // bone itself becomes the identity and its children keep the scale.
    rig.input[0].mScale = Vector(2, 2, 2, 0);
    rig.job.mRootBone = 0;
    ComputeAnimationFrame(rig.job);
    EXPECT_FLOAT_EQ(rootMotion.row[0].x, 1.0f);
    EXPECT_FLOAT_EQ(rootMotion.row[3].x, 1.0f);
    EXPECT_EQ(rig.matrices[0], Matrix44::Identity());
    EXPECT_FLOAT_EQ(rig.matrices[1].row[0].x, 2.0f);
    EXPECT_FLOAT_EQ(rig.matrices[1].row[3].x, 4.0f);
    EXPECT_FLOAT_EQ(rig.matrices[2].row[3].x, 10.0f);

    // A degenerate root axis gives an identity root motion.
    rig.input[0].mScale = Vector(0, 1, 1, 0);
    ComputeAnimationFrame(rig.job);
    EXPECT_EQ(rootMotion, Matrix44::Identity());
}

TEST(AnimationKernel, Palette) {
    Rig rig(2);
    for (uint32 i = 0; i < 2; ++i) {
        rig.input[i].mTranslation = Vector(0, float(i + 1), 0, 0);
        rig.input[i].mWeight = 1.0f;
    }
    const uint16 bones[] = {0, 1, 7};
    const int32 remap[] = {1, -1};
    const Matrix44 inverseBind[] = {Matrix44::MakeTranslation(Vector(0, -1, 0, 0)),
                                    Matrix44::MakeTranslation(Vector(0, -2, 0, 0))};
    AnimPaletteEntry palette[3];
    rig.job.mHierarchy = true;
    rig.job.mPaletteBones = bones;
    rig.job.mPaletteCount = 3;
    rig.job.mRemap = remap;
    rig.job.mRemapLength = 2;
    rig.job.mInverseBind = inverseBind;
    rig.job.mPalette = palette;
    ComputeAnimationFrame(rig.job);
    // Entry 0: bone matrix 1 (world y = 3) after the inverse bind of bone 0.
    EXPECT_FLOAT_EQ(palette[0].mRow[1].w, 2.0f);
    EXPECT_FLOAT_EQ(palette[0].mRow[0].x, 1.0f);
    // Entry 1: unmapped; entry 2: beyond the remap table.
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(palette[k].mRow[0], Vector(1, 0, 0, 0)) << k;
        EXPECT_EQ(palette[k].mRow[1], Vector(0, 1, 0, 0)) << k;
        EXPECT_EQ(palette[k].mRow[2], Vector(0, 0, 1, 0)) << k;
    }
}

TEST(AnimationKernel, JobSystemMatchesDirectCall) {
    RegisterJobKernels();
    const JobType* type = FindJobType("AnimComputeFrame");
    ASSERT_NE(type, nullptr);
    ClipBuilder b({kAnimChannelTranslation | kAnimChannelRotation, kAnimChannelRotation});
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int k = 0; k < 8; ++k)
        b.AddKey(float(k) / 7.0f, {{0, Vector(unit(rng), unit(rng), unit(rng), 0), AxisAngle(unit(rng), 1, 0, 50.0f * k)},
                                   {0, {}, AxisAngle(0, unit(rng), 1, 20.0f * k)}});
    const AnimCompressedClip& clip = b.Build();
    std::vector<Rig> rigs;
    rigs.reserve(10);
    std::vector<AnimLayer> layers(10);
    for (int r = 0; r < 10; ++r) {
        rigs.emplace_back(2);
        layers[r].mClips[0].mCompressed = &clip;
        layers[r].mSettings.mTime = float(r) / 10.0f;
        layers[r].mSettings.mFlags = kAnimLayerLoop;
        rigs[r].job.mLayers = &layers[r];
        rigs[r].job.mLayerCount = 1;
        rigs[r].job.mHierarchy = true;
    }
    std::vector<std::vector<Matrix44>> direct;
    for (Rig& rig : rigs) {
        const void* in = &rig.job;
        const uint32 size = sizeof(AnimFrameJob);
        ASSERT_EQ(RunJobNow(type, 0, nullptr, nullptr, 1, &in, &size, 0, nullptr), 0);
        direct.push_back(rig.matrices);
        rig.matrices.assign(2, Matrix44(Vector(), Vector(), Vector(), Vector()));
        rig.job.mBoneMatrices = rig.matrices.data();
    }
    JobMgr* mgr = CreateJobMgr(4);
    ASSERT_NE(mgr, nullptr);
    JobCounter* counter = mgr->AllocCounter();
    for (Rig& rig : rigs) mgr->SubmitOne(counter, type, nullptr, 0, &rig.job, sizeof(AnimFrameJob));
    mgr->Wait(counter);
    DestroyJobMgr(mgr);
    for (size_t r = 0; r < rigs.size(); ++r) {
        EXPECT_EQ(rigs[r].matrices[0], direct[r][0]) << r;
        EXPECT_EQ(rigs[r].matrices[1], direct[r][1]) << r;
    }
}

}  // namespace
