#pragma once
// Geometry primitives: planes, segments, rays and lines, axis-aligned and
// oriented boxes, bounded plane rectangles, with the distance, containment and
// intersection tests built on them. Everything here is a plain value record or
// a free function; nothing allocates and nothing throws. Failure is reported
// through a bool result or a small integer classification.
//
// Rays given to the sphere, box and capsule tests are expressed in the
// primitive's local space: the origin is relative to the primitive's centre and
// the direction need not be unit length.
#include <cfloat>

#include "Base/Math/Matrix.h"
#include "Base/Math/Vector.h"

// A plane as one Vector: x, y, z hold the normal and w holds d. The signed
// distance of p is dot3(normal, p) - d; the side with non-negative distance is
// the front. Convex volumes keep their normals pointing inwards (front means
// inside). Planes built here have unit normals unless stated.
struct Plane {
    Vector v;

    constexpr Plane() = default;
    constexpr explicit Plane(const Vector& value) : v(value) {}
    constexpr Plane(const Vector& normal, float d) : v(normal.x, normal.y, normal.z, d) {}
    constexpr Plane(float nx, float ny, float nz, float d) : v(nx, ny, nz, d) {}

    Vector GetNormal() const { return Vector(v.x, v.y, v.z, 0.0f); }
    float GetD() const { return v.w; }

    // dot3(normal, p) - d
    float SignedDistance(const Vector& p) const { return v.x * p.x + v.y * p.y + v.z * p.z - v.w; }

    // All four lanes negated: the same plane facing the other way.
    Plane operator-() const { return Plane(-v); }
    bool operator==(const Plane& o) const { return v == o.v; }

    // normal = normalise((b - a) x (c - a)) (right-hand rule over a -> b -> c),
    // d = dot3(a, normal). No degeneracy check.
    static Plane FromPoints(const Vector& a, const Vector& b, const Vector& c);
    // The normal is normalised without a zero check; d = dot3(p, normal).
    static Plane FromNormalAndPoint(const Vector& normal, const Vector& p);
    // As FromPoints with the safe normalisation; false (out untouched) when
    // the three points do not span a plane.
    static bool TryFromPoints(Plane& out, const Vector& a, const Vector& b, const Vector& c);
    // The point n*d by TransformCoord, the normal by TransformNormal, then
    // FromNormalAndPoint. out may alias plane.
    static void Transform(const Matrix44& m, Plane& out, const Plane& plane);
    // out = p - signedDistance(p) * n
    static void ProjectPoint(const Plane& plane, Vector& out, const Vector& p);
};
static_assert(sizeof(Plane) == 16, "Plane is one Vector");

// Normal and d nearly equal: on all four lanes abs(a - b) <= 1e-6 * max(abs a,
// abs b, 1).
bool PlanesNearlyEqual(const Plane& a, const Plane& b);

// True when p lies behind the plane by more than 1e-4 * max(1, d). The
// tolerance scales with d itself (a negative d gives the minimum 1e-4).
bool PointBehindPlane(const Plane& plane, const Vector& p);

struct Ray {
    Vector origin;
    Vector direction;
};

struct Line {
    Vector point;
    Vector direction;  // unit length when produced here
};

// A segment with its unit direction and length precomputed. There is no
// zero-length check: a degenerate segment has a non-finite direction and
// length 0.
struct Segment {
    Vector start;
    Vector end;
    Vector direction;
    float length = 0.0f;

    Segment() = default;
    Segment(const Vector& s, const Vector& e);

    // Distance from p to the nearest point of the segment.
    float DistanceToPoint(const Vector& p) const;
};

// Parameter t of the projection of p on the segment's line (0 at start, 1 at
// end), not clamped; 0 when the segment is shorter than 1e-6.
float SegmentProjectParam(const Segment& segment, const Vector& p);

// Closest points of two infinite lines through the segments' end points:
// pointA = a.start + sA * (a.end - a.start), pointB likewise with tB. False
// when either segment is (nearly) a point or the lines are parallel
// (abs(denominator) < epsilon). sA and tB are not clamped.
bool ClosestPointsOfLines(const Segment& a, const Segment& b, float& sA, float& tB, Vector& pointA,
                          Vector& pointB, float epsilon);
// True when the segments meet (end points included): point is the midpoint of
// the two closest points.
bool SegmentsIntersect(const Segment& a, const Segment& b, Vector& point);
// Crossing points of two circles in 2D; false when they do not meet. Two
// concentric circles (including identical ones) never give points.
bool IntersectCircles2D(float x1, float y1, float r1, float x2, float y2, float r2, float& ax, float& ay,
                        float& bx, float& by);

// Planes and rays.
// The whole line counts (the sign of t is not tested); false when the
// direction is parallel to the plane (abs(dot) <= 1e-6).
bool IntersectRayPlane(const Ray& ray, const Plane& plane, Vector& out);
// The common line of two planes; false when they are parallel.
bool IntersectPlanes(const Plane& a, const Plane& b, Line& out);
// The common point of three planes (w = 1); false when there is none.
bool IntersectThreePlanes(const Plane& a, const Plane& b, const Plane& c, Vector& out);

// Spheres, boxes and capsules against rays in local space.
// Near crossing point of the line with the sphere; false when it misses or
// when the near parameter exceeds maxT. The parameter may be negative.
bool IntersectRaySphere(float radius, const Vector& origin, const Vector& direction, float maxT, Vector& out);
bool IntersectLineSphere(float radius, const Vector& origin, const Vector& direction, Vector& nearPoint,
                         Vector& farPoint);
// Box centred on the origin with half sizes (sizeX/2, sizeY/2, sizeZ/2): note
// that the z size comes first. Hit when the entry point lies closer than
// maxDistance to the origin.
bool IntersectRayBox(float sizeZ, float sizeX, float sizeY, const Vector& origin, const Vector& direction,
                     float maxDistance, Vector& out);
// Upright capsule along Y: height is the length of the middle part.
bool IntersectRayCapsule(float radius, float height, const Vector& origin, const Vector& direction,
                         float maxDistance, Vector& out);

// Axis-aligned box.
struct Box {
    Vector mMin;
    Vector mMax;

    Box() = default;
    Box(const Vector& mn, const Vector& mx) : mMin(mn), mMax(mx) {}

    // FLT_MAX minima and -FLT_MAX maxima on all four lanes: the start of a
    // min/max accumulation.
    static Box Empty() {
        return Box(Vector(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX),
                   Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX));
    }

    Vector GetCenter() const { return (mMin + mMax) * 0.5f; }       // all four lanes
    Vector GetHalfExtents() const { return (mMax - mMin) * 0.5f; }  // all four lanes

    // mMin <= p <= mMax on x, y and z (inclusive).
    bool Contains(const Vector& p) const;
    // Smallest distance from an inside point to the six faces; -FLT_MAX when
    // p is outside.
    float DistanceToSurface(const Vector& p) const;
    // Lane-wise min/max with every point of [first, last).
    void ExtendByPoints(const Vector* first, const Vector* last);
    void ExtendByPoint(const Vector& p) {
        mMin = Vector::Min(mMin, p);
        mMax = Vector::Max(mMax, p);
    }

    // Slab test of the infinite line origin + t*direction. Grazing contacts
    // (entry equals exit) are misses. The entry parameter may be negative.
    bool IntersectLine(Vector& entry, Vector& exit, const Vector& origin, const Vector& direction) const;
    // Parameter in [0, 1] where the segment start -> end enters the box (0
    // when the start is inside); false when it misses.
    bool SegmentEntry(const Vector& start, const Vector& end, float& t) const;

    // -1 when the boxes do not overlap on x, y and z (touching counts as
    // overlap), 1 when bounds contains box, 0 otherwise.
    static int32 Classify(const Box& bounds, const Box& box);
    // out = the overlap of a and b and true when it is non-empty; otherwise
    // out = the empty box and false.
    static bool Intersection(const Box& a, Box& out, const Box& b);
    // Overlap on x, y and z (touching counts).
    static bool Overlap(const Box& a, const Box& b);
};

// Bounds of the eight corners of box transformed by m (with the division by
// w): with a projection matrix, the bounds of the projected corners.
void TransformBoxBounds(const Matrix44& m, Box& out, const Box& box);
// +1 when the box is entirely in front of every plane (also for no planes),
// -1 when it is entirely behind one, 0 when it straddles.
int32 ClassifyBoxAgainstPlanes(const Plane* planes, int32 count, const Vector& mMin, const Vector& mMax);
// True when the box lies entirely behind at least one plane.
bool BoxOutsideAnyPlane(const Plane* planes, int32 count, const Vector& mMin, const Vector& mMax);

// A box of the given half sizes centred on the origin of the transform's local
// space: rows 0-2 of the transform are the box axes, row 3 its centre.
struct OrientedBox {
    Vector halfExtents;
    Matrix44 transform;

    // Corner k: bit 0 selects +X (set) or -X, bit 1 +Y or -Y, bit 2 +Z or -Z.
    void GetCorners(Vector out[8]) const;
    template <class ArrayT>
    void GetCorners(ArrayT& out) const {
        out.Resize(8);
        GetCorners(&out[0]);
    }
};

bool PointInOrientedBox(const OrientedBox& box, const Vector& p);
// Separating-axis test over the 15 candidate axes.
bool OrientedBoxesOverlap(const OrientedBox& a, const OrientedBox& b);

// A rectangle on a plane: mCenter is its centre, mExtent one corner (a world
// position), the opposite corner 2*mCenter - mExtent; mUp is the in-plane up
// axis and mPlane the plane through mCenter.
struct PlaneRect {
    Vector mExtent;
    Vector mUp;
    Vector mCenter;
    Plane mPlane;

    // mExtent = 0, mUp = +Y, mCenter = 0, mPlane = normal +X through the origin.
    PlaneRect();
    // When extentIsLocal, extent is (width, height, 0) in the rectangle's own
    // frame (looking towards -normal with up as the hint) and mExtent becomes
    // center + that vector; otherwise it is taken as the corner itself.
    PlaneRect(const Vector& center, const Vector& extent, const Vector& up, const Vector& normal,
              bool extentIsLocal);

    Vector GetOppositeCorner() const { return mCenter * 2.0f - mExtent; }
    static void GetOppositeCorner(const PlaneRect& rect, Vector& out) { out = rect.GetOppositeCorner(); }

    // Where a point in front of the rectangle, moving along direction towards
    // its back, crosses the rectangle; false when it does not.
    bool IntersectMovement(const Vector& point, const Vector& direction, Vector& hit) const;
};
