#pragma once
// GlStateCache: the fixed-function GL state the driver sets (culling, depth
// function, range and bias, stencil, colour and depth write masks, the
// depth-clip planes held for the shaders), with the value last sent for
// each, so a setter calls GL only when the value changes (the depth
// function, viewport and scissor are always sent). Also the driver's
// initial GL state and the four stencil modes of the render-state blocks.
// Every call needs a current context.
#include "Base/Math/Vector.h"
#include "Base/Types.h"
#include "graphics/drivers/gl/GlApi.h"

// A rectangle as the target manager counts it: rows from the top.
struct GlRect {
    int32 mTop = 0;
    int32 mLeft = 0;
    int32 mHeight = 0;
    int32 mWidth = 0;
};

// The depth function of an engine compare kind: 1 never, 2 less, 3 equal,
// 4 less-equal, 5 greater, 6 not equal, 7 greater-equal, 8 always; any
// other kind less-equal.
GLenum GlDepthFunctionOfKind(int32 kind);

// What a depth bias depends on of the pass being drawn.
struct GlDepthBiasPass {
    int32 mKind = 0;             // 3: shadow-map pass
    bool mSecondShadow = false;  // of a shadow pass: the larger bias
    bool mNearBias = false;      // of another pass: pulled slightly nearer
    float mRecordBias = 0.0f;    // the draw record's own bias
};

class GlStateCache {
public:
    static constexpr uint32 kClipPlanes = 6;

    // The initial GL state; the cache takes the values it sends.
    void InitDeviceState();

    // 0 none, 1 counter-clockwise front faces, 2 clockwise; back faces are
    // culled. Other values only turn culling on.
    void SetCullMode(int32 mode);
    void SetStencilEnable(bool enabled, bool auxiliary);
    void SetStencilFront(GLenum function, uint8 reference);
    void SetStencilFrontOps(GLenum stencilFail, GLenum depthFail, GLenum pass);
    void SetStencilBack(GLenum function, uint8 reference);
    void SetStencilBackOps(GLenum stencilFail, GLenum depthFail, GLenum pass);
    // Bits red, green, blue, alpha from bit 0.
    void SetColorMask(uint8 mask);
    void SetDepthWrite(bool enabled);
    // Always sent.
    void SetDepthFunc(int32 kind);
    // The pass adds its own bias; polygon offset goes on when slope or bias
    // is not (nearly) zero.
    void SetDepthBias(float bias, const GlDepthBiasPass& pass);
    // The near range (0 to 0.05) for view-space weapons and the like, the
    // far range (0.05 to 1) otherwise; a shadow pass keeps the far range.
    void SetNearDepthRange(bool on, int32 passKind);
    // Kept for the shaders (reference 0-255 stored as 0-1).
    void SetAlphaTest(bool enabled, int32 reference);
    // The 6-bit mask of user clip planes; forgets the depth-clip planes.
    void SetClipPlaneMask(uint32 mask);
    void SetClipPlane(uint32 index, const Vector& plane);
    // Two free clip planes bound the depth to [min, max] (nothing when
    // fewer than two are free); null releases them.
    void SetDepthClipRange(const float* range);
    // Always sent: rectangles counted from the top of the target.
    void SetGlViewport(const GlRect& rect, const GlRect& target);
    // Null turns the scissor test off.
    void SetScissor(const GlRect* rect, const GlRect& target);
    // Mode 0 marks the stencil, 1 draws where it is 1, 2 counts where it
    // is not 0, 3 turns the test off (depth function: passDepthKind).
    void ApplyStencilMode(int32 mode, int32 passDepthKind);

    int32 GetCullMode() const { return mCullMode; }
    uint8 GetColorMask() const { return mColorMask; }
    bool IsDepthWriteEnabled() const { return mDepthWrite; }
    int32 GetDepthKind() const { return mDepthKind; }
    bool IsStencilEnabled() const { return mStencilEnabled; }
    bool IsPolygonOffsetEnabled() const { return mPolygonOffset; }
    bool IsAlphaTestEnabled() const { return mAlphaTest; }
    float GetAlphaReference() const { return mAlphaReference; }
    uint32 GetClipPlaneMask() const { return mClipPlaneMask; }
    uint32 GetDepthClipPlanes() const { return mDepthClipPlanes; }
    const Vector& GetClipPlane(uint32 index) const { return mClipPlanes[index % kClipPlanes]; }
    GLenum GetStencilFrontFunction() const { return mFront.mFunction; }
    uint8 GetStencilFrontReference() const { return mFront.mReference; }

private:
    struct StencilFace {
        GLenum mFunction = GL_ALWAYS;
        uint8 mReference = 0;
        GLenum mOps[3] = {GL_KEEP, GL_KEEP, GL_KEEP};
    };
    void SendStencilFunction(GLenum face, const StencilFace& state);
    void SendStencilOps(GLenum face, const StencilFace& state);
    // Change one face's function or operations, sending GL only on a change.
    void SetFaceFunction(GLenum face, StencilFace& state, GLenum function, uint8 reference);
    void SetFaceOps(GLenum face, StencilFace& state, GLenum stencilFail, GLenum depthFail, GLenum pass);

    int32 mCullMode = 0;
    int32 mDepthKind = 8;
    StencilFace mFront;
    StencilFace mBack;
    bool mDepthWrite = false;
    bool mAlphaTest = false;
    bool mStencilEnabled = false;
    bool mStencilAuxiliary = false;
    bool mPolygonOffset = false;
    float mAlphaReference = 0.0f;
    uint8 mColorMask = 0xF;
    int32 mNearRange = -1;  // not yet known
    uint32 mClipPlaneMask = 0;
    uint32 mDepthClipPlanes = 0;
    float mDepthClipMin = 0.0f;
    float mDepthClipMax = 1.0f;
    Vector mClipPlanes[kClipPlanes] = {};
};
