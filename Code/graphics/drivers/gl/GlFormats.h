#pragma once
// Pure translations from the engine's resource settings to OpenGL ES 2
// state: vertex format words to vertex attributes, texture settings to
// sampler state. No GL context is needed.
#include "Base/Types.h"
#include "graphics/drivers/gl/GlApi.h"

// Fixed attribute indices; the shader linker binds the semantic names to them.
enum GlAttributeIndex : uint32 {
    kGlAttribPosition = 0,
    kGlAttribNormal = 1,
    kGlAttribTangent = 2,
    kGlAttribBinormal = 3,
    kGlAttribColor0 = 4,
    kGlAttribColor1 = 5,
    kGlAttribBlendWeight = 6,
    kGlAttribBlendIndices = 7,
    kGlAttribTexCoord0 = 8,  // TEXCOORD0..7 are 8..15
    kGlAttribCount = 16,
};

struct GlVertexAttribute {
    uint32 mIndex = 0;
    int32 mComponents = 0;
    GLenum mType = 0;
    bool mNormalised = false;
    uint32 mOffset = 0;  // bytes from the vertex's start
};

// The attributes of a vertex format word in their order within the vertex;
// bindingIndex (0-7) chooses where the four-float 0x20000 component goes
// (COLOR0, COLOR1, then TEXCOORD1..6). Within one group (position, normal,
// TEXCOORD0, TEXCOORD1, TEXCOORD2) only one of its listed values counts; any
// other combination adds nothing for that group. Answers the vertex size.
uint32 DescribeGlVertexFormat(uint32 format, uint32 bindingIndex, GlVertexAttribute (&out)[kGlAttribCount],
                              uint32& count);

// Texture filter settings (the texture's mFilter) and clamp modes.
enum GlTextureFilter : int32 {
    kGlFilterNone = 0,
    kGlFilterPoint = 1,
    kGlFilterBilinear = 2,
    kGlFilterTrilinear = 3,
    kGlFilterBilinearAnisotropic = 4,
    kGlFilterTrilinearAnisotropic = 5,
};

struct GlSamplerState {
    GLenum mMinFilter = GL_NEAREST;
    GLenum mMagFilter = GL_NEAREST;
    GLenum mWrap = GL_REPEAT;
    float mAnisotropy = 1.0f;
};

// GL has no level-of-detail bias: a bias with a fractional part asks for
// blending between levels, so bilinear filters of a mipmapped texture turn
// trilinear. clamp 1 clamps to the edge, anything else repeats.
GlSamplerState ChooseGlSamplerState(int32 filter, int32 clamp, bool mipmapped, float lodBias);

// A texture format code in GL terms. Compressed formats have mType 0 and
// the compressed format in mFormat. Code 10 is stored blue, green, red,
// alpha and goes up as GL_BGRA_EXT; code 15 (two 16-bit channels) keeps its
// four bytes as RGBA8 and code 16 (four half floats) goes up as half-float
// RGBA. Codes without a GL form (4-9, 13, anything unknown) answer false.
struct GlTextureFormat {
    GLenum mInternalFormat = 0;
    GLenum mFormat = 0;
    GLenum mType = 0;
    uint32 mBitsPerPixel = 0;
    bool IsCompressed() const { return mType == 0; }
};
bool MapGlTextureFormat(int32 code, GlTextureFormat& out);

// Bytes GL reads for one level of width x height (rows packed, no padding;
// blocks of compressed formats rounded up, PVRTC's minimum sizes applied);
// 0 for an unknown code or a size that is not positive or too large.
uint64 GlTextureLevelBytes(int32 code, int32 width, int32 height);
