// The animation frame kernel: layer sampling and blending, fill, normalise,
// delta, bone matrices, hierarchy and palette.
#include "Base/Kernels/AnimationKernel.h"

#include <cfloat>
#include <cmath>

#include "Base/Kernels/KernelSupport.h"

namespace {

constexpr float kEpsilon = 1e-6f;
// Smallest-three rotation keys: each stored component is value * 32767/sqrt(2)
// offset by the centre of the 15-bit range.
const float kRotationScale = 32767.0f / std::sqrt(2.0f);     // 23169.768
const float kRotationCentre = kRotationScale * 0.70710677f;  // 16383.5
constexpr float kLeadFactor = 0.0666667f;                    // 1/15

AnimBonePose IdentityPose() { return AnimBonePose(); }

// Quaternion arithmetic on all four lanes.
inline Quaternion Add(const Quaternion& a, const Quaternion& b) { return Quaternion(a.AsVector() + b.AsVector()); }
inline Quaternion Scale(const Quaternion& q, float s) { return Quaternion(q.AsVector() * s); }
inline Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
    return Quaternion(a.AsVector() + (b.AsVector() - a.AsVector()) * t);
}
inline Quaternion Compose(const Quaternion& a, const Quaternion& b) {
    Quaternion r;
    Quaternion::Multiply(r, a, b);
    return r;
}
// Exact renormalisation; a zero quaternion stays as it is.
inline Quaternion Renormalize(const Quaternion& q) {
    const float s = Quaternion::Dot(q, q);
    if (!(s > 0.0f)) return q;
    return Scale(q, 1.0f / std::sqrt(s));
}
inline Quaternion NormalizedFast(Quaternion q) {
    q.NormalizeFast();
    return q;
}

Vector DecodeRangeVector(const uint8* data, const AnimRange& range) {
    const Vector v(float(LoadLE16Signed(data)), float(LoadLE16Signed(data + 2)), float(LoadLE16Signed(data + 4)),
                   0.0f);
    return Vector::Multiply(v, range.mScale) + range.mOffset;
}

bool RotationNeedsSlerp(float time1, float t, float lead) {
    const float threshold = t + lead * kLeadFactor;
    return time1 > threshold && !NearlyEqual(time1, threshold);
}

// Interpolates two stored poses field by field (rotation spherically after
// aligning the second's sign).
AnimBonePose BlendPoses(const AnimBonePose& a, AnimBonePose b, float u) {
    AnimBonePose r = a;
    Quaternion::AlignSign(b.mRotation, a.mRotation);
    Quaternion::Slerp(r.mRotation, a.mRotation, b.mRotation, u);
    r.mTranslation = Vector::Lerp(a.mTranslation, b.mTranslation, u);
    r.mScale = Vector::Lerp(a.mScale, b.mScale, u);
    r.mExtra = a.mExtra + (b.mExtra - a.mExtra) * u;
    return r;
}

// The job's read-only view of the reference pose of a bone.
struct Reference {
    const AnimFrameJob& job;

    // The stored reference pose, else the reference clip at time 0, else
    // the fallback (a clip's default pose), else the identity.
    AnimBonePose Get(uint32 bone, const AnimBonePose* fallback, bool interpolate = true) const {
        const AnimReference& ref = job.mReference;
        if (ref.mPoses && bone < ref.mPoseCount) return ref.mPoses[bone];
        if (ref.mSampler.mFlags & kAnimSamplerHasReference) {
            if ((ref.mSampler.mFlags & kAnimSamplerCompressed) && ref.mClip.mCompressed)
                return SampleCompressedBone(*ref.mClip.mCompressed, bone, 0.0f, false, interpolate);
            if (!(ref.mSampler.mFlags & kAnimSamplerCompressed) && ref.mClip.mUncompressed)
                return SampleUncompressedBone(*ref.mClip.mUncompressed, bone, 0.0f, false, interpolate);
        }
        return fallback ? *fallback : IdentityPose();
    }
};

const AnimPartialWeight* FindPartialWeight(const AnimLayerSettings& s, uint32 bone) {
    uint32 lo = 0, hi = s.mPartialWeightCount;
    while (lo < hi) {
        const uint32 mid = lo + (hi - lo) / 2;
        if (s.mPartialWeights[mid].mBone < bone)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < s.mPartialWeightCount && s.mPartialWeights[lo].mBone == bone ? &s.mPartialWeights[lo] : nullptr;
}

uint32 ParentOf(const AnimFrameJob& job, uint32 bone) { return job.mBoneTable ? job.mBoneTable[bone].mParent : bone; }

// Adds the missing share of the reference pose (rotation sign-aligned).
void AddReferenceShare(AnimBonePose& o, const AnimBonePose& ref, float share) {
    const float sign = Quaternion::Dot(o.mRotation, ref.mRotation) < 0.0f ? -share : share;
    o.mRotation = Add(o.mRotation, Scale(ref.mRotation, sign));
    o.mTranslation += ref.mTranslation * share;
    o.mScale += ref.mScale * share;
    o.mExtra += ref.mExtra * share;
}

void RunLayer(const AnimFrameJob& job, const AnimLayer& layer, const AnimBonePose* read, AnimBonePose* out) {
    const AnimLayerSettings& s = layer.mSettings;
    const AnimClipRecord& clip = layer.mClips[layer.mClipSelect ? 1 : 0];
    const AnimCompressedClip* compressed = clip.mCompressed;
    const AnimUncompressedClip* uncompressed = compressed ? nullptr : clip.mUncompressed;
    const uint32 clipBones =
        compressed ? compressed->mBoneCount : (uncompressed ? uncompressed->mBoneCount : job.mBoneCount);
    const bool loop = (s.mFlags & kAnimLayerLoop) != 0;
    const bool interpolate = (layer.mSampler.mFlags & kAnimSamplerNoInterpolation) == 0;
    const AnimBoneTransform* transform = s.mTransforms[s.mSecondarySet ? 1 : 0];
    const bool accumulate = (s.mFlags & kAnimLayerNoAccumulation) == 0 && !s.mSecondarySet;
    const Reference reference{job};

    for (uint32 cb = 0; cb < clipBones; ++cb) {
        const int64 mapped = s.mBoneMap ? (cb < s.mBoneMapLength ? s.mBoneMap[cb] : -1) : int64(cb);
        if (mapped < 0 || mapped >= int64(job.mBoneCount)) continue;
        const uint32 target = uint32(mapped);
        AnimBonePose& o = out[target];
        if (read != out) o = read[target];
        const AnimBonePose* clipDefault =
            compressed && compressed->mDefaultPoses ? &compressed->mDefaultPoses[cb] : nullptr;

        // Admission.
        float J = 1.0f - s.mStrength;
        float L = 1.0f;
        bool additive = (s.mFlags & kAnimLayerAdditive) != 0;
        bool rotationOnly = false;
        bool partial = false;
        const uint8 mask = compressed && compressed->mChannelMasks ? compressed->mChannelMasks[cb] : 0;
        if (!(mask & kAnimChannelKeyByte)) {
            if (s.mBoneMaskMode && s.mBoneValues && target < s.mBoneValueCount) {
                const float v = s.mBoneValues[target];
                if (v == -1.0f) continue;
                if (v == 0.0f) {
                    rotationOnly = true;
                } else if (s.mRampLength > 0.0f) {
                    L = v / s.mRampLength < 1.0f ? v / s.mRampLength : 1.0f;
                    J = 1.0f - (1.0f - J) * L;
                }
            }
            if (s.mPartialWeights && s.mPartialWeightCount) {
                if (const AnimPartialWeight* entry = FindPartialWeight(s, target)) {
                    if (entry->mWeight == 0.0f) continue;
                    L = entry->mWeight;
                    J = (1.0f - entry->mWeight) * J;
                    additive = entry->mAdditive != 0;
                    partial = true;
                }
            }
        }

        // A bone that blends into what is there needs something there.
        if ((additive || rotationOnly || s.mMix < 1.0f - kEpsilon) && o.mWeight <= kEpsilon) {
            o = reference.Get(target, clipDefault);
            o.mWeight = 1.0f;
        }

        // Sample.
        AnimBonePose sampled;
        if (compressed)
            sampled = SampleCompressedBone(*compressed, cb, s.mTime, loop, interpolate);
        else if (uncompressed)
            sampled = SampleUncompressedBone(*uncompressed, cb, s.mTime, loop, interpolate);
        else
            sampled = IdentityPose();

        Quaternion offsetRotation;
        Vector offsetTranslation;
        if (transform && transform->GetBoneOffset(target, offsetRotation, offsetTranslation)) {
            sampled.mTranslation += offsetTranslation;
            sampled.mRotation = Compose(offsetRotation, sampled.mRotation);
        }

        // Re-express through the parent.
        if ((rotationOnly && s.mParentCorrection) || partial) {
            const uint32 parent = ParentOf(job, target);
            if (parent != target && parent < job.mBoneCount) {
                const Quaternion parentRef = reference.Get(parent, nullptr).mRotation;
                sampled.mRotation = Compose(Compose(read[parent].mRotation.Conjugate(), parentRef), sampled.mRotation);
            }
        }

        // Hold blend against the layer's own pose buffer.
        if (s.mHeldPoses) {
            AnimBonePose& held = s.mHeldPoses[target];
            const float t = s.mSecondarySet ? 1.0f - s.mWeight : 1.0f - (1.0f - s.mHold) * s.mWeight;
            if (t > 0.0f) {
                Quaternion::Slerp(sampled.mRotation, sampled.mRotation, held.mRotation, t);
                sampled.mTranslation = sampled.mTranslation + (held.mTranslation - sampled.mTranslation) * t;
                sampled.mScale = sampled.mScale + (held.mScale - sampled.mScale) * t;
                sampled.mExtra = held.mExtra + (sampled.mExtra - held.mExtra) * t;
            }
            held.mRotation = sampled.mRotation;
            held.mTranslation = sampled.mTranslation;
            held.mScale = sampled.mScale;
            held.mExtra = sampled.mExtra;
        }

        if (!accumulate) continue;
        const float W = 1.0f - J;
        float G = o.mWeight;
        if (additive) {
            if (G < 1.0f) {
                AddReferenceShare(o, reference.Get(target, clipDefault), 1.0f - G);
                G = 1.0f;
            } else if (G > 1.0f) {
                const float inv = 1.0f / G;
                o.mTranslation *= inv;
                o.mScale *= inv;
                o.mExtra *= inv;
                G = 1.0f;
            }
            const AnimBonePose base = (s.mFlags & kAnimLayerAdditiveToReference)
                                          ? reference.Get(target, clipDefault)
                                          : (clipDefault ? *clipDefault : IdentityPose());
            const Quaternion full = Compose(Compose(o.mRotation, base.mRotation.Conjugate()), sampled.mRotation);
            o.mRotation = NormalizedFast(Lerp(full, o.mRotation, J));
            o.mTranslation += (sampled.mTranslation - base.mTranslation) * W;
            o.mExtra += (sampled.mExtra - base.mExtra) * W;
        } else if (s.mMix < 1.0f - kEpsilon || G > kEpsilon) {
            if (s.mMix < 1.0f - kEpsilon) {
                const float keep = 1.0f - (1.0f - s.mMix) * L;
                o.mRotation = Scale(o.mRotation, keep);
                if (!rotationOnly) {
                    o.mTranslation *= keep;
                    o.mScale *= keep;
                    o.mExtra *= keep;
                    G *= keep;
                }
            }
            const float sign = Quaternion::Dot(sampled.mRotation, o.mRotation) < 0.0f ? -W : W;
            o.mRotation = Add(o.mRotation, Scale(sampled.mRotation, sign));
            if (!rotationOnly) {
                o.mTranslation += sampled.mTranslation * W;
                o.mScale += sampled.mScale * W;
                o.mExtra += sampled.mExtra * W;
                G += W;
            }
        } else {
            o.mRotation = Scale(sampled.mRotation, W);
            o.mTranslation = sampled.mTranslation * W;
            o.mScale = sampled.mScale * W;
            o.mExtra = sampled.mExtra * W;
            G = W;
        }
        o.mWeight = G;
        o.mCarried = sampled.mCarried;
    }

    if ((s.mFlags & kAnimLayerResetRoot) && job.mBoneCount > 0) {
        out[0].mRotation = Quaternion::Identity();
        out[0].mTranslation = Vector();
    }
}

void BuildHierarchy(const AnimFrameJob& job) {
    Matrix44* m = job.mBoneMatrices;
    AnimBounds bounds{Vector(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX)};
    Matrix44 rootScale;
    bool rootHasScale = false;
    const Matrix44 identity;
    for (uint32 i = 0; i < job.mBoneCount; ++i) {
        const uint32 p = job.mBoneTable[i].mParent;
        if (p != i) {
            const Matrix44& parent = p >= i ? identity
                                     : (int64(p) == job.mRootBone && rootHasScale ? rootScale : m[p]);
            Matrix44::Multiply(m[i], parent, m[i]);
            const Vector t = m[i].GetTranslation();
            bounds.mMin = Vector::Min(bounds.mMin, t);
            bounds.mMax = Vector::Max(bounds.mMax, t);
        }
        if (int64(i) == job.mRootBone) {
            Matrix44 root = m[i];
            const float lx = root.row[0].Length(), ly = root.row[1].Length(), lz = root.row[2].Length();
            if (lx == 0.0f || ly == 0.0f || lz == 0.0f) {
                root = identity;
            } else if (!NearlyEqual(lx, 1.0f) || !NearlyEqual(ly, 1.0f) || !NearlyEqual(lz, 1.0f)) {
                root.row[0] = root.row[0] * (1.0f / lx);
                root.row[1] = root.row[1] * (1.0f / ly);
                root.row[2] = root.row[2] * (1.0f / lz);
                rootScale = Matrix44::MakeScale(Vector(lx, ly, lz, 0.0f));
                rootHasScale = true;
            }
            if (job.mRootMotion) *job.mRootMotion = root;
            m[i] = identity;
        }
    }
    if (job.mBounds) *job.mBounds = bounds;
}

void BuildPalette(const AnimFrameJob& job) {
    for (uint32 k = 0; k < job.mPaletteCount; ++k) {
        AnimPaletteEntry& e = job.mPalette[k];
        const uint32 b = job.mPaletteBones[k];
        const int32 index = job.mRemap && b < job.mRemapLength ? job.mRemap[b] : -1;
        if (index < 0 || uint32(index) >= job.mBoneCount || !job.mInverseBind) {
            e.mRow[0] = Vector(1, 0, 0, 0);
            e.mRow[1] = Vector(0, 1, 0, 0);
            e.mRow[2] = Vector(0, 0, 1, 0);
            continue;
        }
        Matrix44::MultiplyTransposed3x4(e.mRow, job.mBoneMatrices[index], job.mInverseBind[b]);
    }
}

}  // namespace

Quaternion DecodeAnimRotation(const uint8* data) {
    const uint32 c = LoadLE32(data);
    const uint32 a = LoadLE16(data + 4);
    const uint32 stored[3] = {(c >> 16) & 0x7FFF, (c >> 1) & 0x7FFF, ((c & 1) << 14) | (a >> 2)};
    float three[3];
    for (int i = 0; i < 3; ++i) three[i] = (float(stored[i]) - kRotationCentre) / kRotationScale;
    const float rest = 1.0f - three[0] * three[0] - three[1] * three[1] - three[2] * three[2];
    const float fourth = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    const uint32 lane = a & 3;
    float q[4];
    for (uint32 i = 0, j = 0; i < 4; ++i) q[i] = i == lane ? fourth : three[j++];
    return Quaternion(q[0], q[1], q[2], q[3]);
}

AnimKeyInterval FindAnimKeyInterval(const float* times, uint32 count, float t, bool loop) {
    AnimKeyInterval r;
    if (count == 0) return r;
    const uint32 last = count - 1;
    float e0, e1;
    if (t < times[0]) {
        if (!loop || count == 1) {
            r.mTime1 = times[0];
            return r;  // the first key alone
        }
        r.mKey0 = last;
        r.mKey1 = 0;
        e0 = times[last] - 1.0f;
        e1 = times[0];
    } else {
        // The last key at or before t.
        uint32 lo = 0, hi = count;
        while (lo < hi) {
            const uint32 mid = lo + (hi - lo) / 2;
            if (times[mid] <= t)
                lo = mid + 1;
            else
                hi = mid;
        }
        r.mKey0 = lo - 1;
        if (r.mKey0 < last) {
            r.mKey1 = r.mKey0 + 1;
            e0 = times[r.mKey0];
            e1 = times[r.mKey1];
        } else if (loop && count > 1) {
            r.mKey1 = 0;
            e0 = times[last];
            e1 = times[0] + 1.0f;
        } else {
            r.mKey1 = r.mKey0;
            r.mTime1 = times[r.mKey0];
            return r;
        }
    }
    r.mTime1 = e1;
    r.mBlend = e1 != e0 ? (t - e0) / (e1 - e0) : 0.0f;
    return r;
}

AnimBonePose SampleCompressedBone(const AnimCompressedClip& clip, uint32 bone, float t, bool loop, bool interpolate) {
    AnimBonePose pose = clip.mDefaultPoses && bone < clip.mBoneCount ? clip.mDefaultPoses[bone] : IdentityPose();
    pose.mWeight = t;
    if (bone >= clip.mBoneCount || clip.mKeyCount == 0 || !clip.mKeyTimes || !clip.mKeyData || !clip.mChannelMasks ||
        !clip.mDataOffsets)
        return pose;
    AnimKeyInterval iv = FindAnimKeyInterval(clip.mKeyTimes, clip.mKeyCount, t, loop);
    // Streamed clips keep only a window of keys.
    const uint32 first = clip.mFirstResidentKey;
    const uint32 lastResident =
        clip.mResidentKeyCount ? first + clip.mResidentKeyCount - 1 : clip.mKeyCount - 1;
    auto clampKey = [&](uint32 k) { return k < first ? first : (k > lastResident ? lastResident : k); };
    iv.mKey0 = clampKey(iv.mKey0);
    iv.mKey1 = clampKey(iv.mKey1);

    const uint8 mask = clip.mChannelMasks[bone];
    const uint8* d0 = clip.mKeyData + size_t(iv.mKey0 - first) * clip.mKeyStride + clip.mDataOffsets[bone];
    const uint8* d1 = clip.mKeyData + size_t(iv.mKey1 - first) * clip.mKeyStride + clip.mDataOffsets[bone];
    bool hold = !interpolate;
    if (mask & kAnimChannelKeyByte) {
        pose.mCarried = d1[0];
        if (d1[0] == 1) hold = true;
        ++d0;
        ++d1;
    }
    const bool second = !hold && iv.mKey0 != iv.mKey1 && std::fabs(iv.mBlend) > kEpsilon;
    const float u = iv.mBlend;
    if (hold) pose.mWeight = iv.mTime1;

    if (mask & kAnimChannelTranslation) {
        const Vector v0 = DecodeRangeVector(d0, clip.mTranslationRange);
        pose.mTranslation = second ? Vector::Lerp(v0, DecodeRangeVector(d1, clip.mTranslationRange), u) : v0;
        d0 += 6;
        d1 += 6;
    }
    if (mask & kAnimChannelRotation) {
        const Quaternion q0 = DecodeAnimRotation(d0);
        if (second) {
            Quaternion q1 = DecodeAnimRotation(d1);
            if (RotationNeedsSlerp(iv.mTime1, t, clip.mLeadValue)) {
                Quaternion::Slerp(pose.mRotation, q0, q1, u);
            } else {
                Quaternion::AlignSign(q1, q0);
                pose.mRotation = NormalizedFast(Lerp(q0, q1, u));
            }
        } else {
            pose.mRotation = q0;
        }
        d0 += 6;
        d1 += 6;
    }
    if (mask & kAnimChannelScale) {
        const Vector v0 = DecodeRangeVector(d0, clip.mScaleRange);
        pose.mScale = second ? Vector::Lerp(v0, DecodeRangeVector(d1, clip.mScaleRange), u) : v0;
        d0 += 6;
        d1 += 6;
    }
    if (mask & kAnimChannelExtra) {
        const float e0 = LoadLEFloat(d0);
        pose.mExtra = second ? e0 + (LoadLEFloat(d1) - e0) * u : e0;
    }
    return pose;
}

AnimBonePose SampleUncompressedBone(const AnimUncompressedClip& clip, uint32 bone, float t, bool loop,
                                    bool interpolate) {
    if (!clip.mPoses || bone >= clip.mBoneCount || clip.mFrameCount == 0) {
        AnimBonePose pose = IdentityPose();
        pose.mWeight = t;
        return pose;
    }
    auto key = [&](uint32 f) -> const AnimBonePose& {
        return clip.mPoses[size_t(clip.mFirstFrame + f) * clip.mBoneCount + bone];
    };
    const uint32 last = clip.mFrameCount - 1;
    // The first key at or after t.
    uint32 j = 0;
    while (j <= last && key(j).mWeight < t) ++j;
    uint32 k0, k1;
    float e0, e1;
    if (j == 0) {
        if (!(t < key(0).mWeight) || !loop || last == 0) {
            AnimBonePose pose = key(0);
            pose.mWeight = t;
            return pose;
        }
        k0 = last;
        k1 = 0;
        e0 = key(last).mWeight - 1.0f;
        e1 = key(0).mWeight;
    } else if (j > last) {
        if (!loop || last == 0) {
            AnimBonePose pose = key(last);
            pose.mWeight = t;
            return pose;
        }
        k0 = last;
        k1 = 0;
        e0 = key(last).mWeight;
        e1 = key(0).mWeight + 1.0f;
    } else {
        k0 = j - 1;
        k1 = j;
        e0 = key(k0).mWeight;
        e1 = key(k1).mWeight;
    }
    const float u = e1 != e0 ? (t - e0) / (e1 - e0) : 0.0f;
    AnimBonePose pose;
    if (!interpolate) {
        pose = key(k0);
        pose.mWeight = e1;
    } else {
        pose = std::fabs(u) > kEpsilon ? BlendPoses(key(k0), key(k1), u) : key(k0);
        pose.mWeight = t;
    }
    pose.mCarried = key(k1).mCarried;
    return pose;
}

void ComputeAnimationFrame(const AnimFrameJob& job) {
    AnimBonePose* out = job.mOutputPoses;
    if (!out) return;
    const uint32 n = job.mBoneCount;
    const Reference reference{job};

    // 1. Layers.
    if (job.mLayerCount && job.mLayers) {
        if (job.mInputPoses && job.mInputPoses != out)
            for (uint32 b = 0; b < n; ++b) out[b] = job.mInputPoses[b];
        for (uint32 i = 0; i < job.mLayerCount; ++i) {
            const AnimBonePose* read = i == 0 && job.mInputPoses ? job.mInputPoses : out;
            RunLayer(job, job.mLayers[i], read, out);
        }
    } else if (job.mInputPoses && job.mInputPoses != out) {
        for (uint32 b = 0; b < n; ++b) out[b] = job.mInputPoses[b];
    }

    // 2. Fill the bones no layer gave weight.
    const bool fillInterpolate = (job.mFillSampler.mFlags & kAnimSamplerNoInterpolation) == 0;
    for (uint32 b = 0; b < n; ++b) {
        if (out[b].mWeight > kEpsilon) continue;
        if (job.mFill) out[b] = reference.Get(b, nullptr, fillInterpolate);
        out[b].mWeight = 1.0f;
    }

    // 3. Normalise.
    if (job.mNormalize) {
        for (uint32 b = 0; b < n; ++b) {
            AnimBonePose& o = out[b];
            if (o.mWeight < 1.0f) {
                AddReferenceShare(o, reference.Get(b, nullptr), 1.0f - o.mWeight);
                o.mWeight = 1.0f;
            } else if (o.mWeight > 1.0f) {
                const float inv = 1.0f / o.mWeight;
                o.mTranslation *= inv;
                o.mScale *= inv;
                o.mExtra *= inv;
                o.mWeight = 1.0f;
            }
            o.mRotation = Renormalize(o.mRotation);
        }
    }

    // 4. Delta: the delta buffer becomes the difference to the pose.
    const uint32 covered = job.mDeltaPoses ? (job.mDeltaBoneCount < n ? job.mDeltaBoneCount : n) : 0;
    if (job.mDelta) {
        for (uint32 b = covered; b-- > 0;) {
            AnimBonePose& d = job.mDeltaPoses[b];
            const AnimBonePose& o = out[b];
            d.mTranslation -= o.mTranslation;
            d.mScale -= o.mScale;
            d.mExtra -= o.mExtra;
            d.mRotation = Compose(o.mRotation.Conjugate(), d.mRotation);
        }
    }

    // 5. Blend toward the delta.
    const float f = job.mBlendFactor;
    if (f < 1.0f && !NearlyEqual(f, 1.0f)) {
        for (uint32 b = 0; b < covered; ++b) {
            const AnimBonePose& d = job.mDeltaPoses[b];
            AnimBonePose& o = out[b];
            o.mTranslation += d.mTranslation * (1.0f - f);
            const Quaternion target = Compose(o.mRotation, d.mRotation);
            Quaternion current = o.mRotation;
            Quaternion::AlignSign(current, target);
            o.mRotation = Renormalize(Lerp(target, current, f));
            o.mExtra += d.mExtra * (1.0f - f);
        }
    }

    // 6. Bone matrices.
    if (!job.mBoneMatrices) return;
    for (uint32 b = 0; b < n; ++b) {
        const AnimBonePose& o = out[b];
        Matrix44& m = job.mBoneMatrices[b];
        m = Matrix44::FromQuaternion(o.mTranslation, Renormalize(o.mRotation));
        m.row[0] = m.row[0] * o.mScale.x;
        m.row[1] = m.row[1] * o.mScale.y;
        m.row[2] = m.row[2] * o.mScale.z;
    }

    // 7. Hierarchy, root motion and bounds; 8. palette.
    if (!job.mHierarchy) return;
    if (job.mBoneTable) BuildHierarchy(job);
    if (job.mPaletteCount && job.mPalette && job.mPaletteBones) BuildPalette(job);
}

NS_JOB_KERNEL(KernelAnimComputeFrame) {
    if (inCount < 1 || !inPtrs || !inPtrs[0] || (inSizes && inSizes[0] < sizeof(AnimFrameJob))) return -1;
    ComputeAnimationFrame(*static_cast<const AnimFrameJob*>(inPtrs[0]));
    return 0;
}
