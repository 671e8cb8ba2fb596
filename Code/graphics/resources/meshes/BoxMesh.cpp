#include "graphics/resources/meshes/BoxMesh.h"

#include <cmath>

#include "Base/Math/Numeric.h"

namespace {

// Corner numbers of each face in vertex order: -x, +x, +y, -y, +z, -z.
constexpr int kBoxFaceCorners[6][4] = {
    {0, 1, 3, 2}, {4, 6, 7, 5}, {2, 3, 7, 6}, {0, 4, 5, 1}, {7, 3, 1, 5}, {0, 2, 6, 4},
};
constexpr float kBoxFaceUVs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

uint8 PackBoxDirectionComponent(float c) {
    float v = std::trunc(c * 127.5f + 127.5f);
    if (!(v > 0.0f)) return 0;
    if (v > 255.0f) return 255;
    return uint8(v);
}

void PackBoxDirection(uint8 out[4], const Vector& d, uint8 colourByte) {
    out[0] = PackBoxDirectionComponent(d.x);
    out[1] = PackBoxDirectionComponent(d.y);
    out[2] = PackBoxDirectionComponent(d.z);
    out[3] = colourByte;
}

uint16 BoxUVHalf(float v) { return v == 0.0f ? uint16(0) : FloatToHalf(v); }

}  // namespace

void BuildBoxMesh(const Vector& first, const Vector& second, uint32 colour, Array<BoxMeshVertex>& vertices,
                  Array<uint16>& indices) {
    vertices.Clear();
    indices.Clear();
    Vector corners[8];
    for (int i = 0; i < 8; ++i) {
        corners[i] = Vector((i & 4) ? second.x : first.x, (i & 2) ? second.y : first.y, (i & 1) ? second.z : first.z);
    }
    const uint8 red = uint8(colour >> 16), green = uint8(colour >> 8), blue = uint8(colour);
    for (const auto& face : kBoxFaceCorners) {
        const Vector& c0 = corners[face[0]];
        const Vector& c1 = corners[face[1]];
        const Vector& c2 = corners[face[2]];
        Vector normal = Vector::Cross(c1 - c0, c2 - c0);
        if (normal.Length() == 0.0f) continue;
        normal = normal.GetNormalized();
        Vector along = (c1 - c0).GetNormalized();
        Vector tangent = Vector::Cross(Vector::Cross(along, normal), normal);
        Vector bitangent = Vector::Cross(normal, tangent);
        for (int k = 0; k < 4; ++k) {
            const Vector& p = corners[face[k]];
            BoxMeshVertex v{};
            v.mPosition[0] = p.x;
            v.mPosition[1] = p.y;
            v.mPosition[2] = p.z;
            PackBoxDirection(v.mNormal, normal, red);
            PackBoxDirection(v.mTangent, tangent, green);
            PackBoxDirection(v.mBitangent, bitangent, blue);
            v.mUV0[0] = v.mUV1[0] = BoxUVHalf(kBoxFaceUVs[k][0]);
            v.mUV0[1] = v.mUV1[1] = BoxUVHalf(kBoxFaceUVs[k][1]);
            vertices.PushBack(v);
        }
        const uint16 n = uint16(vertices.Size());
        for (uint16 idx : {uint16(n - 4), uint16(n - 3), uint16(n - 2), uint16(n - 4), uint16(n - 2), uint16(n - 1)})
            indices.PushBack(idx);
    }
}
