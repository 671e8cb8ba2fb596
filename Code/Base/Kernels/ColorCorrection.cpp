// The colour-correction table kernel: a plain version, one texel at a time,
// and an SSE2 version that grades four texels of a red row at once. Both
// evaluate every expression in the same order, so the tables are identical.
#include "Base/Kernels/ColorCorrection.h"

#include <emmintrin.h>

#include "Base/Kernels/KernelSupport.h"

namespace {

constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;

inline float Luma(float r, float g, float b) { return (kLumaR * r + kLumaG * g) + kLumaB * b; }

// clamp(x, 0, 1); NaN gives 0.
inline float Clamp01(float x) {
    x = x > 0.0f ? x : 0.0f;
    return x < 1.0f ? x : 1.0f;
}
// truncate(clamp(v * 255, 0, 255) + 0.5); NaN gives 0.
inline uint8 ToByte(float v) {
    float y = v * 255.0f;
    y = y > 0.0f ? y : 0.0f;
    y = y < 255.0f ? y : 255.0f;
    return uint8(int32(y + 0.5f));
}

struct TableContext {
    const ColorCorrectionSettings& s;
    const float* gains;
    const uint8* const* layers;
    uint8* out;
    uint32 n;
    float step;
};

// One texel at grid point (r, g, b), index = texel index in the table.
inline void GradeTexel(const TableContext& c, uint32 r, uint32 g, uint32 b, uint32 index) {
    const float cr = float(r) * c.step, cg = float(g) * c.step, cb = float(b) * c.step;
    float o[4] = {cr, cg, cb, Luma(cr, cg, cb)};
    for (uint32 i = 0; i < c.s.mLayerCount; ++i) {
        const uint8* texel = c.layers[i] + size_t(index) * 4;
        const float t[4] = {float(texel[2]) * kInv255, float(texel[1]) * kInv255, float(texel[0]) * kInv255,
                            float(texel[3]) * kInv255};
        const float w = c.s.mWeights[i];
        for (int k = 0; k < 4; ++k) o[k] = o[k] + (t[k] - o[k]) * w;
    }
    o[0] *= c.gains[r];
    o[1] *= c.gains[g];
    o[2] *= c.gains[b];
    if (c.s.mLayerCount == 0) o[3] = Luma(o[0], o[1], o[2]);
    for (int k = 0; k < 3; ++k) o[k] = Clamp01(o[k] + (o[3] * c.s.mTint[k] - o[k]) * c.s.mDesaturation);
    for (int k = 0; k < 3; ++k) o[k] = o[k] - c.s.mOffset[k];
    const float alpha = Luma(o[0], o[1], o[2]);
    uint8* dst = c.out + size_t(index) * 4;
    dst[0] = ToByte(o[2]);
    dst[1] = ToByte(o[1]);
    dst[2] = ToByte(o[0]);
    dst[3] = ToByte(alpha);
}

inline __m128 LumaSse(__m128 r, __m128 g, __m128 b) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kLumaR), r), _mm_mul_ps(_mm_set1_ps(kLumaG), g)),
                      _mm_mul_ps(_mm_set1_ps(kLumaB), b));
}
inline __m128 Clamp01Sse(__m128 x) { return _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }
inline __m128i ToBytesSse(__m128 v) {
    __m128 y = _mm_mul_ps(v, _mm_set1_ps(255.0f));
    y = _mm_min_ps(_mm_max_ps(y, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(_mm_add_ps(y, _mm_set1_ps(0.5f)));
}

// Four texels (r .. r + 3, g, b) as four colour planes.
void GradeFour(const TableContext& c, uint32 r, uint32 g, uint32 b, uint32 index) {
    const __m128 step = _mm_set1_ps(c.step);
    __m128 R = _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(int32(r)), _mm_setr_epi32(0, 1, 2, 3))), step);
    __m128 G = _mm_set1_ps(float(g) * c.step);
    __m128 B = _mm_set1_ps(float(b) * c.step);
    __m128 A = LumaSse(R, G, B);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128 inv255 = _mm_set1_ps(kInv255);
    for (uint32 i = 0; i < c.s.mLayerCount; ++i) {
        const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.layers[i] + size_t(index) * 4));
        const __m128 tb = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(texels, byteMask)), inv255);
        const __m128 tg = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texels, 8), byteMask)), inv255);
        const __m128 tr = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texels, 16), byteMask)), inv255);
        const __m128 ta = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(texels, 24)), inv255);
        const __m128 w = _mm_set1_ps(c.s.mWeights[i]);
        R = _mm_add_ps(R, _mm_mul_ps(_mm_sub_ps(tr, R), w));
        G = _mm_add_ps(G, _mm_mul_ps(_mm_sub_ps(tg, G), w));
        B = _mm_add_ps(B, _mm_mul_ps(_mm_sub_ps(tb, B), w));
        A = _mm_add_ps(A, _mm_mul_ps(_mm_sub_ps(ta, A), w));
    }
    R = _mm_mul_ps(R, _mm_loadu_ps(c.gains + r));
    G = _mm_mul_ps(G, _mm_set1_ps(c.gains[g]));
    B = _mm_mul_ps(B, _mm_set1_ps(c.gains[b]));
    if (c.s.mLayerCount == 0) A = LumaSse(R, G, B);
    const __m128 s = _mm_set1_ps(c.s.mDesaturation);
    R = Clamp01Sse(_mm_add_ps(R, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(A, _mm_set1_ps(c.s.mTint[0])), R), s)));
    G = Clamp01Sse(_mm_add_ps(G, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(A, _mm_set1_ps(c.s.mTint[1])), G), s)));
    B = Clamp01Sse(_mm_add_ps(B, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(A, _mm_set1_ps(c.s.mTint[2])), B), s)));
    R = _mm_sub_ps(R, _mm_set1_ps(c.s.mOffset[0]));
    G = _mm_sub_ps(G, _mm_set1_ps(c.s.mOffset[1]));
    B = _mm_sub_ps(B, _mm_set1_ps(c.s.mOffset[2]));
    A = LumaSse(R, G, B);
    const __m128i packed = _mm_or_si128(
        _mm_or_si128(ToBytesSse(B), _mm_slli_epi32(ToBytesSse(G), 8)),
        _mm_or_si128(_mm_slli_epi32(ToBytesSse(R), 16), _mm_slli_epi32(ToBytesSse(A), 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out + size_t(index) * 4), packed);
}

}  // namespace

void WriteColorCorrectionSettings(const ColorCorrectionSettings& settings, uint8* out) {
    const uint32 layers =
        settings.mLayerCount < kColorCorrectionMaxLayers ? settings.mLayerCount : kColorCorrectionMaxLayers;
    for (uint32 i = 0; i < ColorCorrectionSettingsBytes(layers); ++i) out[i] = 0;
    for (int k = 0; k < 4; ++k) {
        StoreLEFloat(out + 4 * k, settings.mTint[k]);
        StoreLEFloat(out + 48 + 4 * k, settings.mOffset[k]);
    }
    StoreLEFloat(out + 64, settings.mDesaturation);
    StoreLE32(out + 80, layers);
    StoreLE32(out + 84, settings.mSize);
    for (uint32 i = 0; i < layers; ++i) StoreLEFloat(out + 88 + 4 * i, settings.mWeights[i]);
}

bool ReadColorCorrectionSettings(const uint8* bytes, uint32 size, ColorCorrectionSettings& out) {
    if (!bytes || size < ColorCorrectionSettingsBytes(0)) return false;
    const uint32 layers = LoadLE32(bytes + 80);
    if (layers > kColorCorrectionMaxLayers || size < ColorCorrectionSettingsBytes(layers)) return false;
    for (int k = 0; k < 4; ++k) {
        out.mTint[k] = LoadLEFloat(bytes + 4 * k);
        out.mOffset[k] = LoadLEFloat(bytes + 48 + 4 * k);
    }
    out.mDesaturation = LoadLEFloat(bytes + 64);
    out.mLayerCount = layers;
    out.mSize = LoadLE32(bytes + 84);
    for (uint32 i = 0; i < kColorCorrectionMaxLayers; ++i)
        out.mWeights[i] = i < layers ? LoadLEFloat(bytes + 88 + 4 * i) : 0.0f;
    return true;
}

void BuildColorCorrectionTable(const ColorCorrectionSettings& settings, const float* gains,
                               const uint8* const* layers, uint8* out, KernelPath path) {
    const uint32 n = settings.mSize;
    if (n < 2 || n > kColorCorrectionMaxSize || settings.mLayerCount > kColorCorrectionMaxLayers) return;
    // The grid step from the unsigned size in extended precision, then single.
    const float step = float(1.0L / static_cast<long double>(n - 1));
    const TableContext c{settings, gains, layers, out, n, step};
    uint32 index = 0;
    for (uint32 b = 0; b < n; ++b) {
        for (uint32 g = 0; g < n; ++g) {
            uint32 r = 0;
            if (path == KernelPath::kSimd)
                for (; r + 4 <= n; r += 4, index += 4) GradeFour(c, r, g, b, index);
            for (; r < n; ++r, ++index) GradeTexel(c, r, g, b, index);
        }
    }
}

int32 RunApplyColorCorrection(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                              const void* const* inPtrs, const uint32* inSizes, uint32 paramCount,
                              const uint64* params, KernelPath path) {
    if (inCount < 2 || !inPtrs || !inSizes || outCount < 1 || !outPtrs || !outPtrs[0]) return -1;
    ColorCorrectionSettings settings;
    if (!ReadColorCorrectionSettings(static_cast<const uint8*>(inPtrs[0]), inSizes[0], settings)) return -1;
    const uint32 n = settings.mSize;
    if (n < 2 || n > kColorCorrectionMaxSize) return -1;
    const uint64 tableBytes = uint64(n) * n * n * 4;
    if (!inPtrs[1] || inSizes[1] < uint64(n) * 4) return -1;
    if (inCount < 2 + settings.mLayerCount) return -1;
    const uint8* layers[kColorCorrectionMaxLayers] = {};
    for (uint32 i = 0; i < settings.mLayerCount; ++i) {
        if (!inPtrs[2 + i] || inSizes[2 + i] < tableBytes) return -1;
        layers[i] = static_cast<const uint8*>(inPtrs[2 + i]);
    }
    if (outSizes && outSizes[0] < tableBytes) return -1;
    BuildColorCorrectionTable(settings, static_cast<const float*>(inPtrs[1]), layers, static_cast<uint8*>(outPtrs[0]),
                              path);
    return 0;
}

NS_JOB_KERNEL(KernelApplyColorCorrection) {
    return RunApplyColorCorrection(outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params,
                                   KernelPath::kSimd);
}
