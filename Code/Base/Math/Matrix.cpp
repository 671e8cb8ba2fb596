#include "Base/Math/Matrix.h"

#include <cmath>

#include "Base/Math/Euler.h"

namespace {

// Entries within 1e-6 of 0 or of +-1 become exactly that value, so that
// axis-aligned rotations carry no rounding residue.
inline float Snap(float e) {
    if (std::fabs(e) < kMathEpsilon) return 0.0f;
    if (std::fabs(std::fabs(e) - 1.0f) < kMathEpsilon) return e < 0.0f ? -1.0f : 1.0f;
    return e;
}

// Adjugate (transposed cofactor matrix) of m and its determinant, four lanes
// at a time. The 2x2 minors of rows 0-1 (s0..s5) and rows 2-3 (c0..c5) are
// formed pairwise; each adjugate row is then three products of a swizzled
// column of m with a pair (c_k, c_k, s_k, s_k) of matching minors.
//   s0 = a00 a11 - a10 a01   s1 = a00 a12 - a10 a02   s2 = a00 a13 - a10 a03
//   s3 = a01 a12 - a11 a02   s4 = a01 a13 - a11 a03   s5 = a02 a13 - a12 a03
// and c0..c5 likewise from rows 2 and 3.
float Adjugate(const Matrix44& m, __m128 adj[4]) {
    const __m128 r0 = m.row[0].Load(), r1 = m.row[1].Load(), r2 = m.row[2].Load(), r3 = m.row[3].Load();

    auto minorsLow = [](__m128 p, __m128 q) {  // lanes (s0, s1, s2, s3)
        const __m128 pa = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 0, 0, 0));
        const __m128 qb = _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 2, 1));
        const __m128 qa = _mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 0, 0, 0));
        const __m128 pb = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 3, 2, 1));
        return _mm_sub_ps(_mm_mul_ps(pa, qb), _mm_mul_ps(qa, pb));
    };
    auto minorsHigh = [](__m128 p, __m128 q) {  // lanes (s4, s5, s4, s5)
        const __m128 pa = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 1, 2, 1));
        const __m128 qb = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 qa = _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 1, 2, 1));
        const __m128 pb = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_sub_ps(_mm_mul_ps(pa, qb), _mm_mul_ps(qa, pb));
    };
    const __m128 sLo = minorsLow(r0, r1), sHi = minorsHigh(r0, r1);
    const __m128 cLo = minorsLow(r2, r3), cHi = minorsHigh(r2, r3);

    const __m128 k0 = _mm_shuffle_ps(cLo, sLo, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 k1 = _mm_shuffle_ps(cLo, sLo, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 k2 = _mm_shuffle_ps(cLo, sLo, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 k3 = _mm_shuffle_ps(cLo, sLo, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 k4 = _mm_shuffle_ps(cHi, sHi, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 k5 = _mm_shuffle_ps(cHi, sHi, _MM_SHUFFLE(1, 1, 1, 1));

    // Columns of m with lanes in the order (row 1, row 0, row 3, row 2).
    __m128 c0 = r0, c1 = r1, c2 = r2, c3 = r3;
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const __m128 t0 = _mm_shuffle_ps(c0, c0, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 t1 = _mm_shuffle_ps(c1, c1, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 t2 = _mm_shuffle_ps(c2, c2, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 t3 = _mm_shuffle_ps(c3, c3, _MM_SHUFFLE(2, 3, 0, 1));

    const __m128 sign = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);  // (+, -, +, -)
    auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
    adj[0] = _mm_xor_ps(sign, _mm_add_ps(_mm_sub_ps(mul(t1, k5), mul(t2, k4)), mul(t3, k3)));
    adj[1] = _mm_xor_ps(sign, _mm_sub_ps(_mm_sub_ps(mul(t2, k2), mul(t0, k5)), mul(t3, k1)));
    adj[2] = _mm_xor_ps(sign, _mm_add_ps(_mm_sub_ps(mul(t0, k4), mul(t1, k2)), mul(t3, k0)));
    adj[3] = _mm_xor_ps(sign, _mm_sub_ps(_mm_sub_ps(mul(t1, k1), mul(t0, k3)), mul(t2, k0)));

    // First row of m dotted with its cofactors (lane 0 of the adjugate rows).
    return m.row[0].x * _mm_cvtss_f32(adj[0]) + m.row[0].y * _mm_cvtss_f32(adj[1]) +
           m.row[0].z * _mm_cvtss_f32(adj[2]) + m.row[0].w * _mm_cvtss_f32(adj[3]);
}

}  // namespace

Matrix44 Matrix44::FromQuaternion(const Vector& position, const Quaternion& q) {
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix44 m(Vector(1.0f - y * y2 - z * z2, w * z2 + x * y2, x * z2 - w * y2, 0.0f),
               Vector(x * y2 - w * z2, 1.0f - x * x2 - z * z2, y * z2 + w * x2, 0.0f),
               Vector(x * z2 + w * y2, y * z2 - w * x2, 1.0f - x * x2 - y * y2, 0.0f),
               Vector(position.x, position.y, position.z, 1.0f));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m.row[r][c] = Snap(m.row[r][c]);
    return m;
}

Matrix44 Matrix44::FromEuler(const Euler& e) {
    const double h = double(e.heading * kDegToRad);
    const double p = double(e.pitch * kDegToRad);
    const double b = double(e.bank * kDegToRad);
    const double sh = std::sin(h), ch = std::cos(h);
    const double sp = std::sin(p), cp = std::cos(p);
    const double sb = std::sin(b), cb = std::cos(b);
    // Columns of Ry(h) * Rx(p) * Rz(b).
    return Matrix44(Vector(float(ch * cb + sh * sp * sb), float(cp * sb), float(-sh * cb + ch * sp * sb), 0.0f),
                    Vector(float(-ch * sb + sh * sp * cb), float(cp * cb), float(sh * sb + ch * sp * cb), 0.0f),
                    Vector(float(sh * cp), float(-sp), float(ch * cp), 0.0f), Vector(0.0f, 0.0f, 0.0f, 1.0f));
}

Matrix44 Matrix44::LookAt(const Vector& eye, const Vector& target, const Vector& up) {
    Vector f = target - eye;
    f.w = 0.0f;
    f.NormalizeUnchecked();
    Vector hint(up.x, up.y, up.z, 0.0f);
    if (std::fabs(Vector::Dot(f, hint)) > 0.9f) {
        hint = Vector(1.0f, 0.0f, 0.0f, 0.0f);
        if (std::fabs(Vector::Dot(f, hint)) > 0.9f) {
            hint = Vector(0.0f, 0.0f, 1.0f, 0.0f);
            if (std::fabs(Vector::Dot(f, hint)) > 0.9f) hint = Vector(0.0f, 1.0f, 0.0f, 0.0f);
        }
    }
    const Vector r = Vector::Cross(hint, f).GetNormalized();
    const Vector u = Vector::Cross(f, r).GetNormalized();
    return Matrix44(r, u, f, Vector(eye.x, eye.y, eye.z, 1.0f));
}

void Matrix44::MultiplyTransposed3x4(Vector out[3], const Matrix44& a, const Matrix44& b) {
    Matrix44 p;
    Multiply(p, a, b);
    __m128 c0 = p.row[0].Load(), c1 = p.row[1].Load(), c2 = p.row[2].Load(), c3 = p.row[3].Load();
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    out[0].Store(c0);
    out[1].Store(c1);
    out[2].Store(c2);
}

void Matrix44::InverseOrthonormal(const Matrix44& m, Matrix44& out) {
    Matrix44 r(Vector(m.row[0].x, m.row[1].x, m.row[2].x, m.row[0].w),
               Vector(m.row[0].y, m.row[1].y, m.row[2].y, m.row[1].w),
               Vector(m.row[0].z, m.row[1].z, m.row[2].z, m.row[2].w), Vector());
    const Vector& t = m.row[3];
    Vector t2 = -(r.row[0] * t.x + r.row[1] * t.y + r.row[2] * t.z);
    t2.w = t.w;
    r.row[3] = t2;
    out = r;
}

bool Matrix44::Inverse(const Matrix44& m, Matrix44& out) {
    __m128 adj[4];
    const float det = Adjugate(m, adj);
    const __m128 inv = _mm_set1_ps(1.0f / det);
    for (int i = 0; i < 4; ++i) out.row[i].Store(_mm_mul_ps(adj[i], inv));
    return std::fabs(det) >= 1e-24f;
}

float Matrix44::Determinant() const {
    __m128 adj[4];
    return Adjugate(*this, adj);
}

Matrix44 Matrix44::Transpose(const Matrix44& m) {
    __m128 c0 = m.row[0].Load(), c1 = m.row[1].Load(), c2 = m.row[2].Load(), c3 = m.row[3].Load();
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    return Matrix44(Vector(c0), Vector(c1), Vector(c2), Vector(c3));
}

bool Matrix44::NearlyEqual(const Matrix44& a, const Matrix44& b, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!::NearlyEqual(a.row[r][c], b.row[r][c], tolerance)) return false;
    return true;
}

Quaternion Matrix44::GetQuaternion() const {
    const Matrix44& m = *this;
    const float tw = (m[0][0] + m[1][1] + m[2][2] + m[3][3]) * 0.25f;
    const float tx = tw - (m[1][1] + m[2][2]) * 0.5f;
    const float ty = tw - (m[0][0] + m[2][2]) * 0.5f;
    const float tz = tw - (m[0][0] + m[1][1]) * 0.5f;

    // Pivot on the largest term; ties go to the later candidate.
    int pick;  // 0 x, 1 y, 2 z, 3 w
    if (tw > tx)
        pick = tw > ty ? (tw > tz ? 3 : 2) : (ty > tz ? 1 : 2);
    else
        pick = tx > ty ? (tx > tz ? 0 : 2) : (ty > tz ? 1 : 2);

    Quaternion q;
    switch (pick) {
        case 3: {
            q.w = std::sqrt(tw);
            const float k = 0.25f / q.w;
            q.x = (m[1][2] - m[2][1]) * k;
            q.y = (m[2][0] - m[0][2]) * k;
            q.z = (m[0][1] - m[1][0]) * k;
            break;
        }
        case 0: {
            q.x = std::sqrt(tx);
            const float k = 0.25f / q.x;
            q.w = (m[1][2] - m[2][1]) * k;
            q.y = (m[1][0] + m[0][1]) * k;
            q.z = (m[0][2] + m[2][0]) * k;
            break;
        }
        case 1: {
            q.y = std::sqrt(ty);
            const float k = 0.25f / q.y;
            q.w = (m[2][0] - m[0][2]) * k;
            q.x = (m[1][0] + m[0][1]) * k;
            q.z = (m[2][1] + m[1][2]) * k;
            break;
        }
        default: {
            q.z = std::sqrt(tz);
            const float k = 0.25f / q.z;
            q.w = (m[0][1] - m[1][0]) * k;
            q.x = (m[0][2] + m[2][0]) * k;
            q.y = (m[2][1] + m[1][2]) * k;
            break;
        }
    }
    if (q.w < 0.0f) q = -q;
    return q.GetNormalized();
}

Euler Matrix44::ToEuler() const {
    const Matrix44& m = *this;
    float m11 = m[1][1];
    if (std::fabs(m11) <= kMathEpsilon) m11 = 0.0f;
    const float sp = Clamp(-m[2][1], -1.0f, 1.0f);
    const double pitch = std::asin(double(sp));
    double heading, bank;
    if (m11 == 0.0f && std::fabs(m[0][1]) <= kMathEpsilon) {
        // Pitch of +-90: only heading - bank (or heading + bank for -90) is
        // defined; it all goes into the heading so that the angles still
        // describe this rotation.
        const float sign = sp < 0.0f ? -1.0f : 1.0f;
        heading = std::atan2(double(sign * m[1][0]), double(m[0][0]));
        bank = 0.0;
    } else {
        bank = std::atan2(double(m[0][1]), double(m11));
        float m22 = m[2][2];
        if (std::fabs(m22) <= kMathEpsilon) m22 = 0.0f;
        heading = std::atan2(double(m[2][0]), double(m22));
    }
    Euler e(float(heading) * kRadToDeg, float(pitch) * kRadToDeg, float(bank) * kRadToDeg);
    e.Normalize();
    return e;
}
