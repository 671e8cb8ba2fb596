#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Job.h"
#include "Base/Kernels/ParticleKernels.h"

namespace {

// A small particle system: particles spawn at the emitter (moved along its
// velocity by the time fraction) or at a spawn source, heading along the
// emitter direction or the source's third axis; every `pendingEvery`-th spawn
// is delayed instead. Forces are a constant pull minus a damping of the
// velocity. The path is a straight line.
class TestOps : public ParticleSimOps {
public:
    uint32 pendingEvery = 0;
    float lifeTime = 2.0f;
    mutable std::vector<float> fractions;  // single-threaded tests only
    mutable std::vector<bool> fromSource;
    mutable uint32 spawns = 0;
    bool log = true;

    Vector EvaluatePath(float t) const override { return Vector(t * 10.0f, t * 20.0f, t * 30.0f, 7.0f); }

    ParticleSpawnOutcome SpawnParticle(const ParticleSimState& sim, const Matrix44* source, float fraction,
                                       KernelRandom& random, ParticleState& state, ParticleMotion& motion,
                                       PendingParticle& pending, Vector& position) const override {
        if (log) {
            fractions.push_back(fraction);
            fromSource.push_back(source != nullptr);
        }
        ++spawns;
        const Vector at = source ? source->GetTranslation()
                                 : sim.mEmitterPosition + sim.mEmitterVelocity * (fraction * sim.mTimeStep);
        const Vector dir = source ? source->row[2] : sim.mEmitterDirection;
        if (pendingEvery && spawns % pendingEvery == 0) {
            pending = PendingParticle{};
            std::memcpy(pending.mPosition, &at.x, 12);
            std::memcpy(pending.mDirection, &dir.x, 12);
            pending.mDelay = 0.5f;
            pending.mLifeRate = 1.0f / lifeTime;
            return ParticleSpawnOutcome::kPending;
        }
        state = ParticleState{};
        std::memcpy(state.mPosition, &at.x, 12);
        std::memcpy(state.mDirection, &dir.x, 12);
        state.mLife = 1.0f;
        state.mGrowth = 1.0f;
        state.mFlicker = 1.0f;
        state.mRotation[3] = 1.0f;
        motion = ParticleMotion{};
        std::memcpy(motion.mVelocity, &dir.x, 12);
        motion.mLifeRate = 1.0f / lifeTime;
        motion.mCarried = uint32(random.Raw());
        position = at;
        return ParticleSpawnOutcome::kLive;
    }

    Vector ForceContribution(const ParticleForce& force, const Vector& position,
                             const Vector& velocity) const override {
        return Vector(force.mData[0], force.mData[1], force.mData[2], 0.0f) - velocity * force.mData[3];
    }
};

ParticleState MakeState(float x, float y, float z) {
    ParticleState s{};
    s.mPosition[0] = x;
    s.mPosition[1] = y;
    s.mPosition[2] = z;
    s.mLife = 1.0f;
    s.mDirection[2] = 1.0f;
    s.mCarried0 = 5.5f;
    s.mCarried1 = 0xABCD;
    s.mRotation[3] = 1.0f;
    s.mGrowth = 1.0f;
    s.mCarried2 = 6.5f;
    s.mFlicker = 1.0f;
    return s;
}

void SetRotation(ParticleState& s, float x, float y, float z, float w) {
    s.mRotation[0] = x;
    s.mRotation[1] = y;
    s.mRotation[2] = z;
    s.mRotation[3] = w;
}

ParticleMotion MakeMotion(float vx, float vy, float vz) {
    ParticleMotion m{};
    m.mVelocity[0] = vx;
    m.mVelocity[1] = vy;
    m.mVelocity[2] = vz;
    m.mLifeRate = 0.5f;
    m.mCarried = 77;
    m.mWeightA = 1.0f;
    return m;
}

// Packs one step's buffers in the kernel's chunk layout and runs it.
struct ParticleRun {
    ParticleSimState sim;
    TestOps ops;
    std::vector<ParticleState> states;
    std::vector<ParticleMotion> motions;
    std::vector<PendingParticle> pending;
    std::vector<ParticleSpawnSource> sources;
    std::vector<ParticleForce> forces;
    uint32 capacity = 300;

    ParticleSimResult result{};
    std::vector<std::vector<uint8>> storage;  // every chunk, input and output
    std::vector<const void*> in;
    std::vector<uint32> inSizes;
    std::vector<void*> out;
    std::vector<uint32> outSizes;
    uint32 outStates = 1, outDead = 0, outPending = 0;

    ParticleRun() {
        sim.mTimeStep = 0.1f;
        sim.mOps = &ops;
    }

    template <class T>
    void AddInput(const std::vector<T>& records, uint32 perChunk, uint32 stride, size_t first) {
        for (size_t c = 0; c * perChunk < records.size(); ++c) {
            const size_t n = std::min<size_t>(perChunk, records.size() - c * perChunk);
            storage.emplace_back(perChunk * sizeof(T), 0xEE);
            std::memcpy(storage.back().data(), &records[c * perChunk], n * sizeof(T));
            const size_t slot = first + c * stride;
            if (in.size() <= slot) {
                in.resize(slot + 1);
                inSizes.resize(slot + 1);
            }
            in[slot] = storage.back().data();
            inSizes[slot] = uint32(n * sizeof(T));
        }
    }
    void AddOutput(uint32 chunks, uint32 bytes) {
        for (uint32 c = 0; c < chunks; ++c) {
            storage.emplace_back(bytes, 0xEE);
            out.push_back(storage.back().data());
            outSizes.push_back(bytes);
        }
    }
    void Pack() {
        storage.clear();
        storage.reserve(4096);
        in.assign(1, &sim);
        inSizes.assign(1, sizeof(sim));
        sim.mLiveCount = uint32(states.size());
        sim.mPendingCount = uint32(pending.size());
        sim.mSpawnSourceCount = uint32(sources.size());
        sim.mForceCount = uint32(forces.size());
        sim.mCapacity = capacity;
        AddInput(states, kParticleChunkCount, 2, 1);
        AddInput(motions, kParticleChunkCount, 2, 2);
        AddInput(pending, kPendingChunkCount, 1, in.size());
        AddInput(sources, kSpawnSourceChunkCount, 1, in.size());
        AddInput(forces, kForceChunkCount, 1, in.size());
        out.assign(1, &result);
        outSizes.assign(1, sizeof(result));
        const uint32 pairs = ParticleChunks(capacity, kParticleChunkCount);
        for (uint32 c = 0; c < pairs; ++c) {
            AddOutput(1, kParticleChunkCount * 64);
            AddOutput(1, kParticleChunkCount * 80);
        }
        outDead = uint32(out.size());
        if (sim.mDeadList) AddOutput(ParticleChunks(capacity, kDeadChunkCount), kDeadChunkCount * 16);
        outPending = uint32(out.size());
        AddOutput(ParticleChunks(capacity, kPendingChunkCount), kPendingChunkCount * 48);
    }
    int32 Go(KernelPath path = KernelPath::kSimd, uint32 seed = 1) {
        Pack();
        const uint64 param = seed;
        return RunSimulateParticles(uint32(out.size()), out.data(), outSizes.data(), uint32(in.size()), in.data(),
                                    inSizes.data(), 1, &param, path);
    }
    const ParticleState& State(uint32 k) const {
        return static_cast<const ParticleState*>(out[1 + 2 * (k / kParticleChunkCount)])[k % kParticleChunkCount];
    }
    const ParticleMotion& Motion(uint32 k) const {
        return static_cast<const ParticleMotion*>(out[2 + 2 * (k / kParticleChunkCount)])[k % kParticleChunkCount];
    }
    const DeadParticle& Dead(uint32 k) const {
        return static_cast<const DeadParticle*>(out[outDead + k / kDeadChunkCount])[k % kDeadChunkCount];
    }
    const PendingParticle& Pending(uint32 k) const {
        return static_cast<const PendingParticle*>(out[outPending + k / kPendingChunkCount])[k % kPendingChunkCount];
    }
    // Every byte the kernel wrote that the sizes report.
    std::vector<uint8> Written() const {
        std::vector<uint8> bytes(reinterpret_cast<const uint8*>(&result), reinterpret_cast<const uint8*>(&result) + 72);
        for (size_t i = 1; i < out.size(); ++i) {
            const uint8* p = static_cast<const uint8*>(out[i]);
            bytes.insert(bytes.end(), p, p + outSizes[i]);
            bytes.push_back(uint8(outSizes[i] >> 4));
        }
        return bytes;
    }
    // The result and the records its counts cover. A queued job writes its
    // size fix-ups into the job's own copy of the size list, so callers of
    // the job system go by the counts.
    std::vector<uint8> Records() const {
        std::vector<uint8> bytes(reinterpret_cast<const uint8*>(&result), reinterpret_cast<const uint8*>(&result) + 72);
        auto add = [&](const void* p, size_t n) {
            bytes.insert(bytes.end(), static_cast<const uint8*>(p), static_cast<const uint8*>(p) + n);
        };
        for (uint32 k = 0; k < result.mLiveCount; ++k) {
            add(&State(k), 64);
            add(&Motion(k), 80);
        }
        for (uint32 k = 0; k < result.mDeadCount; ++k) add(&Dead(k), 16);
        for (uint32 k = 0; k < result.mPendingCount; ++k) add(&Pending(k), 48);
        return bytes;
    }
};

class ParticlePaths : public ::testing::TestWithParam<KernelPath> {};

TEST_P(ParticlePaths, UpdateOneParticle) {
    struct Case {
        const char* name;
        float life, lifeRate, growth, growthRate;
        uint32 kill;
        bool dies;
    };
    const Case cases[] = {
        {"life rate x dt equal to the life dies", 0.05f, 0.5f, 1.0f, 0.0f, 0, true},
        {"kill flag", 1.0f, 0.5f, 1.0f, 0.0f, 1, true},
        {"growth runs out", 1.0f, 0.5f, 0.05f, -1.0f, 0, true},
        {"growth reaching exactly 0 dies", 1.0f, 0.5f, 0.1f, -1.0f, 0, true},
        {"survivor", 1.0f, 0.5f, 1.0f, 2.0f, 0, false},
    };
    for (const Case& c : cases) {
        ParticleRun run;
        run.sim.mDeadList = true;
        run.sim.mTimeStep = 0.1f;
        run.sim.mAccelerationA = Vector(0, -10, 0, 0);
        run.sim.mAccelerationB = Vector(1, 0, 0, 0);
        run.sim.mDrag = 0.5f;
        ParticleState s = MakeState(1, 2, 3);
        s.mLife = c.life;
        s.mGrowth = c.growth;
        ParticleMotion m = MakeMotion(2, 0, 0);
        m.mLifeRate = c.lifeRate;
        m.mGrowthRate = c.growthRate;
        m.mKill = c.kill;
        m.mWeightB = 3.0f;
        run.states = {s};
        run.motions = {m};
        ASSERT_EQ(run.Go(GetParam()), 0) << c.name;
        EXPECT_EQ(run.result.mLiveCount, c.dies ? 0u : 1u) << c.name;
        EXPECT_EQ(run.result.mUpdatedCount, c.dies ? 0u : 1u) << c.name;
        EXPECT_EQ(run.result.mDeadCount, c.dies ? 1u : 0u) << c.name;
        if (c.dies) {
            EXPECT_EQ(run.Dead(0).mPosition[1], 2.0f) << c.name;
            EXPECT_EQ(run.Dead(0).mCarried, 77u) << c.name;
            EXPECT_EQ(run.outSizes[1], 0u) << c.name;
            EXPECT_EQ(run.outSizes[run.outDead], 16u) << c.name;
            EXPECT_EQ(run.result.mBoundsMax[0], 0.0f) << "initial bounds when nothing lives: " << c.name;
            continue;
        }
        // a = 1 * (0, -10, 0) + 3 * (1, 0, 0) - 0.5 * (2, 0, 0) = (2, -10, 0)
        const ParticleState& o = run.State(0);
        const ParticleMotion& om = run.Motion(0);
        EXPECT_FLOAT_EQ(om.mVelocity[0], 2.2f);
        EXPECT_FLOAT_EQ(om.mVelocity[1], -1.0f);
        EXPECT_FLOAT_EQ(o.mPosition[0], 1.22f);
        EXPECT_FLOAT_EQ(o.mPosition[1], 1.9f);
        EXPECT_FLOAT_EQ(o.mLife, 0.95f);
        EXPECT_FLOAT_EQ(o.mGrowth, 1.2f);
        EXPECT_EQ(o.mCarried1, 0xABCDu);
        EXPECT_EQ(o.mCarried2, 6.5f);
        EXPECT_EQ(om.mCarried, 77u);
        EXPECT_EQ(o.mDirection[2], 1.0f) << "orientation mode 0 keeps the direction";
        // Bounds span the new position and the look-ahead one step further.
        EXPECT_FLOAT_EQ(run.result.mBoundsMin[1], 1.8f);
        EXPECT_FLOAT_EQ(run.result.mBoundsMax[1], 1.9f);
        EXPECT_FLOAT_EQ(run.result.mBoundsMax[0], 1.44f);
        EXPECT_FLOAT_EQ(run.result.mCenter[0], 1.22f);
        EXPECT_EQ(run.outSizes[1], 64u);
        EXPECT_EQ(run.outSizes[2], 80u);
    }
}

TEST_P(ParticlePaths, ForcesAddInListOrder) {
    ParticleRun run;
    run.sim.mTimeStep = 1.0f;
    run.states = {MakeState(0, 0, 0)};
    run.motions = {MakeMotion(1, 0, 0)};
    run.motions[0].mWeightA = 0.0f;
    ParticleForce pull{}, damp{};
    pull.mData[1] = 4.0f;
    damp.mData[3] = 0.5f;  // -0.5 * velocity
    run.forces = {pull, damp};
    ASSERT_EQ(run.Go(GetParam()), 0);
    EXPECT_FLOAT_EQ(run.Motion(0).mVelocity[0], 0.5f);
    EXPECT_FLOAT_EQ(run.Motion(0).mVelocity[1], 4.0f);
}

TEST_P(ParticlePaths, DirectionFollowsVelocityInTurningModes) {
    struct Case {
        int32 mode;
        float vx;
        bool turns;
    };
    const Case cases[] = {{0, 3, false}, {1, 3, false}, {5, 3, false}, {2, 3, true}, {7, 3, true}, {2, 1e-7f, false}};
    for (const Case& c : cases) {
        ParticleRun run;
        run.sim.mOrientationMode = c.mode;
        run.sim.mEmission = -1.0f;
        run.states = {MakeState(0, 0, 0)};
        run.motions = {MakeMotion(c.vx, 0, 0)};
        ASSERT_EQ(run.Go(GetParam()), 0);
        EXPECT_EQ(run.State(0).mDirection[0], c.turns ? c.vx : 0.0f) << "mode " << c.mode;
        EXPECT_EQ(run.State(0).mDirection[2], c.turns ? 0.0f : 1.0f) << "mode " << c.mode;
    }
}

TEST_P(ParticlePaths, Rotations) {
    ParticleRun run;
    run.sim.mTimeStep = 0.5f;
    run.states = {MakeState(0, 0, 0)};
    run.motions = {MakeMotion(0, 0, 0)};
    SetRotation(run.states[0], 1.0f, 2.0f, 6.0f, 9.0f);
    run.motions[0].mAngularVelocity[0] = 1.0f;
    run.motions[0].mAngularVelocity[2] = 2.0f;

    run.sim.mRotationMode = kParticleRotationEuler;
    ASSERT_EQ(run.Go(GetParam()), 0);
    EXPECT_FLOAT_EQ(run.State(0).mRotation[0], 1.5f);
    EXPECT_FLOAT_EQ(run.State(0).mRotation[1], 2.0f);
    EXPECT_NEAR(run.State(0).mRotation[2], 7.0f - 6.2831855f, 1e-6f) << "z wraps into one turn";
    EXPECT_EQ(run.State(0).mRotation[3], 9.0f);

    run.sim.mRotationMode = kParticleRotationNone;
    ASSERT_EQ(run.Go(GetParam()), 0);
    EXPECT_EQ(run.State(0).mRotation[0], 0.0f);
    EXPECT_EQ(run.State(0).mRotation[3], 1.0f);

    run.sim.mRotationMode = kParticleRotationQuaternion;
    SetRotation(run.states[0], 0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(run.Go(GetParam()), 0);
    // q + 0.25 * ((1, 0, 2, 0) * q) = (0.25, 0, 0.5, 1), normalised.
    const float len = std::sqrt(0.0625f + 0.25f + 1.0f);
    EXPECT_FLOAT_EQ(run.State(0).mRotation[0], 0.25f / len);
    EXPECT_FLOAT_EQ(run.State(0).mRotation[2], 0.5f / len);
    EXPECT_FLOAT_EQ(run.State(0).mRotation[3], 1.0f / len);
}

TEST_P(ParticlePaths, PathModeFollowsTheCurve) {
    ParticleRun run;
    run.sim.mTurbulence = true;
    run.sim.mTurbulencePhase = 0.25f;
    run.sim.mTimeStep = 0.1f;
    run.states = {MakeState(100, 100, 100)};
    run.motions = {MakeMotion(5, 5, 5)};
    run.motions[0].mTurbulence[0] = 2.0f;
    run.motions[0].mPhaseOffset = 0.3f;
    ASSERT_EQ(run.Go(GetParam()), 0);
    const float life = 0.95f;
    const float s = float(0.5 * std::sin(double(life * 10.0f + 0.3f)));
    const float c = float(0.25 * std::cos(double((0.25f + life) * 6.283f)));
    const ParticleState& o = run.State(0);
    EXPECT_NEAR(o.mPosition[0], 2.0f * s + (1.0f - life) * 10.0f, 1e-5f);
    EXPECT_NEAR(o.mPosition[1], (1.0f - life) * 20.0f + c, 1e-5f);
    EXPECT_NEAR(o.mPosition[2], (1.0f - life) * 30.0f, 1e-5f);
    // The look-ahead point is the curve one step earlier in life.
    EXPECT_NEAR(run.result.mBoundsMin[2], (1.0f - (life + 0.1f)) * 30.0f, 1e-5f);
    EXPECT_EQ(run.result.mBoundsMax[3], 0.0f);
}

TEST_P(ParticlePaths, OutputChunkSizes) {
    struct Case {
        uint32 live;
        uint32 capacity;
        std::vector<uint32> stateSizes;
    };
    const Case cases[] = {
        {205, 600, {204 * 64, 64, 0}},
        {204, 600, {204 * 64, 0, 0}},
        {0, 300, {0, 0}},
        {408, 408, {204 * 64, 204 * 64}},
    };
    for (const Case& c : cases) {
        ParticleRun run;
        run.capacity = c.capacity;
        run.sim.mDeadList = true;
        for (uint32 i = 0; i < c.live; ++i) {
            run.states.push_back(MakeState(float(i), 0, 0));
            run.motions.push_back(MakeMotion(0, 0, 0));
        }
        ASSERT_EQ(run.Go(GetParam()), 0);
        ASSERT_EQ(run.result.mLiveCount, c.live);
        for (size_t k = 0; k < c.stateSizes.size(); ++k) {
            EXPECT_EQ(run.outSizes[1 + 2 * k], c.stateSizes[k]) << c.live << " chunk " << k;
            EXPECT_EQ(run.outSizes[2 + 2 * k], c.stateSizes[k] / 64 * 80) << c.live << " chunk " << k;
        }
        EXPECT_EQ(run.outSizes[run.outDead], 0u);
        if (c.live > 204) {
            EXPECT_EQ(run.State(204).mPosition[0], 204.0f);
        }
    }
}

TEST_P(ParticlePaths, PendingParticlesRelease) {
    ParticleRun run;
    run.sim.mTimeStep = 0.25f;
    PendingParticle soon{}, later{};
    soon.mPosition[0] = 4.0f;
    soon.mDelay = 0.25f;  // runs out this step
    soon.mLifeRate = 0.125f;
    later.mDelay = 1.0f;
    later.mPosition[0] = -9.0f;
    run.pending = {later, soon};
    run.states = {MakeState(1, 1, 1)};
    run.motions = {MakeMotion(0, 0, 0)};
    ASSERT_EQ(run.Go(GetParam()), 0);
    EXPECT_EQ(run.result.mUpdatedCount, 1u);
    EXPECT_EQ(run.result.mLiveCount, 2u);
    EXPECT_EQ(run.result.mPendingCount, 1u);
    EXPECT_EQ(run.State(1).mPosition[0], 4.0f);
    EXPECT_EQ(run.Motion(1).mLifeRate, 0.125f);
    EXPECT_FLOAT_EQ(run.Pending(0).mDelay, 0.75f);
    EXPECT_EQ(run.Pending(0).mPosition[0], -9.0f);
    EXPECT_EQ(run.outSizes[run.outPending], 48u);
    EXPECT_EQ(run.result.mBoundsMax[0], 4.0f);
    EXPECT_FLOAT_EQ(run.result.mCenter[0], 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Kernel, ParticlePaths, ::testing::Values(KernelPath::kPlain, KernelPath::kSimd),
                         [](const auto& info) { return info.param == KernelPath::kSimd ? "Simd" : "Plain"; });

TEST(ParticleKernels, Emission) {
    struct Case {
        const char* name;
        uint32 live;
        float target;
        bool fade;
        float emitterTime;  // fraction of the duration
        uint32 burst;
        uint32 trigger;
        uint32 sources;
        uint32 capacity;
        uint32 wantSpawns;
        uint32 wantTrigger;  // left in the result
        std::vector<float> firstFractions;
    };
    const Case cases[] = {
        {"target from empty", 0, 4, false, 0, 0, 0, 0, 100, 4, 0, {0.0f, 0.25f, 0.5f, 0.75f}},
        {"target tops up", 3, 5, false, 0, 0, 0, 0, 100, 2, 0, {0.0f, 0.2f}},
        {"fade-in at 10% of 25% gives 40%", 0, 100, true, 0.1f, 0, 0, 0, 1000, 40, 0, {0.0f, 0.025f}},
        {"fade-out 80% done gives 20%", 0, 100, true, 0.9f, 0, 0, 0, 1000, 20, 0, {0.0f, 0.05f}},
        {"burst", 0, 0, false, 0, 4, 0, 0, 100, 4, 0, {0.0f, 0.25f}},
        {"burst limited by capacity", 8, 0, false, 0, 4, 0, 0, 10, 2, 0, {0.0f, 0.25f}},
        {"trigger: 2 per trigger", 0, 0, false, 0, 0, 3, 0, 100, 6, 0, {0.0f, 1.0f / 6.0f}},
        {"spawn sources", 0, 0, false, 0, 0, 0, 2, 100, 4, 0, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"capacity reached: nothing, trigger kept", 10, 50, false, 0, 5, 3, 1, 10, 0, 3, {}},
    };
    for (const Case& c : cases) {
        ParticleRun run;
        run.capacity = c.capacity;
        run.sim.mEmission = 0.0f;
        run.sim.mTargetCount = c.target;
        run.sim.mFade = c.fade;
        run.sim.mFadeInEnd = 0.25f;
        run.sim.mFadeOutStart = 0.5f;
        run.sim.mDuration = 10.0f;
        run.sim.mEmitterTime = c.emitterTime * 10.0f;
        run.sim.mBurstCount = c.burst;
        run.sim.mTriggerCount = c.trigger;
        run.sim.mRandomCountMin = 2.0f;
        run.sim.mRandomCountMax = 2.0f;
        for (uint32 i = 0; i < c.live; ++i) {
            run.states.push_back(MakeState(0, 0, 0));
            run.motions.push_back(MakeMotion(0, 0, 0));
            run.motions.back().mLifeRate = 0.0f;
        }
        for (uint32 i = 0; i < c.sources; ++i)
            run.sources.push_back(ParticleSpawnSource{{0, 0, 0, 1}, {float(i + 1) * 10.0f, 0, 0, 0}});
        ASSERT_EQ(run.Go(), 0) << c.name;
        EXPECT_EQ(run.ops.fractions.size(), c.wantSpawns) << c.name;
        EXPECT_EQ(run.result.mLiveCount, c.live + c.wantSpawns) << c.name;
        EXPECT_EQ(run.result.mTriggerCount, c.wantTrigger) << c.name;
        for (size_t i = 0; i < c.firstFractions.size() && i < run.ops.fractions.size(); ++i)
            EXPECT_FLOAT_EQ(run.ops.fractions[i], c.firstFractions[i]) << c.name << " spawn " << i;
        if (c.sources && c.wantSpawns) {
            EXPECT_TRUE(run.ops.fromSource[0]);
            EXPECT_EQ(run.State(0).mPosition[0], 10.0f) << "spawned at the source";
            EXPECT_EQ(run.State(2).mPosition[0], 20.0f);
        }
    }
}

TEST(ParticleKernels, EmissionSwitchAndPendingSpawns) {
    ParticleRun run;
    run.sim.mTargetCount = 6;
    run.sim.mEmission = -0.5f;
    ASSERT_EQ(run.Go(), 0);
    EXPECT_EQ(run.result.mLiveCount, 0u) << "a negative switch emits nothing";

    run.sim.mEmission = 1.0f;
    run.ops.pendingEvery = 3;
    ASSERT_EQ(run.Go(), 0);
    EXPECT_EQ(run.result.mLiveCount, 4u);
    EXPECT_EQ(run.result.mPendingCount, 2u);
    EXPECT_EQ(run.Pending(0).mDelay, 0.5f);
}

TEST(ParticleKernels, DistanceEmission) {
    ParticleRun run;
    run.sim.mEmission = 0.0f;
    run.sim.mOrientationMode = kParticleOrientDistanceEmission;
    run.sim.mEmitterVelocity = Vector(3, 4, 0, 0);  // 5 per second
    run.sim.mTimeStep = 0.1f;
    run.sim.mDistanceBias = 0.25f;
    run.sim.mDistanceThreshold = 1.0f;
    run.states = {MakeState(0, 0, 0)};
    run.motions = {MakeMotion(0, 0, 0)};
    run.result.mDistance = 0.0f;
    ASSERT_EQ(run.Go(), 0);
    EXPECT_FLOAT_EQ(run.result.mDistance, 0.75f) << "accumulates while below the threshold";
    EXPECT_EQ(run.result.mLiveCount, 1u);
    ASSERT_EQ(run.Go(), 0);  // the accumulator is kept from step to step
    EXPECT_EQ(run.result.mDistance, 0.0f);
    EXPECT_EQ(run.result.mLiveCount, 2u);
    EXPECT_EQ(run.ops.fractions.back(), 0.0f);

    // With nothing alive one particle comes at once.
    run.states.clear();
    run.motions.clear();
    run.result.mDistance = 0.0f;
    ASSERT_EQ(run.Go(), 0);
    EXPECT_EQ(run.result.mLiveCount, 1u);
}

TEST(ParticleKernels, FlickerDrawsFromTheStepSeed) {
    ParticleRun run;
    run.sim.mFlickerProbability = 1.0f;
    for (int i = 0; i < 10; ++i) {
        run.states.push_back(MakeState(0, 0, 0));
        run.motions.push_back(MakeMotion(0, 0, 0));
    }
    ASSERT_EQ(run.Go(KernelPath::kSimd, 42), 0);
    std::vector<float> first;
    for (uint32 i = 0; i < 10; ++i) first.push_back(run.State(i).mFlicker);
    ASSERT_EQ(run.Go(KernelPath::kSimd, 42), 0);
    for (uint32 i = 0; i < 10; ++i) EXPECT_EQ(run.State(i).mFlicker, first[i]);
    EXPECT_NE(first[0], first[1]);
    ASSERT_EQ(run.Go(KernelPath::kSimd, 43), 0);
    EXPECT_NE(run.State(0).mFlicker, first[0]);
}

TEST(ParticleKernels, RefusesBuffersThatDoNotMatchTheCounts) {
    ParticleRun run;
    for (int i = 0; i < 3; ++i) {
        run.states.push_back(MakeState(0, 0, 0));
        run.motions.push_back(MakeMotion(0, 0, 0));
    }
    run.Pack();
    const uint64 param = 1;
    auto go = [&] {
        return RunSimulateParticles(uint32(run.out.size()), run.out.data(), run.outSizes.data(),
                                    uint32(run.in.size()), run.in.data(), run.inSizes.data(), 1, &param,
                                    KernelPath::kSimd);
    };
    ASSERT_EQ(go(), 0);
    run.sim.mLiveCount = 205;  // claims a second chunk pair it does not have
    EXPECT_EQ(go(), -1);
    run.sim.mLiveCount = 3;
    run.inSizes[2] = 80 * 2;  // motion chunk too small for three
    EXPECT_EQ(go(), -1);
    run.inSizes[2] = 80 * 3;
    run.sim.mCapacity = 2;  // more live than capacity
    EXPECT_EQ(go(), -1);
    run.sim.mCapacity = 300;
    run.outSizes[0] = 40;  // short result
    EXPECT_EQ(go(), -1);
    EXPECT_EQ(RunSimulateParticles(0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, KernelPath::kPlain), -1);
}

// Random systems: the SSE step writes exactly what the plain step writes.
TEST(ParticleKernels, SimdMatchesPlainOnRandomInput) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 12; ++round) {
        ParticleRun run;
        run.capacity = 700;
        run.sim.mTimeStep = 0.016f + 0.01f * float(round);
        run.sim.mAccelerationA = Vector(unit(rng), -9.8f, unit(rng), unit(rng));
        run.sim.mAccelerationB = Vector(unit(rng), unit(rng), unit(rng), 5.0f);
        run.sim.mDrag = 0.1f * float(round % 4);
        run.sim.mRotationMode = round % 3;
        run.sim.mOrientationMode = round % 4 == 1 ? 2 : 0;
        run.sim.mTurbulence = round % 5 == 2;
        run.sim.mDeadList = round % 2 == 0;
        run.sim.mFlickerProbability = 0.5f;
        run.sim.mEmission = 0.0f;
        run.sim.mTargetCount = 650.0f;
        run.sim.mBurstCount = 3;
        run.ops.pendingEvery = 7;
        for (int i = 0; i < 450; ++i) {
            ParticleState s = MakeState(unit(rng) * 50.0f, unit(rng) * 50.0f, unit(rng) * 50.0f);
            s.mLife = 0.5f + 0.5f * unit(rng);
            for (float& r : s.mRotation) r = unit(rng);
            ParticleMotion m = MakeMotion(unit(rng) * 5.0f, unit(rng) * 5.0f, unit(rng) * 5.0f);
            for (float& a : m.mAngularVelocity) a = unit(rng) * 3.0f;
            for (float& t : m.mTurbulence) t = unit(rng);
            m.mWeightA = unit(rng);
            m.mWeightB = unit(rng);
            m.mLifeRate = 1.0f + unit(rng);
            m.mGrowthRate = unit(rng);
            m.mKill = i % 37 == 0;
            run.states.push_back(s);
            run.motions.push_back(m);
        }
        for (int i = 0; i < 20; ++i) {
            PendingParticle p{};
            p.mPosition[0] = unit(rng);
            p.mDelay = unit(rng) * 0.1f;
            run.pending.push_back(p);
        }
        for (int i = 0; i < 3; ++i) {
            ParticleForce f{};
            for (int k = 0; k < 4; ++k) f.mData[k] = unit(rng);
            run.forces.push_back(f);
        }
        ASSERT_EQ(run.Go(KernelPath::kPlain, uint32(round)), 0);
        const std::vector<uint8> plain = run.Written();
        run.ops.spawns = 0;
        run.result = ParticleSimResult{};
        ASSERT_EQ(run.Go(KernelPath::kSimd, uint32(round)), 0);
        EXPECT_EQ(plain, run.Written()) << "round " << round;
    }
}

TEST(ParticleKernels, FreezeAdvancesOnlyRotations) {
    RegisterJobKernels();
    const JobType* type = FindJobType("SimulateFreezeParticles");
    ASSERT_NE(type, nullptr);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const uint32 count = 300;  // two chunks
    std::vector<ParticleState> states(408);
    std::vector<ParticleMotion> motions(408);
    for (uint32 i = 0; i < count; ++i) {
        states[i] = MakeState(unit(rng) * 9.0f, unit(rng), unit(rng));
        for (float& r : states[i].mRotation) r = unit(rng);
        motions[i] = MakeMotion(9, 9, 9);
        for (float& a : motions[i].mAngularVelocity) a = unit(rng);
    }
    for (int32 mode : {0, 1, 2}) {
        std::vector<ParticleState> out(408);
        const void* in[4] = {&states[0], &states[204], &motions[0], &motions[204]};
        const uint32 inSizes[4] = {204 * 64, 96 * 64, 204 * 80, 96 * 80};
        void* outPtrs[2] = {&out[0], &out[204]};
        uint32 outSizes[2] = {204 * 64, 96 * 64};
        const uint64 params[3] = {count, JobParamFromI32(mode), JobParamFromFloat(0.5f)};
        ASSERT_EQ(RunJobNow(type, 2, outPtrs, outSizes, 4, in, inSizes, 3, params), 0);
        for (uint32 i = 0; i < count; ++i) {
            EXPECT_EQ(std::memcmp(out[i].mPosition, states[i].mPosition, 12), 0) << "mode " << mode;
            EXPECT_EQ(out[i].mLife, states[i].mLife);
            float want[4];
            std::memcpy(want, states[i].mRotation, 16);
            if (mode != 0) AdvanceParticleRotation(want, motions[i].mAngularVelocity, mode, 0.5f);
            EXPECT_EQ(std::memcmp(out[i].mRotation, want, 16), 0) << "mode " << mode << " particle " << i;
        }
        if (mode == 1) {
            EXPECT_NE(out[0].mRotation[0], states[0].mRotation[0]);
        }
    }
}

TEST(ParticleKernels, JobSystemMatchesDirectCall) {
    RegisterJobKernels();
    const JobType* type = FindJobType("SimulateParticles");
    ASSERT_NE(type, nullptr);
    std::vector<ParticleRun> runs(8);
    for (size_t r = 0; r < runs.size(); ++r) {
        ParticleRun& run = runs[r];
        run.ops.log = false;
        run.sim.mEmission = 0.0f;
        run.sim.mTargetCount = 250.0f;
        run.sim.mFlickerProbability = 0.3f;
        run.sim.mRotationMode = kParticleRotationQuaternion;
        for (int i = 0; i < 220; ++i) {
            run.states.push_back(MakeState(float(i), float(r), 0));
            run.motions.push_back(MakeMotion(1, float(i % 3), 0));
        }
    }
    std::vector<std::vector<uint8>> direct;
    for (size_t r = 0; r < runs.size(); ++r) {
        runs[r].Pack();
        const uint64 param = 100 + r;
        ASSERT_EQ(RunJobNow(type, uint32(runs[r].out.size()), runs[r].out.data(), runs[r].outSizes.data(),
                            uint32(runs[r].in.size()), runs[r].in.data(), runs[r].inSizes.data(), 1, &param),
                  0);
        direct.push_back(runs[r].Records());
    }
    JobMgr* mgr = CreateJobMgr(4);
    ASSERT_NE(mgr, nullptr);
    JobCounter* counter = mgr->AllocCounter();
    for (size_t r = 0; r < runs.size(); ++r) {
        runs[r].result = ParticleSimResult{};
        runs[r].ops.spawns = 0;
        runs[r].Pack();
        const uint64 param = 100 + r;
        mgr->Submit(counter, type, uint32(runs[r].out.size()), runs[r].out.data(), runs[r].outSizes.data(),
                    uint32(runs[r].in.size()), runs[r].in.data(), runs[r].inSizes.data(), 1, &param);
    }
    mgr->Wait(counter);
    DestroyJobMgr(mgr);
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::vector<uint8> got = runs[r].Records();
        ASSERT_EQ(got.size(), direct[r].size()) << "system " << r;
        size_t first = 0;
        while (first < got.size() && got[first] == direct[r][first]) ++first;
        EXPECT_EQ(first, got.size()) << "system " << r << " differs at byte " << first;
    }
}

}  // namespace
