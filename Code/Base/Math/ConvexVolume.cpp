#include "Base/Math/ConvexVolume.h"

#include <cmath>

namespace {

using PlaneList = InlineArray<Plane, 48>;

// A small linear program: minimise dot3(dir, p) subject to planes (a point
// satisfies a plane unless PointBehindPlane). Slots 0-5 hold the limits-box
// faces, slots 0-2 being the faces that are best for dir; the user planes
// follow from slot 6. Constraints are added one at a time in stored order; a
// violated constraint moves the optimum onto its plane (2-D step), and a
// violated constraint inside the 2-D step moves it onto a line (1-D step).
// Deterministic: ties go to the first candidate found.
class LinearProgram {
public:
    LinearProgram(const Box& limits, const Vector& dir) : mDir(dir) {
        mPlanes.Resize(6);
        for (int i = 0; i < 3; ++i) {
            Vector axis(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0.0f);
            Plane lower(axis, limits.mMin[i]);
            Plane upper(-axis, -limits.mMax[i]);
            if (dir[i] >= 0.0f) {
                mPlanes[size_t(i)] = lower;
                mPlanes[size_t(i + 3)] = upper;
            } else {
                mPlanes[size_t(i)] = upper;
                mPlanes[size_t(i + 3)] = lower;
            }
        }
    }

    void Add(const Plane* planes, int32 count) {
        for (int32 i = 0; i < count; ++i) mPlanes.PushBack(planes[i]);
    }
    void Add(const Plane& plane) { mPlanes.PushBack(plane); }
    int32 Count() const { return int32(mPlanes.Size()); }

    bool Solve(Vector& p) const {
        if (!IntersectThreePlanes(mPlanes[0], mPlanes[1], mPlanes[2], p)) return false;
        const int32 n = Count();
        for (int32 k = 6; k < n; ++k) {
            if (PointBehindPlane(mPlanes[size_t(k)], p) && !SolveOnPlane(k, p)) return false;
        }
        return true;
    }

    // Best point on plane k satisfying every constraint before k.
    bool SolveOnPlane(int32 k, Vector& p) const {
        static const int32 kPairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
        const Plane& pk = mPlanes[size_t(k)];
        bool found = false;
        float best = 0.0f;
        for (const auto& pair : kPairs) {
            Vector x;
            if (!IntersectThreePlanes(pk, mPlanes[size_t(pair[0])], mPlanes[size_t(pair[1])], x)) continue;
            if (PointBehindPlane(mPlanes[size_t(pair[2])], x)) continue;
            float value = Dot3(mDir, x);
            if (!found || value < best) {
                found = true;
                best = value;
                p = x;
            }
        }
        if (!found) return false;
        for (int32 g = 3; g < k; ++g) {
            if (PointBehindPlane(mPlanes[size_t(g)], p) && !SolveOnLine(k, g, p)) return false;
        }
        return true;
    }

    // Best point on the line of planes k and g satisfying every constraint
    // before g.
    bool SolveOnLine(int32 k, int32 g, Vector& p) const {
        const Plane& pk = mPlanes[size_t(k)];
        const Plane& pg = mPlanes[size_t(g)];
        bool found = false;
        float best = 0.0f;
        for (int32 j = 0; j < g; ++j) {
            Vector x;
            if (!IntersectThreePlanes(mPlanes[size_t(j)], pk, pg, x)) continue;
            bool ok = true;
            for (int32 m = 0; m < g && ok; ++m) {
                if (m != j && PointBehindPlane(mPlanes[size_t(m)], x)) ok = false;
            }
            if (!ok) continue;
            float value = Dot3(mDir, x);
            if (!found || value < best) {
                found = true;
                best = value;
                p = x;
            }
        }
        return found;
    }

private:
    Vector mDir;
    PlaneList mPlanes;
};

bool Solve(const Box& limits, const Vector& dir, const Plane* planes, int32 count, Vector& p) {
    LinearProgram lp(limits, dir);
    lp.Add(planes, count);
    return lp.Solve(p);
}

}  // namespace

// ---------------------------------------------------------------- construction

ConvexVolume::ConvexVolume(const ConvexVolume& o)
    : mBoundsAreCurrent(o.mBoundsAreCurrent),
      mBoundsType(o.mBoundsType),
      mBounds(o.mBounds),
      mPlanes(o.mPlanes),
      mPlaneTypes(o.mPlaneTypes) {}

ConvexVolume& ConvexVolume::operator=(const ConvexVolume& o) {
    if (this == &o) return *this;
    mPlanes = o.mPlanes;
    mPlaneTypes = o.mPlaneTypes;
    mBoundsAreCurrent = o.mBoundsAreCurrent;
    mBoundsType = o.mBoundsType;
    mBounds = o.mBounds;
    return *this;
}

ConvexVolume::ConvexVolume(const Box& box) {
    if (box.mMin.x > box.mMax.x || box.mMin.y > box.mMax.y || box.mMin.z > box.mMax.z) return;
    Reserve(6);
    for (int i = 0; i < 3; ++i) {
        Vector axis(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0.0f);
        AddPlane(Plane(axis, box.mMin[i]), kConvexPlaneFar);
        AddPlane(Plane(-axis, -box.mMax[i]), kConvexPlaneFar);
    }
    mBounds = box;
    mBoundsType = kConvexBoundsFinite;
    mBoundsAreCurrent = true;
}

ConvexVolume::ConvexVolume(const Vector& eye, const ConvexPolygon& polygon) {
    const uint32 n = polygon.mNumVertices;
    if (n < 3) return;
    Reserve(n + 1);
    const Vector* v = polygon.mVertices;
    Plane p = Plane::FromPoints(v[0], v[1], v[2]);
    bool reversed = false;
    if (p.SignedDistance(eye) > 0.0f) {
        p = -p;
        reversed = true;
    }
    Plane nearPlane = p;
    nearPlane.v.w += 0.01f;
    AddPlane(nearPlane, kConvexPlaneNear);
    for (uint32 i = 0; i < n; ++i) {
        const Vector& a = v[i];
        const Vector& b = v[(i + 1) % n];
        Plane side;
        bool ok = reversed ? Plane::TryFromPoints(side, b, a, eye) : Plane::TryFromPoints(side, a, b, eye);
        if (ok) AddPlane(side, kConvexPlaneSide);
    }
}

void ConvexVolume::SetFromMatrix(const Matrix44& m) {
    Clear();
    Reserve(6);
    auto column = [&](int c) { return Vector(m.At(0, c), m.At(1, c), m.At(2, c), m.At(3, c)); };
    auto add = [&](const Vector& q, int32 kind) {
        float len = q.Length();
        float inv = 1.0f / len;
        AddPlane(Plane(q.x * inv, q.y * inv, q.z * inv, -q.w * inv), kind);
    };
    const Vector c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
    add(c2, kConvexPlaneNear);
    add(c3 + c0, kConvexPlaneSide);
    add(c3 - c0, kConvexPlaneSide);
    add(c3 - c1, kConvexPlaneSide);
    add(c3 + c1, kConvexPlaneSide);
    add(c3 - c2, kConvexPlaneFar);
}

void ConvexVolume::SetBoundsFromMatrix(const Matrix44& m) {
    TransformBoxBounds(m, mBounds, Box(Vector(-1.0f, -1.0f, 0.0f, 0.0f), Vector(1.0f, 1.0f, 1.0f, 0.0f)));
    mBoundsType = kConvexBoundsFinite;
    mBoundsAreCurrent = true;
}

bool ConvexVolume::SetBetweenPolygons(const ConvexPolygon& a, const ConvexPolygon& b) {
    Clear();
    if (Dot3(a.mPlane.GetNormal(), b.mPlane.GetNormal()) < -0.001f) return false;
    if (PlanesNearlyEqual(a.mPlane, b.mPlane)) return false;
    if (a.mNumVertices == 0) return false;
    float largest = 0.0f;
    for (uint32 i = 0; i < a.mNumVertices; ++i) {
        for (uint32 j = 0; j < b.mNumVertices; ++j) {
            largest = MaxF(largest, Vector::Distance(a.mVertices[i], b.mVertices[j]));
        }
    }
    if (!(largest > 0.001f)) return false;

    bool added = false;
    const uint32 nb = b.mNumVertices;
    for (uint32 i = 0; i < a.mNumVertices; ++i) {
        const Vector& p = a.mVertices[i];
        for (uint32 c = 0; c < nb; ++c) {
            const Vector& e0 = b.mVertices[c];
            const Vector& e1 = b.mVertices[(c + 1) % nb];
            Vector normal = Vector::Cross(e0 - p, e1 - p);
            float len = normal.Length();
            if (!(len > 0.001f)) continue;
            normal = normal / len;
            Plane plane(normal, Dot3(normal, p));
            int32 back, front, on;
            ClassifyPolygonAgainstPlane(b, back, front, plane, on);
            if (on <= 1) continue;
            if (back > 0) plane = -plane;
            ClassifyPolygonAgainstPlane(a, back, front, plane, on);
            if (front == 0) {
                uint32 before = GetNumPlanes();
                AddPlaneUnique(plane, 1e-6f);
                added = added || GetNumPlanes() > before;
            }
        }
    }
    return added;
}

void ConvexVolume::AddPlane(const Plane& plane, int32 kind) {
    mPlanes.PushBack(plane);
    mPlaneTypes.PushBack(kind);
    mBoundsAreCurrent = false;
}

void ConvexVolume::AddPlaneUnique(const Plane& plane, float epsilon) {
    for (const Plane& existing : mPlanes) {
        if (std::fabs(existing.v.x - plane.v.x) < epsilon && std::fabs(existing.v.y - plane.v.y) < epsilon &&
            std::fabs(existing.v.z - plane.v.z) < epsilon && std::fabs(existing.v.w - plane.v.w) < epsilon) {
            return;
        }
    }
    AddPlane(plane, kConvexPlaneSide);
}

void ConvexVolume::Resize(uint32 n) {
    mPlanes.Resize(n);
    mPlaneTypes.Resize(n);
    mBoundsAreCurrent = false;
}

void ConvexVolume::Reserve(uint32 n) {
    mPlanes.Reserve(n);
    mPlaneTypes.Reserve(n);
}

void ConvexVolume::Clear() {
    mPlanes.Resize(0);
    mPlaneTypes.Resize(0);
    mBoundsAreCurrent = false;
}

// ---------------------------------------------------------------- bounds

void ConvexVolume::Prepare() {
    const int32 n = int32(mPlanes.Size());
    if (n <= 4) {
        // Too few planes to enclose anything finite: treat as unbounded and
        // redo this cheap step on every query.
        mBounds = LimitsBox();
        mBoundsType = kConvexBoundsUnbounded;
        return;
    }
    mBoundsType = kConvexBoundsEmpty;
    mBounds = Box::Empty();
    Box bounds;
    if (ComputeBounds(LimitsBox(), mPlanes.Data(), n, bounds)) {
        mBounds = bounds;
        mBoundsType = kConvexBoundsFinite;
    }
    mBoundsAreCurrent = true;
}

bool ConvexVolume::ComputeBounds(const Box& limits, const Plane* planes, int32 count, Box& out) {
    static const Vector kDirs[6] = {Vector(1, 0, 0, 0),  Vector(0, 1, 0, 0),  Vector(0, 0, 1, 0),
                                    Vector(-1, 0, 0, 0), Vector(0, -1, 0, 0), Vector(0, 0, -1, 0)};
    float lo[3], hi[3];
    for (int i = 0; i < 6; ++i) {
        Vector p;
        if (!Solve(limits, kDirs[i], planes, count, p)) return false;
        if (i < 3) {
            lo[i] = p[i];
        } else {
            hi[i - 3] = p[i - 3];
        }
    }
    if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return false;
    out = Box(Vector(lo[0], lo[1], lo[2], 0.0f), Vector(hi[0], hi[1], hi[2], 0.0f));
    return true;
}

bool ConvexVolume::IsFeasible(const Box& limits, const Plane* planes, int32 count) {
    Vector p;
    return Solve(limits, Vector(1, 0, 0, 0), planes, count, p);
}

bool ConvexVolume::IsFeasibleOnPlane(const Box& limits, const Plane* constraints, int32 count,
                                     const Plane& plane) {
    LinearProgram lp(limits, Vector(1, 0, 0, 0));
    lp.Add(constraints, count);
    lp.Add(plane);
    Vector p;
    return lp.SolveOnPlane(lp.Count() - 1, p);
}

// ---------------------------------------------------------------- queries

bool ConvexVolume::IntersectsBox(const Box& box) {
    PrepareIfNeeded();
    if (mBoundsType == kConvexBoundsEmpty) return false;
    if (mBoundsType == kConvexBoundsFinite && !Box::Overlap(box, mBounds)) return false;
    return !BoxOutsideAnyPlane(mPlanes.Data(), int32(mPlanes.Size()), box.mMin, box.mMax);
}

int32 ConvexVolume::ClassifyBox(const Box& box) {
    PrepareIfNeeded();
    if (mBoundsType == kConvexBoundsEmpty) return 0;
    if (mBoundsType == kConvexBoundsFinite) {
        int32 c = Box::Classify(mBounds, box);
        if (c < 0) return -1;
        if (c == 0) return BoxOutsideAnyPlane(mPlanes.Data(), int32(mPlanes.Size()), box.mMin, box.mMax) ? -1 : 0;
    }
    return ClassifyBoxAgainstPlanes(mPlanes.Data(), int32(mPlanes.Size()), box.mMin, box.mMax);
}

bool ConvexVolume::ContainsPoint(const Vector& p, float tolerance) const {
    for (const Plane& plane : mPlanes) {
        float q = plane.SignedDistance(p);
        if (q < 0.0f && std::fabs(q) >= tolerance) return false;
    }
    return true;
}

bool ConvexVolume::ContainsPolygon(const ConvexPolygon& polygon, float tolerance) const {
    if (polygon.mNumVertices == 0) return false;
    for (uint32 i = 0; i < polygon.mNumVertices; ++i) {
        if (!ContainsPoint(polygon.mVertices[i], tolerance)) return false;
    }
    return true;
}

bool ConvexVolume::IntersectsPolygon(const ConvexPolygon& polygon) {
    Box bounds = Box::Empty();
    bounds.ExtendByPoints(polygon.mVertices, polygon.mVertices + polygon.mNumVertices);
    return IntersectsPolygonInBox(bounds, polygon, 0.0f);
}

bool ConvexVolume::IntersectsPolygonInBox(const Box& box, const ConvexPolygon& polygon, float inflate) {
    const uint32 n = polygon.mNumVertices;
    if (n == 0) return false;
    PrepareIfNeeded();
    if (!Box::Overlap(box, mBounds)) return false;
    PlaneList constraints;
    constraints.Reserve(n + mPlanes.Size());
    const Vector normal = polygon.mPlane.GetNormal();
    for (uint32 i = 0; i < n; ++i) {
        const Vector& from = polygon.mVertices[(i + n - 1) % n];
        const Vector& to = polygon.mVertices[i];
        Vector edgeNormal = Vector::Cross(normal, to - from).GetNormalized();
        Plane edge(edgeNormal, Dot3(edgeNormal, from) + inflate);
        constraints.PushBack(edge);
    }
    for (const Plane& p : mPlanes) constraints.PushBack(p);
    return IsFeasibleOnPlane(box, constraints.Data(), int32(constraints.Size()), polygon.mPlane);
}

bool ConvexVolume::IntersectsVolume(ConvexVolume& other, const Box& limitsBox) {
    PrepareIfNeeded();
    other.PrepareIfNeeded();
    Box common;
    if (!Box::Intersection(mBounds, common, other.mBounds)) return false;
    if (!Box::Overlap(common, limitsBox)) return false;
    PlaneList planes;
    planes.Reserve(mPlanes.Size() + other.mPlanes.Size());
    for (const Plane& p : mPlanes) planes.PushBack(p);
    for (const Plane& p : other.mPlanes) planes.PushBack(p);
    return IsFeasible(limitsBox, planes.Data(), int32(planes.Size()));
}

bool ConvexVolume::IntersectsVolumeUnbounded(const ConvexVolume& other) const {
    PlaneList planes;
    planes.Reserve(mPlanes.Size() + other.mPlanes.Size());
    for (const Plane& p : mPlanes) planes.PushBack(p);
    for (const Plane& p : other.mPlanes) planes.PushBack(p);
    return IsFeasible(LimitsBox(), planes.Data(), int32(planes.Size()));
}

bool ConvexVolume::ClipLine(Segment& out, const Line& line, float tolerance) const {
    Vector d(line.direction.x, line.direction.y, line.direction.z, 0.0f);
    d = d.GetNormalized();
    float tmin = -FLT_MAX, tmax = FLT_MAX;
    for (const Plane& plane : mPlanes) {
        const float s = plane.SignedDistance(line.point);
        const float k = Dot3(plane.GetNormal(), d);
        if (std::fabs(k) <= 1e-6f) {
            if (s < 0.0f && std::fabs(s) >= tolerance) return false;
            continue;
        }
        const float t = -s / k;
        if (k > 0.0f) {
            tmin = MaxF(tmin, t);
        } else {
            tmax = MinF(tmax, t);
        }
        if (NearlyEqual(tmax, tmin, 1e-6f) || tmin > tmax) return false;
    }
    out = Segment(line.point + d * tmin, line.point + d * tmax);
    return true;
}

bool ConvexVolume::ClipSegment(Segment& out, const Segment& segment) const {
    const Vector origin = segment.start;
    Vector d(segment.direction.x, segment.direction.y, segment.direction.z, 0.0f);
    d = d.GetNormalized();
    float tmin = 0.0f, tmax = segment.length;
    for (const Plane& plane : mPlanes) {
        const float s = plane.SignedDistance(origin);
        const float k = Dot3(plane.GetNormal(), d);
        if (std::fabs(k) <= 1e-6f) {
            if (s < 0.0f && std::fabs(s) > 1e-6f * MaxF(std::fabs(s), 1.0f)) return false;
            continue;
        }
        const float t = -s / k;
        if (k > 0.0f) {
            tmin = MaxF(tmin, t);
        } else {
            tmax = MinF(tmax, t);
        }
        if (std::fabs(tmin - tmax) < 1e-5f || tmax < tmin) return false;
    }
    out = Segment(origin + d * tmin, origin + d * tmax);
    return true;
}

int32 ConvexVolume::ClipPolygon(ConvexPolygon& out, const ConvexPolygon& in, bool& crossesNear) const {
    crossesNear = false;
    const uint32 n = in.mNumVertices;
    const size_t planeCount = mPlanes.Size();
    bool allInside = true;
    for (size_t i = 0; i < planeCount; ++i) {
        uint32 passing = 0;
        for (uint32 k = 0; k < n; ++k) {
            if (mPlanes[i].SignedDistance(in.mVertices[k]) >= -1e-6f) ++passing;
        }
        if (passing == 0) return 0;
        if (passing < n) allInside = false;
    }
    if (allInside) {
        out = in;
        return 1;
    }

    ConvexPolygon scratchA, scratchB;
    size_t lastCutting = planeCount;  // index of the last plane that may cut
    for (size_t i = 0; i < planeCount; ++i) {
        if (mPlaneTypes[i] == kConvexPlaneNear) {
            int32 r = ConvexPolygon::ClipByPlane(in, mPlanes[i], scratchA);
            if (r == 0) return 0;
            if (r == 2) crossesNear = true;
        } else {
            lastCutting = i;
        }
    }
    if (lastCutting == planeCount) {
        out = in;
        return 1;
    }

    // Clipping keeps the polygon in its plane.
    const Plane plane = in.mPlane;
    const ConvexPolygon* source = &in;
    for (size_t i = 0; i < planeCount; ++i) {
        if (mPlaneTypes[i] == kConvexPlaneNear) continue;
        ConvexPolygon* dest = (i == lastCutting) ? &out : (source == &scratchA ? &scratchB : &scratchA);
        int32 r = ConvexPolygon::ClipByPlane(*source, mPlanes[i], *dest);
        if (r == 0) return 0;
        if (r == 2) source = dest;
    }
    out.mPlane = plane;
    return 2;
}

int32 ConvexVolume::ClipPolygonAndValidate(ConvexPolygon& out, const ConvexPolygon& in, bool& crossesNear) const {
    crossesNear = false;
    if (mPlanes.IsEmpty()) return 1;
    int32 r = ClipPolygon(out, in, crossesNear);
    if (r != 2) return r;
    out.RemoveDegenerateVertices();
    if (out.mNumVertices <= 2) return 0;
    out.UpdatePlane();
    if (out.IsDegenerate()) return 0;
    return out.IsConvex() ? 2 : 3;
}

bool ConvexVolume::SameEdge(const Segment& a, const Segment& b) {
    auto close = [](const Vector& x, const Vector& y) {
        return std::fabs(x.x - y.x) <= 0.001f && std::fabs(x.y - y.y) <= 0.001f && std::fabs(x.z - y.z) <= 0.001f;
    };
    return (close(a.start, b.start) && close(a.end, b.end)) || (close(a.start, b.end) && close(a.end, b.start));
}

bool ConvexVolume::EdgeOfPlanes(uint32 i, uint32 j, float tolerance, Segment& out) const {
    Line line;
    if (!IntersectPlanes(mPlanes[i], mPlanes[j], line)) return false;
    return ClipLine(out, line, tolerance);
}

bool ConvexVolume::GetNearestPlaneHit(Vector& out, const Matrix44& matrix, const Vector& origin) const {
    Matrix44 inverse;
    Matrix44::InverseOrthonormal(matrix, inverse);
    Vector f = inverse.row[2];
    f.w = 0.0f;
    float best = FLT_MAX;
    bool hit = false;
    for (size_t i = 0; i < mPlanes.Size(); ++i) {
        if (mPlaneTypes[i] != kConvexPlaneSide) continue;
        const Plane& plane = mPlanes[i];
        const float k = Dot3(plane.GetNormal(), f);
        if (!(std::fabs(k) > 1e-6f * MaxF(std::fabs(k), 1.0f))) continue;
        const float t = -plane.SignedDistance(origin) / k;
        if (t < best) {
            best = t;
            hit = true;
        }
    }
    out = origin + f * best;
    return hit;
}
