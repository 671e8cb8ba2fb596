#include "graphics/resources/mesh/build/LightmapUV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lightmaptest {

struct UvPoint {
    float u, v;
};

float Side(const UvPoint& o, const UvPoint& a, const UvPoint& b) {
    return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
}

// True when the two triangles share interior area or, with touching, when
// they meet at all (an edge or a corner on the other).
bool UvTrianglesMeet(const UvPoint* a, const UvPoint* b, bool touching) {
    auto crosses = [touching](const UvPoint& p, const UvPoint& q, const UvPoint& r, const UvPoint& s) {
        float d1 = Side(r, s, p), d2 = Side(r, s, q), d3 = Side(p, q, r), d4 = Side(p, q, s);
        if (touching) {
            bool boxesMeet = std::min(p.u, q.u) <= std::max(r.u, s.u) && std::min(r.u, s.u) <= std::max(p.u, q.u) &&
                             std::min(p.v, q.v) <= std::max(r.v, s.v) && std::min(r.v, s.v) <= std::max(p.v, q.v);
            return boxesMeet && d1 * d2 <= 0 && d3 * d4 <= 0;
        }
        const float e = 1e-9f;
        return ((d1 > e && d2 < -e) || (d1 < -e && d2 > e)) && ((d3 > e && d4 < -e) || (d3 < -e && d4 > e));
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (crosses(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3])) return true;
    auto inside = [touching](const UvPoint& p, const UvPoint* t) {
        float x = Side(t[0], t[1], p), y = Side(t[1], t[2], p), z = Side(t[2], t[0], p);
        const float e = touching ? 0.0f : 1e-9f;
        return (x > e && y > e && z > e) || (x < -e && y < -e && z < -e);
    };
    // Centroids catch identical triangles, whose edges only touch.
    UvPoint ca{(a[0].u + a[1].u + a[2].u) / 3, (a[0].v + a[1].v + a[2].v) / 3};
    UvPoint cb{(b[0].u + b[1].u + b[2].u) / 3, (b[0].v + b[1].v + b[2].v) / 3};
    return inside(ca, b) || inside(cb, a) || inside(a[0], b) || inside(b[0], a);
}

void Corners(const LightmapTriangle& t, UvPoint out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = UvPoint{t.mUv1[c][0], t.mUv1[c][1]};
}

LightmapTriangle MakeTriangle(const Vector3 (&p)[3], const float (&uv)[3][2]) {
    LightmapTriangle t;
    for (int c = 0; c < 3; ++c) {
        t.mPositions[c] = p[c];
        t.mUv0[c][0] = uv[c][0];
        t.mUv0[c][1] = uv[c][1];
    }
    Vector3 e1(p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z), e2(p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z);
    Vector3 n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    t.mNormal = l > 0 ? Vector3(n.x / l, n.y / l, n.z / l) : Vector3(0, 0, 1);
    return t;
}

// A quad a b c d (counter-clockwise) with the given corner UVs, as two triangles.
void AddQuad(Array<LightmapTriangle>& out, const Vector3 (&p)[4], const float (&uv)[4][2]) {
    out.PushBack(MakeTriangle({p[0], p[1], p[2]}, {{uv[0][0], uv[0][1]}, {uv[1][0], uv[1][1]}, {uv[2][0], uv[2][1]}}));
    out.PushBack(MakeTriangle({p[0], p[2], p[3]}, {{uv[0][0], uv[0][1]}, {uv[2][0], uv[2][1]}, {uv[3][0], uv[3][1]}}));
}

// A unit cube, every face mapped onto the whole of UV0.
Array<LightmapTriangle> MakeCube() {
    Array<LightmapTriangle> t;
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Vector3 faces[6][4] = {
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}},
        {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
    };
    for (const auto& f : faces) AddQuad(t, f, uv);
    return t;
}

// An open cylinder of 8 segments and 2 rings with a UV seam at u = 0 / 1.
Array<LightmapTriangle> MakeCylinder() {
    Array<LightmapTriangle> t;
    const float pi = 3.14159265f;
    for (int ring = 0; ring < 2; ++ring) {
        for (int j = 0; j < 8; ++j) {
            float a0 = 2 * pi * j / 8, a1 = 2 * pi * (j + 1) / 8;
            float y0 = float(ring), y1 = float(ring + 1);
            const Vector3 p[4] = {{std::cos(a0), y0, std::sin(a0)}, {std::cos(a1), y0, std::sin(a1)},
                                  {std::cos(a1), y1, std::sin(a1)}, {std::cos(a0), y1, std::sin(a0)}};
            const float uv[4][2] = {{j / 8.0f, ring / 2.0f}, {(j + 1) / 8.0f, ring / 2.0f},
                                    {(j + 1) / 8.0f, (ring + 1) / 2.0f}, {j / 8.0f, (ring + 1) / 2.0f}};
            AddQuad(t, p, uv);
        }
    }
    return t;
}

// A strip of five quads whose UV0 runs forward three quads and folds back
// over itself for the last two.
Array<LightmapTriangle> MakeFoldedStrip() {
    Array<LightmapTriangle> t;
    const float us[6] = {0.0f, 0.25f, 0.5f, 0.75f, 0.5f, 0.25f};
    for (int i = 0; i < 5; ++i) {
        const Vector3 p[4] = {{float(i), 0, 0}, {float(i + 1), 0, 0}, {float(i + 1), 1, 0}, {float(i), 1, 0}};
        const float uv[4][2] = {{us[i], 0}, {us[i + 1], 0}, {us[i + 1], 1}, {us[i], 1}};
        AddQuad(t, p, uv);
    }
    return t;
}

struct Shape {
    const char* mName;
    Array<LightmapTriangle> (*mMake)();
};
const Shape kShapes[] = {{"cube", &MakeCube}, {"cylinder", &MakeCylinder}, {"folded strip", &MakeFoldedStrip}};
const uint32 kModes[] = {uint32(LightmapPackMode::Automatic), uint32(LightmapPackMode::BinPack),
                         uint32(LightmapPackMode::QuadtreePack)};

TEST(LightmapUV, ChartsInsideTheSquareWithoutOverlap) {
    for (const Shape& shape : kShapes) {
        for (uint32 mode : kModes) {
            for (uint32 gutter : {0u, 4u}) {
                Array<LightmapTriangle> tris = shape.mMake();
                Array<LightmapTriangle> before = shape.mMake();
                GenerateLightmapUVs(tris, mode, gutter, 8, 0.0f);
                for (size_t i = 0; i < tris.Size(); ++i) {
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_EQ(tris[i].mUv0[c][0], before[i].mUv0[c][0]) << shape.mName;
                        EXPECT_EQ(tris[i].mUv0[c][1], before[i].mUv0[c][1]) << shape.mName;
                        for (int k = 0; k < 2; ++k) {
                            EXPECT_GE(tris[i].mUv1[c][k], 0.0f) << shape.mName << " mode " << mode;
                            EXPECT_LE(tris[i].mUv1[c][k], 1.0f) << shape.mName << " mode " << mode;
                        }
                    }
                }
                for (size_t i = 0; i < tris.Size(); ++i) {
                    UvPoint a[3];
                    Corners(tris[i], a);
                    EXPECT_GT(std::fabs(Side(a[0], a[1], a[2])), 0.0f) << shape.mName << " collapsed " << i;
                    for (size_t j = i + 1; j < tris.Size(); ++j) {
                        UvPoint b[3];
                        Corners(tris[j], b);
                        EXPECT_FALSE(UvTrianglesMeet(a, b, false))
                            << shape.mName << " mode " << mode << " gutter " << gutter << ": " << i << " over " << j;
                    }
                }
                // Determinism.
                Array<LightmapTriangle> again = shape.mMake();
                GenerateLightmapUVs(again, mode, gutter, 8, 0.0f);
                for (size_t i = 0; i < tris.Size(); ++i)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(again[i].mUv1[c][0], tris[i].mUv1[c][0]) << shape.mName;
            }
        }
    }
}

// With a gutter, the six faces of the cube (one chart each) keep apart.
TEST(LightmapUV, GutterKeepsChartsApart) {
    Array<LightmapTriangle> cube = MakeCube();
    GenerateLightmapUVs(cube, uint32(LightmapPackMode::Automatic), 4, 8, 0.0f);
    for (size_t i = 0; i < cube.Size(); ++i) {
        for (size_t j = i + 1; j < cube.Size(); ++j) {
            if (i / 2 == j / 2) continue;  // same face
            UvPoint a[3], b[3];
            Corners(cube[i], a);
            Corners(cube[j], b);
            EXPECT_FALSE(UvTrianglesMeet(a, b, true)) << i << " touches " << j;
        }
    }
    // The two triangles of a face stay joined along their diagonal.
    for (size_t f = 0; f < 6; ++f) {
        EXPECT_EQ(cube[f * 2].mUv1[0][0], cube[f * 2 + 1].mUv1[0][0]);
        EXPECT_EQ(cube[f * 2].mUv1[2][1], cube[f * 2 + 1].mUv1[1][1]);
    }
}

// An L of three quads fills two thirds of its box: split strength 0 keeps it
// whole, a strength above its fill cuts it.
TEST(LightmapUV, SplitStrengthCutsWastefulCharts) {
    auto makeL = [] {
        Array<LightmapTriangle> t;
        const int cells[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (const auto& cell : cells) {
            float x = float(cell[0]), y = float(cell[1]);
            const Vector3 p[4] = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}};
            const float uv[4][2] = {{x / 2, y / 2}, {(x + 1) / 2, y / 2}, {(x + 1) / 2, (y + 1) / 2}, {x / 2, (y + 1) / 2}};
            AddQuad(t, p, uv);
        }
        return t;
    };
    // Corner (1, 1) of the first cell is shared with the other two cells.
    auto joined = [](const Array<LightmapTriangle>& t) {
        const float* corner = t[0].mUv1[2];
        return corner[0] == t[3].mUv1[2][0] && corner[1] == t[3].mUv1[2][1] && corner[0] == t[4].mUv1[1][0] &&
               corner[1] == t[4].mUv1[1][1];
    };
    Array<LightmapTriangle> whole = makeL();
    GenerateLightmapUVs(whole, uint32(LightmapPackMode::Automatic), 0, 1, 0.0f);
    EXPECT_TRUE(joined(whole));
    Array<LightmapTriangle> cut = makeL();
    GenerateLightmapUVs(cut, uint32(LightmapPackMode::Automatic), 0, 1, 0.9f);
    EXPECT_FALSE(joined(cut));
}

TEST(LightmapUV, NothingToDo) {
    Array<LightmapTriangle> none;
    GenerateLightmapUVs(none, 0, 4, 8, 0.0f);
    EXPECT_TRUE(none.IsEmpty());
    Array<LightmapTriangle> cube = MakeCube();
    cube[0].mUv1[0][0] = 7.0f;
    GenerateLightmapUVs(cube, uint32(LightmapPackMode::Disabled), 4, 8, 0.0f);
    EXPECT_EQ(cube[0].mUv1[0][0], 7.0f);
}

}  // namespace lightmaptest
