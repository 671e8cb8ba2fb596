#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Thread.h"
#include "physics/sdk/PhysicsSdk.h"
#include "physics/sdk/SceneCollision.h"
#include "physics/sdk/SdkMemory.h"
#include "physics/sdk/bullet/BulletSdk.h"

namespace {

constexpr float kSdkStep = 1.0f / 30.0f;

// One SDK with one scene stepped by whole hand-overs; every block the SDK
// took must be back when the test ends.
class SdkSceneTest : public ::testing::Test {
protected:
    void SetUp() override { Open(Vector(0, -20, 0)); }
    void TearDown() override {
        Close();
        EXPECT_EQ(mAllocator.GetTotal(), 0) << "the SDK left blocks behind";
    }

    void Open(const Vector& gravity) {
        int32 error = -1;
        mSdk = CreateBulletPhysicsSdk(kPhysicsSdkVersion, &mAllocator, nullptr, SdkPhysicsDesc{}, &error);
        ASSERT_NE(mSdk, nullptr);
        ASSERT_EQ(error, SDK_CREATE_NO_ERROR);
        SdkSceneDesc desc;
        desc.gravity = gravity;
        desc.maxTimestep = kSdkStep;
        desc.maxIterations = 1;
        desc.timingMethod = SDK_TIMESTEP_VARIABLE;
        mScene = mSdk->CreateScene(desc);
        ASSERT_NE(mScene, nullptr);
    }
    void Close() {
        if (mScene) mSdk->ReleaseScene(*mScene);
        if (mSdk) mSdk->Release();
        mScene = nullptr;
        mSdk = nullptr;
    }

    // A static actor when mass is 0.
    SdkActor* AddSdkActor(const SdkShapeDesc& shape, const Vector& position, float mass) {
        SdkActorDesc desc;
        desc.shapes.PushBack(shape);
        SdkBodyDesc body;
        body.mass = mass;
        if (mass > 0.0f) desc.body = &body;
        desc.globalPosition = position;
        return mScene->CreateActor(desc);
    }
    SdkActor* AddSdkBox(const Vector& position, const Vector& half, float mass, uint16 group = 0) {
        SdkShapeDesc shape;
        shape.type = SDK_SHAPE_BOX;
        shape.dimensions = half;
        shape.group = group;
        return AddSdkActor(shape, position, mass);
    }
    SdkActor* AddSdkSphere(const Vector& position, float radius, float mass, uint16 group = 0) {
        SdkShapeDesc shape;
        shape.type = SDK_SHAPE_SPHERE;
        shape.radius = radius;
        shape.group = group;
        return AddSdkActor(shape, position, mass);
    }
    void StepSdk(int32 steps, float dt = kSdkStep) {
        for (int32 i = 0; i < steps; ++i) {
            mScene->Simulate(dt);
            mScene->FlushStream();
            ASSERT_TRUE(mScene->FetchResults(true));
        }
    }

    CountingSdkAllocator mAllocator;
    SdkPhysics* mSdk = nullptr;
    SdkScene* mScene = nullptr;
};

bool NearSdk(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// One body, one push, a number of steps: the semi-implicit Euler form
// (v = v exp(-c dt) + a dt, then x += v dt) predicts velocity and position.
struct SdkAnalyticCase {
    const char* name;
    Vector gravity;
    int32 forceMode;  // -1: no force
    Vector force;     // added once, before the first step
    float linearDamping;
    Vector initialVelocity;
    int32 steps;
};

// The expected state by the semi-implicit Euler form, in double precision.
void SdkExpectedMotion(const SdkAnalyticCase& c, float mass, double velocity[3], double position[3]) {
    const double dt = kSdkStep;
    double dv[3] = {0, 0, 0};
    const double f[3] = {c.force.x, c.force.y, c.force.z};
    for (int k = 0; k < 3; ++k) {
        switch (c.forceMode) {
        case SDK_FORCE: dv[k] = f[k] / mass * dt; break;
        case SDK_IMPULSE: case SDK_SMOOTH_IMPULSE: dv[k] = f[k] / mass; break;
        case SDK_VELOCITY_CHANGE: case SDK_SMOOTH_VELOCITY_CHANGE: dv[k] = f[k]; break;
        case SDK_ACCELERATION: dv[k] = f[k] * dt; break;
        default: break;
        }
    }
    const double g[3] = {c.gravity.x, c.gravity.y, c.gravity.z};
    const double v0[3] = {c.initialVelocity.x, c.initialVelocity.y, c.initialVelocity.z};
    for (int k = 0; k < 3; ++k) {
        double v = v0[k], x = 0;
        for (int32 n = 0; n < c.steps; ++n) {
            v *= std::exp(-double(c.linearDamping) * dt);
            v += g[k] * dt + (n == 0 ? dv[k] : 0.0);
            x += v * dt;
        }
        velocity[k] = v;
        position[k] = x;
    }
}

}  // namespace

TEST_F(SdkSceneTest, MotionMatchesTheSemiImplicitEulerForm) {
    const SdkAnalyticCase cases[] = {
        {"free fall", Vector(0, -20, 0), -1, Vector(), 0.0f, Vector(), 30},
        {"force", Vector(), SDK_FORCE, Vector(4, 0, -2), 0.0f, Vector(), 3},
        {"impulse", Vector(), SDK_IMPULSE, Vector(4, 0, -2), 0.0f, Vector(), 3},
        {"velocity change", Vector(), SDK_VELOCITY_CHANGE, Vector(4, 0, -2), 0.0f, Vector(), 3},
        {"smooth impulse", Vector(), SDK_SMOOTH_IMPULSE, Vector(4, 0, -2), 0.0f, Vector(), 3},
        {"smooth velocity change", Vector(), SDK_SMOOTH_VELOCITY_CHANGE, Vector(4, 0, -2), 0.0f, Vector(), 3},
        {"acceleration", Vector(), SDK_ACCELERATION, Vector(4, 0, -2), 0.0f, Vector(), 3},
        {"linear damping", Vector(), -1, Vector(), 0.5f, Vector(3, 0, 0), 30},
        {"damping under gravity", Vector(0, -20, 0), -1, Vector(), 2.0f, Vector(), 30},
    };
    const float kMass = 2.0f;
    for (const SdkAnalyticCase& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Open(c.gravity);
        SdkActorDesc desc;
        SdkShapeDesc shape;
        shape.type = SDK_SHAPE_SPHERE;
        shape.radius = 0.5f;
        desc.shapes.PushBack(shape);
        SdkBodyDesc body;
        body.mass = kMass;
        body.linearDamping = c.linearDamping;
        body.angularDamping = 0.0f;
        body.linearVelocity = c.initialVelocity;
        desc.body = &body;
        desc.globalPosition = Vector(0, 100, 0);
        SdkActor* actor = mScene->CreateActor(desc);
        ASSERT_NE(actor, nullptr);
        EXPECT_FLOAT_EQ(actor->GetMass(), kMass);
        if (c.forceMode >= 0) actor->AddForce(c.force, c.forceMode, true);
        StepSdk(c.steps);

        double v[3], x[3];
        SdkExpectedMotion(c, kMass, v, x);
        const Vector vel = actor->GetLinearVelocity();
        const Vector pos = actor->GetGlobalPosition();
        EXPECT_TRUE(NearSdk(vel.x, float(v[0]), 1e-4f)) << vel.x << " vs " << v[0];
        EXPECT_TRUE(NearSdk(vel.y, float(v[1]), 1e-4f)) << vel.y << " vs " << v[1];
        EXPECT_TRUE(NearSdk(vel.z, float(v[2]), 1e-4f)) << vel.z << " vs " << v[2];
        EXPECT_TRUE(NearSdk(pos.x, float(x[0]), 1e-4f)) << pos.x << " vs " << x[0];
        EXPECT_TRUE(NearSdk(pos.y - 100.0f, float(x[1]), 1e-4f)) << pos.y << " vs " << x[1];
        EXPECT_TRUE(NearSdk(pos.z, float(x[2]), 1e-4f)) << pos.z << " vs " << x[2];
    }
}

TEST_F(SdkSceneTest, ForcesAndTorquesOfStaticAndKinematicActorsAreIgnored) {
    SdkActor* ground = AddSdkBox(Vector(0, -50, 0), Vector(1, 1, 1), 0.0f);
    SdkActor* kinematic = AddSdkBox(Vector(5, 0, 0), Vector(1, 1, 1), 2.0f);
    kinematic->RaiseBodyFlag(SDK_BF_KINEMATIC);
    ground->AddForce(Vector(100, 0, 0), SDK_IMPULSE, true);
    kinematic->AddForce(Vector(100, 0, 0), SDK_IMPULSE, true);
    StepSdk(3);
    EXPECT_EQ(ground->GetGlobalPosition().x, 0.0f);
    EXPECT_EQ(kinematic->GetGlobalPosition().x, 5.0f);
    EXPECT_EQ(kinematic->GetGlobalPosition().y, 0.0f) << "a kinematic body does not fall";
    EXPECT_FALSE(ground->IsDynamic());

    // A kinematic move reaches its pose in the next simulation.
    kinematic->MoveGlobalPose(Vector(6, 1, 0), Quaternion());
    StepSdk(1);
    EXPECT_FLOAT_EQ(kinematic->GetGlobalPosition().x, 6.0f);
    EXPECT_FLOAT_EQ(kinematic->GetGlobalPosition().y, 1.0f);
}

TEST_F(SdkSceneTest, FrozenAxesAndDisabledGravityHoldTheBody) {
    SdkActor* frozen = AddSdkSphere(Vector(0, 10, 0), 0.5f, 1.0f);
    SdkActor* weightless = AddSdkSphere(Vector(10, 10, 0), 0.5f, 1.0f);
    frozen->RaiseBodyFlag(SDK_BF_FROZEN_POS_Y);
    weightless->RaiseBodyFlag(SDK_BF_DISABLE_GRAVITY);
    frozen->AddForce(Vector(1, 0, 0), SDK_VELOCITY_CHANGE, true);
    StepSdk(10);
    EXPECT_FLOAT_EQ(frozen->GetGlobalPosition().y, 10.0f);
    EXPECT_GT(frozen->GetGlobalPosition().x, 0.1f) << "the other axes stay free";
    EXPECT_FLOAT_EQ(weightless->GetGlobalPosition().y, 10.0f);
    weightless->ClearBodyFlag(SDK_BF_DISABLE_GRAVITY);
    StepSdk(1);
    EXPECT_LT(weightless->GetGlobalPosition().y, 10.0f);
    EXPECT_TRUE(frozen->ReadBodyFlag(SDK_BF_FROZEN_POS_Y));
}

TEST_F(SdkSceneTest, SlowBodiesSleepAfterTheirWakeCounter) {
    AddSdkBox(Vector(0, -1, 0), Vector(10, 1, 10), 0.0f);
    SdkActor* box = AddSdkBox(Vector(0, 0.5f, 0), Vector(0.5f, 0.5f, 0.5f), 1.0f);
    int32 steps = 0;
    while (!box->IsSleeping() && steps < 90) {
        StepSdk(1);
        ++steps;
    }
    ASSERT_TRUE(box->IsSleeping()) << "a resting box sleeps";
    EXPECT_GE(steps * kSdkStep, 0.4f - 1e-4f) << "not before its 0.4 s wake counter ran out";
    EXPECT_LE(steps * kSdkStep, 1.0f);

    // WakeUp(c) keeps it awake for c seconds of rest.
    box->WakeUp(2.0f);
    EXPECT_FALSE(box->IsSleeping());
    StepSdk(55);  // 1.83 s
    EXPECT_FALSE(box->IsSleeping());
    StepSdk(30);
    EXPECT_TRUE(box->IsSleeping());

    // A push without waking leaves a sleeper alone; with waking it moves.
    box->AddForce(Vector(0, 30, 0), SDK_VELOCITY_CHANGE, false);
    StepSdk(1);
    EXPECT_TRUE(box->IsSleeping());
    box->AddForce(Vector(0, 30, 0), SDK_VELOCITY_CHANGE, true);
    StepSdk(1);
    EXPECT_FALSE(box->IsSleeping());
    EXPECT_GT(box->GetGlobalPosition().y, 0.6f);

    // PutToSleep acts at once and stops the body.
    box->PutToSleep();
    EXPECT_TRUE(box->IsSleeping());
    EXPECT_EQ(box->GetLinearVelocity().y, 0.0f);
}

TEST_F(SdkSceneTest, TheProgramsGroupMatrixDecidesWhatCollides) {
    ConfigureSceneCollision(*mScene);
    struct GroupCase {
        uint16 a, b;
        bool collide;
    };
    const GroupCase cases[] = {{9, 9, true}, {10, 10, false}, {4, 5, false}, {3, 4, true}, {1, 2, false},
                               {0, 0, true}, {23, 23, false}, {2, 23, true}};
    float x = 0.0f;
    std::vector<SdkActor*> fallers;
    for (const GroupCase& c : cases) {
        EXPECT_EQ(mScene->GetGroupCollisionFlag(c.a, c.b), c.collide) << c.a << "," << c.b;
        EXPECT_EQ(mScene->GetGroupCollisionFlag(c.b, c.a), c.collide) << c.b << "," << c.a;
        AddSdkBox(Vector(x, 0, 0), Vector(1, 0.5f, 1), 0.0f, c.a);
        fallers.push_back(AddSdkSphere(Vector(x, 1.5f, 0), 0.5f, 1.0f, c.b));
        x += 10.0f;
    }
    StepSdk(30);
    for (size_t i = 0; i < fallers.size(); ++i) {
        const float y = fallers[i]->GetGlobalPosition().y;
        if (cases[i].collide)
            EXPECT_NEAR(y, 1.0f, 0.05f) << "groups " << cases[i].a << "," << cases[i].b << " rest on each other";
        else
            EXPECT_LT(y, -1.0f) << "groups " << cases[i].a << "," << cases[i].b << " pass through";
    }
    EXPECT_EQ(mScene->GetActorGroupPairFlags(1, 0), kReportedPairFlags);
    EXPECT_EQ(mScene->GetActorGroupPairFlags(1, 1), kReportedPairFlags);
    EXPECT_EQ(mScene->GetActorGroupPairFlags(2, 1), 0u);
}

TEST_F(SdkSceneTest, ShapeFlagsAndIgnoredPairsStopCollisionAtTheNextStep) {
    SdkActor* floor = AddSdkBox(Vector(0, -0.5f, 0), Vector(5, 0.5f, 5), 0.0f);
    SdkActor* ball = AddSdkSphere(Vector(0, 0.5f, 0), 0.5f, 1.0f);
    StepSdk(10);
    ASSERT_NEAR(ball->GetGlobalPosition().y, 0.5f, 0.05f);
    // Resting contacts must not outlive the flag that forbids them.
    ball->GetShape(0)->SetFlags(SDK_SF_DISABLE_COLLISION);
    StepSdk(10);
    EXPECT_LT(ball->GetGlobalPosition().y, 0.0f);
    EXPECT_EQ(ball->GetShape(0)->GetFlags(), uint32(SDK_SF_DISABLE_COLLISION));

    SdkActor* second = AddSdkSphere(Vector(3, 0.5f, 0), 0.5f, 1.0f);
    second->SetGroup(3);
    floor->SetGroup(4);
    mScene->SetActorGroupPairFlags(3, 4, SDK_IGNORE_PAIR);
    StepSdk(10);
    EXPECT_LT(second->GetGlobalPosition().y, 0.0f);
}

TEST_F(SdkSceneTest, StackedBoxesSettleAsleepAndRunsAreBitIdentical) {
    auto runStack = [&](bool threaded, std::vector<float>& poses) {
        Close();
        Open(Vector(0, -20, 0));
        AddSdkBox(Vector(0, -1, 0), Vector(10, 1, 10), 0.0f);
        std::vector<SdkActor*> boxes;
        for (int32 i = 0; i < 10; ++i) boxes.push_back(AddSdkBox(Vector(0, 0.5f + float(i), 0), Vector(0.5f, 0.5f, 0.5f), 1.0f));
        for (int32 step = 0; step < 300; ++step) {
            mScene->Simulate(kSdkStep);
            if (threaded) {
                Thread thread;
                thread.Start([](void* scene) -> uint32 {
                    static_cast<SdkScene*>(scene)->FlushStream();
                    return 0;
                }, "SdkStackStep", mScene, 0x50000, Thread::kPriorityNormal, 0);
                // The main thread reads the last collection meanwhile.
                float sum = 0.0f;
                for (SdkActor* box : boxes)
                    sum += box->GetGlobalPosition().y + box->GetLinearVelocity().y + (box->IsSleeping() ? 1.0f : 0.0f);
                SdkSceneStats stats;
                mScene->GetStats(stats);
                SdkActor* moved[16] = {};
                EXPECT_LE(mScene->GetActiveTransforms(moved, 16), 10u);
                EXPECT_TRUE(std::isfinite(sum));
                thread.Join();
            }
            ASSERT_TRUE(mScene->FetchResults(true));
        }
        poses.clear();
        for (SdkActor* box : boxes) {
            EXPECT_TRUE(box->IsSleeping()) << "box " << poses.size() / 7 << " still awake after 10 s";
            const Vector p = box->GetGlobalPosition();
            const Quaternion q = box->GetGlobalOrientation();
            poses.insert(poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        EXPECT_NEAR(boxes.back()->GetGlobalPosition().y, 9.5f, 0.1f) << "the stack stands";
    };
    std::vector<float> first, second, serial;
    runStack(true, first);
    runStack(true, second);
    runStack(false, serial);
    ASSERT_EQ(first.size(), 70u);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(first.data(), serial.data(), first.size() * sizeof(float)), 0);
}

// While a simulation runs reads answer the last collected state and writes
// wait for the hand-over, in their order.
TEST_F(SdkSceneTest, DuringASimulationReadsUseTheSnapshotAndWritesWait) {
    SdkActor* ball = AddSdkSphere(Vector(0, 10, 0), 0.5f, 1.0f);
    ball->RaiseBodyFlag(SDK_BF_DISABLE_GRAVITY);
    mScene->Simulate(kSdkStep);
    EXPECT_TRUE(mScene->IsSimulating());
    ball->SetLinearVelocity(Vector(3, 0, 0));
    ball->AddForce(Vector(0, 0, 6), SDK_VELOCITY_CHANGE, true);
    SdkActor* late = AddSdkSphere(Vector(5, 10, 0), 0.5f, 1.0f);
    EXPECT_EQ(ball->GetLinearVelocity().x, 0.0f) << "the write waits";
    EXPECT_EQ(mScene->GetActorCount(), 1u) << "the new actor joins at the hand-over";
    mScene->FlushStream();
    EXPECT_EQ(ball->GetGlobalPosition().x, 0.0f) << "reads keep the snapshot until the fetch";
    ASSERT_TRUE(mScene->FetchResults(true));
    EXPECT_FALSE(mScene->IsSimulating());
    EXPECT_EQ(ball->GetGlobalPosition().x, 0.0f) << "the writes did not act in the simulation under way";
    EXPECT_FLOAT_EQ(ball->GetLinearVelocity().x, 3.0f);
    EXPECT_FLOAT_EQ(ball->GetLinearVelocity().z, 6.0f);
    EXPECT_EQ(mScene->GetActorCount(), 2u);
    EXPECT_EQ(late->GetGlobalPosition().y, 10.0f);
    EXPECT_FALSE(mScene->FetchResults(true)) << "nothing more to collect";

    SdkActor* active[4] = {};
    StepSdk(1);
    EXPECT_EQ(mScene->GetActiveTransforms(active, 4), 2u) << "both moved";
    EXPECT_FLOAT_EQ(ball->GetGlobalPosition().x, 3.0f * kSdkStep);

    // A release during the simulation waits too.
    mScene->Simulate(kSdkStep);
    mScene->ReleaseActor(*late);
    EXPECT_EQ(mScene->GetActorCount(), 2u);
    mScene->FlushStream();
    mScene->FetchResults(true);
    EXPECT_EQ(mScene->GetActorCount(), 1u);
}

TEST_F(SdkSceneTest, MaterialsCombineByTheLargerMode) {
    SdkMaterialDesc slippery;
    slippery.dynamicFriction = 0.0f;
    slippery.staticFriction = 0.0f;
    slippery.frictionCombineMode = SDK_CM_MIN;
    SdkMaterial* ice = mScene->CreateMaterial(slippery);
    ASSERT_NE(ice, nullptr);
    EXPECT_EQ(ice->GetMaterialIndex(), 1);
    EXPECT_EQ(mScene->GetMaterialFromIndex(0)->GetMaterialIndex(), 0) << "the default material";
    SdkMaterialDesc rough;
    rough.dynamicFriction = 1.0f;
    rough.staticFriction = 1.0f;
    mScene->GetMaterialFromIndex(0)->LoadFromDesc(rough);

    // A box sliding on a rough floor stops; on ice (min of 1 and 0) it keeps going.
    AddSdkBox(Vector(0, -1, 0), Vector(50, 1, 50), 0.0f);
    SdkActor* braked = AddSdkBox(Vector(0, 0.5f, 0), Vector(0.5f, 0.5f, 0.5f), 1.0f);
    SdkShapeDesc shape;
    shape.type = SDK_SHAPE_BOX;
    shape.dimensions = Vector(0.5f, 0.5f, 0.5f);
    shape.materialIndex = ice->GetMaterialIndex();
    SdkActor* sliding = AddSdkActor(shape, Vector(0, 0.5f, 5), 1.0f);
    braked->SetLinearVelocity(Vector(5, 0, 0));
    sliding->SetLinearVelocity(Vector(5, 0, 0));
    StepSdk(30);
    EXPECT_LT(braked->GetGlobalPosition().x, 2.0f);
    EXPECT_GT(sliding->GetGlobalPosition().x, 4.5f);
}

TEST_F(SdkSceneTest, InvalidDescriptionsAreRefused) {
    SdkActorDesc noShapes;
    SdkBodyDesc body;
    noShapes.body = &body;
    EXPECT_EQ(mScene->CreateActor(noShapes), nullptr) << "a body needs mass";
    body.mass = 1.0f;
    EXPECT_NE(mScene->CreateActor(noShapes), nullptr) << "a body of given mass needs no shape";

    SdkActorDesc badShape;
    SdkShapeDesc sphere;
    sphere.type = SDK_SHAPE_SPHERE;
    sphere.radius = -1.0f;
    badShape.shapes.PushBack(sphere);
    EXPECT_EQ(mScene->CreateActor(badShape), nullptr);

    SdkActorDesc movingPlane;
    SdkShapeDesc plane;
    plane.type = SDK_SHAPE_PLANE;
    movingPlane.shapes.PushBack(plane);
    movingPlane.body = &body;
    EXPECT_EQ(mScene->CreateActor(movingPlane), nullptr) << "planes are static";
    movingPlane.body = nullptr;
    EXPECT_NE(mScene->CreateActor(movingPlane), nullptr);

    SdkActorDesc nan;
    nan.globalPosition = Vector(NAN, 0, 0);
    nan.shapes.PushBack(plane);
    EXPECT_EQ(mScene->CreateActor(nan), nullptr);

    SdkSceneDesc scene;
    scene.maxTimestep = 0.0f;
    EXPECT_EQ(mSdk->CreateScene(scene), nullptr);
    EXPECT_FALSE(mSdk->SetParameter(0, 1.0f));
    EXPECT_TRUE(mSdk->SetParameter(SDK_PARAM_SKIN_WIDTH, 0.005f));
    EXPECT_FLOAT_EQ(mSdk->GetParameter(SDK_PARAM_SKIN_WIDTH), 0.005f);
}

TEST_F(SdkSceneTest, RaysFindTheClosestShapeTheyMayHit) {
    AddSdkBox(Vector(0, 0, 10), Vector(1, 1, 1), 0.0f);
    SdkActor* near = AddSdkBox(Vector(0, 0, 5), Vector(1, 1, 1), 0.0f);
    SdkRaycastHit hit;
    ASSERT_TRUE(mScene->RaycastClosestShape(Vector(0, 0, 0), Vector(0, 0, 1), 100.0f, 0, hit));
    EXPECT_EQ(&hit.shape->GetActor(), near);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    near->GetShape(0)->SetFlags(SDK_SF_DISABLE_RAYCASTING);
    ASSERT_TRUE(mScene->RaycastClosestShape(Vector(0, 0, 0), Vector(0, 0, 1), 100.0f, 0, hit));
    EXPECT_NEAR(hit.distance, 9.0f, 1e-4f);
    EXPECT_FALSE(mScene->RaycastClosestShape(Vector(0, 0, 0), Vector(0, 0, 1), 5.0f, 0, hit));
}

TEST(SdkCreation, WrongVersionsAndDescriptionsGiveTheirErrors) {
    CountingSdkAllocator allocator;
    int32 error = -1;
    EXPECT_EQ(CreateBulletPhysicsSdk(0x02070000, &allocator, nullptr, SdkPhysicsDesc{}, &error), nullptr);
    EXPECT_EQ(error, SDK_CREATE_WRONG_VERSION);
    SdkPhysicsDesc bad;
    bad.hwPageSize = 3;
    EXPECT_EQ(CreateBulletPhysicsSdk(kPhysicsSdkVersion, &allocator, nullptr, bad, &error), nullptr);
    EXPECT_EQ(error, SDK_CREATE_DESCRIPTOR_INVALID);
    EXPECT_EQ(allocator.GetTotal(), 0);
}

TEST(SdkMemory, TheCountingAllocatorCountsSizePlusItsHeader) {
    CountingSdkAllocator allocator;
    void* typed = allocator.Malloc(100, 7);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(typed) % 16, 0u);
    EXPECT_EQ(allocator.GetCounter(7), 108);
    allocator.Free(typed);
    EXPECT_EQ(allocator.GetCounter(7), 0);

    void* untyped = allocator.Malloc(100);
    EXPECT_EQ(allocator.GetCounter(SDK_MEMORY_LAST), 108);
    std::memset(untyped, 0x5A, 100);
    void* grown = allocator.Realloc(untyped, 300);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 16, 0u);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[99], 0x5A);
    EXPECT_EQ(allocator.GetCounter(SDK_MEMORY_LAST), 308);
    allocator.Free(grown);
    void* outOfRange = allocator.Malloc(10, 777);
    EXPECT_EQ(allocator.GetCounter(SDK_MEMORY_LAST), 18) << "an unknown type counts as the last";
    allocator.Free(outOfRange);
    EXPECT_EQ(allocator.GetTotal(), 0);
    allocator.Free(nullptr);

    EXPECT_STREQ(GetSdkMemoryTypeName(0), "NX_MEMORY_PERSISTENT");
    EXPECT_STREQ(GetSdkMemoryTypeName(1), "NX_MEMORY_TEMP");
    EXPECT_STREQ(GetSdkMemoryTypeName(499), "NX_MEMORY_LAST");
    EXPECT_STREQ(GetSdkMemoryTypeName(498), "Unknown");
    EXPECT_STREQ(GetSdkMemoryTypeName(-1), "Unknown");
}

namespace {

struct SdkContactRecorder : SdkContactReport {
    void OnContactNotify(SdkContactPair& pair, uint32 events) override {
        mEvents.push_back(events);
        mLastForce = pair.sumNormalForce;
    }
    std::vector<uint32> mEvents;
    Vector mLastForce;
};

}  // namespace

TEST_F(SdkSceneTest, ReportedPairsHearStartTouchAndEndOfTheirContacts) {
    ConfigureSceneCollision(*mScene);
    SdkContactRecorder recorder;
    mScene->SetUserContactReport(&recorder);
    SdkActor* floor = AddSdkBox(Vector(0, -0.5f, 0), Vector(5, 0.5f, 5), 0.0f);
    SdkActor* ball = AddSdkSphere(Vector(0, 0.5f, 0), 0.5f, 1.0f);
    SdkActor* quiet = AddSdkSphere(Vector(3, 0.5f, 0), 0.5f, 1.0f);
    floor->SetGroup(0);
    ball->SetGroup(1);
    quiet->SetGroup(2);  // (0, 2) reports nothing
    StepSdk(1);
    ASSERT_EQ(recorder.mEvents.size(), 1u);
    EXPECT_EQ(recorder.mEvents[0], uint32(SDK_NOTIFY_ON_START_TOUCH | SDK_NOTIFY_ON_TOUCH));
    StepSdk(10);
    ASSERT_EQ(recorder.mEvents.size(), 11u);
    EXPECT_EQ(recorder.mEvents.back(), uint32(SDK_NOTIFY_ON_TOUCH));
    const Vector f = recorder.mLastForce;
    EXPECT_NEAR(std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z), 20.0f, 1.0f) << "the weight of 1 kg under 20 m/s2";
    ball->SetGlobalPose(Vector(0, 5, 0), Quaternion());
    StepSdk(1);
    ASSERT_EQ(recorder.mEvents.size(), 12u);
    EXPECT_EQ(recorder.mEvents.back(), uint32(SDK_NOTIFY_ON_END_TOUCH));
    StepSdk(1);
    EXPECT_EQ(recorder.mEvents.size(), 12u);
    mScene->SetUserContactReport(nullptr);

    // The figures of the last collection, also while the next one runs.
    SdkSceneStats stats;
    mScene->Simulate(kSdkStep);
    mScene->GetStats(stats);
    EXPECT_EQ(stats.actors, 3u);
    EXPECT_EQ(stats.dynamicActors, 2u);
    EXPECT_EQ(stats.shapes, 3u);
    EXPECT_GE(stats.contacts, 1u) << "the quiet ball rests on the floor";
    mScene->FlushStream();
    mScene->FetchResults(true);
}

// Writes that wait for the hand-over and name an actor released before them,
// and a scene released in the middle of a simulation, leave nothing behind
// (the fixture checks every block came back).
TEST_F(SdkSceneTest, WaitingWritesOfReleasedActorsAndScenesAreDropped) {
    SdkActor* ball = AddSdkSphere(Vector(0, 10, 0), 0.5f, 1.0f);
    SdkActor* kept = AddSdkSphere(Vector(5, 10, 0), 0.5f, 1.0f);
    mScene->Simulate(kSdkStep);
    mScene->ReleaseActor(*ball);
    ball->AddForce(Vector(1, 0, 0), SDK_IMPULSE, true);
    SdkShapeDesc extra;
    extra.type = SDK_SHAPE_SPHERE;
    extra.radius = 0.25f;
    EXPECT_NE(ball->CreateShape(extra), nullptr);
    kept->SetLinearVelocity(Vector(2, 0, 0));
    mScene->FlushStream();
    ASSERT_TRUE(mScene->FetchResults(true));
    EXPECT_EQ(mScene->GetActorCount(), 1u);
    EXPECT_FLOAT_EQ(kept->GetLinearVelocity().x, 2.0f) << "the other writes still apply";

    mScene->Simulate(kSdkStep);
    AddSdkSphere(Vector(0, 20, 0), 0.5f, 1.0f)->CreateShape(extra);
    kept->AddForce(Vector(0, 1, 0), SDK_FORCE, true);
    mSdk->ReleaseScene(*mScene);
    mScene = nullptr;
}

namespace {

// The sleep and wake reports of a scene.
class RecordingSceneNotify : public SdkSceneNotify {
public:
    void OnWake(SdkActor** actors, uint32 count) override { mWoken.insert(mWoken.end(), actors, actors + count); }
    void OnSleep(SdkActor** actors, uint32 count) override { mSlept.insert(mSlept.end(), actors, actors + count); }
    std::vector<SdkActor*> mWoken, mSlept;
};

}  // namespace

// The step prepares the next snapshot beside the one being read; the
// collection makes it the one read. Bodies the step does not refresh keep
// what the main thread gave them, whichever snapshot is read.
TEST_F(SdkSceneTest, TheStepPreparesTheNextSnapshotAndTheCollectionShowsIt) {
    AddSdkBox(Vector(0, -1, 0), Vector(10, 1, 10), 0.0f);
    SdkActor* wall = AddSdkBox(Vector(30, 0, 0), Vector(1, 1, 1), 0.0f);
    SdkActor* ball = AddSdkSphere(Vector(0, 10, 0), 0.5f, 1.0f);
    wall->SetGlobalPose(Vector(40, 0, 0), Quaternion(0, 0, 0, 1));

    mScene->Simulate(kSdkStep);
    mScene->FlushStream();
    EXPECT_EQ(ball->GetGlobalPosition().y, 10.0f) << "stepped, not yet collected";
    EXPECT_EQ(ball->GetLinearVelocity().y, 0.0f);
    SdkActor* active[4] = {};
    EXPECT_EQ(mScene->GetActiveTransforms(active, 4), 0u);
    ASSERT_TRUE(mScene->FetchResults(true));
    const float afterOne = ball->GetGlobalPosition().y;
    EXPECT_LT(afterOne, 10.0f);
    EXPECT_LT(ball->GetLinearVelocity().y, 0.0f);
    ASSERT_EQ(mScene->GetActiveTransforms(active, 4), 1u);
    EXPECT_EQ(active[0], ball);

    for (int32 i = 0; i < 3; ++i) {
        StepSdk(1);
        EXPECT_EQ(wall->GetGlobalPosition().x, 40.0f) << "collection " << i;
    }
    EXPECT_LT(ball->GetGlobalPosition().y, afterOne);

    // A write at the hand-over shows in whichever snapshot comes next.
    ball->SetGlobalPose(Vector(0, 5, 0), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(ball->GetGlobalPosition().y, 5.0f);
    StepSdk(1);
    EXPECT_LT(ball->GetGlobalPosition().y, 5.0f);
    EXPECT_GT(ball->GetGlobalPosition().y, 4.5f);
}

// An actor that falls asleep in a step and is released by a write waiting
// for that step's collection is not named by the sleep report.
TEST_F(SdkSceneTest, TheSleepReportLeavesOutActorsReleasedAtTheHandOver) {
    RecordingSceneNotify notify;
    auto build = [&]() {
        mScene->SetUserNotify(&notify);
        AddSdkBox(Vector(0, -1, 0), Vector(10, 1, 10), 0.0f);
        return AddSdkBox(Vector(0, 0.5f, 0), Vector(0.5f, 0.5f, 0.5f), 1.0f);
    };
    SdkActor* box = build();
    int32 steps = 0;
    while (!box->IsSleeping() && steps < 90) {
        StepSdk(1);
        ++steps;
    }
    ASSERT_TRUE(box->IsSleeping());
    ASSERT_EQ(notify.mSlept.size(), 1u);
    EXPECT_EQ(notify.mSlept[0], box) << "the report of the step it fell asleep in";

    // The same run again; the actor is released during its last step.
    Close();
    Open(Vector(0, -20, 0));
    notify = RecordingSceneNotify();
    box = build();
    StepSdk(steps - 1);
    ASSERT_FALSE(box->IsSleeping());
    mScene->Simulate(kSdkStep);
    mScene->ReleaseActor(*box);
    mScene->FlushStream();
    ASSERT_TRUE(mScene->FetchResults(true));
    EXPECT_EQ(mScene->GetActorCount(), 1u);
    EXPECT_TRUE(notify.mSlept.empty()) << "a released actor is reported to nobody";
    SdkActor* active[4] = {};
    EXPECT_EQ(mScene->GetActiveTransforms(active, 4), 0u);
}

// The visualisation's lines follow the SDK's switches, are drawn only for
// actors with a visualised shape, and stop when the scale is 0.
TEST_F(SdkSceneTest, VisualisationLinesFollowTheSwitchesAndTheShapeFlag) {
    AddSdkBox(Vector(0, -1, 0), Vector(10, 1, 10), 0.0f);
    SdkActor* box = AddSdkBox(Vector(0, 0.5f, 0), Vector(0.5f, 0.5f, 0.5f), 1.0f);
    StepSdk(10);  // resting on the floor: contacts exist
    struct LineCase {
        const char* name;
        int32 parameter;
        uint32 lines;  // 0: some lines (their count is Bullet's)
    };
    const LineCase cases[] = {
        {"world axes", SDK_PARAM_VISUALIZE_WORLD_AXES, 3},
        {"actor axes, both actors", SDK_PARAM_VISUALIZE_ACTOR_AXES, 6},
        {"body axes, the dynamic one", SDK_PARAM_VISUALIZE_BODY_AXES, 3},
        {"linear velocity", SDK_PARAM_VISUALIZE_BODY_LIN_VELOCITY, 1},
        {"collision axes", SDK_PARAM_VISUALIZE_COLLISION_AXES, 6},
        {"bounding boxes", SDK_PARAM_VISUALIZE_COLLISION_AABBS, 24},
        {"collision shapes", SDK_PARAM_VISUALIZE_COLLISION_SHAPES, 0},
        {"contact points", SDK_PARAM_VISUALIZE_CONTACT_POINT, 0},
        {"contact normals", SDK_PARAM_VISUALIZE_CONTACT_NORMAL, 0},
    };
    const SdkDebugLine* lines = nullptr;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        mSdk->SetParameter(c.parameter, 1.0f);
        StepSdk(1);
        EXPECT_EQ(mScene->GetDebugLines(&lines), 0u) << "nothing while the scale is 0";
        mSdk->SetParameter(SDK_PARAM_VISUALIZATION_SCALE, 1.0f);
        StepSdk(1);
        const uint32 count = mScene->GetDebugLines(&lines);
        if (c.lines)
            EXPECT_EQ(count, c.lines);
        else
            EXPECT_GT(count, 0u);
        mSdk->SetParameter(c.parameter, 0.0f);
        mSdk->SetParameter(SDK_PARAM_VISUALIZATION_SCALE, 0.0f);
    }

    // The box's bounding box, and no lines of an actor whose shapes are not visualised.
    mSdk->SetParameter(SDK_PARAM_VISUALIZATION_SCALE, 1.0f);
    mSdk->SetParameter(SDK_PARAM_VISUALIZE_COLLISION_AABBS, 1.0f);
    mScene->GetActor(0)->GetShape(0)->SetFlags(0);
    StepSdk(1);
    ASSERT_EQ(mScene->GetDebugLines(&lines), 12u);
    float lowest = 1e9f, highest = -1e9f;
    for (uint32 i = 0; i < 12; ++i) {
        lowest = std::min({lowest, lines[i].p0.y, lines[i].p1.y});
        highest = std::max({highest, lines[i].p0.y, lines[i].p1.y});
    }
    EXPECT_NEAR(lowest, box->GetGlobalPosition().y - 0.5f, 0.05f);
    EXPECT_NEAR(highest, box->GetGlobalPosition().y + 0.5f, 0.05f);
    EXPECT_EQ(lines[0].color, 0xFF00FFFFu);
    mSdk->SetParameter(SDK_PARAM_VISUALIZATION_SCALE, 0.0f);
    mSdk->SetParameter(SDK_PARAM_VISUALIZE_COLLISION_AABBS, 0.0f);
}
