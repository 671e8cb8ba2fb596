#include "graphics/resources/mesh/build/LightmapUV.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <utility>

#include "graphics/resources/mesh/build/StableMergeSort.h"

namespace {

constexpr float kLayoutSize = 1024.0f;
constexpr float kUvKeyTolerance = 1e-6f;

struct LayoutPoint {
    float u = 0.0f, v = 0.0f;
};

struct LayoutBox {
    float mMin[2] = {FLT_MAX, FLT_MAX};
    float mMax[2] = {-FLT_MAX, -FLT_MAX};
    void Add(const LayoutPoint& p) {
        mMin[0] = std::min(mMin[0], p.u);
        mMin[1] = std::min(mMin[1], p.v);
        mMax[0] = std::max(mMax[0], p.u);
        mMax[1] = std::max(mMax[1], p.v);
    }
    bool IsEmpty() const { return mMin[0] > mMax[0] || mMin[1] > mMax[1]; }
    float Width() const { return IsEmpty() ? 0.0f : mMax[0] - mMin[0]; }
    float Height() const { return IsEmpty() ? 0.0f : mMax[1] - mMin[1]; }
    float Area() const { return Width() * Height(); }
};

struct ChartTriangle {
    LayoutPoint mCorners[3];  // layout coordinates (UV0, then turned and scaled)
    LayoutBox mBox;           // widened by 0.001
    uint8 mEdgeUsed[3] = {0, 0, 0};
    uint32 mTriangle = 0;     // index into the caller's array
    uint32 mUvVertex[3] = {};
    uint32 mEdgeEntry[3] = {};
    int32 mChart = -1;

    void UpdateBox() {
        mBox = LayoutBox();
        for (const LayoutPoint& p : mCorners) mBox.Add(p);
        mBox.mMin[0] -= 0.001f;
        mBox.mMin[1] -= 0.001f;
        mBox.mMax[0] += 0.001f;
        mBox.mMax[1] += 0.001f;
    }
};

struct Chart {
    Array<uint32> mTriangles;
    LayoutBox mBox;
    float mOffset[2] = {0.0f, 0.0f};
    float mScale[2] = {1.0f, 1.0f};
    float mPackedPos[2] = {0.0f, 0.0f};
    float mPackedSize[2] = {0.0f, 0.0f};
    bool mDead = false;
};

// Corner key of the UV-vertex map: UV0 and position, compared with a
// tolerance per component, u first.
struct CornerKey {
    float mValues[5];
};
int CompareCornerKeys(const CornerKey& a, const CornerKey& b) {
    for (int i = 0; i < 5; ++i) {
        if (std::fabs(a.mValues[i] - b.mValues[i]) >= kUvKeyTolerance) return a.mValues[i] < b.mValues[i] ? -1 : 1;
    }
    return 0;
}

float Cross2(const LayoutPoint& o, const LayoutPoint& a, const LayoutPoint& b) {
    return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
}

float TriangleArea(const LayoutPoint* c) { return 0.5f * std::fabs(Cross2(c[0], c[1], c[2])); }

bool SegmentsMeet(const LayoutPoint& a, const LayoutPoint& b, const LayoutPoint& c, const LayoutPoint& d) {
    float d1 = Cross2(c, d, a), d2 = Cross2(c, d, b), d3 = Cross2(a, b, c), d4 = Cross2(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    auto onSegment = [](const LayoutPoint& p, const LayoutPoint& q, const LayoutPoint& r) {
        return std::min(p.u, q.u) <= r.u && r.u <= std::max(p.u, q.u) && std::min(p.v, q.v) <= r.v &&
               r.v <= std::max(p.v, q.v);
    };
    return (d1 == 0 && onSegment(c, d, a)) || (d2 == 0 && onSegment(c, d, b)) || (d3 == 0 && onSegment(a, b, c)) ||
           (d4 == 0 && onSegment(a, b, d));
}

// Inside or on the edges, for either winding.
bool PointInTriangle(const LayoutPoint& p, const LayoutPoint* t) {
    float a = Cross2(t[0], t[1], p), b = Cross2(t[1], t[2], p), c = Cross2(t[2], t[0], p);
    bool hasNegative = a < 0 || b < 0 || c < 0;
    bool hasPositive = a > 0 || b > 0 || c > 0;
    return !(hasNegative && hasPositive);
}

bool TrianglesOverlap(const LayoutPoint* a, const LayoutPoint* b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (SegmentsMeet(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3])) return true;
    return PointInTriangle(a[0], b) || PointInTriangle(b[0], a);
}

// The triangle with every edge moved inwards by distance: the triangle
// scaled about its incentre (a point when it is thinner than that).
void ShrinkTriangle(const LayoutPoint* in, float distance, LayoutPoint* out) {
    float la = std::hypot(in[1].u - in[2].u, in[1].v - in[2].v);
    float lb = std::hypot(in[2].u - in[0].u, in[2].v - in[0].v);
    float lc = std::hypot(in[0].u - in[1].u, in[0].v - in[1].v);
    float perimeter = la + lb + lc;
    if (!(perimeter > 0.0f)) {
        for (int i = 0; i < 3; ++i) out[i] = in[i];
        return;
    }
    LayoutPoint centre{(la * in[0].u + lb * in[1].u + lc * in[2].u) / perimeter,
                       (la * in[0].v + lb * in[1].v + lc * in[2].v) / perimeter};
    float radius = 2.0f * TriangleArea(in) / perimeter;
    float factor = radius > distance ? (radius - distance) / radius : 0.0f;
    for (int i = 0; i < 3; ++i)
        out[i] = LayoutPoint{centre.u + (in[i].u - centre.u) * factor, centre.v + (in[i].v - centre.v) * factor};
}

bool BoxesOverlap(const LayoutBox& a, const LayoutBox& b) {
    return a.mMin[0] <= b.mMax[0] && b.mMin[0] <= a.mMax[0] && a.mMin[1] <= b.mMax[1] && b.mMin[1] <= a.mMax[1];
}

float Dot3(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class LightmapBuilder {
public:
    LightmapBuilder(Array<LightmapTriangle>& triangles) : mSource(triangles) {}
    void Run(uint32 mode, uint32 gutter, uint32 minSize, float splitStrength);

private:
    void SetUp();
    void GrowCharts();
    LayoutBox ChartBox(const Array<uint32>& triangles) const;
    void Rotate(Chart& chart);
    float Fill(const Array<uint32>& triangles, const LayoutBox& box) const;
    void Split(float strength);
    void ApplyMinimumSize(uint32 minSize);
    float PackFreeRectangles();
    float PackShelves();
    void Spread();
    void ApplyGutter(uint32 gutter);
    void WriteUv1();

    Array<LightmapTriangle>& mSource;
    Array<ChartTriangle> mTriangles;
    Array<Chart> mCharts;
    Array<std::pair<uint32, uint32>> mEdgeKeys;   // per edge entry
    Array<Array<uint32>> mEdgeTriangles;          // per edge entry
    float mMaxWidth = 0.0f, mMaxHeight = 0.0f;
};

void LightmapBuilder::SetUp() {
    // UV-vertex map as a sorted array searched by lower bound.
    struct MapEntry {
        CornerKey mKey;
        uint32 mId;
    };
    Array<MapEntry> corners;
    std::map<std::pair<uint32, uint32>, uint32> edges;
    uint32 nextId = 0;
    mTriangles.Resize(mSource.Size());
    for (uint32 t = 0; t < mSource.Size(); ++t) {
        const LightmapTriangle& src = mSource[t];
        ChartTriangle& tri = mTriangles[t];
        tri.mTriangle = t;
        for (int c = 0; c < 3; ++c) tri.mCorners[c] = LayoutPoint{src.mUv0[c][0], src.mUv0[c][1]};
        tri.UpdateBox();
        for (int c = 0; c < 3; ++c) {
            CornerKey key{{src.mUv0[c][0], src.mUv0[c][1], src.mPositions[c].x, src.mPositions[c].y,
                           src.mPositions[c].z}};
            MapEntry* at = std::lower_bound(corners.begin(), corners.end(), key, [](const MapEntry& e, const CornerKey& k) {
                return CompareCornerKeys(e.mKey, k) < 0;
            });
            if (at != corners.end() && CompareCornerKeys(at->mKey, key) == 0) {
                tri.mUvVertex[c] = at->mId;
            } else {
                tri.mUvVertex[c] = nextId;
                corners.InsertOne(at, MapEntry{key, nextId++});
            }
        }
        for (int e = 0; e < 3; ++e) {
            uint32 a = tri.mUvVertex[e], b = tri.mUvVertex[(e + 1) % 3];
            std::pair<uint32, uint32> key(std::min(a, b), std::max(a, b));
            auto found = edges.find(key);
            uint32 entry;
            if (found == edges.end()) {
                entry = uint32(mEdgeTriangles.Size());
                edges.emplace(key, entry);
                mEdgeTriangles.EmplaceBack();
                mEdgeKeys.PushBack(key);
            } else {
                entry = found->second;
            }
            tri.mEdgeEntry[e] = entry;
            mEdgeTriangles[entry].PushBack(t);
        }
    }
}

LayoutBox LightmapBuilder::ChartBox(const Array<uint32>& triangles) const {
    LayoutBox box;
    for (uint32 t : triangles)
        for (const LayoutPoint& p : mTriangles[t].mCorners) box.Add(p);
    return box;
}

void LightmapBuilder::GrowCharts() {
    uint32 unassignedEnd = uint32(mTriangles.Size());  // every triangle at or past this is assigned
    for (;;) {
        while (unassignedEnd > 0 && mTriangles[unassignedEnd - 1].mChart >= 0) --unassignedEnd;
        if (unassignedEnd == 0) break;
        const int32 chartIndex = int32(mCharts.Size());
        Chart& chart = mCharts.EmplaceBack();
        uint32 seed = unassignedEnd - 1;
        mTriangles[seed].mChart = chartIndex;
        chart.mTriangles.PushBack(seed);
        for (const LayoutPoint& p : mTriangles[seed].mCorners) chart.mBox.Add(p);
        for (size_t visit = 0; visit < chart.mTriangles.Size(); ++visit) {
            const uint32 current = chart.mTriangles[visit];
            for (int e = 0; e < 3; ++e) {
                if (mTriangles[current].mEdgeUsed[e]) continue;
                int32 best = -1;
                float bestDot = 0.0f;
                for (uint32 candidate : mEdgeTriangles[mTriangles[current].mEdgeEntry[e]]) {
                    const ChartTriangle& cand = mTriangles[candidate];
                    if (candidate == current || cand.mChart >= 0) continue;
                    LayoutPoint shrunk[3];
                    ShrinkTriangle(cand.mCorners, 0.0001f, shrunk);
                    bool overlaps = false;
                    for (uint32 member : chart.mTriangles) {
                        const ChartTriangle& other = mTriangles[member];
                        if (BoxesOverlap(other.mBox, cand.mBox) && TrianglesOverlap(shrunk, other.mCorners)) {
                            overlaps = true;
                            break;
                        }
                    }
                    if (overlaps) continue;
                    float dot = Dot3(mSource[current].mNormal, mSource[candidate].mNormal);
                    if (best < 0 || dot > bestDot) {
                        best = int32(candidate);
                        bestDot = dot;
                    }
                }
                if (best < 0) continue;
                ChartTriangle& joined = mTriangles[uint32(best)];
                mTriangles[current].mEdgeUsed[e] = 1;
                for (int k = 0; k < 3; ++k) {
                    if (joined.mEdgeEntry[k] == mTriangles[current].mEdgeEntry[e]) joined.mEdgeUsed[k] = 1;
                }
                joined.mChart = chartIndex;
                chart.mTriangles.PushBack(uint32(best));
                for (const LayoutPoint& p : joined.mCorners) chart.mBox.Add(p);
            }
        }
    }
}

void LightmapBuilder::Rotate(Chart& chart) {
    const float area = chart.mBox.Area();
    const float originU = chart.mBox.mMin[0], originV = chart.mBox.mMin[1];
    float bestArea = area;
    int bestStep = 0;
    for (int step = 1; step <= 9; ++step) {
        float radians = float(step) * 0.1f * 90.0f * 3.14159265358979f / 180.0f;
        float c = std::cos(radians), s = std::sin(radians);
        LayoutBox turned;
        for (uint32 t : chart.mTriangles) {
            for (const LayoutPoint& p : mTriangles[t].mCorners) {
                float du = p.u - originU, dv = p.v - originV;
                turned.Add(LayoutPoint{du * c - dv * s, du * s + dv * c});
            }
        }
        if (turned.Area() < bestArea) {
            bestArea = turned.Area();
            bestStep = step;
        }
    }
    if (bestStep == 0) return;
    float radians = float(bestStep) * 0.1f * 90.0f * 3.14159265358979f / 180.0f;
    float c = std::cos(radians), s = std::sin(radians);
    for (uint32 t : chart.mTriangles) {
        for (LayoutPoint& p : mTriangles[t].mCorners) {
            float du = p.u - originU, dv = p.v - originV;
            p = LayoutPoint{du * c - dv * s, du * s + dv * c};
        }
        mTriangles[t].UpdateBox();
    }
    chart.mBox = ChartBox(chart.mTriangles);
}

float LightmapBuilder::Fill(const Array<uint32>& triangles, const LayoutBox& box) const {
    float area = box.Area();
    if (!(area > 0.0f)) return 1.0f;
    float sum = 0.0f;
    for (uint32 t : triangles) sum += TriangleArea(mTriangles[t].mCorners);
    return sum / area;
}

void LightmapBuilder::Split(float strength) {
    for (size_t index = 0; index < mCharts.Size(); ++index) {
        if (mCharts[index].mDead) continue;
        const Array<uint32> members = mCharts[index].mTriangles;
        const float fill = Fill(members, mCharts[index].mBox);
        if (!(fill < strength)) continue;
        float bestScore = -FLT_MAX;
        Array<uint32> bestHalves[2];
        Array<uint32> halves[2];
        for (uint32 edgeOwner : members) {
            const LayoutPoint* corners = mTriangles[edgeOwner].mCorners;
            if (!(TriangleArea(corners) > 0.0f)) continue;  // no layout plane
            for (int e = 0; e < 3; ++e) {
                const LayoutPoint& a = corners[e];
                const LayoutPoint& b = corners[(e + 1) % 3];
                float nu = -(b.v - a.v), nv = b.u - a.u;
                if (nu == 0.0f && nv == 0.0f) continue;
                halves[0].Clear();
                halves[1].Clear();
                for (uint32 t : members) {
                    int positive = 0, negative = 0;
                    for (const LayoutPoint& p : mTriangles[t].mCorners) {
                        float side = (p.u - a.u) * nu + (p.v - a.v) * nv;
                        if (side > 1e-6f) ++positive;
                        if (side < -1e-6f) ++negative;
                    }
                    halves[positive > negative ? 0 : 1].PushBack(t);
                }
                float score = -FLT_MAX;
                if (!halves[0].IsEmpty() && !halves[1].IsEmpty()) {
                    score = 0.5f * (Fill(halves[0], ChartBox(halves[0])) + Fill(halves[1], ChartBox(halves[1])));
                }
                if (score > bestScore) {
                    bestScore = score;
                    bestHalves[0] = halves[0];
                    bestHalves[1] = halves[1];
                }
            }
        }
        if (!(bestScore > fill) || bestHalves[0].IsEmpty() || bestHalves[1].IsEmpty()) continue;
        mCharts[index].mDead = true;
        for (Array<uint32>& half : bestHalves) {
            Chart part;
            part.mTriangles = half;
            part.mBox = ChartBox(part.mTriangles);
            const int32 partIndex = int32(mCharts.Size());
            for (uint32 t : part.mTriangles) mTriangles[t].mChart = partIndex;
            mCharts.PushBack(std::move(part));
            Rotate(mCharts.Back());
        }
    }
    Array<Chart> alive;
    for (Chart& chart : mCharts)
        if (!chart.mDead) alive.PushBack(std::move(chart));
    mCharts = std::move(alive);
}

void LightmapBuilder::ApplyMinimumSize(uint32 minSize) {
    const float m = float(std::max(minSize, 1u)) / kLayoutSize;
    mMaxWidth = mMaxHeight = 0.0f;
    for (Chart& chart : mCharts) {
        float w = chart.mBox.Width(), h = chart.mBox.Height();
        float fx = m > w && w > 1e-6f ? m / w : 1.0f;
        float fy = m > h && h > 1e-6f ? m / h : 1.0f;
        if (fx > 1.0f || fy > 1.0f) {
            for (uint32 t : chart.mTriangles) {
                for (LayoutPoint& p : mTriangles[t].mCorners) p.u *= fx, p.v *= fy;
                mTriangles[t].UpdateBox();
            }
            chart.mBox = ChartBox(chart.mTriangles);
        }
        for (int axis = 0; axis < 2; ++axis) {
            if (chart.mBox.mMax[axis] - chart.mBox.mMin[axis] < m) {
                chart.mBox.mMin[axis] -= m;
                chart.mBox.mMax[axis] += m;
            }
        }
        chart.mOffset[0] = -chart.mBox.mMin[0];
        chart.mOffset[1] = -chart.mBox.mMin[1];
        chart.mScale[0] = chart.mScale[1] = 1.0f;
        mMaxWidth = std::max(mMaxWidth, chart.mBox.Width());
        mMaxHeight = std::max(mMaxHeight, chart.mBox.Height());
    }
}

struct PackRect {
    float x, y, w, h;
};

float LightmapBuilder::PackFreeRectangles() {
    Array<PackRect> free;
    free.PushBack(PackRect{0.0f, 0.0f, kLayoutSize, kLayoutSize});
    float usedW = 0.0f, usedH = 0.0f;
    bool failed = false;
    Array<PackRect> candidates, rest;
    for (Chart& chart : mCharts) {
        const float w = chart.mBox.Width() * chart.mScale[0];
        const float h = chart.mBox.Height() * chart.mScale[1];
        candidates.Clear();
        rest.Clear();
        for (const PackRect& r : free) (r.w >= w && r.h >= h ? candidates : rest).PushBack(r);
        int32 chosen = -1;
        for (size_t i = 0; i < candidates.Size(); ++i) {
            if (candidates[i].w == w && candidates[i].h == h) {
                chosen = int32(i);
                break;
            }
        }
        if (chosen < 0) {
            float bestGrowth = FLT_MAX;
            for (size_t i = 0; i < candidates.Size(); ++i) {
                float U = std::max(usedW, candidates[i].x + w), V = std::max(usedH, candidates[i].y + h);
                float lo = std::min(U, V);
                float aspect = lo > 0.0f ? std::max(U, V) / lo : FLT_MAX;
                float growth = U * V - usedW * usedH;
                if (aspect >= 8.0f) growth *= aspect;
                if (chosen < 0 || growth < bestGrowth) {
                    chosen = int32(i);
                    bestGrowth = growth;
                }
            }
        }
        if (chosen < 0) {
            failed = true;
            continue;
        }
        const PackRect c = candidates[size_t(chosen)];
        chart.mPackedPos[0] = c.x;
        chart.mPackedPos[1] = c.y;
        usedW = std::max(usedW, c.x + w);
        usedH = std::max(usedH, c.y + h);
        free = rest;
        for (size_t i = 0; i < candidates.Size(); ++i)
            if (int32(i) != chosen) free.PushBack(candidates[i]);
        const float restW = c.w - w, restH = c.h - h;
        const PackRect pieces[3] = {{c.x + w, c.y + h, restW, restH}, {c.x, c.y + h, w, restH}, {c.x + w, c.y, restW, h}};
        for (const PackRect& p : pieces)
            if (p.w > 0.0f && p.h > 0.0f) free.PushBack(p);
    }
    if (failed) return FLT_MAX;
    float freeArea = 0.0f;
    for (const PackRect& r : free) {
        float cw = std::min(r.x + r.w, usedW) - r.x, ch = std::min(r.y + r.h, usedH) - r.y;
        if (cw > 0.0f && ch > 0.0f) freeArea += cw * ch;
    }
    float longest = std::max(usedW, usedH);
    if (!(longest > 0.0f)) return 0.0f;
    float shortest = std::min(usedW, usedH);
    float aspect = shortest > 0.0f ? std::max(1.0f, longest / shortest) : 1.0f;
    return freeArea * aspect * kLayoutSize / longest;
}

float LightmapBuilder::PackShelves() {
    Array<uint32> order;
    for (uint32 i = 0; i < mCharts.Size(); ++i) order.PushBack(i);
    auto height = [this](uint32 i) { return mCharts[i].mBox.Height() * mCharts[i].mScale[1]; };
    StableMergeSort(order, [&](uint32 a, uint32 b) { return height(a) > height(b); });
    float y = 0.0f, rowX = 0.0f, rowHeight = 0.0f;
    bool rowEmpty = true;
    while (!order.IsEmpty()) {
        size_t pick = order.Size();
        for (size_t i = 0; i < order.Size(); ++i) {
            if (rowX + mCharts[order[i]].mBox.Width() * mCharts[order[i]].mScale[0] <= kLayoutSize) {
                pick = i;
                break;
            }
        }
        if (pick == order.Size()) {
            if (!rowEmpty) {
                y += rowHeight;
                rowX = rowHeight = 0.0f;
            }
            pick = 0;
        }
        Chart& chart = mCharts[order[pick]];
        chart.mPackedPos[0] = rowX;
        chart.mPackedPos[1] = y;
        rowX += chart.mBox.Width() * chart.mScale[0];
        rowHeight = std::max(rowHeight, chart.mBox.Height() * chart.mScale[1]);
        rowEmpty = false;
        order.Erase(order.begin() + pick);
    }
    float total = y + rowHeight;
    if (!(total > 0.0f)) return 0.0f;
    float score = kLayoutSize / total;
    return score < 1.0f ? 1.0f / score : score;
}

void LightmapBuilder::Spread() {
    LayoutBox overall;
    for (const Chart& c : mCharts) {
        if (c.mBox.IsEmpty()) continue;
        overall.Add(LayoutPoint{c.mPackedPos[0], c.mPackedPos[1]});
        overall.Add(LayoutPoint{c.mPackedPos[0] + c.mPackedSize[0], c.mPackedPos[1] + c.mPackedSize[1]});
    }
    if (overall.IsEmpty()) return;
    for (size_t i = 0; i < mCharts.Size(); ++i) {
        Chart& chart = mCharts[i];
        if (chart.mBox.IsEmpty()) continue;
        // x first, against the rectangles beside it; then y, against those
        // overlapping the widened x interval, so that no two overlap.
        for (int axis = 0; axis < 2; ++axis) {
            const int other = 1 - axis;
            float lo = overall.mMin[axis], hi = overall.mMax[axis];
            const float a0 = chart.mPackedPos[axis], a1 = a0 + chart.mPackedSize[axis];
            const float o0 = chart.mPackedPos[other], o1 = o0 + chart.mPackedSize[other];
            for (size_t j = 0; j < mCharts.Size(); ++j) {
                const Chart& n = mCharts[j];
                if (j == i || n.mBox.IsEmpty()) continue;
                const float n0 = n.mPackedPos[other], n1 = n0 + n.mPackedSize[other];
                if (!(n0 < o1 && o0 < n1)) continue;
                const float b0 = n.mPackedPos[axis], b1 = b0 + n.mPackedSize[axis];
                if (b1 <= a0) lo = std::max(lo, b1);
                if (b0 >= a1) hi = std::min(hi, b0);
            }
            if (lo > hi) continue;  // inverted: keep the own extent
            chart.mPackedPos[axis] = lo;
            chart.mPackedSize[axis] = hi - lo;
        }
    }
}

void LightmapBuilder::ApplyGutter(uint32 gutter) {
    if (gutter == 0) return;
    LayoutBox overall;
    for (const Chart& c : mCharts) {
        overall.Add(LayoutPoint{c.mPackedPos[0], c.mPackedPos[1]});
        overall.Add(LayoutPoint{c.mPackedPos[0] + c.mPackedSize[0], c.mPackedPos[1] + c.mPackedSize[1]});
    }
    if (overall.IsEmpty()) return;
    for (Chart& chart : mCharts) {
        for (int axis = 0; axis < 2; ++axis) {
            const float unit = (overall.mMax[axis] - overall.mMin[axis]) / kLayoutSize;
            const float a = chart.mPackedPos[axis], b = a + chart.mPackedSize[axis];
            float lo = a + float(gutter) * unit, hi = b - float(gutter) * unit;
            if (!(lo < hi)) {
                // Narrower than two gutters: a thin rectangle in the middle
                // of its own space, so it neither vanishes nor reaches into
                // a neighbour's.
                const float middle = 0.5f * (a + b);
                const float half = std::min(0.5f * unit, 0.25f * (b - a));
                lo = middle - half;
                hi = middle + half;
            }
            chart.mPackedPos[axis] = lo;
            chart.mPackedSize[axis] = hi - lo;
        }
    }
}

void LightmapBuilder::WriteUv1() {
    float largestU = 0.0f, largestV = 0.0f;
    for (const Chart& chart : mCharts) {
        const float width = std::max(chart.mBox.Width(), 1e-6f);
        const float height = std::max(chart.mBox.Height(), 1e-6f);
        for (uint32 t : chart.mTriangles) {
            LightmapTriangle& out = mSource[mTriangles[t].mTriangle];
            for (int c = 0; c < 3; ++c) {
                const LayoutPoint& p = mTriangles[t].mCorners[c];
                out.mUv1[c][0] = (p.u + chart.mOffset[0]) / width * chart.mPackedSize[0] + chart.mPackedPos[0];
                out.mUv1[c][1] = (p.v + chart.mOffset[1]) / height * chart.mPackedSize[1] + chart.mPackedPos[1];
                largestU = std::max(largestU, out.mUv1[c][0]);
                largestV = std::max(largestV, out.mUv1[c][1]);
            }
        }
    }
    for (LightmapTriangle& tri : mSource) {
        for (int c = 0; c < 3; ++c) {
            if (largestU > 0.0f) tri.mUv1[c][0] /= largestU;
            if (largestV > 0.0f) tri.mUv1[c][1] /= largestV;
        }
    }
}

void LightmapBuilder::Run(uint32 mode, uint32 gutter, uint32 minSize, float splitStrength) {
    SetUp();
    GrowCharts();
    for (Chart& chart : mCharts) Rotate(chart);
    if (splitStrength > 0.0f) Split(splitStrength);
    ApplyMinimumSize(minSize);
    StableMergeSort(mCharts, [](const Chart& a, const Chart& b) {
        return std::max(a.mBox.Width(), a.mBox.Height()) > std::max(b.mBox.Width(), b.mBox.Height());
    });
    const bool shelves = mode == uint32(LightmapPackMode::BinPack);
    auto packWith = [&](float p) {
        for (Chart& chart : mCharts) {
            chart.mScale[0] = mMaxWidth > 0.0f ? kLayoutSize / (mMaxWidth * p) : 1.0f;
            chart.mScale[1] = mMaxHeight > 0.0f ? kLayoutSize / (mMaxHeight * p) : 1.0f;
        }
        return shelves ? PackShelves() : PackFreeRectangles();
    };
    float bestP = 32.0f, bestScore = FLT_MAX;
    bool settled = false;
    for (float p = 32.0f; p > 1.0f; p *= 0.8f) {
        float score = packWith(p);
        if (score < bestScore) {
            bestScore = score;
            bestP = p;
        }
        if (score < 1e-6f) {
            settled = true;
            break;
        }
    }
    if (!settled) packWith(bestP);
    for (Chart& chart : mCharts) {
        chart.mPackedSize[0] = chart.mBox.Width() * chart.mScale[0];
        chart.mPackedSize[1] = chart.mBox.Height() * chart.mScale[1];
    }
    Spread();
    ApplyGutter(gutter);
    WriteUv1();
}

}  // namespace

void GenerateLightmapUVs(Array<LightmapTriangle>& triangles, uint32 mode, uint32 gutter, uint32 minSize,
                         float splitStrength) {
    if (triangles.IsEmpty() || mode == uint32(LightmapPackMode::Disabled) || mode > 3) return;
    LightmapBuilder builder(triangles);
    builder.Run(mode, gutter, minSize, splitStrength);
}
