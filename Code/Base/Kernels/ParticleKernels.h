#pragma once
// Particle simulation kernels: "SimulateParticles" advances one particle
// system by one time step (ages, kills, moves and rotates the live particles,
// releases delayed ones, emits new ones, reports bounds and counts);
// "SimulateFreezeParticles" advances only the rotations of a system frozen in
// time.
//
// Particle data travels in chunks of at most 16 KB: 204 particles (a state
// chunk of 204 x 64 bytes and a motion chunk of 204 x 80 bytes), 341 pending
// records, 512 spawn sources, 256 forces, 1024 dead records.
//
// "SimulateParticles" buffers (kernel calling convention of Base/Job.h):
//   inputs:  the ParticleSimState; for every chunk of up to 204 live particles
//            its ParticleState chunk and its ParticleMotion chunk; the pending
//            chunks; the spawn-source chunks; the force chunks (chunk counts
//            follow from the counts in the state).
//   outputs: the ParticleSimResult (read first: its distance accumulator is
//            kept from step to step); a state and a motion chunk for every
//            chunk of up to 204 particles of capacity; when the dead list is
//            on, the dead chunks for the capacity; the pending chunks for the
//            capacity.
//   parameter 0: a random number (low word) that seeds this step's random
//            generator.
// The kernel rewrites the output sizes: the last chunk used in each list gets
// the bytes written, every later chunk of that list 0. Buffer lists that do
// not match the counts (too few buffers, or a buffer smaller than its records)
// are refused with -1 and nothing is written; 0 on success.
//
// "SimulateFreezeParticles": inputs n ParticleState chunks followed by the n
// matching ParticleMotion chunks (n = ceiling(count / 204)); outputs n state
// chunks; parameters 0 count, 1 rotation mode, 2 time step (float bits).
#include "Base/JobKernel.h"
#include "Base/Kernels/KernelSupport.h"
#include "Base/Math/Matrix.h"

constexpr uint32 kParticleChunkCount = 204;
constexpr uint32 kPendingChunkCount = 341;
constexpr uint32 kSpawnSourceChunkCount = 512;
constexpr uint32 kForceChunkCount = 256;
constexpr uint32 kDeadChunkCount = 1024;

// Rotation modes.
enum ParticleRotationMode : int32 {
    kParticleRotationNone = 0,        // rotation written as (0, 0, 0, 1)
    kParticleRotationEuler = 1,       // angles advance by the angular velocity
    kParticleRotationQuaternion = 2,  // quaternion integrated by the angular velocity
};
// Orientation modes 0, 1 and 5 keep each particle's direction; the others turn
// it along the velocity. Mode 7 emits by distance travelled.
constexpr int32 kParticleOrientDistanceEmission = 7;

// One particle's drawn state (64 bytes).
struct ParticleState {
    float mPosition[3];
    float mLife;  // 1 at birth down to 0
    float mDirection[3];
    float mCarried0;
    uint32 mCarried1;
    float mRotation[4];  // Euler angles (x, y, z, unused) or a quaternion
    float mGrowth;       // the particle dies when it is 0 or less
    float mCarried2;
    float mFlicker;  // 1, or a random value
};

// One particle's motion (80 bytes, same order as the states).
struct ParticleMotion {
    uint32 mUnused0[3];
    float mVelocity[3];
    float mAngularVelocity[3];
    float mTurbulence[3];  // turbulence amplitude
    float mPhaseOffset;    // turbulence phase offset
    float mWeightA;        // weight of acceleration A
    float mWeightB;        // weight of acceleration B
    float mGrowthRate;     // added to the growth value per second
    float mLifeRate;       // remaining life lost per second
    uint32 mUnused1;
    uint32 mCarried;  // copied into the dead record
    uint32 mKill;     // non-zero kills the particle at the next step
};

// A particle waiting for its delay to run out (48 bytes).
struct PendingParticle {
    float mPosition[4];
    float mDirection[4];
    float mDelay;  // seconds until release
    float mLifeRate;
    uint32 mReserved[2];
};

// A transform emission happens from (32 bytes).
struct ParticleSpawnSource {
    float mRotation[4];  // quaternion
    float mPosition[4];
};

// A force record (64 bytes), interpreted by the particle system.
struct ParticleForce {
    float mData[16];
};

// A particle that died this step (16 bytes).
struct DeadParticle {
    float mPosition[3];
    uint32 mCarried;
};

// Output 0 of "SimulateParticles" (80 bytes).
struct ParticleSimResult {
    float mBoundsMin[4];
    float mBoundsMax[4];
    float mCenter[4];      // sum of live positions, their mean at the end
    float mDistance;       // distance-emission accumulator, kept between steps
    uint32 mLiveCount;     // live particles written
    uint32 mUpdatedCount;  // live after the update pass, before emission
    uint32 mDeadCount;     // dead records written
    uint32 mPendingCount;  // pending records written
    uint32 mTriggerCount;  // taken from the state, 0 once consumed
    uint32 mUnused[2];     // not written
};

static_assert(sizeof(ParticleState) == 64 && sizeof(ParticleMotion) == 80 && sizeof(PendingParticle) == 48 &&
                  sizeof(ParticleSpawnSource) == 32 && sizeof(ParticleForce) == 64 && sizeof(DeadParticle) == 16 &&
                  sizeof(ParticleSimResult) == 80,
              "particle records keep their sizes");

struct ParticleSimState;

enum class ParticleSpawnOutcome : uint8 {
    kNone,     // nothing was made
    kLive,     // a live particle was written
    kPending,  // a delayed particle was written
};

// The particle system's part of a step. Kernels call these from any thread,
// possibly several at once: implementations must not change shared state.
// The base class is the null system: no path, no spawning, no forces.
class ParticleSimOps {
public:
    virtual ~ParticleSimOps() = default;
    // The path curve's point at parameter t (path mode).
    virtual Vector EvaluatePath(float t) const { return Vector(); }
    // Spawns one particle at time fraction `fraction` of the step, from the
    // emitter (source null) or from a spawn source's transform (its
    // translation the position, its third axis the direction). Writes either
    // a live particle (state, motion and its position; kLive) or a delayed one
    // (pending; kPending), or nothing (kNone).
    virtual ParticleSpawnOutcome SpawnParticle(const ParticleSimState& sim, const Matrix44* source, float fraction,
                                               KernelRandom& random, ParticleState& state, ParticleMotion& motion,
                                               PendingParticle& pending, Vector& position) const {
        return ParticleSpawnOutcome::kNone;
    }
    // Initialises a released delayed particle at time fraction `fraction`.
    // The default places it at the pending record's position and direction,
    // with full life and growth, at rest.
    virtual void InitReleasedParticle(const ParticleSimState& sim, float fraction, const PendingParticle& pending,
                                      KernelRandom& random, ParticleState& state, ParticleMotion& motion,
                                      Vector& position) const;
    // The acceleration one force record adds at a particle.
    virtual Vector ForceContribution(const ParticleForce& force, const Vector& position,
                                     const Vector& velocity) const {
        return Vector();
    }
};

// Input 0 of "SimulateParticles": the system's step parameters (an ordinary
// structure; the particle system owns it and keeps its other data itself).
struct ParticleSimState {
    Vector mEmitterPosition;  // read by the spawn operation
    Vector mInitialBoundsMin;
    Vector mInitialBoundsMax;
    Vector mAccelerationA;
    Vector mAccelerationB;
    Vector mEmitterDirection;  // handed to the spawn operation
    Vector mEmitterVelocity;
    float mFadeInEnd = 0.0f;     // fraction of the duration
    float mFadeOutStart = 1.0f;  // fraction of the duration
    float mRateScale = 1.0f;
    float mRandomCountMin = 0.0f;
    float mRandomCountMax = 0.0f;
    float mRandomCountMin2 = 0.0f;
    float mRandomCountMax2 = 0.0f;
    float mTimeStep = 0.0f;  // seconds
    float mTargetCount = 0.0f;
    float mCountScale = 1.0f;
    float mDrag = 0.0f;
    float mEmission = -1.0f;  // emits when 0 or more
    float mDuration = 1.0f;
    float mEmitterTime = 0.0f;
    float mDistanceBias = 0.0f;
    float mDistanceThreshold = 0.0f;
    uint32 mCapacity = 0;
    uint32 mLiveCount = 0;
    uint32 mPendingCount = 0;
    uint32 mSpawnSourceCount = 0;
    uint32 mForceCount = 0;
    uint32 mBurstCount = 0;
    uint32 mTriggerCount = 0;
    int32 mRotationMode = kParticleRotationNone;
    int32 mOrientationMode = 0;
    bool mFade = false;
    bool mDeadList = false;
    bool mTurbulence = false;  // path mode
    float mTurbulencePhase = 0.0f;
    float mFlickerProbability = 0.0f;
    const ParticleSimOps* mOps = nullptr;  // null: the null system
};

// Chunks needed for n records of a list.
constexpr uint32 ParticleChunks(uint32 n, uint32 perChunk) { return (n + perChunk - 1) / perChunk; }

// "SimulateParticles" with a chosen implementation.
int32 RunSimulateParticles(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                           const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params,
                           KernelPath path);
// One particle's rotation advanced by dt in a rotation mode (the rotation step
// of both kernels): Euler angles add the angular velocity (z wrapped into
// one turn), quaternions integrate it and are renormalised, mode 0 gives
// (0, 0, 0, 1), other modes leave the rotation as it is.
void AdvanceParticleRotation(float rotation[4], const float angularVelocity[3], int32 mode, float dt);
