#include "Base/Math/ConvexPolygon.h"

#include <cmath>

#include "Base/Array.h"

namespace {

// Drops duplicate and collinear vertices of v[0..n) in place (see
// ConvexPolygon::RemoveDegenerateVertices); works on any buffer so that clip
// results may be cleaned before they are known to fit a polygon.
void RemoveDegenerate(Vector* v, uint32& n) {
    if (n == 0) return;
    uint32 prev = n - 1;
    uint32 i = 0;
    while (i < n) {
        Vector e = v[i] - v[prev];
        bool duplicate = std::fabs(e.x) <= 0.001f && std::fabs(e.y) <= 0.001f && std::fabs(e.z) <= 0.001f;
        bool collinear = false;
        if (!duplicate) {
            collinear = Vector::Cross(v[(i + 1) % n] - v[prev], e).LengthSquared() < 1e-12f;
        }
        if (duplicate || collinear) {
            for (uint32 k = i; k + 1 < n; ++k) v[k] = v[k + 1];
            --n;
            if (n < 3) break;
            if (i == 0) prev = n - 1;
        } else {
            prev = i;
            ++i;
        }
    }
}

bool Degenerate(const Vector* v, uint32 n) {
    if (n < 3) return true;
    for (uint32 i = 0; i < n; ++i) {
        const Vector& a = v[(i + n - 1) % n];
        const Vector& b = v[i];
        const Vector& c = v[(i + 1) % n];
        if (Vector::Cross(c - a, b - a).LengthSquared() < 1e-12f) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- ConvexPolygon

ConvexPolygon::ConvexPolygon(const ConvexPolygon& o) : mPlane(o.mPlane), mNumVertices(o.mNumVertices) {
    for (uint32 i = 0; i < mNumVertices; ++i) mVertices[i] = o.mVertices[i];
}

ConvexPolygon& ConvexPolygon::operator=(const ConvexPolygon& o) {
    if (this == &o) return *this;
    mPlane = o.mPlane;
    mNumVertices = o.mNumVertices;
    for (uint32 i = 0; i < mNumVertices; ++i) mVertices[i] = o.mVertices[i];
    return *this;
}

bool ConvexPolygon::AddVertex(const Vector& p) {
    if (mNumVertices >= kMaxVertices) return false;
    mVertices[mNumVertices++] = p;
    return true;
}

void ConvexPolygon::UpdatePlane() { mPlane = Plane::FromPoints(mVertices[0], mVertices[1], mVertices[2]); }

bool ConvexPolygon::TryUpdatePlane() {
    return Plane::TryFromPoints(mPlane, mVertices[0], mVertices[1], mVertices[2]);
}

float ConvexPolygon::GetArea() const {
    if (mNumVertices < 3) return 0.0f;
    float area = 0.0f;
    for (uint32 k = 1; k + 1 < mNumVertices; ++k) {
        area += Vector::Cross(mVertices[k + 1] - mVertices[0], mVertices[k] - mVertices[0]).Length() * 0.5f;
    }
    return area;
}

void ConvexPolygon::GetBounds(Box& out) const {
    out = Box(mVertices[0], mVertices[0]);
    for (uint32 i = 1; i < mNumVertices; ++i) out.ExtendByPoint(mVertices[i]);
}

void ConvexPolygon::GetCentroid(Vector& out) const {
    Vector sum;
    for (uint32 i = 0; i < mNumVertices; ++i) sum += mVertices[i];
    out = sum * (1.0f / float(mNumVertices));
}

bool ConvexPolygon::IsConvex() const {
    const uint32 n = mNumVertices;
    if (n < 3) return false;
    for (uint32 i = 0; i < n; ++i) {
        float s = mPlane.SignedDistance(mVertices[i]);
        if (s < -0.001f || s > 0.001f) return false;
    }
    for (uint32 i = 0; i < n; ++i) {
        const Vector& a = mVertices[i];
        const Vector& b = mVertices[(i + 1) % n];
        Plane edge = Plane::FromPoints(a, b, a - mPlane.v);
        for (uint32 k = 0; k < n; ++k) {
            if (edge.SignedDistance(mVertices[k]) < -0.001f) return false;
        }
    }
    return true;
}

bool ConvexPolygon::IsDegenerate() const { return Degenerate(mVertices, mNumVertices); }

void ConvexPolygon::RemoveDegenerateVertices() { RemoveDegenerate(mVertices, mNumVertices); }

void ConvexPolygon::Transform(const Matrix44& m) {
    for (uint32 i = 0; i < mNumVertices; ++i) mVertices[i] = Matrix44::TransformCoord(m, mVertices[i]);
    Plane::Transform(m, mPlane, mPlane);
}

void ConvexPolygon::Flip() {
    mPlane = -mPlane;
    for (uint32 i = 0, j = mNumVertices; i + 1 < j; ++i, --j) {
        Vector t = mVertices[i];
        mVertices[i] = mVertices[j - 1];
        mVertices[j - 1] = t;
    }
}

bool ConvexPolygon::HasVertexNear(const Vector& p) const {
    for (uint32 i = 0; i < mNumVertices; ++i) {
        if (Vector::NearlyEqual3(mVertices[i], p)) return true;
    }
    return false;
}

bool ConvexPolygon::InsertVertex(uint32 index, const Vector& p) {
    if (mNumVertices + 1 > 15 || index > mNumVertices) return false;
    for (uint32 k = mNumVertices; k > index; --k) mVertices[k] = mVertices[k - 1];
    mVertices[index] = p;
    ++mNumVertices;
    return true;
}

int32 ConvexPolygon::ClipByPlane(const ConvexPolygon& source, const Plane& plane, ConvexPolygon& dest) {
    // Each source vertex yields at most itself and one crossing point.
    Vector out[2 * kMaxVertices];
    uint32 count = 0;
    bool crossed = false;
    const uint32 n = source.mNumVertices;
    const Vector normal = plane.GetNormal();
    const float d = plane.v.w;
    for (uint32 i = 0; i < n; ++i) {
        const Vector& a = source.mVertices[i];
        const Vector& b = source.mVertices[(i + 1) % n];
        const float sa = Dot3(normal, a);
        const float sb = Dot3(normal, b);
        const bool keepA = sa >= d;
        const bool keepB = sb >= d;
        if (keepA) out[count++] = a;
        if (keepA != keepB) {
            Vector c = a + (b - a) * ((d - sa) / (sb - sa));
            // Rounding can leave the crossing point just behind the plane;
            // push it back onto the kept side.
            float q = plane.SignedDistance(c);
            if (q < -1e-6f) {
                c -= normal * q;
                float u = plane.SignedDistance(c);
                if (u < -1e-6f) c -= normal * (2.0f * u);
            }
            out[count++] = c;
            crossed = true;
        }
    }
    if (count < 3) {
        dest.mNumVertices = count;
        for (uint32 i = 0; i < count; ++i) dest.mVertices[i] = out[i];
        return 0;
    }
    RemoveDegenerate(out, count);
    if (count > kMaxVertices) {
        // The clipped polygon does not fit: refuse instead of writing past the
        // vertex array.
        dest.mNumVertices = 0;
        return 0;
    }
    dest.mNumVertices = count;
    for (uint32 i = 0; i < count; ++i) dest.mVertices[i] = out[i];
    if (dest.IsDegenerate()) return 0;
    return crossed ? 2 : 1;
}

bool ConvexPolygon::Merge(ConvexPolygon& a, const ConvexPolygon& b, bool removeCollinear, float tolerance) {
    if (!PlanesNearlyEqual(a.mPlane, b.mPlane)) return false;
    uint32 shared = 0;
    Vector fresh[kMaxVertices];
    uint32 freshCount = 0;
    for (uint32 i = 0; i < b.mNumVertices; ++i) {
        if (a.HasVertexNear(b.mVertices[i])) {
            ++shared;
        } else {
            fresh[freshCount++] = b.mVertices[i];
        }
    }
    if (shared <= 1 || freshCount == 0) return false;

    ConvexPolygon q(a);
    for (uint32 f = 0; f < freshCount; ++f) {
        const Vector& p = fresh[f];
        bool inserted = false;
        const uint32 n = q.mNumVertices;
        for (uint32 k = 1; k <= n; ++k) {
            const Vector& e0 = q.mVertices[k - 1];
            const Vector& e1 = q.mVertices[k % n];
            Plane edge = Plane::FromPoints(e0, e1, e0 + q.mPlane.v);
            if (edge.SignedDistance(p) < 0.0f) continue;
            if (!b.HasVertexNear(e0) || !b.HasVertexNear(e1)) continue;
            if (!q.InsertVertex(k, p)) return false;
            inserted = true;
            break;
        }
        if (!inserted) return false;
    }

    const Vector normal = q.mPlane.GetNormal();
    auto same = [](const Vector& x, const Vector& y) {
        return std::fabs(x.x - y.x) <= 1e-6f && std::fabs(x.y - y.y) <= 1e-6f && std::fabs(x.z - y.z) <= 1e-6f;
    };
    uint32 pos = 0;
    while (pos < q.mNumVertices) {
        const uint32 n = q.mNumVertices;
        const Vector& v0 = q.mVertices[pos];
        const Vector& b1 = q.mVertices[(pos + 1) % n];
        const Vector& b2 = q.mVertices[(pos + 2) % n];
        bool remove = same(b1, v0) || same(b2, v0);
        if (!remove && removeCollinear) {
            Plane side = Plane::FromPoints(v0, b2, v0 + normal);
            remove = std::fabs(side.SignedDistance(b1)) < tolerance;
        }
        if (remove) {
            uint32 at = (pos + 1) % n;
            for (uint32 k = at; k + 1 < n; ++k) q.mVertices[k] = q.mVertices[k + 1];
            --q.mNumVertices;
            if (q.mNumVertices < 3) return false;
            pos = 0;
        } else {
            ++pos;
        }
    }
    if (!q.IsConvex()) return false;
    a = q;
    return true;
}

void ClassifyPolygonAgainstPlane(const ConvexPolygon& polygon, int32& back, int32& front, const Plane& plane,
                                 int32& on) {
    back = front = on = 0;
    for (uint32 i = 0; i < polygon.mNumVertices; ++i) {
        float s = plane.SignedDistance(polygon.mVertices[i]);
        if (s > 0.001f) {
            ++front;
        } else if (s < -0.001f) {
            ++back;
        } else {
            ++on;
        }
    }
}

// ---------------------------------------------------------------- ConvexPolygonD

ConvexPolygonD::ConvexPolygonD(const ConvexPolygonD& o) : count(o.count) {
    for (int k = 0; k < 4; ++k) plane[k] = o.plane[k];
    for (int32 i = 0; i < count && i < int32(ConvexPolygon::kMaxVertices); ++i) {
        for (int k = 0; k < 4; ++k) vertices[i][k] = o.vertices[i][k];
    }
}

ConvexPolygonD& ConvexPolygonD::operator=(const ConvexPolygonD& o) {
    if (this == &o) return *this;
    count = o.count;
    for (int k = 0; k < 4; ++k) plane[k] = o.plane[k];
    for (int32 i = 0; i < count && i < int32(ConvexPolygon::kMaxVertices); ++i) {
        for (int k = 0; k < 4; ++k) vertices[i][k] = o.vertices[i][k];
    }
    return *this;
}

ConvexPolygonD::ConvexPolygonD(const ConvexPolygon& p) : count(int32(p.mNumVertices)) {
    for (int k = 0; k < 4; ++k) plane[k] = double(p.mPlane.v[k]);
    for (int32 i = 0; i < count; ++i) {
        for (int k = 0; k < 4; ++k) vertices[i][k] = double(p.mVertices[i][k]);
    }
}

// ---------------------------------------------------------------- triangulation

namespace {

Vector SafeDirection(const Vector& v, bool* ok = nullptr) {
    Vector d(v.x, v.y, v.z, 0.0f);
    bool normalised = d.SafeNormalize();
    if (ok) *ok = normalised;
    return d;
}

float CosAngle(const Vector& apex, const Vector& a, const Vector& b) {
    return Dot3(SafeDirection(a - apex), SafeDirection(b - apex));
}

// Finds the plane of the polygon from its most nearly right-angled corner
// whose two edges keep every vertex on their inner side; the normal points the
// way the outline winds counter-clockwise.
bool FindPolygonPlane(const Vector* v, int32 n, Plane& plane) {
    struct Corner {
        float key;
        int32 index;
    };
    Array<Corner> corners;
    corners.Resize(size_t(n));
    for (int32 i = 0; i < n; ++i) {
        bool okIn = false, okOut = false;
        Vector in = SafeDirection(v[i] - v[(i + n - 1) % n], &okIn);
        Vector out = SafeDirection(v[(i + 1) % n] - v[i], &okOut);
        corners[size_t(i)].index = i;
        corners[size_t(i)].key = (okIn && okOut) ? std::fabs(Dot3(in, out)) : FLT_MAX;
    }
    // Stable insertion sort: ties keep the corner order.
    for (int32 i = 1; i < n; ++i) {
        Corner c = corners[size_t(i)];
        int32 j = i - 1;
        while (j >= 0 && corners[size_t(j)].key > c.key) {
            corners[size_t(j + 1)] = corners[size_t(j)];
            --j;
        }
        corners[size_t(j + 1)] = c;
    }
    for (int32 c = 0; c < n; ++c) {
        const int32 i = corners[size_t(c)].index;
        const Vector& prev = v[(i + n - 1) % n];
        const Vector& cur = v[i];
        const Vector& next = v[(i + 1) % n];
        Plane p;
        if (!Plane::TryFromPoints(p, prev, cur, next)) continue;
        const Vector normal = p.GetNormal();
        Plane e1, e2;
        // Edge planes stand perpendicular to p and face into the polygon.
        if (!Plane::TryFromPoints(e1, prev, cur, cur - normal)) continue;
        if (!Plane::TryFromPoints(e2, cur, next, next - normal)) continue;
        bool good = true;
        for (int32 k = 0; k < n && good; ++k) {
            if (e1.SignedDistance(v[k]) <= -0.001f || e2.SignedDistance(v[k]) <= -0.001f) good = false;
        }
        if (good) {
            plane = p;
            return true;
        }
    }
    // No corner has both edges on the outline's convex hull (a star, for
    // one): take the area-weighted normal of the whole outline instead, which
    // points the way the polygon winds counter-clockwise.
    Vector normal;
    Vector centroid;
    for (int32 i = 0; i < n; ++i) {
        normal += Vector::Cross(v[i], v[(i + 1) % n]);
        centroid += v[i];
    }
    normal.w = 0.0f;
    if (!normal.SafeNormalize()) return false;
    centroid = centroid * (1.0f / float(n));
    plane = Plane(normal, Dot3(normal, centroid));
    return true;
}

struct EarClipper {
    const Vector* v;
    int32 n;
    Vector normal;
    uint8* active;

    int32 Next(int32 i) const {
        do {
            i = (i + 1) % n;
        } while (!active[i]);
        return i;
    }
    int32 Prev(int32 i) const {
        do {
            i = (i + n - 1) % n;
        } while (!active[i]);
        return i;
    }

    // p inside the triangle (a, b, c) wound counter-clockwise about normal; a
    // vertex lying exactly on a corner does not count.
    bool InsideTriangle(const Vector& p, int32 a, int32 b, int32 c) const {
        const int32 idx[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const Vector& s = v[idx[k]];
            const Vector& e = v[idx[(k + 1) % 3]];
            Vector toP = p - s;
            if (toP.LengthSquared() == 0.0f) return false;
            Vector inward = Vector::Cross(normal, SafeDirection(e - s));
            if (!(Dot3(toP.GetNormalized(), inward) > -1e-6f)) return false;
        }
        return true;
    }

    // The ear with tip b (triangle a, b, c): b strictly on the inner side of
    // the diagonal c -> a and no other active vertex inside.
    bool IsEar(int32 a, int32 b, int32 c) const {
        Vector tip = SafeDirection(v[b] - v[c]);
        Vector inward = Vector::Cross(normal, SafeDirection(v[a] - v[c]));
        if (!(Dot3(tip, inward) > 1e-6f)) return false;
        for (int32 k = 0; k < n; ++k) {
            if (!active[k] || k == a || k == b || k == c) continue;
            if (InsideTriangle(v[k], a, b, c)) return false;
        }
        return true;
    }
};

}  // namespace

int32 TriangulatePolygon(Array<int32>& indices, Plane& plane, const Vector* vertices, int32 count) {
    indices.Resize(0);
    if (count < 3) return 0;
    if (count == 3) {
        if (!Plane::TryFromPoints(plane, vertices[0], vertices[1], vertices[2])) return 0;
        indices.PushBack(0);
        indices.PushBack(1);
        indices.PushBack(2);
        return 1;
    }
    if (!FindPolygonPlane(vertices, count, plane)) return 0;

    Array<uint8> activeFlags;
    activeFlags.Resize(size_t(count));
    for (int32 i = 0; i < count; ++i) activeFlags[size_t(i)] = 1;
    EarClipper clip{vertices, count, plane.GetNormal(), activeFlags.Data()};
    indices.Reserve(size_t(3 * (count - 2)));
    auto emit = [&](int32 a, int32 b, int32 c) {
        indices.PushBack(a);
        indices.PushBack(b);
        indices.PushBack(c);
    };

    int32 remaining = count;
    int32 prevprev = count - 2, prev = count - 1, cur = 0, next = 1;
    bool lastCutAtCur = false;
    int32 stallMark = cur;
    while (remaining > 3) {
        const bool earCur = clip.IsEar(prev, cur, next);
        const bool earPrev = clip.IsEar(prevprev, prev, cur);
        bool cutAtCur;
        if (earCur && earPrev) {
            const float L = CosAngle(vertices[prev], vertices[prevprev], vertices[next]);
            const float M = CosAngle(vertices[cur], vertices[prevprev], vertices[next]);
            if (std::fabs(L - M) < 1e-6f) {
                cutAtCur = !lastCutAtCur;
            } else {
                cutAtCur = L < M;
            }
        } else if (earCur || earPrev) {
            cutAtCur = earCur;
        } else {
            prevprev = prev;
            prev = cur;
            cur = next;
            next = clip.Next(next);
            if (cur == stallMark) break;  // a full round without an ear
            continue;
        }
        if (cutAtCur) {
            emit(prev, cur, next);
            activeFlags[size_t(cur)] = 0;
            cur = next;
            next = clip.Next(next);
        } else {
            emit(prevprev, prev, cur);
            activeFlags[size_t(prev)] = 0;
            prev = prevprev;
            prevprev = clip.Prev(prevprev);
        }
        lastCutAtCur = cutAtCur;
        --remaining;
        stallMark = cur;
    }
    if (remaining == 3) emit(prev, cur, next);

    const int32 triangles = int32(indices.Size() / 3);
    int32* t = indices.Data();

    // One pass of edge flips towards a Delaunay triangulation: a shared edge
    // is flipped when the opposite angles sum to more than 180 degrees.
    for (int32 i = 0; i < triangles; ++i) {
        int32* ti = t + 3 * i;
        for (int32 j = 0; j < triangles; ++j) {
            if (j == i) continue;
            int32* tj = t + 3 * j;
            int32 shared[2];
            int32 sharedCount = 0;
            int32 b = -1;
            for (int k = 0; k < 3; ++k) {
                bool inJ = ti[k] == tj[0] || ti[k] == tj[1] || ti[k] == tj[2];
                if (inJ) {
                    if (sharedCount < 2) shared[sharedCount] = ti[k];
                    ++sharedCount;
                } else {
                    b = ti[k];
                }
            }
            if (sharedCount != 2) continue;
            const int32 e = shared[0], s = shared[1];
            int32 f = -1;
            for (int k = 0; k < 3; ++k) {
                if (tj[k] != e && tj[k] != s) f = tj[k];
            }
            const float cosB = CosAngle(vertices[b], vertices[e], vertices[s]);
            const float cosF = CosAngle(vertices[f], vertices[e], vertices[s]);
            if (cosB + cosF < 0.0f) {
                ti[0] = f;
                ti[1] = s;
                ti[2] = b;
                tj[0] = b;
                tj[1] = e;
                tj[2] = f;
            }
            break;  // only the first neighbour counts
        }
    }

    // Wind every triangle counter-clockwise about the plane normal.
    const Vector normal = plane.GetNormal();
    for (int32 i = 0; i < triangles; ++i) {
        int32* tri = t + 3 * i;
        Vector e0 = SafeDirection(vertices[tri[2]] - vertices[tri[0]]);
        Vector e1 = SafeDirection(vertices[tri[1]] - vertices[tri[0]]);
        if (Dot3(Vector::Cross(e0, e1), normal) > 0.0f) {
            int32 tmp = tri[0];
            tri[0] = tri[2];
            tri[2] = tmp;
        }
    }
    return triangles;
}
