#pragma once
// ConvexPolygon: a planar polygon of at most 16 vertices, wound
// counter-clockwise when seen from the side its plane's normal points to (so
// Plane::FromPoints(v[0], v[1], v[2]) reproduces mPlane and, for each edge,
// mPlane.normal x (v[i+1] - v[i]) points into the polygon). It is clipped by
// planes and convex volumes, merged with neighbours, transformed, measured and
// tested for convexity. ConvexPolygonD is its double-precision copy.
//
// TriangulatePolygon splits an arbitrary simple planar polygon into triangles.
#include "Base/Math/Geometry.h"

template <typename T>
class Array;

struct ConvexPolygon {
    static constexpr uint32 kMaxVertices = 16;

    Plane mPlane;
    Vector mVertices[kMaxVertices];
    uint32 mNumVertices = 0;

    ConvexPolygon() = default;
    // Copying moves the plane and the used vertices only.
    ConvexPolygon(const ConvexPolygon& o);
    ConvexPolygon& operator=(const ConvexPolygon& o);

    Vector& operator[](uint32 i) { return mVertices[i]; }
    const Vector& operator[](uint32 i) const { return mVertices[i]; }
    uint32 GetNumVertices() const { return mNumVertices; }

    // Appends a vertex; false (unchanged) when the polygon is full.
    bool AddVertex(const Vector& p);

    // mPlane = Plane::FromPoints(v[0], v[1], v[2]).
    void UpdatePlane();
    // The same through Plane::TryFromPoints; false when v[0..2] span no plane.
    bool TryUpdatePlane();

    // Unsigned fan area; 0 for fewer than 3 vertices.
    float GetArea() const;
    // Lane-wise min and max over the vertices, starting from v[0].
    void GetBounds(Box& out) const;
    // The mean of the vertices (non-finite for an empty polygon).
    void GetCentroid(Vector& out) const;

    // Planar within 0.001 of mPlane and convex (within 0.001) with the
    // counter-clockwise winding.
    bool IsConvex() const;
    // Fewer than 3 vertices, or some vertex collinear with its neighbours.
    bool IsDegenerate() const;
    // Drops duplicate (within 0.001) and collinear vertices; stops once fewer
    // than 3 remain.
    void RemoveDegenerateVertices();

    // Every vertex by Matrix44::TransformCoord, the plane by Plane::Transform.
    void Transform(const Matrix44& m);
    // Plane negated and vertex order reversed (the old last vertex is v[0]).
    void Flip();
    // Some vertex equals p within 1e-6 relative on x, y and z.
    bool HasVertexNear(const Vector& p) const;
    // Inserts p at index; false (unchanged) when the polygon would exceed 15
    // vertices.
    bool InsertVertex(uint32 index, const Vector& p);

    // Keeps the front side (dot3(n, v) >= d) of source in dest. Returns 0 when
    // nothing usable is left, 1 when no vertex was removed, 2 when clipped.
    // dest.mPlane is not written. A clip whose result, after the degenerate
    // vertices are dropped, would need more than 16 vertices is refused with 0
    // and dest left empty. dest may alias source.
    static int32 ClipByPlane(const ConvexPolygon& source, const Plane& plane, ConvexPolygon& dest);

    // Merges b into a when they are coplanar and share an edge; with
    // removeCollinear, vertices closer than tolerance to the line of their
    // neighbours are dropped. False (a unchanged) when the result is not a
    // convex polygon.
    static bool Merge(ConvexPolygon& a, const ConvexPolygon& b, bool removeCollinear, float tolerance);
};

// Counts polygon vertices with signed distance > 0.001 (front), < -0.001
// (back) and the rest (on).
void ClassifyPolygonAgainstPlane(const ConvexPolygon& polygon, int32& back, int32& front, const Plane& plane,
                                 int32& on);

struct ConvexPolygonD {
    double plane[4] = {0, 0, 0, 0};
    double vertices[ConvexPolygon::kMaxVertices][4] = {};
    int32 count = 0;

    ConvexPolygonD() = default;
    ConvexPolygonD(const ConvexPolygonD& o);
    ConvexPolygonD& operator=(const ConvexPolygonD& o);
    explicit ConvexPolygonD(const ConvexPolygon& p);
};

// Triangulates the simple planar polygon vertices[0..count) by ear clipping.
// indices receives one index triple per triangle (at most count - 2), plane
// the polygon's plane. Every triangle winds counter-clockwise about the plane
// normal. The plane comes from the most nearly right-angled corner whose two
// edges keep every vertex on their inner side, or, when no corner does, from
// the area-weighted normal of the outline. Returns the number of triangles; 0
// when no plane could be found (fewer than 3 vertices, all collinear). A
// polygon that is not simple ends early with the triangles found so far.
int32 TriangulatePolygon(Array<int32>& indices, Plane& plane, const Vector* vertices, int32 count);
