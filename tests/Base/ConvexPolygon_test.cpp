#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Base/Array.h"
#include "Base/Math/ConvexPolygon.h"
#include "Base/Math/Quaternion.h"

namespace {

::testing::AssertionResult Near3(const Vector& a, const Vector& b, float tol) {
    auto near = [&](float x, float y) {
        return std::fabs(x - y) <= tol * std::fmax(std::fmax(std::fabs(x), std::fabs(y)), 1.0f);
    };
    if (near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// A polygon in the plane z = height from (x, y) pairs, wound as given.
ConvexPolygon MakePolygon(std::initializer_list<std::pair<float, float>> xy, float height = 0.0f) {
    ConvexPolygon p;
    for (const auto& v : xy) p.AddVertex(Vector(v.first, v.second, height));
    p.UpdatePlane();
    return p;
}

ConvexPolygon UnitSquare() { return MakePolygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}); }

// A regular n-gon of radius r in z = 0, counter-clockwise about +Z.
ConvexPolygon RegularPolygon(int n, float r, float phase = 0.0f) {
    ConvexPolygon p;
    for (int i = 0; i < n; ++i) {
        float a = phase + 6.2831853f * float(i) / float(n);
        p.AddVertex(Vector(r * std::cos(a), r * std::sin(a), 0));
    }
    p.UpdatePlane();
    return p;
}

// Shoelace area of the triangle (a, b, c) projected on XY, signed
// (positive counter-clockwise about +Z).
double SignedArea2D(const Vector& a, const Vector& b, const Vector& c) {
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

bool PointInTriangle2D(double px, double py, const Vector& a, const Vector& b, const Vector& c) {
    Vector p(float(px), float(py), 0);
    double s = SignedArea2D(a, b, c);
    double s1 = SignedArea2D(p, b, c), s2 = SignedArea2D(a, p, c), s3 = SignedArea2D(a, b, p);
    if (s < 0) {
        s1 = -s1;
        s2 = -s2;
        s3 = -s3;
    }
    return s1 > 1e-9 && s2 > 1e-9 && s3 > 1e-9;
}

}  // namespace

// ---------------------------------------------------------------- basic operations

TEST(ConvexPolygon, MeasuresAndCopies) {
    ConvexPolygon square = MakePolygon({{0, 0}, {2, 0}, {2, 3}, {0, 3}}, 5.0f);
    EXPECT_TRUE(Near3(square.mPlane.GetNormal(), Vector(0, 0, 1), 1e-6f));
    EXPECT_FLOAT_EQ(square.mPlane.GetD(), 5.0f);
    EXPECT_FLOAT_EQ(square.GetArea(), 6.0f);
    Vector centroid;
    square.GetCentroid(centroid);
    EXPECT_TRUE(Near3(centroid, Vector(1, 1.5f, 5), 1e-6f));
    Box bounds;
    square.GetBounds(bounds);
    EXPECT_EQ(bounds.mMin, Vector(0, 0, 5));
    EXPECT_EQ(bounds.mMax, Vector(2, 3, 5));

    ConvexPolygon copy(square);
    EXPECT_EQ(copy.mNumVertices, 4u);
    EXPECT_EQ(copy.mVertices[2], Vector(2, 3, 5));
    copy = copy;  // self-assignment leaves it alone
    EXPECT_EQ(copy.mNumVertices, 4u);

    ConvexPolygon line = MakePolygon({{0, 0}, {1, 0}});
    EXPECT_EQ(line.GetArea(), 0.0f);
}

TEST(ConvexPolygon, TryUpdatePlaneRefusesCollinearStart) {
    ConvexPolygon p;
    p.AddVertex(Vector(0, 0, 0));
    p.AddVertex(Vector(1, 0, 0));
    p.AddVertex(Vector(2, 0, 0));
    p.mPlane = Plane(0, 1, 0, 3);
    EXPECT_FALSE(p.TryUpdatePlane());
    EXPECT_EQ(p.mPlane, Plane(0, 1, 0, 3));
}

TEST(ConvexPolygon, FlipReversesWindingAndPlane) {
    ConvexPolygon p = UnitSquare();
    p.Flip();
    EXPECT_EQ(p.mVertices[0], Vector(0, 1, 0));
    EXPECT_EQ(p.mVertices[3], Vector(0, 0, 0));
    EXPECT_TRUE(Near3(p.mPlane.GetNormal(), Vector(0, 0, -1), 1e-6f));
    EXPECT_TRUE(p.IsConvex());  // still counter-clockwise about its own normal
    ConvexPolygon q = p;
    q.UpdatePlane();
    EXPECT_TRUE(Near3(q.mPlane.GetNormal(), p.mPlane.GetNormal(), 1e-6f));
}

TEST(ConvexPolygon, TransformMovesVerticesAndPlane) {
    ConvexPolygon p = UnitSquare();
    Matrix44 m = Matrix44::FromQuaternion(Vector(3, 4, 5), Quaternion::FromAxisAngle(Vector(1, 0, 0), 1.5707964f));
    p.Transform(m);
    for (uint32 i = 0; i < p.mNumVertices; ++i) EXPECT_NEAR(p.mPlane.SignedDistance(p.mVertices[i]), 0.0f, 1e-5f);
    ConvexPolygon q = p;
    q.UpdatePlane();
    EXPECT_TRUE(Near3(q.mPlane.GetNormal(), p.mPlane.GetNormal(), 1e-5f));
    EXPECT_NEAR(q.mPlane.GetD(), p.mPlane.GetD(), 1e-5f);
}

TEST(ConvexPolygon, InsertVertexKeepsRoomForOne) {
    ConvexPolygon p = RegularPolygon(14, 1.0f);
    EXPECT_TRUE(p.InsertVertex(0, Vector(9, 9, 9)));
    EXPECT_EQ(p.mNumVertices, 15u);
    EXPECT_EQ(p.mVertices[0], Vector(9, 9, 9));
    ConvexPolygon before = p;
    EXPECT_FALSE(p.InsertVertex(3, Vector(1, 2, 3)));
    EXPECT_EQ(p.mNumVertices, 15u);
    for (uint32 i = 0; i < 15; ++i) EXPECT_EQ(p.mVertices[i], before.mVertices[i]);
}

TEST(ConvexPolygon, HasVertexNearIsRelative) {
    ConvexPolygon p = MakePolygon({{0, 0}, {1000, 0}, {1000, 1000}});
    EXPECT_TRUE(p.HasVertexNear(Vector(1000.0005f, 0, 0)));
    EXPECT_FALSE(p.HasVertexNear(Vector(1000.01f, 0, 0)));
    EXPECT_FALSE(p.HasVertexNear(Vector(0.00001f, 0, 0)));
}

TEST(ConvexPolygon, IsConvexChecksPlanarityAndWinding) {
    struct Case {
        const char* name;
        ConvexPolygon polygon;
        bool convex;
    };
    ConvexPolygon lifted = UnitSquare();
    lifted.mVertices[2].z = 0.002f;
    ConvexPolygon slightlyLifted = UnitSquare();
    slightlyLifted.mVertices[2].z = 0.0005f;
    ConvexPolygon clockwise = UnitSquare();
    clockwise.mPlane = -clockwise.mPlane;
    const Case cases[] = {
        {"square", UnitSquare(), true},
        {"lifted 0.002", lifted, false},
        {"lifted 0.0005", slightlyLifted, true},
        {"clockwise", clockwise, false},
        {"arrow", MakePolygon({{0, 0}, {2, 0}, {2, 2}, {1, 0.5f}, {0, 2}}), false},
        {"two vertices", MakePolygon({{0, 0}, {1, 0}}), false},
        {"16-gon", RegularPolygon(16, 3.0f), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.polygon.IsConvex(), c.convex) << c.name;
}

TEST(ConvexPolygon, DegenerateVertices) {
    // A square with a repeated corner keeps its four distinct corners.
    ConvexPolygon square = MakePolygon({{0, 0}, {1, 0}, {1.0005f, 0.0003f}, {1, 1}, {0, 1}});
    square.RemoveDegenerateVertices();
    EXPECT_EQ(square.mNumVertices, 4u);
    EXPECT_FALSE(square.IsDegenerate());

    // A triangle with a repeated corner drops to 2 vertices and stops.
    ConvexPolygon triangle = MakePolygon({{0, 0}, {1, 0}, {1, 0}});
    EXPECT_TRUE(triangle.IsDegenerate());
    triangle.RemoveDegenerateVertices();
    EXPECT_EQ(triangle.mNumVertices, 2u);

    // Collinear middle vertices go; the corners stay in order.
    ConvexPolygon collinear = MakePolygon({{0, 0}, {0.5f, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5f}});
    collinear.RemoveDegenerateVertices();
    ASSERT_EQ(collinear.mNumVertices, 4u);
    EXPECT_EQ(collinear.mVertices[0], Vector(0, 0, 0));
    EXPECT_EQ(collinear.mVertices[1], Vector(1, 0, 0));
    EXPECT_EQ(collinear.mVertices[2], Vector(1, 1, 0));
    EXPECT_EQ(collinear.mVertices[3], Vector(0, 1, 0));
}

TEST(ConvexPolygon, ClassifyAgainstPlane) {
    ConvexPolygon p = MakePolygon({{-1, 0}, {0.0005f, -1}, {1, 0}, {0, 1}});
    int32 back, front, on;
    ClassifyPolygonAgainstPlane(p, back, front, Plane(1, 0, 0, 0), on);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(front, 1);
    EXPECT_EQ(on, 2);
}

TEST(ConvexPolygonD, WidensAndCopies) {
    ConvexPolygon p = MakePolygon({{0.1f, 0.2f}, {1, 0}, {1, 1}}, 2.0f);
    ConvexPolygonD d(p);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.vertices[0][0], double(0.1f));
    EXPECT_EQ(d.plane[3], double(p.mPlane.GetD()));
    ConvexPolygonD copy(d);
    EXPECT_EQ(copy.vertices[2][1], 1.0);
    EXPECT_EQ(copy.vertices[5][0], 0.0);
    ConvexPolygonD assigned;
    assigned = d;
    EXPECT_EQ(assigned.count, 3);
    EXPECT_EQ(assigned.vertices[0][1], double(0.2f));
}

// ---------------------------------------------------------------- clipping

TEST(ConvexPolygon, ClipSquareByPlane) {
    struct Case {
        const char* name;
        Plane plane;
        int32 result;
        uint32 vertices;
    };
    const float s = 0.70710678f;
    const Case cases[] = {
        {"diagonal", Plane(s, -s, 0, 0), 2, 3},             // through two opposite corners
        {"misses in front", Plane(1, 0, 0, -5), 1, 4},
        {"entirely behind", Plane(1, 0, 0, 5), 0, 0},
        {"half", Plane(0, 1, 0, 0.5f), 2, 4},
        {"corner", Plane(-s, -s, 0, -0.5f), 2, 3},
    };
    for (const Case& c : cases) {
        ConvexPolygon out;
        int32 r = ConvexPolygon::ClipByPlane(UnitSquare(), c.plane, out);
        EXPECT_EQ(r, c.result) << c.name;
        if (r == 0) continue;
        EXPECT_EQ(out.mNumVertices, c.vertices) << c.name;
        for (uint32 i = 0; i < out.mNumVertices; ++i) EXPECT_GE(c.plane.SignedDistance(out.mVertices[i]), -1e-6f);
    }
}

TEST(ConvexPolygon, ClipIntoItself) {
    ConvexPolygon p = UnitSquare();
    EXPECT_EQ(ConvexPolygon::ClipByPlane(p, Plane(0, 1, 0, 0.5f), p), 2);
    EXPECT_EQ(p.mNumVertices, 4u);
    EXPECT_NEAR(p.GetArea(), 0.5f, 1e-6f);
}

TEST(ConvexPolygon, ClipBeyondCapacityIsRefused) {
    ConvexPolygon full = RegularPolygon(16, 10.0f);
    // Cutting off a single corner would need 17 vertices.
    Vector corner = full.mVertices[0];
    Vector n = -corner.GetNormalized();
    Plane cut(n, Vector::Dot(n, corner) + 0.1f);
    ConvexPolygon out;
    EXPECT_EQ(ConvexPolygon::ClipByPlane(full, cut, out), 0);
    EXPECT_LE(out.mNumVertices, ConvexPolygon::kMaxVertices);
    // The same cut of a 15-gon fits.
    ConvexPolygon fifteen = RegularPolygon(15, 10.0f);
    corner = fifteen.mVertices[0];
    n = -corner.GetNormalized();
    EXPECT_EQ(ConvexPolygon::ClipByPlane(fifteen, Plane(n, Vector::Dot(n, corner) + 0.1f), out), 2);
    EXPECT_EQ(out.mNumVertices, 16u);
}

TEST(ConvexPolygon, RandomClipsKeepTheFrontPart) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int clipped = 0;
    for (int iter = 0; iter < 2000; ++iter) {
        ConvexPolygon p = RegularPolygon(3 + iter % 12, 2.0f, u(gen));
        float angle = 3.1415927f * u(gen);
        Vector normal(std::cos(angle), std::sin(angle), 0);
        Plane plane(normal, 2.5f * u(gen));
        ConvexPolygon out;
        int32 r = ConvexPolygon::ClipByPlane(p, plane, out);

        // Reference: the area in front of the plane by fine sampling of the
        // polygon's fan triangles.
        double areaFront = 0, areaTotal = 0;
        const int grid = 60;
        for (uint32 k = 1; k + 1 < p.mNumVertices; ++k) {
            Vector a = p.mVertices[0], b = p.mVertices[k], c = p.mVertices[k + 1];
            double cell = std::fabs(SignedArea2D(a, b, c)) / (grid * grid);
            for (int i = 0; i < grid; ++i) {
                for (int j = 0; j < grid - i; ++j) {
                    for (int half = 0; half < 2; ++half) {
                        if (half && j == grid - i - 1) continue;
                        float fi = (float(i) + (half ? 0.6667f : 0.3333f)) / grid;
                        float fj = (float(j) + (half ? 0.6667f : 0.3333f)) / grid;
                        Vector q = a + (b - a) * fi + (c - a) * fj;
                        areaTotal += cell;
                        if (plane.SignedDistance(q) >= 0) areaFront += cell;
                    }
                }
            }
        }
        double frontFraction = areaFront / areaTotal;
        if (frontFraction < 0.01 || frontFraction > 0.99) continue;  // nearly all or nothing
        ASSERT_EQ(r, 2) << iter;
        ++clipped;
        EXPECT_NEAR(out.GetArea() / p.GetArea(), frontFraction, 0.01) << iter;
        out.UpdatePlane();
        EXPECT_TRUE(out.IsConvex()) << iter;
        for (uint32 i = 0; i < out.mNumVertices; ++i) EXPECT_GE(plane.SignedDistance(out.mVertices[i]), -1e-6f);
    }
    EXPECT_GT(clipped, 1000);
}

// ---------------------------------------------------------------- merging

TEST(ConvexPolygon, MergeSquaresSharingAnEdge) {
    ConvexPolygon a = UnitSquare();
    ConvexPolygon b = MakePolygon({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    ConvexPolygon merged = a;
    ASSERT_TRUE(ConvexPolygon::Merge(merged, b, false, 0.0f));
    EXPECT_EQ(merged.mNumVertices, 6u);
    EXPECT_NEAR(merged.GetArea(), 2.0f, 1e-5f);
    EXPECT_TRUE(merged.IsConvex());

    merged = a;
    ASSERT_TRUE(ConvexPolygon::Merge(merged, b, true, 0.001f));
    EXPECT_EQ(merged.mNumVertices, 4u);
    EXPECT_NEAR(merged.GetArea(), 2.0f, 1e-5f);
}

TEST(ConvexPolygon, MergeRefusals) {
    ConvexPolygon square = UnitSquare();
    struct Case {
        const char* name;
        ConvexPolygon other;
    };
    const Case cases[] = {
        {"corner only", MakePolygon({{1, 1}, {2, 1}, {2, 2}, {1, 2}})},
        {"other plane", MakePolygon({{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 0.5f)},
        {"nothing new", MakePolygon({{0, 0}, {1, 0}, {1, 1}})},
        {"not convex", MakePolygon({{1, 0}, {3, -1}, {1, 1}})},
    };
    for (const Case& c : cases) {
        ConvexPolygon a = square;
        EXPECT_FALSE(ConvexPolygon::Merge(a, c.other, false, 0.0f)) << c.name;
        EXPECT_EQ(a.mNumVertices, 4u) << c.name;
    }
}

// ---------------------------------------------------------------- triangulation

namespace {

struct Triangulation {
    int32 count = 0;
    Plane plane;
    Array<int32> indices;
};

Triangulation Triangulate(const Vector* v, int32 n) {
    Triangulation t;
    t.count = TriangulatePolygon(t.indices, t.plane, v, n);
    return t;
}

// Every triangle winds counter-clockwise about the plane normal, is used once
// and their areas add up to the polygon's.
void ExpectValidTriangulation(const Triangulation& t, const Vector* v, int32 n, double polygonArea) {
    ASSERT_EQ(t.indices.Size(), size_t(3 * t.count));
    double total = 0;
    for (int32 i = 0; i < t.count; ++i) {
        const int32* tri = &t.indices[size_t(3 * i)];
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(tri[k] >= 0 && tri[k] < n);
        Vector c = Vector::Cross(v[tri[1]] - v[tri[0]], v[tri[2]] - v[tri[0]]);
        EXPECT_GT(Vector::Dot(c, t.plane.GetNormal()), 0.0f) << "triangle " << i << " is not counter-clockwise";
        total += 0.5 * c.Length();
    }
    EXPECT_NEAR(total, polygonArea, 1e-4 * std::fmax(1.0, polygonArea));
}

}  // namespace

TEST(Triangulate, ConvexPentagon) {
    ConvexPolygon p = RegularPolygon(5, 2.0f);
    Triangulation t = Triangulate(p.mVertices, 5);
    EXPECT_EQ(t.count, 3);
    EXPECT_TRUE(Near3(t.plane.GetNormal(), Vector(0, 0, 1), 1e-5f));
    ExpectValidTriangulation(t, p.mVertices, 5, p.GetArea());
}

TEST(Triangulate, LShapedHexagonLeavesTheNotchOut) {
    // An L: the square (0,0)-(2,2) without the notch (1,1)-(2,2), in the XZ
    // plane seen from above (+Y), wound counter-clockwise about +Y.
    const Vector v[] = {Vector(0, 0, 0), Vector(0, 0, 2), Vector(1, 0, 2),
                        Vector(1, 0, 1), Vector(2, 0, 1), Vector(2, 0, 0)};
    Triangulation t = Triangulate(v, 6);
    ASSERT_EQ(t.count, 4);
    EXPECT_TRUE(Near3(t.plane.GetNormal(), Vector(0, 1, 0), 1e-5f));
    ExpectValidTriangulation(t, v, 6, 3.0);
    // No triangle covers any point of the notch.
    for (int32 i = 0; i < t.count; ++i) {
        const int32* tri = &t.indices[size_t(3 * i)];
        for (double x = 1.05; x < 2.0; x += 0.1) {
            for (double z = 1.05; z < 2.0; z += 0.1) {
                // Project XZ onto the 2D helper's XY.
                Vector a(v[tri[0]].x, v[tri[0]].z, 0), b(v[tri[1]].x, v[tri[1]].z, 0), c(v[tri[2]].x, v[tri[2]].z, 0);
                EXPECT_FALSE(PointInTriangle2D(x, z, a, b, c)) << "triangle " << i << " covers " << x << ", " << z;
            }
        }
    }
}

TEST(Triangulate, SmallAndDegenerateInputs) {
    const Vector tri[] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
    Triangulation t = Triangulate(tri, 3);
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(t.indices[0], 0);
    EXPECT_EQ(t.indices[2], 2);
    EXPECT_TRUE(Near3(t.plane.GetNormal(), Vector(0, 0, 1), 1e-6f));

    const Vector line[] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0), Vector(3, 0, 0)};
    EXPECT_EQ(Triangulate(line, 4).count, 0);
    EXPECT_EQ(Triangulate(line, 3).count, 0);
    EXPECT_EQ(Triangulate(tri, 2).count, 0);
}

TEST(Triangulate, RandomStarPolygons) {
    // Star-shaped polygons about the origin (simple by construction), in a
    // randomly oriented plane.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int iter = 0; iter < 300; ++iter) {
        int n = 4 + iter % 20;
        std::vector<Vector> local(static_cast<size_t>(n)), world(static_cast<size_t>(n));
        double area = 0;
        for (int i = 0; i < n; ++i) {
            float a = 6.2831853f * (float(i) + 0.8f * u(gen)) / float(n);
            float r = 0.5f + 2.0f * u(gen);
            local[size_t(i)] = Vector(r * std::cos(a), r * std::sin(a), 0);
        }
        for (int i = 0; i < n; ++i) area += SignedArea2D(Vector(), local[size_t(i)], local[size_t((i + 1) % n)]);
        Vector axis(u(gen) - 0.5f, u(gen) - 0.5f, u(gen) - 0.5f);
        axis = axis.GetNormalized();
        Matrix44 m = Matrix44::FromQuaternion(Vector(u(gen) * 10, u(gen) * 10, u(gen) * 10),
                                              Quaternion::FromAxisAngle(axis, 6.0f * u(gen)));
        for (int i = 0; i < n; ++i) world[size_t(i)] = Matrix44::TransformCoord(m, local[size_t(i)]);

        Triangulation t = Triangulate(world.data(), n);
        ASSERT_EQ(t.count, n - 2) << iter;
        Vector expectedNormal = Matrix44::TransformNormal(m, Vector(0, 0, 1));
        EXPECT_TRUE(Near3(t.plane.GetNormal(), expectedNormal, 1e-3f)) << iter;
        ExpectValidTriangulation(t, world.data(), n, area);
    }
}

TEST(Triangulate, RegularStarHasNoHullCorner) {
    // Alternating radii: no corner has both of its edges on the convex hull,
    // so the plane comes from the outline's area-weighted normal.
    const int n = 10;
    Vector v[n];
    double area = 0;
    for (int i = 0; i < n; ++i) {
        float a = 6.2831853f * float(i) / float(n);
        float r = (i % 2) ? 1.0f : 3.0f;
        v[i] = Vector(r * std::cos(a), 7.0f, -r * std::sin(a));  // counter-clockwise about +Y
    }
    for (int i = 0; i < n; ++i) {
        area += 0.5 * Vector::Cross(v[i] - Vector(0, 7, 0), v[(i + 1) % n] - Vector(0, 7, 0)).Length();
    }
    Triangulation t = Triangulate(v, n);
    ASSERT_EQ(t.count, n - 2);
    EXPECT_TRUE(Near3(t.plane.GetNormal(), Vector(0, 1, 0), 1e-5f));
    EXPECT_NEAR(t.plane.GetD(), 7.0f, 1e-4f);
    ExpectValidTriangulation(t, v, n, area);
}

TEST(Triangulate, ClockwiseInputStillGivesCounterClockwiseTriangles) {
    const Vector v[] = {Vector(0, 0, 0), Vector(0, 2, 0), Vector(2, 2, 0), Vector(2, 0, 0)};  // clockwise about +Z
    Triangulation t = Triangulate(v, 4);
    ASSERT_EQ(t.count, 2);
    EXPECT_TRUE(Near3(t.plane.GetNormal(), Vector(0, 0, -1), 1e-6f));
    ExpectValidTriangulation(t, v, 4, 4.0);
}
