#pragma once
// Matrix44: four Vector rows, row-major, for row-vector points.
// Rows 0-2 are the images of the X, Y and Z axes; row 3 is the translation
// (w = 1). A point transforms as p' = p.x*row0 + p.y*row1 + p.z*row2 + row3.
// Entry [r][c] of a Matrix44 equals R[c][r] of the usual column-vector matrix.
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"

struct Euler;

struct alignas(16) Matrix44 {
    Vector row[4];

    // A default-constructed matrix is the identity.
    Matrix44() { SetIdentity(); }
    Matrix44(const Vector& r0, const Vector& r1, const Vector& r2, const Vector& r3) : row{r0, r1, r2, r3} {}
    // Same as FromQuaternion(position, q).
    Matrix44(const Vector& position, const Quaternion& q) { *this = FromQuaternion(position, q); }

    Vector& operator[](int r) { return row[r]; }
    const Vector& operator[](int r) const { return row[r]; }
    float& At(int r, int c) { return row[r][c]; }
    float At(int r, int c) const { return row[r][c]; }

    void SetIdentity() {
        row[0] = Vector(1, 0, 0, 0);
        row[1] = Vector(0, 1, 0, 0);
        row[2] = Vector(0, 0, 1, 0);
        row[3] = Vector(0, 0, 0, 1);
    }
    static Matrix44 Identity() { return Matrix44(); }

    // Identity rotation, row 3 = (v.x, v.y, v.z, 1).
    static Matrix44 MakeTranslation(const Vector& v) {
        Matrix44 m;
        m.row[3] = Vector(v.x, v.y, v.z, 1.0f);
        return m;
    }
    // Diagonal (v.x, v.y, v.z, 1).
    static Matrix44 MakeScale(const Vector& v) {
        return Matrix44(Vector(v.x, 0, 0, 0), Vector(0, v.y, 0, 0), Vector(0, 0, v.z, 0), Vector(0, 0, 0, 1));
    }
    // Replaces x, y, z of row 3 and keeps its w.
    void SetTranslation(const Vector& v) { row[3].x = v.x; row[3].y = v.y; row[3].z = v.z; }
    Vector GetTranslation() const { return Vector(row[3].x, row[3].y, row[3].z, 0.0f); }

    // Rotation of q (entries within 1e-6 of 0 or +-1 snapped to exactly that
    // value) and row 3 = (position.x, position.y, position.z, 1).
    static Matrix44 FromQuaternion(const Vector& position, const Quaternion& q);
    // Rotation Ry(heading) * Rx(pitch) * Rz(bank); row 3 = (0, 0, 0, 1).
    static Matrix44 FromEuler(const Euler& e);
    // A frame at eye whose +Z axis looks at target; up is a hint that is
    // replaced when nearly parallel to the view direction.
    static Matrix44 LookAt(const Vector& eye, const Vector& target, const Vector& up);

    // out = b x a in row-vector algebra: a point transformed by out is
    // transformed by b first, then by a. out may alias a or b.
    static void Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
    // The first three columns of b x a, written as three rows of four floats:
    // out[c][r] = (b x a)[r][c].
    static void MultiplyTransposed3x4(Vector out[3], const Matrix44& a, const Matrix44& b);

    // v.x*row0 + v.y*row1 + v.z*row2 + row3, then all lanes divided by w.
    static Vector TransformCoord(const Matrix44& m, const Vector& v);
    // v.x*row0 + v.y*row1 + v.z*row2 (no translation, no division).
    static Vector TransformNormal(const Matrix44& m, const Vector& v);
    // v.x*row0 + v.y*row1 + v.z*row2 + row3 (no division).
    static Vector TransformPoint(const Matrix44& m, const Vector& v);

    // Inverse of a rotation-plus-translation matrix (transpose and negated,
    // rotated translation).
    static void InverseOrthonormal(const Matrix44& m, Matrix44& out);
    // General inverse. out is always written; the result is false when
    // abs(determinant) < 1e-24, and out must not be used then (for an exactly
    // singular matrix it holds non-finite values).
    static bool Inverse(const Matrix44& m, Matrix44& out);
    float Determinant() const;

    static Matrix44 Transpose(const Matrix44& m);

    // Each of the 16 entries: abs(a - b) <= tolerance * max(abs a, abs b, 1).
    static bool NearlyEqual(const Matrix44& a, const Matrix44& b, float tolerance = kMathEpsilon);

    // Rotation quaternion of the 3x3 part, w >= 0, normalised.
    Quaternion GetQuaternion() const;
    // Canonical Euler angles of the 3x3 part.
    Euler ToEuler() const;

    bool operator==(const Matrix44& o) const {
        return row[0] == o.row[0] && row[1] == o.row[1] && row[2] == o.row[2] && row[3] == o.row[3];
    }
};
static_assert(sizeof(Matrix44) == 64, "Matrix44 is four Vectors");

inline void Matrix44::Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    const __m128 a0 = a.row[0].Load(), a1 = a.row[1].Load(), a2 = a.row[2].Load(), a3 = a.row[3].Load();
    __m128 r[4];
    for (int i = 0; i < 4; ++i) {
        const __m128 bi = b.row[i].Load();
        __m128 s = _mm_mul_ps(_mm_shuffle_ps(bi, bi, _MM_SHUFFLE(0, 0, 0, 0)), a0);
        s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(bi, bi, _MM_SHUFFLE(1, 1, 1, 1)), a1));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(bi, bi, _MM_SHUFFLE(2, 2, 2, 2)), a2));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(bi, bi, _MM_SHUFFLE(3, 3, 3, 3)), a3));
        r[i] = s;
    }
    for (int i = 0; i < 4; ++i) out.row[i].Store(r[i]);
}

inline Vector Matrix44::TransformNormal(const Matrix44& m, const Vector& v) {
    const __m128 p = v.Load();
    __m128 s = _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0)), m.row[0].Load());
    s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)), m.row[1].Load()));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)), m.row[2].Load()));
    return Vector(s);
}

inline Vector Matrix44::TransformPoint(const Matrix44& m, const Vector& v) {
    return Vector(_mm_add_ps(TransformNormal(m, v).Load(), m.row[3].Load()));
}

inline Vector Matrix44::TransformCoord(const Matrix44& m, const Vector& v) {
    Vector r = TransformPoint(m, v);
    return Vector(_mm_div_ps(r.Load(), _mm_set1_ps(r.w)));
}
