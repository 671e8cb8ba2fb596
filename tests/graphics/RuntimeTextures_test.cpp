#include <gtest/gtest.h>

#include "graphics/DisplaySettings.h"
#include "graphics/resources/textures/TextureTypes.h"

namespace {

Array<TextureFrame> MakeRuntimeFrames(std::initializer_list<float> times, std::initializer_list<uint32> numbers = {}) {
    Array<TextureFrame> frames;
    for (float t : times) {
        TextureFrame frame;
        frame.mTime = t;
        frames.PushBack(frame);
    }
    size_t i = 0;
    for (uint32 n : numbers) frames[i++].mNumFrames = n;
    return frames;
}

struct FrameChoiceCase {
    const char* name;
    Array<TextureFrame> frames;
    float time, timeScale;
    bool useFrameRate;
    float frameRate, crossFade;
    int32 current, next;
    float blend;
};

TEST(RuntimeTextures, FrameChoiceFollowsTimeOrFrameNumbers) {
    const FrameChoiceCase cases[] = {
        // Starts 0, 0.25, 0.5 (index / 4): third frame, blend (1 - 0.6) / (1 - 0.5).
        {"spread starts", MakeRuntimeFrames({0, 0, 0}), 0.6f, 1.0f, false, 24.0f, 0.5f, 2, 0, 0.8f},
        {"wrapped time", MakeRuntimeFrames({0, 0.5f}), 2.25f, 1.0f, false, 24.0f, 1.0f, 0, 1, 0.5f},
        {"cross-fade off", MakeRuntimeFrames({0, 0.5f}), 2.25f, 1.0f, false, 24.0f, 0.0f, 0, 1, 0.0f},
        {"time scale", MakeRuntimeFrames({0, 0.5f}), 0.3f, 2.0f, false, 24.0f, 0.0f, 1, 0, 0.0f},
        // Frames of 2 and 3 numbers at 10 fps: k = 2 is the second frame.
        {"frame rate", MakeRuntimeFrames({0, 0}, {2, 3}), 0.25f, 1.0f, true, 10.0f, 1.0f, 1, 0, 0.0f},
        {"frame rate wraps", MakeRuntimeFrames({0, 0}, {2, 3}), 0.55f, 1.0f, true, 10.0f, 0.0f, 0, 1, 0.0f},
        // Nothing to count by: frame 0, no division by zero.
        {"no frame numbers", MakeRuntimeFrames({0, 0}), 3.0f, 1.0f, true, 10.0f, 0.0f, 0, 1, 0.0f},
        {"zero rate", MakeRuntimeFrames({0, 0}, {2, 3}), 3.0f, 1.0f, true, 0.0f, 0.0f, 0, 1, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextureFrameChoice choice;
        ASSERT_TRUE(ChooseTextureFrames(c.frames, c.time, c.timeScale, c.useFrameRate, c.frameRate, c.crossFade,
                                        choice));
        EXPECT_EQ(choice.mCurrent, c.current);
        EXPECT_EQ(choice.mNext, c.next);
        EXPECT_NEAR(choice.mBlend, c.blend, 1e-5f);
    }
}

TEST(RuntimeTextures, FewerThanTwoFramesChooseNothingAndKeepTheCallersHandle) {
    AnimatedTexture texture;
    texture.mFrames = MakeRuntimeFrames({0});
    texture.mCrossFadeRatio = 1.0f;
    TextureFrameChoice choice;
    EXPECT_FALSE(ChooseTextureFrames(texture.mFrames, 0.5f, 1.0f, false, 24.0f, 1.0f, choice));
    RenamedRes a, b;
    float blend = 7.0f;
    texture.GetBlendFrames(0.5f, a, b, blend);
    EXPECT_EQ(blend, 0.0f);
    EXPECT_EQ(b.GetType(), nullptr);
    EXPECT_EQ(texture.GetLoadPriority(), 90);
    EXPECT_EQ(texture.GetDataMemorySize(5), 0u);
    EXPECT_EQ(texture.GetFrames(), &texture.mFrames);
}

struct RenderTargetMemoryCase {
    const char* name;
    int32 type, sizeRule;
    uint32 width, height;
    int32 bias, platform;
    uint32 bytes;
};

TEST(RuntimeTextures, RenderTargetsReportTheirMemory) {
    const RenderTargetMemoryCase cases[] = {
        {"explicit with bias", TT_DEFAULT, TS_EXPLICIT, 300, 200, -1, 5, 60000},
        {"shadow map doubled", TT_SHADOW_MAP, TS_EXPLICIT, 4096, 4096, 0, 5, 33554432},
        {"shadow map first platform", TT_SHADOW_MAP, TS_EXPLICIT, 4096, 4096, 0, 1, 16777216},
        {"screen space frame", TT_FRAME, TS_SCREEN_SPACE, 0, 0, 0, 5, 1280 * 720 * 8},
        {"screen space iOS", TT_DEFAULT, TS_SCREEN_SPACE, 0, 0, 0, 3, 1024 * 768 * 4},
        {"implicit clamps to 8", TT_DEFAULT, TS_IMPLICIT, 0, 0, 0, 5, 8 * 8 * 4},
        {"omni shadow layers", TT_OMNI_SHADOW_MAP, TS_EXPLICIT, 64, 64, 0, 5, 64 * 64 * 4 * 7},
        {"floating point", TT_FLOATING_POINT, TS_EXPLICIT, 16, 16, 0, 7, 16 * 16 * 16},
        // 1152 x 584 rounds to 1152 x 640; pitch 4608 widens to 5120; 5120 x 640 rounds up to 64 KiB.
        {"tiled platform", TT_DEFAULT, TS_SCREEN_SPACE, 0, 0, 0, 2, 3276800},
        {"VSDCT", TT_VSDCT, TS_EXPLICIT, 16, 16, 0, 4, 98304},
        {"VSDCT platform 0", TT_VSDCT, TS_EXPLICIT, 16, 16, 0, 0, 0},
        {"platform 8", TT_DEFAULT, TS_EXPLICIT, 16, 16, 0, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderTarget target;
        target.mTargetType = c.type;
        target.mTargetSize = c.sizeRule;
        target.mTargetWidth = c.width;
        target.mTargetHeight = c.height;
        target.mResolutionBias = c.bias;
        EXPECT_EQ(target.GetDataMemorySize(c.platform), c.bytes);
    }
}

TEST(RuntimeTextures, ShadowTargetsFollowTheCascadeSetting) {
    RenderTarget target;
    target.mTargetType = TT_SHADOW_MAP;
    target.mTargetSize = TS_EXPLICIT;
    target.mTargetWidth = target.mTargetHeight = 1024;
    SetCascadedShadowsEnabled(false);
    const uint32 single = target.GetDataMemorySize(5);
    SetCascadedShadowsEnabled(true);
    EXPECT_EQ(single, 1024u * 1024u * 2u);
    EXPECT_EQ(target.GetDataMemorySize(5), single * 4);
    EXPECT_EQ(target.GetLoadPriority(), 0);
}

TEST(RuntimeTextures, DynamicLockAnswersThePixelAddress) {
    DynamicTexture texture;
    texture.mFormat = FMT_A8R8G8B8;
    texture.mSourceWidth = 4;
    texture.mSourceHeight = 4;
    uint8* origin = texture.LockLevel(0, 0, 0);
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(texture.mPixels.Size(), 64u);
    EXPECT_EQ(texture.LockLevel(0, 1, 2), origin + 36);
    EXPECT_EQ(texture.LockLevel(0, 3, 3), origin + 60);
    // Outside the size: no address past the buffer.
    EXPECT_EQ(texture.LockLevel(0, 4, 0), nullptr);
    EXPECT_EQ(texture.LockLevel(0, 0, 4), nullptr);
    texture.UnlockLevel();
    EXPECT_EQ(texture.mPixels.Size(), 0u);

    DynamicTexture block;
    block.mFormat = FMT_DXT1;
    block.mSourceWidth = block.mSourceHeight = 4;
    EXPECT_EQ(block.LockLevel(0, 0, 0), nullptr);

    DynamicCubeTexture cube;
    cube.mFormat = FMT_G16R16;
    cube.mSourceWidth = cube.mSourceHeight = 8;
    uint8* face5 = cube.LockLevel(5, 0, 0);
    ASSERT_NE(face5, nullptr);
    EXPECT_EQ(cube.LockLevel(5, 1, 1), face5 + 36);
    EXPECT_EQ(cube.mFacePixels[0].Size(), 0u);
    EXPECT_EQ(cube.LockLevel(6, 0, 0), nullptr);
    cube.UnlockLevel();
    EXPECT_EQ(cube.mFacePixels[5].Size(), 0u);
}

}  // namespace
