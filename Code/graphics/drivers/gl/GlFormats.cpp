#include "graphics/drivers/gl/GlFormats.h"

#include <algorithm>
#include <cmath>

namespace {

struct GlFormatChoice {
    uint32 mBits;  // the group's value
    uint32 mIndex;
    int32 mComponents;
    GLenum mType;
    bool mNormalised;
    uint32 mBytes;
};

// One group of the format word: the masked bits must equal one choice.
struct GlFormatGroup {
    uint32 mMask;
    GlFormatChoice mChoices[4];
    uint32 mChoiceCount;
};

// In the order of the attributes within a vertex. The 0x20000 component has
// its index chosen by the binding index (mIndex ignored here).
constexpr uint32 kGlBindingComponent = 0x20000;
constexpr GlFormatGroup kGlFormatGroups[] = {
    {0x7,
     {{1, kGlAttribPosition, 3, GL_FLOAT, false, 12},
      {2, kGlAttribPosition, 2, GL_FLOAT, false, 8},
      {4, kGlAttribPosition, 4, GL_FLOAT, false, 16}},
     3},
    {0x18,
     {{0x08, kGlAttribNormal, 4, GL_FLOAT, false, 16}, {0x10, kGlAttribNormal, 4, GL_UNSIGNED_BYTE, true, 4}},
     2},
    {0x20, {{0x20, kGlAttribTangent, 4, GL_UNSIGNED_BYTE, true, 4}}, 1},
    {0x40, {{0x40, kGlAttribBinormal, 4, GL_UNSIGNED_BYTE, true, 4}}, 1},
    {0x80, {{0x80, kGlAttribColor0, 4, GL_UNSIGNED_BYTE, true, 4}}, 1},
    {0x100, {{0x100, kGlAttribColor1, 4, GL_UNSIGNED_BYTE, true, 4}}, 1},
    {0x200 | 0x1000 | 0x80000 | 0x100000,
     {{0x200, kGlAttribTexCoord0, 2, GL_FLOAT, false, 8},
      {0x1000, kGlAttribTexCoord0, 2, GL_HALF_FLOAT_OES, false, 4},
      {0x80000, kGlAttribTexCoord0, 4, GL_FLOAT, false, 16},
      {0x100000, kGlAttribTexCoord0, 4, GL_HALF_FLOAT_OES, false, 8}},
     4},
    {0x400 | 0x2000 | 0x400000,
     {{0x400, kGlAttribTexCoord0 + 1, 2, GL_FLOAT, false, 8},
      {0x2000, kGlAttribTexCoord0 + 1, 2, GL_HALF_FLOAT_OES, false, 4},
      {0x400000, kGlAttribTexCoord0 + 1, 3, GL_FLOAT, false, 12}},
     3},
    {0x800 | 0x4000,
     {{0x800, kGlAttribTexCoord0 + 2, 2, GL_FLOAT, false, 8},
      {0x4000, kGlAttribTexCoord0 + 2, 2, GL_HALF_FLOAT_OES, false, 4}},
     2},
    {0x8000, {{0x8000, kGlAttribBlendIndices, 4, GL_UNSIGNED_BYTE, false, 4}}, 1},
    {0x10000, {{0x10000, kGlAttribBlendWeight, 4, GL_UNSIGNED_BYTE, true, 4}}, 1},
    {kGlBindingComponent, {{kGlBindingComponent, 0, 4, GL_FLOAT, false, 16}}, 1},
};

constexpr uint32 kGlBindingTargets[8] = {kGlAttribColor0,        kGlAttribColor1,        kGlAttribTexCoord0 + 1,
                                         kGlAttribTexCoord0 + 2, kGlAttribTexCoord0 + 3, kGlAttribTexCoord0 + 4,
                                         kGlAttribTexCoord0 + 5, kGlAttribTexCoord0 + 6};

}  // namespace

uint32 DescribeGlVertexFormat(uint32 format, uint32 bindingIndex, GlVertexAttribute (&out)[kGlAttribCount],
                              uint32& count) {
    count = 0;
    uint32 offset = 0;
    for (const GlFormatGroup& group : kGlFormatGroups) {
        const uint32 bits = format & group.mMask;
        if (bits == 0) continue;
        for (uint32 c = 0; c < group.mChoiceCount; ++c) {
            const GlFormatChoice& choice = group.mChoices[c];
            if (choice.mBits != bits) continue;
            uint32 index = choice.mIndex;
            if (choice.mBits == kGlBindingComponent) {
                // A binding index past the table binds nothing but the bytes stay in the vertex.
                if (bindingIndex >= 8) {
                    offset += choice.mBytes;
                    break;
                }
                index = kGlBindingTargets[bindingIndex];
            }
            out[count++] = {index, choice.mComponents, choice.mType, choice.mNormalised, offset};
            offset += choice.mBytes;
            break;
        }
    }
    return offset;
}

GlSamplerState ChooseGlSamplerState(int32 filter, int32 clamp, bool mipmapped, float lodBias) {
    GlSamplerState state;
    state.mWrap = clamp == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    if (filter < kGlFilterBilinear || filter > kGlFilterTrilinearAnisotropic) return state;  // NONE, POINT
    if (!mipmapped) {
        state.mMinFilter = state.mMagFilter = GL_LINEAR;
        return state;
    }
    if (lodBias - std::floor(lodBias) > 0.000001f) {
        if (filter == kGlFilterBilinear) filter = kGlFilterTrilinear;
        if (filter == kGlFilterBilinearAnisotropic) filter = kGlFilterTrilinearAnisotropic;
    }
    const bool trilinear = filter == kGlFilterTrilinear || filter == kGlFilterTrilinearAnisotropic;
    state.mMinFilter = trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    state.mMagFilter = GL_LINEAR;
    if (filter >= kGlFilterBilinearAnisotropic) state.mAnisotropy = 4.0f;
    return state;
}

bool MapGlTextureFormat(int32 code, GlTextureFormat& out) {
    switch (code) {
    case 0: out = {GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 4}; return true;
    case 1: out = {GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 4}; return true;
    case 2: out = {GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 8}; return true;
    case 3: out = {GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 8}; return true;
    case 10: out = {GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 32}; return true;
    case 11: out = {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8}; return true;
    case 12: out = {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8}; return true;
    case 14: out = {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16}; return true;
    case 15: out = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32}; return true;
    case 16: out = {GL_RGBA, GL_RGBA, GL_HALF_FLOAT_OES, 64}; return true;
    case 17: out = {GL_RGB, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 2}; return true;
    case 18: out = {GL_RGBA, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 2}; return true;
    case 19: out = {GL_RGB, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 4}; return true;
    case 20: out = {GL_RGBA, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 4}; return true;
    default: out = {}; return false;
    }
}

uint64 GlTextureLevelBytes(int32 code, int32 width, int32 height) {
    constexpr int32 kGlLargestSide = 1 << 16;
    GlTextureFormat format;
    if (!MapGlTextureFormat(code, format) || width <= 0 || height <= 0 || width > kGlLargestSide ||
        height > kGlLargestSide)
        return 0;
    const uint64 w = uint64(width), h = uint64(height);
    if (code <= 3) {
        const uint64 blockBytes = code <= 1 ? 8 : 16;
        return ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
    }
    if (code >= 17) {
        const bool twoBits = code <= 18;
        const uint64 paddedWidth = std::max<uint64>(w, twoBits ? 16 : 8);
        const uint64 paddedHeight = std::max<uint64>(h, 8);
        return paddedWidth * paddedHeight * format.mBitsPerPixel / 8;
    }
    return w * h * format.mBitsPerPixel / 8;
}
