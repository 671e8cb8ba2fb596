#include "Base/Math/Euler.h"

#include <cmath>
#include <emmintrin.h>

namespace {

// Brings an angle in degrees into (-180, 180]; values within a relative 1e-6
// of -180 become exactly 180. Very large magnitudes are first reduced with
// fmod (exact), so the wrap never loops more than once; infinities and NaN
// are returned as they are.
float WrapDegrees180(float a) {
    if (!std::isfinite(a)) return a;
    if (std::fabs(a) > 3600.0f) a = std::fmod(a, 360.0f);
    const float aa = std::fabs(a);
    const float m = aa > 180.0f ? aa : 180.0f;
    if (std::fabs(a + 180.0f) <= m * kMathEpsilon) return 180.0f;
    while (a <= -180.0f) a += 360.0f;
    while (a > 180.0f) a -= 360.0f;
    return a;
}

}  // namespace

int32 RoundToInt(float f) {
    // Computed in double so that f + 0.5 does not round up (0.49999997 -> 0);
    // the truncating conversion yields INT32_MIN for NaN and out-of-range values.
    return _mm_cvttsd_si32(_mm_set_sd(std::floor(double(f) + 0.5)));
}

void Euler::Normalize() {
    pitch = WrapDegrees180(pitch);
    if (pitch > 90.0f) {
        heading -= 180.0f;
        bank -= 180.0f;
        pitch = 180.0f - pitch;
    } else if (pitch < -90.0f) {
        heading += 180.0f;
        bank += 180.0f;
        pitch = -180.0f - pitch;
    }
    heading = WrapDegrees180(heading);
    bank = WrapDegrees180(bank);
}

float GetHeadingDegrees(const Vector& direction) {
    const float h = float(std::acos(double(Clamp(direction.z, -1.0f, 1.0f)))) * kRadToDeg;
    return direction.x < 0.0f ? -h : h;
}

Vector YawToDirection(float headingDegrees) {
    const double h = double(headingDegrees * kDegToRad);
    return Vector(float(std::sin(h)), 0.0f, float(std::cos(h)), 0.0f);
}

float AngleBetweenDegrees(const Vector& a, const Vector& b) {
    return float(std::acos(double(Clamp(Vector::Dot(a, b), -1.0f, 1.0f)))) * kRadToDeg;
}

float AngleDifferenceDegrees(float a, float b) {
    if (a - b > 180.0f) a -= 360.0f;
    if (a - b < -180.0f) a += 360.0f;
    return a - b;
}
