// Job kernels: the SSE skinning kernel against its plain scalar loop, the
// particle step in particles per second, and the colour-correction table,
// each in both forms. BM_SkinningSpeedup times both skinning forms on the
// same data inside one benchmark and reports their ratio as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Kernels/ColorCorrection.h"
#include "Base/Kernels/ParticleKernels.h"
#include "Base/Kernels/SkinningKernel.h"

namespace {

// ---------------------------------------------------------------- skinning

constexpr uint32 kVertices = 8192;
constexpr uint32 kBones = 64;

struct SkinData {
    std::vector<SkinBone> palette, previous;
    std::vector<SkinSourceVertex> source;
    std::vector<SkinVertex> dest;

    SkinData() : palette(kBones), previous(kBones), source(kVertices), dest(kVertices) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_int_distribution<int> byte(0, 255);
        for (uint32 b = 0; b < kBones; ++b)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) {
                    palette[b].mRow[r][c] = unit(rng);
                    previous[b].mRow[r][c] = palette[b].mRow[r][c] + 0.01f * unit(rng);
                }
        for (SkinSourceVertex& v : source) {
            for (float& p : v.mPosition) p = unit(rng) * 10.0f;
            for (uint8* bytes : {v.mNormal, v.mTangent, v.mBinormal, v.mTexCoords, v.mTexCoords + 4})
                for (int k = 0; k < 4; ++k) bytes[k] = uint8(byte(rng));
            for (uint8& b : v.mBones) b = uint8(byte(rng) % kBones);
            // Weights summing to 255 (bones 2, 1, 0, 3).
            const int w0 = 128 + byte(rng) / 2, w1 = (255 - w0) / 2, w2 = (255 - w0 - w1) / 2;
            v.mWeights[2] = uint8(w0);
            v.mWeights[1] = uint8(w1);
            v.mWeights[0] = uint8(w2);
            v.mWeights[3] = uint8(255 - w0 - w1 - w2);
        }
    }
    SkinningJob Job(bool velocities) {
        SkinningJob job;
        job.mPalette = palette.data();
        job.mPreviousPalette = velocities ? previous.data() : nullptr;
        job.mSource = source.data();
        job.mDest = dest.data();
        job.mCount = kVertices;
        job.mRigidCount = 0;
        job.mWeightBlend = 1.0f;
        job.mClip.row[2].w = 0.1f;  // a perspective divide that varies
        job.mPreviousClip = job.mClip;
        return job;
    }
};

void Skin(benchmark::State& state, KernelPath path, bool velocities) {
    SkinData data;
    const SkinningJob job = data.Job(velocities);
    for (auto _ : state) {
        SkinVertices(job, path);
        benchmark::DoNotOptimize(data.dest.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_SkinningSimd(benchmark::State& state) { Skin(state, KernelPath::kSimd, false); }
void BM_SkinningPlain(benchmark::State& state) { Skin(state, KernelPath::kPlain, false); }
void BM_SkinningVelocitySimd(benchmark::State& state) { Skin(state, KernelPath::kSimd, true); }
void BM_SkinningVelocityPlain(benchmark::State& state) { Skin(state, KernelPath::kPlain, true); }
BENCHMARK(BM_SkinningSimd);
BENCHMARK(BM_SkinningPlain);
BENCHMARK(BM_SkinningVelocitySimd);
BENCHMARK(BM_SkinningVelocityPlain);

// Both forms, alternating on the same data; counters give nanoseconds per
// vertex of each and the plain / SSE ratio.
void BM_SkinningSpeedup(benchmark::State& state) {
    SkinData data;
    const SkinningJob job = data.Job(state.range(0) != 0);
    using Clock = std::chrono::steady_clock;
    double plain = 0.0, simd = 0.0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        SkinVertices(job, KernelPath::kPlain);
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        SkinVertices(job, KernelPath::kSimd);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        plain += std::chrono::duration<double>(t1 - t0).count();
        simd += std::chrono::duration<double>(t2 - t1).count();
    }
    const double vertices = double(state.iterations()) * kVertices;
    state.counters["plain_ns_per_vertex"] = plain * 1e9 / vertices;
    state.counters["simd_ns_per_vertex"] = simd * 1e9 / vertices;
    state.counters["speedup"] = simd > 0.0 ? plain / simd : 0.0;
}
BENCHMARK(BM_SkinningSpeedup)->Arg(0)->Arg(1)->ArgName("velocities");

// ---------------------------------------------------------------- particles

// A system of n live particles (whole chunks) with two forces and no emission.
struct ParticleData {
    ParticleSimState sim;
    ParticleSimOps ops;
    ParticleSimResult result{};
    std::vector<std::vector<uint8>> storage;
    std::vector<const void*> in;
    std::vector<uint32> inSizes;
    std::vector<void*> out;
    std::vector<uint32> outSizes;
    std::vector<uint32> fullSizes;

    explicit ParticleData(uint32 count, bool path) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        sim.mTimeStep = 1.0f / 60.0f;
        sim.mAccelerationA = Vector(0, -9.8f, 0, 0);
        sim.mDrag = 0.1f;
        sim.mRotationMode = kParticleRotationEuler;
        sim.mOrientationMode = 2;
        sim.mCapacity = count;
        sim.mLiveCount = count;
        sim.mTurbulence = path;
        sim.mOps = &ops;
        storage.reserve(4 * ParticleChunks(count, kParticleChunkCount) + 8);
        in.push_back(&sim);
        inSizes.push_back(sizeof(sim));
        out.push_back(&result);
        outSizes.push_back(sizeof(result));
        for (uint32 first = 0; first < count; first += kParticleChunkCount) {
            const uint32 n = count - first < kParticleChunkCount ? count - first : kParticleChunkCount;
            storage.emplace_back(n * sizeof(ParticleState));
            auto* states = reinterpret_cast<ParticleState*>(storage.back().data());
            storage.emplace_back(n * sizeof(ParticleMotion));
            auto* motions = reinterpret_cast<ParticleMotion*>(storage.back().data());
            for (uint32 i = 0; i < n; ++i) {
                states[i] = ParticleState{};
                for (float& p : states[i].mPosition) p = unit(rng) * 10.0f;
                states[i].mLife = 1.0f;
                states[i].mGrowth = 1.0f;
                motions[i] = ParticleMotion{};
                for (float& v : motions[i].mVelocity) v = unit(rng);
                for (float& a : motions[i].mAngularVelocity) a = unit(rng);
                motions[i].mWeightA = 1.0f;
                motions[i].mLifeRate = 1e-6f;  // nobody dies during the run
            }
            in.push_back(states);
            inSizes.push_back(n * sizeof(ParticleState));
            in.push_back(motions);
            inSizes.push_back(n * sizeof(ParticleMotion));
            storage.emplace_back(kParticleChunkCount * sizeof(ParticleState));
            out.push_back(storage.back().data());
            outSizes.push_back(kParticleChunkCount * sizeof(ParticleState));
            storage.emplace_back(kParticleChunkCount * sizeof(ParticleMotion));
            out.push_back(storage.back().data());
            outSizes.push_back(kParticleChunkCount * sizeof(ParticleMotion));
        }
        for (uint32 c = 0; c < ParticleChunks(count, kPendingChunkCount); ++c) {
            storage.emplace_back(kPendingChunkCount * sizeof(PendingParticle));
            out.push_back(storage.back().data());
            outSizes.push_back(kPendingChunkCount * sizeof(PendingParticle));
        }
        fullSizes = outSizes;
    }
    int32 Step(KernelPath path) {
        outSizes = fullSizes;
        const uint64 param = 7;
        return RunSimulateParticles(uint32(out.size()), out.data(), outSizes.data(), uint32(in.size()), in.data(),
                                    inSizes.data(), 1, &param, path);
    }
};

void Particles(benchmark::State& state, KernelPath path) {
    const uint32 count = uint32(state.range(0));
    ParticleData data(count, state.range(1) != 0);
    for (auto _ : state) {
        if (data.Step(path) != 0) state.SkipWithError("kernel refused its buffers");
        benchmark::DoNotOptimize(data.result);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);  // items per second = particles per second
}
void BM_ParticleUpdateSimd(benchmark::State& state) { Particles(state, KernelPath::kSimd); }
void BM_ParticleUpdatePlain(benchmark::State& state) { Particles(state, KernelPath::kPlain); }
BENCHMARK(BM_ParticleUpdateSimd)->Args({2040, 0})->Args({2040, 1})->ArgNames({"particles", "path"});
BENCHMARK(BM_ParticleUpdatePlain)->Args({2040, 0})->Args({2040, 1})->ArgNames({"particles", "path"});

// ---------------------------------------------------------------- colour correction

void ColorTable(benchmark::State& state, KernelPath path) {
    const uint32 n = 32;
    ColorCorrectionSettings s;
    s.mSize = n;
    s.mLayerCount = 2;
    s.mWeights[0] = 0.5f;
    s.mWeights[1] = 0.25f;
    s.mDesaturation = 0.2f;
    std::vector<float> gains(n, 1.1f);
    std::vector<uint8> layer0(n * n * n * 4, 90), layer1(n * n * n * 4, 200), out(n * n * n * 4);
    const uint8* layers[2] = {layer0.data(), layer1.data()};
    for (auto _ : state) {
        BuildColorCorrectionTable(s, gains.data(), layers, out.data(), path);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n * n);
}
void BM_ColorCorrectionSimd(benchmark::State& state) { ColorTable(state, KernelPath::kSimd); }
void BM_ColorCorrectionPlain(benchmark::State& state) { ColorTable(state, KernelPath::kPlain); }
BENCHMARK(BM_ColorCorrectionSimd);
BENCHMARK(BM_ColorCorrectionPlain);

}  // namespace
