// The graphics driver object: its class properties read from the project's
// class package, the fallback table a load fills, and references that name
// nothing or the wrong class.
#include "graphics/resources/materials/GfxDriverObj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Log.h"
#include "graphics/resources/MeshBase.h"
#include "graphics/resources/Texture.h"
#include "graphics/resources/materials/MaterialTypes.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/textures/ColorCorrection.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "App/System/CmdLine.h"
#include "resources/PackageFile.h"
#include "support/PackageTypesEnvironment.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextWriter.h"
#include "types/TypeList.h"

namespace {


// The driver's stand-in resources: named types of the classes its
// properties ask for.
const char* const kDriverObjResources =
    "[Grey,/NE/Types/GraphicsRes/DiffuseMap]\n"
    "[Flat,/NE/Types/GraphicsRes/NormalMap]\n"
    "[Dark,/NE/Types/GraphicsRes/OcclusionMap]\n"
    "[Shine,/NE/Types/GraphicsRes/SpecularMap]\n"
    "[Glow,/NE/Types/GraphicsRes/EmissiveMap]\n"
    "[Chroma,/NE/Types/GraphicsRes/YCoCgMap]\n"
    "[Frame,/NE/Types/GraphicsRes/RenderTarget]\n"
    "[Depth,/NE/Types/GraphicsRes/RenderTarget]\n"
    "[Grading,/NE/Types/GraphicsRes/DynamicVolumeTexture]\n"
    "[Missing,/NE/Types/GraphicsRes/Material]\n"
    "[Bloom,/NE/Types/GraphicsRes/PostFXMaterial]\n";

// The class's stored property data. FallbackCube names nothing; the
// occlusion fallback names a render target where a texture is asked for
// (a render target is a texture: accepted); the null material names a
// texture (refused: stays null).
const char* const kDriverObjClassText =
    "[GfxDriverObj]\n"
    "FrameTarget=/DriverRes/Frame\n"
    "FrameDepthTarget=/DriverRes/Depth\n"
    "BlendTarget=/DriverRes/Frame\n"
    "FallbackDiffuse=/DriverRes/Grey\n"
    "FallbackNormal=/DriverRes/Flat\n"
    "FallbackOcclusion=/DriverRes/Dark\n"
    "FallbackSpecular=/DriverRes/Shine\n"
    "FallbackEmissive=/DriverRes/Glow\n"
    "FallbackYCOCG=/DriverRes/Chroma\n"
    "FallbackVideoY=/DriverRes/Grey\n"
    "FallbackVideoUV=/DriverRes/Grey\n"
    "NullMaterial=/DriverRes/Grey\n"
    "ProceduralMaterial=/DriverRes/Missing\n"
    "PostEffect=/DriverRes/Bloom\n"
    "WhiteTexture=/DriverRes/NoSuchTexture\n"
    "DynamicColorCorrection=/DriverRes/Grading\n";

class DriverObjEnvironment : public PackageTypesEnvironment {
    void WriteContent(TempFolder& root) override {
        root.Write("DriverRes/!index.npkg", kDriverObjResources);
        root.Write("NE/Types/Drivers/!index.npkg", kDriverObjClassText);
    }
    void AddTypes(TypeList& list) override {
        AddTextureTypes(list);
        for (ObjectType* type : {Material::GetTypeDesc(), PostFXMaterial::GetTypeDesc(), Shader::GetTypeDesc(),
                                 MeshBase::GetTypeDesc(), GfxDriverObj::GetTypeDesc()})
            list.AddType(type);
    }
};
[[maybe_unused]] ::testing::Environment* const gDriverObjEnvironment = AddFileEnvironment(new DriverObjEnvironment);

using GfxDriverObjTest = CachedResourceTest;

std::string DriverObjResName(const TypeRes& reference) {
    ObjectType* type = reference.GetType();
    return type ? std::string(type->GetName().c_str()) : std::string();
}

// The instance the render system asks for: the typed reference of the class.
GfxDriverObj* DriverObjInstance(TypeRes& holder) {
    holder = TypeRes(GfxDriverObj::GetTypeDesc());
    return holder.GetAs<GfxDriverObj>();
}

TEST_F(GfxDriverObjTest, ClassPropertiesLoadAndFillTheFallbackTable) {
    TypeRes holder;
    GfxDriverObj* driver = DriverObjInstance(holder);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(DriverObjResName(driver->mFrameTarget), "Frame");
    EXPECT_EQ(DriverObjResName(driver->mFrameDepthTarget), "Depth");
    ASSERT_NE(driver->mBlendTarget, nullptr);
    EXPECT_EQ(std::string(driver->mBlendTarget->GetName().c_str()), "Frame");
    EXPECT_EQ(DriverObjResName(driver->mPostEffect), "Bloom");
    EXPECT_EQ(DriverObjResName(driver->mProceduralMaterial), "Missing");
    EXPECT_EQ(DriverObjResName(driver->mDynamicColorCorrection), "Grading");

    // Kind -> the member it takes (empty: no fallback for the kind).
    const char* const expected[GfxDriverObj::kFallbackKinds] = {"",     "Grey",  "Grey", "Flat", "Dark", "Shine",
                                                                "Glow", "Chroma", "",    "",     ""};
    for (uint32 kind = 0; kind < GfxDriverObj::kFallbackKinds; ++kind) {
        SCOPED_TRACE(kind);
        ASSERT_NE(driver->GetFallbackTexture(kind), nullptr);
        EXPECT_EQ(DriverObjResName(*driver->GetFallbackTexture(kind)), expected[kind]);
    }
    EXPECT_EQ(driver->GetFallbackTexture(GfxDriverObj::kFallbackKinds), nullptr);
}

TEST_F(GfxDriverObjTest, ReferencesToNothingOrTheWrongClassStayNull) {
    TypeRes holder;
    GfxDriverObj* driver = DriverObjInstance(holder);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->mNullMaterial.GetType(), nullptr) << "a texture where a material is asked for";
    EXPECT_EQ(driver->mWhiteTexture.GetType(), nullptr) << "a name that exists nowhere";
    EXPECT_EQ(driver->mFallbackCube.GetType(), nullptr);
    EXPECT_EQ(driver->GetFallbackTexture(9)->GetType(), nullptr) << "no cube: nothing bound in its place";
    // Properties the class text leaves out keep their null defaults.
    EXPECT_EQ(driver->mUnitCube.GetType(), nullptr);
    EXPECT_EQ(driver->mPrepassAttribs, nullptr);
    for (ObjectType* type : driver->mLightMapTargetFP16) EXPECT_EQ(type, nullptr);
}

TEST_F(GfxDriverObjTest, SavingWritesTheTableInOrderAndLeavesTheFallbacksAlone) {
    SmartPtr<GfxDriverObj> driver = NewObject<GfxDriverObj>(GfxDriverObj::GetTypeDesc());
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    driver->SerializeProperties(writer);
    writer.Finish();
    const std::string text(writer.GetText().CStr(), writer.GetText().Length());
    // Every property is written, in the table's order.
    const char* const order[] = {"FrameTarget",           "FrameDepthTarget", "ScreenNoiseTexture",
                                 "FallbackVideoUV",       "ReflectionTarget", "PostEffect",
                                 "FXAATechnique",         "LightMapTargetFP16[0]", "LightMapTargetFP16[2]",
                                 "LightMapPosNormFP32",   "LightMapTarget[1]", "DynamicColorCorrection"};
    size_t at = 0;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        const size_t found = text.find(std::string(name) + "=", at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found;
    }
    // A fresh object's table is empty, and a save does not fill it.
    driver->mFallbackDiffuse = TypeRes(GfxDriverObj::GetTypeDesc());
    PropertyTextWriter again(PTF_WRITE_ALL);
    again.Begin();
    driver->SerializeProperties(again);
    again.Finish();
    for (uint32 kind = 0; kind < GfxDriverObj::kFallbackKinds; ++kind)
        EXPECT_EQ(driver->GetFallbackTexture(kind)->GetType(), nullptr) << kind;
}

}  // namespace
