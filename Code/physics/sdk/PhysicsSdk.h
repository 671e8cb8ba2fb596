#pragma once
// The physics SDK as the physics system calls it: one SDK object, scenes,
// actors with shapes, materials, and the callback objects the program hands
// in (allocator, output stream, scene notify, contact and trigger reports).
// The numbers below (shape, body, actor and pair flags, force modes, filter
// operations, parameters) are the ones the physics system stores in its data
// and passes through unchanged; a backend translates them (physics/sdk/bullet).
//
// Overlap rule. A scene simulates on a thread of its own between Simulate
// and FetchResults. Meanwhile every read of an actor or shape answers from
// the snapshot taken at the last FetchResults, and every write is queued and
// applied right after the next FetchResults, in the order it was made. Outside
// a simulation reads and writes act at once (and the snapshot follows them).
// Only Simulate's caller thread may call FetchResults; the scene's other
// operations belong to the main thread.
#include "Base/Array.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/Types.h"

// The version number the SDK is created with.
constexpr uint32 kPhysicsSdkVersion = 0x02080400;

enum SdkForceMode : int32 {
    SDK_FORCE = 0,                   // mass x distance / time^2, over the next step
    SDK_IMPULSE = 1,                 // mass x distance / time, at once
    SDK_VELOCITY_CHANGE = 2,         // distance / time, at once, mass ignored
    SDK_SMOOTH_IMPULSE = 3,          // an impulse spread over the next step
    SDK_SMOOTH_VELOCITY_CHANGE = 4,  // a velocity change spread over the next step
    SDK_ACCELERATION = 5,            // distance / time^2, over the next step, mass ignored
};

enum SdkShapeFlag : uint32 {
    SDK_TRIGGER_ON_ENTER = 0x1,
    SDK_TRIGGER_ON_LEAVE = 0x2,
    SDK_TRIGGER_ON_STAY = 0x4,
    SDK_TRIGGER_ENABLE = 0x7,
    SDK_SF_VISUALIZATION = 0x8,
    SDK_SF_DISABLE_COLLISION = 0x10,
    SDK_SF_FEATURE_INDICES = 0x20,
    SDK_SF_DISABLE_RAYCASTING = 0x40,
    SDK_SF_POINT_CONTACT_FORCE = 0x80,
    SDK_SF_DISABLE_RESPONSE = 0x1000,
    SDK_SF_DISABLE_SCENE_QUERIES = 0x4000,
    SDK_SF_DYNAMIC_DYNAMIC_CCD = 0x10000,
};

enum SdkBodyFlag : uint32 {
    SDK_BF_DISABLE_GRAVITY = 0x1,
    SDK_BF_FROZEN_POS_X = 0x2,
    SDK_BF_FROZEN_POS_Y = 0x4,
    SDK_BF_FROZEN_POS_Z = 0x8,
    SDK_BF_FROZEN_ROT_X = 0x10,
    SDK_BF_FROZEN_ROT_Y = 0x20,
    SDK_BF_FROZEN_ROT_Z = 0x40,
    SDK_BF_FROZEN_POS = 0xE,
    SDK_BF_FROZEN_ROT = 0x70,
    SDK_BF_FROZEN = 0x7E,
    SDK_BF_KINEMATIC = 0x80,
};

enum SdkActorFlag : uint32 {
    SDK_AF_DISABLE_COLLISION = 0x1,
    SDK_AF_DISABLE_RESPONSE = 0x2,
};

// Contact-pair flags of actor-group pairs (and of a contact report's events).
enum SdkPairFlag : uint32 {
    SDK_IGNORE_PAIR = 0x1,
    SDK_NOTIFY_ON_START_TOUCH = 0x2,
    SDK_NOTIFY_ON_END_TOUCH = 0x4,
    SDK_NOTIFY_ON_TOUCH = 0x8,
    SDK_NOTIFY_FORCES = 0x80,
};

// Scene filtering: shapes s0 and s1 may collide when
// ((mask0 op0 constant0) op2 (mask1 op1 constant1)) is non-zero exactly when
// the filter bool is true (all four words taken together).
enum SdkFilterOp : int32 {
    SDK_FILTEROP_AND = 0,
    SDK_FILTEROP_OR = 1,
    SDK_FILTEROP_XOR = 2,
    SDK_FILTEROP_NAND = 3,
    SDK_FILTEROP_NOR = 4,
    SDK_FILTEROP_NXOR = 5,
    SDK_FILTEROP_SWAP_AND = 6,
};

enum SdkShapeType : int32 {
    SDK_SHAPE_SPHERE = 1,
    SDK_SHAPE_CAPSULE = 2,  // along the local y axis, height between the centres of its caps
    SDK_SHAPE_BOX = 3,      // dimensions are half extents
    SDK_SHAPE_PLANE = 4,    // normal . p = distance in the actor's frame (static actors only)
};

enum SdkParameter : int32 {
    SDK_PARAM_SKIN_WIDTH = 1,
    SDK_PARAM_VISUALIZATION_SCALE = 2,
    SDK_PARAM_CONTINUOUS_CD = 3,
    SDK_PARAM_CCD_EPSILON = 4,
    // The visualisation: nothing is drawn while the scale is 0; each switch
    // below draws its part when non-zero (lengths are scaled by the scale).
    SDK_PARAM_VISUALIZE_WORLD_AXES = 5,
    SDK_PARAM_VISUALIZE_BODY_AXES = 6,
    SDK_PARAM_VISUALIZE_BODY_LIN_VELOCITY = 7,
    SDK_PARAM_VISUALIZE_BODY_ANG_VELOCITY = 8,
    SDK_PARAM_VISUALIZE_ACTOR_AXES = 9,
    SDK_PARAM_VISUALIZE_COLLISION_AXES = 10,
    SDK_PARAM_VISUALIZE_COLLISION_AABBS = 11,
    SDK_PARAM_VISUALIZE_COLLISION_SHAPES = 12,
    SDK_PARAM_VISUALIZE_COLLISION_SKELETONS = 13,
    SDK_PARAM_VISUALIZE_COLLISION_VNORMALS = 14,
    SDK_PARAM_VISUALIZE_COLLISION_FNORMALS = 15,
    SDK_PARAM_VISUALIZE_COLLISION_EDGES = 16,
    SDK_PARAM_VISUALIZE_CONTACT_POINT = 17,
    SDK_PARAM_VISUALIZE_CONTACT_NORMAL = 18,
    SDK_PARAM_VISUALIZE_JOINT_LOCAL_AXES = 19,
    SDK_PARAM_VISUALIZE_JOINT_LIMITS = 20,
    SDK_PARAM_COUNT = 21,
};

// One line of the visualisation: two points and a colour (0xRRGGBBAA).
struct SdkDebugLine {
    Vector p0;
    Vector p1;
    uint32 color = 0;
};

enum SdkTimingMethod : int32 {
    SDK_TIMESTEP_FIXED = 0,     // whole steps of the maximum time step; the rest carries over
    SDK_TIMESTEP_VARIABLE = 1,  // one step of the elapsed time
};

// How two materials' friction or restitution combine; the larger mode of the
// two materials wins.
enum SdkCombineMode : int32 {
    SDK_CM_AVERAGE = 0,
    SDK_CM_MIN = 1,
    SDK_CM_MULTIPLY = 2,
    SDK_CM_MAX = 3,
};

// Creation errors (the error code out value of CreatePhysicsSdk).
enum SdkCreateError : int32 {
    SDK_CREATE_NO_ERROR = 0,
    SDK_CREATE_PHYSX_NOT_FOUND = 1,
    SDK_CREATE_WRONG_VERSION = 2,
    SDK_CREATE_DESCRIPTOR_INVALID = 3,
};

// Error codes of the output stream: 205 information, 206 warning.
enum SdkErrorCode : int32 {
    SDK_ERR_INVALID_PARAMETER = 202,
    SDK_ERR_INVALID_OPERATION = 203,
    SDK_ERR_OUT_OF_MEMORY = 204,
    SDK_ERR_DB_INFO = 205,
    SDK_ERR_DB_WARNING = 206,
};

struct SdkGroupsMask {
    uint32 bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
};

class SdkActor;
class SdkShape;
class SdkScene;

// ---- What the program hands the SDK. ----

class SdkAllocator {
public:
    virtual ~SdkAllocator() = default;
    virtual void* Malloc(size_t size, int32 memoryType) = 0;
    virtual void* Malloc(size_t size) = 0;
    virtual void* Realloc(void* block, size_t size) = 0;
    virtual void Free(void* block) = 0;
};

class SdkOutputStream {
public:
    virtual ~SdkOutputStream() = default;
    virtual void ReportError(int32 code, const char* message, const char* file, int32 line) = 0;
    // 0: continue.
    virtual int32 ReportAssertViolation(const char* message, const char* file, int32 line) = 0;
    virtual void Print(const char* message) = 0;
};

// Called inside FetchResults, on its caller's thread.
class SdkSceneNotify {
public:
    virtual ~SdkSceneNotify() = default;
    virtual void OnWake(SdkActor** actors, uint32 count) = 0;
    virtual void OnSleep(SdkActor** actors, uint32 count) = 0;
};

struct SdkContactPair {
    SdkActor* actors[2] = {nullptr, nullptr};
    Vector sumNormalForce;
    Vector sumFrictionForce;
};

class SdkContactReport {
public:
    virtual ~SdkContactReport() = default;
    // events: SDK_NOTIFY_ON_START_TOUCH, _ON_TOUCH, _ON_END_TOUCH bits.
    virtual void OnContactNotify(SdkContactPair& pair, uint32 events) = 0;
};

class SdkTriggerReport {
public:
    virtual ~SdkTriggerReport() = default;
    // status: SDK_TRIGGER_ON_ENTER or SDK_TRIGGER_ON_LEAVE.
    virtual void OnTrigger(SdkShape& triggerShape, SdkShape& otherShape, uint32 status) = 0;
};

// ---- Descriptions. ----

struct SdkMaterialDesc {
    float dynamicFriction = 0.5f;
    float staticFriction = 0.5f;
    float restitution = 0.0f;
    int32 frictionCombineMode = SDK_CM_AVERAGE;
    int32 restitutionCombineMode = SDK_CM_AVERAGE;
};

struct SdkShapeDesc {
    int32 type = SDK_SHAPE_BOX;
    Vector localPosition;
    Quaternion localRotation;
    float radius = 1.0f;                       // sphere, capsule
    float height = 1.0f;                       // capsule
    Vector dimensions{1.0f, 1.0f, 1.0f, 0.0f};  // box half extents
    Vector planeNormal{0.0f, 1.0f, 0.0f, 0.0f};
    float planeDistance = 0.0f;
    uint32 shapeFlags = SDK_SF_VISUALIZATION;
    uint16 group = 0;  // collision group 0..31
    SdkGroupsMask groupsMask;
    uint16 materialIndex = 0;
    float density = 1.0f;
    float mass = -1.0f;  // > 0 overrides the density
    float skinWidth = -1.0f;
    void* userData = nullptr;

    bool IsValid() const;
};

struct SdkBodyDesc {
    float mass = 0.0f;  // 0: from the shapes' densities (times the actor's density)
    Vector massSpaceInertia;
    Vector linearVelocity;
    Vector angularVelocity;
    float wakeUpCounter = 0.4f;  // seconds a slow body stays awake
    float linearDamping = 0.0f;  // 1/s: dv/dt = -damping v
    float angularDamping = 0.05f;
    float sleepLinearVelocity = 0.15f;  // a body slower than both for wakeUpCounter seconds sleeps
    float sleepAngularVelocity = 0.14f;
    uint32 solverIterationCount = 4;
    uint32 flags = 0;  // SdkBodyFlag

    bool IsValid() const;
};

struct SdkActorDesc {
    Array<SdkShapeDesc> shapes;
    const SdkBodyDesc* body = nullptr;  // null: a static actor
    float density = 0.0f;               // with a body whose mass is 0: scales the shapes' densities
    Vector globalPosition;
    Quaternion globalRotation;
    uint32 flags = 0;  // SdkActorFlag
    uint16 group = 0;  // actor group, for actor-group pair flags
    uint8 dominanceGroup = 0;
    void* userData = nullptr;

    bool IsValid() const;
};

struct SdkSceneDesc {
    Vector gravity;
    float maxTimestep = 1.0f / 60.0f;
    uint32 maxIterations = 8;
    int32 timingMethod = SDK_TIMESTEP_FIXED;
    SdkSceneNotify* userNotify = nullptr;
    SdkContactReport* userContactReport = nullptr;
    SdkTriggerReport* userTriggerReport = nullptr;

    bool IsValid() const;
};

struct SdkPhysicsDesc {
    uint32 flags = 0;
    uint32 hwPageSize = 65536;
    uint32 hwPageMax = 256;
    uint32 hwConvexMax = 2048;

    bool IsValid() const;
};

struct SdkSceneStats {
    uint32 actors = 0;
    uint32 dynamicActors = 0;
    uint32 awakeActors = 0;
    uint32 shapes = 0;
    uint32 joints = 0;
    uint32 contacts = 0;
};

struct SdkRaycastHit {
    SdkShape* shape = nullptr;
    Vector worldImpact;
    Vector worldNormal;
    float distance = 0.0f;
};

// ---- The SDK's objects. ----

class SdkMaterial {
public:
    virtual ~SdkMaterial() = default;
    virtual uint16 GetMaterialIndex() const = 0;
    virtual void LoadFromDesc(const SdkMaterialDesc& desc) = 0;
    virtual void SaveToDesc(SdkMaterialDesc& desc) const = 0;
    virtual SdkScene& GetScene() = 0;
};

class SdkShape {
public:
    virtual ~SdkShape() = default;
    virtual SdkActor& GetActor() = 0;
    virtual int32 GetType() const = 0;
    virtual uint32 GetFlags() const = 0;
    virtual void SetFlags(uint32 flags) = 0;
    virtual uint16 GetGroup() const = 0;
    virtual void SetGroup(uint16 group) = 0;
    virtual SdkGroupsMask GetGroupsMask() const = 0;
    virtual void SetGroupsMask(const SdkGroupsMask& mask) = 0;
    virtual uint16 GetMaterial() const = 0;
    virtual void SetMaterial(uint16 index) = 0;
    virtual void SaveToDesc(SdkShapeDesc& desc) const = 0;

    void* userData = nullptr;
};

class SdkActor {
public:
    virtual ~SdkActor() = default;
    virtual SdkScene& GetScene() = 0;
    virtual bool IsDynamic() const = 0;

    virtual Vector GetGlobalPosition() const = 0;
    virtual Quaternion GetGlobalOrientation() const = 0;
    // Teleports the actor.
    virtual void SetGlobalPose(const Vector& position, const Quaternion& rotation) = 0;
    // A kinematic actor reaches the pose in the next simulation.
    virtual void MoveGlobalPose(const Vector& position, const Quaternion& rotation) = 0;

    virtual Vector GetLinearVelocity() const = 0;
    virtual Vector GetAngularVelocity() const = 0;
    virtual void SetLinearVelocity(const Vector& velocity) = 0;
    virtual void SetAngularVelocity(const Vector& velocity) = 0;
    virtual void AddForce(const Vector& force, int32 mode, bool wake) = 0;
    virtual void AddTorque(const Vector& torque, int32 mode, bool wake) = 0;
    virtual void AddForceAtPos(const Vector& force, const Vector& position, int32 mode, bool wake) = 0;

    virtual float GetLinearDamping() const = 0;
    virtual float GetAngularDamping() const = 0;
    virtual void SetLinearDamping(float damping) = 0;
    virtual void SetAngularDamping(float damping) = 0;

    virtual void RaiseBodyFlag(uint32 flags) = 0;
    virtual void ClearBodyFlag(uint32 flags) = 0;
    virtual bool ReadBodyFlag(uint32 flags) const = 0;
    virtual void RaiseActorFlag(uint32 flags) = 0;
    virtual void ClearActorFlag(uint32 flags) = 0;
    virtual bool ReadActorFlag(uint32 flags) const = 0;

    virtual bool IsSleeping() const = 0;
    virtual void WakeUp(float wakeCounter) = 0;
    virtual void PutToSleep() = 0;

    virtual float GetMass() const = 0;
    virtual void UpdateMassFromShapes(float density, float totalMass) = 0;
    virtual void SetSolverIterationCount(uint32 count) = 0;
    virtual uint32 GetSolverIterationCount() const = 0;
    virtual void SetCCDMotionThreshold(float threshold) = 0;
    virtual float GetCCDMotionThreshold() const = 0;
    virtual void SetGroup(uint16 group) = 0;
    virtual uint16 GetGroup() const = 0;
    virtual void SetDominanceGroup(uint8 group) = 0;
    virtual uint8 GetDominanceGroup() const = 0;

    virtual uint32 GetShapeCount() const = 0;
    virtual SdkShape* GetShape(uint32 index) = 0;
    virtual SdkShape* CreateShape(const SdkShapeDesc& desc) = 0;

    void* userData = nullptr;
};

class SdkScene {
public:
    virtual ~SdkScene() = default;

    virtual void SetGravity(const Vector& gravity) = 0;
    virtual Vector GetGravity() const = 0;
    virtual void SetTiming(float maxTimestep, uint32 maxIterations, int32 method) = 0;

    virtual SdkActor* CreateActor(const SdkActorDesc& desc) = 0;
    virtual void ReleaseActor(SdkActor& actor) = 0;
    virtual uint32 GetActorCount() const = 0;
    virtual SdkActor* GetActor(uint32 index) = 0;

    virtual SdkMaterial* CreateMaterial(const SdkMaterialDesc& desc) = 0;
    virtual void ReleaseMaterial(SdkMaterial& material) = 0;
    // Index 0 is the scene's default material and always exists.
    virtual SdkMaterial* GetMaterialFromIndex(uint16 index) = 0;
    virtual uint16 GetHighestMaterialIndex() const = 0;

    // Collision groups 0..31: all pairs collide until switched off.
    virtual void SetGroupCollisionFlag(uint16 group1, uint16 group2, bool collide) = 0;
    virtual bool GetGroupCollisionFlag(uint16 group1, uint16 group2) const = 0;
    virtual void SetActorGroupPairFlags(uint16 group1, uint16 group2, uint32 flags) = 0;
    virtual uint32 GetActorGroupPairFlags(uint16 group1, uint16 group2) const = 0;
    virtual void SetFilterOps(int32 op0, int32 op1, int32 op2) = 0;
    virtual void SetFilterBool(bool flag) = 0;
    virtual void SetFilterConstant0(const SdkGroupsMask& mask) = 0;
    virtual void SetFilterConstant1(const SdkGroupsMask& mask) = 0;
    // Whether two shapes of this scene collide by groups, masks and flags.
    virtual bool ShapesCollide(const SdkShape& a, const SdkShape& b) const = 0;

    virtual void SetUserNotify(SdkSceneNotify* notify) = 0;
    virtual void SetUserContactReport(SdkContactReport* report) = 0;
    virtual void SetUserTriggerReport(SdkTriggerReport* report) = 0;

    // The hand-over. Simulate (main thread) marks the scene busy and hands it
    // the time; FlushStream runs that simulation and prepares the next
    // snapshot beside the one being read, and may run on another thread;
    // FetchResults (main thread, after FlushStream returned) collects it.
    virtual void Simulate(float elapsedTime) = 0;
    virtual void FlushStream() = 0;
    // Collects a finished simulation: the prepared snapshot becomes the one
    // read, the queued writes are applied and the notify callbacks run.
    // False when none was started.
    virtual bool FetchResults(bool block) = 0;
    virtual bool IsSimulating() const = 0;

    // The visualisation's lines, made at the last collection from the SDK's
    // visualisation parameters; per actor and shape only for actors with a
    // shape that has SDK_SF_VISUALIZATION. None while the scale is 0.
    virtual uint32 GetDebugLines(const SdkDebugLine** lines) const = 0;
    // Actors whose pose changed in the last collected simulation.
    virtual uint32 GetActiveTransforms(SdkActor** out, uint32 capacity) const = 0;
    virtual void GetStats(SdkSceneStats& stats) const = 0;
    // The closest shape on the ray (direction normalised) within maxDistance
    // whose groups mask word 0 meets the given bits; ray-disabled shapes are skipped.
    virtual bool RaycastClosestShape(const Vector& origin, const Vector& direction, float maxDistance,
                                     uint32 groupBits, SdkRaycastHit& hit) const = 0;
};

class SdkPhysics {
public:
    virtual ~SdkPhysics() = default;
    virtual bool SetParameter(int32 parameter, float value) = 0;
    virtual float GetParameter(int32 parameter) const = 0;
    virtual SdkScene* CreateScene(const SdkSceneDesc& desc) = 0;
    virtual void ReleaseScene(SdkScene& scene) = 0;
    virtual uint32 GetSceneCount() const = 0;
    // 0: no hardware.
    virtual int32 GetHWVersion() const = 0;
    // Releases the SDK itself (every scene must be released first).
    virtual void Release() = 0;
};

// The shape types' common checks (sizes positive, finite values).
bool IsFiniteVector(const Vector& v);
