// 4x4 matrix products: the four-lane Matrix44::Multiply against a plain
// triple loop over the same data, in one run. Each iteration multiplies a
// batch of independent matrix pairs so that the loop is not a single
// dependency chain.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Base/Math/Matrix.h"

namespace {

constexpr int kBatch = 256;

struct Batch {
    std::vector<Matrix44> a, b, out;
    Batch() : a(kBatch), b(kBatch), out(kBatch) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> d(-2.0f, 2.0f);
        for (int i = 0; i < kBatch; ++i)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    a[i][r][c] = d(rng);
                    b[i][r][c] = d(rng);
                }
    }
};

// out = b x a in row-vector algebra, the same product Matrix44::Multiply forms.
void MultiplyNaive(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    float r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += b.row[i][k] * a.row[k][j];
            r[i][j] = s;
        }
    for (int i = 0; i < 4; ++i) out.row[i] = Vector(r[i][0], r[i][1], r[i][2], r[i][3]);
}

void BM_Matrix44MultiplySimd(benchmark::State& state) {
    Batch batch;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) Matrix44::Multiply(batch.out[i], batch.a[i], batch.b[i]);
        benchmark::DoNotOptimize(batch.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Matrix44MultiplySimd);

void BM_Matrix44MultiplyNaive(benchmark::State& state) {
    Batch batch;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) MultiplyNaive(batch.out[i], batch.a[i], batch.b[i]);
        benchmark::DoNotOptimize(batch.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Matrix44MultiplyNaive);

// A chain of dependent products (each result feeds the next), as when
// concatenating transforms down a hierarchy.
void BM_Matrix44MultiplyChainSimd(benchmark::State& state) {
    Batch batch;
    Matrix44 acc;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) Matrix44::Multiply(acc, acc, batch.a[i]);
        benchmark::DoNotOptimize(acc);
        acc.SetIdentity();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Matrix44MultiplyChainSimd);

void BM_Matrix44MultiplyChainNaive(benchmark::State& state) {
    Batch batch;
    Matrix44 acc;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) MultiplyNaive(acc, acc, batch.a[i]);
        benchmark::DoNotOptimize(acc);
        acc.SetIdentity();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Matrix44MultiplyChainNaive);

void BM_Matrix44Inverse(benchmark::State& state) {
    Batch batch;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(Matrix44::Inverse(batch.a[i], batch.out[i]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Matrix44Inverse);

}  // namespace
