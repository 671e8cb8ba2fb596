#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Base/Math/Euler.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"

namespace {

const float kQuaternionInf = std::numeric_limits<float>::infinity();
const float kQuaternionNaN = std::numeric_limits<float>::quiet_NaN();
const Vector kQuaternionX(1, 0, 0), kQuaternionY(0, 1, 0), kQuaternionZ(0, 0, 1);

::testing::AssertionResult QuatNear(const Quaternion& a, const Quaternion& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
        std::fabs(a.w - b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// The same rotation: q and -q are both accepted.
::testing::AssertionResult QuaternionSameRotation(const Quaternion& a, const Quaternion& b, float tol) {
    if (QuatNear(a, b, tol) || QuatNear(a, -b, tol)) return ::testing::AssertionSuccess();
    return QuatNear(a, b, tol);
}

::testing::AssertionResult QuaternionVecNear(const Vector& a, const Vector& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
        std::fabs(a.w - b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

::testing::AssertionResult EulerNear(const Euler& a, const Euler& b, float tol) {
    if (std::fabs(a.heading - b.heading) <= tol && std::fabs(a.pitch - b.pitch) <= tol &&
        std::fabs(a.bank - b.bank) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.heading << ", " << a.pitch << ", " << a.bank << ") vs ("
                                         << b.heading << ", " << b.pitch << ", " << b.bank << ")";
}

Quaternion QuaternionAxisDeg(const Vector& axis, float degrees) { return Quaternion::FromAxisAngle(axis, degrees * kDegToRad); }

struct QuaternionRng {
    std::mt19937 gen{12345};
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    Vector UnitVector() {
        for (;;) {
            Vector v(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
            const float l = v.Length();
            if (l > 0.1f && l <= 1.0f) return v / l;
        }
    }
    Quaternion UnitQuaternion() { return Quaternion::FromAxisAngle(UnitVector(), Uniform(-kPi, kPi)); }
};

// ---- construction and products -------------------------------------------

TEST(Quaternion, DefaultIsIdentity) {
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::Identity(), Quaternion(0, 0, 0, 1));
}

TEST(Quaternion, HamiltonProduct) {
    const Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0);
    struct Case {
        const char* name;
        Quaternion got, want;
    } cases[] = {
        {"ij = k", i * j, k},
        {"ji = -k", j * i, -k},
        {"jk = i", j * k, i},
        {"ki = j", k * i, j},
        {"ii = -1", i * i, Quaternion(0, 0, 0, -1)},
        {"q * identity", Quaternion(1, 2, 3, 4) * Quaternion(), Quaternion(1, 2, 3, 4)},
        {"general", Quaternion(1, 2, 3, 4) * Quaternion(5, 6, 7, 8), Quaternion(24, 48, 48, -6)},
    };
    for (const Case& c : cases) EXPECT_TRUE(QuatNear(c.got, c.want, 0)) << c.name;

    // Out may alias an input.
    Quaternion a(1, 2, 3, 4);
    Quaternion::Multiply(a, a, Quaternion(5, 6, 7, 8));
    EXPECT_EQ(a, Quaternion(24, 48, 48, -6));
}

TEST(Quaternion, ProductRotatesBySecondThenFirst) {
    const Quaternion a = QuaternionAxisDeg(kQuaternionY, 90), b = QuaternionAxisDeg(kQuaternionX, 90);
    const Vector v(0, 0, 1);
    const Vector viaProduct = Quaternion::Rotate(a * b, v);
    const Vector stepwise = Quaternion::Rotate(a, Quaternion::Rotate(b, v));
    EXPECT_TRUE(QuaternionVecNear(viaProduct, stepwise, 1e-6f));
    // b first: +Z -> -Y about X, which the turn about Y leaves alone. (The
    // other order would give +X.)
    EXPECT_TRUE(QuaternionVecNear(viaProduct, Vector(0, -1, 0), 1e-6f));
}

TEST(Quaternion, ConjugateDotAndAlignSign) {
    EXPECT_EQ(Quaternion(1, 2, 3, 4).Conjugate(), Quaternion(-1, -2, -3, 4));
    EXPECT_FLOAT_EQ(Quaternion::Dot(Quaternion(1, 2, 3, 4), Quaternion(5, 6, 7, 8)), 70);

    struct Case {
        const char* name;
        Quaternion q, reference;
        bool flipped;
    } cases[] = {
        {"same hemisphere", Quaternion(0, 0, 0, 1), Quaternion(0, 0.1f, 0, 0.9f), false},
        {"opposite hemisphere", Quaternion(0, 0, 0, 1), Quaternion(0, 0.1f, 0, -0.9f), true},
        {"equal distance stays", Quaternion(1, 0, 0, 0), Quaternion(0, 0, 0, 1), false},
    };
    for (const Case& c : cases) {
        Quaternion q = c.q;
        Quaternion::AlignSign(q, c.reference);
        EXPECT_EQ(q, c.flipped ? -c.q : c.q) << c.name;
    }
}

// ---- rotation of vectors --------------------------------------------------

TEST(Quaternion, RotateFollowsRightHandRule) {
    struct Case {
        const char* name;
        Quaternion q;
        Vector in, want;
    } cases[] = {
        {"+Y turns +Z towards +X", QuaternionAxisDeg(kQuaternionY, 90), kQuaternionZ, kQuaternionX},
        {"+X turns +Y towards +Z", QuaternionAxisDeg(kQuaternionX, 90), kQuaternionY, kQuaternionZ},
        {"+Z turns +X towards +Y", QuaternionAxisDeg(kQuaternionZ, 90), kQuaternionX, kQuaternionY},
        {"half turn about Y", Quaternion(0, 1, 0, 0), Vector(1, 2, 3), Vector(-1, 2, -3)},
        {"identity", Quaternion(), Vector(1, 2, 3, 9), Vector(1, 2, 3)},
        // The diagonal terms do not assume unit length: |q|^2 scales.
        {"non-unit", Quaternion(0, 0, 0, 2), Vector(1, 2, 3), Vector(4, 8, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(QuaternionVecNear(Quaternion::Rotate(c.q, c.in), c.want, 1e-6f));
        EXPECT_TRUE(QuaternionVecNear(c.q.GetZAxis(), Quaternion::Rotate(c.q, kQuaternionZ), 1e-6f));
    }
}

TEST(Quaternion, InverseRotateUndoesRotate) {
    QuaternionRng rng;
    for (int i = 0; i < 1000; ++i) {
        const Quaternion q = rng.UnitQuaternion();
        const Vector v(rng.Uniform(-10, 10), rng.Uniform(-10, 10), rng.Uniform(-10, 10));
        EXPECT_TRUE(QuaternionVecNear(Quaternion::InverseRotate(q, Quaternion::Rotate(q, v)), v, 2e-5f));
        EXPECT_TRUE(QuaternionVecNear(Quaternion::InverseRotate(q, v), Quaternion::Rotate(q.Conjugate(), v), 2e-5f));
    }
}

// ---- axis and angle ---------------------------------------------------------

TEST(Quaternion, AxisAngle) {
    EXPECT_TRUE(QuatNear(QuaternionAxisDeg(kQuaternionY, 180), Quaternion(0, 1, 0, 0), 1e-7f));
    EXPECT_TRUE(QuatNear(QuaternionAxisDeg(kQuaternionX, 90), Quaternion(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)), 1e-7f));

    Vector axis(9, 9, 9, 9);
    float angle = 5;
    Quaternion::ToAxisAngle(Quaternion(), axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector(1, 0, 0, 0));
    Quaternion::ToAxisAngle(Quaternion(0, 0, 0, -1), axis, angle);  // also "no rotation"
    EXPECT_EQ(angle, 0.0f);

    QuaternionRng rng;
    for (int i = 0; i < 1000; ++i) {
        const Vector a = rng.UnitVector();
        const float t = rng.Uniform(0.01f, 3.1f);
        Quaternion::ToAxisAngle(Quaternion::FromAxisAngle(a, t), axis, angle);
        EXPECT_NEAR(angle, t, 2e-3f);  // acos near w = 1 is ill-conditioned
        EXPECT_TRUE(QuaternionVecNear(axis, a, 2e-3f));
    }
}

// ---- shortest arc -------------------------------------------------------------

TEST(Quaternion, FromToShortestArc) {
    EXPECT_EQ(Quaternion::FromTo(kQuaternionZ, -kQuaternionZ), Quaternion(0, 1, 0, 0));
    EXPECT_EQ(Quaternion::FromTo(kQuaternionX, -kQuaternionX), Quaternion(0, 1, 0, 0));
    EXPECT_TRUE(QuatNear(Quaternion::FromTo(kQuaternionX, kQuaternionY), QuaternionAxisDeg(kQuaternionZ, 90), 1e-3f));
    EXPECT_TRUE(QuatNear(Quaternion::FromTo(kQuaternionY, kQuaternionY), Quaternion(), 1e-3f));

    QuaternionRng rng;
    for (int i = 0; i < 1000; ++i) {
        const Vector from = rng.UnitVector(), to = rng.UnitVector();
        if (Vector::Dot(from, to) < -0.999f) continue;
        const Quaternion q = Quaternion::FromTo(from, to);
        // The estimate-only normalisation leaves the length slightly off, not
        // the direction.
        EXPECT_NEAR(std::sqrt(Quaternion::Dot(q, q)), 1.0f, 1e-3f);
        EXPECT_TRUE(QuaternionVecNear(Quaternion::Rotate(q, from).GetNormalized(), to, 1e-4f));
    }
}

// ---- interpolation --------------------------------------------------------------

TEST(Quaternion, SlerpEndpointsAndMidpoint) {
    const Quaternion q0 = QuaternionAxisDeg(kQuaternionY, 10), q1 = QuaternionAxisDeg(kQuaternionY, 110);
    Quaternion out;
    Quaternion::Slerp(out, q0, q1, 0.0f);
    EXPECT_TRUE(QuatNear(out, q0, 1e-6f));
    Quaternion::Slerp(out, q0, q1, 1.0f);
    EXPECT_TRUE(QuatNear(out, q1, 1e-6f));
    Quaternion::Slerp(out, q0, q1, 0.25f);
    EXPECT_TRUE(QuatNear(out, QuaternionAxisDeg(kQuaternionY, 35), 1e-6f));
    // Takes the shorter arc even when the inputs are in opposite hemispheres.
    Quaternion::Slerp(out, q0, -q1, 0.25f);
    EXPECT_TRUE(QuaternionSameRotation(out, QuaternionAxisDeg(kQuaternionY, 35), 1e-6f));
}

TEST(Quaternion, SlerpWithNegatedInputReturnsNegatedFirst) {
    const Quaternion q0 = QuaternionAxisDeg(Vector(0.6f, 0.8f, 0), 70);
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        Quaternion out;
        Quaternion::Slerp(out, q0, -q0, t);
        EXPECT_TRUE(QuatNear(out, -q0, 1e-6f)) << t;
    }
}

TEST(Quaternion, SlerpOfNearlyEqualInputsBlendsLinearly) {
    const Quaternion q0 = QuaternionAxisDeg(kQuaternionX, 0), q1 = QuaternionAxisDeg(kQuaternionX, 5);  // dot > 0.999
    Quaternion out;
    Quaternion::Slerp(out, q0, q1, 0.5f);
    const Vector lin = q0.AsVector() * 0.5f + q1.AsVector() * 0.5f;
    EXPECT_TRUE(QuatNear(out, Quaternion(lin), 1e-7f));
    EXPECT_LT(Quaternion::Dot(out, out), 1.0f);  // not renormalised
}

TEST(Quaternion, SlerpAngleGrowsLinearlyInT) {
    QuaternionRng rng;
    for (int i = 0; i < 500; ++i) {
        const Vector axis = rng.UnitVector();
        const float total = rng.Uniform(10, 170);
        const float t = rng.Uniform(0, 1);
        const Quaternion q0 = rng.UnitQuaternion();
        const Quaternion q1 = QuaternionAxisDeg(axis, total) * q0;
        Quaternion out;
        Quaternion::Slerp(out, q0, q1, t);
        EXPECT_TRUE(QuaternionSameRotation(out, QuaternionAxisDeg(axis, total * t) * q0, 2e-5f));
    }
}

// ---- normalisation and validity ----------------------------------------------

TEST(Quaternion, Normalisation) {
    EXPECT_EQ(Quaternion(0, 0, 0, 0).GetNormalized(), Quaternion(0, 0, 0, 0));
    EXPECT_TRUE(QuatNear(Quaternion(0, 0, 0, 2).GetNormalized(), Quaternion(0, 0, 0, 1), 1e-6f));
    EXPECT_TRUE(QuatNear(Quaternion(0, 3, 0, 4).GetNormalized(), Quaternion(0, 0.6f, 0, 0.8f), 1e-6f));
    Quaternion q(1, 1, 1, 1);
    q.Normalize();
    EXPECT_TRUE(QuatNear(q, Quaternion(0.5f, 0.5f, 0.5f, 0.5f), 1e-6f));

    Quaternion zero(0, 0, 0, 0);
    zero.NormalizeFast();
    EXPECT_EQ(zero, Quaternion(0, 0, 0, 0));
    Quaternion fast(0, 3, 0, 4);
    fast.NormalizeFast();
    EXPECT_TRUE(QuatNear(fast, Quaternion(0, 0.6f, 0, 0.8f), 1e-3f));

    QuaternionRng rng;
    for (int i = 0; i < 1000; ++i) {
        const float s = rng.Uniform(0.001f, 1000.0f);
        const Quaternion u = rng.UnitQuaternion();
        EXPECT_TRUE(QuatNear(Quaternion(u.AsVector() * s).GetNormalized(), u, 2e-6f));
    }
}

TEST(Quaternion, IsValidRotation) {
    struct Case {
        Quaternion q;
        bool want;
    } cases[] = {
        {Quaternion(0, 0, 0, 1), true},        {Quaternion(0, 0, 0, 1e-7f), false},
        {Quaternion(0, 0, 0, 0), false},       {Quaternion(0, 2e-6f, 0, 0), true},
        {Quaternion(kQuaternionNaN, 0, 0, 1), false},    {Quaternion(0, 0, kQuaternionInf, 1), false},
        {Quaternion(0, 0, 0, -kQuaternionInf), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidRotation(c.q), c.want) << c.q.x << " " << c.q.z << " " << c.q.w;
}

// ---- Euler angles -------------------------------------------------------------

TEST(Euler, FromEulerIsHeadingPitchBankProduct) {
    QuaternionRng rng;
    for (int i = 0; i < 500; ++i) {
        const Euler e(rng.Uniform(-180, 180), rng.Uniform(-90, 90), rng.Uniform(-180, 180));
        const Quaternion want = QuaternionAxisDeg(kQuaternionY, e.heading) * QuaternionAxisDeg(kQuaternionX, e.pitch) * QuaternionAxisDeg(kQuaternionZ, e.bank);
        EXPECT_TRUE(QuatNear(Quaternion::FromEuler(e.heading, e.pitch, e.bank), want, 1e-6f));
        EXPECT_EQ(Quaternion(e), Quaternion::FromEuler(e.heading, e.pitch, e.bank));
    }
    // Heading 90 faces +X.
    EXPECT_TRUE(QuaternionVecNear(Quaternion::FromEuler(90, 0, 0).GetZAxis(), kQuaternionX, 1e-6f));
}

TEST(Euler, QuaternionRoundTrip) {
    EXPECT_TRUE(EulerNear(Quaternion::FromEuler(30, 45, 60).ToEuler(), Euler(30, 45, 60), 1e-3f));
    EXPECT_TRUE(EulerNear(Quaternion().ToEuler(), Euler(0, 0, 0), 0));

    QuaternionRng rng;
    for (int i = 0; i < 2000; ++i) {
        const Euler e(rng.Uniform(-179, 179), rng.Uniform(-85, 85), rng.Uniform(-179, 179));
        EXPECT_TRUE(EulerNear(Quaternion(e).ToEuler(), e, 5e-3f));
    }
}

TEST(Euler, PitchOfNinetyKeepsTheRotation) {
    // The cosine terms vanish, so heading and bank cannot be told apart; the
    // angles that come back must still describe the same rotation.
    for (const Euler e : {Euler(30, 90, 0), Euler(0, 90, 45), Euler(-60, -90, 20)}) {
        const Quaternion q(e);
        const Euler back = q.ToEuler();
        EXPECT_NEAR(std::fabs(back.pitch), 90.0f, 1e-2f);
        EXPECT_TRUE(QuaternionSameRotation(Quaternion(back), q, 1e-3f))
            << back.heading << " " << back.pitch << " " << back.bank;
    }
}

TEST(Euler, NormalizeGivesCanonicalAngles) {
    struct Case {
        Euler in, want;
    } cases[] = {
        {Euler(0, 100, 0), Euler(180, 80, 180)},
        {Euler(0, -100, 0), Euler(180, -80, 180)},
        {Euler(370, 0, -190), Euler(10, 0, 170)},
        {Euler(-180, 0, 0), Euler(180, 0, 0)},
        {Euler(-180.0001f, 0, 0), Euler(180, 0, 0)},  // within 1e-6 relative of -180
        {Euler(540, 0, -540), Euler(180, 0, 180)},
        {Euler(0, 270, 0), Euler(0, -90, 0)},
        {Euler(0, 90, 0), Euler(0, 90, 0)},
        {Euler(10, 20, 30), Euler(10, 20, 30)},
        {Euler(-3600010, 0, 0), Euler(-10, 0, 0)},
    };
    for (const Case& c : cases) {
        Euler e = c.in;
        e.Normalize();
        EXPECT_TRUE(EulerNear(e, c.want, 1e-3f)) << c.in.heading << " " << c.in.pitch << " " << c.in.bank;
    }
}

TEST(Euler, NormalizeOfExtremeValuesTerminates) {
    Euler huge(1e30f, -3e38f, 7e20f);
    huge.Normalize();
    for (float a : {huge.heading, huge.bank}) {
        EXPECT_GT(a, -180.0f);
        EXPECT_LE(a, 180.0f);
    }
    EXPECT_GE(huge.pitch, -90.0f);
    EXPECT_LE(huge.pitch, 90.0f);

    Euler bad(kQuaternionInf, kQuaternionNaN, -kQuaternionInf);
    bad.Normalize();  // must return; the values stay non-finite
    EXPECT_FALSE(std::isfinite(bad.heading));
    EXPECT_TRUE(std::isnan(bad.pitch));
}

TEST(Euler, NormalizeKeepsTheRotation) {
    QuaternionRng rng;
    for (int i = 0; i < 1000; ++i) {
        Euler e(rng.Uniform(-720, 720), rng.Uniform(-720, 720), rng.Uniform(-720, 720));
        const Quaternion before(e);
        e.Normalize();
        EXPECT_GE(e.pitch, -90.0f);
        EXPECT_LE(e.pitch, 90.0f);
        EXPECT_GT(e.heading, -180.0f);
        EXPECT_LE(e.heading, 180.0f);
        EXPECT_TRUE(QuaternionSameRotation(Quaternion(e), before, 2e-5f));
    }
}

// ---- headings and angles ---------------------------------------------------------

TEST(Angles, HeadingAndDirection) {
    struct Case {
        Vector dir;
        float heading;
    } cases[] = {
        {Vector(0, 0, 1), 0},   {Vector(1, 0, 0), 90},   {Vector(-1, 0, 0), -90},
        {Vector(0, 0, -1), 180}, {Vector(-0.0f, 0, -1), 180}, {Vector(0, 0, 1.5f), 0},  // clamped
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GetHeadingDegrees(c.dir), c.heading, 1e-4f) << c.dir.x << " " << c.dir.z;
    }
    EXPECT_TRUE(QuaternionVecNear(YawToDirection(0), Vector(0, 0, 1), 1e-7f));
    EXPECT_TRUE(QuaternionVecNear(YawToDirection(90), Vector(1, 0, 0), 1e-7f));
    EXPECT_TRUE(QuaternionVecNear(YawToDirection(-90), Vector(-1, 0, 0), 1e-7f));
    for (float h = -179.0f; h <= 180.0f; h += 7.0f) EXPECT_NEAR(GetHeadingDegrees(YawToDirection(h)), h, 1e-3f);
}

TEST(Angles, AngleBetweenAndDifference) {
    EXPECT_NEAR(AngleBetweenDegrees(kQuaternionX, kQuaternionY), 90, 1e-4f);
    EXPECT_NEAR(AngleBetweenDegrees(kQuaternionX, kQuaternionX), 0, 1e-4f);
    EXPECT_NEAR(AngleBetweenDegrees(kQuaternionX, -kQuaternionX), 180, 1e-4f);
    // Slightly over-long inputs are clamped rather than giving NaN.
    EXPECT_NEAR(AngleBetweenDegrees(Vector(1.0000001f, 0, 0), kQuaternionX), 0, 1e-4f);

    struct Case {
        float a, b, want;
    } cases[] = {
        {10, 5, 5}, {170, -170, -20}, {-170, 170, 20}, {180, -180, 0}, {90, -90, 180}, {-90, 90, -180},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(AngleDifferenceDegrees(c.a, c.b), c.want) << c.a << " " << c.b;
}

}  // namespace
