// The simulating manager over the physics system on its built-in backend: its
// scene, materials and step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/PhysXMgr.h"
#include "physics/PhysXSdk.h"
#include "physics/PhysicsTypes.h"
#include "physics/descriptors/DebugRenderOptions.h"
#include "physics/descriptors/PhysicsMaterial.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "world/Entity.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gPhysXMgrEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

// Sets a setting for the scope.
class StepSettingScope {
public:
    StepSettingScope(BoolSetting& setting, bool value) : mSetting(setting), mOld(setting.Get()) { setting.Set(value); }
    ~StepSettingScope() { mSetting.Set(mOld); }

private:
    BoolSetting& mSetting;
    bool mOld;
};

// What a step listener saw each time it was ticked: the watched entity's
// position and the scene job's state.
class WatchingStepListener : public PhysicsObject {
public:
    bool WantsUpdate() override { return true; }
    void Update(float dt) override {
        Entity* entity = ObjectCast<Entity>(mWatched.Get());
        mSeenX.push_back(entity ? entity->GetSimPosition().x : -1.0f);
        mJobStates.push_back(mManager && mManager->GetSceneJob() ? mManager->GetSceneJob()->GetState() : -1);
        mTimes.push_back(dt);
    }
    void ResolveAttachments(Array<WeakPtr<Object>>&) override {}
    void DebugDraw(void*) override {}
    WeakPtr<Object> mWatched;
    PhysXMgr* mManager = nullptr;
    std::vector<float> mSeenX;
    std::vector<int32> mJobStates;
    std::vector<float> mTimes;
};

ObjectType* WatchingStepListenerType() {
    return TypeDeclDetail::MakeDescriptor<WatchingStepListener, false>("/Tests/Physics/", "WatchingStepListener",
                                                                       &PhysicsObject::GetTypeDesc);
}

// The program's physics networking in these tests: records what it is handed.
class RecordingPhysicsNetworking : public PhysicsNetworkingBase {
public:
    struct Forwarded {
        Object* entity;
        float x;
        int32 mode;
        int32 kind;
    };
    void ForwardForce(const WeakPtr<Object>& entity, const Vector& value, int32 mode, int32 kind) override {
        sForwarded.push_back({entity.Get(), value.x, mode, kind});
    }
    static inline std::vector<Forwarded> sForwarded;
};

ObjectType* RecordingPhysicsNetworkingType() {
    return TypeDeclDetail::MakeDescriptor<RecordingPhysicsNetworking, false>(
        "/NE/Types/Engine/", "PhysicsNetworking", &PhysicsNetworkingBase::GetTypeDesc);
}

}  // namespace

// A started physics system and a world's manager made from a description.
class PhysXManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup());
        mDesc = NewObject<PhysicsMgrDesc>(PhysicsMgrDesc::GetTypeDesc());
        mDesc->mGravity = Vector(0, -9.81f, 0, 0);
        mDesc->mMaxWorldExtent = Vector(100, 100, 100, 0);
        mManager = MakeManager();
        ASSERT_TRUE(mManager);
    }
    void TearDown() override {
        mManager.Reset();
        PhysicsShutdown();
    }
    SmartPtr<PhysXMgr> MakeManager() {
        SmartPtr<PhysicsMgr> made = CreatePhysicsMgr(mDesc);
        return ObjectCast<PhysXMgr>(made.Get()) ? WeakPtr<PhysXMgr>(made.GetNode()).Lock() : SmartPtr<PhysXMgr>();
    }
    TypeRes MaterialRef(const SmartPtr<PhysicsMaterial>& material) {
        TypeRes ref;
        ref.Bind(material.GetNode(), ObjectTypeRegistry::Get().FindType(String("/NE/Types/Physics/PhysicsMaterial")));
        return ref;
    }

    SmartPtr<PhysicsMgrDesc> mDesc;
    SmartPtr<PhysXMgr> mManager;
};

TEST_F(PhysXManager, DescriptionMakesASceneWithItsGravity) {
    ASSERT_NE(mManager->GetScene(), nullptr);
    Vector gravity;
    mManager->GetGravity(gravity);
    EXPECT_NEAR(gravity.y, -9.81f, 1e-6f);
    EXPECT_EQ(gravity.w, 0.0f);
    EXPECT_EQ(PhysXSdk::Get()->GetSceneCount(), 1u);
    EXPECT_EQ(mManager->GetFixedTimeStep(), -1.0f) << "variable stepping";
    ASSERT_NE(mManager->GetDebugRenderOptions(), nullptr) << "the defaults without a configured instance";

    mManager.Reset();
    EXPECT_EQ(PhysXSdk::Get()->GetSceneCount(), 0u) << "the manager gives its scene back";
}

TEST_F(PhysXManager, WithoutThePhysicsSystemTheWorldGetsNoManager) {
    mManager.Reset();
    PhysicsShutdown();
    EXPECT_FALSE(CreatePhysicsMgr(mDesc)) << "no manager at all, not the null one";
    ASSERT_TRUE(PhysicsStartup());
}

TEST_F(PhysXManager, OneSceneMaterialPerMaterialAndTheNullMaterialIsIndexZero) {
    SdkScene* scene = mManager->GetScene();
    ASSERT_NE(scene, nullptr);
    const uint16 before = scene->GetHighestMaterialIndex();
    SmartPtr<PhysicsMaterial> rubber = NewObject<PhysicsMaterial>(PhysicsMaterial::GetTypeDesc());
    rubber->mStaticFriction = 0.9f;
    rubber->mRestitution = 0.8f;
    const TypeRes ref = MaterialRef(rubber);
    const uint16 index = mManager->GetMaterialIndex(ref);
    EXPECT_EQ(mManager->GetMaterialIndex(ref), index) << "asked twice";
    EXPECT_EQ(scene->GetHighestMaterialIndex(), before + 1) << "one scene material";
    SdkMaterialDesc made;
    ASSERT_NE(scene->GetMaterialFromIndex(index), nullptr);
    scene->GetMaterialFromIndex(index)->SaveToDesc(made);
    EXPECT_NEAR(made.staticFriction, 0.9f, 1e-6f);
    EXPECT_NEAR(made.restitution, 0.8f, 1e-6f);

    EXPECT_EQ(mManager->GetMaterialIndex(TypeRes()), 0u);
    EXPECT_EQ(scene->GetHighestMaterialIndex(), before + 1) << "nothing made for the null material";

    // A second world's scene makes its own.
    SmartPtr<PhysXMgr> other = MakeManager();
    ASSERT_TRUE(other);
    const uint16 otherBefore = other->GetScene()->GetHighestMaterialIndex();
    other->GetMaterialIndex(ref);
    EXPECT_EQ(other->GetScene()->GetHighestMaterialIndex(), otherBefore + 1);
    EXPECT_EQ(MaterialLibrary::Get()->GetEntryCount(), 4u) << "the default's and the rubber's, per scene";
}

TEST_F(PhysXManager, StepHandsTheSceneOverOncePerFrame) {
    SceneJob* job = mManager->GetSceneJob();
    ASSERT_NE(job, nullptr);
    mManager->Simulate(1.0f / 30.0f);
    EXPECT_EQ(job->GetState(), SceneJob::kSimulating) << "overlaps the rest of the frame";
    mManager->Simulate(0.0f);
    EXPECT_EQ(job->GetState(), SceneJob::kSimulating) << "a zero step still collects and starts";
    EXPECT_EQ(mManager->GetLastStep(), 0.0f);
    mManager->FinishFrame();
    EXPECT_EQ(job->GetState(), SceneJob::kIdle);
    EXPECT_EQ(job->GetThreadSimulations(), 2u);
    EXPECT_EQ(mManager->GetStepCount(), 2u);

    StepSettingScope serial(gPhysicsSerialSimulation, true);
    mManager->Simulate(1.0f / 30.0f);
    EXPECT_EQ(job->GetState(), SceneJob::kIdle) << "SerialSimulation leaves the job idle after the step";
}

TEST_F(PhysXManager, ChangeQueuedInOneFrameReachesTheNextFramesProcessStep) {
    SmartPtr<Entity> entity = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<WatchingStepListener> listener = NewObject<WatchingStepListener>(WatchingStepListenerType());
    listener->mWatched = WeakPtr<Object>(entity.GetNode());
    listener->mManager = mManager.Get();
    mManager->AddPhysicsObject(listener);

    mManager->Simulate(0.1f);  // frame n - 1
    mManager->QueueEntityTransform(WeakPtr<Object>(entity.GetNode()), Vector(5, 0, 0, 1), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(entity->GetSimPosition().x, 0.0f) << "frame n: queued, not applied";
    mManager->Simulate(0.2f);  // frame n + 1
    EXPECT_EQ(entity->GetSimPosition().x, 5.0f);
    ASSERT_EQ(listener->mSeenX.size(), 2u);
    EXPECT_EQ(listener->mSeenX[1], 5.0f) << "applied in ProcessStep, before the listeners";
    EXPECT_EQ(listener->mJobStates[1], SceneJob::kIdle) << "between two simulations";
    EXPECT_FLOAT_EQ(listener->mTimes[1], 0.2f);
}

TEST_F(PhysXManager, WorldDestroyedMidSimulationFinishesItFirst) {
    SceneJob* job = mManager->GetSceneJob();
    mManager->Simulate(1.0f / 30.0f);
    ASSERT_EQ(job->GetState(), SceneJob::kSimulating);
    mManager.Reset();
    EXPECT_EQ(PhysXSdk::Get()->GetSceneCount(), 0u);
    EXPECT_FALSE(PhysXSdk::Get()->IsSimulationPending());

    // The physics system going first leaves the manager nothing to release.
    mManager = MakeManager();
    ASSERT_TRUE(mManager);
    mManager->Simulate(1.0f / 30.0f);
    PhysicsShutdown();
    mManager.Reset();
    ASSERT_TRUE(PhysicsStartup());
}

TEST_F(PhysXManager, ShutdownFinishesTheSimulationAndStopsStepping) {
    SceneJob* job = mManager->GetSceneJob();
    mManager->Simulate(1.0f / 30.0f);
    mManager->Shutdown(0);
    EXPECT_EQ(job->GetState(), SceneJob::kIdle);
    mManager->Simulate(1.0f / 30.0f);
    EXPECT_EQ(job->GetState(), SceneJob::kIdle) << "no step after the shutdown";
    EXPECT_EQ(mManager->GetStepCount(), 1u);
}

TEST_F(PhysXManager, ReplicasHandTheirPushesToThePhysicsNetworking) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (!registry.FindType(String("/NE/Types/Engine/PhysicsNetworking"))) {
        EXPECT_EQ(mManager->GetNetworking(), nullptr) << "the program has no physics networking yet";
    }
    registry.RegisterType(RecordingPhysicsNetworkingType());
    SmartPtr<Entity> entity = NewObject<Entity>(Entity::GetTypeDesc());
    const WeakPtr<Object> ref(entity.GetNode());
    struct RoleCase {
        int32 role;
        bool forwards;
    };
    for (const RoleCase& c : {RoleCase{1, false}, RoleCase{2, true}, RoleCase{3, false}, RoleCase{4, true},
                              RoleCase{6, true}}) {
        SCOPED_TRACE(c.role);
        RecordingPhysicsNetworking::sForwarded.clear();
        mDesc->mRole = c.role;
        SmartPtr<PhysXMgr> manager = MakeManager();
        ASSERT_TRUE(manager);
        ASSERT_NE(manager->GetNetworking(), nullptr);
        manager->AddForce(ref, Vector(3, 0, 0), 2);
        manager->AddTorque(ref, Vector(4, 0, 0), 1);
        manager->AddForce(WeakPtr<Object>(), Vector(5, 0, 0), 0);
        if (!c.forwards) {
            EXPECT_TRUE(RecordingPhysicsNetworking::sForwarded.empty());
            continue;
        }
        ASSERT_EQ(RecordingPhysicsNetworking::sForwarded.size(), 2u) << "nothing for an empty handle";
        const auto& force = RecordingPhysicsNetworking::sForwarded[0];
        const auto& torque = RecordingPhysicsNetworking::sForwarded[1];
        EXPECT_EQ(force.entity, entity.Get());
        EXPECT_EQ(force.x, 3.0f);
        EXPECT_EQ(force.mode, 2);
        EXPECT_EQ(force.kind, 0);
        EXPECT_EQ(torque.x, 4.0f);
        EXPECT_EQ(torque.kind, 1);
    }
}

namespace {

// A draw target that lists nothing.
class EmptyDebugTarget : public DebugRenderSource {
public:
    void GetLines(Array<Vector>&) override {}
    void GetEntities(Array<WeakPtr<Object>>&) override {}
};

}  // namespace

TEST_F(PhysXManager, OneSceneHoldsTheDebugRenderWhileItsTargetIsArmedBeforeEachStep) {
    SmartPtr<PhysXMgr> other = MakeManager();
    ASSERT_TRUE(other);
    EmptyDebugTarget target;
    mManager->CaptureDebugRender(&target);
    EXPECT_EQ(mManager->GetDebugLineCollector().GetState(), DebugLineCollector::kArmed);
    other->CaptureDebugRender(&target);
    EXPECT_EQ(other->GetDebugLineCollector().GetState(), DebugLineCollector::kIdle) << "refused: another scene holds it";

    SdkPhysics* physics = PhysXSdk::Get()->GetSdk();
    mManager->GetDebugRenderOptions()->mShowWorldAxes = true;
    mManager->Simulate(1.0f / 30.0f);
    EXPECT_TRUE(mManager->IsVisualizationActive());
    EXPECT_EQ(physics->GetParameter(SDK_PARAM_VISUALIZATION_SCALE), 1.0f);
    EXPECT_EQ(physics->GetParameter(SDK_PARAM_VISUALIZE_WORLD_AXES), 1.0f) << "from the debug-render options";
    EXPECT_EQ(physics->GetParameter(SDK_PARAM_VISUALIZE_BODY_AXES), 0.0f);
    mManager->CaptureDebugRender(&target);  // armed again before the step
    mManager->Simulate(1.0f / 30.0f);
    EXPECT_EQ(mManager->GetDebugLineCollector().GetLines().Size(), 3u) << "the world axes of the collected step";
    EXPECT_TRUE(mManager->IsVisualizationActive());
    EXPECT_EQ(mManager->GetDebugLineCollector().GetState(), DebugLineCollector::kCollecting);
    mManager->Simulate(1.0f / 30.0f);
    EXPECT_FALSE(mManager->IsVisualizationActive()) << "two steps since the last arming: the scene lets it go";
    EXPECT_EQ(physics->GetParameter(SDK_PARAM_VISUALIZATION_SCALE), 0.0f);
    EXPECT_EQ(physics->GetParameter(SDK_PARAM_VISUALIZE_WORLD_AXES), 0.0f);
    EXPECT_FALSE(PhysXSdk::Get()->IsDebugRenderOwner(*mManager->GetSceneJob()));

    other->CaptureDebugRender(&target);
    EXPECT_EQ(other->GetDebugLineCollector().GetState(), DebugLineCollector::kArmed);
    EXPECT_TRUE(PhysXSdk::Get()->IsDebugRenderOwner(*other->GetSceneJob()));

    // The selection: a non-empty list replaces it, an empty one leaves it.
    SmartPtr<Entity> entity = NewObject<Entity>(Entity::GetTypeDesc());
    Array<WeakPtr<Object>> selection;
    selection.PushBack(WeakPtr<Object>(entity.GetNode()));
    other->SetDebugRenderEntities(selection);
    other->SetDebugRenderEntities(Array<WeakPtr<Object>>());
    ASSERT_EQ(other->GetDebugLineCollector().GetSelectedBodies().Size(), 1u);
    EXPECT_EQ(other->GetDebugLineCollector().GetSelectedBodies()[0].Get(), entity.Get());
}
