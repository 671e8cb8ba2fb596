#include "Base/Math/Geometry.h"

#include <cmath>

namespace {

// abs(a - b) <= 1e-6 * max(abs a, abs b, 1)
inline bool Near(float a, float b) { return NearlyEqual(a, b, 1e-6f); }

}  // namespace

bool PlanesNearlyEqual(const Plane& a, const Plane& b) {
    return Near(a.v.x, b.v.x) && Near(a.v.y, b.v.y) && Near(a.v.z, b.v.z) && Near(a.v.w, b.v.w);
}

// ---------------------------------------------------------------- planes

Plane Plane::FromPoints(const Vector& a, const Vector& b, const Vector& c) {
    Vector n = Vector::Cross(b - a, c - a).GetNormalized();
    return Plane(n, Dot3(a, n));
}

Plane Plane::FromNormalAndPoint(const Vector& normal, const Vector& p) {
    Vector n = Vector(normal.x, normal.y, normal.z, 0.0f).GetNormalized();
    return Plane(n, Dot3(p, n));
}

bool Plane::TryFromPoints(Plane& out, const Vector& a, const Vector& b, const Vector& c) {
    Vector n = Vector::Cross(b - a, c - a);
    if (!n.SafeNormalize()) return false;
    out = Plane(n, Dot3(a, n));
    return true;
}

void Plane::Transform(const Matrix44& m, Plane& out, const Plane& plane) {
    Vector n = plane.GetNormal();
    Vector point = Matrix44::TransformCoord(m, Vector(n.x * plane.v.w, n.y * plane.v.w, n.z * plane.v.w, 1.0f));
    Vector normal = Matrix44::TransformNormal(m, n);
    out = FromNormalAndPoint(normal, point);
}

void Plane::ProjectPoint(const Plane& plane, Vector& out, const Vector& p) {
    out = p - plane.GetNormal() * plane.SignedDistance(p);
}

bool PointBehindPlane(const Plane& plane, const Vector& p) {
    return plane.SignedDistance(p) < -1e-4f * MaxF(1.0f, plane.v.w);
}

bool IntersectRayPlane(const Ray& ray, const Plane& plane, Vector& out) {
    Vector n = plane.GetNormal();
    float denom = Dot3(ray.direction, n);
    if (std::fabs(denom) <= 1e-6f) return false;
    float t = (plane.v.w - Dot3(n, ray.origin)) / denom;
    out = ray.origin + ray.direction * t;
    return true;
}

bool IntersectPlanes(const Plane& A, const Plane& B, Line& out) {
    Vector dir = Vector::Cross(A.GetNormal(), B.GetNormal());
    float len = dir.Length();
    if (len < 1e-5f) return false;
    out.direction = dir / len;
    const float ad = A.v.w, bd = B.v.w;
    float ax = std::fabs(dir.x), ay = std::fabs(dir.y), az = std::fabs(dir.z);
    int k = 0;
    float best = ax;
    if (ay > ax) {
        k = 1;
        best = ay;
    }
    if (az > best) k = 2;
    if (k == 0) {
        out.point = Vector(0.0f, (B.v.z * ad - A.v.z * bd) / dir.x, (A.v.y * bd - ad * B.v.y) / dir.x, 0.0f);
    } else if (k == 1) {
        out.point = Vector((A.v.z * bd - B.v.z * ad) / dir.y, 0.0f, (B.v.x * ad - A.v.x * bd) / dir.y, 0.0f);
    } else {
        out.point = Vector((ad * B.v.y - A.v.y * bd) / dir.z, (A.v.x * bd - B.v.x * ad) / dir.z, 0.0f, 0.0f);
    }
    return true;
}

bool IntersectThreePlanes(const Plane& a, const Plane& b, const Plane& c, Vector& out) {
    float m[3][4] = {{a.v.x, a.v.y, a.v.z, a.v.w}, {b.v.x, b.v.y, b.v.z, b.v.w}, {c.v.x, c.v.y, c.v.z, c.v.w}};
    // Forward elimination with partial pivoting.
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r) {
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        }
        if (pivot != col) {
            for (int k = 0; k < 4; ++k) {
                float t = m[col][k];
                m[col][k] = m[pivot][k];
                m[pivot][k] = t;
            }
        }
        if (!(std::fabs(m[col][col]) > FLT_EPSILON)) continue;
        for (int r = col + 1; r < 3; ++r) {
            float f = m[r][col] / m[col][col];
            for (int k = col; k < 4; ++k) m[r][k] -= f * m[col][k];
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(m[i][i]) > FLT_EPSILON)) return false;
    }
    float z = m[2][3] / m[2][2];
    float y = (m[1][3] - m[1][2] * z) / m[1][1];
    float x = (m[0][3] - m[0][1] * y - m[0][2] * z) / m[0][0];
    out = Vector(x, y, z, 1.0f);
    return true;
}

// ---------------------------------------------------------------- segments

Segment::Segment(const Vector& s, const Vector& e) : start(s), end(e) {
    Vector d = e - s;
    length = d.Length();
    direction = d / length;
}

float Segment::DistanceToPoint(const Vector& p) const {
    float t = SegmentProjectParam(*this, p);
    Vector nearest;
    if (t < 0.0f) {
        nearest = start;
    } else if (t < 1.0f) {
        nearest = start + (end - start) * t;
    } else {
        nearest = end;
    }
    return Vector::Distance(nearest, p);
}

float SegmentProjectParam(const Segment& segment, const Vector& p) {
    Vector d = segment.end - segment.start;
    float len2 = d.LengthSquared();
    if (len2 < 1e-12f) return 0.0f;
    return Dot3(p - segment.start, d) / len2;
}

bool ClosestPointsOfLines(const Segment& A, const Segment& B, float& sA, float& tB, Vector& pointA,
                          Vector& pointB, float epsilon) {
    Vector u = A.end - A.start;
    Vector v = B.end - B.start;
    auto tiny = [](const Vector& x) {
        return std::fabs(x.x) <= 1e-6f && std::fabs(x.y) <= 1e-6f && std::fabs(x.z) <= 1e-6f;
    };
    if (tiny(v) || tiny(u)) return false;
    float a = Dot3(u, u), b = Dot3(u, v), c = Dot3(v, v);
    Vector w0 = A.start - B.start;
    float denom = a * c - b * b;
    if (std::fabs(denom) < epsilon) return false;
    float vw = Dot3(v, w0), uw = Dot3(u, w0);
    float s = (b * vw - c * uw) / denom;
    float t = (s * b + vw) / c;
    sA = s;
    tB = t;
    pointA = A.start + u * s;
    pointB = B.start + v * t;
    return true;
}

bool SegmentsIntersect(const Segment& a, const Segment& b, Vector& point) {
    float s, t;
    Vector pa, pb;
    if (!ClosestPointsOfLines(a, b, s, t, pa, pb, 1e-6f)) return false;
    if (s < 0.0f || s > 1.0f || t < 0.0f || t > 1.0f) return false;
    if (Vector::DistanceSquared(pa, pb) > 1e-12f) return false;
    point = (pa + pb) * 0.5f;
    return true;
}

bool IntersectCircles2D(float x1, float y1, float r1, float x2, float y2, float r2, float& ax, float& ay,
                        float& bx, float& by) {
    float dx = x2 - x1, dy = y2 - y1;
    float dist = std::sqrt(dx * dx + dy * dy);
    if (dist > r1 + r2 || dist < std::fabs(r1 - r2)) return false;
    // Concentric circles have no crossing points to report (identical circles
    // share every point); refuse rather than divide by zero.
    if (!(dist > 0.0f)) return false;
    float a = (r1 * r1 - r2 * r2 + dist * dist) / (2.0f * dist);
    float h2 = r1 * r1 - a * a;
    float h = h2 > 0.0f ? std::sqrt(h2) : 0.0f;  // rounding may dip below 0 when touching
    float ex = dx / dist, ey = dy / dist;
    ax = x1 + a * ex - h * ey;
    ay = y1 + a * ey + h * ex;
    bx = x1 + a * ex + h * ey;
    by = y1 + a * ey - h * ex;
    return true;
}

// ---------------------------------------------------------------- rays against primitives

bool IntersectRaySphere(float radius, const Vector& o, const Vector& d, float maxT, Vector& out) {
    float b = 2.0f * Dot3(o, d);
    float a = Dot3(d, d);
    float disc = b * b - 4.0f * a * (Dot3(o, o) - radius * radius);
    if (disc < 0.0f) return false;
    float t = (-b - std::sqrt(disc)) / (2.0f * a);
    if (maxT < t) return false;
    out = o + d * t;
    return true;
}

bool IntersectLineSphere(float radius, const Vector& o, const Vector& d, Vector& nearPoint, Vector& farPoint) {
    float b = 2.0f * Dot3(o, d);
    float a = Dot3(d, d);
    float disc = b * b - 4.0f * a * (Dot3(o, o) - radius * radius);
    if (disc < 0.0f) return false;
    float root = std::sqrt(disc);
    float t1 = (-b - root) / (2.0f * a);
    float t2 = (root - b) / (2.0f * a);
    nearPoint = o + d * t1;
    farPoint = o + d * t2;
    return true;
}

bool IntersectRayBox(float sizeZ, float sizeX, float sizeY, const Vector& origin, const Vector& direction,
                     float maxDistance, Vector& out) {
    Vector h(sizeX * 0.5f, sizeY * 0.5f, sizeZ * 0.5f, 0.0f);
    Box box(-h, h);
    Vector entry, exit;
    if (!box.IntersectLine(entry, exit, origin, direction)) return false;
    if (!(maxDistance > Vector::Distance(entry, origin))) return false;
    out = entry;
    return true;
}

bool IntersectRayCapsule(float radius, float height, const Vector& origin, const Vector& direction,
                         float maxDistance, Vector& out) {
    const float h = height * 0.5f;
    Box middle(Vector(-radius, -h, -radius, 0.0f), Vector(radius, h, radius, 0.0f));
    Vector entry, exit;
    if (middle.IntersectLine(entry, exit, origin, direction) && Vector::Distance(entry, origin) < maxDistance) {
        out = entry;
        return true;
    }
    const Vector up(0.0f, h, 0.0f, 0.0f);
    if (IntersectRaySphere(radius, origin + up, direction, maxDistance, out)) {
        out -= up;
        return true;
    }
    if (IntersectRaySphere(radius, origin - up, direction, maxDistance, out)) {
        out += up;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- boxes

bool Box::Contains(const Vector& p) const {
    return mMin.x <= p.x && p.x <= mMax.x && mMin.y <= p.y && p.y <= mMax.y && mMin.z <= p.z && p.z <= mMax.z;
}

float Box::DistanceToSurface(const Vector& p) const {
    if (!Contains(p)) return -FLT_MAX;
    float d = std::fabs(mMin.x - p.x);
    d = MinF(d, std::fabs(mMax.x - p.x));
    d = MinF(d, std::fabs(mMin.y - p.y));
    d = MinF(d, std::fabs(mMax.y - p.y));
    d = MinF(d, std::fabs(mMin.z - p.z));
    d = MinF(d, std::fabs(mMax.z - p.z));
    return d;
}

void Box::ExtendByPoints(const Vector* first, const Vector* last) {
    for (const Vector* p = first; p != last; ++p) ExtendByPoint(*p);
}

bool Box::IntersectLine(Vector& entry, Vector& exit, const Vector& origin, const Vector& direction) const {
    float tNear = -FLT_MAX, tFar = FLT_MAX;
    for (int i = 0; i < 3; ++i) {
        const float d = direction[i], o = origin[i];
        if (std::fabs(d) <= 1e-6f) {
            if (o < mMin[i] - 1e-6f || o > mMax[i] + 1e-6f) return false;
            continue;
        }
        float t1 = (mMin[i] - o) / d;
        float t2 = (mMax[i] - o) / d;
        tNear = MaxF(tNear, MinF(t1, t2));
        tFar = MinF(tFar, MaxF(t1, t2));
        if (!(tFar > tNear)) return false;
        if (Near(tFar, tNear)) return false;  // grazing contact
    }
    entry = origin + direction * tNear;
    exit = origin + direction * tFar;
    return true;
}

bool Box::SegmentEntry(const Vector& start, const Vector& end, float& t) const {
    float enter = 0.0f, leave = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float s = start[i], e = end[i];
        const float inv = 1.0f / (e - s);
        float entryI, exitI;
        if (inv >= 0.0f) {
            if (s > mMax[i] || mMin[i] > e) return false;
            entryI = mMin[i] > s ? (mMin[i] - s) * inv : 0.0f;
            exitI = e > mMax[i] ? (mMax[i] - s) * inv : 1.0f;
        } else {
            if (e > mMax[i] || s < mMin[i]) return false;
            entryI = s > mMax[i] ? (mMax[i] - s) * inv : 0.0f;
            exitI = e < mMin[i] ? (mMin[i] - s) * inv : 1.0f;
        }
        enter = MaxF(enter, entryI);
        leave = MinF(leave, exitI);
        if (enter > leave) return false;
    }
    t = enter;
    return true;
}

bool Box::Overlap(const Box& a, const Box& b) {
    return MaxF(a.mMin.x, b.mMin.x) <= MinF(a.mMax.x, b.mMax.x) &&
           MaxF(a.mMin.y, b.mMin.y) <= MinF(a.mMax.y, b.mMax.y) &&
           MaxF(a.mMin.z, b.mMin.z) <= MinF(a.mMax.z, b.mMax.z);
}

int32 Box::Classify(const Box& bounds, const Box& box) {
    if (!Overlap(bounds, box)) return -1;
    if (bounds.mMin.x <= box.mMin.x && bounds.mMin.y <= box.mMin.y && bounds.mMin.z <= box.mMin.z &&
        box.mMax.x <= bounds.mMax.x && box.mMax.y <= bounds.mMax.y && box.mMax.z <= bounds.mMax.z) {
        return 1;
    }
    return 0;
}

bool Box::Intersection(const Box& a, Box& out, const Box& b) {
    Box r(Vector::Max(a.mMin, b.mMin), Vector::Min(a.mMax, b.mMax));
    if (r.mMin.x <= r.mMax.x && r.mMin.y <= r.mMax.y && r.mMin.z <= r.mMax.z) {
        out = r;
        return true;
    }
    out = Empty();
    return false;
}

void TransformBoxBounds(const Matrix44& m, Box& out, const Box& box) {
    Box r = Box::Empty();
    for (int k = 0; k < 8; ++k) {
        Vector corner((k & 1) ? box.mMax.x : box.mMin.x, (k & 2) ? box.mMax.y : box.mMin.y,
                      (k & 4) ? box.mMax.z : box.mMin.z, 0.0f);
        r.ExtendByPoint(Matrix44::TransformCoord(m, corner));
    }
    out = r;
}

int32 ClassifyBoxAgainstPlanes(const Plane* planes, int32 count, const Vector& mMin, const Vector& mMax) {
    Vector c = (mMin + mMax) * 0.5f;
    Vector e = (mMax - mMin) * 0.5f;
    float m = 1.0f;
    for (int32 i = 0; i < count; ++i) {
        const Plane& p = planes[i];
        float s = p.SignedDistance(c);
        float r = std::fabs(e.x * p.v.x) + std::fabs(e.y * p.v.y) + std::fabs(e.z * p.v.z);
        float v = r < std::fabs(s) ? s : 0.0f;
        if (v < 0.0f) return -1;
        m = MinF(m, v);
    }
    return m > 0.0f ? 1 : 0;
}

bool BoxOutsideAnyPlane(const Plane* planes, int32 count, const Vector& mMin, const Vector& mMax) {
    for (int32 i = 0; i < count; ++i) {
        const Plane& p = planes[i];
        Vector corner(p.v.x > 0.0f ? mMax.x : mMin.x, p.v.y > 0.0f ? mMax.y : mMin.y,
                      p.v.z > 0.0f ? mMax.z : mMin.z, 0.0f);
        if (PointBehindPlane(p, corner)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- oriented boxes

void OrientedBox::GetCorners(Vector out[8]) const {
    for (int k = 0; k < 8; ++k) {
        Vector local((k & 1) ? halfExtents.x : -halfExtents.x, (k & 2) ? halfExtents.y : -halfExtents.y,
                     (k & 4) ? halfExtents.z : -halfExtents.z, 0.0f);
        out[k] = Matrix44::TransformCoord(transform, local);
    }
}

bool PointInOrientedBox(const OrientedBox& box, const Vector& p) {
    Matrix44 inv;
    Matrix44::InverseOrthonormal(box.transform, inv);
    Vector local = Matrix44::TransformCoord(inv, p);
    for (int i = 0; i < 3; ++i) {
        float h = box.halfExtents[i];
        float a = std::fabs(local[i]);
        if (h < a && !Near(h, a)) return false;
    }
    return true;
}

bool OrientedBoxesOverlap(const OrientedBox& A, const OrientedBox& B) {
    Vector t = B.transform.row[3] - A.transform.row[3];
    Vector axA[3], axB[3];
    for (int i = 0; i < 3; ++i) {
        axA[i] = A.transform.row[i];
        axA[i].w = 0.0f;
        axB[i] = B.transform.row[i];
        axB[i].w = 0.0f;
    }
    auto separated = [&](const Vector& L) {
        float dist = std::fabs(Dot3(t, L));
        float rA = 0.0f, rB = 0.0f;
        for (int i = 0; i < 3; ++i) {
            rA += A.halfExtents[i] * std::fabs(Dot3(axA[i], L));
            rB += B.halfExtents[i] * std::fabs(Dot3(axB[i], L));
        }
        float r = rA + rB;
        return dist > r && !Near(dist, r);
    };
    for (int i = 0; i < 3; ++i) {
        if (separated(axA[i])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (separated(axB[i])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (separated(Vector::Cross(axA[i], axB[j]))) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- plane rectangles

PlaneRect::PlaneRect()
    : mExtent(0, 0, 0, 0), mUp(0, 1, 0, 0), mCenter(0, 0, 0, 0), mPlane(1.0f, 0.0f, 0.0f, 0.0f) {}

PlaneRect::PlaneRect(const Vector& center, const Vector& extent, const Vector& up, const Vector& normal,
                     bool extentIsLocal)
    : mExtent(extent), mUp(up), mCenter(center), mPlane(Plane::FromNormalAndPoint(normal, center)) {
    if (extentIsLocal) {
        Matrix44 frame = Matrix44::LookAt(Vector(0, 0, 0, 0), -Vector(normal.x, normal.y, normal.z, 0.0f), up);
        Vector world = Matrix44::TransformNormal(frame, Vector(extent.x, extent.y, extent.z, 0.0f));
        mExtent = center + world;
    }
}

bool PlaneRect::IntersectMovement(const Vector& point, const Vector& direction, Vector& hit) const {
    if (Vector::NearlyEqual3(point, mCenter)) {
        hit = point;
        return true;
    }
    const Vector n = mPlane.GetNormal();
    if (Dot3((point - mCenter).GetNormalized(), n) < 0.0f) return false;
    const float dn = Dot3(direction, n);
    if (!(dn < 0.0f)) return false;
    hit = point + direction * ((mPlane.v.w - Dot3(n, point)) / dn);

    if (Vector::NearlyEqual3(hit, mExtent)) return true;
    const Vector right = -Vector::Cross(mUp, n);
    Vector k = (mExtent - hit).GetNormalized();
    if (Dot3(mUp, k) < 0.0f || Dot3(right, k) < 0.0f) return false;

    const Vector opposite = GetOppositeCorner();
    if (Vector::NearlyEqual3(hit, opposite)) return true;
    k = (opposite - hit).GetNormalized();
    if (Dot3(mUp, k) > 0.0f || Dot3(right, k) > 0.0f) return false;
    return true;
}
