#pragma once
// Small helpers shared by the connectivity module's files: box overlap and
// growth, and little-endian reads of the cache data blocks.
#include <cmath>
#include <cstring>

#include "Base/Math/Geometry.h"

namespace SpatialMath {

// Overlap on x, y and z, boundaries included: the larger minimum is at most
// the smaller maximum on each axis, written as the four comparisons that
// says (plain compares; fmax/fmin would be library calls). As with
// fmax/fmin, a NaN bound of one box is passed over for the other's.
inline bool TouchesAxis(float aMin, float aMax, float bMin, float bMax) {
    return !(aMin > aMax) && !(aMin > bMax) && !(bMin > aMax) && !(bMin > bMax);
}
inline bool Touches(const Box& a, const Box& b) {
    return TouchesAxis(a.mMin.x, a.mMax.x, b.mMin.x, b.mMax.x) && TouchesAxis(a.mMin.y, a.mMax.y, b.mMin.y, b.mMax.y) &&
           TouchesAxis(a.mMin.z, a.mMax.z, b.mMin.z, b.mMax.z);
}

// The box grown by the same amount on x, y and z.
inline Box Grow(const Box& b, float by) {
    const Vector g(by, by, by, 0.0f);
    return Box(b.mMin - g, b.mMax + g);
}

inline uint32 ReadU32LE(const uint8* p) {
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

inline uint16 ReadU16LE(const uint8* p) { return uint16(p[0] | p[1] << 8); }

inline float ReadFloatLE(const uint8* p) {
    const uint32 u = ReadU32LE(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline Vector ReadVectorLE(const uint8* p) {
    return Vector(ReadFloatLE(p), ReadFloatLE(p + 4), ReadFloatLE(p + 8), ReadFloatLE(p + 12));
}

}  // namespace SpatialMath
