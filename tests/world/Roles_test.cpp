#include <gtest/gtest.h>

#include "world/ContextImpl.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldFlags.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gRolesEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

// An object that counts how often it was told it entered a region.
class Arrival : public Object {
public:
    void OnAddedToRegion() override { ++mAdded; }
    int mAdded = 0;
};

struct RoleCase {
    int32 side;
    int32 kind;
    bool local;
    bool sharedWorld;
    bool sharedReplicaPass;
    int32 role;  // 0: refused
};

class RoleAssignment : public ::testing::TestWithParam<RoleCase> {
protected:
    void TearDown() override {
        SetSharedWorld(false);
        SetSharedReplicaPass(false);
    }
};

}  // namespace

TEST_P(RoleAssignment, KindAndSideGiveTheRole) {
    const RoleCase& c = GetParam();
    SmartPtr<ContextImpl> world = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
    SmartPtr<RegionMgrImpl> region = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
    world->SetRegionMgr(region);
    ASSERT_TRUE(region->Init(WeakPtr<Context>(world), c.side, 0));
    SetSharedWorld(c.sharedWorld);
    SetSharedReplicaPass(c.sharedReplicaPass);

    SmartPtr<Arrival> object = NewObject<Arrival>(nullptr);
    region->AddObject(*object, c.kind, c.local);
    EXPECT_EQ(object->mRole, c.role);
    EXPECT_EQ(object->mRequestedKind, c.kind);
    EXPECT_EQ(object->mAdded, c.role ? 1 : 0) << "a refused object is not told it was added";
}

INSTANTIATE_TEST_SUITE_P(
    ServerAndClientRegions, RoleAssignment,
    ::testing::Values(
        // server region: kinds 1, 2, 3 are master-side; others refused
        RoleCase{2, 1, false, false, false, 1}, RoleCase{2, 2, false, false, false, 3},
        RoleCase{2, 3, false, false, false, 5}, RoleCase{2, 4, false, false, false, 0},
        RoleCase{2, 0, false, false, false, 0}, RoleCase{2, 4, false, true, false, 0},
        RoleCase{2, 4, false, false, true, 0},
        // the shared-replica pass of a shared world: kinds 1 and 4 become 5
        RoleCase{2, 1, false, true, true, 5}, RoleCase{2, 4, false, true, true, 5},
        RoleCase{2, 2, false, true, true, 3},
        // client region: local kind 2 is 4; the rest 2 in a shared world, else 6
        RoleCase{1, 2, true, false, false, 4}, RoleCase{1, 2, false, false, false, 6},
        RoleCase{1, 2, false, true, false, 2}, RoleCase{1, 1, true, false, false, 6},
        RoleCase{1, 4, false, true, false, 2}));

TEST(SharedReplicaPass, ScopePutsThePreviousValueBack) {
    SetSharedReplicaPass(false);
    {
        SharedReplicaPassScope pass;
        EXPECT_TRUE(IsSharedReplicaPass());
        {
            SharedReplicaPassScope nested;
        }
        EXPECT_TRUE(IsSharedReplicaPass()) << "a nested pass keeps the outer one";
    }
    EXPECT_FALSE(IsSharedReplicaPass());
}
