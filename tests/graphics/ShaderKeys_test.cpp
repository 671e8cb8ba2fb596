#include "graphics/resources/shaders/ShaderKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Digest.h"
#include "Base/Memory.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/shaders/ShaderPermutation.h"

namespace {

struct ShkLayoutRow {
    const char* option;
    uint32 lowBit;
    uint32 width;
    uint32 code;
};

// The layout the global groups and options give, field by field.
const ShkLayoutRow kShkLayoutRows[] = {
    {"_INDEX_LIGHT_COUNT_1", 60, 4, 1}, {"_INDEX_LIGHT_COUNT_2", 60, 4, 2}, {"_INDEX_LIGHT_COUNT_3", 60, 4, 3},
    {"_INDEX_LIGHT_COUNT_4", 60, 4, 4}, {"_INDEX_LIGHT_COUNT_5", 60, 4, 5}, {"_INDEX_LIGHT_COUNT_6", 60, 4, 6},
    {"_INDEX_LIGHT_COUNT_7", 60, 4, 7}, {"_INDEX_LIGHT_COUNT_8", 60, 4, 8}, {"_VT_SKELETAL_MORPH", 58, 2, 1},
    {"_VT_PARTICLE", 58, 2, 2},         {"_SH_LIGHTING", 56, 2, 1},         {"_VT_BASIC_LIT", 56, 2, 2},
    {"_2D_PROJECTOR", 54, 2, 1},        {"_CUBE_PROJECTOR", 54, 2, 2},      {"_PARTICLE_XFORM", 53, 1, 1},
    {"_SH_SPRITE", 50, 3, 1},           {"_SH_PLANE", 50, 3, 2},            {"_SH_STRETCH_SPRITE", 50, 3, 3},
    {"_SH_LINE_TRACER", 50, 3, 4},      {"_IS_LIGHTING", 49, 1, 1},         {"_IS_LIGHTING_TWOSIDED", 48, 1, 1},
    {"_Z_ROTATION", 46, 2, 1},          {"_FULL_ROTATION", 46, 2, 2},       {"_IS_COLORKEYS", 45, 1, 1},
    {"_IS_SIZEKEYS", 44, 1, 1},         {"_IS_ORBIT", 43, 1, 1},            {"_HDR_BIAS", 42, 1, 1},
    {"_CSM2", 40, 2, 1},                {"_CSM3", 40, 2, 2},                {"_CSM4", 40, 2, 3},
    {"_USE_DEFORMERS", 39, 1, 1},       {"_DISTANCE_CULL", 38, 1, 1},       {"_NVIDIA_SHADOWS", 36, 2, 1},
    {"_FETCH4", 36, 2, 2},              {"_NVIDIA_3D_VISION", 35, 1, 1},    {"_AMBIENT_LIGHT", 34, 1, 1},
    {"_LIGHT0", 33, 1, 1},              {"_LIGHT1", 32, 1, 1},              {"_LIGHT2", 31, 1, 1},
    {"_1_INDEX_LIGHT_MAP", 29, 2, 1},   {"_2_INDEX_LIGHT_MAP", 29, 2, 2},   {"_LIGHT_MAP", 28, 1, 1},
    {"_CLIP_PLANES", 27, 1, 1},         {"_DISSOLVE", 26, 1, 1},            {"_VT_BASIC", 23, 3, 1},
    {"_VT_SKELETAL", 23, 3, 2},         {"_VT_PROCEDURAL", 23, 3, 3},       {"_VT_SCREEN", 23, 3, 4},
    {"_VERTEX", 0, 1, 0},               {"_PIXEL", 0, 1, 1},
};

// The layout lives for the whole process: building it leaves no block in
// the heaps that must be empty when the services have shut down.
TEST(ShaderKeyLayout, HoldsNoTempHeapBlock) {
    const size_t before = GetHeapFigures(&gHeapTemp).liveAllocs;
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    EXPECT_NE(layout.Find(Symbol("_CSM3")), nullptr);
    EXPECT_EQ(GetHeapFigures(&gHeapTemp).liveAllocs, before);
}

TEST(ShaderKeyLayout, EveryOptionHasItsFieldAndCode) {
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    ASSERT_EQ(std::size(kShkLayoutRows), size_t(kShaderKeyOptionCount));
    for (const ShkLayoutRow& row : kShkLayoutRows) {
        SCOPED_TRACE(row.option);
        const ShaderKeyAssignment* assignment = layout.Find(Symbol(row.option));
        ASSERT_NE(assignment, nullptr);
        EXPECT_EQ(assignment->mMask, ((uint64(1) << row.width) - 1) << row.lowBit);
        EXPECT_EQ(assignment->mValue, uint64(row.code) << row.lowBit);
        EXPECT_EQ(assignment->mShift, row.lowBit);
    }
    EXPECT_EQ(layout.mGroups[0].mName, Symbol("_VERTEX_TYPE"));
    EXPECT_EQ(layout.mGroups[3].mOptionCount, 9u);  // "NONE" and the eight light counts
    // The shaders' own bits stay free.
    for (const ShaderKeyAssignment& assignment : layout.mOptions)
        EXPECT_EQ(assignment.mMask & 0x7FFFFEull, 0u) << assignment.mOption.c_str();
}

TEST(ShaderKeyLayout, KeyTableIsSortedAndDigestCoversAllFiftyAssignments) {
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    for (uint32 i = 1; i < kShaderKeyOptionCount; ++i)
        EXPECT_TRUE(layout.mKeyTable[i - 1].mOption < layout.mKeyTable[i].mOption);
    EXPECT_NE(layout.FindEntry(Symbol("_PIXEL")), nullptr);
    EXPECT_EQ(layout.FindEntry(Symbol("USE_DEFORMERS")), nullptr);

    // The digest over (value bytes, name) in ascending value order; dropping
    // "_VERTEX" (value 0, the first) changes it.
    std::vector<const ShkLayoutRow*> rows;
    for (const ShkLayoutRow& row : kShkLayoutRows) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const ShkLayoutRow* a, const ShkLayoutRow* b) {
        return uint64(a->code) << a->lowBit < uint64(b->code) << b->lowBit;
    });
    ASSERT_STREQ(rows[0]->option, "_VERTEX");
    auto digestOf = [&](size_t first) {
        Md5Context context;
        Md5Init(context);
        for (size_t i = first; i < rows.size(); ++i) {
            const uint64 value = uint64(rows[i]->code) << rows[i]->lowBit;
            uint8 bytes[8];
            for (uint32 k = 0; k < 8; ++k) bytes[k] = uint8(value >> (8 * k));
            Md5Update(context, bytes, 8);
            Md5Update(context, rows[i]->option, uint32(std::strlen(rows[i]->option)));
        }
        std::vector<uint8> digest(16);
        Md5Final(context, digest.data());
        return digest;
    };
    const std::vector<uint8> stored(layout.mDigest, layout.mDigest + 16);
    EXPECT_EQ(stored, digestOf(0));
    EXPECT_NE(stored, digestOf(1));
}

TEST(ShaderKeyHelpers, CompactKeyBitsTakesMaskedBitsFromTheTop) {
    struct Case {
        uint64 key;
        uint64 mask;
        uint32 bitCount;
        uint32 index;
    };
    const uint64 top3 = uint64(7) << 61;
    const Case cases[] = {
        {uint64(5) << 61, top3, 3, 5},           // the worked example: 1, 0, 1
        {uint64(5) << 61, top3, 0, 0},           // nothing scanned
        {~uint64(0), uint64(0xFF), 8, 0},        // no mask bit among the scanned ones
        {0x3ull, 0x3ull, 64, 3},                 // the low bits, scanned last
        {0x1ull, 0x3ull, 64, 1},                 // bit 0 ends up lowest
        {0x2ull, 0x3ull, 64, 2},
        {0x3ull, 0x3ull, 200, 3},                // counts above 64 are 64
        {uint64(1) << 63 | 1, uint64(1) << 63 | 1, 64, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(CompactKeyBits(c.key, c.mask, c.bitCount), c.index) << c.bitCount;
}

TEST(ShaderKeyHelpers, PermutationNamesKeepTheLowWordOnly) {
    EXPECT_STREQ(MakeShaderPermutationName(Symbol("/Shaders/"), Symbol("Lit.hlsl"), 0x1A2B).CStr(),
                 "/Shaders/Lit/1A2B_p.hlsl");
    EXPECT_STREQ(MakeShaderPermutationName(Symbol("/Shaders/"), Symbol("Lit.hlsl"), 0).CStr(), "/Shaders/Lit/0_p.hlsl");
    const uint64 key = 0x8000000080001A2Bull;
    EXPECT_STREQ(MakeShaderPermutationName(Symbol("/Shaders/"), Symbol("Lit.hlsl"), key).CStr(),
                 MakeShaderPermutationName(Symbol("/Shaders/"), Symbol("Lit.hlsl"), key & ~(uint64(1) << 63)).CStr());
    EXPECT_STREQ(MakeShaderPermutationName(Symbol("/Shaders/"), Symbol("Lit.hlsl"), key).CStr(),
                 "/Shaders/Lit/80001A2B_p.hlsl");

    String shaderPath;
    uint32 parsed = 0;
    ASSERT_TRUE(ParseShaderPermutationName("/Shaders/Lit/80001A2B_p.hlsl", shaderPath, parsed));
    EXPECT_STREQ(shaderPath.CStr(), "/Shaders/Lit.hlsl");
    EXPECT_EQ(parsed, 0x80001A2Bu);
    for (const char* bad : {"/Shaders/Lit/1a2b_p.hlsl", "/Shaders/Lit/_p.hlsl", "/Shaders/Lit/123456789_p.hlsl",
                            "/Shaders/Lit/1A2B_p.hlslx", "1A2B_p.hlsl", "/Shaders/Lit/1A2B.hlsl"})
        EXPECT_FALSE(ParseShaderPermutationName(bad, shaderPath, parsed)) << bad;
}

TEST(ShaderKeyHelpers, PermutationDescriptorsTakeTheirConditionalTail) {
    Array<uint32> descriptors;
    for (uint32 d : {10u, 11u, 12u, 13u}) descriptors.PushBack(d);
    Array<ShaderKeyCondition> conditions;
    conditions.PushBack(ShaderKeyCondition{1, 1});  // 12 in pixel keys
    conditions.PushBack(ShaderKeyCondition{0, 1});  // 13 in vertex keys
    Array<uint32> out;
    SelectShaderDescriptors(descriptors, conditions, 1, out);
    EXPECT_EQ(std::vector<uint32>(out.begin(), out.end()), (std::vector<uint32>{10, 11, 12}));
    SelectShaderDescriptors(descriptors, conditions, 0, out);
    EXPECT_EQ(std::vector<uint32>(out.begin(), out.end()), (std::vector<uint32>{10, 11, 13}));
    // Without conditions every descriptor, for every key.
    SelectShaderDescriptors(descriptors, Array<ShaderKeyCondition>(), 0x1234, out);
    EXPECT_EQ(out.Size(), 4u);
}

TEST(ShaderKeyHelpers, DriverDataLayoutFollowsItsByteCount) {
    ShaderDriverData sources;
    sources.AddSource(String("void main(){}\n"));
    sources.AddSource(String(""));
    sources.AddSource(String("x"));
    Array<uint8> bytes;
    WriteShaderDriverData(sources, bytes);
    const uint32 t = 15;
    ASSERT_EQ(bytes.Size(), 3 * 4 + t);

    ShaderDriverData parsed;
    const char* reason = nullptr;
    ASSERT_TRUE(ParseShaderDriverData(bytes.Data(), uint32(bytes.Size()), 3, t, parsed, reason));
    EXPECT_EQ(parsed.mLayout, ShaderDriverData::kSources);
    EXPECT_EQ(parsed.GetOffset(2), 14u);

    // Lengths that do not sum to the size are refused, the output empty.
    EXPECT_FALSE(ParseShaderDriverData(bytes.Data(), uint32(bytes.Size()) - 1, 3, t - 1, parsed, reason));
    EXPECT_NE(reason, nullptr);
    EXPECT_EQ(parsed.GetEntryCount(), 0u);
    // A count the bytes cannot hold.
    EXPECT_FALSE(ParseShaderDriverData(bytes.Data(), uint32(bytes.Size()), 0xFFFFFFFFu, t, parsed, reason));

    // Programs: stage bytes, sizes, blob.
    const uint8 programs[] = {0, 1, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_TRUE(ParseShaderDriverData(programs, sizeof(programs), 2, 3, parsed, reason));
    EXPECT_EQ(parsed.mLayout, ShaderDriverData::kPrograms);
    EXPECT_EQ(parsed.mStages[1], 1u);
    uint8 badStage[sizeof(programs)];
    std::memcpy(badStage, programs, sizeof(programs));
    badStage[0] = 7;
    EXPECT_FALSE(ParseShaderDriverData(badStage, sizeof(badStage), 2, 3, parsed, reason));
}

}  // namespace
