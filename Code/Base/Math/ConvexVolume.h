#pragma once
// ConvexVolume: a convex region given as an intersection of half-spaces
// (camera and portal frustums, the region between two polygons, a box). Plane
// normals point inwards: a point is inside when its signed distance is
// non-negative for every plane. The volume answers culling questions about
// boxes, polygons and other volumes, clips lines, segments and polygons, lists
// its edges and keeps a cached axis-aligned bounding box computed on demand
// with a small linear-programming solver.
//
// Plane kinds: 0 side plane, 1 near plane (a portal polygon or a camera's
// near plane), 2 far plane or box face. Near planes are tested but never cut
// polygons.
#include "Base/InlineArray.h"
#include "Base/Math/ConvexPolygon.h"
#include "Base/Math/Geometry.h"

enum ConvexPlaneKind : int32 {
    kConvexPlaneSide = 0,
    kConvexPlaneNear = 1,
    kConvexPlaneFar = 2,
};

enum ConvexBoundsType : int32 {
    kConvexBoundsEmpty = 0,      // the planes enclose nothing
    kConvexBoundsFinite = 1,     // mBounds is a finite box around the volume
    kConvexBoundsUnbounded = 2,  // treated as unbounded (mBounds is the +-2000 box)
};

class ConvexVolume {
public:
    // Volumes larger than this box are clipped to it by the bounds computation.
    static constexpr float kLimit = 2000.0f;
    static Box LimitsBox() {
        return Box(Vector(-kLimit, -kLimit, -kLimit, 0.0f), Vector(kLimit, kLimit, kLimit, 0.0f));
    }

    bool mBoundsAreCurrent = false;
    int32 mBoundsType = kConvexBoundsUnbounded;
    Box mBounds = Box::Empty();
    InlineArray<Plane, 16> mPlanes;
    InlineArray<int32, 16> mPlaneTypes;

    ConvexVolume() = default;
    ConvexVolume(const ConvexVolume& o);
    ConvexVolume& operator=(const ConvexVolume& o);
    // Six kind-2 planes facing into the box (+X through mMin, -X through
    // mMax, then Y and Z). An inverted box leaves the volume without planes.
    explicit ConvexVolume(const Box& box);
    // The frustum from eye through polygon: a near plane 0.01 beyond the
    // polygon on the side away from the eye and one side plane per edge.
    ConvexVolume(const Vector& eye, const ConvexPolygon& polygon);

    // The six planes of a row-vector view-projection matrix whose clip space
    // has x, y in [-w, w] and z in [0, w]: near, left, right, top, bottom, far.
    void SetFromMatrix(const Matrix44& m);
    // mBounds = TransformBoxBounds(m, clip box (-1, -1, 0)..(1, 1, 1)); the
    // planes are not touched.
    void SetBoundsFromMatrix(const Matrix44& m);
    // The region between two polygons; false when no plane could be made.
    bool SetBetweenPolygons(const ConvexPolygon& a, const ConvexPolygon& b);

    void AddPlane(const Plane& plane, int32 kind);
    // Adds plane (kind 0) unless an existing plane is within epsilon of it on
    // all four lanes.
    void AddPlaneUnique(const Plane& plane, float epsilon);
    // Both arrays to n planes (new planes zero, new kinds 0).
    void Resize(uint32 n);
    void Reserve(uint32 n);
    void Clear();
    uint32 GetNumPlanes() const { return uint32(mPlanes.Size()); }

    // Queries; those marked (prepares) first bring the cached bounds up to date.
    bool IntersectsBox(const Box& box);    // (prepares)
    int32 ClassifyBox(const Box& box);     // (prepares) 1 inside, 0 straddling, -1 outside
    // True unless some plane has p behind it by at least tolerance.
    bool ContainsPoint(const Vector& p, float tolerance) const;
    bool ContainsPolygon(const ConvexPolygon& polygon, float tolerance) const;
    bool IntersectsPolygon(const ConvexPolygon& polygon);  // (prepares)
    // Whether some point of the polygon (shrunk by inflate when positive) inside
    // box lies in the volume. (prepares)
    bool IntersectsPolygonInBox(const Box& box, const ConvexPolygon& polygon, float inflate);
    bool IntersectsVolume(ConvexVolume& other, const Box& limitsBox);  // (prepares both)
    bool IntersectsVolumeUnbounded(const ConvexVolume& other) const;

    // The part of the line inside the volume; planes parallel to the line
    // reject it when it lies behind them by at least tolerance.
    bool ClipLine(Segment& out, const Line& line, float tolerance) const;
    bool ClipSegment(Segment& out, const Segment& segment) const;
    // 0 outside, 1 entirely inside (out = in), 2 clipped (out.mPlane not
    // recomputed). crossesNear reports that a near plane cuts the polygon.
    int32 ClipPolygon(ConvexPolygon& out, const ConvexPolygon& in, bool& crossesNear) const;
    // As ClipPolygon; a clipped result is cleaned and its plane recomputed:
    // 0 degenerate, 2 convex, 3 not convex. 1 without writing out for a
    // volume without planes.
    int32 ClipPolygonAndValidate(ConvexPolygon& out, const ConvexPolygon& in, bool& crossesNear) const;

    // Every edge of the volume once (end points compared within 0.001).
    template <class ArrayT>
    void GetEdges(ArrayT& out, float tolerance) const;
    // The nearest crossing of the viewing direction of matrix (row 2 of its
    // inverse) from origin with a side plane; false (and a point FLT_MAX away)
    // when no side plane crosses it.
    bool GetNearestPlaneHit(Vector& out, const Matrix44& matrix, const Vector& origin) const;

    void Prepare();
    // The bounds of the region of planes inside limits; false when it is empty.
    static bool ComputeBounds(const Box& limits, const Plane* planes, int32 count, Box& out);
    // Whether some point inside limits satisfies every plane.
    static bool IsFeasible(const Box& limits, const Plane* planes, int32 count);
    // Whether some point of plane inside limits satisfies every constraint.
    static bool IsFeasibleOnPlane(const Box& limits, const Plane* constraints, int32 count, const Plane& plane);

private:
    // Segment-end comparison used by GetEdges.
    static bool SameEdge(const Segment& a, const Segment& b);
    // Edge candidates of plane pair (i, j); false when there is none.
    bool EdgeOfPlanes(uint32 i, uint32 j, float tolerance, Segment& out) const;
    void PrepareIfNeeded() {
        if (!mBoundsAreCurrent) Prepare();
    }
};

template <class ArrayT>
void ConvexVolume::GetEdges(ArrayT& out, float tolerance) const {
    out.Resize(0);
    const uint32 n = GetNumPlanes();
    if (n < 2) return;
    for (uint32 i = 0; i < n; ++i) {
        for (uint32 j = i + 1; j < n; ++j) {
            Segment edge;
            if (!EdgeOfPlanes(i, j, tolerance, edge)) continue;
            bool known = false;
            for (size_t k = 0; k < out.Size() && !known; ++k) known = SameEdge(out[k], edge);
            if (!known) out.PushBack(edge);
        }
    }
}
