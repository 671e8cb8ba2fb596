#pragma once
// Small numeric helpers of the entity's transform code: the tolerances that
// decide whether a transform changed, finiteness tests and row-vector
// matrix chaining.
#include <cmath>

#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"

// |a - b| within max(|a|, |b|, 1) * 1e-6.
inline bool SameFloat(float a, float b) {
    const float scale = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0f);
    return std::fabs(a - b) <= scale * 1e-6f;
}
// x, y and z each within the relative tolerance.
inline bool SamePosition(const Vector& a, const Vector& b) {
    return SameFloat(a.x, b.x) && SameFloat(a.y, b.y) && SameFloat(a.z, b.z);
}
// Squared four-component distance at most 1e-12.
inline bool SameRotation(const Quaternion& a, const Quaternion& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw <= 1e-12f;
}
inline bool IsFiniteVector(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}
inline bool IsFiniteQuaternion(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
inline bool IsFiniteMatrix(const Matrix44& m) {
    return IsFiniteVector(m[0]) && IsFiniteVector(m[1]) && IsFiniteVector(m[2]) && IsFiniteVector(m[3]);
}
inline float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }
inline float LengthSquared3(const Vector& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
// current moved towards target by at most step.
inline float MoveTowards(float current, float target, float step) {
    if (std::fabs(target - current) <= step) return target;
    return target > current ? current + step : current - step;
}
// The transform that applies first, then second (row vectors: first x second).
inline Matrix44 Then(const Matrix44& first, const Matrix44& second) {
    Matrix44 out;
    Matrix44::Multiply(out, second, first);
    return out;
}
