#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "Base/Array.h"
#include "Base/Math/ConvexVolume.h"
#include "Base/Math/Quaternion.h"

namespace {

::testing::AssertionResult ConvexVolumeNear3(const Vector& a, const Vector& b, float tol) {
    auto near = [&](float x, float y) {
        return std::fabs(x - y) <= tol * std::fmax(std::fmax(std::fabs(x), std::fabs(y)), 1.0f);
    };
    if (near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32 seed) : gen(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    Vector Point(float extent) { return Vector(Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)); }
    Vector Direction() {
        for (;;) {
            Vector v = Point(1.0f);
            float l = v.Length();
            if (l > 0.1f && l <= 1.0f) return v / l;
        }
    }
    Box RandomBox(float centre, float size) {
        Vector c = Point(centre);
        Vector h(Uniform(0.05f, size), Uniform(0.05f, size), Uniform(0.05f, size));
        return Box(c - h, c + h);
    }
    // k planes tangent to a sphere, normals pointing at its centre.
    ConvexVolume TangentVolume(int k, float centre, float radius) {
        ConvexVolume v;
        Vector c = Point(centre);
        for (int i = 0; i < k; ++i) {
            Vector u = Direction();
            Vector n = -u;
            v.AddPlane(Plane(n, Vector::Dot(n, c + u * radius)), kConvexPlaneSide);
        }
        return v;
    }
};

// ---- Double-precision reference: the vertices of a polytope given by planes.

struct RefPlane {
    double n[3];
    double d;
    double Distance(const double p[3]) const { return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - d; }
};

RefPlane ToRef(const Plane& p) { return RefPlane{{p.v.x, p.v.y, p.v.z}, p.v.w}; }

void AddBoxPlanes(std::vector<RefPlane>& planes, const Box& b) {
    for (int i = 0; i < 3; ++i) {
        RefPlane lo{{0, 0, 0}, b.mMin[i]};
        lo.n[i] = 1;
        RefPlane hi{{0, 0, 0}, -double(b.mMax[i])};
        hi.n[i] = -1;
        planes.push_back(lo);
        planes.push_back(hi);
    }
}

bool Solve3(const RefPlane& a, const RefPlane& b, const RefPlane& c, double out[3]) {
    const double* A = a.n;
    const double* B = b.n;
    const double* C = c.n;
    double det = A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                 A[2] * (B[0] * C[1] - B[1] * C[0]);
    if (std::fabs(det) < 1e-9) return false;
    double dx = a.d * (B[1] * C[2] - B[2] * C[1]) - A[1] * (b.d * C[2] - B[2] * c.d) + A[2] * (b.d * C[1] - B[1] * c.d);
    double dy = A[0] * (b.d * C[2] - B[2] * c.d) - a.d * (B[0] * C[2] - B[2] * C[0]) + A[2] * (B[0] * c.d - b.d * C[0]);
    double dz = A[0] * (B[1] * c.d - b.d * C[1]) - A[1] * (B[0] * c.d - b.d * C[0]) + a.d * (B[0] * C[1] - B[1] * C[0]);
    out[0] = dx / det;
    out[1] = dy / det;
    out[2] = dz / det;
    return true;
}

// Vertices of {p : distance(p) >= margin for every plane}; a bounded region is
// non-empty exactly when this list is.
std::vector<std::array<double, 3>> Vertices(const std::vector<RefPlane>& planes, double margin) {
    std::vector<RefPlane> shifted = planes;
    for (RefPlane& p : shifted) p.d += margin;
    std::vector<std::array<double, 3>> out;
    const size_t n = shifted.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            for (size_t k = j + 1; k < n; ++k) {
                double p[3];
                if (!Solve3(shifted[i], shifted[j], shifted[k], p)) continue;
                bool inside = true;
                for (const RefPlane& q : shifted) {
                    if (q.Distance(p) < -1e-7 * std::fmax(1.0, std::fabs(q.d))) {
                        inside = false;
                        break;
                    }
                }
                if (inside) out.push_back({p[0], p[1], p[2]});
            }
        }
    }
    return out;
}

std::vector<RefPlane> RefPlanesOf(const ConvexVolume& v) {
    std::vector<RefPlane> planes;
    for (const Plane& p : v.mPlanes) planes.push_back(ToRef(p));
    return planes;
}

// A perspective projection looking down +Z in clip space with x, y in
// [-w, w] and z in [0, w], for row vectors.
Matrix44 Perspective(float halfAngle, float aspect, float zNear, float zFar) {
    float sy = 1.0f / std::tan(halfAngle);
    float sx = sy / aspect;
    float q = zFar / (zFar - zNear);
    return Matrix44(Vector(sx, 0, 0, 0), Vector(0, sy, 0, 0), Vector(0, 0, q, 1), Vector(0, 0, -q * zNear, 0));
}

ConvexPolygon Square(float half, float z) {
    ConvexPolygon p;
    p.AddVertex(Vector(-half, -half, z));
    p.AddVertex(Vector(half, -half, z));
    p.AddVertex(Vector(half, half, z));
    p.AddVertex(Vector(-half, half, z));
    p.UpdatePlane();
    return p;
}

}  // namespace

// ---------------------------------------------------------------- construction and bounds

TEST(ConvexVolume, BoxVolumeHasTwelveEdges) {
    Box box(Vector(-1, -2, -3), Vector(4, 5, 6));
    ConvexVolume v(box);
    ASSERT_EQ(v.GetNumPlanes(), 6u);
    EXPECT_TRUE(v.mBoundsAreCurrent);
    EXPECT_EQ(v.mBoundsType, kConvexBoundsFinite);
    for (uint32 i = 0; i < 6; ++i) EXPECT_EQ(v.mPlaneTypes[i], kConvexPlaneFar);

    Array<Segment> edges;
    v.GetEdges(edges, 0.001f);
    ASSERT_EQ(edges.Size(), 12u);
    int perAxis[3] = {0, 0, 0};
    const float sizes[3] = {5, 7, 9};
    for (size_t i = 0; i < edges.Size(); ++i) {
        const Segment& e = edges[i];
        // Both ends are corners of the box.
        for (const Vector& p : {e.start, e.end}) {
            for (int a = 0; a < 3; ++a) {
                EXPECT_TRUE(std::fabs(p[a] - box.mMin[a]) < 1e-4f || std::fabs(p[a] - box.mMax[a]) < 1e-4f);
            }
        }
        Vector d = e.end - e.start;
        int axis = std::fabs(d.x) > 0.5f ? 0 : (std::fabs(d.y) > 0.5f ? 1 : 2);
        EXPECT_NEAR(e.length, sizes[axis], 1e-4f);
        perAxis[axis]++;
        for (size_t j = 0; j < i; ++j) {
            bool same = ConvexVolumeNear3(edges[j].start, e.start, 1e-5f) && ConvexVolumeNear3(edges[j].end, e.end, 1e-5f);
            bool swapped = ConvexVolumeNear3(edges[j].start, e.end, 1e-5f) && ConvexVolumeNear3(edges[j].end, e.start, 1e-5f);
            EXPECT_FALSE(same || swapped) << "edge " << i << " repeats edge " << j;
        }
    }
    EXPECT_EQ(perAxis[0], 4);
    EXPECT_EQ(perAxis[1], 4);
    EXPECT_EQ(perAxis[2], 4);

    ConvexVolume single;
    single.AddPlane(Plane(1, 0, 0, 0), kConvexPlaneSide);
    single.GetEdges(edges, 0.001f);
    EXPECT_EQ(edges.Size(), 0u);
}

TEST(ConvexVolume, InvertedBoxIntersectsEverything) {
    ConvexVolume v(Box(Vector(1, 0, 0), Vector(0, 1, 1)));
    EXPECT_EQ(v.GetNumPlanes(), 0u);
    EXPECT_EQ(v.mBoundsType, kConvexBoundsUnbounded);
    Rng rng(1);
    for (int i = 0; i < 50; ++i) {
        Box b = rng.RandomBox(1000, 10);
        EXPECT_TRUE(v.IntersectsBox(b));
        EXPECT_EQ(v.ClassifyBox(b), 1);
    }
}

TEST(ConvexVolume, PlanesEnclosingNothingPrepareEmpty) {
    ConvexVolume v(Box(Vector(0, 0, 0), Vector(1, 1, 1)));
    v.AddPlane(Plane(1, 0, 0, 5), kConvexPlaneSide);  // x >= 5
    EXPECT_FALSE(v.mBoundsAreCurrent);
    v.Prepare();
    EXPECT_TRUE(v.mBoundsAreCurrent);
    EXPECT_EQ(v.mBoundsType, kConvexBoundsEmpty);
    Rng rng(2);
    for (int i = 0; i < 50; ++i) {
        Box b = rng.RandomBox(6, 3);
        EXPECT_FALSE(v.IntersectsBox(b));
        EXPECT_EQ(v.ClassifyBox(b), 0);
    }
}

TEST(ConvexVolume, FewPlanesAreTreatedAsUnbounded) {
    ConvexVolume v;
    v.AddPlane(Plane(1, 0, 0, 0), kConvexPlaneSide);
    v.AddPlane(Plane(0, 1, 0, 0), kConvexPlaneSide);
    v.Prepare();
    EXPECT_EQ(v.mBoundsType, kConvexBoundsUnbounded);
    EXPECT_FALSE(v.mBoundsAreCurrent);
    EXPECT_EQ(v.mBounds.mMin, Vector(-2000, -2000, -2000, 0));
    EXPECT_EQ(v.mBounds.mMax, Vector(2000, 2000, 2000, 0));
    EXPECT_TRUE(v.IntersectsBox(Box(Vector(1, 1, -5), Vector(2, 2, 5))));
    EXPECT_FALSE(v.IntersectsBox(Box(Vector(-3, 1, -5), Vector(-2, 2, 5))));
    EXPECT_EQ(v.ClassifyBox(Box(Vector(1, 1, -5), Vector(2, 2, 5))), 1);
    EXPECT_EQ(v.ClassifyBox(Box(Vector(-1, 1, -5), Vector(2, 2, 5))), 0);
}

TEST(ConvexVolume, OrthographicFrustumBounds) {
    struct Case {
        Vector scale;  // clip = view * scale, lane-wise
        Box expected;
    };
    const Case cases[] = {
        {Vector(0.2f, 0.2f, 0.01f), Box(Vector(-5, -5, 0, 0), Vector(5, 5, 100, 0))},
        // Deeper than the limits box: clipped to it.
        {Vector(0.2f, 0.1f, 0.0001f), Box(Vector(-5, -10, 0, 0), Vector(5, 10, 2000, 0))},
    };
    for (const Case& c : cases) {
        ConvexVolume v;
        v.SetFromMatrix(Matrix44::MakeScale(c.scale));
        ASSERT_EQ(v.GetNumPlanes(), 6u);
        EXPECT_EQ(v.mPlaneTypes[0], kConvexPlaneNear);
        EXPECT_EQ(v.mPlaneTypes[5], kConvexPlaneFar);
        v.Prepare();
        ASSERT_EQ(v.mBoundsType, kConvexBoundsFinite);
        EXPECT_TRUE(ConvexVolumeNear3(v.mBounds.mMin, c.expected.mMin, 1e-5f));
        EXPECT_TRUE(ConvexVolumeNear3(v.mBounds.mMax, c.expected.mMax, 1e-5f));
    }
}

TEST(ConvexVolume, PerspectiveFrustumMatchesClipSpace) {
    Rng rng(5);
    for (int iter = 0; iter < 20; ++iter) {
        Matrix44 camera = Matrix44::FromQuaternion(rng.Point(50), Quaternion::FromAxisAngle(rng.Direction(), rng.Uniform(-3, 3)));
        Matrix44 view;
        Matrix44::InverseOrthonormal(camera, view);
        Matrix44 proj = Perspective(rng.Uniform(0.3f, 1.2f), rng.Uniform(0.5f, 2.0f), rng.Uniform(0.1f, 2.0f),
                                    rng.Uniform(20.0f, 200.0f));
        Matrix44 viewProj;
        Matrix44::Multiply(viewProj, proj, view);  // view first, then the projection
        ConvexVolume v;
        v.SetFromMatrix(viewProj);

        for (int k = 0; k < 500; ++k) {
            Vector p = Matrix44::TransformCoord(camera, Vector(rng.Uniform(-150, 150), rng.Uniform(-150, 150),
                                                               rng.Uniform(-10, 250)));
            Vector clip = Matrix44::TransformPoint(viewProj, Vector(p.x, p.y, p.z, 1));
            float m = std::fmin(std::fmin(clip.w - std::fabs(clip.x), clip.w - std::fabs(clip.y)),
                                std::fmin(clip.z, clip.w - clip.z));
            if (std::fabs(m) < 1e-2f) continue;
            EXPECT_EQ(v.ContainsPoint(p, 0.0f), m > 0) << iter << " " << k;
        }

        // The cached bounds hold the frustum's corners and match the bounds
        // of the unprojected clip box.
        Matrix44 inverse;
        ASSERT_TRUE(Matrix44::Inverse(viewProj, inverse));
        ConvexVolume corners;
        corners.SetBoundsFromMatrix(inverse);
        v.Prepare();
        ASSERT_EQ(v.mBoundsType, kConvexBoundsFinite);
        Box expected;
        Box::Intersection(corners.mBounds, expected, ConvexVolume::LimitsBox());
        EXPECT_TRUE(ConvexVolumeNear3(v.mBounds.mMin, expected.mMin, 1e-3f)) << iter;
        EXPECT_TRUE(ConvexVolumeNear3(v.mBounds.mMax, expected.mMax, 1e-3f)) << iter;
    }
}

TEST(ConvexVolume, RandomBoundsMatchVertexEnumeration) {
    Rng rng(2024);
    int bounded = 0, empty = 0;
    for (int iter = 0; iter < 400; ++iter) {
        int k = rng.Int(2, 10);
        ConvexVolume v = rng.TangentVolume(k, 30.0f, rng.Uniform(1.0f, 40.0f));
        if (iter % 7 == 0) {
            // A plane that may cut everything away.
            Vector u = rng.Direction();
            v.AddPlane(Plane(u, rng.Uniform(0, 120)), kConvexPlaneSide);
        }
        std::vector<RefPlane> planes = RefPlanesOf(v);
        AddBoxPlanes(planes, ConvexVolume::LimitsBox());
        auto tight = Vertices(planes, 1e-2);
        auto loose = Vertices(planes, -1e-2);

        Box bounds;
        bool ok = ConvexVolume::ComputeBounds(ConvexVolume::LimitsBox(), v.mPlanes.Data(), int32(v.GetNumPlanes()), bounds);
        bool feasible = ConvexVolume::IsFeasible(ConvexVolume::LimitsBox(), v.mPlanes.Data(), int32(v.GetNumPlanes()));
        if (loose.empty()) {
            EXPECT_FALSE(ok) << iter;
            EXPECT_FALSE(feasible) << iter;
            ++empty;
            continue;
        }
        if (tight.empty()) continue;  // too thin to decide
        ASSERT_TRUE(ok) << iter;
        EXPECT_TRUE(feasible) << iter;
        ++bounded;
        double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
        for (const auto& p : Vertices(planes, 0.0)) {
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
        }
        for (int a = 0; a < 3; ++a) {
            double tol = 0.05 + 1e-4 * std::fabs(lo[a]);
            EXPECT_NEAR(bounds.mMin[a], lo[a], tol) << iter << " axis " << a;
            tol = 0.05 + 1e-4 * std::fabs(hi[a]);
            EXPECT_NEAR(bounds.mMax[a], hi[a], tol) << iter << " axis " << a;
        }
    }
    EXPECT_GT(bounded, 200);
    EXPECT_GT(empty, 10);
}

TEST(ConvexVolume, RandomBoxCullingNeverLosesVisibleBoxes) {
    Rng rng(77);
    int culled = 0, kept = 0;
    for (int iter = 0; iter < 600; ++iter) {
        ConvexVolume v = rng.TangentVolume(rng.Int(4, 9), 5.0f, rng.Uniform(2.0f, 10.0f));
        std::vector<RefPlane> volumePlanes = RefPlanesOf(v);
        for (int b = 0; b < 5; ++b) {
            Box box = rng.RandomBox(15.0f, 4.0f);
            std::vector<RefPlane> planes = volumePlanes;
            AddBoxPlanes(planes, box);
            bool surelyMeets = !Vertices(planes, 1e-3).empty();
            bool surelyMisses = Vertices(planes, -1e-3).empty();

            bool intersects = v.IntersectsBox(box);
            int32 classify = v.ClassifyBox(box);
            if (surelyMeets) {
                ASSERT_TRUE(intersects) << iter;  // a visible box is never culled
                ASSERT_NE(classify, -1) << iter;
                ++kept;
            }
            if ((!intersects || classify == -1) && surelyMisses) ++culled;
            if (classify == 1) {
                // Inside means every corner is inside.
                for (int c = 0; c < 8; ++c) {
                    Vector corner((c & 1) ? box.mMax.x : box.mMin.x, (c & 2) ? box.mMax.y : box.mMin.y,
                                  (c & 4) ? box.mMax.z : box.mMin.z);
                    EXPECT_TRUE(v.ContainsPoint(corner, 1e-3f)) << iter;
                }
            }
        }
    }
    EXPECT_GT(kept, 300);
    EXPECT_GT(culled, 300);  // the test is not passed by keeping everything
}

TEST(ConvexVolume, RandomPolygonCulling) {
    Rng rng(404);
    int meets = 0, misses = 0;
    for (int iter = 0; iter < 400; ++iter) {
        ConvexVolume v = rng.TangentVolume(rng.Int(5, 8), 3.0f, rng.Uniform(2.0f, 6.0f));
        // A random triangle or quad in a random plane.
        Matrix44 frame = Matrix44::FromQuaternion(rng.Point(8), Quaternion::FromAxisAngle(rng.Direction(), rng.Uniform(-3, 3)));
        ConvexPolygon poly;
        int n = rng.Int(3, 5);
        float r = rng.Uniform(0.5f, 4.0f);
        for (int i = 0; i < n; ++i) {
            float a = 6.2831853f * (float(i) + rng.Uniform(0, 0.5f)) / float(n);
            poly.AddVertex(Matrix44::TransformCoord(frame, Vector(r * std::cos(a), r * std::sin(a), 0)));
        }
        poly.UpdatePlane();

        // Reference: the polygon's plane as two opposite planes, its edges,
        // and the volume.
        std::vector<RefPlane> planes = RefPlanesOf(v);
        for (uint32 i = 0; i < poly.mNumVertices; ++i) {
            const Vector& a = poly.mVertices[(i + poly.mNumVertices - 1) % poly.mNumVertices];
            const Vector& b = poly.mVertices[i];
            Vector en = Vector::Cross(poly.mPlane.GetNormal(), b - a).GetNormalized();
            planes.push_back(ToRef(Plane(en, Vector::Dot(en, a))));
        }
        auto meetsWith = [&](double margin) {
            std::vector<RefPlane> all = planes;
            for (RefPlane& p : all) p.d += margin;
            RefPlane face = ToRef(poly.mPlane);
            RefPlane back = ToRef(-poly.mPlane);
            face.d -= 1e-9;
            back.d -= 1e-9;
            all.push_back(face);
            all.push_back(back);
            return !Vertices(all, 0.0).empty();
        };
        bool surelyMeets = meetsWith(1e-3);
        bool surelyMisses = !meetsWith(-1e-3);
        if (!surelyMeets && !surelyMisses) continue;
        ASSERT_EQ(v.IntersectsPolygon(poly), surelyMeets) << iter;
        (surelyMeets ? meets : misses)++;
    }
    EXPECT_GT(meets, 100);
    EXPECT_GT(misses, 100);
}

TEST(ConvexVolume, IntersectsVolumeOfBoxes) {
    Rng rng(12);
    int overlaps = 0;
    for (int iter = 0; iter < 500; ++iter) {
        Box a = rng.RandomBox(5, 4), b = rng.RandomBox(5, 4);
        // Overlap depth on the worst axis: negative when apart. Decide only
        // clear cases.
        float depth = 1e30f;
        for (int i = 0; i < 3; ++i) {
            depth = std::fmin(depth, std::fmin(a.mMax[i], b.mMax[i]) - std::fmax(a.mMin[i], b.mMin[i]));
        }
        if (std::fabs(depth) < 1e-2f) continue;
        bool expected = depth > 0;
        ConvexVolume va(a), vb(b);
        EXPECT_EQ(va.IntersectsVolume(vb, ConvexVolume::LimitsBox()), expected) << iter;
        EXPECT_EQ(va.IntersectsVolumeUnbounded(vb), expected) << iter;
        overlaps += expected;
    }
    EXPECT_GT(overlaps, 100);
    // Outside the limits box nothing counts.
    ConvexVolume far(Box(Vector(3000, 0, 0), Vector(3001, 1, 1)));
    ConvexVolume far2(Box(Vector(3000, 0, 0), Vector(3001, 1, 1)));
    EXPECT_FALSE(far.IntersectsVolume(far2, ConvexVolume::LimitsBox()));
}

// ---------------------------------------------------------------- portals

TEST(ConvexVolume, FrustumThroughPortal) {
    // Eye at z = -5 looking through the square |x|, |y| <= 1 at z = 0; the
    // square is wound clockwise as seen from the eye, either way works.
    for (bool flip : {false, true}) {
        ConvexPolygon portal = Square(1.0f, 0.0f);
        if (flip) portal.Flip();
        ConvexVolume v(Vector(0, 0, -5), portal);
        ASSERT_EQ(v.GetNumPlanes(), 5u);
        EXPECT_EQ(v.mPlaneTypes[0], kConvexPlaneNear);
        struct Case {
            Vector p;
            bool inside;
        };
        const Case cases[] = {
            {Vector(0, 0, 1), true},        {Vector(1.9f, 0, 5), true},  // widening beyond the portal
            {Vector(2.1f, 0, 5), false},    {Vector(0, -2.1f, 5), false},
            {Vector(0, 0, 0.005f), false},  // before the near plane 0.01 beyond the portal
            {Vector(0, 0, -1), false},      // between eye and portal
        };
        for (const Case& c : cases) EXPECT_EQ(v.ContainsPoint(c.p, 0.0f), c.inside) << flip << " " << c.p.x << " " << c.p.z;

        // Looking along +Z from the portal's centre, the side planes meet at the eye.
        Vector hit;
        EXPECT_TRUE(v.GetNearestPlaneHit(hit, Matrix44(), Vector(0, 0, 0)));
        EXPECT_TRUE(ConvexVolumeNear3(hit, Vector(0, 0, -5), 1e-4f));
    }
    Vector hit;
    EXPECT_FALSE(ConvexVolume(Box(Vector(0, 0, 0), Vector(1, 1, 1))).GetNearestPlaneHit(hit, Matrix44(), Vector()));
}

TEST(ConvexVolume, RegionBetweenPolygons) {
    ConvexPolygon a = Square(0.5f, 0.0f);
    ConvexPolygon b = Square(0.5f, 1.0f);
    ConvexVolume v;
    ASSERT_TRUE(v.SetBetweenPolygons(a, b));
    EXPECT_EQ(v.GetNumPlanes(), 4u);
    struct Case {
        Vector p;
        bool inside;
    };
    const Case cases[] = {
        {Vector(0, 0, 2), true},     {Vector(1.9f, 0, 3), true},   // the region widens beyond b
        {Vector(5, 0, 2), false},    {Vector(0, 0, 0.25f), false}, // between a and b it is narrow
    };
    for (const Case& c : cases) EXPECT_EQ(v.ContainsPoint(c.p, 1e-4f), c.inside) << c.p.x << " " << c.p.z;

    // Unusable pairs.
    ConvexPolygon facing = b;
    facing.Flip();
    EXPECT_FALSE(v.SetBetweenPolygons(a, facing));
    EXPECT_EQ(v.GetNumPlanes(), 0u);
    EXPECT_FALSE(v.SetBetweenPolygons(a, a));
    EXPECT_FALSE(v.SetBetweenPolygons(ConvexPolygon(), b));
}

// ---------------------------------------------------------------- editing and containment

TEST(ConvexVolume, ContainsPointTolerance) {
    ConvexVolume v(Box(Vector(-1, 0, 0), Vector(0, 1, 1)));
    EXPECT_TRUE(v.ContainsPoint(Vector(0.005f, 0.5f, 0.5f), 0.01f));
    EXPECT_FALSE(v.ContainsPoint(Vector(0.01f, 0.5f, 0.5f), 0.01f));
    EXPECT_TRUE(v.ContainsPoint(Vector(-0.5f, 0.5f, 0.5f), 0.0f));
    EXPECT_TRUE(ConvexVolume().ContainsPoint(Vector(1e6f, 0, 0), 0.0f));

    ConvexPolygon inside = Square(0.2f, 0.5f);
    for (uint32 i = 0; i < inside.mNumVertices; ++i) inside.mVertices[i] += Vector(-0.5f, 0.5f, 0);
    EXPECT_TRUE(v.ContainsPolygon(inside, 0.0f));
    inside.mVertices[0].x = 0.5f;
    EXPECT_FALSE(v.ContainsPolygon(inside, 0.0f));
    EXPECT_FALSE(v.ContainsPolygon(ConvexPolygon(), 0.0f));
}

TEST(ConvexVolume, AddPlaneUnique) {
    ConvexVolume v;
    Plane p = Plane::FromNormalAndPoint(Vector(1, 2, 3), Vector(4, 5, 6));
    v.AddPlaneUnique(p, 1e-6f);
    v.AddPlaneUnique(p, 1e-6f);
    EXPECT_EQ(v.GetNumPlanes(), 1u);
    v.AddPlaneUnique(-p, 1e-6f);
    EXPECT_EQ(v.GetNumPlanes(), 2u);
    EXPECT_EQ(v.mPlaneTypes[1], kConvexPlaneSide);
}

TEST(ConvexVolume, ResizeAndCopy) {
    ConvexVolume v(Box(Vector(0, 0, 0), Vector(1, 1, 1)));
    for (int i = 0; i < 20; ++i) v.AddPlane(Plane(1, 0, 0, -float(i)), kConvexPlaneSide);  // spills to the heap
    ConvexVolume copy = v;
    EXPECT_EQ(copy.GetNumPlanes(), 26u);
    EXPECT_EQ(copy.mPlanes[25], Plane(1, 0, 0, -19));
    copy.Resize(8);
    EXPECT_EQ(copy.GetNumPlanes(), 8u);
    EXPECT_EQ(copy.mPlanes[7], Plane(1, 0, 0, -1));
    copy.Resize(10);
    EXPECT_EQ(copy.mPlanes[9], Plane());
    EXPECT_EQ(copy.mPlaneTypes[9], 0);
    EXPECT_FALSE(copy.mBoundsAreCurrent);
    v = copy;
    EXPECT_EQ(v.GetNumPlanes(), 10u);
}

// ---------------------------------------------------------------- clipping

TEST(ConvexVolume, ClipPolygonCrossingOnlyTheNearPlane) {
    ConvexVolume v(Vector(0, 0, -5), Square(1.0f, 0.0f));
    // A small polygon standing across the near plane, well inside the sides.
    ConvexPolygon p;
    p.AddVertex(Vector(-0.1f, 0, -0.5f));
    p.AddVertex(Vector(0.1f, 0, -0.5f));
    p.AddVertex(Vector(0.1f, 0, 0.5f));
    p.AddVertex(Vector(-0.1f, 0, 0.5f));
    p.UpdatePlane();
    ConvexPolygon out;
    bool crossesNear = false;
    EXPECT_EQ(v.ClipPolygon(out, p, crossesNear), 2);
    EXPECT_TRUE(crossesNear);
    ASSERT_EQ(out.mNumVertices, p.mNumVertices);
    for (uint32 i = 0; i < p.mNumVertices; ++i) EXPECT_EQ(out.mVertices[i], p.mVertices[i]);

    // Entirely behind the near plane: nothing left.
    for (uint32 i = 0; i < p.mNumVertices; ++i) p.mVertices[i].z -= 1.0f;
    EXPECT_EQ(v.ClipPolygon(out, p, crossesNear), 0);
}

TEST(ConvexVolume, ClipPolygonResults) {
    ConvexVolume v(Box(Vector(0, 0, 0), Vector(1, 1, 1)));
    ConvexPolygon inside = Square(0.25f, 0.5f);
    for (uint32 i = 0; i < inside.mNumVertices; ++i) inside.mVertices[i] += Vector(0.5f, 0.5f, 0);
    ConvexPolygon out;
    bool crossesNear = true;
    EXPECT_EQ(v.ClipPolygon(out, inside, crossesNear), 1);
    EXPECT_FALSE(crossesNear);
    EXPECT_EQ(out.mNumVertices, 4u);

    ConvexPolygon large = Square(2.0f, 0.5f);  // covers the whole cross-section
    ASSERT_EQ(v.ClipPolygonAndValidate(out, large, crossesNear), 2);
    EXPECT_NEAR(out.GetArea(), 1.0f, 1e-5f);
    EXPECT_TRUE(out.IsConvex());
    EXPECT_TRUE(ConvexVolumeNear3(out.mPlane.GetNormal(), Vector(0, 0, 1), 1e-5f));

    ConvexPolygon outside = Square(0.25f, 3.0f);
    EXPECT_EQ(v.ClipPolygonAndValidate(out, outside, crossesNear), 0);

    // Without planes nothing is written.
    ConvexVolume none;
    ConvexPolygon marker = Square(9.0f, 9.0f);
    out = marker;
    EXPECT_EQ(none.ClipPolygonAndValidate(out, large, crossesNear), 1);
    EXPECT_EQ(out.mVertices[0], marker.mVertices[0]);
}

TEST(ConvexVolume, RandomSegmentClipsMatchTheBox) {
    Rng rng(55);
    Box box(Vector(-1, -2, -0.5f), Vector(2, 1, 1.5f));
    ConvexVolume v(box);
    int clipped = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        Vector s = rng.Point(4), e = rng.Point(4);
        Segment segment(s, e);
        float tIn, tOut;
        bool enters = box.SegmentEntry(s, e, tIn) && box.SegmentEntry(e, s, tOut);
        Segment out;
        bool ok = v.ClipSegment(out, segment);
        if (enters) {
            float inside = (1.0f - tOut - tIn) * segment.length;
            if (inside < 1e-3f) continue;  // grazing
            ASSERT_TRUE(ok) << iter;
            ++clipped;
            EXPECT_TRUE(ConvexVolumeNear3(out.start, s + (e - s) * tIn, 1e-4f)) << iter;
            EXPECT_TRUE(ConvexVolumeNear3(out.end, e + (s - e) * tOut, 1e-4f)) << iter;
        } else {
            EXPECT_FALSE(ok && out.length > 1e-3f) << iter;
        }

        // The infinite line through the segment.
        Segment line;
        Vector entry, exit;
        bool lineHits = box.IntersectLine(entry, exit, s, e - s);
        bool lineOk = v.ClipLine(line, Line{s, e - s}, 1e-4f);
        if (lineHits && Vector::Distance(entry, exit) > 1e-3f) {
            ASSERT_TRUE(lineOk) << iter;
            EXPECT_TRUE(ConvexVolumeNear3(line.start, entry, 1e-4f)) << iter;
            EXPECT_TRUE(ConvexVolumeNear3(line.end, exit, 1e-4f)) << iter;
        } else if (!lineHits) {
            EXPECT_FALSE(lineOk && line.length > 1e-3f) << iter;
        }
    }
    EXPECT_GT(clipped, 500);
}
