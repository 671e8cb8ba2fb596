#pragma once
// Vector: four floats {x, y, z, w}, 16-byte aligned, one SSE register.
// Vector3: three floats {x, y, z}, the form scripts and stored data use.
// Operations marked (3) use x, y, z only; the rest act on all four lanes.
#include <cmath>
#include <emmintrin.h>

#include "Base/Math/MathTypes.h"

struct alignas(16) Vector {
    float x, y, z, w;

    constexpr Vector() : x(0), y(0), z(0), w(0) {}
    constexpr Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(0) {}
    constexpr Vector(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    explicit Vector(__m128 v) { _mm_storeu_ps(&x, v); }
    explicit Vector(const Vector3& v);  // (x, y, z, 0)

    // Unaligned loads and stores cost nothing extra on aligned data and keep a
    // Vector inside a byte-packed buffer from faulting.
    __m128 Load() const { return _mm_loadu_ps(&x); }
    void Store(__m128 v) { _mm_storeu_ps(&x, v); }

    static constexpr Vector Zero() { return Vector(0, 0, 0, 0); }
    static Vector Splat(float s) { return Vector(_mm_set1_ps(s)); }

    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    // (x, y, z, 0)
    void Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; w = 0; }
    void Set(float x_, float y_, float z_, float w_) { x = x_; y = y_; z = z_; w = w_; }

    Vector operator+(const Vector& o) const { return Vector(_mm_add_ps(Load(), o.Load())); }
    Vector operator-(const Vector& o) const { return Vector(_mm_sub_ps(Load(), o.Load())); }
    Vector& operator+=(const Vector& o) { Store(_mm_add_ps(Load(), o.Load())); return *this; }
    Vector& operator-=(const Vector& o) { Store(_mm_sub_ps(Load(), o.Load())); return *this; }
    // All four lanes negated by flipping the sign bits (so -0 stays distinct).
    Vector operator-() const { return Vector(_mm_xor_ps(Load(), _mm_set1_ps(-0.0f))); }

    Vector operator*(float s) const { return Vector(_mm_mul_ps(Load(), _mm_set1_ps(s))); }
    Vector& operator*=(float s) { Store(_mm_mul_ps(Load(), _mm_set1_ps(s))); return *this; }
    // One reciprocal, then a multiply.
    Vector operator/(float s) const { return *this * (1.0f / s); }
    Vector& operator/=(float s) { return *this *= (1.0f / s); }

    static Vector Scaled(float s, const Vector& v) { return v * s; }
    void Scale(float s) { *this *= s; }

    // Lane-wise helpers (all four lanes).
    static Vector Multiply(const Vector& a, const Vector& b) { return Vector(_mm_mul_ps(a.Load(), b.Load())); }
    static Vector Min(const Vector& a, const Vector& b) { return Vector(_mm_min_ps(a.Load(), b.Load())); }
    static Vector Max(const Vector& a, const Vector& b) { return Vector(_mm_max_ps(a.Load(), b.Load())); }
    static Vector Abs(const Vector& a) { return Vector(_mm_andnot_ps(_mm_set1_ps(-0.0f), a.Load())); }
    // a + (b - a) * t
    static Vector Lerp(const Vector& a, const Vector& b, float t) { return a + (b - a) * t; }

    // Exact lane-wise comparison of all four lanes.
    bool operator==(const Vector& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector& o) const { return !(*this == o); }

    // (3) dot product.
    static float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static float Dot4(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // (3) a x b, w = 0.
    static Vector Cross(const Vector& a, const Vector& b) {
        return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
    }

    float LengthSquared() const { return x * x + y * y + z * z; }  // (3)
    float Length() const { return std::sqrt(LengthSquared()); }     // (3)

    // (3) length and squared length of b - a.
    static float DistanceSquared(const Vector& a, const Vector& b) { return (b - a).LengthSquared(); }
    static float Distance(const Vector& a, const Vector& b) { return (b - a).Length(); }

    // All four lanes divided by the (3) length; no zero check (a zero vector
    // gives non-finite lanes), for callers that know the vector is non-zero.
    Vector GetNormalized() const { return *this * (1.0f / Length()); }
    void NormalizeUnchecked() { *this *= 1.0f / Length(); }

    // Safe in-place normalisation for vectors of any finite magnitude: tiny
    // and huge vectors are first divided by their largest component so that
    // the length neither underflows nor overflows. Returns true when the
    // vector was normalised; zero and non-finite vectors are left unchanged.
    bool SafeNormalize();
    bool Normalize() { return SafeNormalize(); }

    // (3) relative near-equality of x, y and z.
    static bool NearlyEqual3(const Vector& a, const Vector& b, float tolerance = kMathEpsilon) {
        return ::NearlyEqual(a.x, b.x, tolerance) && ::NearlyEqual(a.y, b.y, tolerance) &&
               ::NearlyEqual(a.z, b.z, tolerance);
    }
};
static_assert(sizeof(Vector) == 16 && alignof(Vector) == 16, "Vector is one 16-byte register");

inline Vector operator*(float s, const Vector& v) { return v * s; }

// Horizontal (Y up) distance: the y difference is ignored.
inline float DistanceSquaredXZ(const Vector& a, const Vector& b) {
    float dx = b.x - a.x, dz = b.z - a.z;
    return dx * dx + dz * dz;
}
inline float DistanceXZ(const Vector& a, const Vector& b) { return std::sqrt(DistanceSquaredXZ(a, b)); }
inline float DistanceSquared(const Vector& a, const Vector& b) { return Vector::DistanceSquared(a, b); }
inline float Distance(const Vector& a, const Vector& b) { return Vector::Distance(a, b); }

inline bool Vector::SafeNormalize() {
    float len = Length();
    if (len > kMathEpsilon && len <= 3.40282347e38f) {
        *this *= 1.0f / len;
        return true;
    }
    // Too short (or so long that the squared length overflowed): rescale by
    // the largest component first.
    float m = std::fabs(x);
    if (std::fabs(y) > m) m = std::fabs(y);
    if (std::fabs(z) > m) m = std::fabs(z);
    if (!(m > 0.0f) || !(m <= 3.40282347e38f)) return false;  // zero, NaN or infinite: left alone
    // A true division: the reciprocal of a denormal m would overflow.
    Store(_mm_div_ps(Load(), _mm_set1_ps(m)));
    len = Length();
    if (len > kMathEpsilon) {
        *this *= 1.0f / len;
        return true;
    }
    return false;
}

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vector3(const Vector& v) : x(v.x), y(v.y), z(v.z) {}  // copies x, y, z

    Vector ToVector() const { return Vector(x, y, z, 0.0f); }

    static bool IsNearZero(const Vector3& v, float eps) {
        return std::fabs(v.x) <= eps && std::fabs(v.y) <= eps && std::fabs(v.z) <= eps;
    }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    bool operator==(const Vector3&) const = default;
};
static_assert(sizeof(Vector3) == 12, "Vector3 is three packed floats");

inline Vector::Vector(const Vector3& v) : x(v.x), y(v.y), z(v.z), w(0.0f) {}

// Dot product of the x, y and z components.
inline float Dot3(const Vector& a, const Vector& b) { return Vector::Dot(a, b); }
