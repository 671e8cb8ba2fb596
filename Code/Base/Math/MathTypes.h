#pragma once
// Shared constants, forward declarations and the small value records of the
// math library. Conventions used throughout Base/Math:
//   - +Y is up; a heading of 0 faces +Z, a heading of 90 degrees faces +X.
//   - Points are row vectors: p' = p.x*row0 + p.y*row1 + p.z*row2 + row3.
//   - Angles are radians inside the math; Euler stores degrees.
//   - Near-equality is relative: abs(a - b) <= 1e-6 * max(abs a, abs b, 1).
//   - Operations that can fail report it through a bool result.
#include "Base/Types.h"

struct Vector;
struct Vector3;
struct Quaternion;
struct Matrix44;
struct Euler;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318548f;
constexpr float kHalfPi = 1.57079637f;
constexpr float kDegToRad = 0.0174532924f;
constexpr float kRadToDeg = 57.2957764f;
constexpr float kMathEpsilon = 1e-6f;  // tolerance of the relative comparisons

inline float MaxF(float a, float b) { return a > b ? a : b; }
inline float MinF(float a, float b) { return a < b ? a : b; }

// Relative near-equality of two floats: abs(a - b) <= tol * max(abs a, abs b, 1).
inline bool NearlyEqual(float a, float b, float tolerance = kMathEpsilon) {
    float aa = a < 0 ? -a : a;
    float ab = b < 0 ? -b : b;
    float m = aa > ab ? aa : ab;
    if (m < 1.0f) m = 1.0f;
    float d = a - b;
    if (d < 0) d = -d;
    return d <= tolerance * m;
}

template <class T>
constexpr T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// floor(f + 0.5) as a 32-bit integer: halves go up (2.5 -> 3, -2.5 -> -2).
// Values outside the int32 range and NaN give INT32_MIN (the processor's
// "integer indefinite" value) instead of undefined behaviour.
int32 RoundToInt(float f);

// A {minValue, maxValue} pair (script class "Range").
struct Range {
    float minValue = 0.0f;
    float maxValue = 0.0f;

    constexpr Range() = default;
    constexpr Range(float lo, float hi) : minValue(lo), maxValue(hi) {}

    // minValue + r * (maxValue - minValue), r uniform in [0, 1] from the
    // engine's random generator.
    float Rand() const;

    // Gaussian pick around minValue + (maxValue - minValue) * t with standard
    // deviation (maxValue - minValue) / 6, clamped to [minValue, maxValue].
    static float RandGaussian(const Range& range, float t);

    bool operator==(const Range&) const = default;
};

// The engine's 32-bit colour: as a uint32 it reads 0xAARRGGBB; in memory the
// bytes are blue, green, red, alpha.
struct Color {
    uint8 b = 0;
    uint8 g = 0;
    uint8 r = 0;
    uint8 a = 0;

    constexpr Color() = default;
    constexpr Color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
        : b(blue), g(green), r(red), a(alpha) {}

    static constexpr Color FromARGB(uint32 argb) {
        return Color(uint8(argb >> 16), uint8(argb >> 8), uint8(argb), uint8(argb >> 24));
    }
    constexpr uint32 ToARGB() const {
        return (uint32(a) << 24) | (uint32(r) << 16) | (uint32(g) << 8) | uint32(b);
    }
    constexpr uint8& operator[](int i) { return i == 0 ? b : i == 1 ? g : i == 2 ? r : a; }
    constexpr uint8 operator[](int i) const { return i == 0 ? b : i == 1 ? g : i == 2 ? r : a; }

    bool operator==(const Color&) const = default;
};
static_assert(sizeof(Color) == 4, "Color is four bytes");
