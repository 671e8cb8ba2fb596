#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/Log.h"
#include "physics/PhysXSdk.h"
#include "physics/sdk/support/RecordingSdk.h"

namespace {

// The log lines written while it lives.
class PhysXLogLines {
public:
    PhysXLogLines() { AddLogSink(&Collect, this); }
    ~PhysXLogLines() { RemoveLogSink(&Collect, this); }
    bool Has(const std::string& text) const {
        std::lock_guard<std::mutex> guard(mLock);
        for (const std::string& line : mLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    size_t CountOf(const std::string& text) const {
        std::lock_guard<std::mutex> guard(mLock);
        size_t n = 0;
        for (const std::string& line : mLines) n += line.find(text) != std::string::npos;
        return n;
    }

private:
    static void Collect(void* self, const char* line) {
        auto* lines = static_cast<PhysXLogLines*>(self);
        std::lock_guard<std::mutex> guard(lines->mLock);
        lines->mLines.push_back(line);
    }
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

// Sets a setting for the scope.
class PhysXSettingScope {
public:
    PhysXSettingScope(BoolSetting& setting, bool value) : mSetting(setting), mOld(setting.Get()) { setting.Set(value); }
    ~PhysXSettingScope() { mSetting.Set(mOld); }

private:
    BoolSetting& mSetting;
    bool mOld;
};

const char* const kMissingLibraries =
    "Unable to find the PhysX libraries. The PhysX drivers are not installed correctly.";

}  // namespace

TEST(PhysXSdkStartup, ErrorsAreReportedAndLeaveNothingStarted) {
    struct StartupCase {
        const char* name;
        void (*arrange)(FakeSdkLoader&);
        const char* text;  // null: starts
        bool sdkMade;      // the SDK existed before the failure
    };
    const StartupCase cases[] = {
        {"no NxCharacter", [](FakeSdkLoader& l) { l.mHasCharacter = false; }, kMissingLibraries, false},
        {"no PhysXLoader", [](FakeSdkLoader& l) { l.mHasLoader = false; }, kMissingLibraries, false},
        {"no creation entry", [](FakeSdkLoader& l) { l.mHasCreate = false; }, kMissingLibraries, false},
        {"no allocator entry", [](FakeSdkLoader& l) { l.mHasGetAllocator = false; }, kMissingLibraries, true},
        {"descriptor refused", [](FakeSdkLoader& l) { l.mCreateError = 3; }, "The supplied SDK descriptor is invalid.",
         false},
        {"wrong version", [](FakeSdkLoader& l) { l.mCreateError = 2; },
         "The application supplied a version number that does not match with the libraries.", false},
        {"system path only", [](FakeSdkLoader& l) { l.mInRootFolder = false; }, nullptr, false},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSdkLoader loader;
        c.arrange(loader);
        PhysXLogLines log;
        const bool started = PhysicsStartup(&loader);
        EXPECT_EQ(started, c.text == nullptr);
        if (c.text) {
            EXPECT_TRUE(log.Has(std::string("\"Nvidia PhysX 2.8.4 Error\": ") + c.text));
            EXPECT_EQ(PhysXSdk::Get(), nullptr);
            // An SDK that was made before the failure is released again.
            EXPECT_EQ(loader.mLog.IndexOf("Release") >= 0, c.sdkMade);
        } else {
            ASSERT_NE(PhysXSdk::Get(), nullptr);
            EXPECT_GE(loader.mLog.IndexOf("Load PhysXLoader.dll"), 1) << "the bare name after the root folder";
            EXPECT_EQ(loader.mGivenVersion, kPhysicsSdkVersion);
            // Four parameters, in this order, once started.
            const std::vector<std::string> parameters = loader.mLog.Starting("SetParameter");
            const std::vector<std::string> expected = {"SetParameter 2 0", "SetParameter 1 0.005", "SetParameter 3 1",
                                                       "SetParameter 4 0.01"};
            EXPECT_EQ(parameters, expected);
            EXPECT_EQ(loader.mLog.Starting("NxCreatePhysicsSDK flags").front(), "NxCreatePhysicsSDK flags 3");
            PhysicsShutdown();
            EXPECT_EQ(PhysXSdk::Get(), nullptr);
            EXPECT_GE(loader.mLog.IndexOf("Release"), 0);
            EXPECT_GE(loader.mLog.IndexOf("Free character"), 0);
        }
    }
    EXPECT_STREQ(GetPhysicsSdkErrorText(9), "");
    EXPECT_STREQ(GetPhysicsSdkErrorText(0), "No errors occurred when creating the Physics SDK.");
}

TEST(PhysXSdkStartup, TheBuiltInBackendStartsAndTheDebuggerIsNotThere) {
    PhysXLogLines log;
    ASSERT_TRUE(PhysicsStartup());
    PhysXSdk* sdk = PhysXSdk::Get();
    ASSERT_NE(sdk, nullptr);
    EXPECT_TRUE(sdk->IsStarted());
    EXPECT_FLOAT_EQ(sdk->GetSdk()->GetParameter(SDK_PARAM_SKIN_WIDTH), 0.005f);
    EXPECT_FALSE(sdk->IsFixedStepping());
    EXPECT_EQ(sdk->GetFixedTimeStep(), -1.0f);
    CmdDebugConnectPhysXVRD command;
    command.Execute(ToolMenuContext{});
    command.Execute(ToolMenuContext{});
    EXPECT_EQ(log.CountOf("Phys [Info]: Physics remote debugger not available"), 2u);
    PhysicsShutdown();
    EXPECT_EQ(PhysXSdk::Get(), nullptr);
}

namespace {

// The wrapper on the recording SDK.
class PhysXSdkRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(&mLoader));
        mSdk = PhysXSdk::Get();
    }
    void TearDown() override { PhysicsShutdown(); }

    SceneJob* MakeJob(const Vector& gravity = Vector(0, -9.8f, 0)) {
        PhysicsSceneTemplate sceneTemplate;
        sceneTemplate.gravity = gravity;
        sceneTemplate.notify = &mNotify;
        SceneJob* job = nullptr;
        EXPECT_TRUE(mSdk->CreateScene(job, sceneTemplate, Vector(1000, 1000, 1000)));
        return job;
    }

    struct SilentNotify : SdkSceneNotify {
        void OnWake(SdkActor**, uint32) override {}
        void OnSleep(SdkActor**, uint32) override {}
    } mNotify;
    FakeSdkLoader mLoader;
    PhysXSdk* mSdk = nullptr;
};

}  // namespace

TEST_F(PhysXSdkRecordingTest, ScenesAreMadeWithTheProgramsTimingGravityAndCallbacks) {
    mLoader.mLog.Clear();
    SceneJob* job = MakeJob();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetState(), SceneJob::kIdle);
    EXPECT_TRUE(job->IsThreadRunning());
    const std::vector<std::string> lines = mLoader.mLog.Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "CreateScene 0 -20 0");
    EXPECT_EQ(lines[1], "SetTiming 0.0333333 1 1") << "the 1/30 s step, one iteration, the variable method";
    EXPECT_EQ(lines[2], "NxCreateControllerManager");
    EXPECT_EQ(lines[3], "SetGravity 0 -9.8 0") << "the world's gravity replaces the default";
    EXPECT_GE(mLoader.mLog.IndexOf("SetUserNotify set"), 0);
    EXPECT_GE(mLoader.mLog.IndexOf("SetFilterOps 0 0 0"), 0);
    EXPECT_GE(mLoader.mLog.IndexOf("SetFilterConstant0 00000000 ffffffff ffffffff ffffffff"), 0);
    EXPECT_EQ(mLoader.mLog.Starting("SetActorGroupPairFlags").size(), 2u);
    EXPECT_EQ(PhysXSdk::kSceneTimeStep, 0.033333335f);

    // Two worlds: two scenes; the first to claim the debug render keeps it.
    SceneJob* second = MakeJob();
    EXPECT_EQ(mSdk->GetSceneCount(), 2u);
    EXPECT_EQ(mSdk->SetDebugRenderOwner(*job, true), 0);
    EXPECT_EQ(mSdk->SetDebugRenderOwner(*second, true), 0) << "the holder's index";
    EXPECT_TRUE(mSdk->IsDebugRenderOwner(*job));
    EXPECT_FALSE(mSdk->IsDebugRenderOwner(*second));
    mSdk->SetDebugRenderOwner(*job, false);
    EXPECT_EQ(mSdk->SetDebugRenderOwner(*second, true), 1);

    mSdk->ReleaseSceneJob(job);
    EXPECT_EQ(mSdk->GetSceneCount(), 1u);
    EXPECT_GE(mLoader.mLog.IndexOf("NxReleaseControllerManager"), 0);
}

TEST_F(PhysXSdkRecordingTest, ARefusedSceneGivesNoJob) {
    mLoader.mPhysics.mRefuseScenes = true;
    PhysXLogLines log;
    SceneJob* job = reinterpret_cast<SceneJob*>(1);
    EXPECT_FALSE(mSdk->CreateScene(job, PhysicsSceneTemplate{}, Vector()));
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(mSdk->GetSceneCount(), 0u);
    EXPECT_TRUE(log.Has("The physics SDK refused to create a scene"));
}

TEST_F(PhysXSdkRecordingTest, TheThreadSimulatesBetweenStartAndWait) {
    SceneJob* job = MakeJob();
    auto* scene = static_cast<RecordingSdkScene*>(job->GetScene());
    // dt 0 still hands over, simulates and collects.
    for (float dt : {0.0f, 1.0f / 30.0f}) {
        mLoader.mLog.Clear();
        mSdk->StartSimulation(*job, dt);
        EXPECT_EQ(job->GetState(), SceneJob::kSimulating);
        EXPECT_TRUE(mSdk->IsSimulationPending());
        mSdk->WaitForResults(*job);
        EXPECT_EQ(job->GetState(), SceneJob::kIdle);
        EXPECT_FALSE(mSdk->IsSimulationPending());
        const std::vector<std::string> expected = {RecordedFloats("Simulate", {dt}), "FlushStream", "FetchResults",
                                                   "UpdateControllers"};
        EXPECT_EQ(mLoader.mLog.Lines(), expected);
        EXPECT_NE(scene->mFlushThread, std::this_thread::get_id()) << "simulated on the job's thread";
    }
    EXPECT_EQ(job->GetThreadSimulations(), 2u);
    EXPECT_EQ(mSdk->GetLastSimulatedTime(), 1.0f / 30.0f);

    // The collection runs with every floating-point exception masked, and
    // the caller's mode comes back after it.
    const uint32 before = GetFloatingPointMode();
    ASSERT_EQ(SetFloatingPointMode(FPMODE_TRAP_DIVIDEBYZERO), 0);
    mSdk->StartSimulation(*job, 0.0f);
    mSdk->WaitForResults(*job);
    EXPECT_EQ(scene->mFetchFloatingPointMode, uint32(FPMODE_PRECISION64));
    EXPECT_NE(GetFloatingPointMode() & FPMODE_TRAP_DIVIDEBYZERO, 0u);
    SetFloatingPointMode(before);
}

TEST_F(PhysXSdkRecordingTest, SerialSimulationLeavesTheJobIdle) {
    PhysXSettingScope serial(gPhysicsSerialSimulation, true);
    SceneJob* job = MakeJob();
    auto* scene = static_cast<RecordingSdkScene*>(job->GetScene());
    mLoader.mLog.Clear();
    mSdk->StartSimulation(*job, 0.02f);
    EXPECT_EQ(job->GetState(), SceneJob::kIdle);
    EXPECT_FALSE(mSdk->IsSimulationPending());
    EXPECT_EQ(scene->mFlushThread, std::this_thread::get_id());
    mSdk->WaitForResults(*job);
    const std::vector<std::string> expected = {"Simulate 0.02", "FlushStream", "FetchResults", "UpdateControllers"};
    EXPECT_EQ(mLoader.mLog.Lines(), expected);
    EXPECT_EQ(job->GetThreadSimulations(), 0u);
}

TEST_F(PhysXSdkRecordingTest, ASceneReleasedMidSimulationFinishesItFirst) {
    SceneJob* job = MakeJob();
    mLoader.mLog.Clear();
    mSdk->StartSimulation(*job, 1.0f / 30.0f);
    mSdk->ReleaseSceneJob(job);
    const int32 flush = mLoader.mLog.IndexOf("FlushStream");
    const int32 fetch = mLoader.mLog.IndexOf("FetchResults");
    const int32 released = mLoader.mLog.IndexOf("ReleaseScene");
    ASSERT_GE(flush, 0);
    EXPECT_LT(flush, fetch);
    EXPECT_LT(fetch, released);
    EXPECT_FALSE(mSdk->IsSimulationPending());
    EXPECT_EQ(mSdk->GetSceneCount(), 0u);
}

TEST_F(PhysXSdkRecordingTest, TheCountingAllocatorIsChosenBySetting) {
    PhysicsShutdown();
    PhysXSettingScope counting(gPhysicsUseDebugAllocator, true);
    ASSERT_TRUE(PhysicsStartup(&mLoader));
    mSdk = PhysXSdk::Get();
    EXPECT_NE(dynamic_cast<CountingSdkAllocator*>(mLoader.mGivenAllocator), nullptr);
    void* block = mLoader.mGivenAllocator->Malloc(100, 7);
    SceneJob* job = MakeJob();
    mSdk->StartSimulation(*job, 0.0f);
    EXPECT_EQ(mSdk->GetMemoryRecord(7), 108);
    mSdk->WaitForResults(*job);
    mLoader.mGivenAllocator->Free(block);
}

namespace {

// The wrapper on the Bullet backend.
class PhysXSdkBulletTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup());
        mSdk = PhysXSdk::Get();
        PhysicsSceneTemplate sceneTemplate;
        ASSERT_TRUE(mSdk->CreateScene(mJob, sceneTemplate, Vector(1000, 1000, 1000)));
        mScene = mJob->GetScene();
    }
    void TearDown() override { PhysicsShutdown(); }

    SdkActor* AddBall(const Vector& position) {
        SdkActorDesc desc;
        SdkShapeDesc shape;
        shape.type = SDK_SHAPE_SPHERE;
        shape.radius = 0.5f;
        desc.shapes.PushBack(shape);
        SdkBodyDesc body;
        body.mass = 2.0f;
        body.flags = SDK_BF_DISABLE_GRAVITY;
        desc.body = &body;
        desc.globalPosition = position;
        return mScene->CreateActor(desc);
    }
    void Frame(float dt) {
        mSdk->WaitForResults(*mJob);
        mSdk->StartSimulation(*mJob, dt);
    }

    PhysXSdk* mSdk = nullptr;
    SceneJob* mJob = nullptr;
    SdkScene* mScene = nullptr;
    std::vector<std::vector<float>> mPoses;
};

}  // namespace

// The game adds a force while the scene simulates: it waits for the
// hand-over and acts in the next simulation only.
TEST_F(PhysXSdkBulletTest, AForceAddedBetweenStepsActsOnce) {
    SdkActor* ball = AddBall(Vector());
    const float dt = 1.0f / 30.0f;
    Frame(dt);
    ball->AddForce(Vector(6, 0, 0), SDK_FORCE, true);
    EXPECT_EQ(ball->GetLinearVelocity().x, 0.0f);
    Frame(dt);  // collects the first simulation, starts the one with the force
    EXPECT_EQ(ball->GetLinearVelocity().x, 0.0f) << "not in the simulation that was running";
    Frame(dt);
    const float once = 6.0f / 2.0f * dt;
    EXPECT_FLOAT_EQ(ball->GetLinearVelocity().x, once);
    Frame(dt);
    Frame(dt);
    EXPECT_FLOAT_EQ(ball->GetLinearVelocity().x, once) << "and never again";
    mSdk->WaitForResults(*mJob);
}

TEST_F(PhysXSdkBulletTest, ThreadedAndSerialRunsGiveTheSamePoses) {
    auto run = [&](bool serial) {
        PhysXSettingScope scope(gPhysicsSerialSimulation, serial);
        mSdk->ReleaseSceneJob(mJob);
        ASSERT_TRUE(mSdk->CreateScene(mJob, PhysicsSceneTemplate{}, Vector()));
        mScene = mJob->GetScene();
        SdkActorDesc floor;
        SdkShapeDesc box;
        box.dimensions = Vector(10, 1, 10);
        floor.shapes.PushBack(box);
        floor.globalPosition = Vector(0, -1, 0);
        mScene->CreateActor(floor);
        std::vector<SdkActor*> boxes;
        for (int32 i = 0; i < 10; ++i) {
            SdkActorDesc desc;
            SdkShapeDesc shape;
            shape.dimensions = Vector(0.5f, 0.5f, 0.5f);
            desc.shapes.PushBack(shape);
            SdkBodyDesc body;
            body.mass = 1.0f;
            desc.body = &body;
            desc.globalPosition = Vector(0.01f * float(i), 0.5f + float(i), 0);
            boxes.push_back(mScene->CreateActor(desc));
        }
        for (int32 frame = 0; frame < 300; ++frame) Frame(1.0f / 30.0f);
        mSdk->WaitForResults(*mJob);
        std::vector<float> poses;
        for (SdkActor* b : boxes) {
            EXPECT_TRUE(b->IsSleeping());
            const Vector p = b->GetGlobalPosition();
            poses.insert(poses.end(), {p.x, p.y, p.z});
        }
        mPoses.push_back(poses);
    };
    run(false);
    run(false);
    run(true);
    ASSERT_EQ(mPoses.size(), 3u);
    EXPECT_EQ(std::memcmp(mPoses[0].data(), mPoses[1].data(), mPoses[0].size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(mPoses[0].data(), mPoses[2].data(), mPoses[0].size() * sizeof(float)), 0);
}

TEST(PhysicsSystemFront, TheInstalledSystemStartsTheSdk) {
    PhysicsSystemImpl system;
    SeamScope<PhysicsSystemSeam> scope(&system);
    ASSERT_TRUE(InitPhysics());
    EXPECT_NE(PhysXSdk::Get(), nullptr);
    ShutdownPhysics();
    EXPECT_EQ(PhysXSdk::Get(), nullptr);
}
