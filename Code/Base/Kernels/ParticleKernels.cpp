// The particle simulation kernels. The per-particle motion step exists twice,
// plain and SSE2, evaluated in the same order so that both give the same
// particles; everything else (chunk walking, dying, release, emission) is
// shared.
#include "Base/Kernels/ParticleKernels.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr float kTurn = 6.2831855f;      // z angles wrap into one turn
constexpr float kPathTurn = 6.283f;      // the path's vertical wobble period factor
constexpr float kMinDirection = 1e-6f;   // smallest velocity component that turns a particle

// Chunked record access: record k of a list lives in chunk k / perChunk.
template <class T>
struct ChunkedList {
    const void* const* ptrs = nullptr;  // chunk pointers
    uint32 stride = 1;                  // pointer-list step (2 for the interleaved state/motion pairs)
    uint32 perChunk = 1;

    T& operator[](uint32 k) const {
        return static_cast<T*>(const_cast<void*>(ptrs[(k / perChunk) * stride]))[k % perChunk];
    }
};

// Whether a list of `chunks` buffers holds `records` records of `size` bytes.
bool ListFits(const void* const* ptrs, const uint32* sizes, uint32 stride, uint32 records, uint32 perChunk,
              uint32 size) {
    const uint32 chunks = ParticleChunks(records, perChunk);
    for (uint32 c = 0; c < chunks; ++c) {
        const uint32 inChunk = records - c * perChunk < perChunk ? records - c * perChunk : perChunk;
        if (!ptrs[c * stride] || sizes[c * stride] < inChunk * size) return false;
    }
    return true;
}

// Sets the sizes of a list after `written` records: whole chunks keep their
// sizes, the last used chunk gets the bytes written, later chunks 0.
void FixSizes(uint32* sizes, uint32 stride, uint32 chunks, uint32 written, uint32 perChunk, uint32 size) {
    const uint32 used = ParticleChunks(written, perChunk);
    for (uint32 c = 0; c < chunks; ++c) {
        if (c + 1 < used) continue;
        if (c + 1 == used) {
            const uint32 rest = written % perChunk;
            if (rest) sizes[c * stride] = rest * size;
        } else {
            sizes[c * stride] = 0;
        }
    }
}

inline float MaxLane(float a, float b) { return a > b ? a : b; }  // _mm_max_ps
inline float MinLane(float a, float b) { return a < b ? a : b; }  // _mm_min_ps

// Everything the motion step reads besides the particle.
struct StepConstants {
    const ParticleSimState* sim;
    const ParticleSimOps* ops;
    ChunkedList<const ParticleForce> forces;
    uint32 forceCount;
    float dt;
    bool keepDirection;
};

struct StepResult {
    Vector position;  // w = 0
    Vector lookAhead;  // w = 0
};

// Path mode replaces the integrated points by the path curve plus a wobble.
void ApplyPath(const StepConstants& k, const ParticleMotion& m, float life, StepResult& r) {
    const float s = float(0.5 * std::sin(double(life * 10.0f + m.mPhaseOffset)));
    const Vector offset(m.mTurbulence[0] * s, m.mTurbulence[1] * s, m.mTurbulence[2] * s, 0.0f);
    const float c = float(0.25 * std::cos(double((k.sim->mTurbulencePhase + life) * kPathTurn)));
    const Vector wobble(0.0f, c, 0.0f, 0.0f);
    Vector p = (offset + k.ops->EvaluatePath(1.0f - life)) + wobble;
    Vector q = (offset + k.ops->EvaluatePath(1.0f - (life + k.dt))) + wobble;
    p.w = 0.0f;
    q.w = 0.0f;
    r.position = p;
    r.lookAhead = q;
}

// Acceleration, velocity, position and look-ahead; writes the velocity into
// motion and returns the points. Plain floats.
StepResult MoveParticlePlain(const StepConstants& k, const ParticleState& s, ParticleMotion& m, float life) {
    const ParticleSimState& sim = *k.sim;
    float v[3] = {m.mVelocity[0], m.mVelocity[1], m.mVelocity[2]};
    float a[3];
    for (int i = 0; i < 3; ++i)
        a[i] = (m.mWeightA * sim.mAccelerationA[i] + m.mWeightB * sim.mAccelerationB[i]) - sim.mDrag * v[i];
    if (k.forceCount) {
        const Vector position(s.mPosition[0], s.mPosition[1], s.mPosition[2], 0.0f);
        const Vector velocity(v[0], v[1], v[2], 0.0f);
        for (uint32 f = 0; f < k.forceCount; ++f) {
            const Vector add = k.ops->ForceContribution(k.forces[f], position, velocity);
            for (int i = 0; i < 3; ++i) a[i] = a[i] + add[i];
        }
    }
    StepResult r;
    for (int i = 0; i < 3; ++i) {
        v[i] = v[i] + a[i] * k.dt;
        const float p = s.mPosition[i] + v[i] * k.dt;
        r.position[i] = p;
        r.lookAhead[i] = p + v[i] * k.dt;
        m.mVelocity[i] = v[i];
    }
    r.position.w = 0.0f;
    r.lookAhead.w = 0.0f;
    return r;
}

// The same step on whole four-lane vectors.
StepResult MoveParticleSse(const StepConstants& k, const ParticleState& s, ParticleMotion& m, float life) {
    const ParticleSimState& sim = *k.sim;
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 v = _mm_and_ps(_mm_loadu_ps(m.mVelocity), xyz);
    const __m128 pos = _mm_and_ps(_mm_loadu_ps(s.mPosition), xyz);
    __m128 a = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(m.mWeightA), sim.mAccelerationA.Load()),
                          _mm_mul_ps(_mm_set1_ps(m.mWeightB), sim.mAccelerationB.Load()));
    a = _mm_sub_ps(a, _mm_mul_ps(_mm_set1_ps(sim.mDrag), v));
    if (k.forceCount) {
        const Vector position(pos), velocity(v);
        for (uint32 f = 0; f < k.forceCount; ++f)
            a = _mm_add_ps(a, k.ops->ForceContribution(k.forces[f], position, velocity).Load());
    }
    const __m128 dt = _mm_set1_ps(k.dt);
    const __m128 v1 = _mm_and_ps(_mm_add_ps(v, _mm_mul_ps(a, dt)), xyz);
    const __m128 p1 = _mm_add_ps(pos, _mm_mul_ps(v1, dt));
    const __m128 look = _mm_add_ps(p1, _mm_mul_ps(v1, dt));
    float out[4];
    _mm_storeu_ps(out, v1);
    std::memcpy(m.mVelocity, out, 12);
    StepResult r;
    r.position.Store(p1);
    r.lookAhead.Store(look);
    return r;
}

// Running bounds and position sum of the written particles.
struct Accumulator {
    Vector sum;
    Vector runMin = Vector(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
    Vector runMax = Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);

    void AddPlain(const Vector& p, const Vector& look) {
        for (int i = 0; i < 4; ++i) {
            sum[i] = sum[i] + p[i];
            runMax[i] = MaxLane(look[i], MaxLane(p[i], runMax[i]));
            runMin[i] = MinLane(look[i], MinLane(p[i], runMin[i]));
        }
    }
    void AddSse(const Vector& p, const Vector& look) {
        sum.Store(_mm_add_ps(sum.Load(), p.Load()));
        runMax.Store(_mm_max_ps(look.Load(), _mm_max_ps(p.Load(), runMax.Load())));
        runMin.Store(_mm_min_ps(look.Load(), _mm_min_ps(p.Load(), runMin.Load())));
    }
    void Add(const Vector& p, const Vector& look, KernelPath path) {
        if (path == KernelPath::kSimd)
            AddSse(p, look);
        else
            AddPlain(p, look);
    }
};

// The output side of one "SimulateParticles" run.
struct Outputs {
    ChunkedList<ParticleState> states;
    ChunkedList<ParticleMotion> motions;
    ChunkedList<DeadParticle> dead;
    ChunkedList<PendingParticle> pending;
    uint32 liveCount = 0;
    uint32 deadCount = 0;
    uint32 pendingCount = 0;
};

// The emitter part of a step.
class Emitter {
public:
    Emitter(const ParticleSimState& sim, Outputs& out, Accumulator& acc, KernelRandom& random, KernelPath path)
        : mSim(sim), mOut(out), mAcc(acc), mRandom(random), mPath(path) {}

    uint32 Used() const { return mOut.liveCount + mOut.pendingCount; }
    bool Full() const { return Used() >= mSim.mCapacity; }
    uint32 Free() const { return Full() ? 0 : mSim.mCapacity - Used(); }

    void Spawn(const Matrix44* source, float fraction) {
        if (Full()) return;
        Vector position;
        const ParticleSpawnOutcome outcome =
            mSim.mOps->SpawnParticle(mSim, source, fraction, mRandom, mOut.states[mOut.liveCount],
                                     mOut.motions[mOut.liveCount], mOut.pending[mOut.pendingCount], position);
        if (outcome == ParticleSpawnOutcome::kLive) {
            ++mOut.liveCount;
            position.w = 0.0f;
            mAcc.Add(position, position, mPath);
        } else if (outcome == ParticleSpawnOutcome::kPending) {
            ++mOut.pendingCount;
        }
    }
    // count spawns at fractions 0, 1/count, 2/count, ... while room remains.
    void SpawnSeries(int64 count, const Matrix44* source = nullptr) {
        for (int64 i = 0; i < count && !Full(); ++i) Spawn(source, float(i) / float(count));
    }

private:
    const ParticleSimState& mSim;
    Outputs& mOut;
    Accumulator& mAcc;
    KernelRandom& mRandom;
    KernelPath mPath;
};

// A float count truncated toward zero and kept inside int32.
int64 TruncateCount(float value) {
    if (!(value > -2147483648.0f)) return value != value ? 0 : -2147483647;
    if (!(value < 2147483648.0f)) return 2147483647;
    return int64(value);
}

float FadeFactor(const ParticleSimState& sim) {
    if (!sim.mFade) return 1.0f;
    const float a = sim.mEmitterTime / sim.mDuration;
    if (a < sim.mFadeInEnd) return sim.mFadeInEnd < 1e-6f ? 0.0f : a / sim.mFadeInEnd;
    if (a > sim.mFadeOutStart) {
        const float rest = 1.0f - sim.mFadeOutStart;
        return rest < 1e-6f ? 0.0f : 1.0f - (a - sim.mFadeOutStart) / rest;
    }
    return 1.0f;
}

void Emit(const ParticleSimState& sim, Emitter& emitter, ParticleSimResult& result, float& distance,
          const ChunkedList<const ParticleSpawnSource>& sources, KernelRandom& random, const Outputs& out) {
    if (!(sim.mEmission >= 0.0f) || emitter.Full()) return;
    if (sim.mOrientationMode == kParticleOrientDistanceEmission) {
        distance += sim.mEmitterVelocity.Length() * sim.mTimeStep + sim.mDistanceBias;
        if (distance > sim.mDistanceThreshold || out.liveCount == 0) {
            distance = 0.0f;
            emitter.Spawn(nullptr, 0.0f);
        }
        return;
    }
    // Keep the target topped up.
    const int64 target =
        TruncateCount(FadeFactor(sim) * sim.mTargetCount * sim.mCountScale * sim.mRateScale);
    for (int64 i = 0; i < target && int64(emitter.Used()) < target && !emitter.Full(); ++i)
        emitter.Spawn(nullptr, float(i) / float(target));
    // Burst.
    if (sim.mBurstCount) {
        const uint32 n = sim.mBurstCount < emitter.Free() ? sim.mBurstCount : emitter.Free();
        for (uint32 i = 0; i < n && !emitter.Full(); ++i) emitter.Spawn(nullptr, float(i) / float(sim.mBurstCount));
    }
    // Triggered particles.
    const int64 k = TruncateCount(sim.mRandomCountMin + (sim.mRandomCountMax - sim.mRandomCountMin) * random.Float()) *
                    int64(sim.mTriggerCount);
    if (k != 0) {
        result.mTriggerCount = 0;
        const int64 n = k < int64(emitter.Free()) ? k : int64(emitter.Free());
        for (int64 i = 0; i < n && !emitter.Full(); ++i) emitter.Spawn(nullptr, float(i) / float(k));
    }
    // Spawn sources.
    for (uint32 i = 0; i < sim.mSpawnSourceCount && !emitter.Full(); ++i) {
        const ParticleSpawnSource& src = sources[i];
        int64 n = TruncateCount(sim.mRandomCountMin + (sim.mRandomCountMax - sim.mRandomCountMin) * random.Float());
        if (n == 0)
            n = TruncateCount(sim.mRandomCountMin2 + (sim.mRandomCountMax2 - sim.mRandomCountMin2) * random.Float());
        if (n > int64(emitter.Free())) n = emitter.Free();
        const Quaternion q(src.mRotation[0], src.mRotation[1], src.mRotation[2], src.mRotation[3]);
        const Matrix44 transform =
            Matrix44::FromQuaternion(Vector(src.mPosition[0], src.mPosition[1], src.mPosition[2], 0.0f), q);
        for (int64 j = 0; j < n && !emitter.Full(); ++j) emitter.Spawn(&transform, 1.0f);
    }
}

const ParticleSimOps gNullOps;

}  // namespace

void ParticleSimOps::InitReleasedParticle(const ParticleSimState& sim, float fraction, const PendingParticle& pending,
                                          KernelRandom& random, ParticleState& state, ParticleMotion& motion,
                                          Vector& position) const {
    std::memset(&state, 0, sizeof(state));
    std::memset(&motion, 0, sizeof(motion));
    std::memcpy(state.mPosition, pending.mPosition, 12);
    std::memcpy(state.mDirection, pending.mDirection, 12);
    state.mLife = 1.0f;
    state.mRotation[3] = 1.0f;
    state.mGrowth = 1.0f;
    state.mFlicker = 1.0f;
    motion.mLifeRate = pending.mLifeRate;
    position = Vector(pending.mPosition[0], pending.mPosition[1], pending.mPosition[2], 0.0f);
}

void AdvanceParticleRotation(float rotation[4], const float angularVelocity[3], int32 mode, float dt) {
    if (mode == kParticleRotationEuler) {
        rotation[0] = rotation[0] + angularVelocity[0] * dt;
        rotation[1] = rotation[1] + angularVelocity[1] * dt;
        rotation[2] = std::fmod(rotation[2] + angularVelocity[2] * dt, kTurn);
    } else if (mode == kParticleRotationQuaternion) {
        const Quaternion q(rotation[0], rotation[1], rotation[2], rotation[3]);
        Quaternion spin;
        Quaternion::Multiply(spin, Quaternion(angularVelocity[0], angularVelocity[1], angularVelocity[2], 0.0f), q);
        const float h = 0.5f * dt;
        float r[4] = {q.x + spin.x * h, q.y + spin.y * h, q.z + spin.z * h, q.w + spin.w * h};
        const float lengthSquared = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
        if (lengthSquared > 0.0f) {
            const float inv = 1.0f / std::sqrt(lengthSquared);
            for (float& c : r) c *= inv;
        }
        std::memcpy(rotation, r, sizeof(r));
    } else if (mode == kParticleRotationNone) {
        rotation[0] = rotation[1] = rotation[2] = 0.0f;
        rotation[3] = 1.0f;
    }
}

int32 RunSimulateParticles(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                           const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params,
                           KernelPath path) {
    // Check the buffer lists against the counts before touching anything.
    if (inCount < 1 || !inPtrs || !inSizes || !inPtrs[0] || inSizes[0] < sizeof(ParticleSimState)) return -1;
    const ParticleSimState& sim = *static_cast<const ParticleSimState*>(inPtrs[0]);
    const uint32 live = sim.mLiveCount, pend = sim.mPendingCount, cap = sim.mCapacity;
    if (uint64(live) + pend > cap) return -1;
    const uint32 liveChunks = ParticleChunks(live, kParticleChunkCount);
    const uint32 pendChunks = ParticleChunks(pend, kPendingChunkCount);
    const uint32 srcChunks = ParticleChunks(sim.mSpawnSourceCount, kSpawnSourceChunkCount);
    const uint32 forceChunks = ParticleChunks(sim.mForceCount, kForceChunkCount);
    const uint32 inStates = 1, inPending = inStates + 2 * liveChunks, inSources = inPending + pendChunks,
                 inForces = inSources + srcChunks;
    if (uint64(inForces) + forceChunks > inCount) return -1;
    if (!ListFits(inPtrs + inStates, inSizes + inStates, 2, live, kParticleChunkCount, sizeof(ParticleState)) ||
        !ListFits(inPtrs + inStates + 1, inSizes + inStates + 1, 2, live, kParticleChunkCount,
                  sizeof(ParticleMotion)) ||
        !ListFits(inPtrs + inPending, inSizes + inPending, 1, pend, kPendingChunkCount, sizeof(PendingParticle)) ||
        !ListFits(inPtrs + inSources, inSizes + inSources, 1, sim.mSpawnSourceCount, kSpawnSourceChunkCount,
                  sizeof(ParticleSpawnSource)) ||
        !ListFits(inPtrs + inForces, inSizes + inForces, 1, sim.mForceCount, kForceChunkCount, sizeof(ParticleForce)))
        return -1;

    const uint32 capChunks = ParticleChunks(cap, kParticleChunkCount);
    const uint32 deadChunks = sim.mDeadList ? ParticleChunks(cap, kDeadChunkCount) : 0;
    const uint32 pendOutChunks = ParticleChunks(cap, kPendingChunkCount);
    const uint32 outStates = 1, outDead = outStates + 2 * capChunks, outPending = outDead + deadChunks;
    if (!outPtrs || !outSizes || uint64(outPending) + pendOutChunks > outCount) return -1;
    if (!outPtrs[0] || outSizes[0] < sizeof(ParticleSimResult)) return -1;
    if (!ListFits(outPtrs + outStates, outSizes + outStates, 2, cap, kParticleChunkCount, sizeof(ParticleState)) ||
        !ListFits(outPtrs + outStates + 1, outSizes + outStates + 1, 2, cap, kParticleChunkCount,
                  sizeof(ParticleMotion)) ||
        (sim.mDeadList &&
         !ListFits(outPtrs + outDead, outSizes + outDead, 1, cap, kDeadChunkCount, sizeof(DeadParticle))) ||
        !ListFits(outPtrs + outPending, outSizes + outPending, 1, cap, kPendingChunkCount, sizeof(PendingParticle)))
        return -1;

    KernelRandom random(paramCount > 0 && params ? JobParamU32(params[0]) : 1u);
    const ParticleSimOps* ops = sim.mOps ? sim.mOps : &gNullOps;
    ParticleSimState simWithOps = sim;  // the spawn operation sees a state whose ops are never null
    simWithOps.mOps = ops;

    ChunkedList<const ParticleState> inState{inPtrs + inStates, 2, kParticleChunkCount};
    ChunkedList<const ParticleMotion> inMotion{inPtrs + inStates + 1, 2, kParticleChunkCount};
    ChunkedList<const PendingParticle> inPend{inPtrs + inPending, 1, kPendingChunkCount};
    ChunkedList<const ParticleSpawnSource> sources{inPtrs + inSources, 1, kSpawnSourceChunkCount};
    Outputs out;
    out.states = {outPtrs + outStates, 2, kParticleChunkCount};
    out.motions = {outPtrs + outStates + 1, 2, kParticleChunkCount};
    out.dead = {outPtrs + outDead, 1, kDeadChunkCount};
    out.pending = {outPtrs + outPending, 1, kPendingChunkCount};

    // 1. The result starts from the state.
    ParticleSimResult& result = *static_cast<ParticleSimResult*>(outPtrs[0]);
    float distance = result.mDistance;
    result.mTriggerCount = sim.mTriggerCount;
    Accumulator acc;
    const int32 orient = sim.mOrientationMode;
    StepConstants k{&simWithOps, ops, {inPtrs + inForces, 1, kForceChunkCount}, sim.mForceCount, sim.mTimeStep,
                    orient == 0 || orient == 1 || orient == 5};

    // 2. Update pass. Each input record is copied before its slot is written,
    // so input and output chunks may be the same buffers.
    for (uint32 i = 0; i < live; ++i) {
        const ParticleState s = inState[i];
        ParticleMotion m = inMotion[i];
        const float life = s.mLife - k.dt * m.mLifeRate;
        const float growth = s.mGrowth + k.dt * m.mGrowthRate;
        if (m.mKill != 0 || life <= 0.0f || growth <= 0.0f) {
            if (sim.mDeadList) {
                DeadParticle& d = out.dead[out.deadCount++];
                std::memcpy(d.mPosition, s.mPosition, 12);
                d.mCarried = m.mCarried;
            }
            continue;
        }
        StepResult r = path == KernelPath::kSimd ? MoveParticleSse(k, s, m, life) : MoveParticlePlain(k, s, m, life);
        if (sim.mTurbulence) ApplyPath(k, m, life, r);
        acc.Add(r.position, r.lookAhead, path);

        ParticleState o = s;
        std::memcpy(o.mPosition, &r.position.x, 12);
        o.mLife = life;
        if (!k.keepDirection && (std::fabs(m.mVelocity[0]) > kMinDirection ||
                                 std::fabs(m.mVelocity[1]) > kMinDirection ||
                                 std::fabs(m.mVelocity[2]) > kMinDirection))
            std::memcpy(o.mDirection, m.mVelocity, 12);
        AdvanceParticleRotation(o.mRotation, m.mAngularVelocity, sim.mRotationMode, k.dt);
        o.mGrowth = growth;
        o.mFlicker = 1.0f;
        if (sim.mFlickerProbability > 0.0f && random.Float() < sim.mFlickerProbability) o.mFlicker = random.Float();
        out.states[out.liveCount] = o;
        out.motions[out.liveCount] = m;
        ++out.liveCount;
    }
    // 3.
    result.mUpdatedCount = out.liveCount;

    // 4. Pending pass: release the particles whose delay ran out.
    for (uint32 j = 0; j < pend; ++j) {
        PendingParticle rec = inPend[j];
        rec.mDelay = rec.mDelay - k.dt;
        if (rec.mDelay <= 0.0f) {
            Vector position;
            ops->InitReleasedParticle(simWithOps, rec.mDelay + 1.0f, rec, random, out.states[out.liveCount],
                                      out.motions[out.liveCount], position);
            ++out.liveCount;
            position.w = 0.0f;
            acc.Add(position, position, path);
        } else {
            out.pending[out.pendingCount++] = rec;
        }
    }

    // 5. Emission.
    Emitter emitter(simWithOps, out, acc, random, path);
    Emit(simWithOps, emitter, result, distance, sources, random, out);

    // 6. Finish.
    Vector center = acc.sum;
    if (out.liveCount > 0) {
        center = center * (1.0f / float(out.liveCount));
        std::memcpy(result.mBoundsMin, &acc.runMin.x, 16);
        std::memcpy(result.mBoundsMax, &acc.runMax.x, 16);
    } else {
        std::memcpy(result.mBoundsMin, &sim.mInitialBoundsMin.x, 16);
        std::memcpy(result.mBoundsMax, &sim.mInitialBoundsMax.x, 16);
    }
    std::memcpy(result.mCenter, &center.x, 16);
    result.mDistance = distance;
    result.mLiveCount = out.liveCount;
    result.mDeadCount = out.deadCount;
    result.mPendingCount = out.pendingCount;

    FixSizes(outSizes + outStates, 2, capChunks, out.liveCount, kParticleChunkCount, sizeof(ParticleState));
    FixSizes(outSizes + outStates + 1, 2, capChunks, out.liveCount, kParticleChunkCount, sizeof(ParticleMotion));
    if (sim.mDeadList)
        FixSizes(outSizes + outDead, 1, deadChunks, out.deadCount, kDeadChunkCount, sizeof(DeadParticle));
    FixSizes(outSizes + outPending, 1, pendOutChunks, out.pendingCount, kPendingChunkCount, sizeof(PendingParticle));
    return 0;
}

NS_JOB_KERNEL(KernelSimulateParticles) {
    return RunSimulateParticles(outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params,
                                KernelPath::kSimd);
}

NS_JOB_KERNEL(KernelSimulateFreezeParticles) {
    if (paramCount < 3 || !params) return -1;
    const uint32 count = JobParamU32(params[0]);
    const int32 mode = JobParamI32(params[1]);
    const float dt = JobParamFloat(params[2]);
    const uint32 n = ParticleChunks(count, kParticleChunkCount);
    if (n == 0) return 0;
    if (inCount < 2 * n || outCount < n || !inPtrs || !inSizes || !outPtrs || !outSizes) return -1;
    if (!ListFits(inPtrs, inSizes, 1, count, kParticleChunkCount, sizeof(ParticleState)) ||
        !ListFits(inPtrs + n, inSizes + n, 1, count, kParticleChunkCount, sizeof(ParticleMotion)) ||
        !ListFits(outPtrs, outSizes, 1, count, kParticleChunkCount, sizeof(ParticleState)))
        return -1;
    const ChunkedList<const ParticleState> states{inPtrs, 1, kParticleChunkCount};
    const ChunkedList<const ParticleMotion> motions{inPtrs + n, 1, kParticleChunkCount};
    const ChunkedList<ParticleState> outStates{outPtrs, 1, kParticleChunkCount};
    for (uint32 i = 0; i < count; ++i) {
        ParticleState s = states[i];
        if (mode == kParticleRotationEuler || mode == kParticleRotationQuaternion)
            AdvanceParticleRotation(s.mRotation, motions[i].mAngularVelocity, mode, dt);
        outStates[i] = s;
    }
    return 0;
}
