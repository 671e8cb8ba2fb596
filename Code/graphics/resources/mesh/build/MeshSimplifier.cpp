#include "graphics/resources/mesh/build/MeshSimplifier.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "Base/Array.h"
#include "Base/Job.h"
#include "Base/JobKernel.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Vector.h"
#include "Base/Platform/Thread.h"
#include "graphics/resources/mesh/build/StableMergeSort.h"

namespace {

constexpr uint32 kNoWelded = 0xFFFFFFFFu;
constexpr float kCollapseKeyTolerance = 1e-6f;
// Cosine of the largest turn a collapse may give a triangle's normal (about
// 84 degrees): a turn to edge-on folds the surface.
constexpr float kLeastNormalDot = 0.1f;

uint32 RoundUp4(uint32 n) { return (n + 3u) & ~3u; }

struct CollapseNode;

struct SimplifierEdge {
    CollapseNode* mNodes[2] = {nullptr, nullptr};  // low into high, high into low
    uint32 mLow = 0;
    uint32 mHigh = 0;
    uint32 mTriangleCount = 0;  // 1: open edge; 0: dead
    uint32 mId = 0;             // place in the pool: orders touched lists
};

struct SimplifierTriangle {
    float mPlane[4] = {};  // unit normal and offset, normalised space
    uint32 mVertices[3] = {};
    uint32 mWelded[3] = {};
    SimplifierEdge* mEdges[3] = {nullptr, nullptr, nullptr};
    float mArea = 0.0f;
    float mInputNormal[3] = {};  // the normal at set-up: collapses never turn a triangle against it
    uint8 mAlive = 0;
};

struct VertexPair {
    uint32 mSource;
    uint32 mTarget;
};

struct CollapseNode {
    float mKey[4] = {};  // cost, distance, area, 0
    SimplifierEdge* mEdge = nullptr;
    uint32 mSource = 0;
    uint32 mTarget = 0;
    Array<VertexPair> mPairs;  // sorted by source vertex
    int32 mCount = 1;          // nodes in the subtree; -1 while free
    CollapseNode* mParent = nullptr;
    CollapseNode* mChildren[2] = {nullptr, nullptr};
};

// Tolerance order of the first three components: a orders before b when a is
// smaller in the first component that differs by tolerance or more.
bool ToleranceBefore(const float* a, const float* b, float tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(a[i] - b[i]) >= tolerance) return a[i] < b[i];
    }
    return false;
}

// The unit normal of (p1 - p0) x (p2 - p0); false when it cannot be formed.
bool PlaneThrough(const float* p0, const float* p1, const float* p2, float plane[4]) {
    double e1[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
    double e2[3] = {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
    float n[3] = {float(e1[1] * e2[2] - e1[2] * e2[1]), float(e1[2] * e2[0] - e1[0] * e2[2]),
                  float(e1[0] * e2[1] - e1[1] * e2[0])};
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 1e-6f)) {
        float largest = std::max(std::fabs(n[0]), std::max(std::fabs(n[1]), std::fabs(n[2])));
        if (!(largest > 0.0f)) return false;
        for (float& c : n) c /= largest;
        length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(length > 1e-6f)) return false;
    }
    for (int i = 0; i < 3; ++i) plane[i] = n[i] / length;
    plane[3] = plane[0] * p0[0] + plane[1] * p0[1] + plane[2] * p0[2];
    return true;
}

// True when the corners are collinear (or coincide): the sine of the angle
// between two edges is negligible. The plane rule alone would accept a
// rounding-sized normal of a collinear triangle and leave a sliver of no
// area in the output.
bool IsSliver(const float* p0, const float* p1, const float* p2) {
    double e1[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
    double e2[3] = {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    double scale = (e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]) * (e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    return !(nn > 1e-12 * scale) || !(scale > 0.0);
}

// Sorted small lists of uint32 (welded vertex members and triangles).
void SortedInsert(Array<uint32>& list, uint32 value) {
    uint32* at = std::lower_bound(list.begin(), list.end(), value);
    if (at != list.end() && *at == value) return;
    list.InsertOne(at, value);
}
void SortedErase(Array<uint32>& list, uint32 value) {
    uint32* at = std::lower_bound(list.begin(), list.end(), value);
    if (at != list.end() && *at == value) list.Erase(at);
}

}  // namespace

struct MeshSimplifier::State {
    SimplifierOptions mOptions;
    Array<float> mWeights;
    uint32 mStride = 0;  // floats per vertex
    uint32 mAttributes = 0;
    Array<float> mVertices;    // the caller's vertex array
    Array<float> mPositions;   // 4 floats per vertex, unnormalised
    Array<float> mNormalized;  // mStride floats per vertex
    Array<SimplifierTriangle> mTriangles;
    uint32 mLiveTriangles = 0;
    std::deque<SimplifierEdge> mEdges;
    std::deque<CollapseNode> mNodes;
    Array<CollapseNode*> mFreeNodes;
    CollapseNode* mRoot = nullptr;
    Array<uint32> mVertexToWelded;
    Array<Array<uint32>> mWeldedVertices;
    Array<Array<uint32>> mWeldedTriangles;
    bool mReady = false;
};

namespace {

class QuadricSimplifier : public MeshSimplifier {
public:
    explicit QuadricSimplifier(const SimplifierOptions& options, uint32 quadricSize)
        : MeshSimplifier(options), mQuadricSize(quadricSize) {}

    bool SetIndices(const uint16* indices, uint32 indexCount) override;
    void Simplify(SimplifyResult* result, uint32 targetTriangles) override;

    virtual float EvaluateQuadric(const float* quadric, const float* vertex) const = 0;
    virtual void BuildTriangleQuadric(float* out, const float* plane, const float* p0, const float* p1,
                                      const float* p2, const float* a0, const float* a1, const float* a2) const = 0;
    virtual void ComputeCollapseCost(CollapseNode* node) const;

    void BuildTriangleQuadrics(uint32 first, uint32 end);
    void BuildVertexQuadrics(uint32 first, uint32 end);

protected:
    const float* Normalized(uint32 vertex) const { return &mState->mNormalized[size_t(vertex) * mState->mStride]; }
    const float* VertexQuadric(uint32 vertex) const { return &mVertexQuadrics[size_t(vertex) * mQuadricSize]; }
    float Distance(uint32 a, uint32 b, uint32 firstLane) const;
    void FinishKey(CollapseNode* node) const;

    uint32 mQuadricSize;
    Array<float> mTriangleQuadrics;
    Array<float> mVertexQuadrics;

private:
    void BuildTriangleQuadric(uint32 triangle);
    void BuildVertexQuadric(uint32 vertex);
    void RunQuadricPass(const char* jobName, uint32 count, bool triangles);

    // The collapse heap.
    CollapseNode* NewNode(SimplifierEdge* edge, uint32 source, uint32 target);
    void Insert(CollapseNode* x, CollapseNode* y);
    void InsertNew(CollapseNode* node);
    void PopRoot();
    void Reinsert(CollapseNode* x);
    void KeyChanged(CollapseNode* node);
    bool Before(const CollapseNode* a, const CollapseNode* b) const {
        return ToleranceBefore(a->mKey, b->mKey, kCollapseKeyTolerance);
    }

    bool CollapseIsValid(const CollapseNode* node, Array<uint32>& removed, Array<uint32>& moved) const;
    uint32 PartnerOf(const CollapseNode* node, uint32 vertex) const;
    SimplifierEdge* NewEdge(uint32 a, uint32 b, uint32 count);
};

}  // namespace

MeshSimplifier::MeshSimplifier(const SimplifierOptions& options) : mState(new State) {
    State& s = *mState;
    s.mOptions = options;
    s.mAttributes = options.mAttributeCount;
    s.mStride = RoundUp4(3u + options.mAttributeCount);
    if (options.mWeights) {
        s.mWeights.Resize(3u + s.mAttributes);
        std::memcpy(s.mWeights.Data(), options.mWeights, sizeof(float) * (3u + s.mAttributes));
    }
    s.mOptions.mWeights = nullptr;
    s.mVertices.Resize(size_t(s.mStride) * options.mVertexCount);
    std::fill(s.mVertices.begin(), s.mVertices.end(), 0.0f);
}

MeshSimplifier::~MeshSimplifier() { delete mState; }

float* MeshSimplifier::GetVertexData() { return mState->mVertices.Data(); }

uint32 MeshSimplifier::GetVertexStride() const { return mState->mStride; }

uint32 MeshSimplifier::GetLiveTriangleCount() const { return mState->mLiveTriangles; }

bool MeshSimplifier::SetIndices(const uint16* indices, uint32 indexCount) {
    State& s = *mState;
    if (s.mReady || !s.mTriangles.IsEmpty()) return false;
    uint32 triangleCount = indexCount / 3;
    for (uint32 i = 0; i < triangleCount * 3; ++i) {
        if (indices[i] >= s.mOptions.mVertexCount) return false;
    }
    s.mTriangles.Resize(triangleCount);
    s.mLiveTriangles = 0;
    for (uint32 t = 0; t < triangleCount; ++t) {
        SimplifierTriangle& tri = s.mTriangles[t];
        for (int c = 0; c < 3; ++c) tri.mVertices[c] = indices[t * 3 + c];
        // A triangle that repeats an input vertex has no surface: it takes no
        // part (it would make an edge from a vertex to itself).
        bool degenerate = tri.mVertices[0] == tri.mVertices[1] || tri.mVertices[1] == tri.mVertices[2] ||
                          tri.mVertices[0] == tri.mVertices[2];
        tri.mAlive = degenerate ? 0 : 1;
        if (!degenerate) ++s.mLiveTriangles;
    }
    s.mReady = true;
    return true;
}

uint32 MeshSimplifier::GetIndices(uint16* out, uint32 firstIndex, uint32 indexCount) const {
    const State& s = *mState;
    uint32 first = firstIndex / 3;
    uint32 end = first + indexCount / 3;
    if (end > s.mTriangles.Size()) end = uint32(s.mTriangles.Size());
    uint32 written = 0;
    for (uint32 t = first; t < end; ++t) {
        const SimplifierTriangle& tri = s.mTriangles[t];
        if (!tri.mAlive) continue;
        for (int c = 0; c < 3; ++c) out[written++] = uint16(tri.mVertices[c]);
    }
    return written;
}

namespace {

bool QuadricSimplifier::SetIndices(const uint16* indices, uint32 indexCount) {
    if (!MeshSimplifier::SetIndices(indices, indexCount)) return false;
    State& s = *mState;
    const uint32 S = s.mStride;
    const uint32 vertexCount = s.mOptions.mVertexCount;
    const uint32 lanes = 3u + s.mAttributes;

    // Unnormalised positions.
    s.mPositions.Resize(size_t(vertexCount) * 4);
    for (uint32 v = 0; v < vertexCount; ++v) {
        for (uint32 i = 0; i < 4; ++i) s.mPositions[v * 4 + i] = i < 3 ? s.mVertices[size_t(v) * S + i] : 0.0f;
    }

    // Normalisation and weights.
    Array<float> scale, bias;
    scale.Resize(S);
    bias.Resize(S);
    for (uint32 lane = 0; lane < S; ++lane) {
        scale[lane] = 1.0f;
        bias[lane] = 0.0f;
        if (!s.mOptions.mNormalizeInputs || vertexCount == 0) continue;
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (uint32 v = 0; v < vertexCount; ++v) {
            float x = s.mVertices[size_t(v) * S + lane];
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        float range = hi - lo;
        if (std::fabs(range) <= 1e-6f) range = 1.0f;
        scale[lane] = 1.0f / range;
        bias[lane] = -lo * scale[lane];
    }
    if (!s.mWeights.IsEmpty()) {
        float sum = 0.0f;
        for (float w : s.mWeights) sum += w;
        if (std::fabs(sum) > 1e-6f) {
            for (uint32 lane = 0; lane < lanes; ++lane) {
                float w = s.mWeights[lane] / sum;
                scale[lane] *= w;
                bias[lane] *= w;
            }
        }
    }
    s.mNormalized.Resize(size_t(vertexCount) * S);
    for (uint32 v = 0; v < vertexCount; ++v) {
        for (uint32 lane = 0; lane < S; ++lane) {
            size_t at = size_t(v) * S + lane;
            s.mNormalized[at] = lane < lanes ? s.mVertices[at] * scale[lane] + bias[lane] : 0.0f;
        }
    }

    // Open edges over input indices: those used by exactly one triangle.
    const uint32 triangleCount = uint32(s.mTriangles.Size());
    struct InputEdge {
        uint32 mLow, mHigh;
    };
    Array<InputEdge> inputEdges;
    inputEdges.Reserve(size_t(triangleCount) * 3);
    for (const SimplifierTriangle& tri : s.mTriangles) {
        if (!tri.mAlive) continue;
        for (int c = 0; c < 3; ++c) {
            uint32 a = tri.mVertices[c], b = tri.mVertices[(c + 1) % 3];
            inputEdges.PushBack({std::min(a, b), std::max(a, b)});
        }
    }
    std::sort(inputEdges.begin(), inputEdges.end(), [](const InputEdge& a, const InputEdge& b) {
        return a.mLow != b.mLow ? a.mLow < b.mLow : a.mHigh < b.mHigh;
    });
    Array<uint8> open;
    open.Resize(vertexCount);
    std::fill(open.begin(), open.end(), uint8(0));
    for (size_t i = 0; i < inputEdges.Size();) {
        size_t j = i + 1;
        while (j < inputEdges.Size() && inputEdges[j].mLow == inputEdges[i].mLow &&
               inputEdges[j].mHigh == inputEdges[i].mHigh)
            ++j;
        if (j - i == 1) open[inputEdges[i].mLow] = open[inputEdges[i].mHigh] = 1;
        i = j;
    }

    // Welding: interior vertices keep a welded vertex each; the ends of open
    // edges that lie within the seam distance of each other share one.
    s.mVertexToWelded.Resize(vertexCount);
    std::fill(s.mVertexToWelded.begin(), s.mVertexToWelded.end(), kNoWelded);
    uint32 nextWelded = 0;
    for (uint32 v = 0; v < vertexCount; ++v) {
        if (!open[v]) s.mVertexToWelded[v] = nextWelded++;
    }
    struct SeamRecord {
        float mKey[4];
        uint32 mVertex;
    };
    Array<SeamRecord> seam;
    for (uint32 v = 0; v < vertexCount; ++v) {
        if (!open[v]) continue;
        SeamRecord r;
        for (int i = 0; i < 3; ++i) r.mKey[i] = s.mPositions[v * 4 + i];
        r.mKey[3] = 0.0f;
        r.mVertex = v;
        seam.PushBack(r);
    }
    const float seamDistance = s.mOptions.mSeamDistance;
    StableMergeSort(seam, [seamDistance](const SeamRecord& a, const SeamRecord& b) {
        return ToleranceBefore(a.mKey, b.mKey, seamDistance);
    });
    size_t groupFirst = 0;
    for (size_t i = 0; i < seam.Size(); ++i) {
        bool joins = i > 0;
        for (int k = 0; k < 3 && joins; ++k) {
            if (!(std::fabs(seam[i].mKey[k] - seam[groupFirst].mKey[k]) < seamDistance)) joins = false;
        }
        if (!joins) {
            groupFirst = i;
            ++nextWelded;
        }
        s.mVertexToWelded[seam[i].mVertex] = nextWelded - 1;
    }
    // Welding must not make a triangle use one welded vertex twice: such a
    // corner's input vertex gets a welded vertex of its own.
    for (int pass = 0; pass < 2; ++pass) {
        bool split = false;
        for (const SimplifierTriangle& tri : s.mTriangles) {
            if (!tri.mAlive) continue;
            static constexpr int kPairs[3][2] = {{0, 2}, {1, 0}, {2, 1}};
            for (const auto& pair : kPairs) {
                uint32 first = tri.mVertices[pair[0]], second = tri.mVertices[pair[1]];
                if (s.mVertexToWelded[first] == s.mVertexToWelded[second]) {
                    s.mVertexToWelded[first] = nextWelded++;
                    split = true;
                }
            }
        }
        if (!split) break;
    }
    const uint32 weldedCount = nextWelded;
    s.mWeldedVertices.Resize(weldedCount);
    s.mWeldedTriangles.Resize(weldedCount);
    for (uint32 v = 0; v < vertexCount; ++v) s.mWeldedVertices[s.mVertexToWelded[v]].PushBack(v);

    // Planes, areas and the triangle lists of the welded vertices.
    for (uint32 t = 0; t < triangleCount; ++t) {
        SimplifierTriangle& tri = s.mTriangles[t];
        for (int c = 0; c < 3; ++c) tri.mWelded[c] = s.mVertexToWelded[tri.mVertices[c]];
        const float* q[3] = {Normalized(tri.mVertices[0]), Normalized(tri.mVertices[1]), Normalized(tri.mVertices[2])};
        const float* p[3] = {&s.mPositions[tri.mVertices[0] * 4], &s.mPositions[tri.mVertices[1] * 4],
                             &s.mPositions[tri.mVertices[2] * 4]};
        if (!PlaneThrough(q[0], q[1], q[2], tri.mPlane)) {
            float raw[4];
            if (!PlaneThrough(p[0], p[1], p[2], raw)) raw[0] = 1.0f, raw[1] = raw[2] = 0.0f;
            for (int i = 0; i < 3; ++i) tri.mPlane[i] = raw[i];
            tri.mPlane[3] = raw[0] * q[0][0] + raw[1] * q[0][1] + raw[2] * q[0][2];
        }
        float e1[3], e2[3];
        for (int i = 0; i < 3; ++i) e1[i] = p[2][i] - p[0][i], e2[i] = p[1][i] - p[0][i];
        float cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2], cz = e1[0] * e2[1] - e1[1] * e2[0];
        tri.mArea = 0.5f * std::sqrt(cx * cx + cy * cy + cz * cz);
        for (int i = 0; i < 3; ++i) tri.mInputNormal[i] = tri.mPlane[i];
        if (!tri.mAlive) continue;
        for (int c = 0; c < 3; ++c) SortedInsert(s.mWeldedTriangles[tri.mWelded[c]], t);
    }

    // Edges between welded vertices.
    struct EdgeUse {
        uint32 mLow, mHigh, mTriangle, mEdge;
    };
    Array<EdgeUse> uses;
    uses.Reserve(size_t(s.mLiveTriangles) * 3);
    for (uint32 t = 0; t < triangleCount; ++t) {
        const SimplifierTriangle& tri = s.mTriangles[t];
        if (!tri.mAlive) continue;
        for (uint32 e = 0; e < 3; ++e) {
            uint32 a = tri.mWelded[e], b = tri.mWelded[(e + 1) % 3];
            uses.PushBack({std::min(a, b), std::max(a, b), t, e});
        }
    }
    std::sort(uses.begin(), uses.end(), [](const EdgeUse& a, const EdgeUse& b) {
        if (a.mLow != b.mLow) return a.mLow < b.mLow;
        if (a.mHigh != b.mHigh) return a.mHigh < b.mHigh;
        if (a.mTriangle != b.mTriangle) return a.mTriangle < b.mTriangle;
        return a.mEdge < b.mEdge;
    });
    for (size_t i = 0; i < uses.Size();) {
        size_t j = i + 1;
        while (j < uses.Size() && uses[j].mLow == uses[i].mLow && uses[j].mHigh == uses[i].mHigh) ++j;
        SimplifierEdge* edge = NewEdge(uses[i].mLow, uses[i].mHigh, uint32(j - i));
        for (size_t k = i; k < j; ++k) s.mTriangles[uses[k].mTriangle].mEdges[uses[k].mEdge] = edge;
        i = j;
    }

    // Quadrics.
    mTriangleQuadrics.Resize(size_t(triangleCount) * mQuadricSize);
    std::fill(mTriangleQuadrics.begin(), mTriangleQuadrics.end(), 0.0f);
    mVertexQuadrics.Resize(size_t(vertexCount) * mQuadricSize);
    std::fill(mVertexQuadrics.begin(), mVertexQuadrics.end(), 0.0f);
    RunQuadricPass("CalculateTriangleQuadricJob", triangleCount, true);
    RunQuadricPass("CalculateVertexQuadricJob", vertexCount, false);

    // Candidates: both directions of every edge.
    for (SimplifierEdge& edge : s.mEdges) {
        edge.mNodes[0] = NewNode(&edge, edge.mLow, edge.mHigh);
        ComputeCollapseCost(edge.mNodes[0]);
        InsertNew(edge.mNodes[0]);
        edge.mNodes[1] = NewNode(&edge, edge.mHigh, edge.mLow);
        ComputeCollapseCost(edge.mNodes[1]);
        InsertNew(edge.mNodes[1]);
    }
    return true;
}

SimplifierEdge* QuadricSimplifier::NewEdge(uint32 a, uint32 b, uint32 count) {
    SimplifierEdge& edge = mState->mEdges.emplace_back();
    edge.mLow = std::min(a, b);
    edge.mHigh = std::max(a, b);
    edge.mTriangleCount = count;
    edge.mId = uint32(mState->mEdges.size() - 1);
    return &edge;
}

int32 TriangleQuadricKernel(uint32, void* const*, uint32*, uint32, const void* const*, const uint32*, uint32 paramCount,
                            const uint64* params) {
    if (paramCount < 3) return 0;
    JobParamPointer<QuadricSimplifier>(params[0])->BuildTriangleQuadrics(JobParamU32(params[1]), JobParamU32(params[2]));
    return 1;
}

int32 VertexQuadricKernel(uint32, void* const*, uint32*, uint32, const void* const*, const uint32*, uint32 paramCount,
                          const uint64* params) {
    if (paramCount < 3) return 0;
    JobParamPointer<QuadricSimplifier>(params[0])->BuildVertexQuadrics(JobParamU32(params[1]), JobParamU32(params[2]));
    return 1;
}

void QuadricSimplifier::RunQuadricPass(const char* jobName, uint32 count, bool triangles) {
    if (count == 0) return;
    const JobType* type = FindJobType(jobName);
    JobMgr* jobs = GetJobMgr();
    JobCounter* counter = type && jobs ? jobs->AllocCounter() : nullptr;
    if (!counter) {
        if (triangles)
            BuildTriangleQuadrics(0, count);
        else
            BuildVertexQuadrics(0, count);
        return;
    }
    uint32 n = std::min(count, std::max(1u, Platform::GetProcessorCount()));
    uint32 share = count / n;
    for (uint32 i = 0; i < n; ++i) {
        uint32 start = i * share;
        uint32 end = i + 1 == n ? count : start + share;
        const uint64 params[3] = {JobParamFromPointer(this), JobParamFromU32(start), JobParamFromU32(end)};
        jobs->Submit(counter, type, 0, nullptr, nullptr, 0, nullptr, nullptr, 3, params);
    }
    jobs->Wait(counter);
}

void QuadricSimplifier::BuildTriangleQuadrics(uint32 first, uint32 end) {
    for (uint32 t = first; t < end; ++t) BuildTriangleQuadric(t);
}

void QuadricSimplifier::BuildVertexQuadrics(uint32 first, uint32 end) {
    for (uint32 v = first; v < end; ++v) BuildVertexQuadric(v);
}

void QuadricSimplifier::BuildTriangleQuadric(uint32 t) {
    const State& s = *mState;
    const SimplifierTriangle& tri = s.mTriangles[t];
    float* out = &mTriangleQuadrics[size_t(t) * mQuadricSize];
    std::fill(out, out + mQuadricSize, 0.0f);
    if (!tri.mAlive) return;
    const float* q[3] = {Normalized(tri.mVertices[0]), Normalized(tri.mVertices[1]), Normalized(tri.mVertices[2])};
    BuildTriangleQuadric(out, tri.mPlane, q[0], q[1], q[2], q[0] + 3, q[1] + 3, q[2] + 3);
    const float weight = s.mOptions.mBoundaryWeight;
    if (weight > 1e-6f) {
        Array<float> aux;
        aux.Resize(mQuadricSize);
        static constexpr int kEdgeOrder[3] = {2, 0, 1};
        for (int k : kEdgeOrder) {
            if (!tri.mEdges[k] || tri.mEdges[k]->mTriangleCount >= 2) continue;
            const float* b = q[k];
            const float* a = q[(k + 1) % 3];
            float bn[3], an[3];
            for (int i = 0; i < 3; ++i) bn[i] = b[i] + tri.mPlane[i], an[i] = a[i] + tri.mPlane[i];
            const float* points[2][3] = {{b, bn, a}, {b, an, a}};
            const float* attributes[2][3] = {{b + 3, b + 3, a + 3}, {b + 3, a + 3, a + 3}};
            for (int h = 0; h < 2; ++h) {
                float plane[4];
                if (!PlaneThrough(points[h][0], points[h][1], points[h][2], plane)) continue;
                std::fill(aux.begin(), aux.end(), 0.0f);
                BuildTriangleQuadric(aux.Data(), plane, points[h][0], points[h][1], points[h][2], attributes[h][0],
                                     attributes[h][1], attributes[h][2]);
                bool unit = std::fabs(1.0f - weight) <= std::max(1.0f, std::fabs(weight)) * 1e-6f;
                for (uint32 i = 0; i < mQuadricSize; ++i) out[i] += unit ? aux[i] : aux[i] * weight;
            }
        }
    }
    if (s.mOptions.mUseSurfaceArea) {
        float area = tri.mArea;
        if (std::fabs(area) > 1e-6f && std::fabs(1.0f - area) > std::max(1.0f, std::fabs(area)) * 1e-6f) {
            for (uint32 i = 0; i < mQuadricSize; ++i) out[i] *= area;
        }
    }
}

void QuadricSimplifier::BuildVertexQuadric(uint32 v) {
    const State& s = *mState;
    float* out = &mVertexQuadrics[size_t(v) * mQuadricSize];
    std::fill(out, out + mQuadricSize, 0.0f);
    for (uint32 t : s.mWeldedTriangles[s.mVertexToWelded[v]]) {
        const SimplifierTriangle& tri = s.mTriangles[t];
        if (tri.mVertices[0] != v && tri.mVertices[1] != v && tri.mVertices[2] != v) continue;
        const float* q = &mTriangleQuadrics[size_t(t) * mQuadricSize];
        for (uint32 i = 0; i < mQuadricSize; ++i) out[i] += q[i];
    }
}

float QuadricSimplifier::Distance(uint32 a, uint32 b, uint32 firstLane) const {
    const float* va = Normalized(a);
    const float* vb = Normalized(b);
    float sum = 0.0f;
    for (uint32 i = firstLane; i < mState->mStride; ++i) sum += (va[i] - vb[i]) * (va[i] - vb[i]);
    return std::sqrt(sum);
}

void QuadricSimplifier::FinishKey(CollapseNode* node) const {
    const State& s = *mState;
    float distance = 0.0f;
    for (const VertexPair& pair : node->mPairs) distance += Distance(pair.mSource, pair.mTarget, 0);
    // The area of the union of both triangle lists (both sorted).
    const Array<uint32>& a = s.mWeldedTriangles[node->mSource];
    const Array<uint32>& b = s.mWeldedTriangles[node->mTarget];
    float area = 0.0f;
    size_t i = 0, j = 0;
    while (i < a.Size() || j < b.Size()) {
        uint32 t;
        if (j == b.Size() || (i < a.Size() && a[i] < b[j]))
            t = a[i++];
        else if (i == a.Size() || b[j] < a[i])
            t = b[j++];
        else
            t = a[i++], ++j;
        area += s.mTriangles[t].mArea;
    }
    node->mKey[1] = std::fabs(distance);
    node->mKey[2] = std::fabs(area);
    node->mKey[3] = 0.0f;
}

void QuadricSimplifier::ComputeCollapseCost(CollapseNode* node) const {
    const State& s = *mState;
    node->mPairs.Clear();
    float cost = 0.0f;
    for (uint32 u : s.mWeldedVertices[node->mSource]) {
        uint32 partner = 0;
        float best = 0.0f;
        bool first = true;
        for (uint32 a : s.mWeldedVertices[node->mTarget]) {
            float e = EvaluateQuadric(VertexQuadric(u), Normalized(a));
            if (!s.mOptions.mMemoryless) e += EvaluateQuadric(VertexQuadric(a), Normalized(u));
            if (first || e < best) {
                best = e;
                partner = a;
                first = false;
            }
        }
        if (first) continue;
        node->mPairs.PushBack({u, partner});
        cost += best;
    }
    node->mKey[0] = std::fabs(cost);
    FinishKey(node);
}

// ---- The collapse heap ----

CollapseNode* QuadricSimplifier::NewNode(SimplifierEdge* edge, uint32 source, uint32 target) {
    State& s = *mState;
    CollapseNode* node;
    if (!s.mFreeNodes.IsEmpty()) {
        node = s.mFreeNodes.Back();
        s.mFreeNodes.PopBack();
    } else {
        node = &s.mNodes.emplace_back();
    }
    node->mEdge = edge;
    node->mSource = source;
    node->mTarget = target;
    node->mPairs.Clear();
    node->mCount = 1;
    node->mParent = nullptr;
    node->mChildren[0] = node->mChildren[1] = nullptr;
    return node;
}

void QuadricSimplifier::Insert(CollapseNode* x, CollapseNode* y) {
    State& s = *mState;
    for (;;) {
        if (Before(x, y)) {
            // x takes y's place.
            CollapseNode* parent = y->mParent;
            x->mParent = parent;
            if (!parent)
                s.mRoot = x;
            else
                parent->mChildren[parent->mChildren[0] == y ? 0 : 1] = x;
            x->mCount += y->mCount;
            y->mParent = nullptr;
            for (int i = 0; i < 2; ++i) {
                if (!x->mChildren[i]) {
                    x->mChildren[i] = y;
                    y->mParent = x;
                    return;
                }
            }
            CollapseNode* next = x->mChildren[1]->mCount < x->mChildren[0]->mCount ? x->mChildren[1] : x->mChildren[0];
            x = y;
            y = next;
        } else {
            y->mCount += x->mCount;
            for (int i = 0; i < 2; ++i) {
                if (!y->mChildren[i]) {
                    y->mChildren[i] = x;
                    x->mParent = y;
                    return;
                }
            }
            y = y->mChildren[1]->mCount < y->mChildren[0]->mCount ? y->mChildren[1] : y->mChildren[0];
        }
    }
}

void QuadricSimplifier::InsertNew(CollapseNode* node) {
    if (!mState->mRoot) {
        mState->mRoot = node;
        node->mParent = nullptr;
    } else {
        Insert(node, mState->mRoot);
    }
}

void QuadricSimplifier::PopRoot() {
    State& s = *mState;
    CollapseNode* root = s.mRoot;
    if (!root) return;
    CollapseNode* first = root->mChildren[0];
    CollapseNode* second = root->mChildren[1];
    root->mCount = -1;
    root->mChildren[0] = root->mChildren[1] = nullptr;
    root->mParent = nullptr;
    root->mPairs.Clear();
    s.mFreeNodes.PushBack(root);
    if (first && second) {
        first->mParent = nullptr;
        second->mParent = nullptr;
        s.mRoot = first;
        Insert(second, first);
    } else {
        s.mRoot = first ? first : second;
        if (s.mRoot) s.mRoot->mParent = nullptr;
    }
}

void QuadricSimplifier::Reinsert(CollapseNode* x) {
    CollapseNode* at = x->mParent;
    at->mChildren[at->mChildren[0] == x ? 0 : 1] = nullptr;
    x->mParent = nullptr;
    while (at) {
        at->mCount -= x->mCount;
        if (!Before(x, at)) break;
        at = at->mParent;
    }
    Insert(x, at ? at : mState->mRoot);
}

void QuadricSimplifier::KeyChanged(CollapseNode* node) {
    if (node->mParent && Before(node, node->mParent)) Reinsert(node);
    CollapseNode* children[2] = {node->mChildren[0], node->mChildren[1]};
    for (CollapseNode* child : children) {
        if (child && child->mParent == node && Before(child, node)) Reinsert(child);
    }
}

// ---- Collapses ----

uint32 QuadricSimplifier::PartnerOf(const CollapseNode* node, uint32 vertex) const {
    const VertexPair* at = std::lower_bound(node->mPairs.begin(), node->mPairs.end(), vertex,
                                            [](const VertexPair& p, uint32 v) { return p.mSource < v; });
    return at != node->mPairs.end() && at->mSource == vertex ? at->mTarget : vertex;
}

bool QuadricSimplifier::CollapseIsValid(const CollapseNode* node, Array<uint32>& removed, Array<uint32>& moved) const {
    const State& s = *mState;
    removed.Clear();
    moved.Clear();
    for (uint32 t : s.mWeldedTriangles[node->mSource]) {
        const SimplifierTriangle& tri = s.mTriangles[t];
        if (tri.mWelded[0] == node->mTarget || tri.mWelded[1] == node->mTarget || tri.mWelded[2] == node->mTarget) {
            removed.PushBack(t);
            continue;
        }
        const float* q[3];
        for (int c = 0; c < 3; ++c) {
            uint32 v = tri.mWelded[c] == node->mSource ? PartnerOf(node, tri.mVertices[c]) : tri.mVertices[c];
            q[c] = Normalized(v);
        }
        float plane[4];
        if (!PlaneThrough(q[0], q[1], q[2], plane) || IsSliver(q[0], q[1], q[2])) return false;
        // A triangle may not turn edge-on or beyond, neither against its
        // current normal nor, as small turns add up, against its input one.
        const float* input = tri.mInputNormal;
        if (plane[0] * tri.mPlane[0] + plane[1] * tri.mPlane[1] + plane[2] * tri.mPlane[2] < kLeastNormalDot) return false;
        if (plane[0] * input[0] + plane[1] * input[1] + plane[2] * input[2] < kLeastNormalDot) return false;
        moved.PushBack(t);
    }
    return true;
}

void QuadricSimplifier::Simplify(SimplifyResult* result, uint32 targetTriangles) {
    State& s = *mState;
    SimplifyResult local;
    const uint32 startLive = s.mLiveTriangles;
    Array<float> costs;
    if (s.mRoot) costs.Reserve(size_t(s.mRoot->mCount));
    Array<uint32> removed, moved, touchedIds;
    Array<SimplifierEdge*> touched;
    Array<uint32> rebuiltVertices;
    while (s.mLiveTriangles > targetTriangles && s.mLiveTriangles > s.mOptions.mMinTriangles && s.mRoot) {
        CollapseNode* r = s.mRoot;
        SimplifierEdge* edge = r->mEdge;
        edge->mNodes[r->mSource == edge->mLow ? 0 : 1] = nullptr;
        if (edge->mTriangleCount == 0 || !CollapseIsValid(r, removed, moved)) {
            PopRoot();
            continue;
        }
        const uint32 source = r->mSource, target = r->mTarget;

        // Touched edges: those of the source's and the target's triangles.
        touched.Clear();
        for (uint32 w : {source, target}) {
            for (uint32 t : s.mWeldedTriangles[w]) {
                for (SimplifierEdge* e : s.mTriangles[t].mEdges) touched.PushBack(e);
            }
        }
        std::sort(touched.begin(), touched.end(),
                  [](const SimplifierEdge* a, const SimplifierEdge* b) { return a->mId < b->mId; });
        touched.Erase(std::unique(touched.begin(), touched.end()), touched.end());

        for (uint32 t : removed) {
            SimplifierTriangle& tri = s.mTriangles[t];
            for (int c = 0; c < 3; ++c) SortedErase(s.mWeldedTriangles[tri.mWelded[c]], t);
            for (SimplifierEdge* e : tri.mEdges) --e->mTriangleCount;
            tri.mAlive = 0;
            --s.mLiveTriangles;
        }
        for (uint32 t : moved) {
            SimplifierTriangle& tri = s.mTriangles[t];
            int corner = tri.mWelded[0] == source ? 0 : tri.mWelded[1] == source ? 1 : 2;
            SortedInsert(s.mWeldedTriangles[target], t);
            tri.mWelded[corner] = target;
            tri.mVertices[corner] = PartnerOf(r, tri.mVertices[corner]);
            PlaneThrough(Normalized(tri.mVertices[0]), Normalized(tri.mVertices[1]), Normalized(tri.mVertices[2]),
                         tri.mPlane);
            for (int e : {corner, (corner + 2) % 3}) {
                --tri.mEdges[e]->mTriangleCount;
                uint32 a = tri.mWelded[e], b = tri.mWelded[(e + 1) % 3];
                uint32 lo = std::min(a, b), hi = std::max(a, b);
                SimplifierEdge* found = nullptr;
                for (SimplifierEdge* candidate : touched) {
                    if (candidate->mLow == lo && candidate->mHigh == hi) {
                        found = candidate;
                        break;
                    }
                }
                if (found) {
                    ++found->mTriangleCount;
                } else {
                    found = NewEdge(lo, hi, 1);
                    touched.PushBack(found);
                }
                tri.mEdges[e] = found;
            }
        }
        s.mWeldedTriangles[source].Clear();
        costs.PushBack(r->mKey[0]);

        if (s.mOptions.mMemoryless) {
            rebuiltVertices.Clear();
            for (uint32 t : s.mWeldedTriangles[target]) {
                BuildTriangleQuadric(t);
                for (uint32 v : s.mTriangles[t].mVertices) rebuiltVertices.PushBack(v);
            }
            std::sort(rebuiltVertices.begin(), rebuiltVertices.end());
            rebuiltVertices.Erase(std::unique(rebuiltVertices.begin(), rebuiltVertices.end()), rebuiltVertices.end());
            for (uint32 v : rebuiltVertices) BuildVertexQuadric(v);
        } else {
            for (const VertexPair& pair : r->mPairs) {
                float* into = &mVertexQuadrics[size_t(pair.mTarget) * mQuadricSize];
                const float* from = VertexQuadric(pair.mSource);
                for (uint32 i = 0; i < mQuadricSize; ++i) into[i] += from[i];
            }
        }
        PopRoot();

        for (SimplifierEdge* e : touched) {
            if (e->mTriangleCount == 0) continue;
            for (int slot = 0; slot < 2; ++slot) {
                CollapseNode*& node = e->mNodes[slot];
                if (node) {
                    ComputeCollapseCost(node);
                    KeyChanged(node);
                } else {
                    node = NewNode(e, slot == 0 ? e->mLow : e->mHigh, slot == 0 ? e->mHigh : e->mLow);
                    ComputeCollapseCost(node);
                    InsertNew(node);
                }
            }
        }
    }
    if (!costs.IsEmpty()) {
        local.mRemovedTriangles = startLive - s.mLiveTriangles;
        float lo = FLT_MAX, hi = -FLT_MAX;
        double sum = 0.0, squares = 0.0;
        for (float c : costs) {
            lo = std::min(lo, c);
            hi = std::max(hi, c);
            sum += c;
            squares += double(c) * c;
        }
        double mean = sum / double(costs.Size());
        double variance = std::fabs(squares / double(costs.Size()) - mean * mean);
        local.mMinCost = lo;
        local.mMaxCost = hi;
        local.mMeanCost = float(mean);
        local.mCostDeviation = variance < 1e-6 ? 0.0f : float(std::sqrt(variance));
    }
    if (result) *result = local;
}

// ---- The three quadric kinds ----

class HoppeSimplifier final : public QuadricSimplifier {
public:
    explicit HoppeSimplifier(const SimplifierOptions& options)
        : QuadricSimplifier(options, RoundUp4(12u + 4u * options.mAttributeCount +
                                              RoundUp4(3u + options.mAttributeCount) + 2u)) {}

    float EvaluateQuadric(const float* quadric, const float* vertex) const override {
        const uint32 m = mState->mAttributes;
        const float* gradients = quadric + 12;
        const float* b = gradients + 4 * m;
        const float c = b[mState->mStride];
        const float k = b[mState->mStride + 1];
        const float* s = vertex + 3;
        float t[3];
        for (int r = 0; r < 3; ++r) {
            t[r] = quadric[r * 4] * vertex[0] + quadric[r * 4 + 1] * vertex[1] + quadric[r * 4 + 2] * vertex[2];
        }
        float error = 0.0f;
        for (uint32 j = 0; j < m; ++j) {
            const float* g = gradients + 4 * j;  // minus the gradient
            for (int r = 0; r < 3; ++r) t[r] += s[j] * g[r];
            float tj = k * s[j] + (g[0] * vertex[0] + g[1] * vertex[1] + g[2] * vertex[2]);
            error += s[j] * tj;
        }
        error += vertex[0] * t[0] + vertex[1] * t[1] + vertex[2] * t[2];
        float linear = 0.0f;
        for (uint32 i = 0; i < mState->mStride; ++i) linear += b[i] * vertex[i];
        return error + 2.0f * linear + c;
    }

    void BuildTriangleQuadric(float* out, const float* plane, const float* p0, const float* p1, const float* p2,
                              const float* a0, const float* a1, const float* a2) const override {
        const uint32 m = mState->mAttributes;
        float* gradients = out + 12;
        float* b = gradients + 4 * m;
        float& c = b[mState->mStride];
        float& k = b[mState->mStride + 1];
        const float n[3] = {plane[0], plane[1], plane[2]};
        const float w = plane[3];
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) out[r * 4 + col] = n[r] * n[col];
            out[r * 4 + 3] = 0.0f;
            b[r] = -w * n[r];
        }
        c = w * w;
        k = 1.0f;
        if (m == 0) return;
        double inverse[4][4];
        if (!InvertGradientSystem(p0, p1, p2, n, inverse)) {
            // A degenerate triangle: a small stand-in triangle in its plane
            // around p0, carrying the same corner attributes.
            Matrix44 frame = Matrix44::LookAt(Vector(p0[0], p0[1], p0[2], 1.0f),
                                              Vector(p0[0] + n[0], p0[1] + n[1], p0[2] + n[2], 1.0f),
                                              Vector(1.0f, 0.0f, 0.0f, 0.0f));
            const float size = 10.0f * mState->mOptions.mSeamDistance;
            float q1[3] = {p0[0] + size * frame.row[0].x, p0[1] + size * frame.row[0].y, p0[2] + size * frame.row[0].z};
            float q2[3] = {p0[0] + size * frame.row[1].x, p0[1] + size * frame.row[1].y, p0[2] + size * frame.row[1].z};
            if (!InvertGradientSystem(p0, q1, q2, n, inverse)) return;
        }
        for (uint32 j = 0; j < m; ++j) {
            const double values[4] = {a0[j], a1[j], a2[j], 0.0};
            double solution[4];
            for (int r = 0; r < 4; ++r) {
                solution[r] = 0.0;
                for (int col = 0; col < 4; ++col) solution[r] += inverse[r][col] * values[col];
            }
            const float g[3] = {float(solution[0]), float(solution[1]), float(solution[2])};
            const float d = float(solution[3]);
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 3; ++col) out[r * 4 + col] += g[r] * g[col];
                b[r] += d * g[r];
                gradients[4 * j + r] = -g[r];
            }
            gradients[4 * j + 3] = 0.0f;
            c += d * d;
            b[3 + j] = -d;
        }
    }

private:
    // Inverse of the system g.p_i + d = s_i (i = 0..2), g.n = 0 in the
    // unknowns (g, d); false when it is singular.
    static bool InvertGradientSystem(const float* p0, const float* p1, const float* p2, const float* n,
                                     double inverse[4][4]) {
        double a[4][8] = {};
        const float* rows[3] = {p0, p1, p2};
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) a[r][col] = rows[r][col];
            a[r][3] = 1.0;
        }
        for (int col = 0; col < 3; ++col) a[3][col] = n[col];
        a[3][3] = 0.0;
        for (int r = 0; r < 4; ++r) a[r][4 + r] = 1.0;
        for (int col = 0; col < 4; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 4; ++r) {
                if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
            }
            if (!(std::fabs(a[pivot][col]) > 1e-12)) return false;
            if (pivot != col) {
                for (int k = 0; k < 8; ++k) std::swap(a[pivot][k], a[col][k]);
            }
            double scale = 1.0 / a[col][col];
            for (int k = 0; k < 8; ++k) a[col][k] *= scale;
            for (int r = 0; r < 4; ++r) {
                if (r == col || a[r][col] == 0.0) continue;
                double f = a[r][col];
                for (int k = 0; k < 8; ++k) a[r][k] -= f * a[col][k];
            }
        }
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) inverse[r][col] = a[r][4 + col];
        }
        return true;
    }
};

class GarlandHeckbertSimplifier final : public QuadricSimplifier {
public:
    explicit GarlandHeckbertSimplifier(const SimplifierOptions& options)
        : QuadricSimplifier(options, RoundUp4(RoundUp4(3u + options.mAttributeCount) * (options.mAttributeCount + 4u) + 1u)) {}

    float EvaluateQuadric(const float* quadric, const float* vertex) const override {
        const uint32 S = mState->mStride;
        const uint32 lanes = 3u + mState->mAttributes;
        const float* b = quadric + size_t(S) * lanes;
        float error = 0.0f;
        for (uint32 r = 0; r < lanes; ++r) {
            float row = 0.0f;
            for (uint32 col = 0; col < S; ++col) row += quadric[r * S + col] * vertex[col];
            error += vertex[r] * row;
        }
        float linear = 0.0f;
        for (uint32 i = 0; i < S; ++i) linear += b[i] * vertex[i];
        return error + 2.0f * linear + b[S];
    }

    void BuildTriangleQuadric(float* out, const float*, const float* p0, const float* p1, const float* p2,
                              const float* a0, const float* a1, const float* a2) const override {
        const uint32 S = mState->mStride;
        const uint32 lanes = 3u + mState->mAttributes;
        Array<double> q[3];
        const float* positions[3] = {p0, p1, p2};
        const float* attributes[3] = {a0, a1, a2};
        for (int i = 0; i < 3; ++i) {
            q[i].Resize(S);
            for (uint32 lane = 0; lane < S; ++lane) {
                q[i][lane] = lane < 3 ? positions[i][lane] : lane < lanes ? attributes[i][lane - 3] : 0.0;
            }
        }
        Array<double> e1, e2;
        e1.Resize(S);
        e2.Resize(S);
        double length = 0.0;
        for (uint32 i = 0; i < S; ++i) {
            e1[i] = q[1][i] - q[0][i];
            length += e1[i] * e1[i];
        }
        length = std::sqrt(length);
        // Coincident or collinear corners span no plane: the triangle adds
        // nothing (a zero quadric).
        if (!(length > 1e-12)) return;
        for (double& x : e1) x /= length;
        double along = 0.0;
        for (uint32 i = 0; i < S; ++i) along += e1[i] * (q[2][i] - q[0][i]);
        length = 0.0;
        for (uint32 i = 0; i < S; ++i) {
            e2[i] = q[2][i] - q[0][i] - along * e1[i];
            length += e2[i] * e2[i];
        }
        length = std::sqrt(length);
        if (!(length > 1e-12)) return;
        for (double& x : e2) x /= length;
        double q0e1 = 0.0, q0e2 = 0.0, q0q0 = 0.0;
        for (uint32 i = 0; i < S; ++i) {
            q0e1 += q[0][i] * e1[i];
            q0e2 += q[0][i] * e2[i];
            q0q0 += q[0][i] * q[0][i];
        }
        for (uint32 r = 0; r < lanes; ++r) {
            for (uint32 col = 0; col < S; ++col) {
                double identity = r == col ? 1.0 : 0.0;
                out[r * S + col] = float(identity - e1[r] * e1[col] - e2[r] * e2[col]);
            }
        }
        float* b = out + size_t(S) * lanes;
        for (uint32 i = 0; i < S; ++i) b[i] = float(q0e1 * e1[i] + q0e2 * e2[i] - q[0][i]);
        b[S] = float(q0q0 - q0e1 * q0e1 - q0e2 * q0e2);
    }
};

class PlaneQuadricSimplifier final : public QuadricSimplifier {
public:
    explicit PlaneQuadricSimplifier(const SimplifierOptions& options) : QuadricSimplifier(options, 20) {}

    float EvaluateQuadric(const float* quadric, const float* vertex) const override {
        float error = 0.0f;
        for (int r = 0; r < 3; ++r) {
            float row = quadric[r * 4] * vertex[0] + quadric[r * 4 + 1] * vertex[1] + quadric[r * 4 + 2] * vertex[2];
            error += vertex[r] * row;
        }
        const float* b = quadric + 12;
        return error + 2.0f * (b[0] * vertex[0] + b[1] * vertex[1] + b[2] * vertex[2]) + quadric[16];
    }

    void BuildTriangleQuadric(float* out, const float* plane, const float*, const float*, const float*, const float*,
                              const float*, const float*) const override {
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) out[r * 4 + col] = plane[r] * plane[col];
            out[r * 4 + 3] = 0.0f;
            out[12 + r] = -plane[3] * plane[r];
        }
        out[15] = 0.0f;
        out[16] = plane[3] * plane[3];
    }

    void ComputeCollapseCost(CollapseNode* node) const override {
        const State& s = *mState;
        node->mPairs.Clear();
        float cost = 0.0f;
        for (uint32 c : s.mWeldedVertices[node->mSource]) {
            uint32 partner = 0;
            float nearest = FLT_MAX;
            bool any = false;
            for (uint32 h : s.mWeldedVertices[node->mTarget]) {
                cost += EvaluateQuadric(VertexQuadric(c), Normalized(h));
                if (!s.mOptions.mMemoryless) cost += EvaluateQuadric(VertexQuadric(h), Normalized(c));
                float d = Distance(c, h, 3);
                if (!any || d < nearest) {
                    nearest = d;
                    partner = h;
                    any = true;
                }
            }
            if (!any) continue;
            node->mPairs.PushBack({c, partner});
            cost += nearest;
        }
        node->mKey[0] = std::fabs(cost);
        FinishKey(node);
    }
};

JobType gTriangleQuadricJob = {"CalculateTriangleQuadricJob", &TriangleQuadricKernel, 0, 0};
JobType gVertexQuadricJob = {"CalculateVertexQuadricJob", &VertexQuadricKernel, 0, 0};

}  // namespace

SmartPtr<MeshSimplifier> CreateHoppeSimplifier(const SimplifierOptions& options) {
    return SmartPtr<MeshSimplifier>(MakeSmart<HoppeSimplifier>(options));
}

SmartPtr<MeshSimplifier> CreateGarlandHeckbertSimplifier(const SimplifierOptions& options) {
    return SmartPtr<MeshSimplifier>(MakeSmart<GarlandHeckbertSimplifier>(options));
}

SmartPtr<MeshSimplifier> CreatePlaneQuadricSimplifier(const SimplifierOptions& options) {
    return SmartPtr<MeshSimplifier>(MakeSmart<PlaneQuadricSimplifier>(options));
}

void RegisterSimplifierJobTypes() {
    if (!FindJobType(gTriangleQuadricJob.mName)) RegisterJobType(&gTriangleQuadricJob);
    if (!FindJobType(gVertexQuadricJob.mName)) RegisterJobType(&gVertexQuadricJob);
}
