#include "graphics/drivers/gl/GlStateCache.h"

#include <algorithm>
#include <cmath>

GLenum GlDepthFunctionOfKind(int32 kind) {
    switch (kind) {
    case 1: return GL_NEVER;
    case 2: return GL_LESS;
    case 3: return GL_EQUAL;
    case 4: return GL_LEQUAL;
    case 5: return GL_GREATER;
    case 6: return GL_NOTEQUAL;
    case 7: return GL_GEQUAL;
    case 8: return GL_ALWAYS;
    default: return GL_LEQUAL;
    }
}

void GlStateCache::SendStencilFunction(GLenum face, const StencilFace& state) {
    GetGlApi().glStencilFuncSeparate(face, state.mFunction, state.mReference, 0xFF);
}

void GlStateCache::SendStencilOps(GLenum face, const StencilFace& state) {
    GetGlApi().glStencilOpSeparate(face, state.mOps[0], state.mOps[1], state.mOps[2]);
}

void GlStateCache::InitDeviceState() {
    GlApi& gl = GetGlApi();
    mCullMode = 0;
    gl.glDisable(GL_CULL_FACE);
    gl.glCullFace(GL_BACK);
    gl.glFrontFace(GL_CW);
    gl.glDepthFunc(GlDepthFunctionOfKind(mDepthKind));
    gl.glDepthRangef(0.0f, 1.0f);
    mNearRange = -1;
    gl.glEnable(GL_BLEND);
    gl.glDepthMask(mDepthWrite ? GL_TRUE : GL_FALSE);
    gl.glDisable(GL_DEPTH_TEST);
    mColorMask = 0xF;
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mPolygonOffset = false;
    gl.glDisable(GL_POLYGON_OFFSET_FILL);
    gl.glDisable(GL_SCISSOR_TEST);
    mStencilEnabled = false;
    gl.glDisable(GL_STENCIL_TEST);
    SendStencilFunction(GL_FRONT, mFront);
    SendStencilOps(GL_FRONT, mFront);
    SendStencilFunction(GL_BACK, mBack);
    SendStencilOps(GL_BACK, mBack);
    gl.glStencilMask(0xFF);
}

void GlStateCache::SetCullMode(int32 mode) {
    if (mode == mCullMode) return;
    GlApi& gl = GetGlApi();
    if (mode == 0) {
        gl.glDisable(GL_CULL_FACE);
    } else {
        if (mCullMode == 0) gl.glEnable(GL_CULL_FACE);
        if (mode == 1) gl.glFrontFace(GL_CCW);
        if (mode == 2) gl.glFrontFace(GL_CW);
    }
    mCullMode = mode;
}

void GlStateCache::SetStencilEnable(bool enabled, bool auxiliary) {
    mStencilAuxiliary = auxiliary;
    if (enabled == mStencilEnabled) return;
    mStencilEnabled = enabled;
    if (enabled)
        GetGlApi().glEnable(GL_STENCIL_TEST);
    else
        GetGlApi().glDisable(GL_STENCIL_TEST);
}

void GlStateCache::SetFaceFunction(GLenum face, StencilFace& state, GLenum function, uint8 reference) {
    if (state.mFunction == function && state.mReference == reference) return;
    state.mFunction = function;
    state.mReference = reference;
    SendStencilFunction(face, state);
}

void GlStateCache::SetFaceOps(GLenum face, StencilFace& state, GLenum stencilFail, GLenum depthFail, GLenum pass) {
    if (state.mOps[0] == stencilFail && state.mOps[1] == depthFail && state.mOps[2] == pass) return;
    state.mOps[0] = stencilFail;
    state.mOps[1] = depthFail;
    state.mOps[2] = pass;
    SendStencilOps(face, state);
}

void GlStateCache::SetStencilFront(GLenum function, uint8 reference) {
    SetFaceFunction(GL_FRONT, mFront, function, reference);
}

void GlStateCache::SetStencilFrontOps(GLenum stencilFail, GLenum depthFail, GLenum pass) {
    SetFaceOps(GL_FRONT, mFront, stencilFail, depthFail, pass);
}

void GlStateCache::SetStencilBack(GLenum function, uint8 reference) { SetFaceFunction(GL_BACK, mBack, function, reference); }

void GlStateCache::SetStencilBackOps(GLenum stencilFail, GLenum depthFail, GLenum pass) {
    SetFaceOps(GL_BACK, mBack, stencilFail, depthFail, pass);
}

void GlStateCache::SetColorMask(uint8 mask) {
    mask &= 0xF;
    if (mask == mColorMask) return;
    mColorMask = mask;
    GetGlApi().glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

void GlStateCache::SetDepthWrite(bool enabled) {
    if (enabled == mDepthWrite) return;
    mDepthWrite = enabled;
    GetGlApi().glDepthMask(enabled ? GL_TRUE : GL_FALSE);
}

void GlStateCache::SetDepthFunc(int32 kind) {
    mDepthKind = kind;
    GetGlApi().glDepthFunc(GlDepthFunctionOfKind(kind));
}

void GlStateCache::SetDepthBias(float bias, const GlDepthBiasPass& pass) {
    bias += pass.mRecordBias;
    float slope = 0.0f;
    if (pass.mKind == 3) {
        slope = 6.0f;
        bias += pass.mSecondShadow ? 0.0002f : 0.00001f;
    } else if (pass.mNearBias) {
        bias -= 0.000001f;
    }
    const bool on = std::fabs(slope) > 0.000001f || std::fabs(bias) > 0.000001f;
    GlApi& gl = GetGlApi();
    if (on) gl.glPolygonOffset(slope, bias * (pass.mKind == 3 ? 65536.0f : 16777216.0f));
    if (on == mPolygonOffset) return;
    mPolygonOffset = on;
    if (on)
        gl.glEnable(GL_POLYGON_OFFSET_FILL);
    else
        gl.glDisable(GL_POLYGON_OFFSET_FILL);
}

void GlStateCache::SetNearDepthRange(bool on, int32 passKind) {
    const int32 effective = (on && passKind != 3) ? 1 : 0;
    if (effective == mNearRange) return;
    mNearRange = effective;
    if (effective)
        GetGlApi().glDepthRangef(0.0f, 0.05f);
    else
        GetGlApi().glDepthRangef(0.05f, 1.0f);
}

void GlStateCache::SetAlphaTest(bool enabled, int32 reference) {
    mAlphaTest = enabled;
    mAlphaReference = float(std::clamp(reference, 0, 255)) / 255.0f;
}

void GlStateCache::SetClipPlaneMask(uint32 mask) {
    mClipPlaneMask = mask & 0x3F;
    mDepthClipPlanes = 0;
}

void GlStateCache::SetClipPlane(uint32 index, const Vector& plane) {
    if (index < kClipPlanes) mClipPlanes[index] = plane;
}

void GlStateCache::SetDepthClipRange(const float* range) {
    if (!range) {
        mClipPlaneMask &= ~mDepthClipPlanes;
        mDepthClipPlanes = 0;
        return;
    }
    if (mDepthClipPlanes == 0) {
        uint32 taken = 0, count = 0;
        for (uint32 i = 0; i < kClipPlanes && count < 2; ++i)
            if (!(mClipPlaneMask & (1u << i))) {
                taken |= 1u << i;
                ++count;
            }
        if (count < 2) return;
        mDepthClipPlanes = taken;
        mClipPlaneMask |= taken;
    }
    mDepthClipMin = range[0];
    mDepthClipMax = range[1];
    uint32 low = kClipPlanes, high = 0;
    for (uint32 i = 0; i < kClipPlanes; ++i)
        if (mDepthClipPlanes & (1u << i)) {
            low = std::min(low, i);
            high = std::max(high, i);
        }
    mClipPlanes[high] = Vector(0.0f, 0.0f, -1.0f, std::min(mDepthClipMax, 1.0f));
    mClipPlanes[low] = Vector(0.0f, 0.0f, 1.0f, -std::max(mDepthClipMin, 0.0f));
}

void GlStateCache::SetGlViewport(const GlRect& rect, const GlRect& target) {
    GetGlApi().glViewport(rect.mLeft, target.mHeight - rect.mTop - rect.mHeight, rect.mWidth, rect.mHeight);
}

void GlStateCache::SetScissor(const GlRect* rect, const GlRect& target) {
    GlApi& gl = GetGlApi();
    if (!rect) {
        gl.glDisable(GL_SCISSOR_TEST);
        return;
    }
    gl.glScissor(rect->mLeft, target.mHeight - rect->mTop - rect->mHeight, rect->mWidth, rect->mHeight);
    gl.glEnable(GL_SCISSOR_TEST);
}

void GlStateCache::ApplyStencilMode(int32 mode, int32 passDepthKind) {
    switch (mode) {
    case 0:
        SetStencilEnable(true, true);
        SetStencilFront(GL_ALWAYS, 0);
        SetStencilFrontOps(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        SetStencilBack(GL_ALWAYS, 0);
        SetStencilBackOps(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        SetColorMask(0);
        SetCullMode(0);
        SetDepthWrite(false);
        SetDepthFunc(2);
        SetAlphaTest(false, 0);
        break;
    case 1:
        SetStencilEnable(true, false);
        SetStencilFront(GL_EQUAL, 1);
        SetStencilFrontOps(GL_KEEP, GL_KEEP, GL_KEEP);
        SetColorMask(0xF);
        SetCullMode(2);
        SetDepthWrite(true);
        SetDepthFunc(4);
        break;
    case 2:
        SetStencilEnable(true, false);
        SetStencilFront(GL_NOTEQUAL, 0);
        SetStencilFrontOps(GL_KEEP, GL_KEEP, GL_INCR);
        SetColorMask(0);
        SetCullMode(2);
        SetDepthWrite(false);
        SetDepthFunc(4);
        break;
    case 3:
        SetStencilEnable(false, false);
        SetColorMask(0xF);
        SetCullMode(2);
        SetDepthWrite(true);
        SetDepthFunc(passDepthKind);
        break;
    default: break;
    }
}
