// Mesh build algorithms against meshoptimizer (when installed): triangle
// ordering on a shuffled 100k-triangle grid (time, and the ordering's ACMR
// for a 32-entry FIFO cache as a counter), simplification of a
// 50k-triangle sphere to a quarter, and welding 300k corners with the
// tolerant weld map against an exact hash-map weld.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/resources/mesh/build/MeshSimplifier.h"
#include "graphics/resources/mesh/build/MeshVertex.h"
#include "graphics/resources/mesh/build/VertexCache.h"

#ifdef NS_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

std::vector<uint16> ShuffledGrid(uint32 side) {
    std::vector<uint16> list;
    for (uint32 y = 0; y < side; ++y) {
        for (uint32 x = 0; x < side; ++x) {
            uint16 a = uint16(y * (side + 1) + x), b = uint16(a + 1), c = uint16(a + side + 1), d = uint16(c + 1);
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    }
    std::vector<uint32> order(list.size() / 3);
    for (uint32 i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<uint16> out;
    for (uint32 t : order) out.insert(out.end(), {list[t * 3], list[t * 3 + 1], list[t * 3 + 2]});
    return out;
}

const std::vector<uint16>& Grid() {
    static const std::vector<uint16> grid = ShuffledGrid(224);  // 100,352 triangles
    return grid;
}

struct SphereData {
    std::vector<float> mPositions;
    std::vector<uint16> mIndices;
};

const SphereData& Sphere() {
    static const SphereData sphere = [] {
        SphereData s;
        const uint32 stacks = 126, slices = 200;  // 50,000 triangles
        for (uint32 i = 0; i <= stacks; ++i) {
            float theta = 3.14159265f * float(i) / float(stacks);
            for (uint32 j = 0; j <= slices; ++j) {
                float phi = 6.2831853f * float(j) / float(slices);
                s.mPositions.insert(s.mPositions.end(), {std::sin(theta) * std::cos(phi), std::cos(theta),
                                                         std::sin(theta) * std::sin(phi)});
            }
        }
        auto at = [slices](uint32 i, uint32 j) { return uint16(i * (slices + 1) + j); };
        for (uint32 i = 0; i < stacks; ++i) {
            for (uint32 j = 0; j < slices; ++j) {
                if (i != 0) s.mIndices.insert(s.mIndices.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
                if (i + 1 != stacks) s.mIndices.insert(s.mIndices.end(), {at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
            }
        }
        return s;
    }();
    return sphere;
}

void BM_OptimiseTriangleOrder(benchmark::State& state) {
    const std::vector<uint16>& grid = Grid();
    Array<uint16> out;
    for (auto _ : state) {
        out.Clear();
        OptimiseTriangleOrder(grid.data(), uint32(grid.size()), out);
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["acmr"] = ComputeAcmr(out.Data(), uint32(out.Size()), 32);
}
BENCHMARK(BM_OptimiseTriangleOrder)->Unit(benchmark::kMillisecond);

void BM_PlaneQuadricSimplifyQuarter(benchmark::State& state) {
    const SphereData& sphere = Sphere();
    const uint32 vertices = uint32(sphere.mPositions.size() / 3);
    for (auto _ : state) {
        SimplifierOptions options;
        options.mVertexCount = vertices;
        SmartPtr<MeshSimplifier> s = CreatePlaneQuadricSimplifier(options);
        float* data = s->GetVertexData();
        for (uint32 v = 0; v < vertices; ++v)
            for (uint32 i = 0; i < 3; ++i) data[v * 4 + i] = sphere.mPositions[v * 3 + i];
        s->SetIndices(sphere.mIndices.data(), uint32(sphere.mIndices.size()));
        s->Simplify(nullptr, uint32(sphere.mIndices.size() / 3 / 4));
        benchmark::DoNotOptimize(s->GetLiveTriangleCount());
    }
}
BENCHMARK(BM_PlaneQuadricSimplifyQuarter)->Unit(benchmark::kMillisecond);

// 300k corners of a 224 x 224 grid: every corner of every triangle, so
// each of the 50,625 vertices comes six times (three at the borders).
const std::vector<MeshVertex>& GridCorners() {
    static const std::vector<MeshVertex> corners = [] {
        std::vector<MeshVertex> out;
        const uint32 side = 224;
        for (uint16 i : Grid()) {
            MeshVertex v;
            v.mPosition[0] = float(i % (side + 1)) * 0.01f;
            v.mPosition[1] = float(i / (side + 1)) * 0.01f;
            v.mNormal[2] = 255;
            out.push_back(v);
        }
        return out;
    }();
    return corners;
}

void BM_TolerantWeld(benchmark::State& state) {
    const std::vector<MeshVertex>& corners = GridCorners();
    for (auto _ : state) {
        Array<MeshVertex> vertices;
        VertexWeldMap weld;
        for (const MeshVertex& v : corners) benchmark::DoNotOptimize(weld.Weld(vertices, v));
        state.counters["vertices"] = double(vertices.Size());
    }
}
BENCHMARK(BM_TolerantWeld)->Unit(benchmark::kMillisecond);

void BM_ExactHashWeld(benchmark::State& state) {
    const std::vector<MeshVertex>& corners = GridCorners();
    for (auto _ : state) {
        std::unordered_map<std::string, uint32> map;
        std::vector<MeshVertex> vertices;
        for (const MeshVertex& v : corners) {
            std::string key(reinterpret_cast<const char*>(&v), sizeof(v));
            auto [it, added] = map.emplace(std::move(key), uint32(vertices.size()));
            if (added) vertices.push_back(v);
            benchmark::DoNotOptimize(it->second);
        }
        state.counters["vertices"] = double(vertices.size());
    }
}
BENCHMARK(BM_ExactHashWeld)->Unit(benchmark::kMillisecond);

#ifdef NS_HAVE_MESHOPTIMIZER
void BM_MeshoptOptimizeVertexCache(benchmark::State& state) {
    const std::vector<uint16>& grid = Grid();
    std::vector<uint16> out(grid.size());
    for (auto _ : state) {
        meshopt_optimizeVertexCache(out.data(), grid.data(), grid.size(), 225 * 225);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["acmr"] = ComputeAcmr(out.data(), uint32(out.size()), 32);
}
BENCHMARK(BM_MeshoptOptimizeVertexCache)->Unit(benchmark::kMillisecond);

void BM_MeshoptSimplifyQuarter(benchmark::State& state) {
    const SphereData& sphere = Sphere();
    std::vector<uint16> out(sphere.mIndices.size());
    for (auto _ : state) {
        size_t n = meshopt_simplify(out.data(), sphere.mIndices.data(), sphere.mIndices.size(),
                                    sphere.mPositions.data(), sphere.mPositions.size() / 3, 12,
                                    sphere.mIndices.size() / 4, 1.0f);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_MeshoptSimplifyQuarter)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
