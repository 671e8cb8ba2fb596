#include "graphics/drivers/gl/GlFormats.h"

#include <gtest/gtest.h>

#include <vector>

namespace glformatstest {

struct ExpectedGlAttribute {
    uint32 index;
    int32 components;
    GLenum type;
    bool normalised;
    uint32 offset;
};

struct GlVertexFormatCase {
    const char* name;
    uint32 format;
    uint32 binding;
    uint32 stride;
    std::vector<ExpectedGlAttribute> attributes;
};

TEST(GlVertexFormat, FormatWordsGiveAttributesAndStride) {
    const GlVertexFormatCase cases[] = {
        {"position, byte normal/tangent/binormal, half uv4",
         0x100071,
         0,
         32,
         {{0, 3, GL_FLOAT, false, 0},
          {1, 4, GL_UNSIGNED_BYTE, true, 12},
          {2, 4, GL_UNSIGNED_BYTE, true, 16},
          {3, 4, GL_UNSIGNED_BYTE, true, 20},
          {8, 4, GL_HALF_FLOAT_OES, false, 24}}},
        {"binding component on binding 2 is TEXCOORD1", 0x20000, 2, 16, {{9, 4, GL_FLOAT, false, 0}}},
        {"binding component on binding 0 is COLOR0", 0x20000, 0, 16, {{4, 4, GL_FLOAT, false, 0}}},
        {"2D position, colour, float uv, skinning",
         0x2 | 0x80 | 0x200 | 0x8000 | 0x10000,
         0,
         28,
         {{0, 2, GL_FLOAT, false, 0},
          {4, 4, GL_UNSIGNED_BYTE, true, 8},
          {8, 2, GL_FLOAT, false, 12},
          {7, 4, GL_UNSIGNED_BYTE, false, 20},
          {6, 4, GL_UNSIGNED_BYTE, true, 24}}},
        {"float normal and three-float TEXCOORD1",
         0x4 | 0x08 | 0x400000,
         0,
         44,
         {{0, 4, GL_FLOAT, false, 0}, {1, 4, GL_FLOAT, false, 16}, {9, 3, GL_FLOAT, false, 32}}},
        {"two TEXCOORD0 bits and position 3 add nothing", 0x3 | 0x200 | 0x1000 | 0x4000, 0, 4,
         {{10, 2, GL_HALF_FLOAT_OES, false, 0}}},
        {"bits 23 and 24 bind nothing", 0x1800000, 0, 0, {}},
    };
    for (const GlVertexFormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        GlVertexAttribute attributes[kGlAttribCount];
        uint32 count = 99;
        EXPECT_EQ(DescribeGlVertexFormat(c.format, c.binding, attributes, count), c.stride);
        ASSERT_EQ(count, c.attributes.size());
        for (uint32 i = 0; i < count; ++i) {
            EXPECT_EQ(attributes[i].mIndex, c.attributes[i].index) << "attribute " << i;
            EXPECT_EQ(attributes[i].mComponents, c.attributes[i].components) << "attribute " << i;
            EXPECT_EQ(attributes[i].mType, c.attributes[i].type) << "attribute " << i;
            EXPECT_EQ(attributes[i].mNormalised, c.attributes[i].normalised) << "attribute " << i;
            EXPECT_EQ(attributes[i].mOffset, c.attributes[i].offset) << "attribute " << i;
        }
    }
}

TEST(GlSamplerState, FilterBiasMipsAndClamp) {
    struct Case {
        int32 filter;
        int32 clamp;
        bool mips;
        float bias;
        GLenum min;
        GLenum mag;
        GLenum wrap;
        float anisotropy;
    };
    const Case cases[] = {
        {kGlFilterBilinear, 0, true, 0.5f, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 1.0f},
        {kGlFilterBilinear, 0, true, 2.0f, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, 1.0f},
        {kGlFilterBilinear, 1, false, 0.5f, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 1.0f},
        {kGlFilterTrilinear, 1, true, 0.0f, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 1.0f},
        {kGlFilterBilinearAnisotropic, 0, true, -0.25f, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 4.0f},
        {kGlFilterBilinearAnisotropic, 0, true, 0.0f, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, 4.0f},
        {kGlFilterTrilinearAnisotropic, 0, false, 0.0f, GL_LINEAR, GL_LINEAR, GL_REPEAT, 1.0f},
        {kGlFilterPoint, 2, true, 0.5f, GL_NEAREST, GL_NEAREST, GL_REPEAT, 1.0f},
        {kGlFilterNone, 1, true, 0.0f, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, 1.0f},
    };
    for (const Case& c : cases) {
        const GlSamplerState state = ChooseGlSamplerState(c.filter, c.clamp, c.mips, c.bias);
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " clamp " << c.clamp << " mips " << c.mips
                                        << " bias " << c.bias);
        EXPECT_EQ(state.mMinFilter, c.min);
        EXPECT_EQ(state.mMagFilter, c.mag);
        EXPECT_EQ(state.mWrap, c.wrap);
        EXPECT_FLOAT_EQ(state.mAnisotropy, c.anisotropy);
    }
}

}  // namespace glformatstest

namespace glformatstest {

TEST(GlTextureFormat, CodesMapOrAreRefused) {
    GlTextureFormat format;
    ASSERT_TRUE(MapGlTextureFormat(10, format));  // stored B, G, R, A
    EXPECT_EQ(format.mInternalFormat, GLenum(GL_BGRA_EXT));
    EXPECT_EQ(format.mFormat, GLenum(GL_BGRA_EXT));
    EXPECT_EQ(format.mType, GLenum(GL_UNSIGNED_BYTE));
    ASSERT_TRUE(MapGlTextureFormat(3, format));
    EXPECT_TRUE(format.IsCompressed());
    EXPECT_EQ(format.mFormat, GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    ASSERT_TRUE(MapGlTextureFormat(15, format));  // all four bytes kept
    EXPECT_EQ(format.mFormat, GLenum(GL_RGBA));
    EXPECT_EQ(format.mType, GLenum(GL_UNSIGNED_BYTE));
    ASSERT_TRUE(MapGlTextureFormat(16, format));  // half floats, not bytes
    EXPECT_EQ(format.mType, GLenum(GL_HALF_FLOAT_OES));
    for (int32 code : {4, 5, 6, 7, 8, 9, 13, 21, -1, 127}) EXPECT_FALSE(MapGlTextureFormat(code, format)) << code;
}

TEST(GlTextureFormat, LevelBytesFollowGlSizes) {
    struct Case {
        int32 code, width, height;
        uint64 bytes;
    };
    const Case cases[] = {
        {0, 4, 4, 8},         {0, 1, 1, 8},          {1, 5, 4, 16},        {3, 8, 8, 64},
        {2, 2, 2, 16},        {10, 3, 2, 24},        {11, 3, 3, 9},        {14, 3, 1, 6},
        {15, 2, 2, 16},       {16, 2, 2, 32},        {17, 8, 8, 32},       {19, 4, 4, 32},
        {20, 16, 16, 128},    {18, 32, 8, 64},       {10, 0, 4, 0},        {10, 4, -1, 0},
        {13, 4, 4, 0},        {10, 1 << 17, 1, 0},   {3, 65536, 65536, uint64(16384) * 16384 * 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlTextureLevelBytes(c.code, c.width, c.height), c.bytes)
            << "code " << c.code << " " << c.width << " x " << c.height;
}

}  // namespace glformatstest
