#include "graphics/resources/mesh/build/MeshVertex.h"

#include <cmath>

#include "Base/Kernels/KernelSupport.h"
#include "Base/Math/Numeric.h"
#include "graphics/resources/mesh/GeomFileFilter.h"

namespace {

constexpr float kWeldTolerance = 0.001f;

// -1: a before b, 1: b before a, 0: equal within the tolerance.
int32 WeldCompare(float a, float b) {
    if (std::fabs(a - b) < kWeldTolerance) return 0;
    return a < b ? -1 : 1;
}

float ClampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

uint8 PackMeshDirection(float component) {
    float v = component * 127.5f + 127.5f;
    if (!(v == v)) v = 0.0f;
    v = std::trunc(v);
    return uint8(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
}

float UnpackMeshDirection(uint8 byte) { return (float(byte) - 127.5f) / 127.5f; }

uint8 PackMeshColour(float channel) {
    float v = channel * 255.0f;
    if (!(v == v)) v = 0.0f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return uint8(v + 0.5f);
}

MeshVertex PackMeshVertex(const ImportedTriangle& t, int32 c) {
    MeshVertex v;
    v.mPosition[0] = t.mPositions[c].x;
    v.mPosition[1] = t.mPositions[c].y;
    v.mPosition[2] = t.mPositions[c].z;
    const Vector* dirs[3] = {&t.mNormals[c], &t.mTangents[c], &t.mBinormals[c]};
    uint8* words[3] = {v.mNormal, v.mTangent, v.mBinormal};
    const float colour[3] = {t.mColours[c][0].x, t.mColours[c][0].y, t.mColours[c][0].z};
    for (int32 k = 0; k < 3; ++k) {
        words[k][0] = PackMeshDirection(dirs[k]->x);
        words[k][1] = PackMeshDirection(dirs[k]->y);
        words[k][2] = PackMeshDirection(dirs[k]->z);
        words[k][3] = PackMeshColour(colour[k]);
    }
    v.mUV0[0] = FloatToHalf(t.mUVs[c][0].u);
    v.mUV0[1] = FloatToHalf(t.mUVs[c][0].v);
    v.mUV1[0] = FloatToHalf(ClampUnit(t.mUVs[c][1].u));
    v.mUV1[1] = FloatToHalf(ClampUnit(t.mUVs[c][1].v));
    return v;
}

void WriteMeshVertex(const MeshVertex& v, uint8* out) {
    for (int32 i = 0; i < 3; ++i) StoreLEFloat(out + 4 * i, v.mPosition[i]);
    for (int32 i = 0; i < 4; ++i) {
        out[12 + i] = v.mNormal[i];
        out[16 + i] = v.mTangent[i];
        out[20 + i] = v.mBinormal[i];
    }
    StoreLE16(out + 24, v.mUV0[0]);
    StoreLE16(out + 26, v.mUV0[1]);
    StoreLE16(out + 28, v.mUV1[0]);
    StoreLE16(out + 30, v.mUV1[1]);
}

MeshVertex ReadMeshVertex(const uint8* in) {
    MeshVertex v;
    for (int32 i = 0; i < 3; ++i) v.mPosition[i] = LoadLEFloat(in + 4 * i);
    for (int32 i = 0; i < 4; ++i) {
        v.mNormal[i] = in[12 + i];
        v.mTangent[i] = in[16 + i];
        v.mBinormal[i] = in[20 + i];
    }
    v.mUV0[0] = LoadLE16(in + 24);
    v.mUV0[1] = LoadLE16(in + 26);
    v.mUV1[0] = LoadLE16(in + 28);
    v.mUV1[1] = LoadLE16(in + 30);
    return v;
}

bool MeshVertexBefore(const MeshVertex& a, const MeshVertex& b) {
    float fa[17], fb[17];
    int32 n = 0;
    auto add = [&](float x, float y) {
        fa[n] = x;
        fb[n] = y;
        ++n;
    };
    for (int32 i = 0; i < 3; ++i) add(a.mPosition[i], b.mPosition[i]);
    for (int32 i = 0; i < 3; ++i) add(UnpackMeshDirection(a.mNormal[i]), UnpackMeshDirection(b.mNormal[i]));
    for (int32 i = 0; i < 3; ++i) add(UnpackMeshDirection(a.mTangent[i]), UnpackMeshDirection(b.mTangent[i]));
    for (int32 i = 0; i < 2; ++i) add(HalfToFloat(a.mUV0[i]), HalfToFloat(b.mUV0[i]));
    for (int32 i = 0; i < 2; ++i) add(HalfToFloat(a.mUV1[i]), HalfToFloat(b.mUV1[i]));
    for (int32 i = 0; i < 3; ++i) add(UnpackMeshDirection(a.mBinormal[i]), UnpackMeshDirection(b.mBinormal[i]));
    for (int32 i = 0; i < n; ++i) {
        const int32 c = WeldCompare(fa[i], fb[i]);
        if (c != 0) return c < 0;
    }
    return false;
}

uint32 VertexWeldMap::Weld(Array<MeshVertex>& vertices, const MeshVertex& vertex) {
    // Lower bound: the first entry that is not ordered before the vertex.
    size_t lo = 0, hi = mOrder.Size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (MeshVertexBefore(vertices[mOrder[mid]], vertex)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < mOrder.Size() && !MeshVertexBefore(vertex, vertices[mOrder[lo]])) return mOrder[lo];
    const uint32 index = uint32(vertices.Size());
    vertices.PushBack(vertex);
    mOrder.InsertOne(mOrder.begin() + lo, index);
    return index;
}
