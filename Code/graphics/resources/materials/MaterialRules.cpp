#include "graphics/resources/materials/MaterialRules.h"

#include <cmath>

const char* const kMaterialBlendNames =
    "BLEND_OPAQUE, BLEND_ADD, BLEND_SUBTRACT, BLEND_MULTIPLY, BLEND_MODULATE, BLEND_TRANSLUCENT, BLEND_ALPHA, "
    "BLEND_ALPHA_MODULATE, BLEND_PREMULT_ALPHA, BLEND_LIGHTEN, BLEND_DISABLE, BLEND_DARKEN, BLEND_SCREEN, "
    "BLEND_INVERT, BLEND_DIFFERENCE";

namespace {

using F = BlendFactor;
using Op = BlendOp;

constexpr BlendState kBlendTable[kMaterialBlendCount] = {
    {F::One, Op::Add, F::Zero, false, true},                  // BLEND_OPAQUE
    {F::One, Op::Add, F::One, true, true},                    // BLEND_ADD
    {F::Zero, Op::Add, F::InvSourceColor, true, true},        // BLEND_SUBTRACT
    {F::DestColor, Op::Add, F::SourceColor, true, true},      // BLEND_MULTIPLY
    {F::DestColor, Op::Add, F::Zero, true, true},             // BLEND_MODULATE
    {F::One, Op::Add, F::One, true, true},                    // BLEND_TRANSLUCENT
    {F::SourceAlpha, Op::Add, F::InvSourceAlpha, true, true}, // BLEND_ALPHA
    {F::DestColor, Op::Add, F::InvSourceAlpha, true, true},   // BLEND_ALPHA_MODULATE
    {F::One, Op::Add, F::InvSourceAlpha, true, true},         // BLEND_PREMULT_ALPHA
    {F::One, Op::Maximum, F::One, true, true},                // BLEND_LIGHTEN
    {F::One, Op::Add, F::Zero, false, false},                 // BLEND_DISABLE
    {F::DestColor, Op::Minimum, F::SourceColor, true, true},  // BLEND_DARKEN
    {F::One, Op::Add, F::InvDestColor, true, true},           // BLEND_SCREEN
    {F::InvDestColor, Op::Add, F::InvSourceAlpha, true, true},// BLEND_INVERT
    {F::One, Op::Subtract, F::InvDestColor, true, true},      // BLEND_DIFFERENCE
};

constexpr BlendState kAdditive = {F::One, Op::Add, F::One, true, true};

}  // namespace

BlendState GetBlendState(int32 blend) {
    if (blend < 0 || blend >= kMaterialBlendCount) return kBlendTable[BLEND_OPAQUE];
    return kBlendTable[blend];
}

BlendState GetMultiPassBlendState(int32 blend, bool softenAlphaTest, bool alphaTestOn, bool& alphaTestOff) {
    alphaTestOff = false;
    switch (blend) {
        case BLEND_OPAQUE:
        case BLEND_PREMULT_ALPHA:
            return kAdditive;
        case BLEND_ALPHA:
            if (softenAlphaTest) {
                alphaTestOff = true;
                return {F::One, Op::Add, F::InvSourceAlpha, true, true};
            }
            if (alphaTestOn) return kAdditive;
            return {F::SourceAlpha, Op::Add, F::One, true, true};
        default:
            return GetBlendState(blend);
    }
}

uint32 GetBlendPassFlags(int32 blend, bool depthWrite) {
    if (depthWrite) return 0;
    switch (blend) {
        case BLEND_OPAQUE:
        case BLEND_ALPHA:
        case BLEND_PREMULT_ALPHA:
            return 0x10000;
        case BLEND_ADD:
        case BLEND_TRANSLUCENT:
            return 0x20000;
        case BLEND_SUBTRACT:
        case BLEND_MODULATE:
            return 0x40000;
        default:
            return 0;
    }
}

bool TakesPartInPass(const MaterialPassInfo& m, int32 pass, bool litBlock, bool mirrored) {
    if (litBlock && !m.mCanLight) return false;
    if (pass == kShadowPass) {
        if (!m.mCastShadow || m.mEmissive) return false;
    } else if (pass == kDepthPass) {
        if (!m.mDepthWrite) return false;
    } else if (m.mShadowOnly) {
        return false;
    }
    if (pass >= 1 && pass <= 3) {
        if (m.mEmissive) return false;
        if (m.mBlend != BLEND_OPAQUE && !m.mDepthWrite) return false;
    }
    if (pass == kEdgeHighlightPass && !m.mEdgeHighlight) return false;
    if (!m.mSlotHasShader) return false;
    if (mirrored && m.mCullInMirrors) return false;
    return true;
}

bool WritesDepth(const DepthWriteQuery& q) {
    if (q.mPass == kDeferredPass) return true;
    if (q.mPass == kEdgeHighlightPass) return false;
    if (q.mPass == kDepthPass) return q.mHasMaterial && q.mMaterialDepthWrite;
    if (q.mPass == kShadowPass) return !q.mSpecialDepthMode;
    const bool wants = q.mHasMaterial ? q.mMaterialDepthWrite : q.mOpaqueDraw;
    return wants && q.mBlockAllowsDepth && !q.mMultiPassBlock;
}

uint32 GetColorWriteMask(int32 pass, int32 blend, bool alphaTestOn, bool alphaWrite, uint32 blockMask,
                         bool blockWantsAlpha) {
    if (pass == kShadowPass || pass == kDepthPass || blend == BLEND_DISABLE) return 0;
    uint32 mask = blockMask & kWriteAll;
    if ((alphaTestOn || !alphaWrite) && !blockWantsAlpha) mask &= ~uint32(kWriteAlpha);
    return mask;
}

bool UsesFixedAlphaTest(int32 pass, bool alphaTest, bool shaderAlphaTest, bool blockDisablesAlphaTest) {
    if (!alphaTest || shaderAlphaTest || blockDisablesAlphaTest) return false;
    return (pass >= 0 && pass <= 3) || pass == kEdgeHighlightPass || pass == kDepthPass;
}

uint8 GetAlphaReference(uint8 alphaTestValue, const float* objectAlphaTest) {
    float reference = float(alphaTestValue) / 255.0f;
    if (objectAlphaTest) reference = *objectAlphaTest;
    // A NaN parameter counts as no reference at all.
    if (!(reference == reference)) return 0;
    const float scaled = std::round(reference * 255.0f);
    if (scaled <= 0.0f) return 0;
    if (scaled >= 255.0f) return 255;
    return uint8(scaled);
}

CullMode GetCullMode(const CullQuery& q) {
    if (q.mBlockNoCull || q.mDoubleSided || q.mObjectNoCull) return CullMode::None;
    if (q.mPass == kShadowPass && !q.mShadowCulling) return CullMode::None;
    CullMode mode = (q.mPass == kShadowPass && !q.mFrontFaceShadow) ? CullMode::Front : CullMode::Back;
    if (q.mMirrored) mode = mode == CullMode::Back ? CullMode::Front : CullMode::Back;
    return mode;
}

bool IsRandomizationDue(float frameTime, float lastRandomizationTime, float delay) {
    // In double so that the initial lowest float does not overflow.
    return double(frameTime) - double(lastRandomizationTime) > double(delay);
}
