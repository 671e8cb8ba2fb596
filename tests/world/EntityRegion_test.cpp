#include <gtest/gtest.h>

#include <string>

#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "types/PropertyTextWriter.h"
#include "world/GameState.h"
#include "world/NullGameRules.h"
#include "world/ObjectCreateArgs.h"

namespace {

// Game rules that note the state they are given and answer a kind a server
// accepts.
class NotedRules : public NullGameRules {
    NS_DECLARE_CLASS(NotedRules, NullGameRules)
public:
    NotedRules() = default;
    int32 GetReplicationRole() const override { return mKind; }
    void SetGameState(const WeakPtr<Object>& state) override { mState = state; }
    WeakPtr<Object> mState;
    int32 mKind = 1;
};

class ServerState : public GameState {
    NS_DECLARE_CLASS(ServerState, GameState)
public:
    ServerState() = default;
    int32 GetReplicationRole() const override { return 1; }
};

}  // namespace

inline ObjectType* NotedRules::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NotedRules, false>("/Tests/World/", "NotedRules", &NullGameRules::GetTypeDesc);
}
inline ObjectType* ServerState::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ServerState, false>("/Tests/World/", "ServerState", &GameState::GetTypeDesc);
}

namespace {

class RegionEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(GameRules::GetTypeDesc());
        list.AddType(NullGameRules::GetTypeDesc());
        list.AddType(NotedRules::GetTypeDesc());
        list.AddType(ServerState::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gEntityRegionEnvironment = AddFileEnvironment(new RegionEnvironment);

class EntityRegion : public RecordingWorldFixture {};

void EntityRegionExpectPosition(const Vector& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(EntityRegion, EntitiesAndObjectsAreCreatedOnlyThroughTheirOwnPath) {
    Make(2);
    EXPECT_FALSE(mRegion->CreateObjectHandle(ObjectCreateArgs(PlainEntity::GetTypeDesc())));
    EXPECT_FALSE(mRegion->CreateEntityHandle(EntityCreateArgs(RecordingPlayer::GetTypeDesc())));
    EXPECT_EQ(mRegion->GetEntityCount(), 0u);
    EXPECT_EQ(mRegion->GetObjectCount(), 0u);

    SmartPtr<PlainEntity> placed = Spawn<PlainEntity>(Vector(9, 9, 9));
    ASSERT_TRUE(placed);
    EntityRegionExpectPosition(placed->GetPosition(), 9, 9, 9);
    EntityRegionExpectPosition(placed->GetSimPosition(), 9, 9, 9);
    EXPECT_EQ(mRegion->GetObjectCount(), 0u) << "an entity is never one of the other objects";

    EntityCreateArgs withText(PlainEntity::GetTypeDesc(), Vector(9, 9, 9), Quaternion());
    withText.mPropertyText = String("Position={1,2,3}\nTag=crate\n");
    SmartPtr<Object> read = mRegion->CreateEntityHandle(withText);
    ASSERT_TRUE(read);
    Entity* entity = ObjectCast<Entity>(read.Get());
    EntityRegionExpectPosition(entity->GetPosition(), 1, 2, 3);
    EXPECT_EQ(entity->mTag, Symbol("crate"));

    // A player is held with the players, never with the other objects.
    SmartPtr<Object> player = mRegion->CreateObjectHandle(ObjectCreateArgs(RecordingPlayer::GetTypeDesc()));
    ASSERT_TRUE(player);
    EXPECT_EQ(mRegion->GetHumanPlayers().Size(), 1u);
    EXPECT_EQ(mRegion->GetObjectCount(), 0u);
}

TEST_F(EntityRegion, ADestroyedEntityIsCountedButUnseenUntilTheFlush) {
    Make(2);
    SmartPtr<LogEntity> doomed = Spawn<LogEntity>(Vector(1, 0, 0), 1);
    doomed->mWantsMaster = true;
    doomed->mTag = "doomed";
    mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *doomed);
    const String name = doomed->GetFullName();
    WeakPtr<Object> watch = doomed->GetSelf();

    doomed->Destroy();
    EXPECT_EQ(mRegion->GetEntityCount(), 1u) << "still counted";
    EXPECT_TRUE(mRegion->IsScheduled(RegionMgrImpl::kListMaster, *doomed)) << "still on its list";
    mRegion->UpdateMasterEntities(0.1f);
    mRegion->PostPhysicsUpdate(0.1f);
    EXPECT_EQ(JoinedFrameLog(), "") << "no pass calls it";
    WeakPtr<Object> found;
    mRegion->FindObject(found, name, nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(mRegion->FindNearest(Vector(1, 0, 0), nullptr), nullptr);

    mRegion->FlushDestroyedObjects();
    EXPECT_FALSE(watch) << "the weak handle reads null";
    EXPECT_FALSE(doomed) << "although the test held a strong one";
    EXPECT_EQ(mRegion->GetEntityCount(), 0u);
    EXPECT_EQ(mRegion->GetScheduledCount(RegionMgrImpl::kListMaster), 0u);
}

TEST_F(EntityRegion, CreatorsTakeTheirCreationsAlongRecursively) {
    Make(2);
    SmartPtr<PlainEntity> root = Spawn<PlainEntity>();
    auto createdBy = [this](Entity& creator) {
        EntityCreateArgs args(PlainEntity::GetTypeDesc(), Vector(), Quaternion(), creator.GetSelf());
        return HandleCast<PlainEntity>(mRegion->CreateEntityHandle(args));
    };
    SmartPtr<PlainEntity> child = createdBy(*root);
    SmartPtr<PlainEntity> grandchild = createdBy(*child);
    SmartPtr<PlainEntity> sibling = createdBy(*root);
    SmartPtr<PlainEntity> bystander = Spawn<PlainEntity>();

    sibling->Destroy();
    mRegion->FlushDestroyedObjects();
    EXPECT_TRUE(root) << "destroying a creation leaves its creator";
    root->Destroy();
    mRegion->FlushDestroyedObjects();
    EXPECT_FALSE(root);
    EXPECT_FALSE(child);
    EXPECT_FALSE(grandchild);
    EXPECT_TRUE(bystander);
    EXPECT_EQ(mRegion->GetEntityCount(), 1u);
}

TEST_F(EntityRegion, BecomingTheServerKeepsNamedEntitiesAndRemovesRuntimeOnes) {
    struct Case {
        const char* name;
        bool named;
        int32 role;
        bool kept;
    };
    const Case cases[] = {
        {"unnamed master", false, 1, false},  {"unnamed replica", false, 2, false},
        {"unnamed role 3", false, 3, true},   {"unnamed role 6", false, 6, true},
        {"named master", true, 1, true},      {"named replica", true, 2, true},
    };
    SetSharedWorld(true);
    Make(1);
    Array<SmartPtr<PlainEntity>> entities;
    for (const Case& c : cases) {
        EntityCreateArgs args(PlainEntity::GetTypeDesc());
        if (c.named) args.mScope = Symbol("/Level/");
        entities.PushBack(HandleCast<PlainEntity>(mRegion->CreateEntityHandle(args)));
        ASSERT_TRUE(entities[entities.Size() - 1]);
        entities[entities.Size() - 1]->mRole = c.role;
    }
    SmartPtr<Object> player = mRegion->CreateObjectHandle(ObjectCreateArgs(RecordingPlayer::GetTypeDesc()));
    ASSERT_TRUE(player);

    mRegion->BecomeServer();
    EXPECT_EQ(mRegion->GetSide(), 2);
    EXPECT_FALSE(player) << "human players go";
    for (size_t i = 0; i < entities.Size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(bool(entities[i]), cases[i].kept);
        if (entities[i]) EXPECT_EQ(entities[i]->mRole, 1) << "re-roled as a server object";
    }

    mRegion->BecomeClient();
    EXPECT_EQ(mRegion->GetSide(), 1);
    for (const SmartPtr<PlainEntity>& entity : entities)
        if (entity) EXPECT_EQ(entity->mRole, 2) << "a client role in a shared world";
}

TEST_F(EntityRegion, LookupsAnswerTheNearestAndNothingPastTheEnd) {
    Make(2);
    SmartPtr<PlainEntity> far = HandleCast<PlainEntity>(mRegion->CreateEntityHandle(
        EntityCreateArgs(PlainEntity::GetTypeDesc(), Symbol("/Level/"), Vector(5, 0, 0), Quaternion())));
    SmartPtr<PlainEntity> nearest = Spawn<PlainEntity>(Vector(0, 1, 0));
    SmartPtr<PlainEntity> middle = Spawn<PlainEntity>(Vector(0, 0, 3));
    SmartPtr<PlainEntity> tie = Spawn<PlainEntity>(Vector(0, -1, 0));
    SmartPtr<LogEntity> other = Spawn<LogEntity>(Vector(0, 0, 0.5f));
    const Vector origin(0, 0, 0);
    EXPECT_EQ(mRegion->FindNearest(origin, PlainEntity::GetTypeDesc()), nearest.Get()) << "ties go to the earlier";
    EXPECT_EQ(mRegion->FindNearest(origin, PlainEntity::GetTypeDesc(), 2.0f), nearest.Get());
    EXPECT_EQ(mRegion->FindNearest(origin, PlainEntity::GetTypeDesc(), 0.5f), nullptr);
    EXPECT_EQ(mRegion->FindNearest(origin, nullptr), other.Get()) << "no type: any entity";

    WeakPtr<Object> out;
    mRegion->GetEntity(out, 4);
    EXPECT_EQ(out.Get(), other.Get());
    mRegion->GetEntity(out, 5);
    EXPECT_FALSE(out);
    mRegion->GetObject(out, 0);
    EXPECT_FALSE(out);

    mRegion->FindObject(out, far->GetFullName(), Object::GetTypeDesc());
    EXPECT_EQ(out.Get(), far.Get()) << "an Object filter searches the entities too";
    mRegion->FindObject(out, far->GetFullName(), RecordingPlayer::GetTypeDesc());
    EXPECT_FALSE(out) << "a filter that is no entity searches the other objects only";
    mRegion->FindObject(out, String(), nullptr);
    EXPECT_FALSE(out);
}

TEST_F(EntityRegion, ReplicasConvergeByTheirSmoothingStyle) {
    struct Case {
        const char* name;
        Entity::SmoothStyle style;
        float distance;
        float dt;
        float expected;  // simulated x afterwards
    };
    const Case cases[] = {
        {"none takes the target", Entity::SMOOTH_NONE, 1.0f, 0.01f, 1.0f},
        {"lerp far jumps", Entity::SMOOTH_LERP, 3.0f, 0.01f, 3.0f},
        {"lerp near moves by 8 dt", Entity::SMOOTH_LERP, 1.0f, 0.05f, 0.4f},
        {"converge takes the target", Entity::SMOOTH_CONVERGE, 1.0f, 0.01f, 1.0f},
        {"critically damped with dt 0 stays", Entity::SMOOTH_CD, 1.0f, 0.0f, 0.0f},
    };
    Make(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<PlainEntity> replica = Spawn<PlainEntity>();
        ASSERT_EQ(replica->mRole, 6);
        replica->mSmoothStyle = c.style;
        replica->SetTransform(Vector(c.distance, 0, 0), Quaternion(), Vector(), Vector());
        replica->UpdateSmoothing(c.dt);
        EXPECT_NEAR(replica->GetSimPosition().x, c.expected, 1e-5f);
    }
}

TEST_F(EntityRegion, SmoothingBetweenExtremePositionsStaysFinite) {
    Make(1);
    SmartPtr<PlainEntity> replica = Spawn<PlainEntity>(Vector(-3e38f, 0, 0));
    replica->mSmoothStyle = Entity::SMOOTH_CD;
    replica->SetTransform(Vector(3e38f, 0, 0), Quaternion(), Vector(), Vector());
    replica->UpdateSmoothing(0.1f);
    EXPECT_TRUE(std::isfinite(replica->GetSimPosition().x));
    EXPECT_TRUE(std::isfinite(replica->GetRenderMatrix()[3].x));
}

TEST_F(EntityRegion, ShutdownEmptiesTheRegionAndEndsHeldEntities) {
    Make(2);
    SmartPtr<LogEntity> entity = Spawn<LogEntity>();
    entity->mWantsMaster = true;
    mRegion->ScheduleUpdate(RegionMgrImpl::kListMaster, *entity);
    SmartPtr<Object> player = mRegion->CreateObjectHandle(ObjectCreateArgs(RecordingPlayer::GetTypeDesc()));
    mWorld->Clear();
    EXPECT_FALSE(entity);
    EXPECT_FALSE(player);
    EXPECT_EQ(mRegion->GetEntityCount(), 0u);
    EXPECT_EQ(mRegion->GetScheduledCount(RegionMgrImpl::kListMaster), 0u);
    EXPECT_FALSE(mRegion->CreateEntityHandle(EntityCreateArgs(PlainEntity::GetTypeDesc())));
}

TEST_F(EntityRegion, GameRulesAndTheGameStateAreIntroducedWhicheverComesFirst) {
    Make(2);
    EXPECT_EQ(ObjectTypeRegistry::Get().FindType(String("/NE/Types/GameRules/GameState")), GameState::GetTypeDesc());
    EXPECT_EQ(RegionMgrImpl::GetTypeDesc()->GetInstanceSize(), uint32(sizeof(RegionMgrImpl)));

    SmartPtr<Object> state = mRegion->CreateObjectHandle(ObjectCreateArgs(ServerState::GetTypeDesc()));
    SmartPtr<Object> rules = mRegion->CreateObjectHandle(ObjectCreateArgs(NotedRules::GetTypeDesc()));
    ASSERT_TRUE(state && rules);
    EXPECT_EQ(static_cast<NotedRules*>(rules.Get())->mState.Get(), state.Get());
    EXPECT_EQ(mRegion->GetGameRules().Get(), rules.Get());
    EXPECT_EQ(static_cast<GameState*>(state.Get())->GetContext(), mWorld.Get());
    EXPECT_EQ(mRegion->GetObjectCount(), 2u) << "both are held with the other objects";
}

}  // namespace
