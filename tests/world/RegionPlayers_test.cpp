#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Seam.h"
#include "input/ForceFeedbackEvent.h"
#include "net/BitStream.h"
#include "net/NullOnlineServices.h"
#include "resources/LocRecords.h"
#include "support/FakeRegionPeers.h"
#include "support/FileEnvironment.h"
#include "support/MemoryNetDriver.h"
#include "support/RecordingWorld.h"
#include "support/RegionPeersFixture.h"
#include "support/WorldRegistry.h"
#include "world/CameraShakeEvent.h"
#include "world/NullGameRules.h"
#include "world/PlayerSpawn.h"

namespace {

// A net driver that keeps every packet handed to it.
struct SentPacket {
    std::vector<uint8> mBytes;
    int32 mConnection, mFlags, mChannel;
};
class PacketLog : public MemoryNetDriver {
public:
    PacketLog(MemoryWire& wire) : MemoryNetDriver(wire, "127.0.0.1:4000") {}
    int32 SendPacket(const uint8* data, uint32 size, int32 id, int32 flags, int32 channel) override {
        mPackets.push_back({std::vector<uint8>(data, data + size), id, flags, channel});
        return 0;
    }
    std::vector<SentPacket> mPackets;
};

class SavingRules : public NullGameRules {
    NS_DECLARE_CLASS(SavingRules, NullGameRules)
public:
    SavingRules() = default;
    int32 GetReplicationRole() const override { return 1; }
    void SaveProgress(int32 value, bool profile, int32 slot) override { mSaves.push_back(value); }
    std::vector<int32> mSaves;
};

class ProfileSaver : public NullPlayerProfileMgr {
public:
    bool IsLoggedIn() const override { return true; }
    void SaveProfile(int32, OnlineCallback, void*) override { ++mSaved; }
    int32 mSaved = 0;
};

}  // namespace

inline ObjectType* SavingRules::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SavingRules, false>("/Tests/World/", "SavingRules",
                                                              &NullGameRules::GetTypeDesc);
}

namespace {

class PlayersEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        AddRegionPeerTypes(list);
        list.AddType(GameRules::GetTypeDesc());
        list.AddType(NullGameRules::GetTypeDesc());
        list.AddType(SavingRules::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gRegionPlayersEnvironment = AddFileEnvironment(new PlayersEnvironment);

class RegionPlayers : public RegionPeersFixture {};

TEST_F(RegionPlayers, PlayerAvatarAnswersOnlyALocalPlayerAtThatPosition) {
    struct Case {
        const char* name;
        std::vector<bool> local;
        int32 index;
        int32 expectedAvatar;  // index into the players, -1: null
    };
    const Case cases[] = {
        {"[remote, local] at 1", {false, true}, 1, 1},
        {"[local, remote] at 1", {true, false}, 1, -1},
        {"[local, remote] at 0", {true, false}, 0, 0},
        {"negative index", {true, true}, -1, -1},
        {"past the end", {true, true}, 2, -1},
        {"no players", {}, 0, -1},
    };
    for (const Case& c : cases) {
        Make(1);
        mAvatars.clear();
        for (bool local : c.local) AddPlayer(local, Vector(0, 0, 0));
        SmartPtr<Object> got = mRegion->GetPlayerAvatar(c.index);
        Object* expected = c.expectedAvatar < 0 ? nullptr : mAvatars[size_t(c.expectedAvatar)].Get();
        EXPECT_EQ(got.Get(), expected) << c.name;
    }
}

TEST_F(RegionPlayers, LocalPlayerIsTheAvatarOfTheFirstLocalPlayer) {
    Make(1);
    AddPlayer(false, Vector());
    SmartPtr<Object> none;
    mRegion->GetLocalPlayer(none);
    EXPECT_FALSE(none);
    AddPlayer(true, Vector());
    AddPlayer(true, Vector());
    SmartPtr<Object> first;
    mRegion->GetLocalPlayer(first);
    EXPECT_EQ(first.Get(), mAvatars[1].Get());
}

TEST_F(RegionPlayers, CameraShakeReachesPlayersWithinItsRadiusInclusive) {
    Make(1);
    SmartPtr<FakePlayer> atRadius = AddPlayer(true, Vector(6, 8, 0));         // exactly 10 away
    SmartPtr<FakePlayer> beyond = AddPlayer(true, Vector(10.01f, 0, 0));      // 10.01 away
    SmartPtr<FakePlayer> withoutAvatar = AddPlayer(true, Vector(), false);
    CameraShakeEvent shake;
    shake.mRadius = 10.0f;
    mRegion->BroadcastCameraShake(shake);
    EXPECT_EQ(atRadius->mShakes.size(), 1u);
    EXPECT_EQ(beyond->mShakes.size(), 0u);
    EXPECT_EQ(withoutAvatar->mShakes.size(), 0u);

    // A negative radius reaches every player (on a client, those with an avatar).
    shake.mRadius = -1.0f;
    mRegion->BroadcastCameraShake(shake);
    EXPECT_EQ(atRadius->mShakes.size(), 2u);
    EXPECT_EQ(beyond->mShakes.size(), 1u);
    EXPECT_EQ(withoutAvatar->mShakes.size(), 0u);
}

TEST_F(RegionPlayers, ServerSendsTheShakeInItsSerialisedFormToConnectedPlayersOnly) {
    Make(2);
    SmartPtr<FakePlayer> connected = AddPlayer(false, Vector(1, 0, 0), true, 3);
    SmartPtr<FakePlayer> unconnected = AddPlayer(false, Vector(1, 0, 0), true, -1);
    CameraShakeEvent shake;
    shake.mPosition = Vector(1, 2, 3, 99);
    shake.mRadius = -2.5f;
    shake.mParamA = 0.5f;
    shake.mParamB = 7.0f;
    shake.mParamC = -3.0f;
    mRegion->BroadcastCameraShake(shake);
    EXPECT_TRUE(connected->mShakes.empty()) << "a server does not shake its own camera";
    EXPECT_TRUE(unconnected->mShakeCalls.empty());
    ASSERT_EQ(connected->mShakeCalls.size(), 1u);

    BitReader reader;
    reader.SetSource(connected->mShakeCalls[0].data(), uint32(connected->mShakeCalls[0].size()));
    CameraShakeEvent read;
    read.Serialize(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(read.mPosition.x, 1.0f);
    EXPECT_EQ(read.mPosition.y, 2.0f);
    EXPECT_EQ(read.mPosition.z, 3.0f);
    EXPECT_EQ(read.mRadius, -2.5f);
    EXPECT_EQ(read.mParamA, 0.5f);
    EXPECT_EQ(read.mParamB, 7.0f);
    EXPECT_EQ(read.mParamC, -3.0f);
}

TEST_F(RegionPlayers, ForceFeedbackGoesToAvatarsOnAClientAndToConnectionsOnAServer) {
    Make(1);
    SmartPtr<FakePlayer> withAvatar = AddPlayer(true, Vector());
    SmartPtr<FakePlayer> without = AddPlayer(true, Vector(), false);
    mRegion->BroadcastForceFeedback(ForceFeedbackEvent());
    EXPECT_EQ(withAvatar->mFeedback, 1);
    EXPECT_EQ(without->mFeedback, 0);

    Make(2);
    SmartPtr<FakePlayer> connected = AddPlayer(false, Vector(), false, 0);
    SmartPtr<FakePlayer> unconnected = AddPlayer(false, Vector(), true, -1);
    mRegion->BroadcastForceFeedback(ForceFeedbackEvent());
    EXPECT_EQ(connected->mFeedbackCalls, 1);
    EXPECT_EQ(unconnected->mFeedbackCalls, 0);
    EXPECT_EQ(unconnected->mFeedback, 0);
}

TEST_F(RegionPlayers, TextMessagesGoToEveryConnectedPlayerOfAServerOnTheControlChannel) {
    MemoryWire wire;
    SmartPtr<PacketLog> driver = NewObject<PacketLog>(NetDriverImpl::GetTypeDesc(), wire);
    PlainLocalizedMessage message(String("Menu/Hello"));

    Make(1);
    mRegion->SetNetManagers(WeakPtr<Object>(mReplication), WeakPtr<Object>(driver));
    AddPlayer(false, Vector(), false, 1);
    mRegion->BroadcastTextMessage(message, 3);
    EXPECT_TRUE(driver->mPackets.empty()) << "a client region sends nothing";

    Make(2);
    mRegion->SetNetManagers(WeakPtr<Object>(mReplication), WeakPtr<Object>(driver));
    AddPlayer(false, Vector(), false, 4);
    AddPlayer(false, Vector(), false, -1);
    SmartPtr<FakePlayer> last = AddPlayer(false, Vector(), false, 7);
    mRegion->BroadcastTextMessage(message, 2);
    ASSERT_EQ(driver->mPackets.size(), 2u);
    EXPECT_EQ(driver->mPackets[0].mConnection, 4);
    EXPECT_EQ(driver->mPackets[1].mConnection, 7);
    for (const SentPacket& packet : driver->mPackets) {
        EXPECT_EQ(packet.mFlags, 0);
        EXPECT_EQ(packet.mChannel, 2);
        // Kind 15 in five bits, then the message kind in two, most significant first.
        ASSERT_FALSE(packet.mBytes.empty());
        EXPECT_EQ(packet.mBytes[0] >> 1, (15u << 2) | 2u);
        EXPECT_EQ(packet.mBytes, driver->mPackets[0].mBytes);
    }

    // One player: only when connected.
    driver->mPackets.clear();
    mRegion->SendTextMessage(last->GetSelf(), message, 1);
    ASSERT_EQ(driver->mPackets.size(), 1u);
    EXPECT_EQ(driver->mPackets[0].mConnection, 7);
    EXPECT_EQ(driver->mPackets[0].mBytes[0] >> 1, (15u << 2) | 1u);
}

class SoundRumble : public RegionPlayers {
protected:
    void MakeRumbleWorld() {
        Make(1);
        mInput = NewObject<VibrationInput>(VibrationInput::GetTypeDesc());
        mWorld->SetInputMgr(WeakPtr<InputMgr>(mInput));
        mSound = NewObject<FakeSound>(FakeSound::GetTypeDesc());
        mSound->mRumble = RumbleSettings{0.8f, 0.4f, 0.25f, 5.0f, false};
        mSound->mPlayed = 1.0f;
        mRegion->AddRumbleSound(mSound->GetSelf());
    }
    SmartPtr<VibrationInput> mInput;
    SmartPtr<FakeSound> mSound;
};

TEST_F(SoundRumble, RumbleFadesWithTheLocalAvatarsDistance) {
    MakeRumbleWorld();
    AddPlayer(true, Vector(2.5f, 0, 0));
    mRegion->UpdateSoundRumble(0.016f);
    ASSERT_EQ(mInput->mVibrations.size(), 1u);
    EXPECT_FLOAT_EQ(mInput->mVibrations[0].mLow, 0.4f);
    EXPECT_FLOAT_EQ(mInput->mVibrations[0].mHigh, 0.2f);
    EXPECT_FLOAT_EQ(mInput->mVibrations[0].mSeconds, 0.25f);
    EXPECT_EQ(mSound->mLastRumbleTime, 1.0f);
}

TEST_F(SoundRumble, WithoutALocalAvatarTheRumbleIsSentAtFullStrength) {
    MakeRumbleWorld();
    AddPlayer(false, Vector(100, 0, 0));
    mRegion->UpdateSoundRumble(0.016f);
    ASSERT_EQ(mInput->mVibrations.size(), 1u);
    EXPECT_FLOAT_EQ(mInput->mVibrations[0].mLow, 0.8f);
    EXPECT_FLOAT_EQ(mInput->mVibrations[0].mHigh, 0.4f);
}

TEST_F(SoundRumble, RumbleWaitsForItsDurationAndDropsEndedSounds) {
    MakeRumbleWorld();
    mRegion->UpdateSoundRumble(0.016f);
    ASSERT_EQ(mInput->mVibrations.size(), 1u);
    mSound->mPlayed = 1.25f;  // exactly the duration since the last rumble
    mRegion->UpdateSoundRumble(0.016f);
    EXPECT_EQ(mInput->mVibrations.size(), 1u);
    mSound->mPlayed = 1.26f;
    mRegion->UpdateSoundRumble(0.016f);
    EXPECT_EQ(mInput->mVibrations.size(), 2u);

    // Without time passing nothing happens, not even dropping ended sounds.
    mSound.Reset();
    mRegion->UpdateSoundRumble(0.0f);
    EXPECT_EQ(mRegion->GetRumbleSoundCount(), 1u);
    mRegion->UpdateSoundRumble(0.016f);
    EXPECT_EQ(mRegion->GetRumbleSoundCount(), 0u);
}

TEST_F(RegionPlayers, SaveProgressGoesToTheRulesOnAMasterOrSavesTheProfile) {
    struct Case {
        int32 role;
        bool loadedWithContent;
        bool saveProfile;
        size_t rulesSaves;
        int32 profileSaves;
    };
    const Case cases[] = {
        {1, false, true, 1, 0},  {1, false, false, 1, 0}, {3, false, true, 1, 0},
        {1, true, true, 0, 1},   {1, true, false, 0, 0},  {2, false, true, 0, 1},
        {2, false, false, 0, 0}, {6, true, true, 0, 1},
    };
    for (const Case& c : cases) {
        Make(2);
        ProfileSaver profiles;
        SeamScope<PlayerProfileMgrSeam> scope(&profiles);
        SmartPtr<SavingRules> rules =
            HandleCast<SavingRules>(mRegion->CreateObjectHandle(ObjectCreateArgs(SavingRules::GetTypeDesc())));
        ASSERT_TRUE(rules);
        mRegion->FindGameRules();
        mRegion->mRole = c.role;
        mRegion->SetLoadedWithContent(c.loadedWithContent);
        mRegion->SaveProgress(5, c.saveProfile);
        const std::string name = "role " + std::to_string(c.role) + " content " + std::to_string(c.loadedWithContent) +
                                 " profile " + std::to_string(c.saveProfile);
        EXPECT_EQ(rules->mSaves.size(), c.rulesSaves) << name;
        EXPECT_EQ(profiles.mSaved, c.profileSaves) << name;
    }
}

}  // namespace

namespace {

// Notes the player changes it is told of.
class PlayerWatcher : public Object {
public:
    void Changed(const SmartPtr<Object>& player, int32 change) {
        mChanges.push_back((player ? std::string("player") : std::string("null")) + ":" + std::to_string(change));
    }
    void Other(const SmartPtr<Object>&, int32) { mChanges.push_back("other"); }
    std::vector<std::string> mChanges;
};

TEST_F(RegionPlayers, ListenersHearPlayersEnterAndLeaveOnce) {
    Make(2);
    SmartPtr<PlayerWatcher> watcher = NewObject<PlayerWatcher>(nullptr);
    const PlayerListener listener(watcher, &PlayerWatcher::Changed);
    mRegion->AddPlayerListener(listener);
    mRegion->AddPlayerListener(PlayerListener(watcher, &PlayerWatcher::Changed));
    EXPECT_EQ(mRegion->GetPlayerListenerCount(), 1u);
    mRegion->RemovePlayerListener(PlayerListener(watcher, &PlayerWatcher::Other));
    EXPECT_EQ(mRegion->GetPlayerListenerCount(), 1u) << "an unknown callback removes nothing";

    SmartPtr<FakePlayer> player = AddPlayer(false, Vector(), false, 1);
    mRegion->DestroyObject(player);
    mRegion->FlushDestroyedObjects();
    EXPECT_EQ(watcher->mChanges, (std::vector<std::string>{"player:0", "player:1"}));

    // A listener whose target is gone is skipped and stays listed.
    watcher.Reset();
    AddPlayer(false, Vector(), false, 2);
    EXPECT_EQ(mRegion->GetPlayerListenerCount(), 1u);
    mRegion->RemovePlayerListener(listener);
    EXPECT_EQ(mRegion->GetPlayerListenerCount(), 0u);
}

TEST_F(RegionPlayers, TheDefaultSpawnIsTheOnlyInitialOneAndIsEnabled) {
    Make(2);
    SmartPtr<PlayerSpawn> first = Spawn<PlayerSpawn>();
    EntityCreateArgs initialArgs(PlayerSpawn::GetTypeDesc());
    initialArgs.mPropertyText = String("Initial=1\n");
    SmartPtr<PlayerSpawn> initial = HandleCast<PlayerSpawn>(mRegion->CreateEntityHandle(initialArgs));
    ASSERT_TRUE(first && initial);
    ASSERT_TRUE(initial->IsInitial());
    EXPECT_EQ(mRegion->GetPlayerSpawns().Size(), 2u);
    EXPECT_EQ(mRegion->GetDefaultPlayerSpawn(), initial.Get()) << "the first initial spawn to enter";

    first->Disable();
    mRegion->SetDefaultPlayerSpawn(first->GetSelf());
    EXPECT_EQ(mRegion->GetDefaultPlayerSpawn(), first.Get());
    EXPECT_TRUE(first->IsInitial());
    EXPECT_TRUE(first->IsSpawnEnabled());
    EXPECT_FALSE(initial->IsInitial());

    mRegion->DestroyObject(first);
    mRegion->FlushDestroyedObjects();
    EXPECT_EQ(mRegion->GetPlayerSpawns().Size(), 1u);
    EXPECT_EQ(mRegion->GetDefaultPlayerSpawn(), nullptr);
}

}  // namespace
