// The run-time texture kinds as content: animated textures and render
// targets read from a package, their stored properties, the cube textures
// the driver makes for itself, and descriptions that name what does not
// exist.
#include <gtest/gtest.h>

#include <string>

#include "App/System/CmdLine.h"
#include "graphics/DisplaySettings.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "resources/PackageFile.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/PackageTypesEnvironment.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/TypeList.h"

namespace {


const char* const kRtpPackage =
    "[Grey,/NE/Types/GraphicsRes/DiffuseMap]\n"
    "[Glow,/NE/Types/GraphicsRes/DiffuseMap]\n"
    "[Frame,/NE/Types/GraphicsRes/RenderTarget]\n"
    "[Flip,/NE/Types/GraphicsRes/AnimatedTexture]\n"
    "Frames={{tf.mTexture=/RtTex/Grey\ntf.mTime=0\n},{tf.mTexture=/RtTex/Glow\ntf.mTime=0.5\n}}\n"
    "CrossFadeRatio=1\n"
    "[Waves,/NE/Types/GraphicsRes/AnimatedNormalMap]\n"
    "TimeScale=2\n"
    "[Shadow,/NE/Types/GraphicsRes/RenderTarget]\n"
    "TargetType=TT_SHADOW_MAP\n"
    "TargetSize=TS_EXPLICIT\n"
    "TargetWidth=4096\n"
    "TargetHeight=4096\n"
    "PhysicalTarget=/RtTex/Frame\n"
    "ResolutionBias=-1\n";

class RtpEnvironment : public PackageTypesEnvironment {
    void WriteContent(TempFolder& root) override { root.Write("RtTex/!index.npkg", kRtpPackage); }
    void AddTypes(TypeList& list) override { AddTextureTypes(list); }
};
[[maybe_unused]] ::testing::Environment* const gRtpEnvironment = AddFileEnvironment(new RtpEnvironment);

class RuntimeTexturePropertiesTest : public CachedResourceTest {
protected:
    template <class T>
    static T* Instance(const char* path, TypeRes& holder) {
        ResourceMgr::Get().ResolveByPath(holder, String(path), nullptr);
        return holder.GetAs<T>();
    }
};

std::string RtpName(const Object* object) {
    return object && object->GetType() ? std::string(object->GetType()->GetName().c_str()) : std::string();
}

TEST_F(RuntimeTexturePropertiesTest, AnimatedTexturesReadTheirFramesAndChooseByTime) {
    TypeRes holder;
    AnimatedTexture* flip = Instance<AnimatedTexture>("/RtTex/Flip", holder);
    ASSERT_NE(flip, nullptr);
    EXPECT_FALSE(flip->IsCached());
    ASSERT_EQ(flip->mFrames.Size(), 2u);
    EXPECT_FLOAT_EQ(flip->mFrames[1].mTime, 0.5f);

    Texture* shown = nullptr;
    flip->GetFrameAtTime(0.25f, shown);
    EXPECT_EQ(RtpName(shown), "Grey");
    flip->GetFrameAtTime(1.75f, shown);
    EXPECT_EQ(RtpName(shown), "Glow");
    RenamedRes a, b;
    float blend = 0.0f;
    flip->GetBlendFrames(0.25f, a, b, blend);
    EXPECT_EQ(RtpName(a.GetAs<Texture>()), "Grey");
    EXPECT_EQ(RtpName(b.GetAs<Texture>()), "Glow");
    EXPECT_FLOAT_EQ(blend, 0.5f);

    // Without frames the diffuse kind answers null, the others leave the
    // caller's pointer alone.
    TypeRes wavesHolder;
    AnimatedNormalMap* waves = Instance<AnimatedNormalMap>("/RtTex/Waves", wavesHolder);
    ASSERT_NE(waves, nullptr);
    EXPECT_FLOAT_EQ(waves->mTimeScale, 2.0f);
    Texture* kept = flip;
    waves->GetFrameAtTime(0.5f, kept);
    EXPECT_EQ(kept, flip);
    SmartPtr<AnimatedTexture> empty = NewObject<AnimatedTexture>(AnimatedTexture::GetTypeDesc());
    empty->GetFrameAtTime(0.5f, kept);
    EXPECT_EQ(kept, nullptr);
}

TEST_F(RuntimeTexturePropertiesTest, RenderTargetsReadTheirDescriptionAndEstimateFromIt) {
    TypeRes holder;
    RenderTarget* shadow = Instance<RenderTarget>("/RtTex/Shadow", holder);
    ASSERT_NE(shadow, nullptr);
    EXPECT_FALSE(shadow->IsCached());
    EXPECT_EQ(shadow->mTargetType, TT_SHADOW_MAP);
    EXPECT_EQ(shadow->mTargetSize, TS_EXPLICIT);
    EXPECT_EQ(shadow->mTargetWidth, 2048u) << "4096 is past the width's range";
    EXPECT_EQ(shadow->mResolutionBias, -1);
    EXPECT_EQ(RtpName(shadow->mPhysicalTarget.GetAs<RenderTarget>()), "Frame");
    EXPECT_EQ(shadow->GetLoadPriority(), 1) << "the physical target's 0, plus one";
    // 2048 halved once to 1024, within Dx9's 2048, doubled for the
    // cascades: 2048 x 2048 at 16 bits.
    ASSERT_TRUE(IsCascadedShadowsEnabled());
    EXPECT_EQ(shadow->GetDataMemorySize(5), 8388608u);

    // The stored form: the texture's group first, then the description in
    // its order.
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    shadow->SerializeProperties(writer);
    writer.Finish();
    const std::string text(writer.GetText().CStr(), writer.GetText().Length());
    const char* const order[] = {"EnableMips=",   "TargetType=TT_SHADOW_MAP", "TargetSize=TS_EXPLICIT",
                                 "AntiAlias=",    "PhysicalTarget=",          "TargetWidth=2048",
                                 "TargetHeight=", "TilingOffset=",            "AliasTexture=",
                                 "ResolutionBias=-1"};
    size_t at = 0;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        const size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found;
    }
}

TEST_F(RuntimeTexturePropertiesTest, UnknownTargetTypesAndTexturesOfTheWrongKindAreRefused) {
    SmartPtr<RenderTarget> target = NewObject<RenderTarget>(RenderTarget::GetTypeDesc());
    const String source("TargetType=TT_NOSUCH\nTargetSize=TS_EXPLICIT\nPhysicalTarget=/RtTex/Grey\n");
    PropertyTextReader reader;
    reader.Begin(source, 0);
    target->SerializeProperties(reader);
    reader.Finish();
    EXPECT_GE(reader.GetMessageCount(), 1u);
    EXPECT_EQ(target->mTargetType, TT_DEFAULT) << "an unknown name changes nothing";
    EXPECT_EQ(target->mTargetSize, TS_EXPLICIT) << "the rest is still read";
    EXPECT_EQ(target->mPhysicalTarget.GetType(), nullptr) << "a diffuse map is no render target";
}

TEST_F(RuntimeTexturePropertiesTest, DynamicCubeTexturesGetATypeOfTheirOwnEachTime) {
    RenamedRes first, second;
    CreateDynamicCubeTexture(first, 64, 64, FMT_G16R16);
    CreateDynamicCubeTexture(second, 32, 16, FMT_A8R8G8B8);
    DynamicCubeTexture* a = first.GetAs<DynamicCubeTexture>();
    DynamicCubeTexture* b = second.GetAs<DynamicCubeTexture>();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::string nameA = a->GetType()->GetPath().CStr();
    const std::string nameB = b->GetType()->GetPath().CStr();
    const std::string prefix = "/Textures/DynamicCubeTexture";
    ASSERT_EQ(nameA.rfind(prefix, 0), 0u) << nameA;
    ASSERT_EQ(nameB.rfind(prefix, 0), 0u) << nameB;
    EXPECT_EQ(std::stoul(nameB.substr(prefix.size())), std::stoul(nameA.substr(prefix.size())) + 1);

    EXPECT_EQ(a->mCompression, TexCompression::DISABLED);
    EXPECT_EQ(a->mFormat, FMT_G16R16);
    EXPECT_EQ(a->mPlatformFormats[1], FMT_G16R16);
    EXPECT_EQ(a->mSourceWidth, 64);
    EXPECT_EQ(a->mHeight, 64);
    EXPECT_FALSE(a->IsCached());
    EXPECT_EQ(b->mWidth, 32);
    EXPECT_EQ(b->mSourceHeight, 16);
    // Its faces can be written: face 5, last pixel, 4 bytes per pixel.
    uint8* pixel = a->LockLevel(5, 63, 63);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel - a->mFacePixels[5].Data(), (63 + 63 * 64) * 4);
    a->UnlockLevel();
}

}  // namespace
