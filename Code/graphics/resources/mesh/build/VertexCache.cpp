#include "graphics/resources/mesh/build/VertexCache.h"

#include <cmath>

namespace {

constexpr int32 kVertexCacheSize = 32;

struct CacheVertex {
    int32 mCachePosition = -1;  // -1: not in the cache
    float mScore = 0.0f;
    uint32 mRemaining = 0;      // triangles of this vertex not yet emitted
    Array<int32> mTriangles;    // the not-yet-emitted triangles first
};

struct CacheTriangle {
    float mScore = 0.0f;
    uint16 mVertices[3] = {};  // relative to the run's smallest index
    bool mEmitted = false;
};

float ScoreCacheVertex(const CacheVertex& v) {
    if (v.mRemaining == 0) return -1.0f;
    float score = 0.0f;
    int32 p = v.mCachePosition;
    if (p >= 0) {
        if (p < 3)
            score = 0.75f;
        else
            score = std::pow(1.0f - float(p - 3) / float(kVertexCacheSize - 3), 1.5f);
    }
    score += 2.0f / std::sqrt(float(v.mRemaining));
    return score;
}

float ScoreCacheTriangle(const CacheTriangle& t, const Array<CacheVertex>& vertices) {
    return vertices[t.mVertices[0]].mScore + vertices[t.mVertices[1]].mScore + vertices[t.mVertices[2]].mScore;
}

}  // namespace

void OptimiseTriangleOrder(const uint16* indices, uint32 count, Array<uint16>& out) {
    if (count < 3) return;
    uint16 base = indices[0];
    uint16 largest = indices[0];
    for (uint32 i = 1; i < count; ++i) {
        if (indices[i] < base) base = indices[i];
        if (indices[i] > largest) largest = indices[i];
    }
    Array<CacheVertex> vertices;
    vertices.Resize(size_t(largest - base) + 1);
    Array<CacheTriangle> triangles;
    triangles.Reserve(count / 3);
    for (uint32 i = 0; i + 3 <= count; i += 3) {
        uint16 a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a == b || b == c || a == c) continue;
        CacheTriangle& t = triangles.EmplaceBack();
        t.mVertices[0] = uint16(a - base);
        t.mVertices[1] = uint16(b - base);
        t.mVertices[2] = uint16(c - base);
        int32 number = int32(triangles.Size() - 1);
        for (uint16 v : t.mVertices) {
            CacheVertex& cv = vertices[v];
            ++cv.mRemaining;
            cv.mTriangles.PushBack(number);
        }
    }
    for (CacheVertex& v : vertices) v.mScore = ScoreCacheVertex(v);
    for (CacheTriangle& t : triangles) t.mScore = ScoreCacheTriangle(t, vertices);

    // The cache list, most recently used first; up to 35 entries between the
    // insertion of a triangle's corners and the trim back to 32.
    uint16 cache[kVertexCacheSize + 3];
    int32 cacheSize = 0;
    int32 best = -1;
    float bestScore = -1.0f;
    out.Reserve(out.Size() + triangles.Size() * 3);
    for (size_t emitted = 0; emitted < triangles.Size(); ++emitted) {
        if (best < 0 || bestScore < 3.0f) {
            best = -1;
            bestScore = 0.0f;
            for (size_t i = 0; i < triangles.Size(); ++i) {
                const CacheTriangle& t = triangles[i];
                if (t.mEmitted) continue;
                if (best < 0 || t.mScore > bestScore) {
                    best = int32(i);
                    bestScore = t.mScore;
                }
            }
        }
        CacheTriangle& t = triangles[size_t(best)];
        t.mEmitted = true;
        for (uint16 v : t.mVertices) out.PushBack(uint16(v + base));
        for (uint16 v : t.mVertices) {
            CacheVertex& cv = vertices[v];
            // Move this triangle out of the vertex's active part.
            for (uint32 k = 0; k < cv.mRemaining; ++k) {
                if (cv.mTriangles[k] == best) {
                    cv.mTriangles[k] = cv.mTriangles[cv.mRemaining - 1u];
                    cv.mTriangles[cv.mRemaining - 1u] = best;
                    break;
                }
            }
            --cv.mRemaining;
            int32 at = 0;
            while (at < cacheSize && cache[at] != v) ++at;
            if (at < cacheSize) {
                for (int32 k = at; k + 1 < cacheSize; ++k) cache[k] = cache[k + 1];
                --cacheSize;
            }
            for (int32 k = cacheSize; k > 0; --k) cache[k] = cache[k - 1];
            cache[0] = v;
            ++cacheSize;
        }
        for (int32 i = 0; i < cacheSize; ++i) {
            CacheVertex& cv = vertices[cache[i]];
            cv.mCachePosition = i < kVertexCacheSize ? i : -1;
            cv.mScore = ScoreCacheVertex(cv);
        }
        best = -1;
        bestScore = -1.0f;
        for (int32 i = 0; i < cacheSize; ++i) {
            const CacheVertex& cv = vertices[cache[i]];
            for (uint32 k = 0; k < cv.mRemaining; ++k) {
                int32 n = cv.mTriangles[k];
                CacheTriangle& neighbour = triangles[size_t(n)];
                neighbour.mScore = ScoreCacheTriangle(neighbour, vertices);
                if (neighbour.mScore > bestScore) {
                    best = n;
                    bestScore = neighbour.mScore;
                }
            }
        }
        if (cacheSize > kVertexCacheSize) cacheSize = kVertexCacheSize;
    }
}

void RenumberByFirstUse(const uint16* indices, uint32 count, Array<uint16>& out, uint16& last) {
    out.Clear();
    if (count == 0) return;
    uint16 first = indices[0];
    uint16 largest = indices[0];
    for (uint32 i = 1; i < count; ++i) {
        if (indices[i] < first) first = indices[i];
        if (indices[i] > largest) largest = indices[i];
    }
    constexpr uint32 kUnassigned = 0xFFFFFFFFu;
    Array<uint32> numbers;
    numbers.Resize(size_t(largest - first) + 1);
    for (uint32& n : numbers) n = kUnassigned;
    uint32 next = first;
    out.Resize(count);
    for (uint32 i = 0; i < count; ++i) {
        uint32& n = numbers[size_t(indices[i] - first)];
        if (n == kUnassigned) {
            n = next++;
            last = uint16(n);
        }
        out[i] = uint16(n);
    }
}

float ComputeAcmr(const uint16* indices, uint32 count, uint32 cacheSize) {
    uint32 triangles = count / 3;
    if (triangles == 0 || cacheSize == 0) return 0.0f;
    Array<uint16> fifo;
    fifo.Resize(cacheSize);
    uint32 filled = 0, head = 0, misses = 0;
    for (uint32 i = 0; i < triangles * 3; ++i) {
        bool hit = false;
        for (uint32 k = 0; k < filled; ++k) {
            if (fifo[k] == indices[i]) {
                hit = true;
                break;
            }
        }
        if (hit) continue;
        ++misses;
        if (filled < cacheSize) {
            fifo[filled++] = indices[i];
        } else {
            fifo[head] = indices[i];
            head = (head + 1) % cacheSize;
        }
    }
    return float(misses) / float(triangles);
}
