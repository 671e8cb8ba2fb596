#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/BitStream.h"
#include "session/CameraController.h"
#include "session/HumanPlayer.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "world/Camera.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gHumanPlayerEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

SmartPtr<HumanPlayer> MakePlayer() { return NewObject<HumanPlayer>(HumanPlayer::GetTypeDesc()); }

// The members a replication pass announces, in order, and whether each one
// was marked to go out.
std::vector<bool> AnnouncedMembers(HumanPlayer& player) {
    BitWriter writer;
    writer.SetPriority(0.0f);  // every level passes
    player.Replicate(writer);
    const ChangeMask& mask = writer.GetChangeMask();
    std::vector<bool> bits;
    for (uint32 i = 0; i < mask.GetBitCount(); ++i) bits.push_back(mask.TestBit(i));
    return bits;
}

TEST(HumanPlayer, NewPlayerDefaults) {
    SmartPtr<HumanPlayer> player = MakePlayer();
    EXPECT_EQ(player->GetPlayerId(), -1);
    EXPECT_EQ(player->GetTeam(), 0);
    EXPECT_EQ(player->GetClientConnection(), -1);
    EXPECT_EQ(player->GetServerConnection(), -1);
    EXPECT_FALSE(player->IsLocal());
    EXPECT_FALSE(player->IsReady());
    EXPECT_TRUE(player->IsVoiceMuted());
    EXPECT_FLOAT_EQ(player->mSpectateHeadingMultiplier, 1.0f);
    EXPECT_FLOAT_EQ(player->mSpectatePitchMultiplier, 0.6f);
    EXPECT_EQ(player->GetLifeState(), kPlayerNoAvatarYet);
    EXPECT_TRUE(player->GetPlayerName().IsEmpty());
    EXPECT_NE(ObjectCast<NullCameraController>(player->GetCameraController()), nullptr);
}

TEST(HumanPlayer, FirstReplicationCarriesIdentityButNotOnlineIdOrStatistics) {
    SmartPtr<HumanPlayer> player = MakePlayer();
    const std::vector<bool> bits = AnnouncedMembers(*player);
    // Object: instance, scope. Player: avatar, name, life state.
    // HumanPlayer: id, online id, private slot, voice channel, voice muted,
    // team, ready, statistics.
    struct Member {
        const char* name;
        bool sent;
    };
    const Member expected[] = {{"instance", true},     {"scope", true},        {"avatar", true},
                               {"name", false},        {"life state", true},   {"player id", true},
                               {"online id", false},   {"private slot", true}, {"voice channel", true},
                               {"voice muted", true},  {"team", true},         {"ready", true},
                               {"statistics", false}};
    ASSERT_EQ(bits.size(), std::size(expected));
    for (size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bits[i], expected[i].sent) << expected[i].name;
}

TEST(HumanPlayer, SettersMarkOnlyRealChanges) {
    SmartPtr<HumanPlayer> player = MakePlayer();
    struct Case {
        const char* name;
        void (*set)(HumanPlayer&);
        const ChangeTracker& (*tracker)(HumanPlayer&);
    };
    const Case cases[] = {
        {"team", [](HumanPlayer& p) { p.SetTeam(0); }, [](HumanPlayer& p) -> const ChangeTracker& { return p.GetTeamTracker(); }},
        {"id", [](HumanPlayer& p) { p.SetPlayerId(-1); }, [](HumanPlayer& p) -> const ChangeTracker& { return p.GetPlayerIdTracker(); }},
        {"online id", [](HumanPlayer& p) { p.SetOnlineId(String()); }, [](HumanPlayer& p) -> const ChangeTracker& { return p.GetOnlineIdTracker(); }},
        {"private slot", [](HumanPlayer& p) { p.SetInPrivateSlot(false); }, [](HumanPlayer& p) -> const ChangeTracker& { return p.GetPrivateSlotTracker(); }},
        {"name", [](HumanPlayer& p) { p.SetPlayerName(String()); }, [](HumanPlayer& p) -> const ChangeTracker& { return p.GetNameTracker(); }},
    };
    for (const Case& c : cases) {
        const_cast<ChangeTracker&>(c.tracker(*player)).ClearChanged();
        c.set(*player);
        EXPECT_FALSE(c.tracker(*player).IsChanged()) << c.name << " set to the value it held";
    }
    player->SetPlayerName(String("Ana"));
    EXPECT_TRUE(player->GetNameTracker().IsChanged());
    EXPECT_EQ(std::string(player->GetPlayerName().CStr()), "Ana");
    player->SetPlayerId(3);
    player->SetOnlineId(String("7656"));
    player->SetInPrivateSlot(true);
    EXPECT_EQ(player->GetPlayerId(), 3);
    EXPECT_EQ(std::string(player->GetOnlineId().CStr()), "7656");
    EXPECT_TRUE(player->IsInPrivateSlot());
    EXPECT_TRUE(player->GetOnlineIdTracker().IsChanged());
}

TEST(HumanPlayer, ConnectionFollowsTheRole) {
    SmartPtr<HumanPlayer> player = MakePlayer();
    player->SetConnection(4, WeakPtr<ReplicationMgr>());
    player->SetupLocalPlayer(SmartPtr<Object>(), 9, WeakPtr<ReplicationMgr>());
    player->mRole = 2;
    EXPECT_EQ(player->GetConnection(), 9);
    player->mRole = 1;
    EXPECT_EQ(player->GetConnection(), 4);
}

TEST(HumanPlayer, LocalOnceStaysLocal) {
    SmartPtr<HumanPlayer> player = MakePlayer();
    player->SetLocal(true);
    player->SetLocal(false);
    EXPECT_TRUE(player->IsLocal());
}

TEST(HumanPlayer, DisabledCameraIsNotHandedOut) {
    SmartPtr<HumanPlayer> player = MakePlayer();
    player->SetCameraEnabled(false);
    EXPECT_FALSE(player->GetCamera());
}

}  // namespace
