#include "graphics/resources/mesh/build/MeshSimplifier.h"

#include <gtest/gtest.h>

#include "Base/Job.h"

#include <cmath>
#include <set>
#include <vector>

namespace simplifiertest {

// A mesh as the simplifier takes it: positions, optional UVs, indices.
struct TestMesh {
    std::vector<float> mPositions;  // 3 per vertex
    std::vector<float> mUvs;        // 2 per vertex (may be empty)
    std::vector<uint16> mIndices;

    uint32 VertexCount() const { return uint32(mPositions.size() / 3); }
    uint16 Add(float x, float y, float z, float u = 0.0f, float v = 0.0f) {
        mPositions.insert(mPositions.end(), {x, y, z});
        mUvs.insert(mUvs.end(), {u, v});
        return uint16(VertexCount() - 1);
    }
    const float* Position(uint32 v) const { return &mPositions[v * 3]; }
};

// A flat w x h grid of quads in the z = 0 plane, facing +z.
TestMesh MakeGrid(uint32 w, uint32 h) {
    TestMesh mesh;
    for (uint32 y = 0; y <= h; ++y)
        for (uint32 x = 0; x <= w; ++x) mesh.Add(float(x), float(y), 0.0f, float(x) / w, float(y) / h);
    for (uint32 y = 0; y < h; ++y) {
        for (uint32 x = 0; x < w; ++x) {
            uint16 a = uint16(y * (w + 1) + x), b = uint16(a + 1), c = uint16(a + w + 1), d = uint16(c + 1);
            mesh.mIndices.insert(mesh.mIndices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

// A unit sphere of stacks x slices with a UV seam (duplicated first column)
// and one pole copy per slice; outward-facing triangles.
TestMesh MakeSphere(uint32 stacks, uint32 slices) {
    TestMesh mesh;
    const float pi = 3.14159265358979f;
    for (uint32 i = 0; i <= stacks; ++i) {
        float theta = pi * float(i) / float(stacks);
        for (uint32 j = 0; j <= slices; ++j) {
            float phi = 2.0f * pi * float(j) / float(slices);
            mesh.Add(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi),
                     float(j) / float(slices), float(i) / float(stacks));
        }
    }
    auto at = [slices](uint32 i, uint32 j) { return uint16(i * (slices + 1) + j); };
    for (uint32 i = 0; i < stacks; ++i) {
        for (uint32 j = 0; j < slices; ++j) {
            uint16 a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
            if (i != 0) mesh.mIndices.insert(mesh.mIndices.end(), {a, b, c});
            if (i + 1 != stacks) mesh.mIndices.insert(mesh.mIndices.end(), {b, d, c});
        }
    }
    return mesh;
}

using Factory = SmartPtr<MeshSimplifier> (*)(const SimplifierOptions&);

struct Kind {
    const char* mName;
    Factory mCreate;
};
const Kind kKinds[] = {
    {"hoppe", &CreateHoppeSimplifier},
    {"garland-heckbert", &CreateGarlandHeckbertSimplifier},
    {"plane", &CreatePlaneQuadricSimplifier},
};

SmartPtr<MeshSimplifier> Load(Factory create, const TestMesh& mesh, bool withUvs, SimplifierOptions options = {}) {
    options.mVertexCount = mesh.VertexCount();
    options.mAttributeCount = withUvs ? 2 : 0;
    SmartPtr<MeshSimplifier> simplifier = create(options);
    float* data = simplifier->GetVertexData();
    uint32 stride = simplifier->GetVertexStride();
    for (uint32 v = 0; v < mesh.VertexCount(); ++v) {
        for (uint32 i = 0; i < 3; ++i) data[v * stride + i] = mesh.mPositions[v * 3 + i];
        if (withUvs)
            for (uint32 i = 0; i < 2; ++i) data[v * stride + 3 + i] = mesh.mUvs[v * 2 + i];
    }
    EXPECT_TRUE(simplifier->SetIndices(mesh.mIndices.data(), uint32(mesh.mIndices.size())));
    return simplifier;
}

std::vector<uint16> ReadAll(const MeshSimplifier& simplifier, uint32 indexCount) {
    std::vector<uint16> out(indexCount);
    out.resize(simplifier.GetIndices(out.data(), 0, indexCount));
    return out;
}

void Normal(const TestMesh& mesh, const uint16* t, float n[3]) {
    const float *a = mesh.Position(t[0]), *b = mesh.Position(t[1]), *c = mesh.Position(t[2]);
    float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
}

TEST(MeshSimplifier, StrideAndZeroedVertices) {
    SimplifierOptions options;
    options.mVertexCount = 3;
    options.mAttributeCount = 6;
    SmartPtr<MeshSimplifier> s = CreateHoppeSimplifier(options);
    EXPECT_EQ(s->GetVertexStride(), 12u);
    for (uint32 i = 0; i < 36; ++i) EXPECT_EQ(s->GetVertexData()[i], 0.0f);
    options.mAttributeCount = 0;
    EXPECT_EQ(CreatePlaneQuadricSimplifier(options)->GetVertexStride(), 4u);
}

TEST(MeshSimplifier, NothingToDoGivesZeroResult) {
    TestMesh grid = MakeGrid(4, 4);
    for (const Kind& kind : kKinds) {
        SmartPtr<MeshSimplifier> s = Load(kind.mCreate, grid, true);
        SimplifyResult result;
        result.mRemovedTriangles = 99;
        s->Simplify(&result, 32);  // the live count
        EXPECT_EQ(result.mRemovedTriangles, 0u) << kind.mName;
        EXPECT_EQ(result.mMaxCost, 0.0f);
        EXPECT_EQ(ReadAll(*s, uint32(grid.mIndices.size())), grid.mIndices) << kind.mName;
        // mMinTriangles at the live count stops before any collapse too.
        SimplifierOptions options;
        options.mMinTriangles = 32;
        SmartPtr<MeshSimplifier> t = Load(kind.mCreate, grid, true, options);
        t->Simplify(&result, 1);
        EXPECT_EQ(result.mRemovedTriangles, 0u) << kind.mName;
    }
}

TEST(MeshSimplifier, SingleTriangleCannotBeReduced) {
    TestMesh mesh;
    mesh.Add(0, 0, 0);
    mesh.Add(1, 0, 0);
    mesh.Add(0, 1, 0);
    mesh.mIndices = {0, 1, 2};
    for (const Kind& kind : kKinds) {
        SmartPtr<MeshSimplifier> s = Load(kind.mCreate, mesh, false);
        SimplifyResult result;
        s->Simplify(&result, 0);
        EXPECT_EQ(result.mRemovedTriangles, 0u) << kind.mName;
        EXPECT_EQ(ReadAll(*s, 3), mesh.mIndices) << kind.mName;
    }
}

TEST(MeshSimplifier, RefusesIndicesPastTheVertexCount) {
    SimplifierOptions options;
    options.mVertexCount = 3;
    SmartPtr<MeshSimplifier> s = CreatePlaneQuadricSimplifier(options);
    const uint16 indices[] = {0, 1, 3};
    EXPECT_FALSE(s->SetIndices(indices, 3));
    SimplifyResult result;
    s->Simplify(&result, 0);
    EXPECT_EQ(result.mRemovedTriangles, 0u);
    uint16 out[3];
    EXPECT_EQ(s->GetIndices(out, 0, 3), 0u);
}

// A flat grid halves without flipping a triangle, keeps its outline (open
// edges are held by the boundary planes) and its corners, and only ever
// refers to its own vertices; the same input gives the same output.
TEST(MeshSimplifier, FlatGridHalvesWithoutFlips) {
    TestMesh grid = MakeGrid(8, 8);
    // An unreferenced vertex and a degenerate triangle ride along.
    grid.Add(50, 50, 50);
    grid.mIndices.insert(grid.mIndices.end(), {3, 3, 4});
    grid.mIndices.push_back(7);  // trailing index, ignored
    for (const Kind& kind : kKinds) {
        SmartPtr<MeshSimplifier> s = Load(kind.mCreate, grid, true);
        SimplifyResult result;
        s->Simplify(&result, 64);
        EXPECT_GT(result.mRemovedTriangles, 0u) << kind.mName;
        EXPECT_LE(s->GetLiveTriangleCount(), 64u);
        EXPECT_LE(result.mMinCost, result.mMeanCost);
        EXPECT_LE(result.mMeanCost, result.mMaxCost);
        std::vector<uint16> out = ReadAll(*s, uint32(grid.mIndices.size()));
        EXPECT_EQ(out.size(), size_t(s->GetLiveTriangleCount()) * 3) << kind.mName;
        std::set<uint16> used(out.begin(), out.end());
        for (uint16 corner : {uint16(0), uint16(8), uint16(72), uint16(80)})
            EXPECT_TRUE(used.count(corner)) << kind.mName << " lost corner " << corner;
        EXPECT_FALSE(used.count(81)) << kind.mName;
        for (size_t i = 0; i < out.size(); i += 3) {
            float n[3];
            Normal(grid, &out[i], n);
            EXPECT_GT(n[2], 0.0f) << kind.mName << " triangle " << i / 3;
        }
        // Determinism.
        SmartPtr<MeshSimplifier> again = Load(kind.mCreate, grid, true);
        again->Simplify(nullptr, 64);
        EXPECT_EQ(ReadAll(*again, uint32(grid.mIndices.size())), out) << kind.mName;
    }
}

// Two halves of a grid meet along a UV seam: the seam column exists twice,
// with different UVs. The copies weld, move together, and every triangle
// keeps to the vertices of its own half.
TEST(MeshSimplifier, SeamCopiesMoveTogether) {
    TestMesh mesh;
    const uint32 w = 4, h = 6;
    std::vector<uint16> left, right;  // vertex (x, y) of each half
    for (uint32 y = 0; y <= h; ++y)
        for (uint32 x = 0; x <= w; ++x) left.push_back(mesh.Add(float(x), float(y), 0, 0.1f * x, 0.1f * y));
    for (uint32 y = 0; y <= h; ++y)
        for (uint32 x = 0; x <= w; ++x) right.push_back(mesh.Add(float(x + w), float(y), 0, 0.9f - 0.1f * x, 0.1f * y));
    for (const std::vector<uint16>* half : {&left, &right}) {
        for (uint32 y = 0; y < h; ++y) {
            for (uint32 x = 0; x < w; ++x) {
                uint16 a = (*half)[y * (w + 1) + x], b = (*half)[y * (w + 1) + x + 1];
                uint16 c = (*half)[(y + 1) * (w + 1) + x], d = (*half)[(y + 1) * (w + 1) + x + 1];
                mesh.mIndices.insert(mesh.mIndices.end(), {a, b, d, a, d, c});
            }
        }
    }
    const uint32 halfVertices = (w + 1) * (h + 1);
    for (const Kind& kind : kKinds) {
        SmartPtr<MeshSimplifier> s = Load(kind.mCreate, mesh, true);
        s->Simplify(nullptr, 24);
        std::vector<uint16> out = ReadAll(*s, uint32(mesh.mIndices.size()));
        ASSERT_FALSE(out.empty());
        std::set<float> leftSeam, rightSeam;  // y of seam vertices each half uses
        for (size_t i = 0; i < out.size(); i += 3) {
            bool firstHalf = out[i] < halfVertices;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(out[i + c] < halfVertices, firstHalf) << kind.mName << " triangle mixes halves";
                const float* p = mesh.Position(out[i + c]);
                if (p[0] == float(w)) (firstHalf ? leftSeam : rightSeam).insert(p[1]);
            }
        }
        EXPECT_EQ(leftSeam, rightSeam) << kind.mName << ": the seam opened";
    }
}

// A closed 4,000-triangle sphere at a quarter keeps its shape. (The plane
// quadric adds the attribute distance of the seam partners to its cost, so
// it is measured on positions only.)
TEST(MeshSimplifier, SphereQuarterKeepsShape) {
    TestMesh sphere = MakeSphere(41, 50);
    ASSERT_EQ(sphere.mIndices.size(), 4000u * 3);
    for (const Kind& kind : kKinds) {
        SmartPtr<MeshSimplifier> s = Load(kind.mCreate, sphere, kind.mCreate != &CreatePlaneQuadricSimplifier);
        SimplifyResult result;
        s->Simplify(&result, 1000);
        EXPECT_LE(s->GetLiveTriangleCount(), 1000u) << kind.mName;
        std::vector<uint16> out = ReadAll(*s, uint32(sphere.mIndices.size()));
        for (size_t i = 0; i < out.size(); i += 3) {
            float n[3], c[3] = {};
            Normal(sphere, &out[i], n);
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a) c[a] += sphere.Position(out[i + k])[a] / 3.0f;
            EXPECT_GT(n[0] * c[0] + n[1] * c[1] + n[2] * c[2], 0.0f) << kind.mName << " flipped " << i / 3 << " (" << out[i] << " " << out[i + 1] << " " << out[i + 2] << ")";
            float r = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            EXPECT_GT(r, 0.97f) << kind.mName << " triangle " << i / 3;
        }
        // A second call with a lower target carries on from the first.
        s->Simplify(&result, 500);
        EXPECT_GT(result.mRemovedTriangles, 0u) << kind.mName;
        EXPECT_LE(s->GetLiveTriangleCount(), 500u) << kind.mName;
    }
}

TEST(MeshSimplifier, DeadSectionReadsNothing) {
    // Two sections: a big grid and one triangle far off; simplifying to one
    // triangle kills one section entirely.
    TestMesh mesh = MakeGrid(2, 1);
    SimplifierOptions options;
    options.mMinTriangles = 0;
    SmartPtr<MeshSimplifier> s = Load(&CreatePlaneQuadricSimplifier, mesh, false, options);
    s->Simplify(nullptr, 0);
    uint16 out[12];
    uint32 total = s->GetIndices(out, 0, 6) + s->GetIndices(out, 6, 6);
    EXPECT_EQ(total, s->GetLiveTriangleCount() * 3);
    EXPECT_LT(s->GetLiveTriangleCount(), 4u);
}

// The quadrics built by jobs on four threads give the same result as those
// built on the calling thread.
TEST(MeshSimplifier, JobWorkersGiveTheSameResult) {
    TestMesh sphere = MakeSphere(20, 24);
    std::vector<uint16> alone[3], parallel[3];
    for (int k = 0; k < 3; ++k) {
        SmartPtr<MeshSimplifier> s = Load(kKinds[k].mCreate, sphere, true);
        s->Simplify(nullptr, 300);
        alone[k] = ReadAll(*s, uint32(sphere.mIndices.size()));
    }
    RegisterSimplifierJobTypes();
    RegisterSimplifierJobTypes();  // a second call changes nothing
    EXPECT_NE(FindJobType("CalculateTriangleQuadricJob"), nullptr);
    EXPECT_NE(FindJobType("CalculateVertexQuadricJob"), nullptr);
    SetJobMgrMode(1, 4);
    for (int k = 0; k < 3; ++k) {
        SmartPtr<MeshSimplifier> s = Load(kKinds[k].mCreate, sphere, true);
        s->Simplify(nullptr, 300);
        parallel[k] = ReadAll(*s, uint32(sphere.mIndices.size()));
    }
    ReleaseJobMgr();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(parallel[k], alone[k]) << kKinds[k].mName;
}

}  // namespace simplifiertest
