#pragma once
// What a material's blend mode and switches mean to the graphics drivers:
// the blend table, the multi-pass blends, which passes a material takes
// part in, and the depth, colour-write, alpha-test, culling and depth-bias
// rules of one draw. Pure functions over plain values, shared by the drivers
// and the render system so that every driver draws a material alike.
//
// Passes are numbered 0 to 10; in pass n the drivers use shader slot n of
// the material. Pass 2 is the deferred pass, pass 3 the shadow-casting pass,
// pass 9 the edge-highlighting pass and pass 10 the depth-only pass.
#include "Base/Types.h"

// Blend modes (Material::mBlend).
enum MaterialBlend : int32 {
    BLEND_OPAQUE = 0,
    BLEND_ADD = 1,
    BLEND_SUBTRACT = 2,
    BLEND_MULTIPLY = 3,
    BLEND_MODULATE = 4,
    BLEND_TRANSLUCENT = 5,
    BLEND_ALPHA = 6,
    BLEND_ALPHA_MODULATE = 7,
    BLEND_PREMULT_ALPHA = 8,
    BLEND_LIGHTEN = 9,
    BLEND_DISABLE = 10,
    BLEND_DARKEN = 11,
    BLEND_SCREEN = 12,
    BLEND_INVERT = 13,
    BLEND_DIFFERENCE = 14,
};
constexpr int32 kMaterialBlendCount = 15;
extern const char* const kMaterialBlendNames;

constexpr int32 kMaterialPassCount = 11;
constexpr int32 kDeferredPass = 2;
constexpr int32 kShadowPass = 3;
constexpr int32 kEdgeHighlightPass = 9;
constexpr int32 kDepthPass = 10;

enum class BlendFactor : uint8 {
    Zero,
    One,
    SourceColor,
    InvSourceColor,
    SourceAlpha,
    InvSourceAlpha,
    DestColor,
    InvDestColor,
};
enum class BlendOp : uint8 { Add, Subtract, Minimum, Maximum };

// result = source x mSource (mOp) destination x mDest; alpha uses the same
// factors.
struct BlendState {
    BlendFactor mSource = BlendFactor::One;
    BlendOp mOp = BlendOp::Add;
    BlendFactor mDest = BlendFactor::Zero;
    bool mEnabled = false;
    bool mColorWrites = true;  // false only for BLEND_DISABLE

    bool operator==(const BlendState&) const = default;
};

// The blend of a mode in a render-state block that is not multi-pass. An
// unknown mode blends like BLEND_OPAQUE.
BlendState GetBlendState(int32 blend);
// The blend of a mode in a multi-pass block. alphaTestOn is whether the
// alpha test would be on; alphaTestOff comes back true when the blend turns
// the alpha test off (BLEND_ALPHA with soften).
BlendState GetMultiPassBlendState(int32 blend, bool softenAlphaTest, bool alphaTestOn, bool& alphaTestOff);

// Material::GetBlendPassFlags of a loaded material: 0 with depth writes;
// otherwise 0x10000 for BLEND_OPAQUE, BLEND_ALPHA and BLEND_PREMULT_ALPHA,
// 0x20000 for BLEND_ADD and BLEND_TRANSLUCENT, 0x40000 for BLEND_SUBTRACT
// and BLEND_MODULATE, 0 for every other mode. Surfaces whose flags share no
// bit are not batched together.
uint32 GetBlendPassFlags(int32 blend, bool depthWrite);

// The switches of a material that decide its part in a pass.
struct MaterialPassInfo {
    int32 mBlend = BLEND_OPAQUE;
    bool mCanLight = true;
    bool mCastShadow = true;
    bool mEmissive = false;
    bool mShadowOnly = false;
    bool mDepthWrite = false;
    bool mEdgeHighlight = true;
    bool mCullInMirrors = false;
    bool mSlotHasShader = false;  // the material's slot of the pass has a shader
};

// Whether a material takes part in a pass (the draw's material already
// chosen): lit blocks want mCanLight; pass 3 takes shadow casters that are
// not emissive, pass 10 materials writing depth, every other pass leaves out
// shadow-only ones; passes 1 to 3 leave out emissive materials and blended
// ones that do not write depth; pass 9 wants edge highlighting; the pass's
// slot needs a shader; a mirrored view leaves out mCullInMirrors.
bool TakesPartInPass(const MaterialPassInfo& material, int32 pass, bool litBlock, bool mirrored);
// A draw without any material takes part in every pass but pass 9.
inline bool DrawWithoutMaterialTakesPart(int32 pass) { return pass != kEdgeHighlightPass; }

// Depth writes of a draw. material null: a draw without a material (opaque
// tells whether it is an opaque one). specialDepthMode: the drawn object is
// in one of the drivers' special depth modes.
struct DepthWriteQuery {
    int32 mPass = 0;
    bool mHasMaterial = true;
    bool mMaterialDepthWrite = false;
    bool mOpaqueDraw = true;        // draws without a material
    bool mBlockAllowsDepth = true;  // the render-state block allows depth writes
    bool mMultiPassBlock = false;
    bool mSpecialDepthMode = false;
};
bool WritesDepth(const DepthWriteQuery& query);
// Depth test: the material's mDepthTest; always for draws without a material.
inline bool TestsDepth(bool hasMaterial, bool depthTest) { return !hasMaterial || depthTest; }

// Colour-write mask bits.
enum : uint32 { kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4, kWriteAlpha = 8, kWriteAll = 15 };
// Off in passes 3 and 10 and for BLEND_DISABLE; otherwise the block's mask,
// without alpha while the alpha test is on or alpha writes are off, unless
// the block asks for the alpha channel.
uint32 GetColorWriteMask(int32 pass, int32 blend, bool alphaTestOn, bool alphaWrite, uint32 blockMask,
                         bool blockWantsAlpha);

// Whether the fixed-function alpha test is on: mAlphaTest in passes 0 to 3,
// 9 and 10, not with mShaderAlphaTest, not when the block turns it off.
bool UsesFixedAlphaTest(int32 pass, bool alphaTest, bool shaderAlphaTest, bool blockDisablesAlphaTest);
// The alpha reference 0..255: mAlphaTestValue, or the drawn object's
// "AlphaTest" parameter (0..1) when it has one, clamped.
uint8 GetAlphaReference(uint8 alphaTestValue, const float* objectAlphaTest);

enum class CullMode : uint8 { None, Back, Front };
struct CullQuery {
    int32 mPass = 0;
    bool mBlockNoCull = false;
    bool mDoubleSided = false;
    bool mObjectNoCull = false;
    bool mShadowCulling = true;  // the drawn mesh's GetShadowCulling (pass 3)
    bool mFrontFaceShadow = false;
    bool mMirrored = false;
};
CullMode GetCullMode(const CullQuery& query);

// mShadowBias in pass 3, mDepthBias in every other pass.
inline float GetDepthBias(int32 pass, float shadowBias, float depthBias) {
    return pass == kShadowPass ? shadowBias : depthBias;
}

// Whether the drivers draw new random values for a material's shaders: the
// frame time exceeds the last randomisation time by more than the delay.
bool IsRandomizationDue(float frameTime, float lastRandomizationTime, float delay);
