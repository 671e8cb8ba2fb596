// The physics SDK layer against Bullet used by hand, on the same bodies:
//   - LayerStep: 500 boxes and capsules falling onto a floor and piling up,
//     simulated and collected through the layer (Simulate, FlushStream,
//     FetchResults, which refreshes every body's snapshot);
//   - HandBuiltStep: the same bodies in a Bullet world built by hand, stepped
//     with the same solver passes and every body's transform read back.
//   Target: LayerStep at most 1.2 times HandBuiltStep per step.
//   - OverlappedStep: the wrapper's hand-over (WaitForResults, then
//     StartSimulation) on the main thread while the scene simulates on its
//     thread during a 20 ms frame, against the same scene simulated and
//     collected on the main thread. Target: main_over_simulation, the main
//     thread's own (CPU) time per hand-over over the simulation's, at most
//     0.1. The wall-clock medians are given beside it: on a loaded machine
//     they also hold the time the main thread waits to be scheduled again
//     after waking the simulation thread.
// Each measured run starts from the same fresh scene and runs 60 steps.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "physics/PhysXSdk.h"
#include "physics/sdk/PhysicsSdk.h"
#include "physics/sdk/SdkMemory.h"
#include "physics/sdk/bullet/BulletSdk.h"

namespace {

constexpr int32 kBodies = 500;
constexpr int32 kSteps = 60;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kSolverPasses = 40;  // what the layer runs for bodies asking less

// Body i: a box (even) or a capsule (odd), on a 10 x 10 grid, five layers high.
Vector BenchBodyPosition(int32 i) {
    return Vector(float(i % 10) * 1.5f - 7.0f, 1.0f + float(i / 100) * 1.5f, float((i / 10) % 10) * 1.5f - 7.0f);
}

void FillLayerScene(SdkScene& scene) {
    SdkActorDesc floor;
    SdkShapeDesc ground;
    ground.dimensions = Vector(50, 1, 50);
    floor.shapes.PushBack(ground);
    floor.globalPosition = Vector(0, -1, 0);
    scene.CreateActor(floor);
    for (int32 i = 0; i < kBodies; ++i) {
        SdkActorDesc desc;
        SdkShapeDesc shape;
        if (i % 2 == 0) {
            shape.type = SDK_SHAPE_BOX;
            shape.dimensions = Vector(0.4f, 0.4f, 0.4f);
        } else {
            shape.type = SDK_SHAPE_CAPSULE;
            shape.radius = 0.3f;
            shape.height = 0.5f;
        }
        desc.shapes.PushBack(shape);
        SdkBodyDesc body;
        body.mass = 1.0f;
        desc.body = &body;
        desc.globalPosition = BenchBodyPosition(i);
        scene.CreateActor(desc);
    }
}

SdkSceneDesc BenchSceneDesc() {
    SdkSceneDesc desc;
    desc.gravity = Vector(0, -20, 0);
    desc.maxTimestep = kStep;
    desc.maxIterations = 1;
    desc.timingMethod = SDK_TIMESTEP_VARIABLE;
    return desc;
}

void LayerStep(benchmark::State& state) {
    PlainSdkAllocator allocator;
    int32 error = 0;
    SdkPhysics* sdk = CreateBulletPhysicsSdk(kPhysicsSdkVersion, &allocator, nullptr, SdkPhysicsDesc{}, &error);
    for (auto _ : state) {
        state.PauseTiming();
        SdkScene* scene = sdk->CreateScene(BenchSceneDesc());
        FillLayerScene(*scene);
        state.ResumeTiming();
        for (int32 s = 0; s < kSteps; ++s) {
            scene->Simulate(kStep);
            scene->FlushStream();
            scene->FetchResults(true);
        }
        state.PauseTiming();
        sdk->ReleaseScene(*scene);
        state.ResumeTiming();
    }
    sdk->Release();
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(LayerStep)->Unit(benchmark::kMillisecond);

void HandBuiltStep(benchmark::State& state) {
    const btScalar oldDeactivation = gDeactivationTime;
    gDeactivationTime = 0.4f;
    for (auto _ : state) {
        state.PauseTiming();
        btDefaultCollisionConfiguration config;
        btCollisionDispatcher dispatcher(&config);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
        world.setGravity(btVector3(0, -20, 0));
        world.getSolverInfo().m_numIterations = kSolverPasses;
        std::vector<btCollisionShape*> shapes;
        std::vector<btRigidBody*> bodies;
        std::vector<btDefaultMotionState*> motions;
        auto add = [&](btCollisionShape* shape, float mass, const btVector3& at) {
            btVector3 inertia(0, 0, 0);
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            motions.push_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), at)));
            btRigidBody* body = new btRigidBody(mass, motions.back(), shape, inertia);
            body->setFriction(0.5f);
            body->setDamping(1.0f - std::exp(0.0f), 1.0f - std::exp(-0.05f));
            body->setSleepingThresholds(0.15f, 0.14f);
            world.addRigidBody(body);
            shapes.push_back(shape);
            bodies.push_back(body);
        };
        add(new btBoxShape(btVector3(50, 1, 50)), 0.0f, btVector3(0, -1, 0));
        for (int32 i = 0; i < kBodies; ++i) {
            const Vector p = BenchBodyPosition(i);
            btCollisionShape* shape = i % 2 == 0 ? static_cast<btCollisionShape*>(new btBoxShape(btVector3(0.4f, 0.4f, 0.4f)))
                                                 : new btCapsuleShape(0.3f, 0.5f);
            add(shape, 1.0f, btVector3(p.x, p.y, p.z));
        }
        std::vector<btTransform> read(bodies.size());
        state.ResumeTiming();
        for (int32 s = 0; s < kSteps; ++s) {
            world.stepSimulation(kStep, 0);
            for (size_t b = 0; b < bodies.size(); ++b) read[b] = bodies[b]->getWorldTransform();
            benchmark::DoNotOptimize(read.data());
        }
        state.PauseTiming();
        for (btRigidBody* body : bodies) {
            world.removeRigidBody(body);
            delete body;
        }
        for (btDefaultMotionState* motion : motions) delete motion;
        for (btCollisionShape* shape : shapes) delete shape;
        state.ResumeTiming();
    }
    gDeactivationTime = oldDeactivation;
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(HandBuiltStep)->Unit(benchmark::kMillisecond);

// The calling thread's CPU time, in seconds.
double BenchThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

double BenchMedian(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void OverlappedStep(benchmark::State& state) {
    if (!PhysicsStartup()) {
        state.SkipWithError("the physics SDK did not start");
        return;
    }
    PhysXSdk* sdk = PhysXSdk::Get();
    double mainCpu = 0.0, simulationCpu = 0.0;
    std::vector<double> mainWall, waitWall, simulationWall;
    int64 handOvers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SceneJob* job = nullptr;
        sdk->CreateScene(job, PhysicsSceneTemplate{}, Vector(100, 100, 100));
        FillLayerScene(*job->GetScene());
        // The simulation's own time, on the main thread.
        SceneJob* serial = nullptr;
        sdk->CreateScene(serial, PhysicsSceneTemplate{}, Vector(100, 100, 100));
        FillLayerScene(*serial->GetScene());
        state.ResumeTiming();
        for (int32 s = 0; s < kSteps; ++s) {
            const double c0 = BenchThreadSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            sdk->WaitForResults(*job);
            const auto tw = std::chrono::steady_clock::now();
            sdk->StartSimulation(*job, kStep);
            const auto t1 = std::chrono::steady_clock::now();
            mainCpu += BenchThreadSeconds() - c0;
            waitWall.push_back(std::chrono::duration<double>(tw - t0).count());
            mainWall.push_back(std::chrono::duration<double>(t1 - t0).count());
            // The rest of the frame.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const double c2 = BenchThreadSeconds();
            const auto t2 = std::chrono::steady_clock::now();
            serial->GetScene()->Simulate(kStep);
            serial->GetScene()->FlushStream();
            serial->GetScene()->FetchResults(true);
            const auto t3 = std::chrono::steady_clock::now();
            simulationCpu += BenchThreadSeconds() - c2;
            simulationWall.push_back(std::chrono::duration<double>(t3 - t2).count());
            ++handOvers;
        }
        state.PauseTiming();
        sdk->ReleaseSceneJob(job);
        sdk->ReleaseSceneJob(serial);
        state.ResumeTiming();
    }
    PhysicsShutdown();
    const double steps = handOvers > 0 ? double(handOvers) : 1.0;
    state.counters["main_cpu_ms_per_step"] = 1000.0 * mainCpu / steps;
    state.counters["simulation_cpu_ms_per_step"] = 1000.0 * simulationCpu / steps;
    state.counters["main_over_simulation"] = simulationCpu > 0 ? mainCpu / simulationCpu : 0.0;
    const double simulationMedian = BenchMedian(simulationWall);
    state.counters["main_wall_ms_median"] = 1000.0 * BenchMedian(mainWall);
    state.counters["wait_wall_ms_median"] = 1000.0 * BenchMedian(waitWall);
    state.counters["simulation_wall_ms_median"] = 1000.0 * simulationMedian;
    state.counters["wall_main_over_simulation"] = simulationMedian > 0 ? BenchMedian(mainWall) / simulationMedian : 0.0;
}
BENCHMARK(OverlappedStep)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
