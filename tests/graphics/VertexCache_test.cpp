#include "graphics/resources/mesh/build/VertexCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace vcachetest {

std::vector<uint16> OrderRun(const std::vector<uint16>& in) {
    Array<uint16> out;
    OptimiseTriangleOrder(in.data(), uint32(in.size()), out);
    return std::vector<uint16>(out.begin(), out.end());
}

// Triangles as corner triples, sorted, for comparing the sets of two lists.
std::vector<std::array<uint16, 3>> SortedTriangles(const std::vector<uint16>& list) {
    std::vector<std::array<uint16, 3>> t;
    for (size_t i = 0; i + 3 <= list.size(); i += 3) t.push_back({list[i], list[i + 1], list[i + 2]});
    std::sort(t.begin(), t.end());
    return t;
}

// A w x h grid of quads, two triangles each, over (w + 1) x (h + 1) vertices.
std::vector<uint16> GridIndices(uint32 w, uint32 h) {
    std::vector<uint16> list;
    for (uint32 y = 0; y < h; ++y) {
        for (uint32 x = 0; x < w; ++x) {
            uint16 a = uint16(y * (w + 1) + x), b = uint16(a + 1), c = uint16(a + w + 1), d = uint16(c + 1);
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    }
    return list;
}

std::vector<uint16> ShuffleTriangles(const std::vector<uint16>& list, uint32 seed) {
    std::vector<uint32> order(list.size() / 3);
    for (uint32 i = 0; i < order.size(); ++i) order[i] = i;
    uint32 state = seed;
    for (size_t i = order.size(); i > 1; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(order[i - 1], order[(state >> 8) % i]);
    }
    std::vector<uint16> out;
    for (uint32 t : order) out.insert(out.end(), {list[t * 3], list[t * 3 + 1], list[t * 3 + 2]});
    return out;
}

TEST(VertexCacheOrder, KnownRuns) {
    struct Case {
        const char* name;
        std::vector<uint16> in;
        std::vector<uint16> expected;
    };
    const Case cases[] = {
        {"one triangle", {0, 1, 2}, {0, 1, 2}},
        {"degenerate between two", {0, 1, 2, 5, 5, 6, 2, 1, 3}, {0, 1, 2, 2, 1, 3}},
        {"all degenerate", {4, 4, 4, 1, 2, 1}, {}},
        {"high base keeps values", {100, 101, 102, 102, 101, 103}, {100, 101, 102, 102, 101, 103}},
        {"trailing indices ignored", {0, 1, 2, 3, 4}, {0, 1, 2}},
        {"too few indices", {0, 1}, {}},
        // A strip given out of order comes out walked from its first end:
        // after the first triangle, its neighbours score highest.
        {"shuffled strip", {0, 1, 2, 4, 3, 5, 2, 1, 3, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(OrderRun(c.in), c.expected) << c.name;
}

TEST(VertexCacheOrder, AppendsToOutput) {
    Array<uint16> out;
    out.PushBack(uint16(9));
    const uint16 run[] = {3, 4, 5};
    OptimiseTriangleOrder(run, 3, out);
    ASSERT_EQ(out.Size(), 4u);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[3], 5);
}

TEST(VertexCacheOrder, GridKeepsTrianglesAndImprovesCacheUse) {
    std::vector<uint16> grid = GridIndices(40, 40);
    std::vector<uint16> shuffled = ShuffleTriangles(grid, 17);
    std::vector<uint16> ordered = OrderRun(shuffled);
    // Same triangles, each with its corners in their original rotation.
    EXPECT_EQ(SortedTriangles(ordered), SortedTriangles(shuffled));
    float before = ComputeAcmr(shuffled.data(), uint32(shuffled.size()), 32);
    float after = ComputeAcmr(ordered.data(), uint32(ordered.size()), 32);
    EXPECT_GT(before, 1.5f);
    EXPECT_LT(after, 0.8f);
    // Deterministic: the same input gives the same order.
    EXPECT_EQ(OrderRun(shuffled), ordered);
}

TEST(VertexCacheRenumber, FirstUseOrder) {
    struct Case {
        std::vector<uint16> in;
        std::vector<uint16> expected;
        uint16 last;
    };
    const Case cases[] = {
        {{7, 3, 7, 9}, {3, 4, 3, 5}, 5},
        {{0, 1, 2}, {0, 1, 2}, 2},
        {{10, 12, 11, 12, 10, 13}, {10, 11, 12, 11, 10, 13}, 13},
        {{5, 5, 5}, {5, 5, 5}, 5},
    };
    for (const Case& c : cases) {
        Array<uint16> out;
        uint16 last = 0xABCD;
        RenumberByFirstUse(c.in.data(), uint32(c.in.size()), out, last);
        EXPECT_EQ(std::vector<uint16>(out.begin(), out.end()), c.expected);
        EXPECT_EQ(last, c.last);
    }
    Array<uint16> out;
    out.PushBack(uint16(1));
    uint16 last = 77;
    RenumberByFirstUse(nullptr, 0, out, last);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(last, 77);
}

}  // namespace vcachetest
