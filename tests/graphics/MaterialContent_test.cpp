// The project's test materials (/Materials/) over its Lit test shader,
// cooked into a fresh content root by the content tools' converters and
// loaded back through the resource manager.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "graphics/resources/Texture.h"
#include "graphics/resources/materials/MaterialTypes.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "resources/PackageFile.h"
#include "resources/SourceCooker.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "tools/cook/ContentCookers.h"

namespace {

TempFolder* gMcRoot = nullptr;
PackageFileHooks gMcHooks;

std::string McReadProjectFile(const char* relative) {
    std::ifstream in(std::string(NS_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class McEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ObjectTypeRegistry::Get().SetHooks(&gMcHooks);
        gMcRoot = CreateDevelopmentRoot(
            {Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), Texture::GetTypeDesc(), CubeMap::GetTypeDesc(),
             VolumeTexture::GetTypeDesc(), Material::GetTypeDesc(), AnimatedMaterial::GetTypeDesc(),
             ProceduralMaterial::GetTypeDesc(), ParticleMaterial::GetTypeDesc(), DynamicMaterial::GetTypeDesc(),
             PostFXMaterial::GetTypeDesc(), TerrainMaterial::GetTypeDesc(), Shader::GetTypeDesc(),
             ShaderPermutation::GetTypeDesc()});
        gMcRoot->Write("Shaders/Lit.hlsl", McReadProjectFile("Shaders/Lit.hlsl"));
        gMcRoot->Write("Materials/!index.npkg", McReadProjectFile("Materials/!index.npkg"));
    }
    void TearDown() override {
        ObjectTypeRegistry::Get().SetHooks(nullptr);
        delete gMcRoot;
        gMcRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gMcEnvironment = AddFileEnvironment(new McEnvironment);

class MaterialContentTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        SourceCookerSeam::Install(&GetContentCookers());
    }
    void TearDown() override {
        SourceCookerSeam::Install(nullptr);
        CachedResourceTest::TearDown();
    }
};

const char* const kMcMaterials[] = {"/Materials/LitRock", "/Materials/LitGlass", "/Materials/Flat"};

TEST_F(MaterialContentTest, EveryTestMaterialCooksLoadsAndLoadsAgainFromTheCache) {
    for (const char* path : kMcMaterials) {
        Material* material = Loaded<Material>(path);
        ASSERT_NE(material, nullptr) << path;
        EXPECT_EQ(material->GetState(), kResourceLoaded) << path;
    }
    const uint32 firstCooks = GetResourceLoadCounters().mCooks;
    EXPECT_GE(firstCooks, 4u) << "three materials and the shader";

    Material* rock = Loaded<Material>("/Materials/LitRock");
    ASSERT_NE(rock->mShaders[0].GetAs<Shader>(), nullptr);
    EXPECT_FLOAT_EQ(rock->GetParam("rimPower", 1), 4.0f);
    // Each slot-0 permutation is a cooked program of the shader.
    for (const char* path : {"/Materials/LitRock", "/Materials/LitGlass"}) {
        Material* material = Loaded<Material>(path);
        for (TypeRes* permutation : {&material->mVertexPermutations[0], &material->mPixelPermutations[0]}) {
            ASSERT_NE(permutation->GetType(), nullptr) << path;
            const std::string name = permutation->GetType()->GetPath().CStr();
            EXPECT_EQ(name.rfind("/Shaders/Lit/", 0), 0u) << name;
            ShaderPermutation* loaded = Loaded<ShaderPermutation>(name.c_str());
            ASSERT_NE(loaded, nullptr) << name;
            EXPECT_EQ(loaded->GetState(), kResourceLoaded) << name;
        }
        EXPECT_EQ(material->mPixelPermutations[1].GetType(), nullptr) << "an empty slot";
    }
    Material* flat = Loaded<Material>("/Materials/Flat");
    EXPECT_EQ(flat->mBlend, BLEND_ADD);
    EXPECT_FALSE(flat->mCastShadow);
    EXPECT_EQ(flat->mPixelPermutations[0].GetType(), nullptr);

    // A second run reads what the first cooked and rewrites nothing.
    Restart();
    for (const char* path : kMcMaterials) {
        Material* material = Loaded<Material>(path);
        ASSERT_NE(material, nullptr) << path;
        EXPECT_EQ(material->GetState(), kResourceLoaded) << path;
    }
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 0u);
}

}  // namespace
