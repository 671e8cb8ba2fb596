// Shaders and their permutations cooked from a source by the content tools'
// converters and loaded back through the resource manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Log.h"
#include "graphics/resources/Texture.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "resources/SourceCooker.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "tools/cook/ContentCookers.h"

namespace {

TempFolder* gShcRoot = nullptr;

class ShcEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gShcRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), Texture::GetTypeDesc(),
                                          Shader::GetTypeDesc(), ShaderPermutation::GetTypeDesc()});
    }
    void TearDown() override {
        delete gShcRoot;
        gShcRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gShcEnvironment = AddFileEnvironment(new ShcEnvironment);

const char kShcLit[] =
    "//! option RIM\n"
    "//! global _LIGHT0\n"
    "//! constant rim 4 1 1 1 1 if _PIXEL RIM\n"
    "#ifdef _VERTEX\n"
    "attribute vec4 POSITION0;\n"
    "void main() { gl_Position = POSITION0; }\n"
    "#else\n"
    "uniform vec4 rim;\n"
    "void main() {\n"
    "    vec4 color = vec4(0.25);\n"
    "#ifdef RIM\n"
    "    color += rim;\n"
    "#endif\n"
    "    gl_FragColor = color;\n"
    "}\n"
    "#endif\n";

class ShaderCacheTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        SourceCookerSeam::Install(&GetContentCookers());
        gShcRoot->Write("Shaders/Lit.hlsl", kShcLit);
    }
    void TearDown() override {
        SourceCookerSeam::Install(nullptr);
        CachedResourceTest::TearDown();
    }
    static constexpr const char* kPath = "/Shaders/Lit.hlsl";
    static constexpr const char* kPermutationPath = "/Shaders/Lit/2_p.hlsl";
};

TEST_F(ShaderCacheTest, ASourceCooksOnceAndLoadsFromTheCache) {
    Shader* shader = Loaded<Shader>(kPath);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    EXPECT_TRUE(shader->HasOption(Symbol("RIM")));
    ASSERT_EQ(shader->mMaterialConstants.Size(), 1u);
    // A plain shader keeps no programs: they are its permutations'.
    EXPECT_EQ(shader->GetDriverData().GetEntryCount(), 0u);
    ASSERT_NE(Stored(kPath, kStreamHeader), nullptr);
    const std::vector<uint8> header = *Stored(kPath, kStreamHeader);

    Restart();
    Shader* again = Loaded<Shader>(kPath);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    EXPECT_EQ(*Stored(kPath, kStreamHeader), header);
    Array<Symbol> options;
    options.PushBack(Symbol("RIM"));
    EXPECT_EQ(again->ComputeKey(options), 2u);
    EXPECT_STREQ(MakeShaderPermutationName(again->GetScopedName().mScope, again->GetScopedName().mName, 2).CStr(),
                 kPermutationPath);
}

TEST_F(ShaderCacheTest, APermutationCooksFromItsShadersSource) {
    ShaderPermutation* permutation = Loaded<ShaderPermutation>(kPermutationPath);
    ASSERT_NE(permutation, nullptr);
    ASSERT_EQ(permutation->GetState(), kResourceLoaded);
    EXPECT_EQ(permutation->mShader.GetType(), Resolve(kPath) ? Resolve(kPath)->mType : nullptr);
    // Program kind and _LIGHT0 (above the name's low word) select.
    EXPECT_EQ(permutation->mVariantTable.Size(), 4u);
    const ShaderDriverData& programs = permutation->GetDriverData();
    ASSERT_EQ(programs.GetEntryCount(), 4u);
    uint64 sum = 0;
    for (uint32 length : programs.mLengths) sum += length;
    EXPECT_EQ(sum, permutation->mDriverDataSize[0]);
    const uint64 light0 = GetShaderKeyLayout().GetValue(Symbol("_LIGHT0"));
    const int32 pixel = permutation->GetProgramIndex(2 | light0 | 1);
    ASSERT_GE(pixel, 0);
    const std::string text(reinterpret_cast<const char*>(programs.mBytes.Data()) + programs.GetOffset(uint32(pixel)),
                           programs.mLengths[uint32(pixel)]);
    EXPECT_NE(text.find("#define RIM 1"), std::string::npos);
    EXPECT_NE(text.find("#define _LIGHT0 1"), std::string::npos);
}

TEST_F(ShaderCacheTest, AnEditedSourceOutdatesTheShaderAndItsPermutations) {
    ASSERT_EQ(Loaded<Shader>(kPath)->GetState(), kResourceLoaded);
    ASSERT_EQ(Loaded<ShaderPermutation>(kPermutationPath)->GetState(), kResourceLoaded);
    std::string edited(kShcLit);
    edited.replace(edited.find("vec4(0.25)"), 10, "vec4(0.75)");
    gShcRoot->Write("Shaders/Lit.hlsl", edited);
    for (uint32 run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Restart();
        ShaderPermutation* permutation = Loaded<ShaderPermutation>(kPermutationPath);
        ASSERT_EQ(permutation->GetState(), kResourceLoaded);
        const ShaderDriverData& programs = permutation->GetDriverData();
        const std::string text(reinterpret_cast<const char*>(programs.mBytes.Data()), programs.mBytes.Size());
        EXPECT_NE(text.find("vec4(0.75)"), std::string::npos);
        EXPECT_EQ(Loaded<Shader>(kPath)->GetState(), kResourceLoaded);
        // Cooked again once, then read from the cache.
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, run == 0 ? 2u : 0u);
    }
}

TEST_F(ShaderCacheTest, APermutableShaderCarriesItsWholeTree) {
    ResourceEntry* entry = Resolve(kPath);
    ASSERT_NE(entry, nullptr);
    Shader* shader = ObjectCast<Shader>(entry->mObject.Get());
    ASSERT_NE(shader, nullptr);
    shader->mPermutable = true;
    Load(entry);
    ASSERT_EQ(shader->GetState(), kResourceLoaded);
    // Program kind, RIM and _LIGHT0: eight programs whose lengths sum to the
    // driver data size.
    const ShaderDriverData& programs = shader->GetDriverData();
    ASSERT_EQ(programs.GetEntryCount(), 8u);
    uint64 sum = 0;
    for (uint32 length : programs.mLengths) sum += length;
    EXPECT_EQ(sum, shader->mDriverDataSize[0]);
    EXPECT_NE(shader->GetProgramIndex(2), shader->GetProgramIndex(2 | 1));
    EXPECT_GE(shader->GetProgramIndex(2 | 1), 0);
    EXPECT_GT(shader->GetPlatformMemorySize(1, 8), shader->mDriverDataSize[0]);
}

TEST_F(ShaderCacheTest, ABrokenSourceIsNotCookedAndItsLogSaysWhy) {
    gShcRoot->Write("Shaders/Lit.hlsl", std::string(kShcLit) + "float broken = ;\n");
    LogCaptureList log;
    PushLogCapture(&log);
    Shader* shader = Loaded<Shader>(kPath);
    PopLogCapture();
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader->GetState(), kResourceLoaded);
    EXPECT_EQ(Stored(kPath, kStreamHeader), nullptr);
    std::string all;
    for (const String& line : log) all += std::string(line.CStr()) + "\n";
    EXPECT_NE(all.find("does not compile"), std::string::npos) << all;
    // The log counts the lines of the source file (the broken one is 17).
    EXPECT_NE(all.find("ERROR: 0:17:"), std::string::npos) << all;
}

TEST_F(ShaderCacheTest, DamagedEntriesAreRefusedLoggedAndCookedAgain) {
    // Both are cooked again: the shader from its own file, the permutation
    // from its shader's, which its entry lists.
    for (const char* path : {kPath, kPermutationPath}) {
        SCOPED_TRACE(path);
        Restart();
        ResourceBase* first = Loaded<ResourceBase>(path);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->GetState(), kResourceLoaded);
        std::vector<uint8>* header = Stored(path, kStreamHeader);
        ASSERT_NE(header, nullptr);
        // The variant table length (the header's last words but the eight
        // record counts) far beyond what the body holds.
        const size_t at = header->size() - 36;
        for (size_t k = 0; k < 4; ++k) (*header)[at + k] = 0x7F;

        Restart();
        LogCaptureList log;
        PushLogCapture(&log);
        ResourceBase* again = Loaded<ResourceBase>(path);
        PopLogCapture();
        ASSERT_NE(again, nullptr);
        std::string all;
        for (const String& line : log) all += std::string(line.CStr()) + "\n";
        EXPECT_NE(all.find("damaged"), std::string::npos) << all;
        EXPECT_EQ(again->GetState(), kResourceLoaded);
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
    }
}

}  // namespace
