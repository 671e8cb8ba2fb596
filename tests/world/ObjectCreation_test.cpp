#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "types/ObjectTypeRegistry.h"
#include "world/ContextImpl.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldFlags.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"

namespace {

// The kind the next Widgets ask for, and what happens to them.
int32 gWidgetKind = 1;
std::string gWidgetLog;
// Run by the next Widget removal (then cleared).
std::function<void()> gOnRemoving;

// An object that notes each step of its life in a region.
class Widget : public Object {
    NS_DECLARE_CLASS(Widget, Object)
public:
    Widget() = default;
    ~Widget() override { gWidgetLog += "gone "; }
    int32 GetReplicationRole() const override { return gWidgetKind; }
    void OnAddedToRegion() override { gWidgetLog += "added "; }
    void OnRegistered() override { gWidgetLog += "registered "; }
    void StartMaster() override { gWidgetLog += "master "; }
    void StartReplica() override { gWidgetLog += IsSharedReplicaPass() ? "replica(shared) " : "replica "; }
    void OnRemoving() override {
        gWidgetLog += "removing ";
        if (auto hook = std::move(gOnRemoving)) {
            gOnRemoving = nullptr;
            hook();
        }
    }
    void OnDestroying() override { gWidgetLog += "destroying "; }
    void OnRemovedFromRegion() override { gWidgetLog += "removed "; }
};

}  // namespace

inline ObjectType* Widget::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Widget, false>("/Tests/World/", "Widget", &Object::GetTypeDesc);
}

namespace {

class CreationEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override { list.AddType(Widget::GetTypeDesc()); }
};

[[maybe_unused]] ::testing::Environment* const gObjectCreationEnvironment = AddFileEnvironment(new CreationEnvironment);

class RegionCreation : public ::testing::Test {
protected:
    void SetUp() override {
        gWidgetKind = 1;
        // Building the type makes (and drops) a defaults instance: done
        // before the log starts.
        SmartPtr<Object> warmUp;
        Registry::Create(warmUp, Widget::GetTypeDesc());
        warmUp.Reset();
        gWidgetLog.clear();
        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        mWorld->SetRegionMgr(mRegion);
    }
    void TearDown() override { SetSharedWorld(false); }
    void Init(int32 side) { ASSERT_TRUE(mRegion->Init(WeakPtr<Context>(mWorld), side, 0)); }

    SmartPtr<ContextImpl> mWorld;
    SmartPtr<RegionMgrImpl> mRegion;
    SmartPtr<Object> mReplication = NewObject<Object>(nullptr);
};

}  // namespace

TEST_F(RegionCreation, RoleAndStartFollowSideKindAndReplication) {
    struct Case {
        int32 side;
        int32 kind;
        bool replication;
        bool sharedWorld;
        int32 role;  // 0: refused
        const char* log;
    };
    const Case cases[] = {
        {2, 1, true, false, 1, "added registered master "},
        {2, 1, false, false, 1, "added registered "},
        {2, 2, true, true, 3, "added registered master replica(shared) "},
        {2, 3, true, false, 5, "added registered master "},
        {2, 4, true, false, 0, "gone "},
        {1, 2, true, false, 6, "added registered replica "},
        {1, 1, false, true, 2, "added registered replica "},
    };
    for (const Case& c : cases) {
        SetUp();  // the previous case's world goes here
        gWidgetLog.clear();
        Init(c.side);
        if (c.replication) mRegion->SetNetManagers(WeakPtr<Object>(mReplication), WeakPtr<Object>());
        SetSharedWorld(c.sharedWorld);
        gWidgetKind = c.kind;

        SmartPtr<Object> made = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc()));
        SCOPED_TRACE(testing::Message() << "side " << c.side << " kind " << c.kind);
        EXPECT_EQ(gWidgetLog, c.log);
        EXPECT_EQ(mRegion->GetObjectCount(), c.role ? 1u : 0u) << "a refusal leaves the region unchanged";
        ASSERT_EQ(bool(made), c.role != 0);
        if (made) EXPECT_EQ(made->mRole, c.role);
        EXPECT_FALSE(IsSharedReplicaPass()) << "the shared replica start restores the flag";
        TearDown();
    }
}

TEST_F(RegionCreation, NothingIsMadeBeforeInitOrWithoutAType) {
    EXPECT_FALSE(mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc())));
    Init(2);
    EXPECT_FALSE(mRegion->CreateObjectHandle(ObjectCreateArgs()));
    EXPECT_FALSE(mRegion->CreateObjectHandle(ObjectCreateArgs(RegionMgr::GetTypeDesc()))) << "abstract type";
    EXPECT_EQ(gWidgetLog, "");
    EXPECT_EQ(mRegion->GetObjectCount(), 0u);
}

TEST_F(RegionCreation, CreatorKeepsItsLiveCreationsAndADyingCreatorMakesNone) {
    Init(2);
    SmartPtr<Object> creator = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc()));
    ASSERT_TRUE(creator);
    SmartPtr<Object> first = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc(), creator->GetSelf()));
    SmartPtr<Object> second = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc(), creator->GetSelf()));
    Array<WeakPtr<Object>> made = mRegion->GetCreatedObjects(creator.Get());
    ASSERT_EQ(made.Size(), 2u);
    EXPECT_EQ(made[0].Get(), first.Get());
    EXPECT_EQ(made[1].Get(), second.Get());

    first->mFlags[RegionMgr::kPendingDestructionFlag] = 1;
    EXPECT_EQ(mRegion->GetCreatedObjects(creator.Get()).Size(), 1u) << "a dying creation no longer counts";

    creator->mFlags[RegionMgr::kPendingDestructionFlag] = 1;
    const uint32 before = mRegion->GetObjectCount();
    EXPECT_FALSE(mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc(), creator->GetSelf())));
    EXPECT_EQ(mRegion->GetObjectCount(), before);
}

TEST_F(RegionCreation, ScopedObjectsGetDistinctInstanceNumbers) {
    Init(2);
    const Symbol scope("/Tests/Scoped/");
    SmartPtr<Object> a = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc(), scope));
    SmartPtr<Object> b = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc(), scope));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetScope(), scope);
    EXPECT_NE(a->GetInstanceId(), b->GetInstanceId());
}

TEST_F(RegionCreation, DestructionTakesTwoStepsAndEndsEveryHandle) {
    Init(2);
    SmartPtr<Object> widget = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc()));
    WeakPtr<Object> watch(widget);
    gWidgetLog.clear();

    mRegion->DestroyObject(widget);
    mRegion->DestroyObject(widget);  // a second mark changes nothing
    EXPECT_EQ(mRegion->GetObjectCount(), 1u) << "still counted until the flush";
    EXPECT_EQ(mRegion->GetPendingDestroyCount(), 1u);
    EXPECT_EQ(gWidgetLog, "");

    mRegion->FlushDestroyedObjects();
    EXPECT_EQ(gWidgetLog, "removing destroying gone ");
    EXPECT_FALSE(watch);
    EXPECT_FALSE(widget) << "the test's strong handle reads null too";
    EXPECT_EQ(mRegion->GetObjectCount(), 0u);
    EXPECT_EQ(mRegion->GetPendingDestroyCount(), 0u);
}

TEST_F(RegionCreation, ACreatorTakesItsCreationsAlongRecursively) {
    Init(2);
    SmartPtr<Object> root = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc()));
    SmartPtr<Object> child = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc(), root->GetSelf()));
    SmartPtr<Object> grandchild =
        mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc(), child->GetSelf()));
    SmartPtr<Object> bystander = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc()));
    mRegion->DestroyObject(root);
    EXPECT_EQ(mRegion->GetPendingDestroyCount(), 3u);
    mRegion->FlushDestroyedObjects();
    EXPECT_FALSE(root);
    EXPECT_FALSE(child);
    EXPECT_FALSE(grandchild);
    EXPECT_TRUE(bystander);
    EXPECT_EQ(mRegion->GetObjectCount(), 1u);
}

TEST_F(RegionCreation, ObjectsDestroyedByRemovalHooksGoInTheSameFlush) {
    Init(1);
    SmartPtr<Object> first = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc()));
    SmartPtr<Object> second = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc()));
    RegionMgrImpl* region = mRegion.Get();
    gOnRemoving = [region, &second] { region->DestroyObject(second); };
    mRegion->DestroyObject(first);
    mRegion->FlushDestroyedObjects();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(mRegion->GetPendingDestroyCount(), 0u);
    EXPECT_EQ(mRegion->GetObjectCount(), 0u);
}

TEST_F(RegionCreation, ClearingTheWorldDestroysItsObjectsAndStopsCreation) {
    Init(2);
    SmartPtr<Object> kept = mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc()));
    mWorld->Clear();
    EXPECT_FALSE(kept) << "the region's shutdown destroyed it although the test holds it";
    EXPECT_FALSE(mRegion->HasStateFlags(RegionMgr::kStateInitialised));
    EXPECT_FALSE(mRegion->CreateObjectHandle(ObjectCreateArgs(Widget::GetTypeDesc())));
}
