#include "graphics/drivers/gl/GlTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "graphics/drivers/gl/GlDriver.h"
#include "graphics/drivers/gl/GlFormats.h"
#include "graphics/resources/images/Bitmap.h"
#include "graphics/resources/textures/Texture.h"
#include "graphics/resources/textures/TextureTypes.h"

namespace gltexturetest {

// Texture levels made in memory: the chain of one face, smallest first,
// halving down from width x height, each level filled by the caller.
struct GlTestLevels {
    std::vector<std::vector<uint8>> mBytes;
    Array<TextureLevel> mLevels;

    void Add(uint32 face, uint32 width, uint32 height, std::vector<uint8> bytes) {
        mBytes.push_back(std::move(bytes));
        TextureLevel level;
        level.face = face;
        level.width = width;
        level.height = height;
        level.data = mBytes.back().data();
        level.size = uint32(mBytes.back().size());
        mLevels.PushBack(level);
    }
    void Finish() {
        // The vectors may have moved while growing: point the levels again.
        for (uint32 i = 0; i < mLevels.Size(); ++i) mLevels[i].data = mBytes[i].data();
    }
};

void SetUpGlTestTexture(Texture& texture, int32 code, uint16 width, uint16 height, uint8 levels) {
    texture.mFormat = int8(code);
    texture.mWidth = width;
    texture.mHeight = height;
    texture.mResidentLevels = levels;
    texture.mEnableStreaming = false;
    texture.mEnableMips = levels > 1;
    texture.mFilter = TF_POINT;
    texture.mClamp = TC_CLAMP;
}

// A 4 x 4 texture drawn over a 4 x 4 pbuffer, texel centre on pixel centre,
// with a program of the test's own (the driver's programs are not built yet).
class GlTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplaySettings settings;
        settings.mWidth = 4;
        settings.mHeight = 4;
        settings.mWindowed = true;
        if (!mDriver.Init(settings)) GTEST_SKIP() << "no EGL device can be opened on this machine";
    }

    template <typename F>
    void Fetch(F& function, const char* name) {
        function = reinterpret_cast<F>(GetGlApi().eglGetProcAddress(name));
        ASSERT_NE(function, nullptr) << name;
    }

    // Draws the texture over the whole target and reads it back (B, G, R, A,
    // top row first).
    void DrawTexture(const GlTexture& texture, Bitmap& image) {
        PFNGLCREATESHADERPROC createShader;
        PFNGLSHADERSOURCEPROC shaderSource;
        PFNGLCOMPILESHADERPROC compileShader;
        PFNGLCREATEPROGRAMPROC createProgram;
        PFNGLATTACHSHADERPROC attachShader;
        PFNGLBINDATTRIBLOCATIONPROC bindAttrib;
        PFNGLLINKPROGRAMPROC linkProgram;
        PFNGLGETPROGRAMIVPROC getProgram;
        PFNGLUSEPROGRAMPROC useProgram;
        PFNGLGETUNIFORMLOCATIONPROC uniformLocation;
        PFNGLUNIFORM1IPROC uniform1i;
        PFNGLVERTEXATTRIBPOINTERPROC attribPointer;
        PFNGLENABLEVERTEXATTRIBARRAYPROC enableAttrib;
        PFNGLDISABLEVERTEXATTRIBARRAYPROC disableAttrib;
        PFNGLDRAWARRAYSPROC drawArrays;
        PFNGLDELETEPROGRAMPROC deleteProgram;
        PFNGLDELETESHADERPROC deleteShader;
        Fetch(createShader, "glCreateShader");
        Fetch(shaderSource, "glShaderSource");
        Fetch(compileShader, "glCompileShader");
        Fetch(createProgram, "glCreateProgram");
        Fetch(attachShader, "glAttachShader");
        Fetch(bindAttrib, "glBindAttribLocation");
        Fetch(linkProgram, "glLinkProgram");
        Fetch(getProgram, "glGetProgramiv");
        Fetch(useProgram, "glUseProgram");
        Fetch(uniformLocation, "glGetUniformLocation");
        Fetch(uniform1i, "glUniform1i");
        Fetch(attribPointer, "glVertexAttribPointer");
        Fetch(enableAttrib, "glEnableVertexAttribArray");
        Fetch(disableAttrib, "glDisableVertexAttribArray");
        Fetch(drawArrays, "glDrawArrays");
        Fetch(deleteProgram, "glDeleteProgram");
        Fetch(deleteShader, "glDeleteShader");

        const char* vertexText =
            "attribute vec2 aPos; varying vec2 vUv;\n"
            "void main() { vUv = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, 1.0); }\n";
        const char* fragmentText =
            "precision mediump float; varying vec2 vUv; uniform sampler2D uTex;\n"
            "void main() { gl_FragColor = texture2D(uTex, vUv); }\n";
        const GLuint vs = createShader(GL_VERTEX_SHADER), fs = createShader(GL_FRAGMENT_SHADER);
        shaderSource(vs, 1, &vertexText, nullptr);
        shaderSource(fs, 1, &fragmentText, nullptr);
        compileShader(vs);
        compileShader(fs);
        const GLuint program = createProgram();
        attachShader(program, vs);
        attachShader(program, fs);
        bindAttrib(program, 0, "aPos");
        linkProgram(program);
        GLint linked = 0;
        getProgram(program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE);

        GlApi& gl = GetGlApi();
        if (gl.glBindVertexArrayOES) gl.glBindVertexArrayOES(0);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE})
            gl.glDisable(cap);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glViewport(0, 0, 4, 4);
        mDriver.Clear(kGlClearColor, PackBgra(9, 9, 9, 9));
        useProgram(program);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, texture.GetName());
        uniform1i(uniformLocation(program, "uTex"), 0);
        static const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        attribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
        enableAttrib(0);
        drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        disableAttrib(0);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        useProgram(0);
        deleteProgram(program);
        deleteShader(vs);
        deleteShader(fs);
        mDriver.ReadBackBuffer(image);
        ASSERT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
    }

    GlDriver mDriver;
};

struct GlTexelCase {
    const char* name;
    int32 code;
    uint32 bytesPerTexel;
    // The stored bytes of texel i and what it must read back as.
    void (*make)(uint32 i, uint8* stored, uint8 (&bgra)[4]);
};

// Texel i of the image (top row first) is texel (3 - y) * 4 + x of the data:
// GL's first row is the bottom one.
uint32 GlStoredTexelOf(uint32 pixel) { return (3 - pixel / 4) * 4 + pixel % 4; }

TEST_F(GlTextureTest, UncompressedTexelsReadBackInTheirStoredOrder) {
    const GlTexelCase cases[] = {
        {"code 10 is stored blue, green, red, alpha", 10, 4,
         [](uint32 i, uint8* s, uint8(&e)[4]) {
             const uint8 b = uint8(i * 16), g = uint8(255 - i * 16), r = uint8(i * 7 + 3), a = uint8(200 - i);
             s[0] = b, s[1] = g, s[2] = r, s[3] = a;
             e[0] = b, e[1] = g, e[2] = r, e[3] = a;
         }},
        {"code 15 keeps its four bytes (two 16-bit channels as RGBA8)", 15, 4,
         [](uint32 i, uint8* s, uint8(&e)[4]) {
             const uint8 lo0 = uint8(i * 5), hi0 = uint8(250 - i), lo1 = uint8(i * 13 + 1), hi1 = uint8(17 + i);
             s[0] = lo0, s[1] = hi0, s[2] = lo1, s[3] = hi1;
             e[0] = lo1, e[1] = hi0, e[2] = lo0, e[3] = hi1;
         }},
        {"code 16 goes up as half floats (0, 1 and 0.5 kept)", 16, 8,
         [](uint32 i, uint8* s, uint8(&e)[4]) {
             // Half floats little-endian: 0 = 0x0000, 1 = 0x3C00, 0.5 = 0x3800.
             const uint16 values[3] = {0x0000, 0x3C00, 0x3800};
             const uint8 expect[3] = {0, 255, 128};
             const uint32 r = i % 3, g = (i + 1) % 3, b = (i + 2) % 3;
             const uint16 channels[4] = {values[r], values[g], values[b], 0x3C00};
             for (uint32 c = 0; c < 4; ++c) s[c * 2] = uint8(channels[c] & 0xFF), s[c * 2 + 1] = uint8(channels[c] >> 8);
             e[0] = expect[b], e[1] = expect[g], e[2] = expect[r], e[3] = 255;
         }},
    };
    for (const GlTexelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture;
        SetUpGlTestTexture(texture, c.code, 4, 4, 1);
        GlTestLevels levels;
        std::vector<uint8> bytes(16 * c.bytesPerTexel);
        uint8 expected[16][4];
        for (uint32 i = 0; i < 16; ++i) c.make(i, &bytes[i * c.bytesPerTexel], expected[i]);
        levels.Add(0, 4, 4, bytes);
        levels.Finish();
        GlTexture gl;
        ASSERT_EQ(gl.Upload(texture, levels.mLevels), kGlUploadDone);
        Bitmap image;
        DrawTexture(gl, image);
        ASSERT_EQ(image.GetPixelCount(), 16u);
        for (uint32 p = 0; p < 16; ++p) {
            const uint8* e = expected[GlStoredTexelOf(p)];
            const uint32 pixel = image.mPixels8[p];
            for (uint32 ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(int32((pixel >> (ch * 8)) & 0xFF), int32(e[ch]), 1) << "pixel " << p << " channel " << ch;
        }
    }
}

// One DXT1 block of pure red (index 0) and pure blue (index 1) texels, drawn
// through the S3TC extension and decompressed when the context lacks it.
TEST_F(GlTextureTest, Dxt1ReadsBackTheSameWithAndWithoutS3tc) {
    // Colour 0 = red 565 (0xF800), colour 1 = blue (0x001F): four-colour mode.
    // Rows (2 bits a texel, first texel lowest): red, blue, red blue red blue,
    // blue red blue red.
    const std::vector<uint8> block = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0x44, 0x11};
    const bool blueTexel[16] = {false, false, false, false, true, true, true, true,
                                false, true,  false, true,  true, false, true, false};
    GlApi& api = GetGlApi();
    const bool hadS3tc = api.mHasS3tc;
    for (const bool useS3tc : {true, false}) {
        if (useS3tc && !hadS3tc) continue;
        SCOPED_TRACE(useS3tc ? "through S3TC" : "decompressed");
        api.mHasS3tc = useS3tc;
        Texture texture;
        SetUpGlTestTexture(texture, 1, 4, 4, 1);
        GlTestLevels levels;
        levels.Add(0, 4, 4, block);
        levels.Finish();
        GlTexture gl;
        const GlUploadResult result = gl.Upload(texture, levels.mLevels);
        api.mHasS3tc = hadS3tc;
        ASSERT_EQ(result, kGlUploadDone);
        Bitmap image;
        DrawTexture(gl, image);
        ASSERT_EQ(image.GetPixelCount(), 16u);
        for (uint32 p = 0; p < 16; ++p) {
            const uint32 want = blueTexel[GlStoredTexelOf(p)] ? PackBgra(255, 0, 0, 255) : PackBgra(0, 0, 255, 255);
            EXPECT_EQ(image.mPixels8[p], want) << "pixel " << p;
        }
    }
}

// Refused uploads leave no GL texture and say why.
TEST_F(GlTextureTest, RefusedUploadsMakeNoTexture) {
    struct RefusalCase {
        const char* name;
        int32 code;
        uint32 width, height, storedBytes;
        bool volume;
        GlUploadResult result;
    };
    const RefusalCase cases[] = {
        {"code 4", 4, 4, 4, 8, false, kGlUploadNoFormat},
        {"code 9", 9, 4, 4, 16, false, kGlUploadNoFormat},
        {"code 13", 13, 4, 4, 32, false, kGlUploadNoFormat},
        {"a level one byte short", 10, 4, 4, 63, false, kGlUploadBadLevels},
        {"a level one byte long", 10, 4, 4, 65, false, kGlUploadBadLevels},
        {"a DXT level of a bigger block count", 0, 4, 4, 16, false, kGlUploadBadLevels},
        {"a volume", 10, 4, 4, 64, true, kGlUploadVolume},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeTexture volume;
        Texture plain;
        Texture& texture = c.volume ? static_cast<Texture&>(volume) : plain;
        SetUpGlTestTexture(texture, c.code, uint16(c.width), uint16(c.height), 1);
        GlTestLevels levels;
        levels.Add(0, c.width, c.height, std::vector<uint8>(c.storedBytes, 0x7F));
        levels.Finish();
        GlTexture gl;
        EXPECT_EQ(gl.Upload(texture, levels.mLevels), c.result);
        EXPECT_EQ(gl.GetName(), 0u);
    }
}

// A mipmapped bilinear texture turns trilinear with a fractional bias; a
// single level never gets a mipmap filter.
TEST_F(GlTextureTest, SamplerStateReachesTheGlTexture) {
    PFNGLGETTEXPARAMETERIVPROC getTexParameter;
    Fetch(getTexParameter, "glGetTexParameteriv");
    struct SamplerCase {
        const char* name;
        uint8 levels;
        int32 clamp;
        float bias;
        GLint minFilter, wrap;
    };
    const SamplerCase cases[] = {
        {"bias 0.5 on three levels", 3, TC_CLAMP, 0.5f, GL_LINEAR_MIPMAP_LINEAR, GL_CLAMP_TO_EDGE},
        {"bias 2.0 on three levels", 3, TC_WRAP, 2.0f, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT},
        {"bias 0.5 on one level", 1, 7, 0.5f, GL_LINEAR, GL_REPEAT},
    };
    for (const SamplerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture;
        SetUpGlTestTexture(texture, 10, 4, 4, c.levels);
        texture.mFilter = TF_BILINEAR;
        texture.mClamp = c.clamp;
        GlTestLevels levels;
        for (uint32 side = 4 >> (c.levels - 1); side <= 4; side *= 2)
            levels.Add(0, side, side, std::vector<uint8>(side * side * 4, 0x40));
        levels.Finish();
        GlTexture gl;
        ASSERT_EQ(gl.Upload(texture, levels.mLevels), kGlUploadDone);
        gl.SetLodBias(texture, c.bias);
        GlApi& api = GetGlApi();
        api.glBindTexture(GL_TEXTURE_2D, gl.GetName());
        GLint minFilter = 0, wrap = 0;
        getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        api.glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(minFilter, c.minFilter);
        EXPECT_EQ(wrap, c.wrap);
    }
}

// On a device whose largest side is 2 a 4 x 4 chain of three levels keeps
// two, its 2 x 2 level becoming level 0; a single 4 x 4 level is refused.
TEST_F(GlTextureTest, LevelsAboveTheLargestSideAreLeftOut) {
    struct GlSideLimitReset {
        ~GlSideLimitReset() { GlTexture::SetSideLimit(0); }
    } reset;
    GlTexture::SetSideLimit(2);
    Texture texture;
    SetUpGlTestTexture(texture, 10, 4, 4, 3);
    GlTestLevels levels;
    levels.Add(0, 1, 1, {0, 0, 0, 255});
    // 2 x 2: blue, green (bottom row), red, white (top row); stored B, G, R, A.
    levels.Add(0, 2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    levels.Add(0, 4, 4, std::vector<uint8>(64, 77));
    levels.Finish();
    GlTexture gl;
    ASSERT_EQ(gl.Upload(texture, levels.mLevels), kGlUploadDone);
    EXPECT_EQ(gl.GetLevelCount(), 2u);
    EXPECT_EQ(gl.GetMemorySize(), 20u);
    Bitmap image;
    DrawTexture(gl, image);
    ASSERT_EQ(image.GetPixelCount(), 16u);
    // Point sampling: each texel covers 2 x 2 pixels; the image's top rows
    // show the texture's second row.
    const uint32 quadrant[4] = {PackBgra(0, 0, 255, 255), PackBgra(255, 255, 255, 255), PackBgra(255, 0, 0, 255),
                                PackBgra(0, 255, 0, 255)};
    for (uint32 p = 0; p < 16; ++p)
        EXPECT_EQ(image.mPixels8[p], quadrant[(p / 8) * 2 + (p % 4) / 2]) << "pixel " << p;

    Texture single;
    SetUpGlTestTexture(single, 10, 4, 4, 1);
    GlTestLevels top;
    top.Add(0, 4, 4, std::vector<uint8>(64, 77));
    top.Finish();
    GlTexture refused;
    EXPECT_EQ(refused.Upload(single, top.mLevels), kGlUploadTooLarge);
    EXPECT_EQ(refused.GetName(), 0u);
}

// A cube map goes up as six chains, +X first, on the cube-map target; a
// cube map with one face's levels only is refused.
TEST_F(GlTextureTest, CubeMapsUploadSixFaces) {
    CubeMap cube;
    SetUpGlTestTexture(cube, 10, 2, 2, 2);
    GlTestLevels levels;
    for (uint32 face = 0; face < 6; ++face) {
        levels.Add(face, 1, 1, std::vector<uint8>(4, uint8(face * 40)));
        levels.Add(face, 2, 2, std::vector<uint8>(16, uint8(face * 40 + 1)));
    }
    levels.Finish();
    GlTexture gl;
    GetGlApi().glGetError();
    ASSERT_EQ(gl.Upload(cube, levels.mLevels), kGlUploadDone);
    EXPECT_EQ(gl.GetTarget(), GLenum(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(gl.GetLevelCount(), 2u);
    EXPECT_EQ(gl.GetMemorySize(), 6u * 20u);
    EXPECT_EQ(GetGlApi().glGetError(), GLenum(GL_NO_ERROR));

    GlTestLevels oneFace;
    oneFace.Add(0, 1, 1, std::vector<uint8>(4, 0));
    oneFace.Add(0, 2, 2, std::vector<uint8>(16, 0));
    oneFace.Finish();
    GlTexture refused;
    EXPECT_EQ(refused.Upload(cube, oneFace.mLevels), kGlUploadBadLevels);
    EXPECT_EQ(refused.GetName(), 0u);
}

// Level lists checked against GL's sizes without a context.
TEST(GlTextureLevels, ChainsMustHalveWithGlByteCounts) {
    struct LevelCase {
        const char* name;
        int32 code;
        uint32 faces;
        std::vector<std::array<uint32, 4>> levels;  // face, width, height, bytes (smallest first)
        GlUploadResult result;
    };
    const LevelCase cases[] = {
        {"a full 4 x 2 chain", 10, 1, {{0, 1, 1, 4}, {0, 2, 1, 8}, {0, 4, 2, 32}}, kGlUploadDone},
        {"a chain stored largest first", 10, 1, {{0, 4, 2, 32}, {0, 2, 1, 8}, {0, 1, 1, 4}}, kGlUploadBadLevels},
        {"a skipped level", 10, 1, {{0, 1, 1, 4}, {0, 4, 2, 32}}, kGlUploadBadLevels},
        {"DXT5 levels below a block keep a whole block", 3, 1, {{0, 1, 1, 16}, {0, 2, 2, 16}, {0, 4, 4, 16}},
         kGlUploadDone},
        {"two faces of a cube left out", 11, 6, {{0, 2, 2, 4}, {1, 2, 2, 4}}, kGlUploadBadLevels},
        {"faces out of order", 11, 2, {{1, 2, 2, 4}, {0, 2, 2, 4}}, kGlUploadBadLevels},
        {"no levels", 10, 1, {}, kGlUploadBadLevels},
        {"code 7", 7, 1, {{0, 4, 4, 16}}, kGlUploadNoFormat},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8> bytes(64, 0);
        Array<TextureLevel> levels;
        uint32 topWidth = 0, topHeight = 0;
        for (const auto& l : c.levels) {
            TextureLevel level;
            level.face = l[0];
            level.width = l[1];
            level.height = l[2];
            level.size = l[3];
            level.data = bytes.data();
            levels.PushBack(level);
            topWidth = std::max(topWidth, l[1]);
            topHeight = std::max(topHeight, l[2]);
        }
        EXPECT_EQ(CheckGlTextureLevels(c.code, c.faces, topWidth, topHeight, levels), c.result);
    }
}

TEST(GlRenderTarget, SizesFollowTheRuleShiftAndLimits) {
    struct SizeCase {
        const char* name;
        int32 type, rule;
        uint32 width, height;
        int32 shift;
        uint32 wantWidth, wantHeight;
    };
    const SizeCase cases[] = {
        {"screen space takes the back buffer", TT_DEFAULT, TS_SCREEN_SPACE, 256, 256, 0, 1280, 720},
        {"a shadow map is at most 1024", TT_SHADOW_MAP, TS_EXPLICIT, 4096, 4096, 0, 1024, 1024},
        {"an omni shadow map ignores the back buffer", TT_OMNI_SHADOW_MAP, TS_EXPLICIT, 1024, 1024, 0, 1024, 1024},
        {"sides below 9 become 8", TT_DEFAULT, TS_EXPLICIT, 3, 8, 0, 8, 8},
        {"other targets stay within the back buffer", TT_HDR, TS_EXPLICIT, 2048, 2048, 0, 1280, 720},
        {"a shift halves per step", TT_DEFAULT, TS_SCREEN_SPACE, 0, 0, -2, 320, 180},
        {"halving stops once both sides are 64 or less", TT_DEFAULT, TS_EXPLICIT, 128, 32, -5, 64, 16},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32 width = 0, height = 0;
        ChooseGlRenderTargetSize(c.type, c.rule, c.width, c.height, c.shift, 1280, 720, width, height);
        EXPECT_EQ(width, c.wantWidth);
        EXPECT_EQ(height, c.wantHeight);
    }
}

TEST(GlRenderTarget, TypesMapToGlStorage) {
    GlTextureFormat format;
    ASSERT_TRUE(MapGlTargetFormat(TT_SINGLE_FLOATING_POINT, format));
    EXPECT_EQ(format.mType, GLenum(GL_FLOAT));
    for (int32 type : {TT_SHADOW_MAP, TT_OMNI_SHADOW_MAP, TT_DEPTH}) {
        ASSERT_TRUE(MapGlTargetFormat(type, format)) << type;
        EXPECT_EQ(format.mInternalFormat, GLenum(GL_DEPTH_COMPONENT16)) << type;
    }
    for (int32 type : {TT_DEFAULT, TT_FRAME, TT_FLOATING_POINT, TT_HDR, TT_GBUFFER, TT_CPARTICLE_BUFFER, TT_AUX_LO,
                       TT_AUX_HI, TT_AUX_HALF}) {
        ASSERT_TRUE(MapGlTargetFormat(type, format)) << type;
        EXPECT_EQ(format.mFormat, GLenum(GL_RGBA)) << type;
        EXPECT_EQ(format.mType, GLenum(GL_UNSIGNED_BYTE)) << type;
    }
    EXPECT_FALSE(MapGlTargetFormat(TT_VSDCT, format));
    EXPECT_FALSE(MapGlTargetFormat(14, format));
}

}  // namespace gltexturetest
