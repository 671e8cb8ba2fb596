#pragma once
// Euler: {heading, pitch, bank} in degrees (script class "Rotation").
// Heading turns about +Y, pitch about +X, bank about +Z; the rotation is
// R = Ry(heading) * Rx(pitch) * Rz(bank) (bank first, then pitch, then heading).
// Canonical form: pitch in [-90, 90], heading and bank in (-180, 180].
#include "Base/Math/Vector.h"

struct Euler {
    float heading = 0.0f;
    float pitch = 0.0f;
    float bank = 0.0f;

    constexpr Euler() = default;
    constexpr Euler(float h, float p, float b) : heading(h), pitch(p), bank(b) {}

    // Brings the angles into canonical form (the same rotation).
    void Normalize();
    static Euler Normalized(Euler e) {
        e.Normalize();
        return e;
    }

    bool operator==(const Euler&) const = default;
};
static_assert(sizeof(Euler) == 12, "Euler is three floats");

// Heading (degrees) of a unit direction: acos(clamp(z)) in degrees, negated
// when x < 0.
float GetHeadingDegrees(const Vector& direction);
// (sin h, 0, cos h, 0) for the heading h in degrees.
Vector YawToDirection(float headingDegrees);
// Angle in degrees between two unit vectors.
float AngleBetweenDegrees(const Vector& a, const Vector& b);
// a - b in degrees brought into [-180, 180] (for inputs within one turn of
// each other).
float AngleDifferenceDegrees(float a, float b);
