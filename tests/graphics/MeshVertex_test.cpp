#include "graphics/resources/mesh/build/MeshVertex.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Base/Math/Numeric.h"
#include "graphics/resources/mesh/GeomFileFilter.h"

namespace {

// One triangle whose corners all share the same attributes.
ImportedTriangle WeldTestTriangle() {
    ImportedTriangle t;
    for (int c = 0; c < 3; ++c) {
        t.mPositions[c] = Vector(float(c), 0, 0);
        t.mNormals[c] = Vector(0, 0, 1);
        t.mTangents[c] = Vector(1, 0, 0);
        t.mBinormals[c] = Vector(0, 1, 0);
        t.mColours[c][0] = Vector(1, 0.5f, 0, 1);
        t.mUVs[c][0] = {0.25f, 0.5f, 0};
        t.mUVs[c][1] = {1.5f, -0.5f, 0};
    }
    return t;
}

TEST(MeshVertexPacking, CornerPacksIntoTheThirtyTwoBytes) {
    const ImportedTriangle t = WeldTestTriangle();
    const MeshVertex v = PackMeshVertex(t, 2);
    uint8 bytes[kMeshVertexBytes];
    std::memset(bytes, 0xCD, sizeof(bytes));
    WriteMeshVertex(v, bytes);
    const uint8 expected[kMeshVertexBytes] = {
        0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,  // position (2, 0, 0)
        127, 127, 255, 255,                              // normal (0, 0, 1), red 1
        255, 127, 127, 128,                              // tangent (1, 0, 0), green 0.5 -> 128
        127, 255, 127, 0,                                // binormal (0, 1, 0), blue 0
        0x00, 0x34, 0x00, 0x38,                          // UV0 (0.25, 0.5)
        0x00, 0x3C, 0x00, 0x00,                          // UV1 clamped to (1, 0)
    };
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
    const MeshVertex back = ReadMeshVertex(bytes);
    EXPECT_EQ(std::memcmp(&back, &v, sizeof(v)), 0);
    // Directions: truncated then clamped; colours clamped then rounded.
    EXPECT_EQ(PackMeshDirection(-1.0f), 0);
    EXPECT_EQ(PackMeshDirection(2.0f), 255);
    EXPECT_EQ(PackMeshColour(-3.0f), 0);
    EXPECT_EQ(PackMeshColour(7.0f), 255);
}

TEST(MeshVertexWeld, CornersWithinTheToleranceShareAVertex) {
    struct Case {
        float dx;
        float du;
        float red;
        bool welds;
    } cases[] = {
        {0.0005f, 0, 1, true},  {0.002f, 0, 1, false}, {-0.0005f, 0, 1, true}, {-0.002f, 0, 1, false},
        {0, 0.01f, 1, false},   {0, 0, 0.2f, true},    // colour alone never separates
    };
    for (const Case& c : cases) {
        ImportedTriangle t = WeldTestTriangle();
        Array<MeshVertex> vertices;
        VertexWeldMap map;
        const uint32 first = map.Weld(vertices, PackMeshVertex(t, 0));
        map.Weld(vertices, PackMeshVertex(t, 1));
        t.mPositions[0].x += c.dx;
        t.mUVs[0][0].u += c.du;
        t.mColours[0][0].x = c.red;
        const uint32 second = map.Weld(vertices, PackMeshVertex(t, 0));
        EXPECT_EQ(second == first, c.welds) << c.dx << " " << c.du << " " << c.red;
        EXPECT_EQ(vertices.Size(), c.welds ? 2u : 3u);
        // The first corner's colour is kept.
        EXPECT_EQ(vertices[first].mNormal[3], 255);
    }
}

TEST(MeshVertexWeld, AGridOfCornersWeldsToItsDistinctPositions) {
    // 20 x 20 points, each met by six corners with jitter below the tolerance.
    Array<MeshVertex> vertices;
    VertexWeldMap map;
    ImportedTriangle t = WeldTestTriangle();
    for (int pass = 0; pass < 6; ++pass)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const float jitter = float((pass * 7 + x * 3 + y) % 5) * 0.0001f;
                t.mPositions[0] = Vector(float(x) * 0.1f + jitter, float(y) * 0.1f - jitter, 0);
                const uint32 index = map.Weld(vertices, PackMeshVertex(t, 0));
                EXPECT_EQ(index, uint32(y * 20 + x)) << pass << " " << x << " " << y;
            }
    EXPECT_EQ(vertices.Size(), 400u);
}

}  // namespace
