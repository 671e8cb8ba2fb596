#include "tools/cook/ShaderCooker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Memory.h"
#include "types/TextFile.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "types/ObjectType.h"

namespace {

// Lit: two own options, one global below bit 32 (_LIGHT_MAP, bit 28) and one
// above (_LIGHT0, bit 33); RIM_POWER only with RIM.
const char kScLit[] =
    "//! option RIM\n"
    "//! option FOG\n"
    "//! global _LIGHT_MAP\n"
    "//! global _LIGHT0\n"
    "//! requires FOG RIM\n"
    "//! constant rim 4 1 0.5 0 1 kind 3 if _PIXEL RIM\n"
    "//! constant tint 3\n"
    "//! sampler diffuse 2\n"
    "//! engine worldViewProj 7 2 if _VERTEX\n"
    "//! engine lightDir 12 if _LIGHT0\n"
    "//! engine_sampler lightMap 5 1 2 if _LIGHT_MAP\n"
    "#ifdef _VERTEX\n"
    "attribute vec4 POSITION0;\n"
    "uniform mat4 worldViewProj;\n"
    "void main() { gl_Position = worldViewProj * POSITION0; }\n"
    "#else\n"
    "uniform vec4 rim;\n"
    "uniform vec3 tint;\n"
    "uniform sampler2D diffuse;\n"
    "void main() {\n"
    "    vec4 color = texture2D(diffuse, vec2(0.5)) * vec4(tint, 1.0);\n"
    "#ifdef RIM\n"
    "    color += rim;\n"
    "#endif\n"
    "#ifdef _LIGHT0\n"
    "    color *= 0.5;\n"
    "#endif\n"
    "    gl_FragColor = color;\n"
    "}\n"
    "#endif\n";

const uint64 kScRim = 1u << 1;
const uint64 kScFog = 1u << 2;

ShaderManifest ScParse(const char* text) {
    ShaderManifest manifest;
    String error;
    EXPECT_TRUE(ParseShaderManifest(String(text), manifest, error)) << error.CStr();
    return manifest;
}

template <class T>
T* ScMake(SmartPtr<Object>& holder) {
    T::GetTypeDesc()->Create(holder, &gHeapBase);
    return static_cast<T*>(holder.Get());
}

std::string ScProgram(const ShaderDriverData& data, uint32 index) {
    return std::string(reinterpret_cast<const char*>(data.mBytes.Data()) + data.GetOffset(index), data.mLengths[index]);
}

TEST(ShaderManifestParse, ReadsEveryEntry) {
    const ShaderManifest manifest = ScParse(kScLit);
    ASSERT_EQ(manifest.mOptions.Size(), 2u);
    EXPECT_EQ(manifest.mOptions[1], Symbol("FOG"));
    EXPECT_EQ(manifest.mGlobals.Size(), 2u);
    ASSERT_EQ(manifest.mConstants.Size(), 2u);
    const ShaderManifestItem& rim = manifest.mConstants[0];
    EXPECT_EQ(rim.mComponents, 4u);
    EXPECT_EQ(rim.mDefault[1], 0.5f);
    EXPECT_EQ(rim.mKind, 3);
    EXPECT_EQ(rim.mCondition.mValue, 1 | kScRim);
    EXPECT_EQ(rim.mCondition.mMask, 1 | kScRim);
    ASSERT_EQ(manifest.mEngineSamplers.Size(), 1u);
    EXPECT_EQ(manifest.mEngineSamplers[0].mOpcode, 5);
    EXPECT_EQ(manifest.mEngineSamplers[0].mKind, 2);
    ASSERT_EQ(manifest.mRequirements.Size(), 1u);
    EXPECT_EQ(manifest.mRequirements[0].mConditions[0].mValue, kScRim);
    // Manifest lines stay as empty lines, so the body keeps its line numbers.
    EXPECT_EQ(std::string(manifest.mBody.CStr()).find("//!"), std::string::npos);
    EXPECT_EQ(std::string(manifest.mBody.CStr()).substr(0, 11), std::string(11, '\n'));
}

TEST(ShaderManifestParse, RefusesMalformedManifests) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"//! colour RED\n", "line 1: unknown manifest entry"},
        {"//! option RIM\n//! option RIM\n", "line 2: option \"RIM\" is declared twice"},
        {"//! option _RIM\n", "starts with \"_\""},
        {"//! global _NOT_AN_OPTION\n", "is not a global key option"},
        {"//! global _VERTEX\n", "is not a global key option"},
        {"//! constant c 5\n", "components must be 1 to 4"},
        {"//! constant c 2 if FOG\n", "unknown option \"FOG\""},
        {"//! option A\n//! constant c 2 if A !A\n", "same key field"},
        {"//! sampler s\n", "takes a name"},
        {"//! requires RIM _PIXEL\n", "unknown option \"RIM\""},
        {"//! constant c 4 if\n", "\"if\" without conditions"},
        {"\n#version 100\n", "line 2: a source carries no \"#version\""},
    };
    for (const Case& c : cases) {
        ShaderManifest manifest;
        String error;
        EXPECT_FALSE(ParseShaderManifest(String(c.text), manifest, error)) << c.text;
        EXPECT_NE(std::string(error.CStr()).find(c.error), std::string::npos) << error.CStr();
    }
}

TEST(ShaderManifestParse, GroupsTakeAFieldOfOwnBits) {
    const ShaderManifest manifest = ScParse(
        "//! option RIM\n"
        "//! group SHADING FLAT SMOOTH TOON\n"
        "//! option FOG\n"
        "//! constant toonSteps 1 4 if TOON\n");
    // RIM bit 1, SHADING bits 2-3 (codes 1 to 3), FOG bit 4.
    uint64 value = 0;
    uint64 mask = 0;
    ASSERT_TRUE(manifest.FindOption(Symbol("TOON"), value, mask));
    EXPECT_EQ(value, 3u << 2);
    EXPECT_EQ(mask, 3u << 2);
    ASSERT_TRUE(manifest.FindOption(Symbol("FLAT"), value, mask));
    EXPECT_EQ(value, 1u << 2);
    ASSERT_TRUE(manifest.FindOption(Symbol("FOG"), value, mask));
    EXPECT_EQ(value, 1u << 4);
    EXPECT_EQ(manifest.mOwnBits, 4u);
    ASSERT_EQ(manifest.mGroups.Size(), 1u);
    EXPECT_EQ(manifest.mGroups[0].mOptions.Size(), 3u);
    EXPECT_EQ(manifest.mConstants[0].mCondition.mMask, 3u << 2);

    // The programs vary over the group's codes, never over the unused ones.
    SmartPtr<Object> holder;
    Shader* shader = ScMake<Shader>(holder);
    shader->mPermutable = true;
    String error;
    const ShaderManifest withBody = ScParse(
        "//! group SHADING FLAT SMOOTH TOON\n"
        "#ifdef _VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n"
        "#else\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    ASSERT_TRUE(BuildShaderFromManifest(withBody, *shader, error)) << error.CStr();
    EXPECT_EQ(shader->GetDriverData().GetEntryCount(), 8u);  // (none, 3 options) x 2 stages
    EXPECT_EQ(shader->mOptionGroupsA.Size(), 1u);
    EXPECT_EQ(shader->mOwnKeyBits, 3u);
    const int32 toon = shader->GetProgramIndex((3u << 1) | 1);
    ASSERT_GE(toon, 0);
    EXPECT_NE(ScProgram(shader->GetDriverData(), uint32(toon)).find("#define TOON 1"), std::string::npos);

    for (const char* bad : {"//! group G\n", "//! group G A A\n", "//! option A\n//! group G A\n",
                            "//! group G _A\n"}) {
        ShaderManifest refused;
        EXPECT_FALSE(ParseShaderManifest(String(bad), refused, error)) << bad;
    }
}

TEST(ShaderManifestParse, TwentyTwoOwnOptionsFitAndATwentyThirdDoesNot) {
    std::string text;
    for (int i = 0; i < 22; ++i) text += "//! option O" + std::to_string(i) + "\n";
    ShaderManifest manifest;
    String error;
    EXPECT_TRUE(ParseShaderManifest(String(text.c_str()), manifest, error)) << error.CStr();
    text += "//! option O22\n";
    EXPECT_FALSE(ParseShaderManifest(String(text.c_str()), manifest, error));
}

TEST(ShaderStageCheck, CompilesBehindTheStageHeadersAndReportsTheLog) {
    String log;
    EXPECT_TRUE(CheckShaderStage(String("attribute vec4 p;\nvoid main() { gl_Position = p; }\n"), false, log))
        << log.CStr();
    // The pixel header brings the float precision a fragment shader needs.
    EXPECT_TRUE(CheckShaderStage(String("void main() { gl_FragColor = vec4(1.0); }\n"), true, log)) << log.CStr();
    EXPECT_FALSE(CheckShaderStage(String("void main() { gl_FragColor = vec4(missing); }\n"), true, log));
    EXPECT_NE(std::string(log.CStr()).find("missing"), std::string::npos) << log.CStr();
    // GLSL ES 1.00 has no implicit int to float conversion.
    EXPECT_FALSE(CheckShaderStage(String("void main() { float x = 1; gl_FragColor = vec4(x); }\n"), true, log));
}

TEST(ShaderBuild, PermutableShaderStoresEveryProgramOfItsTree) {
    const ShaderManifest manifest = ScParse(kScLit);
    SmartPtr<Object> holder;
    Shader* shader = ScMake<Shader>(holder);
    shader->mPermutable = true;
    String error;
    ASSERT_TRUE(BuildShaderFromManifest(manifest, *shader, error)) << error.CStr();
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    const uint64 lightMap = layout.GetValue(Symbol("_LIGHT_MAP"));
    const uint64 light0 = layout.GetValue(Symbol("_LIGHT0"));
    EXPECT_EQ(shader->mOwnKeyBits, 3u);
    EXPECT_EQ(shader->mVariantMask, 1 | kScRim | kScFog | lightMap | light0);
    EXPECT_EQ(shader->mVariantBits, 64u);
    EXPECT_EQ(shader->mVariantTable.Size(), 32u);
    const ShaderDriverData& programs = shader->GetDriverData();
    ASSERT_EQ(programs.GetEntryCount(), 32u);
    EXPECT_EQ(shader->mDriverEntryCount, 32u);
    uint64 sum = 0;
    for (uint32 length : programs.mLengths) sum += length;
    EXPECT_EQ(sum, shader->mDriverDataSize[0]);
    EXPECT_EQ(shader->mDriverDataSize[1], shader->mDriverDataSize[0] + 4 * 32);

    // Vertex and pixel keys of one option set reach different programs, each
    // with its defines.
    const uint64 key = kScRim | light0;
    const int32 vertex = shader->GetProgramIndex(key);
    const int32 pixel = shader->GetProgramIndex(key | 1);
    ASSERT_GE(vertex, 0);
    ASSERT_GE(pixel, 0);
    EXPECT_NE(vertex, pixel);
    const std::string pixelText = ScProgram(programs, uint32(pixel));
    EXPECT_EQ(pixelText.find("#version"), std::string::npos);
    EXPECT_NE(pixelText.find("#define _PIXEL 1\n"), std::string::npos);
    EXPECT_NE(pixelText.find("#define RIM 1\n"), std::string::npos);
    EXPECT_NE(pixelText.find("#define _LIGHT0 1\n"), std::string::npos);
    EXPECT_EQ(pixelText.find("#define FOG"), std::string::npos);
    EXPECT_NE(ScProgram(programs, uint32(vertex)).find("#define _VERTEX 1\n"), std::string::npos);

    // Registers and units: engine constants first, then the material's.
    ASSERT_EQ(shader->mDriverConstants.Size(), 2u);
    EXPECT_EQ(shader->mDriverConstants[0].mDescA, 7);
    EXPECT_EQ(shader->mDriverConstants[0].mDescC, 2u);
    EXPECT_EQ(shader->mMaterialConstants[0].mDescB, 2u);
    EXPECT_EQ(shader->mMaterialConstants[0].mDescD, 3);
    EXPECT_EQ(shader->mDriverTextures[0].mDescB, 1u);
    EXPECT_TRUE(shader->HasOption(Symbol("RIM")));
    EXPECT_EQ(shader->ComputeKey(Array<Symbol>()), 0u);
}

TEST(ShaderBuild, ABrokenCombinationStopsTheCookWithTheLog) {
    std::string text(kScLit);
    text.replace(text.find("    color += rim;"), 17, "#ifdef FOG\n    color += fogColor;\n#endif\n");
    const ShaderManifest manifest = ScParse(text.c_str());
    for (bool permutable : {false, true}) {
        SmartPtr<Object> holder;
        Shader* shader = ScMake<Shader>(holder);
        shader->mPermutable = permutable;
        String error;
        EXPECT_FALSE(BuildShaderFromManifest(manifest, *shader, error));
        const std::string message = error.CStr();
        EXPECT_NE(message.find("pixel program"), std::string::npos) << message;
        EXPECT_NE(message.find("fogColor"), std::string::npos) << message;
    }
}

TEST(ShaderBuild, PlainShaderIsCheckedButStoresNoProgram) {
    const ShaderManifest manifest = ScParse(kScLit);
    SmartPtr<Object> holder;
    Shader* shader = ScMake<Shader>(holder);
    String error;
    ASSERT_TRUE(BuildShaderFromManifest(manifest, *shader, error)) << error.CStr();
    EXPECT_EQ(shader->GetDriverData().GetEntryCount(), 0u);
    EXPECT_EQ(shader->mDriverDataSize[0], 0u);
    EXPECT_TRUE(shader->mVariantTable.IsEmpty());
}

TEST(ShaderBuild, PermutationKeepsItsLowWordAndVariesAboveIt) {
    const ShaderManifest manifest = ScParse(kScLit);
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    const uint64 lightMap = layout.GetValue(Symbol("_LIGHT_MAP"));
    const uint64 light0 = layout.GetValue(Symbol("_LIGHT0"));
    SmartPtr<Object> holder;
    ShaderPermutation* permutation = ScMake<ShaderPermutation>(holder);
    String error;
    ASSERT_TRUE(BuildPermutationFromManifest(manifest, uint32(kScRim | lightMap), *permutation, error))
        << error.CStr();
    EXPECT_EQ(permutation->mVariantMask, 1 | light0);
    EXPECT_EQ(permutation->mVariantTable.Size(), 4u);
    EXPECT_EQ(permutation->GetDriverData().GetEntryCount(), 4u);
    const int32 lit = permutation->GetProgramIndex(kScRim | lightMap | light0 | 1);
    ASSERT_GE(lit, 0);
    const std::string text = ScProgram(permutation->GetDriverData(), uint32(lit));
    for (const char* define : {"#define RIM 1", "#define _LIGHT_MAP 1", "#define _LIGHT0 1", "#define _PIXEL 1"})
        EXPECT_NE(text.find(define), std::string::npos) << define;
    // Keys that differ only above bit 31 share the permutation, not the program.
    EXPECT_NE(permutation->GetProgramIndex(kScRim | lightMap | 1), lit);

    // Engine descriptors: the light-map sampler is decided by the low word
    // (unconditional); worldViewProj depends on the program kind, lightDir
    // on _LIGHT0: both conditional, in the tail.
    EXPECT_EQ(permutation->mConstantDescriptors.Size(), 2u);
    EXPECT_EQ(permutation->mConstantConditions.Size(), 2u);
    EXPECT_EQ(permutation->mTextureDescriptors.Size(), 1u);
    EXPECT_TRUE(permutation->mTextureConditions.IsEmpty());
    Array<uint32> constants;
    Array<uint32> textures;
    permutation->GetRegisterDescriptors(constants, textures, kScRim | lightMap);
    ASSERT_EQ(constants.Size(), 1u);
    EXPECT_EQ(constants[0], PackShaderDescriptor(7, 0, 2, 0));
    ASSERT_EQ(textures.Size(), 1u);
    EXPECT_EQ(textures[0], PackShaderDescriptor(5, 1, 1, 2));

    // Without _LIGHT_MAP in the low word the sampler is gone.
    SmartPtr<Object> plainHolder;
    ShaderPermutation* plain = ScMake<ShaderPermutation>(plainHolder);
    ASSERT_TRUE(BuildPermutationFromManifest(manifest, uint32(kScRim), *plain, error)) << error.CStr();
    EXPECT_TRUE(plain->mTextureDescriptors.IsEmpty());

    // Bits no declared option explains are refused.
    SmartPtr<Object> badHolder;
    ShaderPermutation* bad = ScMake<ShaderPermutation>(badHolder);
    EXPECT_FALSE(BuildPermutationFromManifest(manifest, uint32(1u << 10), *bad, error));
    EXPECT_FALSE(BuildPermutationFromManifest(manifest, uint32(layout.GetValue(Symbol("_DISSOLVE"))), *bad, error));
}

// The project's test shader: every program of its tree compiles.
TEST(ShaderBuild, TheProjectsLitShaderCooksWhole) {
    String source;
    ASSERT_TRUE(ReadTextFile(source, String(NS_SOURCE_DIR "/Shaders/Lit.hlsl")));
    ShaderManifest manifest;
    String error;
    ASSERT_TRUE(ParseShaderManifest(source, manifest, error)) << error.CStr();
    SmartPtr<Object> holder;
    Shader* shader = ScMake<Shader>(holder);
    shader->mPermutable = true;
    ASSERT_TRUE(BuildShaderFromManifest(manifest, *shader, error)) << error.CStr();
    EXPECT_EQ(shader->GetDriverData().GetEntryCount(), 32u);  // kind, two own options, two globals
    Array<Symbol> options;
    for (const char* name : {"RIM", "NORMAL_MAP"}) options.PushBack(Symbol(name));
    const uint64 key = shader->ComputeKey(options);
    EXPECT_STREQ(MakeShaderPermutationName(Symbol("/Shaders/"), Symbol("Lit.hlsl"), key).CStr(),
                 "/Shaders/Lit/6_p.hlsl");
    // In a material's request (the vertex request, mask with bit 0) the
    // normal map, a pixel option, goes.
    const uint64 own = (uint64(1) << shader->mOwnKeyBits) - 1;
    EXPECT_EQ(shader->ResolveKey(8, ShaderKeyCondition{key, own}, options), 2u);
    SmartPtr<Object> permutationHolder;
    ShaderPermutation* permutation = ScMake<ShaderPermutation>(permutationHolder);
    ASSERT_TRUE(BuildPermutationFromManifest(manifest, uint32(key), *permutation, error)) << error.CStr();
    EXPECT_EQ(permutation->GetDriverData().GetEntryCount(), 4u);  // kind and _LIGHT0
}

}  // namespace
