#pragma once
// The mesh's fixed 32-byte vertex and the tolerant weld that merges corners
// into vertices while a mesh is built.
//
// Layout (little-endian in the cooked stream, written field by field):
//   0  position x, y, z (three floats)
//   12 normal x, y, z (bytes: c * 127.5 + 127.5, truncated, clamped), red
//   16 tangent x, y, z, green
//   20 binormal x, y, z, blue
//   24 UV set 0 (two half floats)
//   28 UV set 1 (two half floats, each clamped to [0, 1] first)
// Colour bytes: channel * 255 clamped to 0..255, plus 0.5, truncated. The
// vertex alpha is not stored.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/Types.h"

struct ImportedTriangle;

struct MeshVertex {
    float mPosition[3] = {0, 0, 0};
    uint8 mNormal[4] = {0, 0, 0, 0};    // x, y, z, red
    uint8 mTangent[4] = {0, 0, 0, 0};   // x, y, z, green
    uint8 mBinormal[4] = {0, 0, 0, 0};  // x, y, z, blue
    uint16 mUV0[2] = {0, 0};
    uint16 mUV1[2] = {0, 0};
};
static_assert(sizeof(MeshVertex) == 32, "a mesh vertex is 32 bytes");

constexpr uint32 kMeshVertexBytes = 32;

uint8 PackMeshDirection(float component);
float UnpackMeshDirection(uint8 byte);
uint8 PackMeshColour(float channel);

// Packs one corner (0 to 2) of an imported triangle.
MeshVertex PackMeshVertex(const ImportedTriangle& triangle, int32 corner);

// The 32 bytes of a vertex, field by field, and back.
void WriteMeshVertex(const MeshVertex& vertex, uint8* out);
MeshVertex ReadMeshVertex(const uint8* bytes);

// The tolerant vertex order of the weld (tolerance 0.001): position x, y, z,
// normal, tangent (unpacked), UV set 0, UV set 1 (u, v), binormal; the first
// component pair that differs by 0.001 or more decides. Colours are not
// compared. Not a strict weak order (tolerance is not transitive), so it is
// only used through VertexWeldMap.
bool MeshVertexBefore(const MeshVertex& a, const MeshVertex& b);

// The weld map: vertex indices kept sorted by MeshVertexBefore in an array of
// its own, searched by lower bound ("the first entry not ordered before").
class VertexWeldMap {
public:
    // The index of an equivalent vertex of vertices (the lower-bound entry,
    // when the new vertex is not ordered before it), or the vertex appended
    // to vertices and entered into the map.
    uint32 Weld(Array<MeshVertex>& vertices, const MeshVertex& vertex);
    void Clear() { mOrder.Clear(); }

private:
    Array<uint32> mOrder;
};
