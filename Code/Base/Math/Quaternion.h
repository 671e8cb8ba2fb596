#pragma once
// Quaternion {x, y, z, w}, w the scalar part; identity (0, 0, 0, 1).
// Products are Hamilton products; a unit quaternion q rotates v as q*v*q'.
// Its rotation matrix R (column-vector form) is
//   (1 - 2(y2 + z2),  2(xy - wz),      2(xz + wy))
//   (2(xy + wz),      1 - 2(x2 + z2),  2(yz - wx))
//   (2(xz - wy),      2(yz + wx),      1 - 2(x2 + y2))
#include "Base/Math/Vector.h"

struct Euler;

struct alignas(16) Quaternion {
    float x, y, z, w;

    constexpr Quaternion() : x(0), y(0), z(0), w(1) {}
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    explicit Quaternion(const Euler& e);  // FromEuler(heading, pitch, bank)
    explicit Quaternion(const Vector& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}

    Vector AsVector() const { return Vector(x, y, z, w); }
    __m128 Load() const { return _mm_loadu_ps(&x); }
    void Store(__m128 v) { _mm_storeu_ps(&x, v); }

    static constexpr Quaternion Identity() { return Quaternion(); }

    // qY(heading) * qX(pitch) * qZ(bank); angles in degrees. Matches
    // Matrix44::FromEuler.
    static Quaternion FromEuler(float heading, float pitch, float bank);
    // Canonical Euler angles (degrees); the inverse of FromEuler for unit
    // quaternions.
    Euler ToEuler() const;

    // Hamilton product a*b: rotating by the result rotates by b, then by a.
    // out may alias a or b.
    static void Multiply(Quaternion& out, const Quaternion& a, const Quaternion& b);
    Quaternion operator*(const Quaternion& o) const {
        Quaternion r;
        Multiply(r, *this, o);
        return r;
    }
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }

    Quaternion Conjugate() const { return Quaternion(-x, -y, -z, w); }
    static float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

    // Replaces q by -q when |q + reference|^2 < |q - reference|^2 (strictly).
    static void AlignSign(Quaternion& q, const Quaternion& reference);

    // R*v and R^T*v, w of the result 0. The diagonal terms do not assume unit
    // length (x2 + w2 - y2 - z2 and so on).
    static Vector Rotate(const Quaternion& q, const Vector& v);
    static Vector InverseRotate(const Quaternion& q, const Vector& v);
    // R*(0, 0, 1).
    Vector GetZAxis() const {
        return Vector(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), w * w - x * x - y * y + z * z, 0.0f);
    }

    // (axis * sin(angle/2), cos(angle/2)); angle in radians; the axis is not
    // normalised.
    static Quaternion FromAxisAngle(const Vector& axis, float angle);
    // angle in radians; the identity (|w| >= 0.999999) gives angle 0 and
    // axis (1, 0, 0).
    static void ToAxisAngle(const Quaternion& q, Vector& axis, float& angle);
    // Shortest arc between two unit directions; opposite directions give a
    // half turn about +Y.
    static Quaternion FromTo(const Vector& from, const Vector& to);
    // Spherical interpolation along the shorter arc (q0 is the one negated);
    // nearly equal inputs blend linearly. Not renormalised.
    static void Slerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t);

    // 4-component normalisation (reciprocal square root estimate plus one
    // Newton step); a zero quaternion gives (0, 0, 0, 0).
    Quaternion GetNormalized() const;
    void Normalize() { *this = GetNormalized(); }
    // Reciprocal square root estimate only, no refinement; a zero quaternion
    // is left unchanged.
    void NormalizeFast();

    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternion& o) const { return !(*this == o); }
};
static_assert(sizeof(Quaternion) == 16, "Quaternion is one Vector");

// All four components finite and at least one above 1e-6 in magnitude.
bool IsValidRotation(const Quaternion& q);

inline void Quaternion::Multiply(Quaternion& out, const Quaternion& a, const Quaternion& b) {
    const float rx = a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y);
    const float ry = a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z);
    const float rz = a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x);
    const float rw = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
    out = Quaternion(rx, ry, rz, rw);
}

inline Vector Quaternion::Rotate(const Quaternion& q, const Vector& v) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return Vector((xx + ww - yy - zz) * v.x + 2.0f * (xy - wz) * v.y + 2.0f * (xz + wy) * v.z,
                  2.0f * (xy + wz) * v.x + (yy + ww - xx - zz) * v.y + 2.0f * (yz - wx) * v.z,
                  2.0f * (xz - wy) * v.x + 2.0f * (yz + wx) * v.y + (zz + ww - xx - yy) * v.z, 0.0f);
}

inline Vector Quaternion::InverseRotate(const Quaternion& q, const Vector& v) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return Vector((xx + ww - yy - zz) * v.x + 2.0f * (xy + wz) * v.y + 2.0f * (xz - wy) * v.z,
                  2.0f * (xy - wz) * v.x + (yy + ww - xx - zz) * v.y + 2.0f * (yz + wx) * v.z,
                  2.0f * (xz + wy) * v.x + 2.0f * (yz - wx) * v.y + (zz + ww - xx - yy) * v.z, 0.0f);
}
