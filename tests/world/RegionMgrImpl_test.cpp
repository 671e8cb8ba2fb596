#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/PhysXSdk.h"
#include "physics/PhysicsMgr.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "world/ConnectivityMgr.h"
#include "world/ContextImpl.h"
#include "world/HandleCast.h"
#include "world/RegionMgrImpl.h"
#include "support/FileEnvironment.h"
#include "support/NamedValueArchive.h"
#include "support/WorldRegistry.h"

namespace {

// A physics description with a world extent of 1000 on each axis.
class WideWorldPhysics : public PhysicsMgrDesc {
    NS_DECLARE_CLASS(WideWorldPhysics, PhysicsMgrDesc)
public:
    WideWorldPhysics() { mMaxWorldExtent = Vector(1000, 1000, 1000, 0); }
};

}  // namespace

inline ObjectType* WideWorldPhysics::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<WideWorldPhysics, false>("/Tests/World/", "WideWorldPhysics",
                                                                   &PhysicsMgrDesc::GetTypeDesc);
}

namespace {

class RegionMgrImplRegionEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        list.AddType(WideWorldPhysics::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gRegionMgrImplEnvironment = AddFileEnvironment(new RegionMgrImplRegionEnvironment);

// A world as a session makes it: the context holds the region.
class RegionInit : public ::testing::Test {
protected:
    void SetUp() override {
        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = HandleCast<RegionMgrImpl>(Registry::Create(String("/NE/Types/Framework/RegionMgrImpl")));
        ASSERT_TRUE(mRegion);
        mWorld->SetRegionMgr(mRegion);
    }
    bool Init(int32 side, int32 flags) { return mRegion->Init(WeakPtr<Context>(mWorld), side, flags); }

    // The class names of the registry's instances made since mark.
    static std::vector<std::string> MadeSince(uint32 mark) {
        std::vector<std::string> names;
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        for (uint32 i = mark; i < registry.GetInstanceCount(); ++i)
            if (Object* made = registry.GetInstance(i).Get()) names.push_back(made->GetType()->mName.c_str());
        return names;
    }

    SmartPtr<ContextImpl> mWorld;
    SmartPtr<RegionMgrImpl> mRegion;
};

}  // namespace

TEST_F(RegionInit, ServerWorldMakesItsManagersInOrder) {
    const uint32 mark = ObjectTypeRegistry::Get().GetInstanceCount();
    ASSERT_TRUE(Init(2, RegionMgrImpl::kInitAll));
    EXPECT_EQ(MadeSince(mark), (std::vector<std::string>{"NullMgr", "RangeSearchingSrvc", "ConnectivityMgrImpl",
                                                         "AnimationMgrImpl", "NpcManager", "EffectsMgrImpl",
                                                         "IlluminationMgr", "Camera"}));

    EXPECT_NE(mWorld->GetPhysicsMgr(), nullptr);
    EXPECT_NE(mWorld->GetRangeSearchingSrvc(), nullptr);
    EXPECT_NE(mWorld->GetEventScheduler(), nullptr);
    EXPECT_NE(mWorld->GetPortConnectionMgr(), nullptr);
    EXPECT_NE(mWorld->GetAnimationMgr(), nullptr);
    EXPECT_NE(mWorld->GetNpcMgr(), nullptr);
    EXPECT_NE(mWorld->GetEffectsMgr(), nullptr);
    ConnectivityMgr* spatial = mWorld->GetConnectivityMgr();
    ASSERT_NE(spatial, nullptr);
    EXPECT_FLOAT_EQ(spatial->mMinGain, -48.0f);
    EXPECT_FLOAT_EQ(spatial->mOcclusionCoefficient, 1.5f);
    auto* ranges = mWorld->GetRangeSearchingSrvc();
    ASSERT_NE(ranges, nullptr);
    EXPECT_EQ(ranges->GetPhysicsMgr(), mWorld->GetPhysicsMgr());

    EXPECT_EQ(mRegion->GetContext(), mWorld.Get());
    EXPECT_EQ(mRegion->GetSide(), 2);
    EXPECT_EQ(mRegion->mRole, 1);
    EXPECT_TRUE(mRegion->HasStateFlags(RegionMgr::kStateInitialised));
    ASSERT_NE(mRegion->GetDefaultCamera(), nullptr);
    EXPECT_FLOAT_EQ(mRegion->GetDefaultCamera()->mFovAngle, 37.8f);
    EXPECT_FLOAT_EQ(mRegion->GetDefaultCamera()->mNearPlane, 0.1f);
    EXPECT_FLOAT_EQ(mRegion->GetDefaultCamera()->mFarPlane, 2000.0f);
}

TEST_F(RegionInit, ClientWorldTakesTheReplicaRole) {
    ASSERT_TRUE(Init(1, RegionMgrImpl::kInitAll));
    EXPECT_EQ(mRegion->mRole, 2);
    EXPECT_EQ(mRegion->GetSide(), 1);
}

TEST_F(RegionInit, NoFlagsMakesNoManagerButStillTheRegionsOwn) {
    ASSERT_TRUE(Init(2, 0));
    EXPECT_EQ(mWorld->GetPhysicsMgr(), nullptr);
    EXPECT_EQ(mWorld->GetRangeSearchingSrvc(), nullptr);
    EXPECT_EQ(mWorld->GetConnectivityMgr(), nullptr);
    EXPECT_EQ(mWorld->GetEventScheduler(), nullptr);
    EXPECT_EQ(mWorld->GetPortConnectionMgr(), nullptr);
    EXPECT_EQ(mWorld->GetAnimationMgr(), nullptr);
    EXPECT_EQ(mWorld->GetNpcMgr(), nullptr);
    EXPECT_EQ(mWorld->GetEffectsMgr(), nullptr);
    EXPECT_NE(mRegion->GetIlluminationMgr(), nullptr);
    EXPECT_NE(mRegion->GetDefaultCamera(), nullptr);
    EXPECT_TRUE(mRegion->HasStateFlags(RegionMgr::kStateInitialised));
    EXPECT_GT(mRegion->GetWorldMin().x, mRegion->GetWorldMax().x) << "no bounds without a physics description";
}

TEST_F(RegionInit, RangeSearchingWithoutPhysicsIsBoundToNone) {
    ASSERT_TRUE(Init(2, RegionMgrImpl::kInitRangeSearching));
    auto* ranges = mWorld->GetRangeSearchingSrvc();
    ASSERT_NE(ranges, nullptr);
    EXPECT_TRUE(ranges->IsBound());
    EXPECT_EQ(ranges->GetPhysicsMgr(), nullptr);
}

TEST_F(RegionInit, PhysicsDescriptionThatCannotBeSimulatedFailsInit) {
    // No physics scene can be made here: the world gets no manager at all
    // (not the null one) and nothing after it is made.
    mRegion->mPhysicsMgrDesc.SetUnresolved(WideWorldPhysics::GetTypeDesc());
    EXPECT_FALSE(Init(2, RegionMgrImpl::kInitAll));
    EXPECT_EQ(mWorld->GetPhysicsMgr(), nullptr);
    EXPECT_EQ(mWorld->GetRangeSearchingSrvc(), nullptr) << "nothing after the failed physics is made";
    EXPECT_EQ(mRegion->GetDefaultCamera(), nullptr);
}

TEST_F(RegionInit, PhysicsDescriptionGivesASimulatingManagerAndTheWorldBounds) {
    ASSERT_TRUE(PhysicsStartup());
    mRegion->mPhysicsMgrDesc.SetUnresolved(WideWorldPhysics::GetTypeDesc());
    ASSERT_TRUE(Init(2, RegionMgrImpl::kInitAll));
    ASSERT_NE(mWorld->GetPhysicsMgr(), nullptr);
    EXPECT_EQ(mWorld->GetPhysicsMgr()->GetType()->mName, Symbol("PhysXMgr"));
    const Vector& lo = mRegion->GetWorldMin();
    const Vector& hi = mRegion->GetWorldMax();
    EXPECT_EQ((std::vector<float>{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}),
              (std::vector<float>{-1000, -1000, -1000, 1000, 1000, 1000}));
    mWorld->Clear();
    PhysicsShutdown();
}

TEST_F(RegionInit, LevelPlacedPhysicsDescriptionIsAdoptedOnce) {
    ASSERT_TRUE(PhysicsStartup());
    ASSERT_TRUE(Init(2, RegionMgrImpl::kInitAll));
    ASSERT_NE(mWorld->GetPhysicsMgr(), nullptr);
    EXPECT_EQ(mWorld->GetPhysicsMgr()->GetType()->mName, Symbol("NullMgr"));
    SmartPtr<PhysicsMgrDesc> desc = NewObject<WideWorldPhysics>(WideWorldPhysics::GetTypeDesc());
    ASSERT_TRUE(mRegion->AdoptPhysicsDescription(desc));
    PhysicsMgr* physics = mWorld->GetPhysicsMgr();
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->GetType()->mName, Symbol("PhysXMgr"));
    EXPECT_EQ(mWorld->GetRangeSearchingSrvc()->GetPhysicsMgr(), physics) << "the queries go to the new manager";
    EXPECT_EQ(mRegion->GetWorldMax().x, 1000.0f);
    EXPECT_FALSE(mRegion->AdoptPhysicsDescription(desc)) << "a world that simulates keeps its scene";
    EXPECT_EQ(mWorld->GetPhysicsMgr(), physics);
    mWorld->Clear();
    PhysicsShutdown();
}

TEST_F(RegionInit, ClearShutsTheRegionDownAndEndsTheManagers) {
    ASSERT_TRUE(Init(2, RegionMgrImpl::kInitAll));
    WeakPtr<Camera> camera(mRegion->GetDefaultCamera()->GetSelfNode());
    WeakPtr<Object> physics(mWorld->GetPhysicsMgr()->GetSelfNode());
    mWorld->Clear();
    EXPECT_FALSE(camera) << "the region's shutdown let the camera go";
    EXPECT_FALSE(physics);
    EXPECT_EQ(mWorld->GetRegionMgr(), nullptr);
}

namespace {

// Notes the names of the properties in the order they are written.
class PropertyOrder : public NamedValueArchive {
public:
    PropertyOrder() : NamedValueArchive(kArchiveSave) {}
    Archive& SetPropertyName(PropertyDecl* decl) override {
        NamedValueArchive::SetPropertyName(decl);
        mOrder.push_back(mCurrent);
        return *this;
    }
    std::vector<std::string> mOrder;
};

}  // namespace

TEST_F(RegionInit, PropertiesFollowObjectsInTheirOrder) {
    PropertyOrder archive;
    mRegion->SerializeProperties(archive);
    ASSERT_GE(archive.mOrder.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(archive.mOrder.end() - 3, archive.mOrder.end()),
              (std::vector<std::string>{"DefaultPhysics", "PhysicsMgrDesc", "SubtitlesFont"}));
}
