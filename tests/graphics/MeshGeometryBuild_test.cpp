#include "graphics/resources/mesh/build/MeshGeometryBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Math/Numeric.h"

#include "graphics/resources/mesh/GeomFileFilter.h"

namespace {

ImportedTriangle BuildTestTriangle(Vector a, Vector b, Vector c, int32 material = 0, int32 part = 0) {
    ImportedTriangle t;
    const Vector p[3] = {a, b, c};
    const Vector n = Vector::Cross(b - a, c - a).GetNormalized();
    for (int k = 0; k < 3; ++k) {
        t.mPositions[k] = p[k];
        t.mNormals[k] = n;
        t.mColours[k][0] = Vector(1, 1, 1, 1);
    }
    t.mFaceNormal = n;
    t.mMaterial = material;
    t.mPart = part;
    return t;
}

// A unit cube: six faces of two triangles, each face with its own normal.
void BuildTestCube(ImportedGeometry& g) {
    g.mMaterials.PushBack(ImportedMaterial());
    g.mMaterials[0].mName = "stone";
    g.mPartNames.PushBack(String(""));
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            Vector q[4];
            for (int i = 0; i < 4; ++i) {
                float v[3];
                v[axis] = float(side);
                v[(axis + 1) % 3] = float(i == 1 || i == 2);
                v[(axis + 2) % 3] = float(i >= 2);
                q[i] = Vector(v[0], v[1], v[2]);
            }
            if (side == 0) {
                g.mTriangles.PushBack(BuildTestTriangle(q[0], q[2], q[1]));
                g.mTriangles.PushBack(BuildTestTriangle(q[0], q[3], q[2]));
            } else {
                g.mTriangles.PushBack(BuildTestTriangle(q[0], q[1], q[2]));
                g.mTriangles.PushBack(BuildTestTriangle(q[0], q[2], q[3]));
            }
        }
}

TEST(MeshGeometryBuild, CubeGivesTwentyFourVerticesAndThirtySixIndices) {
    ImportedGeometry g;
    BuildTestCube(g);
    MeshBuildOptions options;
    options.mSourceId = "/Cube.obj";
    options.mMeshDataUsedExternally = true;
    MeshGeometry out;
    String error;
    ASSERT_TRUE(BuildMeshGeometry(g, options, out, error));
    EXPECT_EQ(out.mVertices.Size(), 24u);
    EXPECT_EQ(out.mIndices.Size(), 36u);
    ASSERT_EQ(out.mSections.Size(), 1u);
    EXPECT_EQ(out.mSections[0].mIndexCount[0], 36u);
    EXPECT_STREQ(out.mSections[0].mName.GetText(), "stone");
    EXPECT_NEAR(out.mSections[0].mSurfaceArea, 6.0f, 1e-5f);
    EXPECT_EQ(out.mSections[0].mBounds.mMax.x, 1.0f);
    // Each face: two triangles sharing their diagonal; 5 edges per face.
    EXPECT_EQ(out.mEdges.Size(), 30u);
    uint32 shared = 0;
    for (const MeshEdge& e : out.mEdges) shared += e.mTriangles[1] != 0xFFFF;
    EXPECT_EQ(shared, 6u);
    // Vertices are numbered in order of first use after the cache ordering.
    int32 highest = -1;
    for (const uint16 i : out.mIndices) {
        EXPECT_LE(int32(i), highest + 1);
        highest = int32(i) > highest ? int32(i) : highest;
    }
    EXPECT_EQ(highest, 23);
    // Every triangle still faces outwards from the cube's centre.
    for (size_t t = 0; t < out.mIndices.Size(); t += 3) {
        Vector p[3];
        for (int k = 0; k < 3; ++k) {
            const MeshVertex& v = out.mVertices[out.mIndices[t + k]];
            p[k] = Vector(v.mPosition[0], v.mPosition[1], v.mPosition[2]);
        }
        const Vector centroid = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
        EXPECT_GT(Vector::Dot(Vector::Cross(p[1] - p[0], p[2] - p[0]), centroid - Vector(0.5f, 0.5f, 0.5f)), 0.0f);
    }
}

TEST(MeshGeometryBuild, ScaleFlagsAndEmptySections) {
    ImportedGeometry g;
    g.mImportScale = 2.0f;
    ImportedMaterial a, b, c;
    a.mName = "a";
    b.mName = "b";
    b.mFlags = 0x1;  // marker surface: goes to list 0, no render geometry
    c.mName = "c";
    g.mMaterials.PushBack(a);
    g.mMaterials.PushBack(b);
    g.mMaterials.PushBack(c);
    g.mTriangles.PushBack(BuildTestTriangle(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), 0));
    g.mTriangles.PushBack(BuildTestTriangle(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), 1));
    ImportedTriangle hidden = BuildTestTriangle(Vector(0, 0, 5), Vector(1, 0, 5), Vector(0, 1, 5), 2);
    hidden.mFlags = 0x10;
    g.mTriangles.PushBack(hidden);
    MeshGeometry out;
    String error;
    MeshBuildOptions options;
    ASSERT_TRUE(BuildMeshGeometry(g, options, out, error));
    ASSERT_EQ(out.mSections.Size(), 1u);
    EXPECT_STREQ(out.mSections[0].mName.GetText(), "a");
    EXPECT_EQ(out.mVertices.Size(), 3u);
    EXPECT_EQ(out.mVertices[1].mPosition[0], 2.0f);  // scaled
    EXPECT_EQ(out.mPolygons.mLists[0].Size(), 1u);
    EXPECT_EQ(out.mEdges.Size(), 0u);  // not asked for
}

TEST(MeshGeometryBuild, RigidAnimationMakesASectionAndSocketPerPart) {
    ImportedGeometry g;
    ImportedMaterial m;
    m.mName = "metal";
    g.mMaterials.PushBack(m);
    g.mPartNames.PushBack(String("door"));
    g.mPartNames.PushBack(String("frame"));
    ImportedNode node;
    node.mName = "frame";
    node.mTransform.At(3, 0) = 7.0f;
    g.mNodes.PushBack(node);
    g.mTriangles.PushBack(BuildTestTriangle(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), 0, 0));
    g.mTriangles.PushBack(BuildTestTriangle(Vector(0, 0, 1), Vector(1, 0, 1), Vector(0, 1, 1), 0, 1));
    g.mTriangles[1].mFlags = 0x4;
    MeshBuildOptions options;
    options.mSupportRigidAnimation = true;
    MeshGeometry out;
    String error;
    ASSERT_TRUE(BuildMeshGeometry(g, options, out, error));
    ASSERT_EQ(out.mSections.Size(), 2u);
    ASSERT_EQ(out.mSockets.Size(), 2u);
    EXPECT_STREQ(out.mSections[0].mNodeName.GetText(), "door");
    EXPECT_STREQ(out.mSections[1].mNodeName.GetText(), "frame");
    EXPECT_EQ(out.mSections[1].mFlags, 0x4u);
    EXPECT_EQ(out.mSections[1].mMaterialIndex, 1u);
    EXPECT_EQ(out.mSockets[0].At(3, 0), 0.0f);
    EXPECT_EQ(out.mSockets[1].At(3, 0), 7.0f);
    EXPECT_EQ(out.mSections[1].mIndexStart[0], 3u);
}

TEST(MeshGeometryBuild, LimitsFailTheBuildAndLeaveItEmpty) {
    // 21,844 triangles of distinct corners fill 65,532 vertices; one more
    // render triangle fails even though it would weld onto old vertices.
    ImportedGeometry g;
    g.mMaterials.PushBack(ImportedMaterial());
    for (int i = 0; i < 21844; ++i) {
        const float x = float(i) * 3.0f;
        g.mTriangles.PushBack(BuildTestTriangle(Vector(x, 0, 0), Vector(x + 1, 0, 0), Vector(x, 1, 0)));
    }
    MeshBuildOptions options;
    options.mSourceId = "/Big.obj";
    MeshGeometry out;
    String error;
    ASSERT_TRUE(BuildMeshGeometry(g, options, out, error));
    EXPECT_EQ(out.mVertices.Size(), 65532u);
    g.mTriangles.PushBack(g.mTriangles[0]);
    EXPECT_FALSE(BuildMeshGeometry(g, options, out, error));
    EXPECT_EQ(out.mVertices.Size(), 0u);
    EXPECT_EQ(out.mSections.Size(), 0u);
    EXPECT_NE(std::string(error.CStr()).find("/Big.obj"), std::string::npos);

    // More than 128 sections.
    ImportedGeometry many;
    for (int i = 0; i < 129; ++i) {
        ImportedMaterial m;
        m.mName = String(std::to_string(1000 + i).c_str());
        many.mMaterials.PushBack(m);
        many.mTriangles.PushBack(BuildTestTriangle(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), i));
    }
    EXPECT_FALSE(BuildMeshGeometry(many, options, out, error));
    EXPECT_NE(std::string(error.CStr()).find("129 sections"), std::string::npos);
}

// A flat grid of cols x rows quads (two triangles each), UV0 over the grid.
void BuildTestGrid(ImportedGeometry& g, int cols, int rows) {
    g.mMaterials.PushBack(ImportedMaterial());
    g.mMaterials[0].mName = "grid";
    g.mPartNames.PushBack(String(""));
    g.mHasUVSet[0] = 1;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const Vector q[4] = {Vector(float(x), float(y), 0), Vector(float(x + 1), float(y), 0),
                                 Vector(float(x + 1), float(y + 1), 0), Vector(float(x), float(y + 1), 0)};
            const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& tri : tris) {
                ImportedTriangle t = BuildTestTriangle(q[tri[0]], q[tri[1]], q[tri[2]]);
                for (int k = 0; k < 3; ++k) {
                    t.mUVs[k][0].u = t.mPositions[k].x / float(cols);
                    t.mUVs[k][0].v = t.mPositions[k].y / float(rows);
                }
                g.mTriangles.PushBack(t);
            }
        }
}

TEST(MeshLodBuild, HoppeAsksForTheFourTargetsAndALevelRemovingNothingRepeatsThePrevious) {
    struct Case {
        uint32 minTriangles;
        uint32 repeatedFrom;  // first level that repeats the one before (5: none)
    } cases[] = {{1, 5}, {600, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minTriangles);
        ImportedGeometry g;
        BuildTestGrid(g, 25, 20);  // 1,000 triangles
        MeshBuildOptions options;
        options.mSourceId = "/Grid.obj";
        options.mAutoLod = kAutoLodHoppe;
        options.mLodCount = 5;
        options.mLodSettings.mMinTriangles = c.minTriangles;
        MeshGeometry out;
        String error;
        ASSERT_TRUE(BuildMeshGeometry(g, options, out, error)) << error.CStr();
        EXPECT_EQ(out.mLodTargets[0], 750u);
        EXPECT_EQ(out.mLodTargets[1], 550u);
        EXPECT_EQ(out.mLodTargets[2], 400u);
        ASSERT_EQ(out.mSections.Size(), 1u);
        const MeshSection& s = out.mSections[0];
        EXPECT_EQ(s.mIndexCount[0], 3000u);
        for (int level = 1; level < 5; ++level) {
            SCOPED_TRACE(level);
            EXPECT_LE(s.mIndexCount[level], s.mIndexCount[level - 1]);
            EXPECT_GE(s.mIndexCount[level], 3u);
            ASSERT_LE(size_t(s.mIndexStart[level]) + s.mIndexCount[level], out.mIndices.Size());
            const bool repeats = uint32(level) >= c.repeatedFrom;
            EXPECT_EQ(s.mIndexStart[level] == s.mIndexStart[level - 1], repeats);
            if (repeats) EXPECT_EQ(s.mIndexCount[level], s.mIndexCount[level - 1]);
            if (!repeats) EXPECT_LE(s.mIndexCount[level], 3 * std::max(out.mLodTargets[level - 1], c.minTriangles));
        }
        for (uint16 i : out.mIndices) ASSERT_LT(i, out.mVertices.Size());
    }
}

TEST(MeshLodBuild, SectionDensityIsRobustAndScaledByTheBias) {
    struct Case {
        const char* name;
        std::vector<float> values;
        int32 bias;
        float expected;
    } cases[] = {
        {"none", {}, 0, -1.0f},
        {"short list: the largest", {3, 9, 1}, 2, 9.0f},
        // 1..11: winsorised to 5,5,5,5,5,6,7,8,9,9,9; mean + deviation is
        // above value[hi - 1] = 8, which caps it.
        {"capped", {11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 8.0f},
        {"capped, bias 1", {11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 16.0f},
        {"capped, bias -1", {11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, -1, 4.0f},
        {"flat", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 0, 2.0f},
    };
    for (const Case& c : cases) {
        Array<float> values;
        for (float v : c.values) values.PushBack(v);
        EXPECT_FLOAT_EQ(FinishSectionDensity(values, c.bias), c.expected) << c.name;
    }
}

TEST(MeshLodBuild, GeneratedUV1StaysInTheUnitSquareAndUV0IsKept) {
    ImportedGeometry g;
    BuildTestGrid(g, 4, 3);
    MeshBuildOptions options;
    options.mSourceId = "/Grid.obj";
    options.mAutoUV1 = 0;  // automatic: the source has no UV set 1
    MeshGeometry out;
    String error;
    ASSERT_TRUE(BuildMeshGeometry(g, options, out, error));
    EXPECT_TRUE(out.mHasUVSet[1]);
    EXPECT_GT(out.mUVArea, 0.0f);
    EXPECT_LE(out.mUVArea, 100.0f);
    for (const MeshVertex& v : out.mVertices) {
        EXPECT_LE(HalfToFloat(v.mUV0[0]), 1.0f);
        for (uint16 h : v.mUV1) {
            EXPECT_GE(HalfToFloat(h), 0.0f);
            EXPECT_LE(HalfToFloat(h), 1.0f);
        }
    }
    EXPECT_GT(out.mSections[0].mUVDensity[1], 0.0f);
    // Disabled: nothing generated, no density for UV set 1.
    ImportedGeometry plain;
    BuildTestGrid(plain, 4, 3);
    options.mAutoUV1 = 1;
    ASSERT_TRUE(BuildMeshGeometry(plain, options, out, error));
    EXPECT_FALSE(out.mHasUVSet[1]);
    EXPECT_EQ(out.mSections[0].mUVDensity[1], -1.0f);
    EXPECT_GT(out.mSections[0].mUVDensity[0], 0.0f);
}

TEST(MeshLodBuild, AmadCollapsesBelowTheDistanceThresholdWithoutFlippingTriangles) {
    ImportedGeometry g;
    BuildTestGrid(g, 8, 8);  // 128 triangles, flat, UV0 over the grid
    for (ImportedTriangle& t : g.mTriangles)
        for (int k = 0; k < 3; ++k) {
            t.mTangents[k] = Vector(1, 0, 0);
            t.mBinormals[k] = Vector(0, 1, 0);
        }
    MeshBuildOptions options;
    options.mSourceId = "/Grid.obj";
    options.mAutoLod = kAutoLodAmad;
    options.mLodCount = 5;
    // Level 1 at distance 0 (threshold 0: nothing is cheaper), level 2 at
    // 32 (threshold 0.5), then larger.
    const float distances[5] = {0, 0, 32, 64, 640};
    for (int i = 0; i < 5; ++i) options.mLodDistances[i] = distances[i];
    MeshGeometry out;
    String error;
    ASSERT_TRUE(BuildMeshGeometry(g, options, out, error)) << error.CStr();
    ASSERT_EQ(out.mSections.Size(), 1u);
    const MeshSection& s = out.mSections[0];
    EXPECT_EQ(s.mIndexCount[0], 384u);
    EXPECT_EQ(s.mIndexCount[1], 384u);
    // A flat square of cheap collapses ends as its two corner triangles.
    EXPECT_EQ(s.mIndexCount[2], 6u);
    for (int level = 1; level < 5; ++level) {
        SCOPED_TRACE(level);
        EXPECT_LE(s.mIndexCount[level], s.mIndexCount[level - 1]);
        EXPECT_GE(s.mIndexCount[level], 3u);
        ASSERT_LE(size_t(s.mIndexStart[level]) + s.mIndexCount[level], out.mIndices.Size());
        for (uint32 i = s.mIndexStart[level]; i < s.mIndexStart[level] + s.mIndexCount[level]; i += 3) {
            const float* a = out.mVertices[out.mIndices[i]].mPosition;
            const float* b = out.mVertices[out.mIndices[i + 1]].mPosition;
            const float* c = out.mVertices[out.mIndices[i + 2]].mPosition;
            const float z = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
            EXPECT_GT(z, 0.0f) << "flipped or degenerate triangle at " << i;
        }
    }
    // The grid's outline stays: its corners are still drawn at every level.
    Box bounds = Box::Empty();
    for (uint32 i = s.mIndexStart[4]; i < s.mIndexStart[4] + s.mIndexCount[4]; ++i) {
        const float* p = out.mVertices[out.mIndices[i]].mPosition;
        bounds.ExtendByPoint(Vector(p[0], p[1], p[2], 0.0f));
    }
    EXPECT_EQ(bounds.mMin.x, 0.0f);
    EXPECT_EQ(bounds.mMax.x, 8.0f);
    EXPECT_EQ(bounds.mMax.y, 8.0f);
}

}  // namespace
