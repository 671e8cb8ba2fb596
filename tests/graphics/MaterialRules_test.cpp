#include "graphics/resources/materials/MaterialRules.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "types/PropertyDecl.h"

namespace {

using F = BlendFactor;
using Op = BlendOp;

// The blend table, mode by mode.
TEST(MaterialBlend, EveryModeHasItsFactorsOperationAndSwitch) {
    struct Case {
        int32 mode;
        BlendState state;
    } const cases[] = {
        {BLEND_OPAQUE, {F::One, Op::Add, F::Zero, false, true}},
        {BLEND_ADD, {F::One, Op::Add, F::One, true, true}},
        {BLEND_SUBTRACT, {F::Zero, Op::Add, F::InvSourceColor, true, true}},
        {BLEND_MULTIPLY, {F::DestColor, Op::Add, F::SourceColor, true, true}},
        {BLEND_MODULATE, {F::DestColor, Op::Add, F::Zero, true, true}},
        {BLEND_TRANSLUCENT, {F::One, Op::Add, F::One, true, true}},
        {BLEND_ALPHA, {F::SourceAlpha, Op::Add, F::InvSourceAlpha, true, true}},
        {BLEND_ALPHA_MODULATE, {F::DestColor, Op::Add, F::InvSourceAlpha, true, true}},
        {BLEND_PREMULT_ALPHA, {F::One, Op::Add, F::InvSourceAlpha, true, true}},
        {BLEND_LIGHTEN, {F::One, Op::Maximum, F::One, true, true}},
        {BLEND_DISABLE, {F::One, Op::Add, F::Zero, false, false}},
        {BLEND_DARKEN, {F::DestColor, Op::Minimum, F::SourceColor, true, true}},
        {BLEND_SCREEN, {F::One, Op::Add, F::InvDestColor, true, true}},
        {BLEND_INVERT, {F::InvDestColor, Op::Add, F::InvSourceAlpha, true, true}},
        {BLEND_DIFFERENCE, {F::One, Op::Subtract, F::InvDestColor, true, true}},
    };
    for (const Case& c : cases) EXPECT_TRUE(GetBlendState(c.mode) == c.state) << "mode " << c.mode;
    // Out-of-range modes (damaged or hostile property data) draw opaque.
    EXPECT_TRUE(GetBlendState(-1) == GetBlendState(BLEND_OPAQUE));
    EXPECT_TRUE(GetBlendState(kMaterialBlendCount) == GetBlendState(BLEND_OPAQUE));
    // The enumeration text names the modes in value order.
    EXPECT_EQ(CountEnumNames(kMaterialBlendNames), uint32(kMaterialBlendCount));
    EXPECT_EQ(FindEnumIndex("BLEND_PREMULT_ALPHA", kMaterialBlendNames), BLEND_PREMULT_ALPHA);
    EXPECT_EQ(FindEnumIndex("BLEND_DIFFERENCE", kMaterialBlendNames), BLEND_DIFFERENCE);
}

TEST(MaterialBlend, MultiPassBlocksAddOpaqueAndPremultipliedAndSoftenAlpha) {
    const BlendState additive{F::One, Op::Add, F::One, true, true};
    struct Case {
        const char* name;
        int32 mode;
        bool soften;
        bool alphaTest;
        BlendState state;
        bool alphaTestOff;
    } const cases[] = {
        {"opaque", BLEND_OPAQUE, false, false, additive, false},
        {"premultiplied", BLEND_PREMULT_ALPHA, false, false, additive, false},
        {"alpha", BLEND_ALPHA, false, false, {F::SourceAlpha, Op::Add, F::One, true, true}, false},
        {"alpha soften", BLEND_ALPHA, true, false, {F::One, Op::Add, F::InvSourceAlpha, true, true}, true},
        {"alpha soften tested", BLEND_ALPHA, true, true, {F::One, Op::Add, F::InvSourceAlpha, true, true}, true},
        {"alpha tested", BLEND_ALPHA, false, true, additive, false},
        {"modulate unchanged", BLEND_MODULATE, true, true, GetBlendState(BLEND_MODULATE), false},
    };
    for (const Case& c : cases) {
        bool off = !c.alphaTestOff;
        EXPECT_TRUE(GetMultiPassBlendState(c.mode, c.soften, c.alphaTest, off) == c.state) << c.name;
        EXPECT_EQ(off, c.alphaTestOff) << c.name;
    }
}

TEST(MaterialBlend, PassFlagsGroupTranslucentSurfacesAndDepthWritersBatchAlone) {
    const uint32 expected[kMaterialBlendCount] = {0x10000, 0x20000, 0x40000, 0, 0x40000, 0x20000, 0x10000, 0,
                                                  0x10000, 0,       0,       0, 0,       0,       0};
    for (int32 mode = 0; mode < kMaterialBlendCount; ++mode) {
        EXPECT_EQ(GetBlendPassFlags(mode, false), expected[mode]) << "mode " << mode;
        EXPECT_EQ(GetBlendPassFlags(mode, true), 0u) << "mode " << mode;
    }
}

// A material that takes part everywhere unless a case turns a switch.
MaterialPassInfo PassRulesMaterial() {
    MaterialPassInfo m;
    m.mSlotHasShader = true;
    return m;
}

TEST(MaterialPasses, RulesDecideWhichPassesDrawAMaterial) {
    struct Case {
        const char* name;
        void (*change)(MaterialPassInfo&);
        int32 pass;
        bool lit;
        bool mirrored;
        bool takesPart;
    } const cases[] = {
        {"plain in pass 0", [](MaterialPassInfo&) {}, 0, false, false, true},
        {"lit block wants lighting", [](MaterialPassInfo& m) { m.mCanLight = false; }, 0, true, false, false},
        {"unlit block ignores lighting", [](MaterialPassInfo& m) { m.mCanLight = false; }, 0, false, false, true},
        {"shadow pass wants casters", [](MaterialPassInfo& m) { m.mCastShadow = false; }, 3, false, false, false},
        {"shadow pass drops emissive", [](MaterialPassInfo& m) { m.mEmissive = true; }, 3, false, false, false},
        {"shadow-only in shadow pass", [](MaterialPassInfo& m) { m.mShadowOnly = true; }, 3, false, false, true},
        {"shadow-only elsewhere", [](MaterialPassInfo& m) { m.mShadowOnly = true; }, 0, false, false, false},
        {"depth pass wants depth writes", [](MaterialPassInfo&) {}, 10, false, false, false},
        {"depth pass with depth writes", [](MaterialPassInfo& m) { m.mDepthWrite = true; }, 10, false, false, true},
        {"pass 1 drops emissive", [](MaterialPassInfo& m) { m.mEmissive = true; }, 1, false, false, false},
        {"pass 4 keeps emissive", [](MaterialPassInfo& m) { m.mEmissive = true; }, 4, false, false, true},
        {"deferred drops blended", [](MaterialPassInfo& m) { m.mBlend = BLEND_ALPHA; }, 2, false, false, false},
        {"deferred keeps blended depth writers",
         [](MaterialPassInfo& m) {
             m.mBlend = BLEND_ALPHA;
             m.mDepthWrite = true;
         },
         2, false, false, true},
        {"pass 0 keeps blended", [](MaterialPassInfo& m) { m.mBlend = BLEND_ADD; }, 0, false, false, true},
        {"edge pass wants highlighting", [](MaterialPassInfo& m) { m.mEdgeHighlight = false; }, 9, false, false, false},
        {"edge pass", [](MaterialPassInfo&) {}, 9, false, false, true},
        {"empty slot", [](MaterialPassInfo& m) { m.mSlotHasShader = false; }, 5, false, false, false},
        {"mirror culls", [](MaterialPassInfo& m) { m.mCullInMirrors = true; }, 0, false, true, false},
        {"mirror keeps others", [](MaterialPassInfo&) {}, 0, false, true, true},
    };
    for (const Case& c : cases) {
        MaterialPassInfo m = PassRulesMaterial();
        c.change(m);
        EXPECT_EQ(TakesPartInPass(m, c.pass, c.lit, c.mirrored), c.takesPart) << c.name;
    }
    for (int32 pass = 0; pass < kMaterialPassCount; ++pass)
        EXPECT_EQ(DrawWithoutMaterialTakesPart(pass), pass != 9) << pass;
}

TEST(MaterialPasses, DepthWritesFollowThePassTheMaterialAndTheBlock) {
    struct Case {
        const char* name;
        DepthWriteQuery query;
        bool writes;
    } const cases[] = {
        {"deferred always", {2, true, false, true, false, true, false}, true},
        {"edge never", {9, true, true, true, true, false, false}, false},
        {"depth pass with depth write", {10, true, true, true, false, true, false}, true},
        {"depth pass without", {10, true, false, true, true, false, false}, false},
        {"shadow pass", {3, true, false, true, false, true, false}, true},
        {"shadow pass special depth mode", {3, true, true, true, true, false, true}, false},
        {"material with depth write", {0, true, true, true, true, false, false}, true},
        {"material without", {0, true, false, true, true, false, false}, false},
        {"block forbids", {0, true, true, true, false, false, false}, false},
        {"multi-pass block", {0, true, true, true, true, true, false}, false},
        {"no material opaque", {0, false, false, true, true, false, false}, true},
        {"no material translucent", {0, false, false, false, true, false, false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(WritesDepth(c.query), c.writes) << c.name;
    EXPECT_TRUE(TestsDepth(false, false));
    EXPECT_FALSE(TestsDepth(true, false));
}

TEST(MaterialPasses, ColourWritesAlphaTestAndReference) {
    EXPECT_EQ(GetColorWriteMask(3, BLEND_OPAQUE, false, true, kWriteAll, false), 0u);
    EXPECT_EQ(GetColorWriteMask(10, BLEND_OPAQUE, false, true, kWriteAll, false), 0u);
    EXPECT_EQ(GetColorWriteMask(0, BLEND_DISABLE, false, true, kWriteAll, false), 0u);
    EXPECT_EQ(GetColorWriteMask(0, BLEND_OPAQUE, false, true, kWriteAll, false), uint32(kWriteAll));
    EXPECT_EQ(GetColorWriteMask(0, BLEND_OPAQUE, true, true, kWriteAll, false), uint32(kWriteAll & ~kWriteAlpha));
    EXPECT_EQ(GetColorWriteMask(0, BLEND_OPAQUE, false, false, kWriteAll, false), uint32(kWriteAll & ~kWriteAlpha));
    EXPECT_EQ(GetColorWriteMask(0, BLEND_OPAQUE, true, false, kWriteAll, true), uint32(kWriteAll));
    EXPECT_EQ(GetColorWriteMask(0, BLEND_OPAQUE, false, true, kWriteRed, false), uint32(kWriteRed));

    for (int32 pass = 0; pass < kMaterialPassCount; ++pass) {
        const bool expected = pass <= 3 || pass == 9 || pass == 10;
        EXPECT_EQ(UsesFixedAlphaTest(pass, true, false, false), expected) << pass;
        EXPECT_FALSE(UsesFixedAlphaTest(pass, true, true, false)) << pass;
        EXPECT_FALSE(UsesFixedAlphaTest(pass, true, false, true)) << pass;
        EXPECT_FALSE(UsesFixedAlphaTest(pass, false, false, false)) << pass;
    }

    const float half = 0.5f, above = 1.5f, below = -0.25f, nan = __builtin_nanf("");
    EXPECT_EQ(GetAlphaReference(5, nullptr), 5);
    EXPECT_EQ(GetAlphaReference(200, nullptr), 200);
    EXPECT_EQ(GetAlphaReference(5, &half), 128);
    EXPECT_EQ(GetAlphaReference(5, &above), 255);
    EXPECT_EQ(GetAlphaReference(5, &below), 0);
    EXPECT_EQ(GetAlphaReference(5, &nan), 0);
}

TEST(MaterialPasses, CullingSidesAndDepthBias) {
    struct Case {
        const char* name;
        CullQuery query;
        CullMode mode;
    } const cases[] = {
        {"back by default", {0, false, false, false, true, false, false}, CullMode::Back},
        {"mirrored swaps", {0, false, false, false, true, false, true}, CullMode::Front},
        {"shadow pass front", {3, false, false, false, true, false, false}, CullMode::Front},
        {"shadow front-face shadow", {3, false, false, false, true, true, false}, CullMode::Back},
        {"shadow mirrored", {3, false, false, false, true, false, true}, CullMode::Back},
        {"shadow without mesh culling", {3, false, false, false, false, false, false}, CullMode::None},
        {"mesh culling only counts in shadow", {0, false, false, false, false, false, false}, CullMode::Back},
        {"block no cull", {0, true, false, false, true, false, false}, CullMode::None},
        {"double sided", {3, false, true, false, true, false, false}, CullMode::None},
        {"object no cull", {0, false, false, true, true, false, true}, CullMode::None},
    };
    for (const Case& c : cases) EXPECT_EQ(int(GetCullMode(c.query)), int(c.mode)) << c.name;
    EXPECT_EQ(GetDepthBias(3, 0.01f, 0.02f), 0.01f);
    EXPECT_EQ(GetDepthBias(0, 0.01f, 0.02f), 0.02f);
}

TEST(MaterialPasses, FirstDrawAlwaysRandomisesThenAfterTheDelay) {
    const float initial = -3.4028235e38f;
    EXPECT_TRUE(IsRandomizationDue(0.0f, initial, 0.0f));
    EXPECT_TRUE(IsRandomizationDue(FLT_MAX, initial, FLT_MAX)) << "no overflow on the initial value";
    EXPECT_FALSE(IsRandomizationDue(1.5f, 1.0f, 0.5f));
    EXPECT_TRUE(IsRandomizationDue(1.6f, 1.0f, 0.5f));
    EXPECT_FALSE(IsRandomizationDue(1.0f, 1.0f, 0.0f));
}

}  // namespace
