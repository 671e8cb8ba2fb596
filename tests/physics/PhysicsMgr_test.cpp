#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/NullMgr.h"
#include "physics/PhysXMgr.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsTypes.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/TypeList.h"
#include "world/Entity.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gManagerEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

bool NearlyEqualVector(const Vector& a, const Vector& b) {
    return std::fabs(a.x - b.x) <= 1e-5f && std::fabs(a.y - b.y) <= 1e-5f && std::fabs(a.z - b.z) <= 1e-5f;
}

}  // namespace

TEST(PhysicsModule, RegistersTheTwentyFiveTypesOnceInNameOrder) {
    TypeList list;
    AddPhysicsTypes(list);
    AddPhysicsTypes(list);
    std::vector<std::string> names;
    for (ObjectType* type : list.Types) names.push_back(type->mName.c_str());
    list.Release();
    const std::vector<std::string> expected = {
        "CmdDebugConnectPhysXVRD", "CollisionAttribs", "ContactFilter", "ControlledEntity", "ControllerAttribs",
        "DebugRenderOptions", "EventCallback", "ForceField", "ForceFieldBase", "ForceFieldDescriptor", "Joint",
        "Joint6DOF", "Joint6DOFBase", "MaterialLibrary", "NullMgr", "PhysEntity", "PhysXMgr", "PhysXMgrInterface",
        "PhysicsBehavior", "PhysicsMaterial", "PhysicsMgr", "PhysicsMgrDesc", "PhysicsNetworkingBase",
        "PhysicsObject", "ZonePhysics", "RangeSearchingSrvc"};
    EXPECT_EQ(names, expected);
    for (size_t i = 1; i + 1 < expected.size(); ++i) EXPECT_LT(expected[i - 1], expected[i]) << "byte order";
}

TEST(PhysicsModule, TypePathsAndAbstractInterfaces) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    EXPECT_NE(registry.FindType(String("/NE/Editor/ToolMenus/Commands/CmdDebugConnectPhysXVRD")), nullptr);
    for (const char* path : {"/NE/Types/Physics/NullMgr", "/NE/Types/Physics/PhysXMgr",
                             "/NE/Types/Physics/PhysicsMaterial", "/NE/Types/Physics/MaterialLibrary"})
        EXPECT_TRUE(Registry::Create(String(path))) << path;
    for (const char* path : {"/NE/Types/Physics/PhysicsMgr", "/NE/Types/Physics/PhysXMgrInterface",
                             "/NE/Types/Physics/PhysicsObject"})
        EXPECT_FALSE(Registry::Create(String(path))) << path << " is abstract";
}

TEST(PhysicsMgrDesc, FreshDescriptionAndItsCallback) {
    SmartPtr<PhysicsMgrDesc> desc = NewObject<PhysicsMgrDesc>(PhysicsMgrDesc::GetTypeDesc());
    EXPECT_TRUE(NearlyEqualVector(desc->mGravity, Vector(0, 0, 0, 0)));
    EXPECT_TRUE(NearlyEqualVector(*desc->GetMaxWorldExtent(), Vector(0, 0, 0, 0)));
    EXPECT_FALSE(desc->IsAutoBoundary());
    EXPECT_FALSE(desc->IsAsyncRaycasts());
    EXPECT_FALSE(desc->GetCallback().IsValid());
}

TEST(CreatePhysicsMgr, NoDescriptionGivesTheNullManager) {
    SmartPtr<PhysicsMgr> manager = CreatePhysicsMgr(SmartPtr<PhysicsMgrDesc>());
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->GetType(), NullMgr::GetTypeDesc());
}

// The null manager moves what it is told to place and answers nothing else.
class NullManager : public ::testing::Test {
protected:
    SmartPtr<NullMgr> mManager = NewObject<NullMgr>(NullMgr::GetTypeDesc());
    SmartPtr<Entity> mEntity = NewObject<Entity>(Entity::GetTypeDesc());
    WeakPtr<Object> Self() const { return WeakPtr<Object>(mEntity.GetNode()); }
};

TEST_F(NullManager, PlacementMovesTheEntityWithResultZero) {
    int32 result = 7;
    const Quaternion turn(0, 0.70710677f, 0, 0.70710677f);
    mManager->SetEntityPose(Self(), Vector(1, 2, 3, 1), turn, &result);
    EXPECT_EQ(result, 0) << "no body moved";
    EXPECT_TRUE(NearlyEqualVector(mEntity->GetSimPosition(), Vector(1, 2, 3, 0)));
    EXPECT_NEAR(mEntity->GetSimRotation().y, turn.y, 1e-6f);

    // Position alone keeps the rotation; rotation alone keeps the position.
    mManager->SetEntityPosition(Self(), Vector(4, 5, 6, 1), &result);
    EXPECT_TRUE(NearlyEqualVector(mEntity->GetSimPosition(), Vector(4, 5, 6, 0)));
    EXPECT_NEAR(mEntity->GetSimRotation().y, turn.y, 1e-6f);
    mManager->MoveEntityRotation(Self(), Quaternion(0, 0, 0, 1), nullptr);
    EXPECT_TRUE(NearlyEqualVector(mEntity->GetSimPosition(), Vector(4, 5, 6, 0)));
    EXPECT_NEAR(mEntity->GetSimRotation().w, 1.0f, 1e-6f);

    // A position in another entity's frame.
    SmartPtr<Entity> frame = NewObject<Entity>(Entity::GetTypeDesc());
    frame->SetWorldTransform(Vector(10, 0, 0, 1), turn);
    mManager->SetEntityPositionInFrame(Self(), Vector(0, 0, 1, 1), WeakPtr<Object>(frame.GetNode()), &result);
    EXPECT_TRUE(NearlyEqualVector(mEntity->GetSimPosition(), Vector(11, 0, 0, 0)));

    // An empty handle is no body and no entity: nothing happens.
    mManager->SetEntityPose(WeakPtr<Object>(), Vector(9, 9, 9, 1), turn, &result);
    EXPECT_EQ(result, 0);
}

TEST_F(NullManager, QueriesAndRegistrationAnswerNothing) {
    RaycastQuery ray;
    ray.mEnd = Vector(0, 0, 10, 1);
    RaycastHit hit;
    Array<RaycastHit> hits;
    SweepHit sweep;
    PhysicsEntityDesc desc;
    desc.mOwner = Self();
    Array<SmartPtr<Object>> found;
    mManager->OverlapSphere(Vector(0, 0, 0, 1), 100.0f, found, ~0u, 0);
    EXPECT_EQ(found.Size(), 0u);
    EXPECT_FALSE(mManager->Raycast(ray, hit));
    EXPECT_FALSE(mManager->RaycastAll(ray, hits));
    EXPECT_FALSE(mManager->RaycastEntity(Self(), ray, hit));
    EXPECT_FALSE(mManager->Sweep(SweepQuery(), sweep));
    EXPECT_FALSE(mManager->CollectEntityTriangles(Self(), -1, TriangleCallback()));
    EXPECT_FALSE(mManager->RegisterEntity(desc));
    EXPECT_FALSE(desc.mCreated);
    EXPECT_FALSE(mManager->IsEntitySleeping(Self()));
    EXPECT_FALSE(mManager->IsEntityDynamic(Self()));
    EXPECT_FALSE(mManager->IsEntityPassable(Self()));
    EXPECT_EQ(mManager->GetEntityMass(Self()), 0.0f);
    EXPECT_EQ(mManager->GetFixedTimeStep(), -1.0f);
    EXPECT_FALSE(mManager->IsFixedStepping());
    EXPECT_EQ(*mManager->GetZeroTime(), 0.0f);
    mManager->SetPauseMode(true);
    EXPECT_FALSE(mManager->IsPaused()) << "a world without physics is never suspended";
}

// The simulating manager's suspension, driven without a scene.
class Suspension : public ::testing::Test {
protected:
    int32 State() const { return *mManager->GetSuspensionStateRef(); }
    SmartPtr<PhysXMgr> mManager = NewObject<PhysXMgr>(PhysXMgr::GetTypeDesc());
};

TEST_F(Suspension, RequestsCompleteAtTheStepAndCanBeTakenBack) {
    mManager->SetPauseMode(true);
    mManager->SetPauseMode(true);
    EXPECT_EQ(State(), PhysXMgr::kSuspendRequested) << "true twice from running";
    EXPECT_TRUE(mManager->IsPaused());
    mManager->SetPauseMode(false);
    EXPECT_EQ(State(), PhysXMgr::kRunning) << "taken back before the step: no suspension";
    mManager->ProcessStep(0.0f);
    EXPECT_EQ(State(), PhysXMgr::kRunning);

    mManager->SetFrozen(true);
    mManager->UpdateScene(1.0f / 30.0f);
    EXPECT_EQ(State(), PhysXMgr::kSuspended);
    EXPECT_TRUE(mManager->IsFrozen());
    mManager->SetPauseMode(false);
    EXPECT_EQ(State(), PhysXMgr::kResumeRequested);
    EXPECT_FALSE(mManager->IsPaused()) << "a resume is under way";
    mManager->SetPauseMode(true);
    EXPECT_EQ(State(), PhysXMgr::kSuspended) << "the resume taken back";
    mManager->SetPauseMode(false);
    mManager->ProcessStep(0.0f);
    EXPECT_EQ(State(), PhysXMgr::kRunning);
}

namespace {

// A physics object that counts its ticks and wants a given number of them.
class CountedStepListener : public PhysicsObject {
public:
    bool WantsUpdate() override { return mTicks < mWanted; }
    void Update(float dt) override {
        ++mTicks;
        mTime += dt;
    }
    void ResolveAttachments(Array<WeakPtr<Object>>&) override {}
    void DebugDraw(void*) override {}
    int32 mWanted = 2;
    int32 mTicks = 0;
    float mTime = 0.0f;
};

ObjectType* CountedStepListenerType() {
    return TypeDeclDetail::MakeDescriptor<CountedStepListener, false>("/Tests/Physics/", "CountedStepListener",
                                                                      &PhysicsObject::GetTypeDesc);
}

}  // namespace

TEST_F(Suspension, StepListenersTickOnlyWhileRunningAndLeaveWhenDone) {
    SmartPtr<CountedStepListener> listener = NewObject<CountedStepListener>(CountedStepListenerType());
    mManager->AddPhysicsObject(listener);
    mManager->AddPhysicsObject(listener);
    EXPECT_EQ(mManager->GetStepListenerCount(), 1u) << "added once";
    mManager->AddStepListener(NewObject<Object>(Object::GetTypeDesc()));
    EXPECT_EQ(mManager->GetStepListenerCount(), 1u) << "only physics objects listen";

    mManager->SetPauseMode(true);
    mManager->ProcessStep(0.5f);
    EXPECT_EQ(listener->mTicks, 0) << "suspended";
    mManager->SetPauseMode(false);
    mManager->ProcessStep(0.5f);  // resumes: running again from here
    mManager->ProcessStep(0.25f);
    EXPECT_EQ(listener->mTicks, 2);
    EXPECT_FLOAT_EQ(listener->mTime, 0.75f);
    mManager->ProcessStep(0.25f);
    EXPECT_EQ(listener->mTicks, 2) << "it no longer wants ticks";
    EXPECT_EQ(mManager->GetStepListenerCount(), 0u);
}
