#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <cstdlib>

#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "types/PortConnectionMgr.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Ports.h"
#include "world/LevelInfo.h"
#include "world/PlayerSpawn.h"
#include "support/FakeRegionPeers.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"

namespace {

PortDecl sOutCheckpointLoaded("OnCheckpointLoaded", "Checkpoint loaded");

// A checkpoint: an object with the out-port a spawn fires.
class TestCheckpoint : public Object {
    NS_DECLARE_CLASS(TestCheckpoint, Object)
public:
    TestCheckpoint() = default;
    int32 GetReplicationRole() const override { return 1; }
    void RegisterPorts() override {
        Object::RegisterPorts();
        PortDecl* out[] = {&sOutCheckpointLoaded};
        RegisterClassPorts(this, GetTypeDesc(), nullptr, 0, out, 1);
    }
};

class ServerLevelInfo : public LevelInfo {
    NS_DECLARE_CLASS(ServerLevelInfo, LevelInfo)
public:
    ServerLevelInfo() = default;
    int32 GetReplicationRole() const override { return 1; }
};

// Notes the out-ports fired in the world as "source-type:port".
class FiredPorts : public Object {
    NS_DECLARE_CLASS(FiredPorts, Object)
public:
    FiredPorts() = default;
    void Heard(const PortConnection& connection) {
        Object* source = connection.mSource.Get();
        mFired.push_back(std::string(source ? source->GetType()->mName.c_str() : "?") + ":" +
                         connection.mOutPort->GetName().c_str());
    }
    std::vector<std::string> mFired;
};

}  // namespace

inline ObjectType* TestCheckpoint::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<TestCheckpoint, false>("/Tests/World/", "TestCheckpoint",
                                                                 &Object::GetTypeDesc);
}
inline ObjectType* ServerLevelInfo::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ServerLevelInfo, false>("/Tests/World/", "ServerLevelInfo",
                                                                  &LevelInfo::GetTypeDesc);
}
inline ObjectType* FiredPorts::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<FiredPorts, false>("/Tests/World/", "FiredPorts", &Object::GetTypeDesc);
}

namespace {

class SpawnEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        AddRegionPeerTypes(list);
        list.AddType(TestCheckpoint::GetTypeDesc());
        list.AddType(ServerLevelInfo::GetTypeDesc());
        list.AddType(FiredPorts::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gPlayerSpawnEnvironment = AddFileEnvironment(new SpawnEnvironment);

// A server region with a port table, a level information object, a
// checkpoint (/L1/TestCheckpoint2) and one spawned avatar.
class PlayerSpawns : public RecordingWorldFixture {
protected:
    void SetUp() override {
        RecordingWorldFixture::SetUp();
        Make(2);
        SmartPtr<PortConnectionMgr> ports;
        CreatePortConnectionMgr(ports);
        mWorld->SetPortConnectionMgr(ports);
        ports->AddListener(PortListener(WeakPtr<FiredPorts>(mProbe->GetSelf().GetNode()), &FiredPorts::Heard));
        mInfo = HandleCast<ServerLevelInfo>(
            mRegion->CreateObjectHandle(ObjectCreateArgs(ServerLevelInfo::GetTypeDesc())));
        ASSERT_TRUE(mInfo);
        mCheckpoint = mRegion->CreateObjectHandle(ObjectCreateArgs(TestCheckpoint::GetTypeDesc(), Symbol("/L1/")));
        ASSERT_TRUE(mCheckpoint);
        mCheckpoint->SetInstanceId(2);
        mAvatar = Spawn<FakeAvatar>(Vector(4, 5, 6));
        mSpawn = Spawn<PlayerSpawn>();
        ASSERT_TRUE(mSpawn);
        mSpawn->mAvatarProperties.mAllowJump = false;
    }
    void MakeCheckpointSpawn() {
        mSpawn->mCreatedByCheckPoint = ScopedName{Symbol("/L1/"), Symbol("TestCheckpoint"), 2};
    }
    std::string Fired() const {
        std::string text;
        for (const std::string& f : mProbe->mFired) text += (text.empty() ? "" : " ") + f;
        return text;
    }

    SmartPtr<FiredPorts> mProbe = NewObject<FiredPorts>(FiredPorts::GetTypeDesc());
    SmartPtr<ServerLevelInfo> mInfo;
    SmartPtr<Object> mCheckpoint;
    SmartPtr<FakeAvatar> mAvatar;
    SmartPtr<PlayerSpawn> mSpawn;
};

TEST_F(PlayerSpawns, BeforeTheRegionRunsTheCheckpointEventWaitsForTheLevelStart) {
    MakeCheckpointSpawn();
    mRegion->SetStateFlags(RegionMgr::kStateEntityPasses, false);
    mSpawn->OnPlayerSpawned(mAvatar);
    EXPECT_EQ(Fired(), "PlayerSpawn:OnSpawned");
    EXPECT_TRUE(mSpawn->IsCheckpointEventPending());
    mInfo->SetStartPending(true);
    mInfo->StartLevel();
    EXPECT_EQ(Fired(), "PlayerSpawn:OnSpawned ServerLevelInfo:OnLevelStarted TestCheckpoint:OnCheckpointLoaded");
    EXPECT_FALSE(mSpawn->IsCheckpointEventPending());
    mInfo->SetStartPending(true);
    mInfo->StartLevel();
    EXPECT_EQ(std::count(mProbe->mFired.begin(), mProbe->mFired.end(), "TestCheckpoint:OnCheckpointLoaded"), 1)
        << "the listener runs once";
}

TEST_F(PlayerSpawns, InARunningRegionTheCheckpointEventFiresFirst) {
    MakeCheckpointSpawn();
    mSpawn->OnPlayerSpawned(mAvatar);
    EXPECT_EQ(Fired(), "TestCheckpoint:OnCheckpointLoaded PlayerSpawn:OnSpawned");
    EXPECT_FALSE(mSpawn->IsCheckpointEventPending());
}

TEST_F(PlayerSpawns, AMissingCheckpointLeavesTheEventUnfired) {
    mSpawn->mCreatedByCheckPoint = ScopedName{Symbol("/L1/"), Symbol("TestCheckpoint"), 9};
    mRegion->SetStateFlags(RegionMgr::kStateEntityPasses, false);
    mSpawn->OnPlayerSpawned(mAvatar);
    mInfo->SetStartPending(true);
    mInfo->StartLevel();
    EXPECT_EQ(Fired(), "PlayerSpawn:OnSpawned ServerLevelInfo:OnLevelStarted");
    EXPECT_TRUE(mSpawn->IsCheckpointEventPending());
}

TEST_F(PlayerSpawns, OnlySpawnsNotMadeByACheckpointApplyTheirAvatarProperties) {
    mSpawn->OnPlayerSpawned(mAvatar);
    ASSERT_EQ(mAvatar->mApplied.size(), 1u);
    EXPECT_FALSE(mAvatar->mApplied[0].mAllowJump);
    EXPECT_EQ(mAvatar->mPostSpawns, 1);

    MakeCheckpointSpawn();
    mSpawn->OnPlayerSpawned(mAvatar);
    EXPECT_EQ(mAvatar->mApplied.size(), 1u);
    EXPECT_EQ(mAvatar->mPostSpawns, 2);
}

TEST_F(PlayerSpawns, AHumanPlayerGetsTheCompanionAvatarAndSpawnAnimation) {
    SmartPtr<FakePlayer> player =
        HandleCast<FakePlayer>(mRegion->CreateObjectHandle(ObjectCreateArgs(FakePlayer::GetTypeDesc())));
    ASSERT_TRUE(player);
    mAvatar->SetPlayer(player->GetSelf());
    TypeRes companion;
    companion.SetUnresolved(FakeAvatar::GetTypeDesc());
    mSpawn->SetAttachAvatar(companion);
    EXPECT_TRUE(mSpawn->mAttachAvatar);
    mSpawn->mSpawnAnimation.SetUnresolved(FakeCrate::GetTypeDesc());
    mSpawn->OnPlayerSpawned(mAvatar);
    FakeAvatar* made = ObjectCast<FakeAvatar>(player->mAttached.Get());
    ASSERT_TRUE(made);
    EXPECT_NE(made, mAvatar.Get());
    EXPECT_EQ(made->GetPosition().x, 4.0f);
    EXPECT_EQ(made->GetPosition().z, 6.0f);
    EXPECT_EQ(player->mSpawnAnimation.GetType(), FakeCrate::GetTypeDesc());

    // An avatar without a human player gets neither.
    SmartPtr<FakeAvatar> alone = Spawn<FakeAvatar>();
    mSpawn->OnPlayerSpawned(alone);
    EXPECT_EQ(alone->mPostSpawns, 1);
}

TEST_F(PlayerSpawns, PortsSwitchAvailability) {
    PortDecl* disable = nullptr;
    PortDecl* enable = nullptr;
    ASSERT_TRUE(FindInPort(PlayerSpawn::GetTypeDesc(), Symbol("Disable"), disable));
    ASSERT_TRUE(FindInPort(PlayerSpawn::GetTypeDesc(), Symbol("Enable"), enable));
    disable->Invoke(mSpawn->GetSelf());
    EXPECT_FALSE(mSpawn->IsSpawnEnabled());
    enable->Invoke(mSpawn->GetSelf());
    EXPECT_TRUE(mSpawn->IsSpawnEnabled());
}

}  // namespace

namespace {

TEST_F(PlayerSpawns, PropertiesAreReadFromText) {
    const String text("Initial=1\nEnabled=0\nTeam=red\nAvatarProperties={\nAllowJump=0\nSpeedMultiplier=0.5\n}\n");
    PropertyTextReader reader;
    reader.Begin(text, 0);
    SmartPtr<PlayerSpawn> spawn = NewObject<PlayerSpawn>(PlayerSpawn::GetTypeDesc());
    spawn->SerializeProperties(reader);
    reader.Finish();
    for (uint32 i = 0; i < reader.GetMessages().Size(); ++i) ADD_FAILURE() << reader.GetMessages()[i].CStr();
    EXPECT_TRUE(spawn->IsInitial());
    EXPECT_FALSE(spawn->IsSpawnEnabled());
    EXPECT_EQ(*spawn->GetTeam(), Symbol("red"));
    EXPECT_FALSE(spawn->mAvatarProperties.mAllowJump);
    EXPECT_EQ(spawn->mAvatarProperties.mSpeedMultiplier, 0.5f);
}

TEST_F(PlayerSpawns, TheInventoryIsAPropertyOnlyWhileItOverrides) {
    auto written = [](PlayerSpawn& spawn) {
        PropertyTextWriter writer;
        writer.Begin();
        spawn.SerializeProperties(writer);
        writer.Finish();
        return std::string(writer.GetText().CStr());
    };
    const std::string plain = written(*mSpawn);
    EXPECT_EQ(plain.find("\nInventory"), std::string::npos) << plain;
    EXPECT_NE(plain.find("AdditionalInventory"), std::string::npos);
    mSpawn->mOverrideInventory = true;
    EXPECT_NE(written(*mSpawn).find("\nInventory"), std::string::npos);
}

void* ScriptAllocate(void*, void* ptr, size_t, size_t size) {
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, size);
}

TEST_F(PlayerSpawns, ScriptsFireAnEntitysOwnOutPortsByName) {
    lua_State* L = lua_newstate(ScriptAllocate, nullptr);
    ASSERT_NE(L, nullptr);
    lua_pushcfunction(L, OpenLuaScript);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    PushObjectHandle(L, mSpawn);
    lua_setglobal(L, "spawn");
    SmartPtr<PlayerSpawn> outside = NewObject<PlayerSpawn>(PlayerSpawn::GetTypeDesc());
    PushObjectHandle(L, outside);
    lua_setglobal(L, "outside");
    const char* source =
        "spawn:FirePort('OnSpawned') spawn:FirePort('NoSuchPort') spawn:FirePort('OnCheckpointLoaded')"
        " outside:FirePort('OnSpawned')";
    const int status = luaL_loadstring(L, source) || lua_pcall(L, 0, 0, 0);
    EXPECT_EQ(status, 0) << (status ? lua_tostring(L, -1) : "");
    lua_close(L);
    EXPECT_EQ(Fired(), "PlayerSpawn:OnSpawned")
        << "only a port of the entity's own type fires, and only for an entity in a world";
}

}  // namespace
