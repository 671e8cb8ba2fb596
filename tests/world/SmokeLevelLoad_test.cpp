// The repository's smoke level end to end: cooked by the resource manager,
// then loaded into a server world by the level-loading machines in 4 ms
// slices of a fake clock, its level information connected to its port
// database.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Timer.h"
#include "graphics/resources/Level.h"
#include "net/ReplicationMgr.h"
#include "resources/PackageFile.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/LevelContentRoot.h"
#include "support/TempFolder.h"
#include "support/WorldModuleTypes.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "world/ContextImpl.h"
#include "world/LayerPrefab.h"
#include "world/LevelInfo.h"
#include "world/LevelLoading.h"
#include "world/LevelRes.h"
#include "world/RegionMgrImpl.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gSmokeLevelLoadEnvironment =
    AddFileEnvironment(new LevelContentEnvironment(LevelContentEnvironment::kWithClassPackage));

constexpr int64 kStepTicks = 10000;  // every state entered costs 1 ms of the fake clock
FakeTimerClock* gSmokeLevelLoadClock = nullptr;
std::vector<int32> gSmokeLevelLoadStates;
void StepState(int32 state) {
    gSmokeLevelLoadStates.push_back(state);
    if (gSmokeLevelLoadClock) gSmokeLevelLoadClock->AdvanceTicks(kStepTicks);
}

// Records the in-ports that fired connections reach.
class PortWatch : public Object {
public:
    void Fired(const PortConnection& connection) {
        if (connection.mInPort) mReached.push_back(connection.mInPort->GetName().c_str());
    }
    std::vector<std::string> mReached;
};


class SmokeLevelLoad : public CachedResourceTest {
protected:
    void SetUp() override {
        for (const char* name : {"Levels/Test/Smoke.level", "Levels/Test/Smoke_Prefab.level",
                                 "Levels/Test/Smoke_Layer.level", "Levels/Test/Smoke_ports.txt"})
            ASSERT_TRUE(LevelContentEnvironment::CopyRepositoryFile(name)) << "no test content " << name;
        CachedResourceTest::SetUp();
    }
    void TearDown() override {
        CreateExFSM::SetStateObserver(nullptr);
        if (mWorld) mWorld->Clear();
        mWorld.Reset();
        mRegion.Reset();
        mLevel.Reset();
        CachedResourceTest::TearDown();
    }
    // The level; its class package puts the world's prefab, layer and entity
    // classes in their roles.
    Level* CookSmoke() {
        ResourceEntry* entry = Resolve("/Levels/Test/Smoke.level");
        Level* level = entry ? ObjectCast<Level>(entry->mObject.Get()) : nullptr;
        if (!level) return nullptr;
        Load(entry);
        mLevel.AssignType(Level::GetTypeDesc(), level->GetType());
        return level->GetState() == kResourceLoaded ? level : nullptr;
    }
    void MakeWorld(int32 side) {
        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        mWorld->SetRegionMgr(mRegion);
        ASSERT_TRUE(mRegion->Init(WeakPtr<Context>(mWorld), side, RegionMgrImpl::kInitPortConnections));
    }
    void SendLevel(Level& level) {
        LevelCreateMessage message;
        LevelCreateRequest request;
        request.mResource = mLevel;
        request.mKind = 3;
        request.mScopeType = level.GetScopeType();
        message.mRequests.PushBack(request);
        mWorld->HandleCreateMessage(message);
    }

    void LoadInSlices() {
        while (mWorld->IsLoading()) mWorld->AdvanceLoading(GetTimerCounter() + SecondsToTicks(0.004), false);
    }
    Prefab* FindPrefab() const {
        Prefab* prefab = nullptr;
        for (const SmartPtr<Object>& o : mRegion->GetEntityRange())
            if (Prefab* p = ObjectCast<Prefab>(o.Get())) prefab = p;
        return prefab;
    }

    TypeRes mLevel;
    SmartPtr<ContextImpl> mWorld;
    SmartPtr<RegionMgrImpl> mRegion;
};

TEST_F(SmokeLevelLoad, ServerWorldLoadsItInSlicesAndConnectsItsPorts) {
    Level* level = CookSmoke();
    ASSERT_NE(level, nullptr);
    MakeWorld(2);

    FakeTimerClock clock;
    gSmokeLevelLoadClock = &clock;
    gSmokeLevelLoadStates.clear();
    CreateExFSM::SetStateObserver(&StepState);
    SendLevel(*level);
    int calls = 0;
    while (mWorld->IsLoading() && calls < 200) {
        const int64 deadline = GetTimerCounter() + 4 * kStepTicks;
        mWorld->AdvanceLoading(deadline, false);
        EXPECT_LE(GetTimerCounter() - deadline, kStepTicks) << "more than one unit past the deadline";
        ++calls;
        const size_t states = gSmokeLevelLoadStates.size();
        mWorld->AdvanceLoading(GetTimerCounter() - 1, false);
        EXPECT_EQ(gSmokeLevelLoadStates.size(), states) << "a passed deadline does no work";
    }
    gSmokeLevelLoadClock = nullptr;
    EXPECT_FALSE(mWorld->IsLoading());
    EXPECT_GT(calls, 1);
    EXPECT_EQ(gSmokeLevelLoadStates, (std::vector<int32>{0, 1, 2, 4, 3, 5, 6, 7, 9, 8, 10, 11}));

    // Every record became an object; the prefab's content sits under it.
    bool prefabContent = false;
    for (const SmartPtr<Object>& o : mRegion->GetEntityRange())
        prefabContent |= std::string(o->GetScope().c_str()) == "/Prefab3/";
    EXPECT_TRUE(prefabContent);

    LevelInfo* info = ObjectCast<LevelInfo>(mRegion->GetLevelInfo());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetScope(), GetRootScope());
    SmartPtr<PortWatch> watch = NewObject<PortWatch>(nullptr);
    mWorld->GetPortConnectionMgr()->AddListener(PortListener(watch, &PortWatch::Fired));
    info->SetStartPending(true);
    info->StartLevel();
    EXPECT_EQ(watch->mReached, (std::vector<std::string>{"SpawnPlayers"}));
}

TEST_F(SmokeLevelLoad, PrefabReloadBringsItsContentBack) {
    Level* level = CookSmoke();
    ASSERT_NE(level, nullptr);
    MakeWorld(2);
    SmartPtr<Object> replication = NewObject<Object>(nullptr);  // masters start where something replicates
    mRegion->SetNetManagers(WeakPtr<Object>(replication), WeakPtr<Object>());
    SendLevel(*level);
    LoadInSlices();

    Prefab* prefab = FindPrefab();
    ASSERT_NE(prefab, nullptr);
    ObjectType* source = nullptr;
    prefab->GetLevel(source);
    ASSERT_NE(source, nullptr) << "the prefab keeps its source level";
    auto content = [this, prefab] {
        std::vector<Entity*> found;
        for (const SmartPtr<Object>& o : mRegion->GetEntityRange())
            if (o.Get() != prefab && !RegionMgr::IsPendingDestruction(o.Get()) && prefab->Owns(*o))
                found.push_back(ObjectCast<Entity>(o.Get()));
        return found;
    };
    ASSERT_EQ(content().size(), 1u);

    prefab->SetReloadState(1);
    for (int step = 0; step < 3; ++step) {
        prefab->UpdateMaster(0.0f);
        mRegion->FlushDestroyedObjects();
    }
    EXPECT_EQ(prefab->GetReloadState(), 0);
    const std::vector<Entity*> back = content();
    ASSERT_EQ(back.size(), 1u) << "the prefab's level loaded again under its scope";
    // At the prefab's placement, its override applied again.
    EXPECT_FLOAT_EQ(back[0]->GetPosition().y, 1.0f);
}

TEST_F(SmokeLevelLoad, PrefabContentOfALevelStillLoadingFollowsOnceItIsLoaded) {
    Level* level = CookSmoke();
    ASSERT_NE(level, nullptr);
    MakeWorld(2);
    SendLevel(*level);
    LoadInSlices();
    Prefab* prefab = FindPrefab();
    ASSERT_NE(prefab, nullptr);
    ObjectType* source = nullptr;
    prefab->GetLevel(source);
    TypeRes sourceRes = ResolveLevelRes(source);
    ResourceBase* sourceLevel = ObjectCast<ResourceBase>(sourceRes.GetObject());
    ASSERT_NE(sourceLevel, nullptr);
    auto content = [this, prefab] {
        uint32 count = 0;
        for (const SmartPtr<Object>& o : mRegion->GetEntityRange())
            count += o.Get() != prefab && !RegionMgr::IsPendingDestruction(o.Get()) && prefab->Owns(*o);
        return count;
    };
    ASSERT_EQ(content(), 1u);

    // The prefab's content goes; its level is on its way again when the
    // prefab asks for it.
    sourceLevel->SetState(kResourceLoading);
    prefab->SetReloadState(1);
    for (int step = 0; step < 3; ++step) {
        prefab->UpdateMaster(0.0f);
        mRegion->FlushDestroyedObjects();
    }
    EXPECT_EQ(prefab->GetReloadState(), 0);
    EXPECT_EQ(content(), 0u);
    EXPECT_EQ(mRegion->GetWaitingContentCount(), 1u);
    EXPECT_EQ(sourceLevel->GetState(), kResourceLoading) << "the frame does not wait for the level";
    mRegion->SpawnWaitingContent();
    EXPECT_EQ(content(), 0u) << "still loading";

    sourceLevel->SetState(kResourceLoaded);
    mRegion->SpawnWaitingContent();
    EXPECT_EQ(mRegion->GetWaitingContentCount(), 0u);
    ASSERT_EQ(content(), 1u) << "the content follows the finished load";
}

TEST_F(SmokeLevelLoad, ClientWorldLeavesReplicatedObjectsToTheReplicationManager) {
    Level* level = CookSmoke();
    ASSERT_NE(level, nullptr);
    MakeWorld(1);
    SmartPtr<ReplicationMgr> replication = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
    mWorld->SetReplicationMgr(WeakPtr<ReplicationMgr>(replication));
    SendLevel(*level);
    while (mWorld->IsLoading()) mWorld->AdvanceLoading(GetTimerCounter() + SecondsToTicks(0.004), false);
    for (const Array<SmartPtr<Object>>* list : {&mRegion->GetObjectRange(), &mRegion->GetEntityRange()})
        for (const SmartPtr<Object>& o : *list) EXPECT_NE(o->GetReplicationRole(), 1) << o->GetFullName().CStr();
    for (const ObjectRecord& record : level->GetInstances()) {
        if (!record.type) continue;
        SmartPtr<Object> probe;
        ObjectTypeRegistry::Get().CreateInstance(probe, record.type);
        if (!probe || probe->GetReplicationRole() != 1) continue;
        probe->SetScope(record.scope);
        probe->SetInstanceId(record.instanceNumber);
        EXPECT_TRUE(replication->TakePendingObject(ReplicationMgr::MakeObjectKey(*probe)))
            << probe->GetFullName().CStr();
    }
}

}  // namespace
