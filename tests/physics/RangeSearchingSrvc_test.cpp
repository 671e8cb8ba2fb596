#include <gtest/gtest.h>

#include <vector>

#include "physics/NullMgr.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "world/Entity.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

class Door : public Entity {};
class SlidingDoor : public Door {};

}  // namespace

// Physics whose overlap queries answer a fixed list.
class ListPhysics : public NullMgr {
public:
    void OverlapSphere(const Vector&, float, Array<SmartPtr<Object>>& out, uint32, int32) override {
        for (const SmartPtr<Object>& hit : mAnswer) out.PushBack(hit);
    }
    bool Raycast(const RaycastQuery& query, RaycastHit& hit) override {
        mIgnoredSeen = uint32(query.mIgnore.Size());
        if (!mRayHit) return false;
        hit.mEntity = mRayHit;
        return true;
    }
    std::vector<SmartPtr<Object>> mAnswer;
    SmartPtr<Object> mRayHit;
    uint32 mIgnoredSeen = 0;
};

namespace {

ObjectType* DoorType() {
    return TypeDeclDetail::MakeDescriptor<Door, false>("/Tests/Physics/", "Door", &Entity::GetTypeDesc);
}
ObjectType* SlidingDoorType() {
    return TypeDeclDetail::MakeDescriptor<SlidingDoor, false>("/Tests/Physics/", "SlidingDoor", &DoorType);
}

class RangeSearching : public ::testing::Test {
protected:
    void SetUp() override {
        mPhysics = NewObject<ListPhysics>(NullMgr::GetTypeDesc());
        mService = NewObject<RangeSearchingSrvc>(RangeSearchingSrvc::GetTypeDesc());
        mService->Bind(WeakPtr<PhysicsMgr>(mPhysics.GetNode()));
    }
    SmartPtr<ListPhysics> mPhysics;
    SmartPtr<RangeSearchingSrvc> mService;
};

TEST_F(RangeSearching, PoolStartsWithEightAndKeepsWhatItMade) {
    EXPECT_EQ(mService->GetFreeSetCount(), 8u);
    {
        std::vector<RangeSearchResults> held(9);
        for (RangeSearchResults& r : held) mService->FindAll(r, Vector(0, 0, 0, 0), 5.0f, nullptr, 0, 0);
        EXPECT_EQ(mService->GetUsedSetCount(), 9u);
        EXPECT_EQ(mService->GetFreeSetCount(), 0u);
    }
    EXPECT_EQ(mService->GetUsedSetCount(), 0u);
    EXPECT_EQ(mService->GetFreeSetCount(), 9u);
}

TEST_F(RangeSearching, SharedSetReturnsWithTheLastCopy) {
    RangeSearchResults first;
    mService->FindAll(first, Vector(0, 0, 0, 0), 1.0f, nullptr, 0, 0);
    {
        RangeSearchResults second = first;
        first.Release();
        EXPECT_EQ(mService->GetUsedSetCount(), 1u);
    }
    EXPECT_EQ(mService->GetUsedSetCount(), 0u);
    EXPECT_EQ(mService->GetFreeSetCount(), 8u);
}

TEST_F(RangeSearching, TypeFilterKeepsSubclassesAndDropsTheDead) {
    SmartPtr<Object> plain = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<Object> door = NewObject<Door>(DoorType());
    SmartPtr<Object> sliding = NewObject<SlidingDoor>(SlidingDoorType());
    mPhysics->mAnswer = {plain, door, SmartPtr<Object>(), sliding};
    RangeSearchResults results;
    mService->FindAll(results, Vector(0, 0, 0, 0), 1.0f, DoorType(), 0, 0);
    EXPECT_EQ(results.HitCount(), 4u);
    ASSERT_EQ(results.Count(), 2u);
    EXPECT_EQ(results[0].Get(), door.Get());
    EXPECT_EQ(results[1].Get(), sliding.Get());
    RangeSearchResults all;
    mService->FindAll(all, Vector(0, 0, 0, 0), 1.0f, nullptr, 0, 0);
    EXPECT_EQ(all.Count(), 3u);
}

TEST_F(RangeSearching, WithoutPhysicsNothingIsFound) {
    SmartPtr<RangeSearchingSrvc> bare = NewObject<RangeSearchingSrvc>(RangeSearchingSrvc::GetTypeDesc());
    bare->Bind(WeakPtr<PhysicsMgr>());
    RangeSearchResults results;
    bare->FindAll(results, Vector(0, 0, 0, 0), 1.0f, nullptr, 0, 0);
    EXPECT_TRUE(results.IsEmpty());
}

}  // namespace

namespace {

TEST(IgnoreList, WholeAttachmentTreesAreIgnoredAndRepeatsStay) {
    SmartPtr<Entity> avatar = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<Entity> weapon = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<Entity> scope = NewObject<Entity>(Entity::GetTypeDesc());
    ASSERT_TRUE(weapon->AttachTo(WeakPtr<Object>(avatar), Symbol()));
    ASSERT_TRUE(scope->AttachTo(WeakPtr<Object>(weapon), Symbol()));
    Array<WeakPtr<Object>> ignore;
    ignore.PushBack(WeakPtr<Object>(avatar));
    ignore.PushBack(WeakPtr<Object>(avatar));
    RangeSearchingSrvc::ExtendIgnoreList(ignore);
    ASSERT_EQ(ignore.Size(), 6u);  // avatar twice, then weapon and scope for each
    int weapons = 0, scopes = 0;
    for (const WeakPtr<Object>& entry : ignore) {
        weapons += entry.Get() == weapon.Get();
        scopes += entry.Get() == scope.Get();
    }
    EXPECT_EQ(weapons, 2);
    EXPECT_EQ(scopes, 2);
}

}  // namespace

namespace {

TEST_F(RangeSearching, RaycastWidensTheIgnoreListUnlessPlainAndCopiesTheHit) {
    SmartPtr<Entity> avatar = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<Entity> weapon = NewObject<Entity>(Entity::GetTypeDesc());
    ASSERT_TRUE(weapon->AttachTo(WeakPtr<Object>(avatar), Symbol()));
    SmartPtr<Object> wall = NewObject<Entity>(Entity::GetTypeDesc());

    RaycastQuery plain;
    plain.mIgnore.PushBack(WeakPtr<Object>(avatar));
    RaycastHit hit;
    EXPECT_FALSE(mService->RaycastPlain(plain, hit));
    EXPECT_EQ(mPhysics->mIgnoredSeen, 1u);
    EXPECT_EQ(hit.mHitEntity.Get(), nullptr);

    mPhysics->mRayHit = wall;
    RaycastQuery widened;
    widened.mIgnore.PushBack(WeakPtr<Object>(avatar));
    EXPECT_TRUE(mService->Raycast(widened, hit));
    EXPECT_EQ(mPhysics->mIgnoredSeen, 2u) << "the weapon is ignored too";
    EXPECT_EQ(hit.mHitEntity.Get(), wall.Get());
}

}  // namespace
