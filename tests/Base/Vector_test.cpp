#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Base/Math/Approx.h"
#include "Base/Math/Vector.h"

namespace {

const float kVectorInf = std::numeric_limits<float>::infinity();
const float kVectorNaN = std::numeric_limits<float>::quiet_NaN();

void ExpectLanes(const Vector& v, float x, float y, float z, float w, float tol = 0.0f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
    EXPECT_NEAR(v.w, w, tol);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// ---- layout and construction -----------------------------------------------

TEST(Vector, LayoutAndConstruction) {
    static_assert(sizeof(Vector) == 16 && alignof(Vector) == 16);
    static_assert(sizeof(Vector3) == 12 && alignof(Vector3) == 4);
    ExpectLanes(Vector(1, 2, 3), 1, 2, 3, 0);  // three floats: w = 0
    Vector v(9, 9, 9, 9);
    v.Set(4, 5, 6);
    ExpectLanes(v, 4, 5, 6, 0);
    Vector3 t(Vector(7, 8, 9, 10));
    EXPECT_EQ(t, Vector3(7, 8, 9));
    ExpectLanes(Vector(t), 7, 8, 9, 0);
}

// ---- lane-wise arithmetic ---------------------------------------------------

TEST(Vector, LaneArithmeticActsOnAllFourLanes) {
    const Vector a(1, 2, 3, 4), b(10, 20, 30, 40);
    struct Case {
        const char* name;
        Vector got, want;
    } cases[] = {
        {"a + b", a + b, Vector(11, 22, 33, 44)},
        {"b - a", b - a, Vector(9, 18, 27, 36)},
        {"a * 2", a * 2.0f, Vector(2, 4, 6, 8)},
        {"2 * a", 2.0f * a, Vector(2, 4, 6, 8)},
        {"Scaled", Vector::Scaled(0.5f, b), Vector(5, 10, 15, 20)},
        {"b / 10", b / 10.0f, Vector(1, 2, 3, 4)},
        {"Multiply", Vector::Multiply(a, b), Vector(10, 40, 90, 160)},
        {"Min", Vector::Min(Vector(1, 5, -3, 0), Vector(2, 4, -4, 0)), Vector(1, 4, -4, 0)},
        {"Max", Vector::Max(Vector(1, 5, -3, 0), Vector(2, 4, -4, 0)), Vector(2, 5, -3, 0)},
        {"Lerp", Vector::Lerp(a, b, 0.5f), Vector(5.5f, 11, 16.5f, 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLanes(c.got, c.want.x, c.want.y, c.want.z, c.want.w, 1e-5f);
    }

    Vector m = a;
    m += b;
    m -= a;
    EXPECT_EQ(m, b);
    m.Scale(2.0f);
    EXPECT_EQ(m, Vector(20, 40, 60, 80));
    m /= 4.0f;
    EXPECT_EQ(m, Vector(5, 10, 15, 20));
}

TEST(Vector, UnaryMinusFlipsSignBitsOfAllLanes) {
    const Vector n = -Vector(0.0f, -0.0f, 1.5f, -kVectorInf);
    EXPECT_TRUE(SameBits(n.x, -0.0f));
    EXPECT_TRUE(SameBits(n.y, 0.0f));
    EXPECT_EQ(n.z, -1.5f);
    EXPECT_EQ(n.w, kVectorInf);
}

// ---- three-component operations -------------------------------------------

TEST(Vector, ThreeComponentOperationsIgnoreW) {
    const Vector a(1, 2, 3, 100), b(4, -5, 6, -100);
    EXPECT_FLOAT_EQ(Vector::Dot(a, b), 4 - 10 + 18);
    EXPECT_FLOAT_EQ(Vector(3, 4, 12, 99).LengthSquared(), 169);
    EXPECT_FLOAT_EQ(Vector(3, 4, 12, 99).Length(), 13);
    EXPECT_FLOAT_EQ(Vector::Distance(Vector(1, 1, 1, 5), Vector(4, 5, 1, -5)), 5);
    EXPECT_FLOAT_EQ(Vector::DistanceSquared(Vector(1, 1, 1, 5), Vector(4, 5, 1, -5)), 25);
    // Horizontal distance ignores the height difference (Y is up).
    EXPECT_FLOAT_EQ(DistanceXZ(Vector(0, 0, 0), Vector(3, 100, 4)), 5);
    EXPECT_FLOAT_EQ(DistanceSquaredXZ(Vector(0, 0, 0), Vector(3, 100, 4)), 25);
}

TEST(Vector, CrossIsRightHandedWithZeroW) {
    struct Case {
        Vector a, b, want;
    } cases[] = {
        {Vector(1, 0, 0, 7), Vector(0, 1, 0, 7), Vector(0, 0, 1, 0)},
        {Vector(0, 1, 0), Vector(0, 0, 1), Vector(1, 0, 0)},
        {Vector(0, 0, 1), Vector(1, 0, 0), Vector(0, 1, 0)},
        {Vector(1, 2, 3), Vector(4, 5, 6), Vector(-3, 6, -3)},
        {Vector(2, 2, 2), Vector(4, 4, 4), Vector(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const Vector r = Vector::Cross(c.a, c.b);
        EXPECT_EQ(r, c.want) << c.a.x << "," << c.a.y << "," << c.a.z;
    }
}

TEST(Vector, GetNormalizedDividesAllLanesByThreeLength) {
    ExpectLanes(Vector(0, 3, 4, 10).GetNormalized(), 0, 0.6f, 0.8f, 2, 1e-6f);
    Vector v(0, 0, 2, 2);
    v.NormalizeUnchecked();
    ExpectLanes(v, 0, 0, 1, 1, 1e-6f);
}

TEST(Vector, SafeNormalizeHandlesAnyMagnitude) {
    struct Case {
        const char* name;
        Vector in;
        bool ok;
        Vector want;
    } cases[] = {
        {"ordinary", Vector(3, 4, 0, 2), true, Vector(0.6f, 0.8f, 0, 0.4f)},
        {"zero xyz keeps w", Vector(0, 0, 0, 5), false, Vector(0, 0, 0, 5)},
        {"all zero", Vector(0, 0, 0, 0), false, Vector(0, 0, 0, 0)},
        {"tiny", Vector(1e-20f, 0, 0, 0), true, Vector(1, 0, 0, 0)},
        {"tiny negative", Vector(0, -3e-30f, 4e-30f, 0), true, Vector(0, -0.6f, 0.8f, 0)},
        {"denormal", Vector(0, 0, 1e-40f, 0), true, Vector(0, 0, 1, 0)},
        {"huge", Vector(3e30f, 4e30f, 0, 0), true, Vector(0.6f, 0.8f, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector v = c.in;
        EXPECT_EQ(v.SafeNormalize(), c.ok);
        ExpectLanes(v, c.want.x, c.want.y, c.want.z, c.want.w, 1e-6f);
        Vector u = c.in;
        EXPECT_EQ(u.Normalize(), c.ok);
        EXPECT_EQ(u, v);
    }
    // Non-finite vectors are refused and left as they are.
    for (Vector bad : {Vector(kVectorNaN, 0, 0, 0), Vector(kVectorInf, 1, 0, 0)}) {
        const Vector before = bad;
        EXPECT_FALSE(bad.SafeNormalize());
        EXPECT_TRUE(SameBits(bad.x, before.x) && bad.y == before.y);
    }
}

TEST(Vector, NearlyEqual3IsRelativeAndIgnoresW) {
    struct Case {
        Vector a, b;
        bool want;
    } cases[] = {
        {Vector(1, 2, 3, 0), Vector(1, 2, 3, 99), true},
        {Vector(0, 0, 0), Vector(9e-7f, -9e-7f, 0), true},     // below 1: absolute 1e-6
        {Vector(0, 0, 0), Vector(2e-6f, 0, 0), false},
        {Vector(1e6f, 0, 0), Vector(1e6f + 0.5f, 0, 0), true},  // relative to the larger
        {Vector(1e6f, 0, 0), Vector(1e6f + 2.0f, 0, 0), false},
        {Vector(0, 1, 0), Vector(0, 1.000003f, 0), false},
        {Vector(0, 0, kVectorNaN), Vector(0, 0, kVectorNaN), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Vector::NearlyEqual3(c.a, c.b), c.want) << c.b.x << " " << c.b.y;
}

TEST(Vector3, NearZeroAndFinite) {
    EXPECT_TRUE(Vector3::IsNearZero(Vector3(0.01f, -0.01f, 0), 0.01f));
    EXPECT_FALSE(Vector3::IsNearZero(Vector3(0, 0, -0.02f), 0.01f));
    EXPECT_TRUE(Vector3(1, 2, 3).IsFinite());
    EXPECT_FALSE(Vector3(1, kVectorInf, 3).IsFinite());
    EXPECT_FALSE(Vector3(1, 2, kVectorNaN).IsFinite());
}

// ---- four-wide approximations ----------------------------------------------

TEST(VectorApprox, RoundVectorTiesToEvenAndPassesLargeValues) {
    ExpectLanes(RoundVector(Vector(0.5f, 1.5f, -2.5f, 1e9f)), 0, 2, -2, 1e9f);
    ExpectLanes(RoundVector(Vector(2.5f, 3.5f, -0.4f, 0.6f)), 2, 4, 0, 1);
    ExpectLanes(RoundVector(Vector(-1.5f, 8388607.5f, 8388609.0f, -7.49f)), -2, 8388608.0f, 8388609.0f, -7);
    const Vector special = RoundVector(Vector(kVectorInf, -kVectorInf, kVectorNaN, 16777217.0f));
    EXPECT_EQ(special.x, kVectorInf);
    EXPECT_EQ(special.y, -kVectorInf);
    EXPECT_TRUE(std::isnan(special.z));
    EXPECT_EQ(special.w, 16777216.0f);  // the nearest float; unchanged
}

TEST(VectorApprox, Exp2AndLog2KnownValues) {
    const Vector e = Exp2Vector(Vector(0, 1, 3, -1));
    const float want[4] = {1, 2, 8, 0.5f};
    for (int i = 0; i < 4; ++i) EXPECT_LE(std::fabs(e[i] - want[i]), 1e-6f * want[i]) << i;
    const Vector l = Log2Vector(Vector(1, 2, 1024, 0.125f));
    ExpectLanes(l, 0, 1, 10, -3, 2e-5f);
    // Colour conversion: x^2.2 as exp2(2.2 * log2 x).
    EXPECT_NEAR(Exp2Vector(Log2Vector(Vector(0.5f, 0.5f, 0.5f, 0.5f)) * 2.2f).x, 0.2176376f, 2e-5f);
}

TEST(VectorApprox, SinAndAcosKnownValues) {
    EXPECT_NEAR(SinVector(Vector(100.0f * kPi, 0, 0, 0)).x, 0.0f, 1e-5f);
    ExpectLanes(SinVector(Vector(0, kHalfPi, -kHalfPi, kPi / 6)), 0, 1, -1, 0.5f, 1e-6f);
    const Vector a = AcosVector(Vector(-1, 0, 1, 0.5f));
    EXPECT_NEAR(a.x, 3.1415925f, 1e-6f);
    EXPECT_FLOAT_EQ(a.y, 1.5707964f);
    EXPECT_GE(a.z, 0.0f);
    EXPECT_LT(a.z, 1e-6f);  // about 2.4e-7, not exactly 0
    EXPECT_NEAR(a.w, 1.0471976f, 2e-6f);
}

// Each approximation over many random inputs against the double-precision
// function, within the error bound it promises.
TEST(VectorApprox, RandomInputsStayWithinErrorBounds) {
    std::mt19937 rng(20240611);
    struct Bound {
        const char* name;
        Vector (*approx)(const Vector&);
        double (*exact)(double);
        float lo, hi;
        bool logUniform;  // draw magnitudes uniformly over the exponent range
        bool relative;
        double maxError;
    } bounds[] = {
        {"log2", [](const Vector& v) { return Log2Vector(v); }, [](double x) { return std::log2(x); }, -125, 125,
         true, false, 2e-5},
        {"exp2", [](const Vector& v) { return Exp2Vector(v); }, [](double x) { return std::exp2(x); }, -126, 127.9f,
         false, true, 5e-7},
        {"sin, one turn", SinVector, [](double x) { return std::sin(x); }, -kPi, kPi, false, false, 1.5e-6},
        {"sin, many turns", SinVector, [](double x) { return std::sin(x); }, -1000, 1000, false, false, 1e-4},
        {"acos, |x| <= 0.9", AcosVector, [](double x) { return std::acos(x); }, -0.9f, 0.9f, false, false, 1.1e-6},
        {"acos, |x| <= 0.99", AcosVector, [](double x) { return std::acos(x); }, -0.99f, 0.99f, false, false, 2e-6},
        {"acos, all", AcosVector, [](double x) { return std::acos(x); }, -1, 1, false, false, 1.5e-4},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.name);
        std::uniform_real_distribution<float> dist(b.lo, b.hi);
        double worst = 0;
        float worstAt = 0;
        for (int i = 0; i < 20000; ++i) {
            float in[4];
            for (float& f : in) f = b.logUniform ? std::exp2(dist(rng)) : dist(rng);
            const Vector out = b.approx(Vector(in[0], in[1], in[2], in[3]));
            for (int k = 0; k < 4; ++k) {
                const double want = b.exact(double(in[k]));
                double err = std::fabs(double(out[k]) - want);
                if (b.relative) err /= std::fabs(want);
                if (err > worst) {
                    worst = err;
                    worstAt = in[k];
                }
            }
        }
        EXPECT_LE(worst, b.maxError) << "at " << worstAt;
    }
}

TEST(VectorApprox, SinCosMatchesFullPrecision) {
    const float angles[4] = {0.0f, 1.0f, -2.5f, 1000.0f};
    float s[4], c[4];
    SinCosVector(s, c, angles);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s[i], float(std::sin(double(angles[i]))));
        EXPECT_FLOAT_EQ(c[i], float(std::cos(double(angles[i]))));
    }
}

}  // namespace
