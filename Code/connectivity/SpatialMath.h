#pragma once
// Small helpers shared by the connectivity module's files: box overlap and
// growth, and little-endian reads of the cache data blocks.
#include <cmath>
#include <cstring>

#include "Base/Math/Geometry.h"

namespace SpatialMath {

// Overlap on x, y and z, boundaries included.
inline bool Touches(const Box& a, const Box& b) {
    return std::fmax(a.mMin.x, b.mMin.x) <= std::fmin(a.mMax.x, b.mMax.x) &&
           std::fmax(a.mMin.y, b.mMin.y) <= std::fmin(a.mMax.y, b.mMax.y) &&
           std::fmax(a.mMin.z, b.mMin.z) <= std::fmin(a.mMax.z, b.mMax.z);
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
