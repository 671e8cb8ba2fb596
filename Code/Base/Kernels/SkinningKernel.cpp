// The vertex skinning kernel: a plain version, one float at a time, and an
// SSE2 version that works on whole rows. Both evaluate every sum in the same
// order, so they give identical bytes.
#include "Base/Kernels/SkinningKernel.h"

#include <cstring>
#include <emmintrin.h>

#include "Base/Kernels/KernelSupport.h"

namespace {

constexpr float kTwoOver255 = 2.0f / 255.0f;

// clamp(x, 0, 255) truncated; NaN gives 0 (as the SSE max/min sequence does).
inline uint8 SaturateByte(float x) {
    x = x > 0.0f ? x : 0.0f;
    x = x < 255.0f ? x : 255.0f;
    return uint8(int32(x));
}

inline void EncodeDirection(const float m[3][4], const uint8 in[4], uint8 out[4]) {
    const float vx = float(in[0]) * kTwoOver255 - 1.0f;
    const float vy = float(in[1]) * kTwoOver255 - 1.0f;
    const float vz = float(in[2]) * kTwoOver255 - 1.0f;
    for (int r = 0; r < 3; ++r) {
        const float v = (m[r][0] * vx + m[r][1] * vy) + m[r][2] * vz;
        out[r] = SaturateByte(v * 127.5f + 127.5f);
    }
    // The fourth byte is a value byte/255 written back as truncate(value * 255),
    // which returns every byte unchanged.
    out[3] = in[3];
}

inline void TransformPoint34(const float m[3][4], const float p[3], float out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = ((m[r][0] * p[0] + m[r][1] * p[1]) + m[r][2] * p[2]) + m[r][3];
}

// Screen position of p through a row-vector clip transform, divided by w.
inline void ClipProject(const Matrix44& clip, const float p[3], float out[2]) {
    float c[4];
    for (int j = 0; j < 4; ++j)
        c[j] = ((clip.row[0][j] * p[0] + clip.row[1][j] * p[1]) + clip.row[2][j] * p[2]) + clip.row[3][j];
    out[0] = c[0] / c[3];
    out[1] = c[1] / c[3];
}

inline uint8 VelocityByte(float current, float previous, float scale) {
    float v = (current - previous) * scale;
    v = v > -1.0f ? v : -1.0f;
    v = v < 1.0f ? v : 1.0f;
    const float e = (v + 1.0f) * 0.5f;
    return SaturateByte(e * 255.0f);
}

void SkinPlain(const SkinningJob& job, uint32 rigid) {
    const bool velocity = job.mPreviousPalette != nullptr;
    const float b = job.mWeightBlend;
    for (uint32 i = 0; i < job.mCount; ++i) {
        const SkinSourceVertex& s = job.mSource[i];
        SkinVertex& d = job.mDest[i];
        const SkinBone& bone0 = job.mPalette[s.mBones[0]];
        float m[3][4];
        if (i < rigid) {
            std::memcpy(m, bone0.mRow, sizeof(m));
        } else {
            // Bytes hold the weights of bones 2, 1, 0, 3.
            const float w[4] = {1.0f + (float(s.mWeights[2]) * kInv255 - 1.0f) * b,
                                0.0f + (float(s.mWeights[1]) * kInv255 - 0.0f) * b,
                                0.0f + (float(s.mWeights[0]) * kInv255 - 0.0f) * b,
                                0.0f + (float(s.mWeights[3]) * kInv255 - 0.0f) * b};
            const SkinBone* bones[4] = {&bone0, &job.mPalette[s.mBones[1]], &job.mPalette[s.mBones[2]],
                                        &job.mPalette[s.mBones[3]]};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    m[r][c] = ((w[0] * bones[0]->mRow[r][c] + w[1] * bones[1]->mRow[r][c]) +
                               w[2] * bones[2]->mRow[r][c]) +
                              w[3] * bones[3]->mRow[r][c];
        }
        float p[3];
        TransformPoint34(m, s.mPosition, p);
        EncodeDirection(m, s.mNormal, d.mNormal);
        EncodeDirection(m, s.mTangent, d.mTangent);
        EncodeDirection(m, s.mBinormal, d.mBinormal);
        std::memcpy(d.mTexCoords, s.mTexCoords, 8);
        if (velocity) {
            float pc[3], pp[3], sc[2], sp[2];
            TransformPoint34(bone0.mRow, s.mPosition, pc);
            TransformPoint34(job.mPreviousPalette[s.mBones[0]].mRow, s.mPosition, pp);
            ClipProject(job.mClip, pc, sc);
            ClipProject(job.mPreviousClip, pp, sp);
            d.mTangent[3] = VelocityByte(sc[0], sp[0], job.mVelocityScale);
            d.mBinormal[3] = VelocityByte(sc[1], sp[1], job.mVelocityScale);
        }
        std::memcpy(d.mPosition, p, 12);
    }
}

// ---- SSE2 ----

inline __m128 Splat(__m128 v, int lane) {
    switch (lane) {
        case 0: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
        case 1: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
        case 2: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
        default: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
}

// The 3x4 rows as four columns (c0..c2 the 3x3 part, c3 the translation;
// fourth lanes 0).
struct Columns {
    __m128 c0, c1, c2, c3;
};
inline Columns ToColumns(__m128 r0, __m128 r1, __m128 r2) {
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return Columns{r0, r1, r2, r3};
}
inline Columns BoneColumns(const SkinBone& bone) {
    return ToColumns(_mm_loadu_ps(bone.mRow[0]), _mm_loadu_ps(bone.mRow[1]), _mm_loadu_ps(bone.mRow[2]));
}
inline __m128 ApplyPoint(const Columns& m, __m128 x, __m128 y, __m128 z) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, x), _mm_mul_ps(m.c1, y)), _mm_mul_ps(m.c2, z)), m.c3);
}
inline __m128 ApplyDirection(const Columns& m, __m128 v) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, Splat(v, 0)), _mm_mul_ps(m.c1, Splat(v, 1))),
                      _mm_mul_ps(m.c2, Splat(v, 2)));
}
inline __m128i EncodeLanes(__m128 v) {
    __m128 x = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(127.5f)), _mm_set1_ps(127.5f));
    x = _mm_max_ps(x, _mm_setzero_ps());
    x = _mm_min_ps(x, _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(x);
}
// p through a row-vector clip transform (before the divide by w).
inline __m128 ClipTransformSse(const Matrix44& clip, __m128 p) {
    __m128 c = _mm_mul_ps(clip.row[0].Load(), Splat(p, 0));
    c = _mm_add_ps(c, _mm_mul_ps(clip.row[1].Load(), Splat(p, 1)));
    c = _mm_add_ps(c, _mm_mul_ps(clip.row[2].Load(), Splat(p, 2)));
    return _mm_add_ps(c, clip.row[3].Load());
}

void SkinSse(const SkinningJob& job, uint32 rigid) {
    const bool velocity = job.mPreviousPalette != nullptr;
    const __m128 blend = _mm_set1_ps(job.mWeightBlend);
    const __m128 unitWeight = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f);
    const __m128 inv255 = _mm_set1_ps(kInv255);
    const __m128 twoOver255 = _mm_set1_ps(kTwoOver255);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i zero = _mm_setzero_si128();
    // Bytes taken from the source: the fourth byte of each direction and the
    // texture coordinates that share the 16-byte store.
    const __m128i keepSource = _mm_setr_epi8(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, -1, -1, -1, -1);
    const __m128 velocityScale = _mm_set1_ps(job.mVelocityScale);

    for (uint32 i = 0; i < job.mCount; ++i) {
        const SkinSourceVertex& s = job.mSource[i];
        SkinVertex& d = job.mDest[i];
        _mm_prefetch(reinterpret_cast<const char*>(&s + 1), _MM_HINT_T0);
        const SkinBone& bone0 = job.mPalette[s.mBones[0]];

        __m128 r0, r1, r2;
        if (i < rigid) {
            r0 = _mm_loadu_ps(bone0.mRow[0]);
            r1 = _mm_loadu_ps(bone0.mRow[1]);
            r2 = _mm_loadu_ps(bone0.mRow[2]);
        } else {
            // Weight bytes 36..39 belong to bones 2, 1, 0, 3.
            int32 packed;
            std::memcpy(&packed, s.mWeights, 4);
            __m128i wi = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero), zero);
            wi = _mm_shuffle_epi32(wi, _MM_SHUFFLE(3, 0, 1, 2));
            __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(wi), inv255);
            w = _mm_add_ps(unitWeight, _mm_mul_ps(_mm_sub_ps(w, unitWeight), blend));
            const SkinBone& b1 = job.mPalette[s.mBones[1]];
            const SkinBone& b2 = job.mPalette[s.mBones[2]];
            const SkinBone& b3 = job.mPalette[s.mBones[3]];
            const __m128 w0 = Splat(w, 0), w1 = Splat(w, 1), w2 = Splat(w, 2), w3 = Splat(w, 3);
            __m128 rows[3];
            for (int r = 0; r < 3; ++r) {
                __m128 sum = _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(bone0.mRow[r])),
                                        _mm_mul_ps(w1, _mm_loadu_ps(b1.mRow[r])));
                sum = _mm_add_ps(sum, _mm_mul_ps(w2, _mm_loadu_ps(b2.mRow[r])));
                rows[r] = _mm_add_ps(sum, _mm_mul_ps(w3, _mm_loadu_ps(b3.mRow[r])));
            }
            r0 = rows[0];
            r1 = rows[1];
            r2 = rows[2];
        }
        const Columns m = ToColumns(r0, r1, r2);

        const __m128 pos = _mm_loadu_ps(s.mPosition);  // lane 3 holds normal bytes, unused
        const __m128 px = Splat(pos, 0), py = Splat(pos, 1), pz = Splat(pos, 2);
        const __m128 outPos = ApplyPoint(m, px, py, pz);

        // Normal, tangent, binormal and four texture bytes.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.mNormal));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
        const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
        const __m128 n = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), twoOver255), one);
        const __m128 t = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), twoOver255), one);
        const __m128 bn = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), twoOver255), one);
        const __m128i en = EncodeLanes(ApplyDirection(m, n));
        const __m128i et = EncodeLanes(ApplyDirection(m, t));
        const __m128i eb = EncodeLanes(ApplyDirection(m, bn));
        const __m128i out = _mm_packus_epi16(_mm_packs_epi32(en, et), _mm_packs_epi32(eb, zero));
        const __m128i merged = _mm_or_si128(_mm_andnot_si128(keepSource, out), _mm_and_si128(keepSource, bytes));

        // Position first (its 16-byte store spills into the normal), then the
        // direction bytes, then the last four texture bytes.
        _mm_storeu_ps(d.mPosition, outPos);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.mNormal), merged);
        std::memcpy(d.mTexCoords + 4, s.mTexCoords + 4, 4);

        if (velocity) {
            const Columns current = i < rigid ? m : BoneColumns(bone0);
            const Columns previous = BoneColumns(job.mPreviousPalette[s.mBones[0]]);
            const __m128 c = ClipTransformSse(job.mClip, ApplyPoint(current, px, py, pz));
            const __m128 q = ClipTransformSse(job.mPreviousClip, ApplyPoint(previous, px, py, pz));
            // One divide for both: (c.x, c.y, q.x, q.y) / (c.w, c.w, q.w, q.w).
            const __m128 screen = _mm_div_ps(_mm_shuffle_ps(c, q, _MM_SHUFFLE(1, 0, 1, 0)),
                                             _mm_shuffle_ps(c, q, _MM_SHUFFLE(3, 3, 3, 3)));
            __m128 v = _mm_mul_ps(_mm_sub_ps(screen, _mm_movehl_ps(screen, screen)), velocityScale);
            v = _mm_max_ps(v, _mm_set1_ps(-1.0f));
            v = _mm_min_ps(v, one);
            __m128 e = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(v, one), _mm_set1_ps(0.5f)), _mm_set1_ps(255.0f));
            e = _mm_max_ps(e, _mm_setzero_ps());
            e = _mm_min_ps(e, _mm_set1_ps(255.0f));
            const __m128i ei = _mm_cvttps_epi32(e);
            d.mTangent[3] = uint8(_mm_cvtsi128_si32(ei));
            d.mBinormal[3] = uint8(_mm_cvtsi128_si32(_mm_shuffle_epi32(ei, _MM_SHUFFLE(1, 1, 1, 1))));
        }
    }
}

Matrix44 LoadMatrix(const void* p) {
    Matrix44 m;
    std::memcpy(static_cast<void*>(&m), p, sizeof(Matrix44));
    return m;
}

}  // namespace

void SkinVertices(const SkinningJob& job, KernelPath path) {
    if (job.mCount == 0 || !job.mSource || !job.mDest) return;
    if (!job.mSkin) {
        for (uint32 i = 0; i < job.mCount; ++i) std::memcpy(&job.mDest[i], &job.mSource[i], sizeof(SkinVertex));
        return;
    }
    if (!job.mPalette) return;
    uint32 rigid = job.mCount;
    if (job.mWeightBlend > 0.0f) rigid = job.mRigidCount < job.mCount ? job.mRigidCount : job.mCount;
    if (path == KernelPath::kSimd)
        SkinSse(job, rigid);
    else
        SkinPlain(job, rigid);
}

int32 RunSkinning(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount, const void* const* inPtrs,
                  const uint32* inSizes, uint32 paramCount, const uint64* params, KernelPath path) {
    if (paramCount < 9 || !params) return -1;
    SkinningJob job;
    job.mPalette = JobParamPointer<const SkinBone>(params[0]);
    job.mPreviousPalette = JobParamPointer<const SkinBone>(params[1]);
    job.mSkin = JobParamU32(params[2]) != 0;
    job.mSource = JobParamPointer<const SkinSourceVertex>(params[3]);
    job.mCount = JobParamU32(params[4]);
    job.mRigidCount = JobParamU32(params[5]);
    job.mDest = JobParamPointer<SkinVertex>(params[6]);
    job.mVelocityScale = JobParamFloat(params[7]);
    job.mWeightBlend = JobParamFloat(params[8]);
    if (job.mCount > 0 && (!job.mSource || !job.mDest)) return -1;
    if (job.mSkin && job.mCount > 0 && !job.mPalette) return -1;
    if (job.mSkin && job.mPreviousPalette) {
        if (inCount < 4 || !inPtrs) return -1;
        for (uint32 k = 0; k < 4; ++k)
            if (!inPtrs[k] || (inSizes && inSizes[k] < sizeof(Matrix44))) return -1;
        Matrix44::Multiply(job.mClip, LoadMatrix(inPtrs[0]), LoadMatrix(inPtrs[2]));
        Matrix44::Multiply(job.mPreviousClip, LoadMatrix(inPtrs[1]), LoadMatrix(inPtrs[3]));
    }
    SkinVertices(job, path);
    return 0;
}

NS_JOB_KERNEL(KernelSkinning) {
    return RunSkinning(outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params, KernelPath::kSimd);
}
