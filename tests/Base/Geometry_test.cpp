#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Base/Array.h"
#include "Base/Math/Geometry.h"
#include "Base/Math/Quaternion.h"

namespace {

// Relative tolerance of the math library: abs(a - b) <= tol * max(abs a, abs b, 1).
::testing::AssertionResult Near(float a, float b, float tol) {
    float m = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0f);
    if (std::fabs(a - b) <= tol * m) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b << " (tolerance " << tol << ")";
}

::testing::AssertionResult GeometryNear3(const Vector& a, const Vector& b, float tol) {
    if (Near(a.x, b.x, tol) && Near(a.y, b.y, tol) && Near(a.z, b.z, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

struct GeometryRng {
    std::mt19937 gen;
    explicit GeometryRng(uint32 seed) : gen(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    Vector Point(float extent) { return Vector(Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)); }
    Vector Direction() {
        for (;;) {
            Vector v = Point(1.0f);
            float l = v.Length();
            if (l > 0.1f && l <= 1.0f) return v / l;
        }
    }
    Matrix44 RigidTransform(float extent) {
        Vector axis = Direction();
        Quaternion q = Quaternion::FromAxisAngle(axis, Uniform(-3.0f, 3.0f));
        return Matrix44::FromQuaternion(Point(extent), q);
    }
};

}  // namespace

// ---------------------------------------------------------------- planes

TEST(Plane, FromPointsFollowsRightHandRule) {
    Plane p = Plane::FromPoints(Vector(0, 2, 0), Vector(1, 2, 0), Vector(0, 2, -1));
    // (1,0,0) x (0,0,-1) = (0,1,0)
    EXPECT_TRUE(GeometryNear3(p.GetNormal(), Vector(0, 1, 0), 1e-6f));
    EXPECT_FLOAT_EQ(p.GetD(), 2.0f);
    EXPECT_FLOAT_EQ(p.SignedDistance(Vector(5, 5, 5)), 3.0f);
    EXPECT_FLOAT_EQ((-p).SignedDistance(Vector(5, 5, 5)), -3.0f);
}

TEST(Plane, TryFromPointsRefusesCollinearPoints) {
    Plane p(0, 0, 1, 7);
    EXPECT_FALSE(Plane::TryFromPoints(p, Vector(0, 0, 0), Vector(1, 1, 1), Vector(2, 2, 2)));
    EXPECT_EQ(p, Plane(0, 0, 1, 7));  // untouched
    // Tiny but valid triangles still make a plane.
    ASSERT_TRUE(Plane::TryFromPoints(p, Vector(0, 0, 0), Vector(1e-5f, 0, 0), Vector(0, 1e-5f, 0)));
    EXPECT_TRUE(GeometryNear3(p.GetNormal(), Vector(0, 0, 1), 1e-5f));
}

TEST(Plane, PointBehindPlaneToleranceScalesWithSignedD) {
    struct Case {
        float d;
        float behind;  // how far behind the plane the point lies
        bool expected;
    };
    const Case cases[] = {
        {500.0f, 0.04f, false}, {500.0f, 0.06f, true},      // tolerance 0.05
        {-500.0f, 0.00005f, false}, {-500.0f, 0.0002f, true},  // negative d: tolerance 1e-4
        {0.0f, 0.00005f, false}, {0.0f, 0.0002f, true},
    };
    for (const Case& c : cases) {
        Plane plane(0, 1, 0, c.d);
        EXPECT_EQ(PointBehindPlane(plane, Vector(3, c.d - c.behind, 4)), c.expected) << c.d << " " << c.behind;
    }
}

TEST(Plane, TransformKeepsPointsOnThePlane) {
    GeometryRng rng(11);
    for (int iter = 0; iter < 200; ++iter) {
        Plane plane = Plane::FromNormalAndPoint(rng.Direction(), rng.Point(10));
        Matrix44 m = rng.RigidTransform(20);
        Plane moved;
        Plane::Transform(m, moved, plane);
        for (int k = 0; k < 5; ++k) {
            Vector p;
            Plane::ProjectPoint(plane, p, rng.Point(10));
            ASSERT_NEAR(plane.SignedDistance(p), 0.0f, 1e-4f);
            Vector q = Matrix44::TransformCoord(m, p);
            EXPECT_NEAR(moved.SignedDistance(q), 0.0f, 2e-4f);
        }
        // The front side stays the front side.
        Vector front = Matrix44::TransformCoord(m, plane.GetNormal() * (plane.GetD() + 1.0f));
        EXPECT_NEAR(moved.SignedDistance(front), 1.0f, 1e-4f);
    }
}

TEST(Plane, IntersectRayPlaneUsesTheWholeLine) {
    Plane ground(0, 1, 0, 0);
    Vector out;
    // Parallel direction (dot 1e-7) is a miss.
    EXPECT_FALSE(IntersectRayPlane(Ray{Vector(0, 1, 0), Vector(1, 1e-7f, 0)}, ground, out));
    // The plane lies behind the origin: the point behind is still returned.
    ASSERT_TRUE(IntersectRayPlane(Ray{Vector(0, 1, 0), Vector(0, 1, 0)}, ground, out));
    EXPECT_TRUE(GeometryNear3(out, Vector(0, 0, 0), 1e-6f));
}

TEST(Plane, RandomRayPlaneCrossingsLieOnBoth) {
    GeometryRng rng(3);
    int hits = 0;
    for (int iter = 0; iter < 1000; ++iter) {
        Plane plane = Plane::FromNormalAndPoint(rng.Direction(), rng.Point(50));
        Ray ray{rng.Point(50), rng.Direction() * rng.Uniform(0.5f, 3.0f)};
        Vector out;
        bool hit = IntersectRayPlane(ray, plane, out);
        float denom = Vector::Dot(ray.direction, plane.GetNormal());
        ASSERT_EQ(hit, std::fabs(denom) > 1e-6f);
        if (!hit || std::fabs(denom) < 1e-2f) continue;
        ++hits;
        EXPECT_NEAR(plane.SignedDistance(out), 0.0f, 1e-3f);
        // out - origin is parallel to the direction.
        Vector offset = out - ray.origin;
        EXPECT_LE(Vector::Cross(offset, ray.direction).Length(), 1e-3f * std::fmax(1.0f, offset.Length()));
    }
    EXPECT_GT(hits, 900);
}

TEST(Plane, IntersectPlanesGivesTheCommonLine) {
    GeometryRng rng(5);
    for (int iter = 0; iter < 1000; ++iter) {
        Plane a = Plane::FromNormalAndPoint(rng.Direction(), rng.Point(20));
        Plane b = Plane::FromNormalAndPoint(rng.Direction(), rng.Point(20));
        Line line;
        bool ok = IntersectPlanes(a, b, line);
        float sine = Vector::Cross(a.GetNormal(), b.GetNormal()).Length();
        ASSERT_EQ(ok, sine >= 1e-5f);
        if (sine < 0.05f) continue;  // nearly parallel: the point is ill-conditioned
        EXPECT_NEAR(line.direction.Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(Vector::Dot(line.direction, a.GetNormal()), 0.0f, 1e-5f);
        EXPECT_NEAR(Vector::Dot(line.direction, b.GetNormal()), 0.0f, 1e-5f);
        for (float t : {0.0f, 3.0f, -7.0f}) {
            Vector p = line.point + line.direction * t;
            EXPECT_NEAR(a.SignedDistance(p), 0.0f, 2e-3f);
            EXPECT_NEAR(b.SignedDistance(p), 0.0f, 2e-3f);
        }
    }
    Line line;
    EXPECT_FALSE(IntersectPlanes(Plane(0, 1, 0, 1), Plane(0, 1, 0, 3), line));
    EXPECT_FALSE(IntersectPlanes(Plane(0, 1, 0, 1), Plane(0, -1, 0, 3), line));
}

TEST(Plane, IntersectThreePlanesSolvesTheSystem) {
    GeometryRng rng(8);
    int solved = 0;
    for (int iter = 0; iter < 1000; ++iter) {
        Vector target = rng.Point(100);
        Plane p[3];
        for (Plane& plane : p) plane = Plane::FromNormalAndPoint(rng.Direction(), target);
        float det = Vector::Dot(Vector::Cross(p[0].GetNormal(), p[1].GetNormal()), p[2].GetNormal());
        Vector out;
        bool ok = IntersectThreePlanes(p[0], p[1], p[2], out);
        if (std::fabs(det) < 0.05f) continue;
        ASSERT_TRUE(ok);
        ++solved;
        EXPECT_TRUE(GeometryNear3(out, target, 2e-3f));
        EXPECT_EQ(out.w, 1.0f);
    }
    EXPECT_GT(solved, 800);
    Vector out;
    EXPECT_FALSE(IntersectThreePlanes(Plane(1, 0, 0, 1), Plane(0, 1, 0, 1), Plane(1, 0, 0, 4), out));
    EXPECT_FALSE(IntersectThreePlanes(Plane(1, 0, 0, 1), Plane(0, 1, 0, 1), Plane(0.7071f, 0.7071f, 0, 4), out));
}

// ---------------------------------------------------------------- segments, lines, circles

TEST(Segment, ConstructionAndDistance) {
    Segment s(Vector(1, 0, 0), Vector(4, 0, 4));
    EXPECT_FLOAT_EQ(s.length, 5.0f);
    EXPECT_TRUE(GeometryNear3(s.direction, Vector(0.6f, 0, 0.8f), 1e-6f));
    struct Case {
        Vector p;
        float distance;
    };
    const Case cases[] = {
        {Vector(1, 2, 0), 2.0f},          // beyond the start: distance to the start
        {Vector(4, 0, 7), 3.0f},          // beyond the end
        {Vector(2.5f, 3, 2), 3.0f},       // above the middle
        {Vector(1, 0, 0), 0.0f},
        {Vector(-2, 0, -4), 5.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(s.DistanceToPoint(c.p), c.distance, 1e-5f);
}

TEST(Segment, ProjectParam) {
    Segment s(Vector(0, 0, 0), Vector(2, 0, 0));
    EXPECT_FLOAT_EQ(SegmentProjectParam(s, Vector(1, 5, 0)), 0.5f);
    EXPECT_FLOAT_EQ(SegmentProjectParam(s, Vector(-2, 0, 0)), -1.0f);  // not clamped
    Segment tiny(Vector(1, 1, 1), Vector(1, 1, 1 + 5e-7f));
    EXPECT_EQ(SegmentProjectParam(tiny, Vector(4, 4, 4)), 0.0f);
}

TEST(Segment, SegmentsIntersect) {
    struct Case {
        Vector a0, a1, b0, b1;
        bool hit;
        Vector point;
    };
    const Case cases[] = {
        {Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, -1, 0), Vector(0, 1, 0), true, Vector(0, 0, 0)},
        // Meeting at end points counts.
        {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 0), Vector(1, 2, 0), true, Vector(1, 0, 0)},
        // Lines cross beyond the end of one segment.
        {Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, 0.5f, 0), Vector(0, 2, 0), false, Vector()},
        // Skew lines never meet.
        {Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, -1, 1), Vector(0, 1, 1), false, Vector()},
        // Parallel segments.
        {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0), false, Vector()},
        // A degenerate segment.
        {Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, -1, 0), Vector(0, 1, 0), false, Vector()},
    };
    for (const Case& c : cases) {
        Vector p;
        bool hit = SegmentsIntersect(Segment(c.a0, c.a1), Segment(c.b0, c.b1), p);
        EXPECT_EQ(hit, c.hit);
        if (hit && c.hit) {
            EXPECT_TRUE(GeometryNear3(p, c.point, 1e-6f));
        }
    }
}

TEST(Segment, ClosestPointsOfRandomLines) {
    GeometryRng rng(21);
    for (int iter = 0; iter < 500; ++iter) {
        Segment a(rng.Point(10), rng.Point(10));
        Segment b(rng.Point(10), rng.Point(10));
        float s, t;
        Vector pa, pb;
        if (!ClosestPointsOfLines(a, b, s, t, pa, pb, 1e-6f)) continue;
        float sine = Vector::Cross(a.direction, b.direction).Length();
        if (sine < 0.05f) continue;
        // The connecting vector is perpendicular to both lines.
        Vector gap = pb - pa;
        EXPECT_NEAR(Vector::Dot(gap, a.direction), 0.0f, 2e-3f);
        EXPECT_NEAR(Vector::Dot(gap, b.direction), 0.0f, 2e-3f);
        EXPECT_TRUE(GeometryNear3(pa, a.start + (a.end - a.start) * s, 1e-5f));
    }
}

TEST(Circles, IntersectCircles2D) {
    float ax, ay, bx, by;
    // Touching externally: the touching point twice.
    ASSERT_TRUE(IntersectCircles2D(0, 0, 1, 2, 0, 1, ax, ay, bx, by));
    EXPECT_NEAR(ax, 1.0f, 1e-6f);
    EXPECT_NEAR(ay, 0.0f, 1e-6f);
    EXPECT_NEAR(bx, 1.0f, 1e-6f);
    EXPECT_NEAR(by, 0.0f, 1e-6f);
    // Too far apart, one inside the other, identical circles.
    EXPECT_FALSE(IntersectCircles2D(0, 0, 1, 3, 0, 1, ax, ay, bx, by));
    EXPECT_FALSE(IntersectCircles2D(0, 0, 5, 1, 0, 1, ax, ay, bx, by));
    EXPECT_FALSE(IntersectCircles2D(1, 1, 2, 1, 1, 2, ax, ay, bx, by));

    GeometryRng rng(4);
    for (int iter = 0; iter < 500; ++iter) {
        float x1 = rng.Uniform(-5, 5), y1 = rng.Uniform(-5, 5), r1 = rng.Uniform(0.5f, 4);
        float x2 = rng.Uniform(-5, 5), y2 = rng.Uniform(-5, 5), r2 = rng.Uniform(0.5f, 4);
        if (!IntersectCircles2D(x1, y1, r1, x2, y2, r2, ax, ay, bx, by)) continue;
        EXPECT_NEAR(std::hypot(ax - x1, ay - y1), r1, 1e-3f);
        EXPECT_NEAR(std::hypot(ax - x2, ay - y2), r2, 1e-3f);
        EXPECT_NEAR(std::hypot(bx - x1, by - y1), r1, 1e-3f);
        EXPECT_NEAR(std::hypot(bx - x2, by - y2), r2, 1e-3f);
    }
}

// ---------------------------------------------------------------- spheres, capsules

TEST(Sphere, RayAndLine) {
    Vector out;
    ASSERT_TRUE(IntersectRaySphere(1.0f, Vector(0, 0, -5), Vector(0, 0, 2), 10.0f, out));
    EXPECT_TRUE(GeometryNear3(out, Vector(0, 0, -1), 1e-6f));
    // The entry parameter is 2 (in units of the direction); a limit of 1.5 misses.
    EXPECT_FALSE(IntersectRaySphere(1.0f, Vector(0, 0, -5), Vector(0, 0, 2), 1.5f, out));
    EXPECT_FALSE(IntersectRaySphere(1.0f, Vector(0, 2, -5), Vector(0, 0, 1), 10.0f, out));
    // Origin inside: the near crossing lies behind it.
    ASSERT_TRUE(IntersectRaySphere(2.0f, Vector(0, 0, 0), Vector(1, 0, 0), 10.0f, out));
    EXPECT_TRUE(GeometryNear3(out, Vector(-2, 0, 0), 1e-6f));

    Vector nearP, farP;
    ASSERT_TRUE(IntersectLineSphere(3.0f, Vector(0, 0, 10), Vector(0, 0, -1), nearP, farP));
    EXPECT_TRUE(GeometryNear3(nearP, Vector(0, 0, 3), 1e-6f));
    EXPECT_TRUE(GeometryNear3(farP, Vector(0, 0, -3), 1e-6f));
}

TEST(Capsule, RayHitsMiddleAndCaps) {
    // Radius 1, middle part 4 high: the middle is tested as the box +-(1, 2, 1),
    // the caps are spheres about (0, +-2, 0).
    struct Case {
        Vector origin, direction;
        float maxDistance;
        bool hit;
        Vector where;
    };
    const float c = std::sqrt(0.75f);
    const Case cases[] = {
        {Vector(-5, 0.5f, 0), Vector(1, 0, 0), 10.0f, true, Vector(-1, 0.5f, 0)},
        {Vector(0.5f, 10, 0.5f), Vector(0, -1, 0), 20.0f, true, Vector(0.5f, 2, 0.5f)},  // top of the middle
        {Vector(-5, 2.5f, 0), Vector(1, 0, 0), 10.0f, true, Vector(-c, 2.5f, 0)},        // upper cap
        {Vector(-5, -2.5f, 0), Vector(1, 0, 0), 10.0f, true, Vector(-c, -2.5f, 0)},      // lower cap
        {Vector(-5, 0, 0), Vector(1, 0, 0), 3.0f, false, Vector()},                      // too short
        {Vector(-5, 2.5f, 0), Vector(1, 0, 0), 4.0f, false, Vector()},                   // cap too far
        {Vector(-5, 0, 3), Vector(1, 0, 0), 30.0f, false, Vector()},                     // beside
        {Vector(-5, 3.5f, 0), Vector(1, 0, 0), 30.0f, false, Vector()},                  // above
    };
    for (const Case& k : cases) {
        Vector out;
        bool hit = IntersectRayCapsule(1.0f, 4.0f, k.origin, k.direction, k.maxDistance, out);
        EXPECT_EQ(hit, k.hit) << k.origin.x << " " << k.origin.y << " " << k.origin.z;
        if (hit && k.hit) {
            EXPECT_TRUE(GeometryNear3(out, k.where, 1e-5f));
        }
    }
}

// ---------------------------------------------------------------- boxes

TEST(Box, ContainsAndDistanceToSurface) {
    Box b(Vector(-1, -2, -3), Vector(1, 2, 3));
    EXPECT_TRUE(b.Contains(Vector(1, 2, 3)));  // inclusive
    EXPECT_FALSE(b.Contains(Vector(1.001f, 0, 0)));
    EXPECT_FLOAT_EQ(b.DistanceToSurface(Vector(0, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(b.DistanceToSurface(Vector(0.5f, 1.9f, 0)), 0.1f);
    EXPECT_EQ(b.DistanceToSurface(Vector(0, 2, 0)), 0.0f);  // on a face
    EXPECT_EQ(b.DistanceToSurface(Vector(0, 2.0001f, 0)), -3.4028235e38f);
    EXPECT_EQ(b.GetCenter(), Vector(0, 0, 0));
    EXPECT_EQ(b.GetHalfExtents(), Vector(1, 2, 3));
}

TEST(Box, ExtendByPointsStartsFromEmpty) {
    const Vector pts[] = {Vector(1, 5, -2, 0), Vector(-3, 0, 4, 1), Vector(0, 7, 0, -1)};
    Box b = Box::Empty();
    b.ExtendByPoints(pts, pts + 3);
    EXPECT_EQ(b.mMin, Vector(-3, 0, -2, -1));
    EXPECT_EQ(b.mMax, Vector(1, 7, 4, 1));
}

TEST(Box, ClassifyAndIntersection) {
    const Box bounds(Vector(0, 0, 0), Vector(10, 10, 10));
    struct Case {
        Box box;
        int32 classify;
        bool overlap;
    };
    const Case cases[] = {
        {Box(Vector(1, 1, 1), Vector(2, 2, 2)), 1, true},
        {Box(Vector(0, 0, 0), Vector(10, 10, 10)), 1, true},
        {Box(Vector(5, 5, 5), Vector(15, 6, 6)), 0, true},
        {Box(Vector(10, 0, 0), Vector(12, 1, 1)), 0, true},  // touching counts as overlap
        {Box(Vector(11, 0, 0), Vector(12, 1, 1)), -1, false},
        {Box(Vector(1, 1, -5), Vector(2, 2, -0.5f)), -1, false},
        {Box(Vector(-1, -1, -1), Vector(11, 11, 11)), 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Box::Classify(bounds, c.box), c.classify);
        Box out;
        EXPECT_EQ(Box::Intersection(bounds, out, c.box), c.overlap);
        if (c.overlap) {
            EXPECT_EQ(out.mMin, Vector::Max(bounds.mMin, c.box.mMin));
            EXPECT_EQ(out.mMax, Vector::Min(bounds.mMax, c.box.mMax));
        } else {
            EXPECT_EQ(out.mMin.x, 3.40282347e+38f);
            EXPECT_EQ(out.mMax.w, -3.40282347e+38f);
        }
    }
}

TEST(Box, IntersectLineEdgeCases) {
    Box b(Vector(-1, -1, -1), Vector(1, 1, 1));
    Vector entry, exit;
    // Touching only a corner (entry equals exit) is a miss.
    EXPECT_FALSE(b.IntersectLine(entry, exit, Vector(-2, 0, -1), Vector(1, 1, 0)));
    EXPECT_FALSE(b.IntersectLine(entry, exit, Vector(1, 1, 1), Vector(1, -1, 0)));  // along a face, one edge point
    // Running inside the plane of a face is a hit.
    ASSERT_TRUE(b.IntersectLine(entry, exit, Vector(-5, 1, 0), Vector(1, 0, 0)));
    EXPECT_TRUE(GeometryNear3(entry, Vector(-1, 1, 0), 1e-6f));
    EXPECT_TRUE(GeometryNear3(exit, Vector(1, 1, 0), 1e-6f));
    // Parallel outside a slab is a miss.
    EXPECT_FALSE(b.IntersectLine(entry, exit, Vector(-5, 1.1f, 0), Vector(1, 0, 0)));
    // The whole line counts: entry behind the origin.
    ASSERT_TRUE(b.IntersectLine(entry, exit, Vector(0, 0, 5), Vector(0, 0, 1)));
    EXPECT_TRUE(GeometryNear3(entry, Vector(0, 0, -1), 1e-6f));
}

TEST(Box, IntersectRayBoxTakesZSizeFirst) {
    Vector out;
    // Sizes (z 2, x 4, y 6): the box is +-(2, 3, 1).
    ASSERT_TRUE(IntersectRayBox(2, 4, 6, Vector(-10, 0, 0), Vector(1, 0, 0), 100.0f, out));
    EXPECT_TRUE(GeometryNear3(out, Vector(-2, 0, 0), 1e-6f));
    ASSERT_TRUE(IntersectRayBox(2, 4, 6, Vector(0, 10, 0), Vector(0, -1, 0), 100.0f, out));
    EXPECT_TRUE(GeometryNear3(out, Vector(0, 3, 0), 1e-6f));
    ASSERT_TRUE(IntersectRayBox(2, 4, 6, Vector(0, 0, -10), Vector(0, 0, 1), 100.0f, out));
    EXPECT_TRUE(GeometryNear3(out, Vector(0, 0, -1), 1e-6f));
    // maxDistance is strict.
    EXPECT_FALSE(IntersectRayBox(2, 4, 6, Vector(-10, 0, 0), Vector(1, 0, 0), 8.0f, out));
    EXPECT_TRUE(IntersectRayBox(2, 4, 6, Vector(-10, 0, 0), Vector(1, 0, 0), 8.001f, out));
}

// Reference for the line/box test: every face plane is crossed in double
// precision and the crossing kept when it lies on the face; margin reports how
// close the decision came to an edge.
struct LineBoxReference {
    bool hit = false;
    double entry = 0, exit = 0;
    double margin = 1e9;
};

LineBoxReference ReferenceLineBox(const Vector& h, const Vector& o, const Vector& d) {
    LineBoxReference r;
    double ts[6];
    int count = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) continue;
        for (int side = -1; side <= 1; side += 2) {
            double t = (double(side) * h[axis] - o[axis]) / double(d[axis]);
            bool onFace = true;
            for (int other = 0; other < 3; ++other) {
                if (other == axis) continue;
                double c = double(o[other]) + t * double(d[other]);
                double slack = double(h[other]) - std::fabs(c);
                r.margin = std::fmin(r.margin, std::fabs(slack));
                if (slack < 0) onFace = false;
            }
            if (onFace) ts[count++] = t;
        }
    }
    if (count >= 2) {
        r.hit = true;
        r.entry = ts[0];
        r.exit = ts[0];
        for (int i = 1; i < count; ++i) {
            r.entry = std::fmin(r.entry, ts[i]);
            r.exit = std::fmax(r.exit, ts[i]);
        }
        if (r.exit - r.entry < 1e-3) r.margin = 0;  // grazing: leave undecided
    }
    return r;
}

TEST(Box, RandomRaysAgainstReference) {
    GeometryRng rng(1234);
    int hits = 0, misses = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        float sx = rng.Uniform(0.2f, 8), sy = rng.Uniform(0.2f, 8), sz = rng.Uniform(0.2f, 8);
        Vector origin = rng.Point(5);
        Vector dir = rng.Direction() * rng.Uniform(0.2f, 3.0f);
        float maxDistance = rng.Uniform(0.0f, 20.0f);
        Vector h(sx / 2, sy / 2, sz / 2);
        LineBoxReference ref = ReferenceLineBox(h, origin, dir);
        if (ref.margin < 1e-3) continue;
        Vector out;
        bool hit = IntersectRayBox(sz, sx, sy, origin, dir, maxDistance, out);
        bool expected = false;
        if (ref.hit) {
            Vector entry = origin + dir * float(ref.entry);
            float distance = Vector::Distance(entry, origin);
            if (std::fabs(distance - maxDistance) < 1e-3f) continue;
            expected = maxDistance > distance;
            if (hit) {
                EXPECT_TRUE(GeometryNear3(out, entry, 1e-4f)) << iter;
            }
        }
        ASSERT_EQ(hit, expected) << "case " << iter;
        (hit ? hits : misses)++;
    }
    EXPECT_GT(hits, 2000);
    EXPECT_GT(misses, 2000);
}

TEST(Box, RandomSegmentEntryAgainstSampling) {
    GeometryRng rng(77);
    Box b(Vector(-1, -2, -0.5f), Vector(2, 1, 1.5f));
    const Vector margin(5e-3f, 5e-3f, 5e-3f);
    const Box grown(b.mMin - margin, b.mMax + margin);
    int entered = 0, missed = 0;
    for (int iter = 0; iter < 5000; ++iter) {
        Vector s = rng.Point(4), e = rng.Point(4);
        float t = -1;
        bool ok = b.SegmentEntry(s, e, t);
        // Reference: the first of 4001 evenly spaced samples inside the box.
        const int steps = 4000;
        int first = -1;
        for (int k = 0; k <= steps && first < 0; ++k) {
            if (b.Contains(s + (e - s) * (float(k) / steps))) first = k;
        }
        if (first < 0) {
            // No sample inside: a hit may only graze the box between samples.
            if (ok) {
                EXPECT_TRUE(grown.Contains(s + (e - s) * t)) << iter;
            }
            missed++;
            continue;
        }
        ASSERT_TRUE(ok) << iter;
        ++entered;
        EXPECT_LE(t, float(first) / steps + 1e-5f) << iter;
        EXPECT_GE(t, float(first - 1) / steps - 1e-5f) << iter;
    }
    EXPECT_GT(entered, 1000);
    EXPECT_GT(missed, 1000);
}

TEST(Box, TransformBoxBoundsCoversTheCorners) {
    GeometryRng rng(9);
    for (int iter = 0; iter < 200; ++iter) {
        Box box(rng.Point(5), rng.Point(5));
        box = Box(Vector::Min(box.mMin, box.mMax), Vector::Max(box.mMin, box.mMax));
        Matrix44 m = rng.RigidTransform(10);
        Box out;
        TransformBoxBounds(m, out, box);
        Box expected = Box::Empty();
        for (int k = 0; k < 8; ++k) {
            Vector c((k & 1) ? box.mMax.x : box.mMin.x, (k & 2) ? box.mMax.y : box.mMin.y,
                     (k & 4) ? box.mMax.z : box.mMin.z);
            expected.ExtendByPoint(Matrix44::TransformCoord(m, c));
        }
        EXPECT_TRUE(GeometryNear3(out.mMin, expected.mMin, 1e-6f));
        EXPECT_TRUE(GeometryNear3(out.mMax, expected.mMax, 1e-6f));
        // Random points of the box stay inside the transformed bounds.
        for (int k = 0; k < 10; ++k) {
            Vector p(rng.Uniform(box.mMin.x, box.mMax.x), rng.Uniform(box.mMin.y, box.mMax.y),
                     rng.Uniform(box.mMin.z, box.mMax.z));
            Vector q = Matrix44::TransformCoord(m, p);
            Box grown(out.mMin - Vector(1e-4f, 1e-4f, 1e-4f), out.mMax + Vector(1e-4f, 1e-4f, 1e-4f));
            EXPECT_TRUE(grown.Contains(q));
        }
    }
    // A perspective divide is applied.
    Matrix44 halve(Vector(1, 0, 0, 0), Vector(0, 1, 0, 0), Vector(0, 0, 1, 0), Vector(0, 0, 0, 2));
    Box out;
    TransformBoxBounds(halve, out, Box(Vector(-2, -2, -2), Vector(2, 2, 2)));
    EXPECT_TRUE(GeometryNear3(out.mMax, Vector(1, 1, 1), 1e-6f));
}

// Corner distances of a box to a plane, for the classification references.
void CornerRange(const Plane& p, const Vector& mn, const Vector& mx, float& lo, float& hi) {
    lo = 3.4e38f;
    hi = -3.4e38f;
    for (int k = 0; k < 8; ++k) {
        Vector c((k & 1) ? mx.x : mn.x, (k & 2) ? mx.y : mn.y, (k & 4) ? mx.z : mn.z);
        float s = p.SignedDistance(c);
        lo = std::fmin(lo, s);
        hi = std::fmax(hi, s);
    }
}

TEST(Box, ClassifyAgainstPlanesMatchesCornerReference) {
    // A box touching a plane from the front straddles.
    Plane touching(1, 0, 0, 0);
    EXPECT_EQ(ClassifyBoxAgainstPlanes(&touching, 1, Vector(0, 0, 0), Vector(1, 1, 1)), 0);
    EXPECT_EQ(ClassifyBoxAgainstPlanes(nullptr, 0, Vector(0, 0, 0), Vector(1, 1, 1)), 1);
    EXPECT_FALSE(BoxOutsideAnyPlane(nullptr, 0, Vector(0, 0, 0), Vector(1, 1, 1)));

    GeometryRng rng(31);
    int outcomes[3] = {0, 0, 0};
    for (int iter = 0; iter < 5000; ++iter) {
        Plane planes[4];
        int count = 1 + iter % 4;
        for (int i = 0; i < count; ++i) planes[i] = Plane::FromNormalAndPoint(rng.Direction(), rng.Point(3));
        Vector a = rng.Point(4), b = rng.Point(4);
        Vector mn = Vector::Min(a, b), mx = Vector::Max(a, b);

        int expected = 1;
        bool outside = false;
        bool undecided = false;
        for (int i = 0; i < count; ++i) {
            float lo, hi;
            CornerRange(planes[i], mn, mx, lo, hi);
            if (std::fabs(lo) < 1e-4f || std::fabs(hi) < 1e-4f) undecided = true;
            if (hi < 0) expected = -1;
            else if (lo <= 0 && expected == 1) expected = 0;
            if (hi < -1e-4f * std::fmax(1.0f, planes[i].GetD())) outside = true;
            if (std::fabs(hi + 1e-4f * std::fmax(1.0f, planes[i].GetD())) < 1e-4f) undecided = true;
        }
        if (undecided) continue;
        int got = ClassifyBoxAgainstPlanes(planes, count, mn, mx);
        ASSERT_EQ(got, expected) << iter;
        ASSERT_EQ(BoxOutsideAnyPlane(planes, count, mn, mx), outside) << iter;
        outcomes[got + 1]++;
    }
    EXPECT_GT(outcomes[0], 500);
    EXPECT_GT(outcomes[1], 500);
    EXPECT_GT(outcomes[2], 100);
}

// ---------------------------------------------------------------- oriented boxes

TEST(OrientedBox, CornerOrder) {
    OrientedBox box;
    box.halfExtents = Vector(1, 2, 3);
    box.transform = Matrix44::MakeTranslation(Vector(10, 20, 30));
    Array<Vector> corners;
    box.GetCorners(corners);
    ASSERT_EQ(corners.Size(), 8u);
    for (int k = 0; k < 8; ++k) {
        Vector expected(10 + ((k & 1) ? 1 : -1), 20 + ((k & 2) ? 2 : -2), 30 + ((k & 4) ? 3 : -3));
        EXPECT_TRUE(GeometryNear3(corners[size_t(k)], expected, 1e-6f)) << k;
    }
}

TEST(OrientedBox, PointInsideMatchesLocalCoordinates) {
    GeometryRng rng(17);
    for (int iter = 0; iter < 200; ++iter) {
        OrientedBox box;
        box.halfExtents = Vector(rng.Uniform(0.2f, 3), rng.Uniform(0.2f, 3), rng.Uniform(0.2f, 3));
        box.transform = rng.RigidTransform(10);
        for (int k = 0; k < 20; ++k) {
            Vector local = rng.Point(4);
            Vector world = Matrix44::TransformCoord(box.transform, local);
            bool inside = true, undecided = false;
            for (int i = 0; i < 3; ++i) {
                float slack = box.halfExtents[i] - std::fabs(local[i]);
                if (std::fabs(slack) < 1e-3f) undecided = true;
                if (slack < 0) inside = false;
            }
            if (undecided) continue;
            EXPECT_EQ(PointInOrientedBox(box, world), inside);
        }
    }
}

// Exact reference for two oriented boxes: a point of one inside the other, or
// an edge of one crossing a face of the other.
bool ReferenceBoxesOverlap(const OrientedBox& a, const OrientedBox& b) {
    auto check = [](const OrientedBox& p, const OrientedBox& q) {
        Vector corners[8];
        p.GetCorners(corners);
        Matrix44 inv;
        Matrix44::InverseOrthonormal(q.transform, inv);
        Box local(-q.halfExtents, q.halfExtents);
        static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (const auto& e : edges) {
            Vector s = Matrix44::TransformCoord(inv, corners[e[0]]);
            Vector t = Matrix44::TransformCoord(inv, corners[e[1]]);
            s.w = t.w = 0;
            float param;
            if (local.SegmentEntry(s, t, param)) return true;
        }
        return false;
    };
    return check(a, b) || check(b, a);
}

TEST(OrientedBox, RandomOverlapAgainstEdgeReference) {
    GeometryRng rng(99);
    int overlaps = 0, separate = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        OrientedBox a, b;
        a.halfExtents = Vector(rng.Uniform(0.2f, 2), rng.Uniform(0.2f, 2), rng.Uniform(0.2f, 2));
        b.halfExtents = Vector(rng.Uniform(0.2f, 2), rng.Uniform(0.2f, 2), rng.Uniform(0.2f, 2));
        a.transform = rng.RigidTransform(3);
        b.transform = rng.RigidTransform(3);
        // Decide only cases that keep their answer when both boxes grow or
        // shrink a little.
        OrientedBox aGrown = a, bGrown = b, aShrunk = a, bShrunk = b;
        Vector margin(0.01f, 0.01f, 0.01f);
        aGrown.halfExtents += margin;
        bGrown.halfExtents += margin;
        aShrunk.halfExtents -= margin;
        bShrunk.halfExtents -= margin;
        bool grown = ReferenceBoxesOverlap(aGrown, bGrown);
        bool shrunk = ReferenceBoxesOverlap(aShrunk, bShrunk);
        if (grown != shrunk) continue;
        ASSERT_EQ(OrientedBoxesOverlap(a, b), grown) << iter;
        (grown ? overlaps : separate)++;
    }
    EXPECT_GT(overlaps, 300);
    EXPECT_GT(separate, 300);
}

// ---------------------------------------------------------------- plane rectangles

TEST(PlaneRect, DefaultAndOppositeCorner) {
    PlaneRect rect;
    EXPECT_EQ(rect.mExtent, Vector(0, 0, 0, 0));
    EXPECT_EQ(rect.mUp, Vector(0, 1, 0, 0));
    EXPECT_EQ(rect.mCenter, Vector(0, 0, 0, 0));
    EXPECT_EQ(rect.mPlane, Plane(1, 0, 0, 0));

    PlaneRect r(Vector(1, 2, 3), Vector(2, 4, 3), Vector(0, 1, 0), Vector(0, 0, -1), false);
    Vector opposite;
    PlaneRect::GetOppositeCorner(r, opposite);
    EXPECT_TRUE(GeometryNear3(opposite, Vector(0, 0, 3), 1e-6f));
    EXPECT_NEAR(r.mPlane.SignedDistance(r.mCenter), 0.0f, 1e-6f);
}

TEST(PlaneRect, LocalExtentUsesTheRectangleFrame) {
    // Facing -Z (normal (0, 0, -1)), up +Y: the frame looks towards +Z, so its
    // right axis is +X.
    PlaneRect r(Vector(5, 0, 0), Vector(2, 1, 0), Vector(0, 1, 0), Vector(0, 0, -1), true);
    EXPECT_TRUE(GeometryNear3(r.mExtent, Vector(7, 1, 0), 1e-6f));
    EXPECT_TRUE(GeometryNear3(r.GetOppositeCorner(), Vector(3, -1, 0), 1e-6f));
}

TEST(PlaneRect, IntersectMovement) {
    // A 4 x 2 rectangle at z = 0 facing -Z; corners (7, 1, 0) and (3, -1, 0).
    PlaneRect r(Vector(5, 0, 0), Vector(2, 1, 0), Vector(0, 1, 0), Vector(0, 0, -1), true);
    struct Case {
        Vector point, direction;
        bool hit;
        Vector where;
    };
    const Case cases[] = {
        {Vector(5, 0, -3), Vector(0, 0, 1), true, Vector(5, 0, 0)},
        {Vector(6.5f, 0.5f, -3), Vector(0, 0, 2), true, Vector(6.5f, 0.5f, 0)},
        {Vector(8, 0, -3), Vector(0, 0, 1), false, Vector()},       // beside the rectangle
        {Vector(5, 1.5f, -3), Vector(0, 0, 1), false, Vector()},    // above it
        {Vector(5, 0, -3), Vector(0, 0, -1), false, Vector()},      // moving away
        {Vector(5, 0, 3), Vector(0, 0, -1), false, Vector()},       // behind it
        {Vector(5, 0, 0), Vector(1, 0, 0), true, Vector(5, 0, 0)},  // at the centre
        {Vector(7, 1, -3), Vector(0, 0, 1), true, Vector(7, 1, 0)}, // onto the corner
    };
    for (const Case& c : cases) {
        Vector hit;
        bool ok = r.IntersectMovement(c.point, c.direction, hit);
        EXPECT_EQ(ok, c.hit) << c.point.x << " " << c.point.y << " " << c.point.z;
        if (ok && c.hit) {
            EXPECT_TRUE(GeometryNear3(hit, c.where, 1e-5f));
        }
    }
}
