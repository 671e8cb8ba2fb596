#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Base/Math/Euler.h"
#include "Base/Math/Matrix.h"

namespace {

const Vector kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

// Relative nearness, as the math library defines it: |a - b| <= tol * max(|a|, |b|, 1).
bool MatrixNear(float a, float b, float tol) {
    return std::fabs(a - b) <= tol * std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b)));
}

::testing::AssertionResult VecNear(const Vector& a, const Vector& b, float tol) {
    if (MatrixNear(a.x, b.x, tol) && MatrixNear(a.y, b.y, tol) && MatrixNear(a.z, b.z, tol) && MatrixNear(a.w, b.w, tol))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

::testing::AssertionResult MatNear(const Matrix44& a, const Matrix44& b, float tol) {
    for (int r = 0; r < 4; ++r) {
        auto res = VecNear(a[r], b[r], tol);
        if (!res) return res << " in row " << r;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tol) {
    auto near = [&](const Quaternion& c) {
        return std::fabs(a.x - c.x) <= tol && std::fabs(a.y - c.y) <= tol && std::fabs(a.z - c.z) <= tol &&
               std::fabs(a.w - c.w) <= tol;
    };
    if (near(b) || near(-b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

Quaternion AxisDeg(const Vector& axis, float degrees) { return Quaternion::FromAxisAngle(axis, degrees * kDegToRad); }

// Plain row-vector product a x b (a applied first), for comparison.
Matrix44 Product(const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += double(a[i][k]) * double(b[k][j]);
            r[i][j] = float(s);
        }
    return r;
}

double Det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

double DeterminantReference(const Matrix44& m) {
    double det = 0;
    for (int c = 0; c < 4; ++c) {
        double minor[9];
        int n = 0;
        for (int r = 1; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                if (k != c) minor[n++] = m[r][k];
        const double d3 = Det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7],
                               minor[8]);
        det += (c % 2 ? -1 : 1) * double(m[0][c]) * d3;
    }
    return det;
}

struct MatrixRng {
    std::mt19937 gen{777};
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    Vector UnitVector() {
        for (;;) {
            Vector v(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
            const float l = v.Length();
            if (l > 0.1f && l <= 1.0f) return v / l;
        }
    }
    Quaternion UnitQuaternion() { return Quaternion::FromAxisAngle(UnitVector(), Uniform(-kPi, kPi)); }
    Vector Point() { return Vector(Uniform(-100, 100), Uniform(-100, 100), Uniform(-100, 100)); }
    Matrix44 Rigid() { return Matrix44::FromQuaternion(Point(), UnitQuaternion()); }
    Matrix44 Any() {
        Matrix44 m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] = Uniform(-2, 2);
        return m;
    }
};

// ---- construction -----------------------------------------------------------------

TEST(Matrix44, ConstructionHelpers) {
    const Matrix44 id;
    EXPECT_EQ(id, Matrix44(Vector(1, 0, 0, 0), Vector(0, 1, 0, 0), Vector(0, 0, 1, 0), Vector(0, 0, 0, 1)));
    EXPECT_EQ(Matrix44::Identity(), id);

    const Matrix44 t = Matrix44::MakeTranslation(Vector(1, 2, 3, 9));
    EXPECT_EQ(t[3], Vector(1, 2, 3, 1));
    EXPECT_EQ(t[0], id[0]);

    const Matrix44 s = Matrix44::MakeScale(Vector(2, 3, 4, 9));
    EXPECT_EQ(s, Matrix44(Vector(2, 0, 0, 0), Vector(0, 3, 0, 0), Vector(0, 0, 4, 0), Vector(0, 0, 0, 1)));

    Matrix44 m;
    m[3].w = 5;
    m.SetTranslation(Vector(7, 8, 9, 1));
    EXPECT_EQ(m[3], Vector(7, 8, 9, 5));  // w kept
    EXPECT_EQ(m.GetTranslation(), Vector(7, 8, 9, 0));

    EXPECT_EQ(Matrix44::Transpose(Matrix44(Vector(1, 2, 3, 4), Vector(5, 6, 7, 8), Vector(9, 10, 11, 12),
                                           Vector(13, 14, 15, 16))),
              Matrix44(Vector(1, 5, 9, 13), Vector(2, 6, 10, 14), Vector(3, 7, 11, 15), Vector(4, 8, 12, 16)));
}

// ---- products and transforms -----------------------------------------------------

TEST(Matrix44, MultiplyAppliesSecondArgumentFirst) {
    const Matrix44 translate = Matrix44::MakeTranslation(Vector(1, 0, 0));
    const Matrix44 rotate = Matrix44::FromQuaternion(Vector(), AxisDeg(kY, 90));
    Matrix44 out;
    Matrix44::Multiply(out, translate, rotate);
    EXPECT_TRUE(VecNear(Matrix44::TransformCoord(out, Vector(0, 0, 0)), Vector(1, 0, 0, 1), 1e-6f));
    // +Z is turned to +X first, then moved along +X.
    EXPECT_TRUE(VecNear(Matrix44::TransformCoord(out, Vector(0, 0, 1)), Vector(2, 0, 0, 1), 1e-6f));
}

TEST(Matrix44, MultiplyMatchesPlainProduct) {
    MatrixRng rng;
    for (int i = 0; i < 500; ++i) {
        const Matrix44 a = rng.Any(), b = rng.Any();
        const Matrix44 want = Product(b, a);
        Matrix44 out;
        Matrix44::Multiply(out, a, b);
        EXPECT_TRUE(MatNear(out, want, 1e-5f));

        Matrix44 aliasA = a, aliasB = b;
        Matrix44::Multiply(aliasA, aliasA, b);
        Matrix44::Multiply(aliasB, a, aliasB);
        EXPECT_EQ(aliasA, out);
        EXPECT_EQ(aliasB, out);

        Vector t[3];
        Matrix44::MultiplyTransposed3x4(t, a, b);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_EQ(t[c][r], out[r][c]);
    }
}

TEST(Matrix44, TransformCoordNormalAndPoint) {
    Matrix44 m(Vector(2, 0, 0, 0), Vector(0, 3, 0, 0), Vector(0, 0, 4, 0), Vector(10, 20, 30, 1));
    EXPECT_EQ(Matrix44::TransformNormal(m, Vector(1, 1, 1, 7)), Vector(2, 3, 4, 0));
    EXPECT_EQ(Matrix44::TransformPoint(m, Vector(1, 1, 1, 7)), Vector(12, 23, 34, 1));
    EXPECT_EQ(Matrix44::TransformCoord(m, Vector(1, 1, 1)), Vector(12, 23, 34, 1));
    // A projective w column: every lane divided by the resulting w.
    m[3].w = 2;
    EXPECT_TRUE(VecNear(Matrix44::TransformCoord(m, Vector(1, 1, 1)), Vector(6, 11.5f, 17, 1), 1e-6f));
}

// ---- quaternions, Euler angles and look-at -----------------------------------------

TEST(Matrix44, FromQuaternionSnapsAxisAlignedEntries) {
    const Matrix44 m = Matrix44::FromQuaternion(Vector(5, 6, 7, 9), AxisDeg(kY, 90));
    // Exactly 0 and +-1: no rounding residue.
    EXPECT_EQ(m[0], Vector(0, 0, -1, 0));
    EXPECT_EQ(m[1], Vector(0, 1, 0, 0));
    EXPECT_EQ(m[2], Vector(1, 0, 0, 0));
    EXPECT_EQ(m[3], Vector(5, 6, 7, 1));
    EXPECT_EQ(Matrix44(Vector(5, 6, 7), AxisDeg(kY, 90)), m);
}

TEST(Matrix44, FromQuaternionAgreesWithRotate) {
    MatrixRng rng;
    for (int i = 0; i < 1000; ++i) {
        const Quaternion q = rng.UnitQuaternion();
        const Vector p = rng.Point(), v = rng.Point();
        const Matrix44 m = Matrix44::FromQuaternion(p, q);
        EXPECT_TRUE(VecNear(Matrix44::TransformNormal(m, v), Quaternion::Rotate(q, v), 1e-4f));
        EXPECT_TRUE(VecNear(Matrix44::TransformCoord(m, v), Quaternion::Rotate(q, v) + Vector(p.x, p.y, p.z, 1),
                            2e-4f));
    }
}

TEST(Matrix44, FromEulerMatchesQuaternionFromEuler) {
    MatrixRng rng;
    for (int i = 0; i < 1000; ++i) {
        const Euler e(rng.Uniform(-180, 180), rng.Uniform(-90, 90), rng.Uniform(-180, 180));
        EXPECT_TRUE(MatNear(Matrix44::FromEuler(e), Matrix44::FromQuaternion(Vector(), Quaternion(e)), 1e-5f));
    }
    // Heading 90 faces +X: the local +Z axis (row 2) points along +X.
    EXPECT_TRUE(VecNear(Matrix44::FromEuler(Euler(90, 0, 0))[2], kX, 1e-7f));
}

TEST(Matrix44, GetQuaternionKnownValues) {
    struct Case {
        const char* name;
        Quaternion q, want;
    } cases[] = {
        {"identity", Quaternion(), Quaternion(0, 0, 0, 1)},
        {"half turn about X", Quaternion(1, 0, 0, 0), Quaternion(1, 0, 0, 0)},
        {"half turn about Y", Quaternion(0, 1, 0, 0), Quaternion(0, 1, 0, 0)},
        {"half turn about Z", Quaternion(0, 0, 1, 0), Quaternion(0, 0, 1, 0)},
        {"w < 0 comes back with w >= 0", Quaternion(-0.5f, -0.5f, -0.5f, -0.5f), Quaternion(0.5f, 0.5f, 0.5f, 0.5f)},
        {"near half turn about X", AxisDeg(kX, 179), AxisDeg(kX, 179)},
        {"near half turn about Y", AxisDeg(kY, -179), AxisDeg(kY, -179)},
        {"near half turn about Z", AxisDeg(kZ, 178), AxisDeg(kZ, 178)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Quaternion got = Matrix44::FromQuaternion(Vector(), c.q).GetQuaternion();
        EXPECT_GE(got.w, 0.0f);
        EXPECT_TRUE(SameRotation(got, c.want, 1e-6f));
    }
    EXPECT_EQ(Matrix44().GetQuaternion(), Quaternion(0, 0, 0, 1));
}

TEST(Matrix44, QuaternionRoundTrip) {
    MatrixRng rng;
    for (int i = 0; i < 2000; ++i) {
        const Quaternion q = rng.UnitQuaternion();
        const Quaternion back = Matrix44::FromQuaternion(rng.Point(), q).GetQuaternion();
        EXPECT_GE(back.w, 0.0f);
        EXPECT_TRUE(SameRotation(back, q, 1e-5f));
        EXPECT_NEAR(Quaternion::Dot(back, back), 1.0f, 1e-5f);
    }
}

TEST(Matrix44, EulerRoundTrip) {
    MatrixRng rng;
    for (int i = 0; i < 2000; ++i) {
        const Euler e(rng.Uniform(-179, 179), rng.Uniform(-85, 85), rng.Uniform(-179, 179));
        const Euler back = Matrix44::FromEuler(e).ToEuler();
        EXPECT_NEAR(back.heading, e.heading, 5e-3f);
        EXPECT_NEAR(back.pitch, e.pitch, 5e-3f);
        EXPECT_NEAR(back.bank, e.bank, 5e-3f);
    }
    // At a pitch of +-90 heading and bank share one degree of freedom; the
    // angles that come back must rebuild the same matrix.
    for (const Euler e : {Euler(30, 90, 0), Euler(10, 90, 50), Euler(-60, -90, 20)}) {
        const Matrix44 m = Matrix44::FromEuler(e);
        const Euler back = m.ToEuler();
        EXPECT_TRUE(MatNear(Matrix44::FromEuler(back), m, 1e-4f)) << back.heading << " " << back.bank;
    }
}

TEST(Matrix44, LookAt) {
    struct Case {
        const char* name;
        Vector eye, target, up;
        Vector r0, r1, r2;
    } cases[] = {
        {"along +Z, +X is to the right", Vector(1, 2, 3), Vector(1, 2, 10), kY, kX, kY, kZ},
        {"along +X", Vector(), Vector(5, 0, 0), kY, Vector(0, 0, -1), kY, kX},
        {"parallel to up uses +X", Vector(), Vector(0, 5, 0), kY, kZ, kX, kY},
        {"along +X with up +X settles on +Z", Vector(), Vector(3, 0, 0), kX, kY, kZ, kX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix44 m = Matrix44::LookAt(c.eye, c.target, c.up);
        EXPECT_TRUE(VecNear(m[0], c.r0, 1e-6f));
        EXPECT_TRUE(VecNear(m[1], c.r1, 1e-6f));
        EXPECT_TRUE(VecNear(m[2], c.r2, 1e-6f));
        EXPECT_EQ(m[3], Vector(c.eye.x, c.eye.y, c.eye.z, 1));
    }
    // The local +Z axis reaches the target.
    MatrixRng rng;
    for (int i = 0; i < 200; ++i) {
        const Vector eye = rng.Point(), target = rng.Point();
        const Matrix44 m = Matrix44::LookAt(eye, target, kY);
        const float d = Vector::Distance(eye, target);
        EXPECT_TRUE(Vector::NearlyEqual3(Matrix44::TransformCoord(m, Vector(0, 0, d)), target, 1e-4f));
    }
}

// ---- inverse and determinant -------------------------------------------------------

TEST(Matrix44, InverseTimesMatrixIsIdentity) {
    MatrixRng rng;
    int tested = 0;
    for (int i = 0; i < 2000; ++i) {
        const Matrix44 m = rng.Any();
        const double det = DeterminantReference(m);
        if (std::fabs(det) < 0.05) continue;  // keep to well-conditioned matrices
        ++tested;
        Matrix44 inv;
        ASSERT_TRUE(Matrix44::Inverse(m, inv));
        EXPECT_NEAR(m.Determinant(), det, 1e-4 * std::max(1.0, std::fabs(det)));
        Matrix44 p;
        Matrix44::Multiply(p, m, inv);
        EXPECT_TRUE(MatNear(p, Matrix44(), 2e-4f));
        Matrix44::Multiply(p, inv, m);
        EXPECT_TRUE(MatNear(p, Matrix44(), 2e-4f));
    }
    EXPECT_GT(tested, 1000);

    // Rigid transforms: the general inverse agrees with the orthonormal one.
    for (int i = 0; i < 500; ++i) {
        const Matrix44 m = rng.Rigid();
        Matrix44 inv, fast;
        ASSERT_TRUE(Matrix44::Inverse(m, inv));
        Matrix44::InverseOrthonormal(m, fast);
        EXPECT_TRUE(MatNear(inv, fast, 1e-4f));
        Matrix44 p;
        Matrix44::Multiply(p, m, fast);
        EXPECT_TRUE(MatNear(p, Matrix44(), 1e-4f));
    }
}

TEST(Matrix44, InverseReportsSingularMatrices) {
    struct Case {
        const char* name;
        Matrix44 m;
        bool ok;
    } cases[] = {
        {"zero row", Matrix44(Vector(1, 2, 3, 0), Vector(0, 0, 0, 0), Vector(0, 0, 1, 0), Vector(0, 0, 0, 1)), false},
        {"equal rows", Matrix44(Vector(1, 2, 3, 0), Vector(1, 2, 3, 0), Vector(0, 0, 1, 0), Vector(0, 0, 0, 1)),
         false},
        {"all zero", Matrix44(Vector(), Vector(), Vector(), Vector()), false},
        {"scale 1e-7 (det 1e-21)", Matrix44::MakeScale(Vector(1e-7f, 1e-7f, 1e-7f)), true},
        {"scale 1e-9 (det 1e-27)", Matrix44::MakeScale(Vector(1e-9f, 1e-9f, 1e-9f)), false},
        {"identity", Matrix44(), true},
    };
    for (const Case& c : cases) {
        Matrix44 out;
        EXPECT_EQ(Matrix44::Inverse(c.m, out), c.ok) << c.name;
    }
    Matrix44 out;
    ASSERT_TRUE(Matrix44::Inverse(Matrix44::MakeScale(Vector(1e-7f, 1e-7f, 1e-7f)), out));
    EXPECT_TRUE(Matrix44::NearlyEqual(out, Matrix44::MakeScale(Vector(1e7f, 1e7f, 1e7f)), 1e-5f));
}

TEST(Matrix44, DeterminantKnownValues) {
    EXPECT_FLOAT_EQ(Matrix44().Determinant(), 1);
    EXPECT_FLOAT_EQ(Matrix44::MakeScale(Vector(2, 3, 4)).Determinant(), 24);
    EXPECT_FLOAT_EQ(Matrix44(Vector(0, 1, 0, 0), Vector(1, 0, 0, 0), Vector(0, 0, 1, 0), Vector(0, 0, 0, 1))
                        .Determinant(),
                    -1);  // one row swap
    EXPECT_NEAR(Matrix44::FromQuaternion(Vector(4, 5, 6), AxisDeg(Vector(0.6f, 0.8f, 0), 33)).Determinant(), 1,
                1e-6f);
}

TEST(Matrix44, InverseOrthonormalKeepsWEntries) {
    Matrix44 m = Matrix44::FromQuaternion(Vector(1, 2, 3), AxisDeg(kZ, 90));
    m[3].w = 1;
    Matrix44 inv;
    Matrix44::InverseOrthonormal(m, inv);
    EXPECT_TRUE(VecNear(inv[0], Vector(0, -1, 0, 0), 1e-7f));
    EXPECT_TRUE(VecNear(inv[1], Vector(1, 0, 0, 0), 1e-7f));
    EXPECT_TRUE(VecNear(inv[2], Vector(0, 0, 1, 0), 1e-7f));
    EXPECT_TRUE(VecNear(inv[3], Vector(-2, 1, -3, 1), 1e-6f));
    Matrix44::InverseOrthonormal(inv, inv);  // aliasing allowed
    EXPECT_TRUE(MatNear(inv, m, 1e-6f));
}

TEST(Matrix44, NearlyEqualIsRelativePerEntry) {
    const Matrix44 a = Matrix44::MakeScale(Vector(1000, 1, 1));
    Matrix44 b = a;
    b[0].x = 1000.0005f;
    EXPECT_TRUE(Matrix44::NearlyEqual(a, b));
    b[1].y = 1.00001f;
    EXPECT_FALSE(Matrix44::NearlyEqual(a, b));
    EXPECT_TRUE(Matrix44::NearlyEqual(a, b, 1e-4f));
}

}  // namespace
