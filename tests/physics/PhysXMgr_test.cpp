// The simulating manager over the physics system on its built-in backend: its
// scene, materials and step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/PhysXMgr.h"
#include "physics/PhysXSdk.h"
#include "physics/PhysicsTypes.h"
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
