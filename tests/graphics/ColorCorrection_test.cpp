#include <gtest/gtest.h>

#include "Base/JobKernel.h"
#include "graphics/resources/textures/ColorCorrection.h"

namespace {

TEST(ColorCorrectionLayer, FadeEnvelopeRisesHoldsAndFalls) {
    ColorCorrectionLayer layer(RenamedRes(), 0.0f, 1.0f, 2.0f, 1.0f);
    struct Step {
        float seconds;  // added before the check
        float weight;
        bool alive;
    };
    const Step steps[] = {{0.5f, 0.5f, true}, {1.5f, 1.0f, true}, {1.5f, 0.5f, true}, {0.5f, 0.0f, false},
                          {1.0f, 0.0f, false}};
    float time = 0.0f;
    for (const Step& s : steps) {
        time += s.seconds;
        SCOPED_TRACE(time);
        EXPECT_EQ(layer.Update(s.seconds), s.alive);
        EXPECT_NEAR(layer.mWeight, s.weight, 1e-6f);
    }

    ColorCorrectionLayer forever(RenamedRes(), 0.3f, 1.0f, -1.0f, 1.0f);
    EXPECT_TRUE(forever.Update(100.0f));
    EXPECT_EQ(forever.mWeight, 0.3f);
    EXPECT_EQ(forever.mTime, 0.0f);

    ColorCorrectionLayer instant(RenamedRes(), 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(instant.Update(0.1f));
    EXPECT_EQ(instant.mWeight, 1.0f);
}

TEST(ColorCorrectionLayer, StatesCompareWithinFloatNoise) {
    ColorCorrectionState a, b;
    EXPECT_TRUE(a == b);
    b.mTint.y = 1.0f + 1e-7f;
    EXPECT_TRUE(a == b);
    b.mTint.y = 1.01f;
    EXPECT_FALSE(a == b);
    b = a;
    b.mDesaturation = 0.5f;
    EXPECT_FALSE(a == b);
}

class DynamicVolumeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterJobKernels(); }
    DynamicVolumeTexture& Make() {
        SmartPtr<DynamicVolumeTexture> handle = NewObject<DynamicVolumeTexture>(DynamicVolumeTexture::GetTypeDesc());
        mHandles.push_back(handle);
        return *handle;
    }
    std::vector<SmartPtr<Object>> mHandles;
};

TEST_F(DynamicVolumeTest, DefaultVolumeIsTheIdentity) {
    DynamicVolumeTexture& volume = Make();
    EXPECT_EQ(volume.mSize, 16u);
    ASSERT_TRUE(volume.CreateData());
    EXPECT_EQ(volume.mWidth, 16);
    ASSERT_EQ(volume.mLut.Size(), 4096u);
    const Color voxel = volume.mLut[15];  // (15, 0, 0): full red
    EXPECT_EQ(voxel.b, 0);
    EXPECT_EQ(voxel.g, 0);
    EXPECT_EQ(voxel.r, 255);
    EXPECT_EQ(voxel.a, 54);
    const Color white = volume.mLut[4095];
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(white.g, 255);
    EXPECT_EQ(white.b, 255);
    // Gamma 1, contrast 1: gain 1 everywhere but entry 0.
    ASSERT_EQ(volume.mCurve.Size(), 16u);
    EXPECT_EQ(volume.mCurve[0], 0.0f);
    for (size_t i = 1; i < 16; ++i) EXPECT_NEAR(volume.mCurve[i], 1.0f, 1e-5f) << i;
}

TEST_F(DynamicVolumeTest, EqualStatesRunTheKernelOnce) {
    DynamicVolumeTexture& volume = Make();
    volume.mSize = 4;
    ColorCorrectionState state;
    state.mDesaturation = 1.0f;
    EXPECT_TRUE(volume.BuildColorCorrection(state));
    EXPECT_FALSE(volume.BuildColorCorrection(state));
    EXPECT_EQ(volume.GetBuildCount(), 1u);
    EXPECT_EQ(volume.mLut.Size(), 64u);
    // Fully desaturated with a white tint: every channel is the luminance.
    const Color red = volume.mLut[3];
    EXPECT_EQ(red.r, red.g);
    EXPECT_EQ(red.g, red.b);
    state.mDesaturation = 0.0f;
    EXPECT_TRUE(volume.BuildColorCorrection(state));
    EXPECT_EQ(volume.GetBuildCount(), 2u);
}

TEST_F(DynamicVolumeTest, LayerOfTheWrongSizeKeepsTheVolumeAndRetriesLater) {
    DynamicVolumeTexture& volume = Make();
    volume.mSize = 4;
    ASSERT_TRUE(volume.CreateData());
    const Color before = volume.mLut[3];

    DynamicVolumeTexture& layerVolume = Make();
    layerVolume.mSize = 8;  // 512 colours, not 64
    SmartPtr<Object> layerHandle = mHandles.back();
    ColorCorrectionState state;
    state.mLayers.GetLayer(0).mTexture.Bind(layerHandle.GetNode(), DynamicVolumeTexture::GetTypeDesc());
    state.mLayers.GetLayer(0).mWeight = 1.0f;
    EXPECT_FALSE(volume.BuildColorCorrection(state));
    EXPECT_EQ(volume.mLut[3].r, before.r);
    EXPECT_EQ(volume.GetBuildCount(), 1u);

    // Once the layer has the right size the same state builds.
    layerVolume.mSize = 4;
    layerVolume.mLut.Clear();
    EXPECT_TRUE(volume.BuildColorCorrection(state));
    EXPECT_EQ(volume.GetBuildCount(), 2u);
    // A full-weight identity layer leaves the identity.
    EXPECT_EQ(volume.mLut[3].r, 255);
    EXPECT_EQ(volume.mLut[3].g, 0);
}

}  // namespace
