#include <gtest/gtest.h>

#include <cstring>

#include "Base/Math/Numeric.h"
#include "graphics/resources/meshes/BoxMesh.h"

namespace {

struct BoxMeshCountCase {
    const char* name;
    Vector first, second;
    size_t vertices, indices;
};

TEST(BoxMesh, FaceCountsFollowTheBoxExtent) {
    const BoxMeshCountCase cases[] = {
        {"solid", Vector(0, 0, 0), Vector(1, 2, 3), 24, 36},
        {"flat in z", Vector(0, 0, 5), Vector(2, 2, 5), 8, 12},
        {"flat in x", Vector(1, -1, -1), Vector(1, 1, 1), 8, 12},
        {"line", Vector(0, 0, 0), Vector(4, 0, 0), 0, 0},
        {"point", Vector(3, 3, 3), Vector(3, 3, 3), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Array<BoxMeshVertex> vertices;
        Array<uint16> indices;
        BuildBoxMesh(c.first, c.second, 0xFFFFFF, vertices, indices);
        EXPECT_EQ(vertices.Size(), c.vertices);
        EXPECT_EQ(indices.Size(), c.indices);
        for (size_t i = 0; i < indices.Size(); ++i) EXPECT_LT(indices[i], vertices.Size());
    }
}

TEST(BoxMesh, FlatBoxKeepsTheFacesAcrossItsFlatAxis) {
    Array<BoxMeshVertex> vertices;
    Array<uint16> indices;
    BuildBoxMesh(Vector(0, 0, 5), Vector(2, 2, 5), 0xFFFFFF, vertices, indices);
    ASSERT_EQ(vertices.Size(), 8u);
    // +z face first (0xFF packs +1), then -z (0x00 packs -1).
    EXPECT_EQ(vertices[0].mNormal[2], 255);
    EXPECT_EQ(vertices[4].mNormal[2], 0);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(vertices[i].mPosition[2], 5.0f);
}

TEST(BoxMesh, FirstFaceLayoutIsExact) {
    Array<BoxMeshVertex> vertices;
    Array<uint16> indices;
    BuildBoxMesh(Vector(0, 0, 0), Vector(1, 1, 1), 0x123456, vertices, indices);
    ASSERT_EQ(vertices.Size(), 24u);
    // Face 0 (-x): corners 0, 1, 3, 2 = (0,0,0), (0,0,1), (0,1,1), (0,1,0).
    const float positions[4][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}};
    const uint16 one = FloatToHalf(1.0f);
    const uint16 uvs[4][2] = {{0, 0}, {one, 0}, {0, one}, {one, one}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const BoxMeshVertex& v = vertices[size_t(k)];
        for (int a = 0; a < 3; ++a) EXPECT_EQ(v.mPosition[a], positions[k][a]);
        // Normal (-1, 0, 0), tangent from c1 towards c0 (0, 0, -1), bitangent N x T = (0, -1, 0).
        const uint8 normal[4] = {0, 127, 127, 0x12};
        const uint8 tangent[4] = {127, 127, 0, 0x34};
        const uint8 bitangent[4] = {127, 0, 127, 0x56};
        EXPECT_EQ(std::memcmp(v.mNormal, normal, 4), 0);
        EXPECT_EQ(std::memcmp(v.mTangent, tangent, 4), 0);
        EXPECT_EQ(std::memcmp(v.mBitangent, bitangent, 4), 0);
        EXPECT_EQ(v.mUV0[0], uvs[k][0]);
        EXPECT_EQ(v.mUV0[1], uvs[k][1]);
        EXPECT_EQ(v.mUV1[0], v.mUV0[0]);
        EXPECT_EQ(v.mUV1[1], v.mUV0[1]);
    }
    const uint16 expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(indices[i], expected[i]) << i;
}

TEST(BoxMesh, NormalsPointOutOfTheBoxAndWhiteFillsEveryColourByte) {
    Array<BoxMeshVertex> vertices;
    Array<uint16> indices;
    BuildBoxMesh(Vector(-1, -2, -3), Vector(1, 2, 3), 0xFFFFFFFF, vertices, indices);
    ASSERT_EQ(vertices.Size(), 24u);
    // Face order -x, +x, +y, -y, +z, -z: the axis and the byte a unit normal packs to.
    const int axis[6] = {0, 0, 1, 1, 2, 2};
    const uint8 packed[6] = {0, 255, 255, 0, 255, 0};
    for (size_t i = 0; i < 24; ++i) {
        const BoxMeshVertex& v = vertices[i];
        EXPECT_EQ(v.mNormal[axis[i / 4]], packed[i / 4]) << i;
        EXPECT_EQ(v.mNormal[3], 255);
        EXPECT_EQ(v.mTangent[3], 255);
        EXPECT_EQ(v.mBitangent[3], 255);
    }
}

TEST(BoxMesh, SecondCallReplacesTheFirstBox) {
    Array<BoxMeshVertex> vertices;
    Array<uint16> indices;
    BuildBoxMesh(Vector(0, 0, 0), Vector(1, 1, 1), 0, vertices, indices);
    BuildBoxMesh(Vector(10, 10, 10), Vector(11, 11, 10), 0, vertices, indices);
    ASSERT_EQ(vertices.Size(), 8u);
    EXPECT_EQ(indices.Size(), 12u);
    EXPECT_EQ(vertices[0].mPosition[0] >= 10.0f, true);
    EXPECT_EQ(indices[0], 0);
}

}  // namespace
