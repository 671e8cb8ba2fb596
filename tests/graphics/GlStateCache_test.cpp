// The GL state cache against a GL of the test's own: the function table's
// entries are replaced by stubs that note each call, so what is sent (and
// what the cache spares) is seen without a context.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graphics/drivers/gl/GlStateCache.h"

namespace glstatecachetest {

std::vector<std::string> gStateCacheGlCalls;

void NoteGl(const std::string& call) { gStateCacheGlCalls.push_back(call); }
std::string GlEnumName(GLenum value) {
    switch (value) {
    case GL_CULL_FACE: return "CULL_FACE";
    case GL_STENCIL_TEST: return "STENCIL_TEST";
    case GL_POLYGON_OFFSET_FILL: return "POLYGON_OFFSET_FILL";
    case GL_SCISSOR_TEST: return "SCISSOR_TEST";
    case GL_CW: return "CW";
    case GL_CCW: return "CCW";
    case GL_LEQUAL: return "LEQUAL";
    case GL_LESS: return "LESS";
    case GL_EQUAL: return "EQUAL";
    case GL_ALWAYS: return "ALWAYS";
    case GL_GEQUAL: return "GEQUAL";
    case GL_KEEP: return "KEEP";
    case GL_INCR: return "INCR";
    case GL_FRONT: return "FRONT";
    case GL_BACK: return "BACK";
    default: return std::to_string(value);
    }
}

// Installs the stubs for one test and gives the real table back after it.
class GlStateCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = GetGlApi();
        GlApi& gl = GetGlApi();
        gl.glEnable = [](GLenum cap) { NoteGl("Enable " + GlEnumName(cap)); };
        gl.glDisable = [](GLenum cap) { NoteGl("Disable " + GlEnumName(cap)); };
        gl.glCullFace = [](GLenum face) { NoteGl("CullFace " + GlEnumName(face)); };
        gl.glFrontFace = [](GLenum face) { NoteGl("FrontFace " + GlEnumName(face)); };
        gl.glDepthFunc = [](GLenum f) { NoteGl("DepthFunc " + GlEnumName(f)); };
        gl.glDepthMask = [](GLboolean on) { NoteGl(std::string("DepthMask ") + (on ? "1" : "0")); };
        gl.glDepthRangef = [](GLfloat n, GLfloat f) {
            NoteGl("DepthRange " + std::to_string(n) + " " + std::to_string(f));
        };
        gl.glColorMask = [](GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
            NoteGl(std::string("ColorMask ") + char('0' + r) + char('0' + g) + char('0' + b) + char('0' + a));
        };
        gl.glPolygonOffset = [](GLfloat slope, GLfloat units) {
            NoteGl("PolygonOffset " + std::to_string(slope) + " " + std::to_string(units));
        };
        gl.glStencilFuncSeparate = [](GLenum face, GLenum f, GLint ref, GLuint) {
            NoteGl("StencilFunc " + GlEnumName(face) + " " + GlEnumName(f) + " " + std::to_string(ref));
        };
        gl.glStencilOpSeparate = [](GLenum face, GLenum a, GLenum b, GLenum c) {
            NoteGl("StencilOp " + GlEnumName(face) + " " + GlEnumName(a) + " " + GlEnumName(b) + " " + GlEnumName(c));
        };
        gl.glStencilMask = [](GLuint) { NoteGl("StencilMask"); };
        gl.glViewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
            NoteGl("Viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                   std::to_string(h));
        };
        gl.glScissor = [](GLint x, GLint y, GLsizei w, GLsizei h) {
            NoteGl("Scissor " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                   std::to_string(h));
        };
        mCache.InitDeviceState();
        gStateCacheGlCalls.clear();
    }
    void TearDown() override { GetGlApi() = mSaved; }
    std::vector<std::string> TakeCalls() { return std::exchange(gStateCacheGlCalls, {}); }

    GlApi mSaved;
    GlStateCache mCache;
};

using Calls = std::vector<std::string>;

TEST_F(GlStateCacheTest, CullModeSendsOnlyWhatChanges) {
    mCache.SetCullMode(1);
    EXPECT_EQ(TakeCalls(), (Calls{"Enable CULL_FACE", "FrontFace CCW"}));
    mCache.SetCullMode(2);
    EXPECT_EQ(TakeCalls(), (Calls{"FrontFace CW"}));
    mCache.SetCullMode(0);
    mCache.SetCullMode(0);
    EXPECT_EQ(TakeCalls(), (Calls{"Disable CULL_FACE"}));
}

TEST_F(GlStateCacheTest, RepeatedValuesAreSpared) {
    mCache.SetColorMask(0x5);
    mCache.SetColorMask(0x5);
    mCache.SetDepthWrite(true);
    mCache.SetDepthWrite(true);
    mCache.SetStencilEnable(true, false);
    mCache.SetStencilEnable(true, true);
    mCache.SetStencilFront(GL_EQUAL, 1);
    mCache.SetStencilFront(GL_EQUAL, 1);
    mCache.SetStencilBackOps(GL_KEEP, GL_KEEP, GL_INCR);
    mCache.SetStencilBackOps(GL_KEEP, GL_KEEP, GL_INCR);
    EXPECT_EQ(TakeCalls(), (Calls{"ColorMask 1010", "DepthMask 1", "Enable STENCIL_TEST", "StencilFunc FRONT EQUAL 1",
                                  "StencilOp BACK KEEP KEEP INCR"}));
}

TEST_F(GlStateCacheTest, DepthFunctionIsAlwaysSentAndUnknownKindsAreLessEqual) {
    const struct {
        int32 kind;
        const char* call;
    } cases[] = {{0, "DepthFunc LEQUAL"}, {9, "DepthFunc LEQUAL"}, {2, "DepthFunc LESS"}, {8, "DepthFunc ALWAYS"}};
    for (const auto& c : cases) {
        mCache.SetDepthFunc(c.kind);
        mCache.SetDepthFunc(c.kind);
        EXPECT_EQ(TakeCalls(), (Calls{c.call, c.call})) << c.kind;
    }
}

TEST_F(GlStateCacheTest, DepthBiasTurnsPolygonOffsetOnOnlyWhenNeeded) {
    mCache.SetDepthBias(0.0f, GlDepthBiasPass{});
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_FALSE(mCache.IsPolygonOffsetEnabled());
    GlDepthBiasPass shadow;
    shadow.mKind = 3;
    mCache.SetDepthBias(0.0f, shadow);
    const Calls calls = TakeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("PolygonOffset 6.000000 0.65", 0), 0u) << calls[0];  // 0.00001 x 65536
    EXPECT_EQ(calls[1], "Enable POLYGON_OFFSET_FILL");
    mCache.SetDepthBias(0.0f, GlDepthBiasPass{});
    EXPECT_EQ(TakeCalls(), (Calls{"Disable POLYGON_OFFSET_FILL"}));
}

TEST_F(GlStateCacheTest, NearDepthRangeSwitchesOnceAndNotInShadowPasses) {
    mCache.SetNearDepthRange(true, 0);
    mCache.SetNearDepthRange(true, 0);
    mCache.SetNearDepthRange(true, 3);
    EXPECT_EQ(TakeCalls(), (Calls{"DepthRange 0.000000 0.050000", "DepthRange 0.050000 1.000000"}));
}

TEST_F(GlStateCacheTest, DepthClipRangeTakesTwoFreePlanes) {
    mCache.SetClipPlaneMask(0x1);
    const float range[2] = {-1.0f, 2.0f};
    mCache.SetDepthClipRange(range);
    EXPECT_EQ(mCache.GetDepthClipPlanes(), 0x6u);
    EXPECT_EQ(mCache.GetClipPlaneMask(), 0x7u);
    const Vector far = mCache.GetClipPlane(2), near = mCache.GetClipPlane(1);
    EXPECT_FLOAT_EQ(far.z, -1.0f);
    EXPECT_FLOAT_EQ(far.w, 1.0f);
    EXPECT_FLOAT_EQ(near.z, 1.0f);
    EXPECT_FLOAT_EQ(near.w, 0.0f);
    mCache.SetDepthClipRange(nullptr);
    EXPECT_EQ(mCache.GetClipPlaneMask(), 0x1u);

    // Five of the six planes in use: nothing is clipped.
    mCache.SetClipPlaneMask(0x1F);
    mCache.SetDepthClipRange(range);
    EXPECT_EQ(mCache.GetDepthClipPlanes(), 0u);
    EXPECT_EQ(mCache.GetClipPlaneMask(), 0x1Fu);
}

TEST_F(GlStateCacheTest, ViewportAndScissorCountRowsFromTheBottom) {
    const GlRect target{0, 0, 100, 200};
    mCache.SetGlViewport({10, 20, 30, 40}, target);
    const GlRect rect{10, 20, 30, 40};
    mCache.SetScissor(&rect, target);
    mCache.SetScissor(nullptr, target);
    EXPECT_EQ(TakeCalls(), (Calls{"Viewport 20 60 40 30", "Scissor 20 60 40 30", "Enable SCISSOR_TEST",
                                  "Disable SCISSOR_TEST"}));
}

TEST_F(GlStateCacheTest, StencilModesSetTheirState) {
    struct Case {
        int32 mode;
        bool stencil;
        GLenum frontFunction;
        uint8 reference;
        uint8 colorMask;
        int32 cull;
        bool depthWrite;
        int32 depthKind;
    };
    const Case cases[] = {
        {0, true, GL_ALWAYS, 0, 0x0, 0, false, 2},
        {1, true, GL_EQUAL, 1, 0xF, 2, true, 4},
        {2, true, GL_NOTEQUAL, 0, 0x0, 2, false, 4},
        {3, false, GL_NOTEQUAL, 0, 0xF, 2, true, 7},  // front face kept from mode 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        mCache.ApplyStencilMode(c.mode, 7);
        EXPECT_EQ(mCache.IsStencilEnabled(), c.stencil);
        EXPECT_EQ(mCache.GetStencilFrontFunction(), c.frontFunction);
        EXPECT_EQ(mCache.GetStencilFrontReference(), c.reference);
        EXPECT_EQ(mCache.GetColorMask(), c.colorMask);
        EXPECT_EQ(mCache.GetCullMode(), c.cull);
        EXPECT_EQ(mCache.IsDepthWriteEnabled(), c.depthWrite);
        EXPECT_EQ(mCache.GetDepthKind(), c.depthKind);
    }
    mCache.SetAlphaTest(true, 255);
    mCache.ApplyStencilMode(0, 7);
    EXPECT_FALSE(mCache.IsAlphaTestEnabled());
    TakeCalls();
    mCache.ApplyStencilMode(9, 7);  // unknown: nothing
    EXPECT_TRUE(TakeCalls().empty());
}

}  // namespace glstatecachetest
