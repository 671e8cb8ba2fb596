#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/Job.h"
#include "Base/Kernels/SkinningKernel.h"

namespace {

SkinBone Translation(float x, float y, float z) {
    return SkinBone{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
}

// A vertex at p with normal (255, 128, 128), tangent (128, 255, 128),
// binormal (128, 128, 255), distinct fourth bytes and texture bytes.
SkinSourceVertex MakeVertex(float x, float y, float z) {
    SkinSourceVertex v{};
    v.mPosition[0] = x;
    v.mPosition[1] = y;
    v.mPosition[2] = z;
    const uint8 n[4] = {255, 128, 128, 11}, t[4] = {128, 255, 128, 22}, b[4] = {128, 128, 255, 33};
    std::memcpy(v.mNormal, n, 4);
    std::memcpy(v.mTangent, t, 4);
    std::memcpy(v.mBinormal, b, 4);
    for (int i = 0; i < 8; ++i) v.mTexCoords[i] = uint8(100 + i);
    return v;
}

// Runs the registered kernel's parameter convention on one run of vertices.
struct SkinRun {
    std::vector<SkinBone> palette;
    std::vector<SkinBone> previous;  // empty: no velocities
    std::vector<SkinSourceVertex> source;
    std::vector<SkinVertex> dest;
    uint32 rigid = 0;
    float blend = 1.0f;
    float velocityScale = 1.0f;
    bool skin = true;
    Matrix44 matrices[4];  // view/projection pieces; identity by default

    void Params(uint64 params[9]) {
        dest.assign(source.size(), SkinVertex{});
        params[0] = JobParamFromPointer(palette.data());
        params[1] = previous.empty() ? 0 : JobParamFromPointer(previous.data());
        params[2] = JobParamFromU32(skin ? 1 : 0);
        params[3] = JobParamFromPointer(source.data());
        params[4] = JobParamFromU32(uint32(source.size()));
        params[5] = JobParamFromU32(rigid);
        params[6] = JobParamFromPointer(dest.data());
        params[7] = JobParamFromFloat(velocityScale);
        params[8] = JobParamFromFloat(blend);
    }
    int32 Go(KernelPath path) {
        uint64 params[9];
        Params(params);
        const void* in[4] = {&matrices[0], &matrices[1], &matrices[2], &matrices[3]};
        const uint32 sizes[4] = {64, 64, 64, 64};
        return RunSkinning(0, nullptr, nullptr, 4, in, sizes, 9, params, path);
    }
};

void ExpectBytes(const uint8* got, std::initializer_list<int> want, const char* what) {
    int i = 0;
    for (int w : want) EXPECT_EQ(int(got[i++]), w) << what << " byte " << i - 1;
}

class SkinningPaths : public ::testing::TestWithParam<KernelPath> {};

TEST_P(SkinningPaths, RigidAndWeightedVertices) {
    struct Case {
        const char* name;
        uint8 bones[4];
        uint8 weights[4];  // bytes 36..39: bones 2, 1, 0, 3
        uint32 rigid;
        float blend;
        float want[3];
    };
    // Bone 0 moves +10 x, bone 1 +20 y, bone 2 +40 z, bone 3 -80 x.
    const Case cases[] = {
        {"red byte weights bone 0 alone", {0, 1, 2, 3}, {0, 0, 255, 0}, 0, 1.0f, {11, 2, 3}},
        {"weights split bones 0 and 1", {0, 1, 2, 3}, {0, 255, 0, 0}, 0, 1.0f, {1, 22, 3}},
        {"all four weights", {0, 1, 2, 3}, {51, 51, 102, 51}, 0, 1.0f, {1 + 4 - 16, 2 + 4, 3 + 8}},
        {"blend 0 uses bone 0 alone", {0, 1, 2, 3}, {0, 255, 0, 0}, 0, 0.0f, {11, 2, 3}},
        {"blend 0 ignores the rigid count", {0, 1, 2, 3}, {0, 255, 0, 0}, 5, 0.0f, {11, 2, 3}},
        {"rigid vertices follow bone 0", {1, 0, 2, 3}, {0, 0, 0, 255}, 1, 1.0f, {1, 22, 3}},
        {"half blend", {0, 1, 2, 3}, {0, 255, 0, 0}, 0, 0.5f, {6, 12, 3}},
    };
    for (const Case& c : cases) {
        SkinRun run;
        run.palette = {Translation(10, 0, 0), Translation(0, 20, 0), Translation(0, 0, 40), Translation(-80, 0, 0)};
        SkinSourceVertex v = MakeVertex(1, 2, 3);
        std::memcpy(v.mBones, c.bones, 4);
        std::memcpy(v.mWeights, c.weights, 4);
        run.source = {v};
        run.rigid = c.rigid;
        run.blend = c.blend;
        ASSERT_EQ(run.Go(GetParam()), 0) << c.name;
        const SkinVertex& d = run.dest[0];
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(d.mPosition[i], c.want[i], 1e-4f) << c.name << " axis " << i;
        // Translations leave directions alone: 1.0 -> 255 and 0.0039 -> 128.
        ExpectBytes(d.mNormal, {255, 128, 128, 11}, c.name);
        ExpectBytes(d.mTangent, {128, 255, 128, 22}, c.name);
        ExpectBytes(d.mBinormal, {128, 128, 255, 33}, c.name);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(d.mTexCoords[i], 100 + i) << c.name;
    }
}

TEST_P(SkinningPaths, DirectionsRotateAndSaturate) {
    SkinRun run;
    // 90 degrees about z: x -> y, y -> -x; then doubled so that results clamp.
    run.palette = {SkinBone{{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}},
                   SkinBone{{{0, -2, 0, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}}}};
    SkinSourceVertex v = MakeVertex(1, 0, 0);
    v.mWeights[2] = 255;  // bone 0 only
    run.source = {v, v};
    run.source[1].mBones[0] = 1;
    ASSERT_EQ(run.Go(GetParam()), 0);
    EXPECT_NEAR(run.dest[0].mPosition[1], 1.0f, 1e-6f);
    ExpectBytes(run.dest[0].mNormal, {126, 255, 128, 11}, "rotated normal");  // -0.0039 -> 126.99 truncates
    ExpectBytes(run.dest[0].mTangent, {0, 128, 128, 22}, "rotated tangent");  // (-1, ~0, ~0)
    // Doubled: (-0.0078, 2, 0.0078) -> 126.5, 382 (clamped), 128.5.
    ExpectBytes(run.dest[1].mNormal, {126, 255, 128, 11}, "scaled normal clamps");
    ExpectBytes(run.dest[1].mBinormal, {126, 128, 255, 33}, "scaled binormal clamps");
}

TEST_P(SkinningPaths, Velocities) {
    struct Case {
        const char* name;
        float previousX;
        int tangentW, binormalW;
    };
    // Clip space = world space (identity matrices); the vertex moves along x.
    const Case cases[] = {
        {"no movement gives 127", 10.0f, 127, 127},
        {"moved +0.5 on screen", 9.5f, 191, 127},
        {"moved far clamps to 255", -100.0f, 255, 127},
        {"moved far back clamps to 0", 100.0f, 0, 127},
    };
    for (const Case& c : cases) {
        SkinRun run;
        run.palette = {Translation(10, 0, 0)};
        run.previous = {Translation(c.previousX, 0, 0)};
        SkinSourceVertex v = MakeVertex(0, 0, 0);
        v.mWeights[2] = 255;
        run.source = {v, v};
        run.rigid = 1;  // one rigid, one weighted: both use bone 0 for velocity
        ASSERT_EQ(run.Go(GetParam()), 0) << c.name;
        for (const SkinVertex& d : run.dest) {
            EXPECT_EQ(d.mTangent[3], c.tangentW) << c.name;
            EXPECT_EQ(d.mBinormal[3], c.binormalW) << c.name;
            EXPECT_EQ(d.mNormal[3], 11) << c.name;
        }
    }
}

TEST_P(SkinningPaths, CopyWhenSwitchedOff) {
    SkinRun run;
    run.skin = false;
    run.source = {MakeVertex(1, 2, 3), MakeVertex(4, 5, 6)};
    ASSERT_EQ(run.Go(GetParam()), 0);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(std::memcmp(&run.dest[i], &run.source[i], 32), 0);
}

INSTANTIATE_TEST_SUITE_P(Kernel, SkinningPaths, ::testing::Values(KernelPath::kPlain, KernelPath::kSimd),
                         [](const auto& info) { return info.param == KernelPath::kSimd ? "Simd" : "Plain"; });

// Random palettes and vertices: the SSE version writes the same bytes as the
// plain one, with and without velocities and rigid runs.
TEST(SkinningKernel, SimdMatchesPlainOnRandomInput) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 8; ++round) {
        SkinRun run;
        const int bones = 1 + round * 7;
        for (int b = 0; b < bones; ++b) {
            SkinBone bone;
            SkinBone prev;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) {
                    bone.mRow[r][c] = unit(rng) * (c == 3 ? 50.0f : 1.5f);
                    prev.mRow[r][c] = bone.mRow[r][c] + unit(rng) * 0.1f;
                }
            run.palette.push_back(bone);
            run.previous.push_back(prev);
        }
        if (round % 2) run.previous.clear();
        for (int i = 0; i < 301; ++i) {
            SkinSourceVertex v{};
            for (float& p : v.mPosition) p = unit(rng) * 100.0f;
            for (uint8* bytes : {v.mNormal, v.mTangent, v.mBinormal, v.mTexCoords, v.mTexCoords + 4, v.mWeights})
                for (int k = 0; k < 4; ++k) bytes[k] = uint8(byte(rng));
            for (uint8& b : v.mBones) b = uint8(byte(rng) % bones);
            run.source.push_back(v);
        }
        run.rigid = uint32(round * 17);
        run.blend = round == 3 ? 0.0f : 0.25f * float(round % 5);
        run.velocityScale = 0.5f + float(round);
        run.matrices[0] = Matrix44(Vector(1, 0, 0, 0), Vector(0, 1, 0, 0), Vector(0, 0, 1, 0.01f), Vector(3, 4, 5, 1));
        run.matrices[1] = run.matrices[0];
        run.matrices[1].row[3].x = 3.5f;
        ASSERT_EQ(run.Go(KernelPath::kPlain), 0);
        const std::vector<SkinVertex> plain = run.dest;
        ASSERT_EQ(run.Go(KernelPath::kSimd), 0);
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(std::memcmp(&plain[i], &run.dest[i], sizeof(SkinVertex)), 0)
                << "round " << round << " vertex " << i;
    }
}

TEST(SkinningKernel, RefusesMissingArguments) {
    SkinRun run;
    run.palette = {Translation(1, 0, 0)};
    run.source = {MakeVertex(0, 0, 0)};
    uint64 params[9];
    run.Params(params);
    EXPECT_EQ(RunSkinning(0, nullptr, nullptr, 0, nullptr, nullptr, 8, params, KernelPath::kSimd), -1);
    // Velocities need the four matrices.
    run.previous = {Translation(0, 0, 0)};
    run.Params(params);
    EXPECT_EQ(RunSkinning(0, nullptr, nullptr, 0, nullptr, nullptr, 9, params, KernelPath::kSimd), -1);
    params[0] = 0;  // no palette
    params[1] = 0;
    EXPECT_EQ(RunSkinning(0, nullptr, nullptr, 0, nullptr, nullptr, 9, params, KernelPath::kSimd), -1);
}

// Many runs submitted to a threaded job manager give what RunJobNow gives.
TEST(SkinningKernel, JobSystemMatchesDirectCall) {
    RegisterJobKernels();
    const JobType* type = FindJobType("Skinning");
    ASSERT_NE(type, nullptr);
    std::vector<SkinRun> runs(12);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (SkinRun& run : runs) {
        run.palette = {Translation(unit(rng), unit(rng), unit(rng)), Translation(unit(rng), 2, 3)};
        run.previous = run.palette;
        for (int i = 0; i < 500; ++i) {
            SkinSourceVertex v = MakeVertex(unit(rng), unit(rng), unit(rng));
            v.mBones[1] = 1;
            v.mWeights[2] = uint8(i);
            v.mWeights[1] = uint8(255 - i % 256);
            run.source.push_back(v);
        }
    }
    std::vector<std::vector<SkinVertex>> direct;
    for (SkinRun& run : runs) {
        uint64 params[9];
        run.Params(params);
        const void* in[4] = {&run.matrices[0], &run.matrices[1], &run.matrices[2], &run.matrices[3]};
        const uint32 sizes[4] = {64, 64, 64, 64};
        ASSERT_EQ(RunJobNow(type, 0, nullptr, nullptr, 4, in, sizes, 9, params), 0);
        direct.push_back(run.dest);
    }
    JobMgr* mgr = CreateJobMgr(4);
    ASSERT_NE(mgr, nullptr);
    JobCounter* counter = mgr->AllocCounter();
    ASSERT_NE(counter, nullptr);
    for (SkinRun& run : runs) {
        uint64 params[9];
        run.Params(params);
        const void* in[4] = {&run.matrices[0], &run.matrices[1], &run.matrices[2], &run.matrices[3]};
        const uint32 sizes[4] = {64, 64, 64, 64};
        mgr->Submit(counter, type, 0, nullptr, nullptr, 4, in, sizes, 9, params);
    }
    mgr->Wait(counter);
    EXPECT_EQ(counter, nullptr);
    DestroyJobMgr(mgr);
    for (size_t r = 0; r < runs.size(); ++r)
        EXPECT_EQ(std::memcmp(direct[r].data(), runs[r].dest.data(), direct[r].size() * sizeof(SkinVertex)), 0);
}

}  // namespace
