#pragma once
// BuildBoxMesh: an axis-aligned box as a small triangle mesh for immediate
// drawing (debug volumes, selection highlights): six faces of four vertices
// with per-face normal, tangent and bitangent, a vertex colour, two equal
// texture coordinate sets and 16-bit indices.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/Types.h"

// One 32-byte vertex. Each packed direction holds x, y, z as
// trunc(c * 127.5 + 127.5) clamped to 0..255; the fourth bytes of normal,
// tangent and bitangent carry the colour's red, green and blue. The texture
// coordinates are half floats.
struct BoxMeshVertex {
    float mPosition[3];
    uint8 mNormal[4];
    uint8 mTangent[4];
    uint8 mBitangent[4];
    uint16 mUV0[2];
    uint16 mUV1[2];
};
static_assert(sizeof(BoxMeshVertex) == 32, "a box mesh vertex is 32 bytes");

// Empties both arrays (releasing their storage) and builds the box spanned by
// the two corners (minimum first). Only the low 24 bits (0xRRGGBB) of colour
// are used. A face whose corners do not span a plane is left out: a flat box
// keeps its two large faces, a point gives nothing.
void BuildBoxMesh(const Vector& first, const Vector& second, uint32 colour, Array<BoxMeshVertex>& vertices,
                  Array<uint16>& indices);
