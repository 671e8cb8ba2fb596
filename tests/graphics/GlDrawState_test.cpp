// The draw state: world products and inverse, object constants, vertex
// kinds with their permutation bits, the screen matrix and the clocks.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Symbol.h"
#include "graphics/SceneView.h"
#include "graphics/drivers/gl/GlDrawState.h"
#include "graphics/resources/shaders/ShaderKeys.h"

namespace gldrawstatetest {

bool DrawStateMatrixNear(const Matrix44& a, const Matrix44& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.At(r, c) - b.At(r, c)) > tolerance) return false;
    return true;
}

// A scaled, turned and moved world: its inverse must undo the scale too.
TEST(GlDrawState, WorldInverseUndoesScaledWorlds) {
    SceneView view;
    view.mPosition = Vector(0, 0, 10, 1);
    view.mViewProjection = Matrix44::MakeScale(Vector(2, 2, 1, 0));
    GlDrawState state;
    state.SetShaderTime(4.0f);
    state.SetView(&view);
    Matrix44 world = Matrix44::MakeScale(Vector(2, 3, 4, 0));
    Matrix44::Multiply(world, Matrix44::MakeTranslation(Vector(1, 2, 3, 0)), world);  // scale, then move
    const uint32 serial = state.GetChangeSerial();
    state.SetWorldMatrix(world);
    EXPECT_EQ(state.GetChangeSerial(), serial + 1);

    Matrix44 product;
    Matrix44::Multiply(product, state.GetInverseWorld(), world);
    EXPECT_TRUE(DrawStateMatrixNear(product, Matrix44()));
    // World first, then the view-projection.
    Matrix44 expected;
    Matrix44::Multiply(expected, view.mViewProjection, world);
    EXPECT_TRUE(DrawStateMatrixNear(state.GetWorldViewProj(), expected));
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(state.GetObjectConstant(r).x, expected.At(r, 0));
        EXPECT_FLOAT_EQ(state.GetObjectConstant(4 + r).w, world.At(r, 3));
    }
    // The eye (0, 0, 10) in object space: ((0 - 1) / 2, (0 - 2) / 3, (10 - 3) / 4), w the shader time.
    const Vector eye = state.GetObjectConstant(8);
    EXPECT_NEAR(eye.x, -0.5f, 1e-5f);
    EXPECT_NEAR(eye.y, -2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(eye.z, 1.75f, 1e-5f);
    EXPECT_FLOAT_EQ(eye.w, 4.0f);

    // A world with a zero scale has no inverse: the identity stands in.
    state.SetWorldMatrix(Matrix44::MakeScale(Vector(0, 1, 1, 0)));
    EXPECT_TRUE(DrawStateMatrixNear(state.GetInverseWorld(), Matrix44()));
}

TEST(GlDrawState, VertexKindsSetTheirPermutationGroup) {
    const ShaderKeyLayout& layout = GetShaderKeyLayout();
    struct Case {
        int32 kind;
        bool morphWeights, lightMap;
        const char* option;
        int32 expectedKind;
    };
    const Case cases[] = {
        {5, false, false, "_VT_PROCEDURAL", 5},
        {3, false, false, "_VT_SKELETAL", 2},  // no active morph weights
        {3, true, false, "_VT_SKELETAL_MORPH", 3},
        {0, false, true, "_VT_BASIC_LIT", 1},  // a second light map
        {6, false, false, "_VT_SCREEN", 6},
        {0, false, false, "_VT_BASIC", 0},
    };
    GlDrawState state;
    EXPECT_EQ(state.GetPermutation(), layout.GetValue(Symbol("_VT_BASIC")));
    uint64 groupMask = 0;
    for (const Case& c : cases) groupMask |= layout.GetMask(Symbol(c.option));
    ASSERT_NE(groupMask, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        state.SetRecordFlags(c.morphWeights, c.lightMap);
        state.SetVertexKind(c.kind);
        EXPECT_EQ(state.GetVertexKind(), c.expectedKind);
        EXPECT_EQ(state.GetPermutation() & groupMask, layout.GetValue(Symbol(c.option)));
    }
}

TEST(GlDrawState, ScreenMatrixMapsTheViewportIntoTheTarget) {
    GlDrawState state;
    const Matrix44 before = state.GetScreenMatrix();
    state.SetViewportRect({0, 0, 50, 100});
    EXPECT_TRUE(DrawStateMatrixNear(state.GetScreenMatrix(), before));  // no target size yet: unchanged
    state.SetTargetSize(200, 100);
    state.SetViewportRect({50, 100, 50, 100});  // the bottom-right quarter
    // Clip (-1, -1) and (1, 1) land on the quarter's corners in texture space.
    const Vector low = Matrix44::TransformPoint(state.GetScreenMatrix(), Vector(-1, -1, 0, 1));
    const Vector high = Matrix44::TransformPoint(state.GetScreenMatrix(), Vector(1, 1, 0, 1));
    EXPECT_NEAR(low.x, 0.5f, 1e-6f);
    EXPECT_NEAR(low.y, 0.5f, 1e-6f);
    EXPECT_NEAR(high.x, 1.0f, 1e-6f);
    EXPECT_NEAR(high.y, 1.0f, 1e-6f);
}

TEST(GlDrawState, PulseCountsUpAndStartsAgain) {
    GlDrawState state;
    EXPECT_NEAR(state.GetPulse().x, 1.0f / 255.0f, 1e-7f);
    float last = 0.0f;
    for (int i = 1; i < 255; ++i) last = state.GetPulse().w;
    EXPECT_NEAR(last, 1.0f, 1e-4f);
    EXPECT_NEAR(state.GetPulse().y, 1.0f / 255.0f, 1e-6f);
    state.SetShaderTime(2.5f);
    EXPECT_FLOAT_EQ(state.GetShaderTimeVector().z, 2.5f);
}

}  // namespace gldrawstatetest
