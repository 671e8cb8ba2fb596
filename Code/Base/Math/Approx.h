#pragma once
// Four-wide approximations: every lane of a Vector goes through the same
// branch-free sequence of multiplies, adds, compares and selects.
#include "Base/Math/Vector.h"

namespace MathApprox {
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {  // mask ? a : b
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128 AbsPs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// Round to nearest (ties to even) by adding and removing 2^23 with the sign of
// the value; lanes of magnitude >= 2^23 (already integral), infinities and NaN
// pass through unchanged.
inline __m128 RoundPs(__m128 v) {
    const __m128 two23 = _mm_set1_ps(8388608.0f);
    const __m128 sign = _mm_and_ps(v, _mm_set1_ps(-0.0f));
    const __m128 magic = _mm_or_ps(sign, two23);
    const __m128 r = _mm_sub_ps(_mm_add_ps(v, magic), magic);
    return Select(_mm_cmplt_ps(AbsPs(v), two23), r, v);
}
}  // namespace MathApprox

inline Vector RoundVector(Vector v) { return Vector(MathApprox::RoundPs(v.Load())); }

// log2 of positive, normal lanes: exponent plus a polynomial in the mantissa.
// Zero, negative, denormal and non-finite lanes are not treated apart.
inline Vector Log2Vector(Vector v) {
    const __m128i bits = _mm_castps_si128(v.Load());
    const __m128i e = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF));
    const __m128 ef = _mm_cvtepi32_ps(_mm_sub_epi32(e, _mm_set1_epi32(127)));
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000)));
    __m128 p = _mm_set1_ps(-0.034436006f);
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(0.31821337f));
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(-1.2315303f));
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(2.5988452f));
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(-3.3241990f));
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(3.1157899f));
    return Vector(_mm_add_ps(_mm_mul_ps(p, _mm_sub_ps(m, _mm_set1_ps(1.0f))), ef));
}

// 2^x for lanes in [-127, 129): the floor of x builds the exponent field
// directly, a polynomial covers the fraction.
inline Vector Exp2Vector(Vector v) {
    __m128 x = _mm_min_ps(v.Load(), _mm_set1_ps(129.0f));
    x = _mm_max_ps(x, _mm_set1_ps(-126.99999f));
    const __m128 i = MathApprox::RoundPs(_mm_sub_ps(x, _mm_set1_ps(0.5f)));
    const __m128 f = _mm_sub_ps(x, i);
    const __m128i ii = _mm_cvtps_epi32(i);
    const __m128 pow2i = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(ii, _mm_set1_epi32(127)), 23));
    __m128 q = _mm_set1_ps(0.0018775767f);
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.0089893397f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.055826318f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.24015361f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.69315308f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.99999994f));
    return Vector(_mm_mul_ps(q, pow2i));
}

// sin(x): reduction by whole turns, then the odd Taylor series up to r^23.
inline Vector SinVector(const Vector& v) {
    const __m128 x = v.Load();
    const __m128 k = MathApprox::RoundPs(_mm_mul_ps(x, _mm_set1_ps(0.15915494f)));
    const __m128 r = _mm_sub_ps(x, _mm_mul_ps(k, _mm_set1_ps(6.2831855f)));
    const __m128 r2 = _mm_mul_ps(r, r);
    // (-1)^n / (2n + 1)! for n = 11 down to 1.
    static constexpr float kCoef[11] = {
        -3.8681701e-22f,  // 1/23!
        1.9572941e-20f,   // 1/21!
        -8.2206352e-18f,  // 1/19!
        2.8114573e-15f,   // 1/17!
        -7.6471637e-13f,  // 1/15!
        1.6059044e-10f,   // 1/13!
        -2.5052108e-08f,  // 1/11!
        2.7557319e-06f,   // 1/9!
        -1.9841270e-04f,  // 1/7!
        8.3333333e-03f,   // 1/5!
        -1.6666667e-01f,  // 1/3!
    };
    __m128 s = _mm_set1_ps(kCoef[0]);
    for (int n = 1; n < 11; ++n) s = _mm_add_ps(_mm_mul_ps(s, r2), _mm_set1_ps(kCoef[n]));
    s = _mm_add_ps(_mm_mul_ps(s, r2), _mm_set1_ps(1.0f));
    return Vector(_mm_mul_ps(s, r));
}

// acos(x) for lanes in [-1, 1]: a rational fit in |x| around sqrt(1 - |x|).
// Error about 1.1e-6 for |x| <= 0.99, growing to about 1.1e-4 just below 1;
// acos(1) comes out as about 2.4e-7, acos(-1) as about 3.1415925.
inline Vector AcosVector(const Vector& v) {
    const __m128 x = v.Load();
    const __m128 b = MathApprox::AbsPs(x);
    const __m128 d = _mm_sub_ps(_mm_set1_ps(1.00000012f), b);
    const __m128 r0 = _mm_rsqrt_ps(d);
    const __m128 r = _mm_add_ps(
        r0, _mm_mul_ps(r0, _mm_sub_ps(_mm_set1_ps(0.5f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), d), _mm_mul_ps(r0, r0)))));
    auto quad = [&](float c2, float c1, float c0) {
        return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(c2), b), _mm_set1_ps(c1)), b), _mm_set1_ps(c0));
    };
    const __m128 p1 = quad(-0.058063675f, 0.61657274f, -1.3692656f);
    const __m128 q1 = quad(-0.41861972f, 4.296965f, -4.481793f);
    const __m128 p2 = quad(0.22480115f, -1.1894282f, 1.4181067f);
    const __m128 q2 = quad(2.1733725f, -6.5378485f, 5.4817924f);
    const __m128 x2b = _mm_mul_ps(_mm_mul_ps(x, x), b);
    const __m128 u = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(p1, x2b), q1), _mm_sub_ps(x, _mm_mul_ps(x, b))), r);
    const __m128 w = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(p2, x2b), q2), x);
    return Vector(_mm_sub_ps(_mm_set1_ps(1.57079637f), _mm_add_ps(u, w)));
}

// Full-precision sine and cosine of four angles, one after the other.
void SinCosVector(float sines[4], float cosines[4], const float angles[4]);
