#include <gtest/gtest.h>

#include <vector>

#include "Base/Math/Quaternion.h"
#include "support/FakeEntityServices.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "world/DamageData.h"
#include "world/WorldFlags.h"

namespace {

// A damage source that records the callbacks it gets.
class DamageSource : public PlainEntity {
public:
    void OnCallbackDamage(const WeakPtr<Object>& victim, const DamageData&) override { mCallbacks.push_back(victim); }
    void OnDamageDealt(const DamageData&, const WeakPtr<Object>& victim) override { mDealt.push_back(victim); }
    std::vector<WeakPtr<Object>> mCallbacks;
    std::vector<WeakPtr<Object>> mDealt;
};

class PhysicsEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        AddEntityServiceTypes(list);
    }
};

[[maybe_unused]] ::testing::Environment* const gEntityPhysicsEnvironment = AddFileEnvironment(new PhysicsEnvironment);

class EntityPhysics : public RecordingWorldFixture {
protected:
    void SetUp() override {
        RecordingWorldFixture::SetUp();
        Make(2);
        mWorld->SetPhysicsMgr(mPhysics);
        mBehavior->mPhysicsType = PhysicsBehavior::PT_DYNAMIC;
        mBehaviorRef.Bind(mBehavior.GetNode(), PhysicsBehavior::GetTypeDesc());
    }
    DamageData Damage(int32 type, const Vector& impulse) {
        DamageData damage;
        damage.mType = type;
        damage.mSource = mSource->GetSelf();
        damage.mImpulse = impulse;
        damage.mHit.mPosition = Vector(1, 2, 3, 1);
        return damage;
    }

    SmartPtr<BodyPhysics> mPhysics = NewObject<BodyPhysics>(BodyPhysics::GetTypeDesc());
    SmartPtr<PhysicsBehavior> mBehavior = NewObject<PhysicsBehavior>(PhysicsBehavior::GetTypeDesc());
    TypeRes mBehaviorRef;
    SmartPtr<DamageSource> mSource = NewObject<DamageSource>(PlainEntity::GetTypeDesc());
};

TEST_F(EntityPhysics, MasterDamageImpulsesAndCallbacks) {
    struct Case {
        const char* name;
        int32 type;
        Vector impulse;
        size_t impulses;
        size_t callbacks;
    } const cases[] = {
        {"callback damage pushes nothing", DT_CALLBACK, Vector(50, 0, 0, 0), 0, 1},
        {"a bullet pushes", DT_BULLET, Vector(0, 0, 2e-6f, 0), 1, 0},
        {"a tiny impulse is none", DT_EXPLOSION, Vector(1e-7f, -1e-7f, 0, 0), 0, 0},
    };
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> victim = Spawn<PlainEntity>();
        mPhysics->mImpulses.clear();
        mSource->mCallbacks.clear();
        victim->MasterDamaged(Damage(c.type, c.impulse));
        ASSERT_EQ(mPhysics->mImpulses.size(), c.impulses) << c.name;
        ASSERT_EQ(mSource->mCallbacks.size(), c.callbacks) << c.name;
        if (c.impulses) {
            EXPECT_EQ(mPhysics->mImpulses[0].mImpulse, c.impulse);
            EXPECT_EQ(mPhysics->mImpulses[0].mPoint, Vector(1, 2, 3, 1));
        }
        if (c.callbacks) EXPECT_EQ(mSource->mCallbacks[0].Get(), victim.Get());
    }
}

TEST_F(EntityPhysics, ReplicaDamageByRole) {
    struct Case {
        int32 role;
        size_t impulses;
        bool effect;
        size_t dealt;
    } const cases[] = {
        {2, 1, false, 1},  // a replica pushes its copy and tells a replica source
        {1, 0, false, 1},
        {6, 1, true, 0},   // one world for both sides: pushed once, with its impact effect
    };
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> victim = Spawn<PlainEntity>();
        victim->mRole = c.role;
        mSource->mRole = 2;
        mPhysics->mImpulses.clear();
        mSource->mDealt.clear();
        FrameLog().clear();
        victim->ReplicaDamaged(Damage(DT_BULLET, Vector(0, 5, 0, 0)));
        EXPECT_EQ(mPhysics->mImpulses.size(), c.impulses) << c.role;
        EXPECT_EQ(JoinedFrameLog() == "impact-effect", c.effect) << c.role;
        EXPECT_EQ(mSource->mDealt.size(), c.dealt) << c.role;
    }
    // A master-side source is not told.
    SmartPtr<PlainEntity> victim = Spawn<PlainEntity>();
    victim->mRole = 2;
    mSource->mRole = 1;
    mSource->mDealt.clear();
    victim->ReplicaDamaged(Damage(DT_BULLET, Vector()));
    EXPECT_TRUE(mSource->mDealt.empty());
}

TEST_F(EntityPhysics, SharedWorldMasterDamageRunsTheReplicaReactionOnce) {
    SetSharedWorld(true);
    SmartPtr<PlainEntity> victim = Spawn<PlainEntity>();
    victim->mRole = 4;
    victim->MasterDamaged(Damage(DT_BULLET, Vector(0, 5, 0, 0)));
    // The master push and the replica's push; the handed-over copy is not handed over again.
    EXPECT_EQ(mPhysics->mImpulses.size(), 2u);
    mPhysics->mImpulses.clear();
    DamageData replicated = Damage(DT_BULLET, Vector(0, 5, 0, 0));
    replicated.mReplicated = true;
    victim->MasterDamaged(replicated);
    EXPECT_EQ(mPhysics->mImpulses.size(), 1u);
}

TEST_F(EntityPhysics, BodyMassIsTheExplicitMassOnlyAboveZero) {
    struct Case {
        float explicitMass;
        float handed;
    } const cases[] = {{0.0f, -1.0f}, {-1.0f, -1.0f}, {1e-9f, 1e-9f}, {2.5f, 2.5f}};
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
        entity->mPhysicsBehavior = mBehaviorRef;
        entity->mExplicitMass = c.explicitMass;
        mPhysics->mBodies.clear();
        entity->CreatePhysicsBody();
        ASSERT_EQ(mPhysics->mBodies.size(), 1u);
        EXPECT_EQ(mPhysics->mBodies[0].mMass, c.handed) << c.explicitMass;
        EXPECT_EQ(mPhysics->mBodies[0].mOwner.Get(), entity.Get());
        EXPECT_EQ(entity->mPhysicsBehaviorInUse.GetObject(), mBehavior.Get());
        EXPECT_TRUE(entity->mPhysicsEntity);
    }
}

TEST_F(EntityPhysics, BoundsOnlyBodyIsTheBoundsInTheEntitysOwnFrame) {
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
    SmartPtr<MeshBase> mesh = MakeMesh(Box(Vector(-1, -2, -3, 0), Vector(1, 2, 3, 0)));
    entity->mMesh.Bind(mesh.GetNode(), MeshBase::GetTypeDesc());
    // A quarter turn about y: the world box is 6 wide in x and 2 in z.
    entity->SetTransform(Vector(10, 0, 0, 0), Quaternion::FromAxisAngle(Vector(0, 1, 0, 0), 1.5707964f), Vector(),
                         Vector());
    entity->ResetBounds();
    ASSERT_NEAR(entity->GetBoundsMax().x - entity->GetBoundsMin().x, 6.0f, 1e-4f);
    entity->mOnlyRegisterBounds = true;
    entity->mPhysicsBehavior = mBehaviorRef;
    entity->CreatePhysicsBody();
    ASSERT_EQ(mPhysics->mBodies.size(), 1u);
    const PhysicsEntityDesc& body = mPhysics->mBodies[0];
    ASSERT_TRUE(body.mHasPrimitive);
    EXPECT_NEAR(body.mBoxHalfExtents.x, 1.0f, 1e-4f);
    EXPECT_NEAR(body.mBoxHalfExtents.y, 2.0f, 1e-4f);
    EXPECT_NEAR(body.mBoxHalfExtents.z, 3.0f, 1e-4f);
    EXPECT_NEAR(body.mBoxCentre.x, 0.0f, 1e-4f);
    EXPECT_EQ(body.mBoxRotation, Quaternion(0, 0, 0, 1));
}

TEST_F(EntityPhysics, AttachedBodiesCollideLikeTheirTopOrFirstStaticAncestor) {
    SmartPtr<PlainEntity> top = Spawn<PlainEntity>();
    SmartPtr<PlainEntity> middle = Spawn<PlainEntity>();
    SmartPtr<PlainEntity> child = Spawn<PlainEntity>();
    ASSERT_TRUE(middle->AttachTo(top->GetSelf(), Symbol()));
    ASSERT_TRUE(child->AttachTo(middle->GetSelf(), Symbol()));
    top->mPhysicsBehavior = mBehaviorRef;
    top->SetCollisionGroup(0, 0x10);
    middle->SetCollisionGroup(0, 0x4);
    child->mPhysicsBehavior = mBehaviorRef;
    child->SetCollisionGroup(0, 0x1);
    child->CreatePhysicsBody();
    ASSERT_EQ(mPhysics->mBodies.size(), 1u);
    EXPECT_EQ(mPhysics->mBodies[0].mMasks[0], 0x11u) << "the top's groups, the middle's skipped";

    SmartPtr<PhysicsBehavior> still = NewObject<PhysicsBehavior>(PhysicsBehavior::GetTypeDesc());
    ASSERT_TRUE(still->IsStatic());
    middle->mPhysicsBehaviorInUse.Bind(still.GetNode(), PhysicsBehavior::GetTypeDesc());
    child->SetCollisionGroup(0, 0x1);
    mPhysics->mBodies.clear();
    child->CreatePhysicsBody();
    ASSERT_EQ(mPhysics->mBodies.size(), 1u);
    EXPECT_EQ(mPhysics->mBodies[0].mMasks[0], 0x5u) << "stops at the static middle";
}

}  // namespace
