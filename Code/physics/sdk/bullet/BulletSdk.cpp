#include "physics/sdk/bullet/BulletSdk.h"

#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "physics/sdk/SdkLibraries.h"
#include "physics/sdk/SdkMemory.h"

namespace {

constexpr float kDefaultWakeCounter = 0.4f;
constexpr float kNeverSleeps = 1e30f;
// Bullet's solver needs more passes than the SDK's counts ask for to hold a
// stack of ten boxes at 30 steps a second; a body that asks for more gets more.
constexpr uint32 kMinSolverIterations = 40;

btVector3 ToBt(const Vector& v) { return btVector3(v.x, v.y, v.z); }
btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
btTransform ToBt(const Vector& position, const Quaternion& rotation) {
    return btTransform(ToBt(rotation), ToBt(position));
}
Vector FromBt(const btVector3& v) { return Vector(v.x(), v.y(), v.z()); }
Quaternion FromBt(const btQuaternion& q) { return Quaternion(q.x(), q.y(), q.z(), q.w()); }
bool SameVector(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameRotation(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Container storage of the backend: the SDK's allocator.
struct SdkHeap {
    static void* Allocate(size_t bytes, size_t) { return GetCurrentSdkAllocator()->Malloc(bytes, SDK_MEMORY_PERSISTENT); }
    static void Free(void* block, size_t) { GetCurrentSdkAllocator()->Free(block); }
};
template <class T>
using SdkArray = HeapArray<T, SdkHeap>;

// Bullet's own blocks (16-byte aligned; Bullet asks no more) come from the SDK's allocator.
void* BulletAlignedAlloc(size_t size, int) { return GetCurrentSdkAllocator()->Malloc(size); }
void BulletAlignedFree(void* block) {
    if (block) GetCurrentSdkAllocator()->Free(block);
}

float ShapeVolume(const SdkShapeDesc& d) {
    constexpr float kPi = 3.14159265358979f;
    switch (d.type) {
    case SDK_SHAPE_SPHERE:
        return 4.0f / 3.0f * kPi * d.radius * d.radius * d.radius;
    case SDK_SHAPE_CAPSULE:
        return kPi * d.radius * d.radius * d.height + 4.0f / 3.0f * kPi * d.radius * d.radius * d.radius;
    case SDK_SHAPE_BOX:
        return 8.0f * d.dimensions.x * d.dimensions.y * d.dimensions.z;
    default:
        return 0.0f;
    }
}

float ShapeMass(const SdkShapeDesc& d) { return d.mass > 0.0f ? d.mass : d.density * ShapeVolume(d); }

btCollisionShape* NewCollisionShape(const SdkShapeDesc& d) {
    switch (d.type) {
    case SDK_SHAPE_SPHERE:
        return new btSphereShape(d.radius);
    case SDK_SHAPE_CAPSULE:
        return new btCapsuleShape(d.radius, d.height);
    case SDK_SHAPE_BOX:
        return new btBoxShape(ToBt(d.dimensions));
    case SDK_SHAPE_PLANE:
        return new btStaticPlaneShape(ToBt(d.planeNormal), d.planeDistance);
    default:
        return nullptr;
    }
}

uint32 FilterWord(int32 op, uint32 a, uint32 b) {
    switch (op) {
    case SDK_FILTEROP_AND:
        return a & b;
    case SDK_FILTEROP_OR:
        return a | b;
    case SDK_FILTEROP_XOR:
        return a ^ b;
    case SDK_FILTEROP_NAND:
        return ~(a & b);
    case SDK_FILTEROP_NOR:
        return ~(a | b);
    case SDK_FILTEROP_NXOR:
        return ~(a ^ b);
    default:
        return a & b;
    }
}

SdkGroupsMask FilterMask(int32 op, const SdkGroupsMask& a, const SdkGroupsMask& b) {
    if (op == SDK_FILTEROP_SWAP_AND) return {a.bits0 & b.bits2, a.bits1 & b.bits3, a.bits2 & b.bits0, a.bits3 & b.bits1};
    return {FilterWord(op, a.bits0, b.bits0), FilterWord(op, a.bits1, b.bits1), FilterWord(op, a.bits2, b.bits2),
            FilterWord(op, a.bits3, b.bits3)};
}

float Combine(int32 modeA, int32 modeB, float a, float b) {
    switch (modeA > modeB ? modeA : modeB) {
    case SDK_CM_MIN:
        return a < b ? a : b;
    case SDK_CM_MULTIPLY:
        return a * b;
    case SDK_CM_MAX:
        return a > b ? a : b;
    default:
        return 0.5f * (a + b);
    }
}

class BulletScene;
class BulletActor;
struct PendingWrite;

// What the main thread reads of a body: the last collection's pose, motion
// and sleep. Actors hold two; the scene's front index names the one read.
struct BulletActorSnapshot {
    Vector position;
    Quaternion rotation;
    Vector linearVelocity;
    Vector angularVelocity;
    bool sleeping = false;
};

class BulletShape final : public SdkShape {
public:
    BulletShape(BulletActor& actor, const SdkShapeDesc& desc)
        : mActor(actor), mDesc(desc), mShape(NewCollisionShape(desc)) {
        userData = desc.userData;
    }
    ~BulletShape() override { delete mShape; }

    SdkActor& GetActor() override;
    int32 GetType() const override { return mDesc.type; }
    uint32 GetFlags() const override { return mDesc.shapeFlags; }
    void SetFlags(uint32 flags) override;
    uint16 GetGroup() const override { return mDesc.group; }
    void SetGroup(uint16 group) override;
    SdkGroupsMask GetGroupsMask() const override { return mDesc.groupsMask; }
    void SetGroupsMask(const SdkGroupsMask& mask) override;
    uint16 GetMaterial() const override { return mDesc.materialIndex; }
    void SetMaterial(uint16 index) override;
    void SaveToDesc(SdkShapeDesc& desc) const override {
        desc = mDesc;
        desc.userData = userData;
    }

    void Write(PendingWrite write);
    bool Collides() const { return !(mDesc.shapeFlags & (SDK_SF_DISABLE_COLLISION | SDK_TRIGGER_ENABLE)); }
    bool LocalPoseIsIdentity() const {
        return SameVector(mDesc.localPosition, Vector()) && SameRotation(mDesc.localRotation, Quaternion());
    }

    BulletActor& mActor;
    SdkShapeDesc mDesc;
    btCollisionShape* mShape;
};

// One write of the main thread, queued while the scene simulates.
struct PendingWrite {
    enum Op : int32 {
        kDropped,  // a write of an actor released before it
        kSetPose,
        kMovePose,
        kLinearVelocity,
        kAngularVelocity,
        kForce,
        kTorque,
        kForceAtPos,
        kLinearDamping,
        kAngularDamping,
        kRaiseBody,
        kClearBody,
        kRaiseActor,
        kClearActor,
        kWake,
        kSleep,
        kMass,
        kSolverIterations,
        kCcdThreshold,
        kActorGroup,
        kDominance,
        kShapeFlags,
        kShapeGroup,
        kShapeMask,
        kShapeMaterial,
        kAttachShape,
        kAddActor,
        kReleaseActor,
        kGravity,
        kGroupCollision,
        kPairFlags,
        kFilterOps,
        kFilterBool,
        kFilterConstant0,
        kFilterConstant1,
        kMaterial,
        kReleaseMaterial,
    };
    Op op;
    BulletActor* actor = nullptr;
    BulletShape* shape = nullptr;
    Vector a, b;
    Quaternion q;
    float f = 0.0f, g = 0.0f;
    int32 i = 0, j = 0, k = 0;
    uint32 u = 0;
    bool flag = false;
    SdkGroupsMask mask;
    SdkMaterialDesc material;
};

class BulletMaterial final : public SdkMaterial {
public:
    BulletMaterial(BulletScene& scene, uint16 index, const SdkMaterialDesc& desc)
        : mScene(scene), mIndex(index), mDesc(desc) {}
    uint16 GetMaterialIndex() const override { return mIndex; }
    void LoadFromDesc(const SdkMaterialDesc& desc) override;
    void SaveToDesc(SdkMaterialDesc& desc) const override { desc = mDesc; }
    SdkScene& GetScene() override;

    BulletScene& mScene;
    uint16 mIndex;
    SdkMaterialDesc mDesc;
};

class BulletActor final : public SdkActor {
public:
    BulletActor(BulletScene& scene, const SdkActorDesc& desc);
    ~BulletActor() override;

    SdkScene& GetScene() override;
    bool IsDynamic() const override { return mDynamic; }
    Vector GetGlobalPosition() const override { return Front().position; }
    Quaternion GetGlobalOrientation() const override { return Front().rotation; }
    void SetGlobalPose(const Vector& position, const Quaternion& rotation) override;
    void MoveGlobalPose(const Vector& position, const Quaternion& rotation) override;
    Vector GetLinearVelocity() const override { return Front().linearVelocity; }
    Vector GetAngularVelocity() const override { return Front().angularVelocity; }
    void SetLinearVelocity(const Vector& velocity) override;
    void SetAngularVelocity(const Vector& velocity) override;
    void AddForce(const Vector& force, int32 mode, bool wake) override;
    void AddTorque(const Vector& torque, int32 mode, bool wake) override;
    void AddForceAtPos(const Vector& force, const Vector& position, int32 mode, bool wake) override;
    float GetLinearDamping() const override { return mLinearDamping; }
    float GetAngularDamping() const override { return mAngularDamping; }
    void SetLinearDamping(float damping) override;
    void SetAngularDamping(float damping) override;
    void RaiseBodyFlag(uint32 flags) override;
    void ClearBodyFlag(uint32 flags) override;
    bool ReadBodyFlag(uint32 flags) const override { return (mBodyFlags & flags) != 0; }
    void RaiseActorFlag(uint32 flags) override;
    void ClearActorFlag(uint32 flags) override;
    bool ReadActorFlag(uint32 flags) const override { return (mActorFlags & flags) != 0; }
    bool IsSleeping() const override { return Front().sleeping; }
    void WakeUp(float wakeCounter) override;
    void PutToSleep() override;
    float GetMass() const override { return mDynamic ? mMass : 0.0f; }
    void UpdateMassFromShapes(float density, float totalMass) override;
    void SetSolverIterationCount(uint32 count) override;
    uint32 GetSolverIterationCount() const override { return mSolverIterations; }
    void SetCCDMotionThreshold(float threshold) override;
    float GetCCDMotionThreshold() const override { return mCcdThreshold; }
    void SetGroup(uint16 group) override;
    uint16 GetGroup() const override { return mGroup; }
    void SetDominanceGroup(uint8 group) override;
    uint8 GetDominanceGroup() const override { return mDominance; }
    uint32 GetShapeCount() const override { return uint32(mShapes.Size()); }
    SdkShape* GetShape(uint32 index) override { return index < mShapes.Size() ? mShapes[index] : nullptr; }
    SdkShape* CreateShape(const SdkShapeDesc& desc) override;

    void Write(PendingWrite write);
    // Applies one write to Bullet and to the snapshot (main thread, scene idle).
    void Apply(const PendingWrite& write);
    void AddToWorld();
    void RemoveFromWorld();
    void RebuildCollision();
    void ApplyBodyFlags(uint32 oldFlags);
    void ApplyMaterial();
    void ApplyResponse();
    void ApplyForce(const Vector& force, const Vector* position, int32 mode, bool wake, bool torque);
    // The smooth forces gathered since the last step, as forces over dt.
    void BeginStep(float dt);
    // Reads the finished step into the back snapshot (the simulating
    // thread); true when the pose differs from the front one.
    bool RefreshSnapshot(uint32 back, bool& sleepChanged);

    // The snapshot the main thread reads.
    const BulletActorSnapshot& Front() const;
    // Main-thread changes while the scene is idle go to both snapshots, so
    // that bodies the next collection does not refresh (static ones) keep them.
    void SetSnapshotPose(const Vector& position, const Quaternion& rotation) {
        for (BulletActorSnapshot& snapshot : mSnapshot) {
            snapshot.position = position;
            snapshot.rotation = rotation;
        }
    }
    void SetSnapshotMotion() {
        const Vector linear = FromBt(mBody->getLinearVelocity()), angular = FromBt(mBody->getAngularVelocity());
        for (BulletActorSnapshot& snapshot : mSnapshot) {
            snapshot.linearVelocity = linear;
            snapshot.angularVelocity = angular;
        }
    }
    void SetSnapshotSleeping(bool sleeping) {
        for (BulletActorSnapshot& snapshot : mSnapshot) snapshot.sleeping = sleeping;
    }

    BulletScene& mScene;
    bool mDynamic;
    bool mInWorld = false;
    btRigidBody* mBody = nullptr;
    btDefaultMotionState* mMotion = nullptr;
    btCollisionShape* mCollision = nullptr;  // owned when it is a compound or the empty shape
    bool mOwnsCollision = false;
    SdkArray<BulletShape*> mShapes;

    uint32 mBodyFlags = 0;
    uint32 mActorFlags = 0;
    float mLinearDamping = 0.0f;
    float mAngularDamping = 0.0f;
    float mMass = 0.0f;
    Vector mInertia;
    uint32 mSolverIterations = 4;
    float mCcdThreshold = 0.0f;
    uint16 mGroup = 0;
    uint8 mDominance = 0;
    int32 mFrictionCombine = SDK_CM_AVERAGE;
    int32 mRestitutionCombine = SDK_CM_AVERAGE;

    BulletActorSnapshot mSnapshot[2];

    Vector mSmoothLinear;   // impulse to spread over the next step
    Vector mSmoothAngular;  // angular impulse to spread over the next step
};

struct TouchingPair {
    BulletActor* a;
    BulletActor* b;
};

class BulletScene final : public SdkScene {
public:
    BulletScene(SdkPhysics& sdk, const SdkSceneDesc& desc);
    ~BulletScene() override;

    void SetGravity(const Vector& gravity) override;
    Vector GetGravity() const override { return mGravity; }
    void SetTiming(float maxTimestep, uint32 maxIterations, int32 method) override {
        mMaxTimestep = maxTimestep;
        mMaxIterations = maxIterations;
        mTimingMethod = method;
    }
    SdkActor* CreateActor(const SdkActorDesc& desc) override;
    void ReleaseActor(SdkActor& actor) override;
    uint32 GetActorCount() const override { return uint32(mActors.Size()); }
    SdkActor* GetActor(uint32 index) override { return index < mActors.Size() ? mActors[index] : nullptr; }
    SdkMaterial* CreateMaterial(const SdkMaterialDesc& desc) override;
    void ReleaseMaterial(SdkMaterial& material) override;
    SdkMaterial* GetMaterialFromIndex(uint16 index) override {
        return index < mMaterials.Size() ? mMaterials[index] : nullptr;
    }
    uint16 GetHighestMaterialIndex() const override { return uint16(mMaterials.Size() - 1); }
    void SetGroupCollisionFlag(uint16 group1, uint16 group2, bool collide) override;
    bool GetGroupCollisionFlag(uint16 group1, uint16 group2) const override {
        return group1 < 32 && group2 < 32 && (mGroupCollide[group1] >> group2 & 1u) != 0;
    }
    void SetActorGroupPairFlags(uint16 group1, uint16 group2, uint32 flags) override;
    uint32 GetActorGroupPairFlags(uint16 group1, uint16 group2) const override;
    void SetFilterOps(int32 op0, int32 op1, int32 op2) override;
    void SetFilterBool(bool flag) override;
    void SetFilterConstant0(const SdkGroupsMask& mask) override;
    void SetFilterConstant1(const SdkGroupsMask& mask) override;
    bool ShapesCollide(const SdkShape& a, const SdkShape& b) const override;
    void SetUserNotify(SdkSceneNotify* notify) override { mNotify = notify; }
    void SetUserContactReport(SdkContactReport* report) override { mContactReport = report; }
    void SetUserTriggerReport(SdkTriggerReport* report) override { mTriggerReport = report; }
    void Simulate(float elapsedTime) override;
    void FlushStream() override;
    bool FetchResults(bool block) override;
    bool IsSimulating() const override { return mSimulating; }
    uint32 GetActiveTransforms(SdkActor** out, uint32 capacity) const override;
    uint32 GetDebugLines(const SdkDebugLine** lines) const override {
        if (lines) *lines = mDebugLines.Data();
        return uint32(mDebugLines.Size());
    }
    void GetStats(SdkSceneStats& stats) const override;
    bool RaycastClosestShape(const Vector& origin, const Vector& direction, float maxDistance, uint32 groupBits,
                             SdkRaycastHit& hit) const override;

    // A write: queued while simulating, else applied at once.
    void Submit(const PendingWrite& write);
    void Apply(const PendingWrite& write);
    bool ActorsCollide(const BulletActor& a, const BulletActor& b) const;
    void ReportContacts();
    // The visualisation's lines of the collected step, by the SDK's parameters.
    void BuildDebugLines();
    void DestroyActor(BulletActor* actor);

    SdkPhysics& mSdk;
    btDefaultCollisionConfiguration* mConfig = nullptr;
    btCollisionDispatcher* mDispatcher = nullptr;
    btDbvtBroadphase* mBroadphase = nullptr;
    btSequentialImpulseConstraintSolver* mSolver = nullptr;
    btDiscreteDynamicsWorld* mWorld = nullptr;

    Vector mGravity;
    float mMaxTimestep;
    uint32 mMaxIterations;
    int32 mTimingMethod;
    SdkSceneNotify* mNotify;
    SdkContactReport* mContactReport;
    SdkTriggerReport* mTriggerReport;

    uint32 mGroupCollide[32];
    SdkArray<uint32> mPairFlags;  // (group1 << 16 | group2) then flags, group1 <= group2
    int32 mFilterOps[3] = {SDK_FILTEROP_AND, SDK_FILTEROP_AND, SDK_FILTEROP_AND};
    bool mFilterBool = false;
    SdkGroupsMask mFilterConstants[2];

    SdkArray<BulletActor*> mActors;
    SdkArray<BulletMaterial*> mMaterials;
    SdkArray<PendingWrite> mPending;
    SdkArray<PendingWrite> mApplying;  // the writes being applied at a hand-over
    SdkArray<SdkActor*> mActiveTransforms;
    SdkArray<TouchingPair> mTouching;
    SdkArray<SdkDebugLine> mDebugLines;
    bool mSimulating = false;
    bool mStepped = false;
    uint32 mContactCount = 0;  // at the last collection
    float mElapsed = 0.0f;

    // The front snapshot of every actor; the step writes the other one with
    // the lists below, and the collection only flips the index.
    uint32 mFront = 0;
    SdkArray<SdkActor*> mSteppedActive;  // bodies the step moved
    SdkArray<SdkActor*> mSteppedWoken;
    SdkArray<SdkActor*> mSteppedSlept;
    uint32 mSteppedContacts = 0;
};

const BulletActorSnapshot& BulletActor::Front() const { return mSnapshot[mScene.mFront]; }

BulletActor* ActorOf(const btCollisionObject* object) {
    return object ? static_cast<BulletActor*>(object->getUserPointer()) : nullptr;
}

// Runs the scene's filter on every broadphase pair, every step: a pair that
// must not collide loses its contacts at once.
void FilteredNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    const BulletActor* a = ActorOf(static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject));
    const BulletActor* b = ActorOf(static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject));
    if (a && b && !a->mScene.ActorsCollide(*a, *b)) {
        if (pair.m_algorithm) {
            pair.m_algorithm->~btCollisionAlgorithm();
            dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
            pair.m_algorithm = nullptr;
        }
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

btScalar CombinedFriction(const btCollisionObject* body0, const btCollisionObject* body1) {
    const BulletActor* a = ActorOf(body0);
    const BulletActor* b = ActorOf(body1);
    if (!a || !b) return body0->getFriction() * body1->getFriction();
    return Combine(a->mFrictionCombine, b->mFrictionCombine, body0->getFriction(), body1->getFriction());
}

btScalar CombinedRestitution(const btCollisionObject* body0, const btCollisionObject* body1) {
    const BulletActor* a = ActorOf(body0);
    const BulletActor* b = ActorOf(body1);
    if (!a || !b) return body0->getRestitution() * body1->getRestitution();
    return Combine(a->mRestitutionCombine, b->mRestitutionCombine, body0->getRestitution(),
                   body1->getRestitution());
}

// ---- Shapes. ----

SdkActor& BulletShape::GetActor() { return mActor; }

void BulletShape::Write(PendingWrite write) {
    write.actor = &mActor;
    write.shape = this;
    mActor.mScene.Submit(write);
}

void BulletShape::SetFlags(uint32 flags) { Write({.op = PendingWrite::kShapeFlags, .u = flags}); }
void BulletShape::SetGroup(uint16 group) { Write({.op = PendingWrite::kShapeGroup, .u = group}); }
void BulletShape::SetGroupsMask(const SdkGroupsMask& mask) { Write({.op = PendingWrite::kShapeMask, .mask = mask}); }
void BulletShape::SetMaterial(uint16 index) { Write({.op = PendingWrite::kShapeMaterial, .u = index}); }

// ---- Materials. ----

void BulletMaterial::LoadFromDesc(const SdkMaterialDesc& desc) {
    mScene.Submit({.op = PendingWrite::kMaterial, .u = mIndex, .material = desc});
}

SdkScene& BulletMaterial::GetScene() { return mScene; }

// ---- Actors. ----

BulletActor::BulletActor(BulletScene& scene, const SdkActorDesc& desc)
    : mScene(scene), mDynamic(desc.body != nullptr), mActorFlags(desc.flags), mGroup(desc.group),
      mDominance(desc.dominanceGroup) {
    userData = desc.userData;
    SetSnapshotPose(desc.globalPosition, desc.globalRotation);
    SdkAllocator& allocator = *GetCurrentSdkAllocator();
    for (const SdkShapeDesc& shapeDesc : desc.shapes) {
        if (mDynamic && shapeDesc.type == SDK_SHAPE_PLANE) continue;
        mShapes.PushBack(SdkNew<BulletShape>(allocator, SDK_MEMORY_SHAPE, *this, shapeDesc));
    }

    const btTransform pose = ToBt(desc.globalPosition, desc.globalRotation);
    mMotion = new btDefaultMotionState(pose);
    RebuildCollision();
    if (mDynamic) {
        const SdkBodyDesc& body = *desc.body;
        if (body.mass > 0.0f) {
            mMass = body.mass;
        } else {
            for (const BulletShape* shape : mShapes) mMass += ShapeMass(shape->mDesc);
            if (desc.density > 0.0f) mMass *= desc.density;
        }
        mInertia = body.massSpaceInertia;
        if (SameVector(mInertia, Vector()) && mMass > 0.0f) {
            btVector3 inertia(0, 0, 0);
            mCollision->calculateLocalInertia(mMass, inertia);
            mInertia = FromBt(inertia);
        }
    }
    btRigidBody::btRigidBodyConstructionInfo info(mDynamic ? mMass : 0.0f, mMotion, mCollision, ToBt(mInertia));
    mBody = new btRigidBody(info);
    mBody->setUserPointer(this);

    if (mDynamic) {
        const SdkBodyDesc& body = *desc.body;
        mLinearDamping = body.linearDamping;
        mAngularDamping = body.angularDamping;
        mSolverIterations = body.solverIterationCount;
        for (BulletActorSnapshot& snapshot : mSnapshot) {
            snapshot.linearVelocity = body.linearVelocity;
            snapshot.angularVelocity = body.angularVelocity;
        }
        mBody->setSleepingThresholds(body.sleepLinearVelocity, body.sleepAngularVelocity);
        mBody->setDamping(1.0f - std::exp(-mLinearDamping), 1.0f - std::exp(-mAngularDamping));
        mBody->setLinearVelocity(ToBt(body.linearVelocity));
        mBody->setAngularVelocity(ToBt(body.angularVelocity));
        mBodyFlags = body.flags;
        ApplyBodyFlags(0);
        if (body.wakeUpCounter >= kNeverSleeps)
            mBody->setDeactivationTime(-kNeverSleeps);
        else
            mBody->setDeactivationTime(kDefaultWakeCounter - body.wakeUpCounter);
    }
    ApplyMaterial();
    ApplyResponse();
}

BulletActor::~BulletActor() {
    SdkAllocator& allocator = *GetCurrentSdkAllocator();
    for (BulletShape* shape : mShapes) SdkDelete(allocator, shape);
    if (mOwnsCollision) delete mCollision;
    delete mBody;
    delete mMotion;
}

SdkScene& BulletActor::GetScene() { return mScene; }

void BulletActor::AddToWorld() {
    if (mInWorld) return;
    mScene.mWorld->addRigidBody(mBody);
    mInWorld = true;
    // The world gives every body its gravity; a body without gravity keeps none.
    if (mBodyFlags & SDK_BF_DISABLE_GRAVITY) mBody->setGravity(btVector3(0, 0, 0));
}

void BulletActor::RemoveFromWorld() {
    if (!mInWorld) return;
    mScene.mWorld->removeRigidBody(mBody);
    mInWorld = false;
}

void BulletActor::RebuildCollision() {
    const bool wasInWorld = mInWorld;
    RemoveFromWorld();
    if (mOwnsCollision) delete mCollision;
    mCollision = nullptr;
    mOwnsCollision = false;

    uint32 colliding = 0;
    BulletShape* single = nullptr;
    for (BulletShape* shape : mShapes)
        if (shape->Collides() && shape->mShape) {
            ++colliding;
            single = shape;
        }
    if (colliding == 1 && single->LocalPoseIsIdentity()) {
        mCollision = single->mShape;
    } else if (colliding == 0) {
        mCollision = new btEmptyShape();
        mOwnsCollision = true;
    } else {
        btCompoundShape* compound = new btCompoundShape(true, int(colliding));
        for (BulletShape* shape : mShapes)
            if (shape->Collides() && shape->mShape)
                compound->addChildShape(ToBt(shape->mDesc.localPosition, shape->mDesc.localRotation), shape->mShape);
        mCollision = compound;
        mOwnsCollision = true;
    }
    if (!mBody) return;
    mBody->setCollisionShape(mCollision);
    if (wasInWorld) AddToWorld();
}

void BulletActor::ApplyBodyFlags(uint32 oldFlags) {
    if (!mDynamic) return;
    const uint32 changed = oldFlags ^ mBodyFlags;
    if (changed & SDK_BF_KINEMATIC) {
        const bool wasInWorld = mInWorld;
        RemoveFromWorld();
        if (mBodyFlags & SDK_BF_KINEMATIC) {
            mBody->setCollisionFlags(mBody->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            mBody->setMassProps(0.0f, btVector3(0, 0, 0));
            mBody->setLinearVelocity(btVector3(0, 0, 0));
            mBody->setAngularVelocity(btVector3(0, 0, 0));
            mBody->forceActivationState(DISABLE_DEACTIVATION);
            mMotion->setWorldTransform(mBody->getWorldTransform());
        } else {
            mBody->setCollisionFlags(mBody->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            mBody->setMassProps(mMass, ToBt(mInertia));
            mBody->forceActivationState(ACTIVE_TAG);
            mBody->setDeactivationTime(0.0f);
        }
        if (wasInWorld) AddToWorld();
    }
    const uint32 frozen = mBodyFlags;
    mBody->setLinearFactor(btVector3(frozen & SDK_BF_FROZEN_POS_X ? 0.0f : 1.0f, frozen & SDK_BF_FROZEN_POS_Y ? 0.0f : 1.0f,
                                     frozen & SDK_BF_FROZEN_POS_Z ? 0.0f : 1.0f));
    mBody->setAngularFactor(btVector3(frozen & SDK_BF_FROZEN_ROT_X ? 0.0f : 1.0f,
                                      frozen & SDK_BF_FROZEN_ROT_Y ? 0.0f : 1.0f,
                                      frozen & SDK_BF_FROZEN_ROT_Z ? 0.0f : 1.0f));
    if (mBodyFlags & SDK_BF_DISABLE_GRAVITY) {
        mBody->setFlags(mBody->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        mBody->setGravity(btVector3(0, 0, 0));
    } else {
        mBody->setFlags(mBody->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        mBody->setGravity(ToBt(mScene.mGravity));
    }
}

void BulletActor::ApplyMaterial() {
    const BulletShape* first = nullptr;
    for (const BulletShape* shape : mShapes)
        if (shape->Collides()) {
            first = shape;
            break;
        }
    SdkMaterial* material = mScene.GetMaterialFromIndex(first ? first->mDesc.materialIndex : 0);
    if (!material) material = mScene.GetMaterialFromIndex(0);
    const SdkMaterialDesc& desc = static_cast<BulletMaterial*>(material)->mDesc;
    mBody->setFriction(desc.dynamicFriction);
    mBody->setRestitution(desc.restitution);
    mFrictionCombine = desc.frictionCombineMode;
    mRestitutionCombine = desc.restitutionCombineMode;
}

void BulletActor::ApplyResponse() {
    bool response = !(mActorFlags & SDK_AF_DISABLE_RESPONSE);
    if (response) {
        bool any = false;
        for (const BulletShape* shape : mShapes)
            if (shape->Collides() && !(shape->mDesc.shapeFlags & SDK_SF_DISABLE_RESPONSE)) any = true;
        response = any;
    }
    int flags = mBody->getCollisionFlags();
    flags = response ? flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE
                     : flags | btCollisionObject::CF_NO_CONTACT_RESPONSE;
    mBody->setCollisionFlags(flags);
}

void BulletActor::Write(PendingWrite write) {
    write.actor = this;
    mScene.Submit(write);
}

void BulletActor::SetGlobalPose(const Vector& position, const Quaternion& rotation) {
    Write({.op = PendingWrite::kSetPose, .a = position, .q = rotation});
}
void BulletActor::MoveGlobalPose(const Vector& position, const Quaternion& rotation) {
    Write({.op = PendingWrite::kMovePose, .a = position, .q = rotation});
}
void BulletActor::SetLinearVelocity(const Vector& velocity) { Write({.op = PendingWrite::kLinearVelocity, .a = velocity}); }
void BulletActor::SetAngularVelocity(const Vector& velocity) {
    Write({.op = PendingWrite::kAngularVelocity, .a = velocity});
}
void BulletActor::AddForce(const Vector& force, int32 mode, bool wake) {
    Write({.op = PendingWrite::kForce, .a = force, .i = mode, .flag = wake});
}
void BulletActor::AddTorque(const Vector& torque, int32 mode, bool wake) {
    Write({.op = PendingWrite::kTorque, .a = torque, .i = mode, .flag = wake});
}
void BulletActor::AddForceAtPos(const Vector& force, const Vector& position, int32 mode, bool wake) {
    Write({.op = PendingWrite::kForceAtPos, .a = force, .b = position, .i = mode, .flag = wake});
}
void BulletActor::SetLinearDamping(float damping) { Write({.op = PendingWrite::kLinearDamping, .f = damping}); }
void BulletActor::SetAngularDamping(float damping) { Write({.op = PendingWrite::kAngularDamping, .f = damping}); }
void BulletActor::RaiseBodyFlag(uint32 flags) { Write({.op = PendingWrite::kRaiseBody, .u = flags}); }
void BulletActor::ClearBodyFlag(uint32 flags) { Write({.op = PendingWrite::kClearBody, .u = flags}); }
void BulletActor::RaiseActorFlag(uint32 flags) { Write({.op = PendingWrite::kRaiseActor, .u = flags}); }
void BulletActor::ClearActorFlag(uint32 flags) { Write({.op = PendingWrite::kClearActor, .u = flags}); }
void BulletActor::WakeUp(float wakeCounter) { Write({.op = PendingWrite::kWake, .f = wakeCounter}); }
void BulletActor::PutToSleep() { Write({.op = PendingWrite::kSleep}); }
void BulletActor::UpdateMassFromShapes(float density, float totalMass) {
    Write({.op = PendingWrite::kMass, .f = density, .g = totalMass});
}
void BulletActor::SetSolverIterationCount(uint32 count) { Write({.op = PendingWrite::kSolverIterations, .u = count}); }
void BulletActor::SetCCDMotionThreshold(float threshold) { Write({.op = PendingWrite::kCcdThreshold, .f = threshold}); }
void BulletActor::SetGroup(uint16 group) { Write({.op = PendingWrite::kActorGroup, .u = group}); }
void BulletActor::SetDominanceGroup(uint8 group) { Write({.op = PendingWrite::kDominance, .u = group}); }

SdkShape* BulletActor::CreateShape(const SdkShapeDesc& desc) {
    if (!desc.IsValid() || (mDynamic && desc.type == SDK_SHAPE_PLANE)) return nullptr;
    BulletShape* shape = SdkNew<BulletShape>(*GetCurrentSdkAllocator(), SDK_MEMORY_SHAPE, *this, desc);
    Write({.op = PendingWrite::kAttachShape, .shape = shape});
    return shape;
}

void BulletActor::ApplyForce(const Vector& force, const Vector* position, int32 mode, bool wake, bool torque) {
    if (!mDynamic || (mBodyFlags & SDK_BF_KINEMATIC)) return;
    if (Front().sleeping || mBody->getActivationState() == ISLAND_SLEEPING) {
        if (!wake) return;
        mBody->activate(true);
        SetSnapshotSleeping(false);
    }
    const btVector3 f = ToBt(force);
    const btVector3 offset = position ? ToBt(*position) - mBody->getCenterOfMassPosition() : btVector3(0, 0, 0);
    switch (mode) {
    case SDK_FORCE:
    case SDK_ACCELERATION: {
        btVector3 applied = f;
        if (mode == SDK_ACCELERATION) applied *= torque ? 1.0f : mMass;
        if (torque) {
            if (mode == SDK_ACCELERATION) applied = mBody->getInvInertiaTensorWorld().inverse() * f;
            mBody->applyTorque(applied);
        } else if (position) {
            mBody->applyForce(applied, offset);
        } else {
            mBody->applyCentralForce(applied);
        }
        break;
    }
    case SDK_IMPULSE:
    case SDK_VELOCITY_CHANGE: {
        if (torque) {
            btVector3 impulse = f;
            if (mode == SDK_VELOCITY_CHANGE) impulse = mBody->getInvInertiaTensorWorld().inverse() * f;
            mBody->applyTorqueImpulse(impulse);
        } else {
            const btVector3 impulse = mode == SDK_VELOCITY_CHANGE ? f * mMass : f;
            if (position)
                mBody->applyImpulse(impulse, offset);
            else
                mBody->applyCentralImpulse(impulse);
        }
        SetSnapshotMotion();
        break;
    }
    case SDK_SMOOTH_IMPULSE:
    case SDK_SMOOTH_VELOCITY_CHANGE: {
        if (torque) {
            btVector3 impulse = f;
            if (mode == SDK_SMOOTH_VELOCITY_CHANGE) impulse = mBody->getInvInertiaTensorWorld().inverse() * f;
            mSmoothAngular = mSmoothAngular + FromBt(impulse);
        } else {
            const btVector3 impulse = mode == SDK_SMOOTH_VELOCITY_CHANGE ? f * mMass : f;
            mSmoothLinear = mSmoothLinear + FromBt(impulse);
            if (position) mSmoothAngular = mSmoothAngular + FromBt(offset.cross(impulse));
        }
        break;
    }
    default:
        break;
    }
}

void BulletActor::BeginStep(float dt) {
    if (SameVector(mSmoothLinear, Vector()) && SameVector(mSmoothAngular, Vector())) return;
    if (dt > 0.0f) {
        mBody->applyCentralForce(ToBt(mSmoothLinear) / dt);
        mBody->applyTorque(ToBt(mSmoothAngular) / dt);
    } else {
        mBody->applyCentralImpulse(ToBt(mSmoothLinear));
        mBody->applyTorqueImpulse(ToBt(mSmoothAngular));
    }
    mSmoothLinear = Vector();
    mSmoothAngular = Vector();
}

bool BulletActor::RefreshSnapshot(uint32 back, bool& sleepChanged) {
    const BulletActorSnapshot& front = mSnapshot[back ^ 1u];
    BulletActorSnapshot& next = mSnapshot[back];
    const btTransform& t = mBody->getWorldTransform();
    next.position = FromBt(t.getOrigin());
    next.rotation = FromBt(t.getRotation());
    next.linearVelocity = FromBt(mBody->getLinearVelocity());
    next.angularVelocity = FromBt(mBody->getAngularVelocity());
    next.sleeping = mBody->getActivationState() == ISLAND_SLEEPING;
    sleepChanged = next.sleeping != front.sleeping;
    return !SameVector(next.position, front.position) || !SameRotation(next.rotation, front.rotation);
}

void BulletActor::Apply(const PendingWrite& w) {
    switch (w.op) {
    case PendingWrite::kSetPose: {
        const btTransform pose = ToBt(w.a, w.q);
        mBody->setWorldTransform(pose);
        mBody->setInterpolationWorldTransform(pose);
        mMotion->setWorldTransform(pose);
        SetSnapshotPose(w.a, w.q);
        break;
    }
    case PendingWrite::kMovePose:
        if (mDynamic && (mBodyFlags & SDK_BF_KINEMATIC)) mMotion->setWorldTransform(ToBt(w.a, w.q));
        break;
    case PendingWrite::kLinearVelocity:
        if (!mDynamic) break;
        mBody->setLinearVelocity(ToBt(w.a));
        SetSnapshotMotion();
        break;
    case PendingWrite::kAngularVelocity:
        if (!mDynamic) break;
        mBody->setAngularVelocity(ToBt(w.a));
        SetSnapshotMotion();
        break;
    case PendingWrite::kForce:
        ApplyForce(w.a, nullptr, w.i, w.flag, false);
        break;
    case PendingWrite::kTorque:
        ApplyForce(w.a, nullptr, w.i, w.flag, true);
        break;
    case PendingWrite::kForceAtPos:
        ApplyForce(w.a, &w.b, w.i, w.flag, false);
        break;
    case PendingWrite::kLinearDamping:
    case PendingWrite::kAngularDamping:
        if (w.f < 0.0f) break;
        (w.op == PendingWrite::kLinearDamping ? mLinearDamping : mAngularDamping) = w.f;
        mBody->setDamping(1.0f - std::exp(-mLinearDamping), 1.0f - std::exp(-mAngularDamping));
        break;
    case PendingWrite::kRaiseBody:
    case PendingWrite::kClearBody: {
        const uint32 old = mBodyFlags;
        mBodyFlags = w.op == PendingWrite::kRaiseBody ? mBodyFlags | w.u : mBodyFlags & ~w.u;
        ApplyBodyFlags(old);
        break;
    }
    case PendingWrite::kRaiseActor:
    case PendingWrite::kClearActor:
        mActorFlags = w.op == PendingWrite::kRaiseActor ? mActorFlags | w.u : mActorFlags & ~w.u;
        ApplyResponse();
        break;
    case PendingWrite::kWake:
        if (!mDynamic || (mBodyFlags & SDK_BF_KINEMATIC)) break;
        mBody->forceActivationState(ACTIVE_TAG);
        mBody->setDeactivationTime(w.f >= kNeverSleeps ? -kNeverSleeps : kDefaultWakeCounter - w.f);
        SetSnapshotSleeping(false);
        break;
    case PendingWrite::kSleep:
        if (!mDynamic || (mBodyFlags & SDK_BF_KINEMATIC)) break;
        mBody->forceActivationState(ISLAND_SLEEPING);
        mBody->setLinearVelocity(btVector3(0, 0, 0));
        mBody->setAngularVelocity(btVector3(0, 0, 0));
        mBody->clearForces();
        SetSnapshotMotion();
        mSmoothLinear = Vector();
        mSmoothAngular = Vector();
        SetSnapshotSleeping(true);
        break;
    case PendingWrite::kMass: {
        if (!mDynamic) break;
        float mass = w.g;
        if (mass <= 0.0f) {
            float volume = 0.0f;
            for (const BulletShape* shape : mShapes) volume += ShapeVolume(shape->mDesc);
            mass = w.f * volume;
        }
        if (mass <= 0.0f) break;
        mMass = mass;
        btVector3 inertia(0, 0, 0);
        mCollision->calculateLocalInertia(mMass, inertia);
        mInertia = FromBt(inertia);
        if (!(mBodyFlags & SDK_BF_KINEMATIC)) mBody->setMassProps(mMass, inertia);
        ApplyBodyFlags(mBodyFlags);
        break;
    }
    case PendingWrite::kSolverIterations:
        if (w.u >= 1 && w.u <= 255) mSolverIterations = w.u;
        break;
    case PendingWrite::kCcdThreshold:
        mCcdThreshold = w.f;
        mBody->setCcdMotionThreshold(w.f);
        break;
    case PendingWrite::kActorGroup:
        mGroup = uint16(w.u);
        break;
    case PendingWrite::kDominance:
        if (w.u < 32) mDominance = uint8(w.u);
        break;
    case PendingWrite::kShapeFlags: {
        const bool collided = w.shape->Collides();
        w.shape->mDesc.shapeFlags = w.u;
        if (collided != w.shape->Collides()) RebuildCollision();
        ApplyResponse();
        break;
    }
    case PendingWrite::kShapeGroup:
        if (w.u < 32) w.shape->mDesc.group = uint16(w.u);
        break;
    case PendingWrite::kShapeMask:
        w.shape->mDesc.groupsMask = w.mask;
        break;
    case PendingWrite::kShapeMaterial:
        w.shape->mDesc.materialIndex = uint16(w.u);
        ApplyMaterial();
        break;
    case PendingWrite::kAttachShape:
        mShapes.PushBack(w.shape);
        RebuildCollision();
        ApplyMaterial();
        ApplyResponse();
        break;
    default:
        break;
    }
}

// ---- The scene. ----

BulletScene::BulletScene(SdkPhysics& sdk, const SdkSceneDesc& desc)
    : mSdk(sdk), mGravity(desc.gravity), mMaxTimestep(desc.maxTimestep), mMaxIterations(desc.maxIterations),
      mTimingMethod(desc.timingMethod), mNotify(desc.userNotify), mContactReport(desc.userContactReport),
      mTriggerReport(desc.userTriggerReport) {
    for (uint32& row : mGroupCollide) row = 0xFFFFFFFFu;
    mConfig = new btDefaultCollisionConfiguration();
    mDispatcher = new btCollisionDispatcher(mConfig);
    mDispatcher->setNearCallback(&FilteredNearCallback);
    mBroadphase = new btDbvtBroadphase();
    mSolver = new btSequentialImpulseConstraintSolver();
    mWorld = new btDiscreteDynamicsWorld(mDispatcher, mBroadphase, mSolver, mConfig);
    mWorld->setGravity(ToBt(mGravity));
    mMaterials.PushBack(SdkNew<BulletMaterial>(*GetCurrentSdkAllocator(), SDK_MEMORY_MATERIAL, *this, uint16(0),
                                               SdkMaterialDesc{}));
}

BulletScene::~BulletScene() {
    SdkAllocator& allocator = *GetCurrentSdkAllocator();
    // A scene released while it simulates: what waited for the hand-over
    // goes with it (actors and shapes made meanwhile included).
    for (const PendingWrite& write : mPending) {
        if (write.op == PendingWrite::kAddActor) SdkDelete(allocator, write.actor);
        if (write.op == PendingWrite::kAttachShape) SdkDelete(allocator, write.shape);
    }
    mPending.Clear();
    while (!mActors.IsEmpty()) DestroyActor(mActors.Back());
    for (BulletMaterial* material : mMaterials) SdkDelete(allocator, material);
    mMaterials.Clear();
    delete mWorld;
    delete mSolver;
    delete mBroadphase;
    delete mDispatcher;
    delete mConfig;
}

void BulletScene::Submit(const PendingWrite& write) {
    if (mSimulating)
        mPending.PushBack(write);
    else
        Apply(write);
}

void BulletScene::Apply(const PendingWrite& w) {
    switch (w.op) {
    case PendingWrite::kAddActor:
        mActors.PushBack(w.actor);
        w.actor->AddToWorld();
        break;
    case PendingWrite::kReleaseActor:
        DestroyActor(w.actor);
        break;
    case PendingWrite::kGravity:
        mGravity = w.a;
        mWorld->setGravity(ToBt(w.a));
        break;
    case PendingWrite::kGroupCollision:
        if (w.i < 0 || w.i >= 32 || w.j < 0 || w.j >= 32) break;
        if (w.flag) {
            mGroupCollide[w.i] |= 1u << w.j;
            mGroupCollide[w.j] |= 1u << w.i;
        } else {
            mGroupCollide[w.i] &= ~(1u << w.j);
            mGroupCollide[w.j] &= ~(1u << w.i);
        }
        break;
    case PendingWrite::kPairFlags: {
        const uint32 low = uint32(w.i < w.j ? w.i : w.j), high = uint32(w.i < w.j ? w.j : w.i);
        const uint32 key = low << 16 | high;
        for (size_t n = 0; n + 1 < mPairFlags.Size(); n += 2)
            if (mPairFlags[n] == key) {
                mPairFlags[n + 1] = w.u;
                return;
            }
        mPairFlags.PushBack(key);
        mPairFlags.PushBack(w.u);
        break;
    }
    case PendingWrite::kFilterOps:
        mFilterOps[0] = w.i;
        mFilterOps[1] = w.j;
        mFilterOps[2] = w.k;
        break;
    case PendingWrite::kFilterBool:
        mFilterBool = w.flag;
        break;
    case PendingWrite::kFilterConstant0:
    case PendingWrite::kFilterConstant1:
        mFilterConstants[w.op == PendingWrite::kFilterConstant0 ? 0 : 1] = w.mask;
        break;
    case PendingWrite::kMaterial:
        if (w.u < mMaterials.Size() && mMaterials[w.u]) {
            mMaterials[w.u]->mDesc = w.material;
            for (BulletActor* actor : mActors) actor->ApplyMaterial();
        }
        break;
    case PendingWrite::kReleaseMaterial:
        if (w.u > 0 && w.u < mMaterials.Size() && mMaterials[w.u]) {
            SdkDelete(*GetCurrentSdkAllocator(), mMaterials[w.u]);
            mMaterials[w.u] = nullptr;
            for (BulletActor* actor : mActors) actor->ApplyMaterial();
        }
        break;
    case PendingWrite::kDropped:
        break;
    default:
        if (w.actor) w.actor->Apply(w);
        break;
    }
}

void BulletScene::DestroyActor(BulletActor* actor) {
    // Writes still waiting for this actor are dropped with it.
    for (PendingWrite& write : mApplying)
        if (write.actor == actor) {
            if (write.op == PendingWrite::kAttachShape) SdkDelete(*GetCurrentSdkAllocator(), write.shape);
            write.op = PendingWrite::kDropped;
            write.actor = nullptr;
        }
    for (size_t n = 0; n < mActors.Size(); ++n)
        if (mActors[n] == actor) {
            mActors.Erase(&mActors[n]);
            break;
        }
    // Nor is it named by the lists of the collection under way (the sleep
    // and wake reports follow the writes).
    for (SdkArray<SdkActor*>* list : {&mActiveTransforms, &mSteppedWoken, &mSteppedSlept})
        for (size_t n = 0; n < list->Size();)
            if ((*list)[n] == actor)
                list->Erase(&(*list)[n]);
            else
                ++n;
    for (size_t n = 0; n < mTouching.Size();)
        if (mTouching[n].a == actor || mTouching[n].b == actor)
            mTouching.Erase(&mTouching[n]);
        else
            ++n;
    actor->RemoveFromWorld();
    SdkDelete(*GetCurrentSdkAllocator(), actor);
}

void BulletScene::SetGravity(const Vector& gravity) { Submit({.op = PendingWrite::kGravity, .a = gravity}); }

SdkActor* BulletScene::CreateActor(const SdkActorDesc& desc) {
    if (!desc.IsValid()) return nullptr;
    BulletActor* actor = SdkNew<BulletActor>(*GetCurrentSdkAllocator(), SDK_MEMORY_ACTOR, *this, desc);
    if (!actor) return nullptr;
    Submit({.op = PendingWrite::kAddActor, .actor = actor});
    return actor;
}

void BulletScene::ReleaseActor(SdkActor& actor) {
    Submit({.op = PendingWrite::kReleaseActor, .actor = static_cast<BulletActor*>(&actor)});
}

SdkMaterial* BulletScene::CreateMaterial(const SdkMaterialDesc& desc) {
    // A free slot is reused; index 0 stays the default material.
    uint16 index = 0;
    for (size_t n = 1; n < mMaterials.Size(); ++n)
        if (!mMaterials[n]) {
            index = uint16(n);
            break;
        }
    if (index == 0) {
        if (mMaterials.Size() >= 0xFFFF) return nullptr;
        index = uint16(mMaterials.Size());
        mMaterials.PushBack(nullptr);
    }
    BulletMaterial* material = SdkNew<BulletMaterial>(*GetCurrentSdkAllocator(), SDK_MEMORY_MATERIAL, *this, index, desc);
    mMaterials[index] = material;
    return material;
}

void BulletScene::ReleaseMaterial(SdkMaterial& material) {
    Submit({.op = PendingWrite::kReleaseMaterial, .u = material.GetMaterialIndex()});
}

void BulletScene::SetGroupCollisionFlag(uint16 group1, uint16 group2, bool collide) {
    Submit({.op = PendingWrite::kGroupCollision, .i = group1, .j = group2, .flag = collide});
}

void BulletScene::SetActorGroupPairFlags(uint16 group1, uint16 group2, uint32 flags) {
    Submit({.op = PendingWrite::kPairFlags, .i = group1, .j = group2, .u = flags});
}

uint32 BulletScene::GetActorGroupPairFlags(uint16 group1, uint16 group2) const {
    const uint32 low = group1 < group2 ? group1 : group2, high = group1 < group2 ? group2 : group1;
    const uint32 key = low << 16 | high;
    for (size_t n = 0; n + 1 < mPairFlags.Size(); n += 2)
        if (mPairFlags[n] == key) return mPairFlags[n + 1];
    return 0;
}

void BulletScene::SetFilterOps(int32 op0, int32 op1, int32 op2) {
    Submit({.op = PendingWrite::kFilterOps, .i = op0, .j = op1, .k = op2});
}
void BulletScene::SetFilterBool(bool flag) { Submit({.op = PendingWrite::kFilterBool, .flag = flag}); }
void BulletScene::SetFilterConstant0(const SdkGroupsMask& mask) {
    Submit({.op = PendingWrite::kFilterConstant0, .mask = mask});
}
void BulletScene::SetFilterConstant1(const SdkGroupsMask& mask) {
    Submit({.op = PendingWrite::kFilterConstant1, .mask = mask});
}

bool BulletScene::ShapesCollide(const SdkShape& a, const SdkShape& b) const {
    const auto& sa = static_cast<const BulletShape&>(a);
    const auto& sb = static_cast<const BulletShape&>(b);
    if (!sa.Collides() || !sb.Collides()) return false;
    if (!GetGroupCollisionFlag(sa.mDesc.group, sb.mDesc.group)) return false;
    const SdkGroupsMask left = FilterMask(mFilterOps[0], sa.mDesc.groupsMask, mFilterConstants[0]);
    const SdkGroupsMask right = FilterMask(mFilterOps[1], sb.mDesc.groupsMask, mFilterConstants[1]);
    const SdkGroupsMask result = FilterMask(mFilterOps[2], left, right);
    const bool nonZero = (result.bits0 | result.bits1 | result.bits2 | result.bits3) != 0;
    return nonZero == mFilterBool;
}

bool BulletScene::ActorsCollide(const BulletActor& a, const BulletActor& b) const {
    if (&a == &b) return false;
    if ((a.mActorFlags | b.mActorFlags) & SDK_AF_DISABLE_COLLISION) return false;
    if (GetActorGroupPairFlags(a.mGroup, b.mGroup) & SDK_IGNORE_PAIR) return false;
    for (const BulletShape* sa : a.mShapes)
        for (const BulletShape* sb : b.mShapes)
            if (ShapesCollide(*sa, *sb)) return true;
    return false;
}

void BulletScene::Simulate(float elapsedTime) {
    if (mSimulating) return;
    // The step itself (FlushStream) runs wherever the simulation runs: on
    // the scene's thread, the main thread keeps only the hand-over.
    mElapsed = elapsedTime > 0.0f ? elapsedTime : 0.0f;
    mSimulating = true;
    mStepped = false;
}

void BulletScene::FlushStream() {
    if (!mSimulating || mStepped) return;
    uint32 iterations = kMinSolverIterations;
    for (BulletActor* actor : mActors)
        if (actor->mDynamic) {
            actor->BeginStep(mElapsed);
            if (actor->mSolverIterations > iterations) iterations = actor->mSolverIterations;
        }
    mWorld->getSolverInfo().m_numIterations = int(iterations);
    if (mTimingMethod == SDK_TIMESTEP_VARIABLE)
        mWorld->stepSimulation(mElapsed, 0);
    else
        mWorld->stepSimulation(mElapsed, int(mMaxIterations), mMaxTimestep);

    // The next snapshot, beside the one the main thread reads meanwhile.
    const uint32 back = mFront ^ 1u;
    mSteppedActive.Clear();
    mSteppedWoken.Clear();
    mSteppedSlept.Clear();
    for (BulletActor* actor : mActors) {
        if (!actor->mDynamic) continue;
        bool sleepChanged = false;
        if (actor->RefreshSnapshot(back, sleepChanged)) mSteppedActive.PushBack(actor);
        if (sleepChanged) (actor->mSnapshot[back].sleeping ? mSteppedSlept : mSteppedWoken).PushBack(actor);
    }
    mSteppedContacts = 0;
    for (int m = 0; m < mDispatcher->getNumManifolds(); ++m)
        mSteppedContacts += uint32(mDispatcher->getManifoldByIndexInternal(m)->getNumContacts());
    mStepped = true;
}

bool BulletScene::FetchResults(bool) {
    if (!mSimulating) return false;
    FlushStream();  // a simulation nobody ran is run now
    mSimulating = false;

    // The step's snapshot becomes the one read.
    mFront ^= 1u;
    mActiveTransforms.Swap(mSteppedActive);
    mContactCount = mSteppedContacts;
    // Writes made during the simulation, in their order.
    mApplying.Swap(mPending);
    for (size_t n = 0; n < mApplying.Size(); ++n) Apply(mApplying[n]);
    mApplying.Clear();

    if (mNotify) {
        if (!mSteppedWoken.IsEmpty()) mNotify->OnWake(mSteppedWoken.Data(), uint32(mSteppedWoken.Size()));
        if (!mSteppedSlept.IsEmpty()) mNotify->OnSleep(mSteppedSlept.Data(), uint32(mSteppedSlept.Size()));
    }
    if (mContactReport) ReportContacts();
    BuildDebugLines();
    return true;
}

// Bullet's wireframe of a shape, as visualisation lines.
class BulletDebugLineDrawer final : public btIDebugDraw {
public:
    explicit BulletDebugLineDrawer(SdkArray<SdkDebugLine>& out) : mOut(out) {}
    void drawLine(const btVector3& from, const btVector3& to, const btVector3&) override {
        mOut.PushBack({FromBt(from), FromBt(to), kColour});
    }
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mMode = mode; }
    int getDebugMode() const override { return mMode; }

    static constexpr uint32 kColour = 0xFFFFFFFFu;

private:
    SdkArray<SdkDebugLine>& mOut;
    int mMode = DBG_DrawWireframe;
};

void BulletScene::BuildDebugLines() {
    mDebugLines.Clear();
    const float scale = mSdk.GetParameter(SDK_PARAM_VISUALIZATION_SCALE);
    if (!(scale > 0.0f)) return;
    auto on = [&](int32 parameter) { return mSdk.GetParameter(parameter) != 0.0f; };
    auto line = [&](const btVector3& from, const btVector3& to, uint32 colour) {
        mDebugLines.PushBack({FromBt(from), FromBt(to), colour});
    };
    auto axes = [&](const btTransform& frame, float length) {
        const uint32 colours[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
        const btMatrix3x3& basis = frame.getBasis();
        for (int k = 0; k < 3; ++k) line(frame.getOrigin(), frame.getOrigin() + basis.getColumn(k) * length, colours[k]);
    };

    if (on(SDK_PARAM_VISUALIZE_WORLD_AXES)) axes(btTransform::getIdentity(), scale);
    const bool shapes = on(SDK_PARAM_VISUALIZE_COLLISION_SHAPES);
    BulletDebugLineDrawer drawer(mDebugLines);
    if (shapes) mWorld->setDebugDrawer(&drawer);
    for (const BulletActor* actor : mActors) {
        bool visible = false;
        for (const BulletShape* shape : actor->mShapes) visible |= (shape->mDesc.shapeFlags & SDK_SF_VISUALIZATION) != 0;
        if (!visible) continue;
        const BulletActorSnapshot& front = actor->Front();
        const btTransform pose = ToBt(front.position, front.rotation);
        if (on(SDK_PARAM_VISUALIZE_ACTOR_AXES)) axes(pose, scale);
        if (actor->mDynamic) {
            if (on(SDK_PARAM_VISUALIZE_BODY_AXES)) axes(actor->mBody->getCenterOfMassTransform(), scale);
            if (on(SDK_PARAM_VISUALIZE_BODY_LIN_VELOCITY))
                line(pose.getOrigin(), pose.getOrigin() + ToBt(front.linearVelocity) * scale, 0xFFFF00FFu);
            if (on(SDK_PARAM_VISUALIZE_BODY_ANG_VELOCITY))
                line(pose.getOrigin(), pose.getOrigin() + ToBt(front.angularVelocity) * scale, 0x00FFFFFFu);
        }
        for (const BulletShape* shape : actor->mShapes) {
            if (!(shape->mDesc.shapeFlags & SDK_SF_VISUALIZATION) || !shape->mShape) continue;
            const btTransform world = pose * ToBt(shape->mDesc.localPosition, shape->mDesc.localRotation);
            if (on(SDK_PARAM_VISUALIZE_COLLISION_AXES)) axes(world, 0.5f * scale);
            if (on(SDK_PARAM_VISUALIZE_COLLISION_AABBS) && shape->mDesc.type != SDK_SHAPE_PLANE) {
                btVector3 low, high;
                shape->mShape->getAabb(world, low, high);
                const uint32 colour = 0xFF00FFFFu;
                for (int corner = 0; corner < 8; ++corner) {
                    const btVector3 p((corner & 1) ? high.x() : low.x(), (corner & 2) ? high.y() : low.y(),
                                      (corner & 4) ? high.z() : low.z());
                    // Each edge once: from a corner to the corner one axis higher.
                    for (int axis = 0; axis < 3; ++axis) {
                        if (corner & (1 << axis)) continue;
                        const int other = corner | (1 << axis);
                        line(p,
                             btVector3((other & 1) ? high.x() : low.x(), (other & 2) ? high.y() : low.y(),
                                       (other & 4) ? high.z() : low.z()),
                             colour);
                    }
                }
            }
            if (shapes) mWorld->debugDrawObject(world, shape->mShape, btVector3(1, 1, 1));
        }
    }
    if (shapes) mWorld->setDebugDrawer(nullptr);

    const bool points = on(SDK_PARAM_VISUALIZE_CONTACT_POINT), normals = on(SDK_PARAM_VISUALIZE_CONTACT_NORMAL);
    if (!points && !normals) return;
    for (int m = 0; m < mDispatcher->getNumManifolds(); ++m) {
        const btPersistentManifold* manifold = mDispatcher->getManifoldByIndexInternal(m);
        for (int c = 0; c < manifold->getNumContacts(); ++c) {
            const btManifoldPoint& point = manifold->getContactPoint(c);
            const btVector3 at = point.getPositionWorldOnB();
            if (points) {
                const float size = 0.05f * scale;
                for (int k = 0; k < 3; ++k) {
                    btVector3 offset(0, 0, 0);
                    offset[k] = size;
                    line(at - offset, at + offset, 0xFF8000FFu);
                }
            }
            if (normals) line(at, at + point.m_normalWorldOnB * scale, 0x0000FFFFu);
        }
    }
}

void BulletScene::ReportContacts() {
    const uint32 kNotify = SDK_NOTIFY_ON_START_TOUCH | SDK_NOTIFY_ON_TOUCH | SDK_NOTIFY_ON_END_TOUCH;
    SdkArray<TouchingPair> touching;
    const int count = mDispatcher->getNumManifolds();
    for (int m = 0; m < count; ++m) {
        btPersistentManifold* manifold = mDispatcher->getManifoldByIndexInternal(m);
        if (manifold->getNumContacts() == 0) continue;
        BulletActor* a = ActorOf(manifold->getBody0());
        BulletActor* b = ActorOf(manifold->getBody1());
        if (!a || !b) continue;
        const uint32 flags = GetActorGroupPairFlags(a->mGroup, b->mGroup);
        if (!(flags & kNotify)) continue;
        bool wasTouching = false;
        for (const TouchingPair& p : mTouching)
            if ((p.a == a && p.b == b) || (p.a == b && p.b == a)) wasTouching = true;
        touching.PushBack({a, b});
        uint32 events = flags & SDK_NOTIFY_ON_TOUCH;
        if (!wasTouching) events |= flags & SDK_NOTIFY_ON_START_TOUCH;
        if (!events) continue;
        SdkContactPair pair;
        pair.actors[0] = a;
        pair.actors[1] = b;
        btVector3 normal(0, 0, 0), friction(0, 0, 0);
        const float invDt = mElapsed > 0.0f ? 1.0f / mElapsed : 0.0f;
        for (int c = 0; c < manifold->getNumContacts(); ++c) {
            const btManifoldPoint& point = manifold->getContactPoint(c);
            normal += point.m_normalWorldOnB * point.m_appliedImpulse * invDt;
            friction += (point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                         point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) *
                        invDt;
        }
        pair.sumNormalForce = FromBt(normal);
        pair.sumFrictionForce = FromBt(friction);
        mContactReport->OnContactNotify(pair, events);
    }
    for (const TouchingPair& p : mTouching) {
        bool still = false;
        for (const TouchingPair& q : touching)
            if (q.a == p.a && q.b == p.b) still = true;
        if (still) continue;
        const uint32 flags = GetActorGroupPairFlags(p.a->mGroup, p.b->mGroup);
        if (!(flags & SDK_NOTIFY_ON_END_TOUCH)) continue;
        SdkContactPair pair;
        pair.actors[0] = p.a;
        pair.actors[1] = p.b;
        mContactReport->OnContactNotify(pair, SDK_NOTIFY_ON_END_TOUCH);
    }
    mTouching.Swap(touching);
}

uint32 BulletScene::GetActiveTransforms(SdkActor** out, uint32 capacity) const {
    const uint32 count = uint32(mActiveTransforms.Size());
    for (uint32 n = 0; n < count && n < capacity; ++n) out[n] = mActiveTransforms[n];
    return count;
}

void BulletScene::GetStats(SdkSceneStats& stats) const {
    stats = SdkSceneStats{};
    for (const BulletActor* actor : mActors) {
        ++stats.actors;
        stats.shapes += uint32(actor->mShapes.Size());
        if (actor->mDynamic) {
            ++stats.dynamicActors;
            if (!actor->Front().sleeping) ++stats.awakeActors;
        }
    }
    stats.contacts = mContactCount;
}

bool BulletScene::RaycastClosestShape(const Vector& origin, const Vector& direction, float maxDistance,
                                      uint32 groupBits, SdkRaycastHit& hit) const {
    const btVector3 from = ToBt(origin);
    const btVector3 to = from + ToBt(direction) * maxDistance;
    const btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
    bool found = false;
    float best = 2.0f;
    for (const BulletActor* actor : mActors)
        for (BulletShape* shape : actor->mShapes) {
            if (!shape->mShape || (shape->mDesc.shapeFlags & SDK_SF_DISABLE_RAYCASTING)) continue;
            if (groupBits && !(shape->mDesc.groupsMask.bits0 & groupBits)) continue;
            const btTransform world = ToBt(actor->Front().position, actor->Front().rotation) *
                                      ToBt(shape->mDesc.localPosition, shape->mDesc.localRotation);
            btCollisionObject probe;
            probe.setCollisionShape(shape->mShape);
            probe.setWorldTransform(world);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            btCollisionWorld::rayTestSingle(fromT, toT, &probe, shape->mShape, world, result);
            if (result.hasHit() && result.m_closestHitFraction < best) {
                best = result.m_closestHitFraction;
                hit.shape = shape;
                hit.worldImpact = FromBt(result.m_hitPointWorld);
                hit.worldNormal = FromBt(result.m_hitNormalWorld);
                hit.distance = best * maxDistance;
                found = true;
            }
        }
    return found;
}

// ---- The SDK object. ----

class BulletPhysics final : public SdkPhysics {
public:
    BulletPhysics(SdkAllocator& allocator, SdkOutputStream* stream) : mAllocator(allocator), mStream(stream) {
        mParameters[SDK_PARAM_SKIN_WIDTH] = 0.025f;
        mParameters[SDK_PARAM_VISUALIZATION_SCALE] = 0.0f;
        mParameters[SDK_PARAM_CONTINUOUS_CD] = 0.0f;
        mParameters[SDK_PARAM_CCD_EPSILON] = 0.01f;
    }

    bool SetParameter(int32 parameter, float value) override {
        if (parameter <= 0 || parameter >= SDK_PARAM_COUNT || !std::isfinite(value)) {
            if (mStream) mStream->ReportError(SDK_ERR_INVALID_PARAMETER, "setParameter: invalid parameter", __FILE__, __LINE__);
            return false;
        }
        mParameters[parameter] = value;
        return true;
    }
    float GetParameter(int32 parameter) const override {
        return parameter > 0 && parameter < SDK_PARAM_COUNT ? mParameters[parameter] : 0.0f;
    }
    SdkScene* CreateScene(const SdkSceneDesc& desc) override {
        if (!desc.IsValid()) {
            if (mStream) mStream->ReportError(SDK_ERR_INVALID_PARAMETER, "createScene: invalid scene description", __FILE__, __LINE__);
            return nullptr;
        }
        BulletScene* scene = SdkNew<BulletScene>(mAllocator, SDK_MEMORY_SCENE, *this, desc);
        if (scene) mScenes.PushBack(scene);
        return scene;
    }
    void ReleaseScene(SdkScene& scene) override {
        for (size_t n = 0; n < mScenes.Size(); ++n)
            if (mScenes[n] == &scene) {
                mScenes.Erase(&mScenes[n]);
                SdkDelete(mAllocator, static_cast<BulletScene*>(&scene));
                return;
            }
    }
    uint32 GetSceneCount() const override { return uint32(mScenes.Size()); }
    int32 GetHWVersion() const override { return 0; }
    void Release() override;

    SdkAllocator& mAllocator;
    SdkOutputStream* mStream;
    float mParameters[SDK_PARAM_COUNT] = {};
    SdkArray<BulletScene*> mScenes;
    int32 mReferences = 1;
};

BulletPhysics* sPhysics = nullptr;
CalculateCombinedCallback sDefaultFriction = nullptr;
CalculateCombinedCallback sDefaultRestitution = nullptr;
btScalar sDefaultDeactivationTime = 2.0f;

void BulletPhysics::Release() {
    if (--mReferences > 0) return;
    while (!mScenes.IsEmpty()) ReleaseScene(*mScenes.Back());
    mScenes.Clear();
    SdkAllocator& allocator = mAllocator;
    sPhysics = nullptr;
    SdkDelete(allocator, this);
    gCalculateCombinedFrictionCallback = sDefaultFriction;
    gCalculateCombinedRestitutionCallback = sDefaultRestitution;
    gDeactivationTime = sDefaultDeactivationTime;
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
    SetCurrentSdkAllocator(nullptr);
}

PlainSdkAllocator sFallbackAllocator;

// ---- Character controllers: none yet; the manager only keeps the count. ----

class BulletControllerManager final : public SdkControllerManager {
public:
    void UpdateControllers() override {}
    void PurgeControllers() override {}
    uint32 GetControllerCount() const override { return 0; }
};

SdkControllerManager* CreateControllerManager(SdkAllocator* allocator) {
    SdkAllocator& use = allocator ? *allocator : *GetCurrentSdkAllocator();
    return SdkNew<BulletControllerManager>(use, SDK_MEMORY_CONTROLLER);
}

void ReleaseControllerManager(SdkControllerManager* manager) {
    if (manager && sPhysics) SdkDelete(sPhysics->mAllocator, manager);
}

SdkAllocator* GetPhysicsSdkAllocator() { return sPhysics ? &sPhysics->mAllocator : nullptr; }

// ---- The built-in libraries. ----

char sLoaderLibrary;
char sCharacterLibrary;

bool NameEndsPath(const String& path, const char* name) {
    const size_t length = std::strlen(name);
    if (path.Length() < length) return false;
    const char* tail = path.CStr() + path.Length() - length;
    if (std::strcmp(tail, name) != 0) return false;
    return path.Length() == length || tail[-1] == '/' || tail[-1] == '\\';
}

class BuiltinSdkLoader final : public SdkLibraryLoader {
public:
    void* Load(const String& path) override {
        if (NameEndsPath(path, kSdkLoaderLibrary)) return &sLoaderLibrary;
        if (NameEndsPath(path, kSdkCharacterLibrary)) return &sCharacterLibrary;
        return nullptr;
    }
    void* FindExport(void* library, const char* name) override {
        if (library == &sLoaderLibrary) {
            if (std::strcmp(name, "NxCreatePhysicsSDK") == 0) return reinterpret_cast<void*>(&CreateBulletPhysicsSdk);
            if (std::strcmp(name, "NxGetPhysicsSDKAllocator") == 0)
                return reinterpret_cast<void*>(&GetPhysicsSdkAllocator);
        } else if (library == &sCharacterLibrary) {
            if (std::strcmp(name, "NxCreateControllerManager") == 0)
                return reinterpret_cast<void*>(&CreateControllerManager);
            if (std::strcmp(name, "NxReleaseControllerManager") == 0)
                return reinterpret_cast<void*>(&ReleaseControllerManager);
        }
        return nullptr;
    }
    void Free(void*) override {}
};

}  // namespace

SdkPhysics* CreateBulletPhysicsSdk(uint32 version, SdkAllocator* allocator, SdkOutputStream* stream,
                                   const SdkPhysicsDesc& desc, int32* errorCode) {
    auto fail = [&](int32 code) -> SdkPhysics* {
        if (errorCode) *errorCode = code;
        return nullptr;
    };
    if (version != kPhysicsSdkVersion) return fail(SDK_CREATE_WRONG_VERSION);
    if (!desc.IsValid()) return fail(SDK_CREATE_DESCRIPTOR_INVALID);
    if (errorCode) *errorCode = SDK_CREATE_NO_ERROR;
    if (sPhysics) {
        ++sPhysics->mReferences;
        return sPhysics;
    }
    SdkAllocator& use = allocator ? *allocator : sFallbackAllocator;
    SetCurrentSdkAllocator(&use);
    btAlignedAllocSetCustomAligned(&BulletAlignedAlloc, &BulletAlignedFree);
    sDefaultFriction = gCalculateCombinedFrictionCallback;
    sDefaultRestitution = gCalculateCombinedRestitutionCallback;
    sDefaultDeactivationTime = gDeactivationTime;
    gCalculateCombinedFrictionCallback = &CombinedFriction;
    gCalculateCombinedRestitutionCallback = &CombinedRestitution;
    gDeactivationTime = kDefaultWakeCounter;
    sPhysics = SdkNew<BulletPhysics>(use, SDK_MEMORY_PERSISTENT, use, stream);
    return sPhysics;
}

SdkLibraryLoader& GetBuiltinSdkLoader() {
    static BuiltinSdkLoader sLoader;
    return sLoader;
}
