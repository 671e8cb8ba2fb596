#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "../support/SettingScope.h"
#include "net/GameStatsSink.h"
#include "net/HttpPoster.h"
#include "net/NameValidationRequest.h"
#include "resources/cache/Compression.h"
#include "types/ObjectType.h"

namespace {

// Keeps every statistics upload, decompressed.
struct StatsCapturePoster : HttpPoster {
    std::vector<std::string> streams;
    std::vector<bool> compressed;
    void PostCompressedStats(const std::shared_ptr<const std::vector<uint8>>& bytes) override {
        std::vector<char> out(1 << 20);
        uint32 size = uint32(out.size());
        EXPECT_TRUE(LzfDecompress(out.data(), size, bytes->data(), uint32(bytes->size())));
        streams.emplace_back(out.data(), size);
        compressed.push_back(true);
    }
    void PostStats(const std::shared_ptr<const String>& text) override {
        streams.emplace_back(text->CStr(), text->Length());
        compressed.push_back(false);
    }
};

class GameStatsRecorderTest : public ::testing::Test {
protected:
    GameStatsRecorderTest()
        : level(ObjectType::PlainTag{}, Symbol("L"), nullptr),
          otherLevel(ObjectType::PlainTag{}, Symbol("M"), nullptr),
          item(ObjectType::PlainTag{}, Symbol("I"), nullptr),
          gun(ObjectType::PlainTag{}, Symbol("Gun"), nullptr),
          enemy(ObjectType::PlainTag{}, Symbol("Grunt"), nullptr) {}

    void SetUp() override {
        poster = NewObject<StatsCapturePoster>(HttpPoster::GetTypeDesc());
        recorder = NewObject<GameStatsRecorder>(nullptr, WeakPtr<HttpPoster>(SmartPtr<HttpPoster>(poster)));
    }

    // Advances the clock to the time, then records.
    void At(float time, int32 kind, const ObjectType* first, const ObjectType* second = nullptr) {
        recorder->Update(time - recorder->GetClock());
        GameStatEvent event(first, second);
        recorder->RecordEvent(kind, event);
    }

    ObjectType level, otherLevel, item, gun, enemy;
    SmartPtr<StatsCapturePoster> poster;
    SmartPtr<GameStatsRecorder> recorder;
};

TEST_F(GameStatsRecorderTest, VisitBecomesOneCompressedStream) {
    ASSERT_EQ(level.GetPath(), String("L"));
    recorder->SetPlayerName(String("ann"));
    At(0.0f, kStatLoadLevel, &level);
    At(1.0f, kStatPickupItem, &item);
    At(2.5f, kStatPickupItem, &item);
    At(4.0f, kStatUnloadLevel, &level);
    ASSERT_EQ(poster->streams.size(), 1u);
    EXPECT_EQ(poster->streams[0],
              "0 PLAYER 0,0,0 ann\n0 LOAD_LEVEL 0,0,0 L\n4 UNLOAD_LEVEL 0,0,0 L\n2.5 PICKUP_ITEM 0,0,0 I 2\n");
    EXPECT_TRUE(poster->compressed[0]);
    // The visit is closed: everything cleared.
    EXPECT_EQ(recorder->GetCurrentLevel(), nullptr);
    EXPECT_EQ(recorder->GetEntryCount(), 0u);
    EXPECT_EQ(recorder->GetClock(), 0.0f);
}

TEST_F(GameStatsRecorderTest, StreamLzfCannotShrinkGoesAsText) {
    // Random letters: LZF's literal runs cost more than the few repeats save.
    std::string name;
    uint32 seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        name += char('!' + (seed >> 16) % 90);
    }
    recorder->SetPlayerName(String(name.c_str()));
    At(0.0f, kStatLoadLevel, &level);
    At(1.0f, kStatUnloadLevel, &level);
    ASSERT_EQ(poster->streams.size(), 1u);
    EXPECT_FALSE(poster->compressed[0]);
    EXPECT_EQ(poster->streams[0], "0 PLAYER 0,0,0 " + name + "\n0 LOAD_LEVEL 0,0,0 L\n1 UNLOAD_LEVEL 0,0,0 L\n");
}

TEST_F(GameStatsRecorderTest, FlushWaitsForAWholeVisitAndAPlayer) {
    recorder->SetPlayerName(String("ann"));
    At(0.0f, kStatLoadLevel, &level);
    recorder->Flush();
    EXPECT_TRUE(poster->streams.empty()) << "only LOAD_LEVEL's entry exists";
    ASSERT_EQ(recorder->GetRecords(kStatLoadLevel).size(), 1u);
    EXPECT_EQ(recorder->GetCurrentLevel(), &level);

    // Without a player name the visit's end keeps everything.
    recorder->SetPlayerName(String());
    At(2.0f, kStatUnloadLevel, &level);
    EXPECT_TRUE(poster->streams.empty());
    EXPECT_EQ(recorder->GetRecords(kStatUnloadLevel).size(), 1u);
    recorder->SetPlayerName(String("ann"));
    recorder->Flush();
    ASSERT_EQ(poster->streams.size(), 1u);
    EXPECT_EQ(poster->streams[0], "0 PLAYER 0,0,0 ann\n0 LOAD_LEVEL 0,0,0 L\n2 UNLOAD_LEVEL 0,0,0 L\n");
}

TEST_F(GameStatsRecorderTest, EventsMergeAndCloseAsTheyShould) {
    recorder->SetPlayerName(String("ann"));
    At(0.0f, kStatLoadLevel, &level);
    At(0.5f, kStatHitEntity, &gun, &enemy);  // no shot yet: nothing
    At(1.0f, kStatEquipWeapon, &gun);
    At(1.5f, kStatFireWeapon, &gun);
    At(2.0f, kStatFireWeapon, &gun);
    At(2.5f, kStatHitEntity, &gun, &enemy);  // no describer: no hit counted
    At(3.0f, kStatUnequipWeapon, &gun);
    At(3.5f, kStatDestroyDecoration, nullptr);
    At(3.7f, kStatDestroyDecoration, nullptr);
    At(4.0f, kStatPreDie, &enemy, &gun);
    At(7.0f, kStatRevive, nullptr);
    At(8.0f, kStatPreDie, &enemy);
    At(9.0f, kStatDie, &enemy, &gun);
    At(9.5f, kStatKillEnemy, &gun, &enemy);
    At(9.75f, kStatLoadLevel, &level);  // the same level: no new visit
    EXPECT_TRUE(poster->streams.empty());
    At(10.0f, kStatUnloadLevel, &level);
    ASSERT_EQ(poster->streams.size(), 1u);
    EXPECT_EQ(poster->streams[0],
              "0 PLAYER 0,0,0 ann\n"
              "0 LOAD_LEVEL 0,0,0 L\n"
              "10 UNLOAD_LEVEL 0,0,0 L\n"
              "3 EQUIP_WEAPON 0,0,0 Gun 2\n"
              "2.5 FIRE_WEAPON 0,0,0 Gun 2 0\n"
              "3.5 DESTROY_DECORATION 0,0,0 2\n"
              "9.5 KILL_ENEMY 0,0,0 Gun Grunt\n"
              "9 DIE 0,0,0 Grunt Gun\n"
              "4 PRE_DIE 0,0,0 Grunt Gun 3 1\n"
              "8 PRE_DIE 0,0,0 Grunt  1 0\n");
}

TEST_F(GameStatsRecorderTest, WeaponTimeCountsOnlyWhileInHand) {
    recorder->SetPlayerName(String("ann"));
    At(0.0f, kStatLoadLevel, &level);
    At(1.0f, kStatEquipWeapon, &gun);
    At(2.0f, kStatUnequipWeapon, &gun);
    At(3.0f, kStatUnequipWeapon, &gun);  // already put away
    At(5.0f, kStatEquipWeapon, &gun);
    At(6.5f, kStatUnloadLevel, &level);  // in hand: the visit's end closes it
    ASSERT_EQ(poster->streams.size(), 1u);
    EXPECT_NE(poster->streams[0].find("6.5 EQUIP_WEAPON 0,0,0 Gun 2.5\n"), std::string::npos) << poster->streams[0];
}

TEST_F(GameStatsRecorderTest, AnotherLevelClosesTheVisitAndConversationsFollow) {
    recorder->SetPlayerName(String("bo"));
    At(0.0f, kStatLoadLevel, &level);
    ConversationStatRecord talk;
    talk.mScope = Symbol("/Talk/");
    talk.mName = Symbol("Intro");
    talk.mIndex = 2;
    talk.mValues[0] = 7;
    recorder->Update(1.0f);
    recorder->RecordConversation(kStatStartConversation, talk);
    talk.mIndex = -1;
    talk.mValues[1] = 8;
    talk.mValues[2] = 9;
    recorder->RecordConversation(kStatSkipConversation, talk);
    recorder->RecordConversation(kStatDie, talk);  // not a conversation kind
    At(2.0f, kStatAchievement, nullptr);
    At(3.0f, kStatLoadLevel, &otherLevel);
    ASSERT_EQ(poster->streams.size(), 1u);
    EXPECT_EQ(poster->streams[0],
              "0 PLAYER 0,0,0 bo\n0 LOAD_LEVEL 0,0,0 L\n3 UNLOAD_LEVEL 0,0,0 L\n2 ACHIEVEMENT 0,0,0 \n"
              "1 START_CONVERSATION 0.0,0.0,0.0 /Talk/Intro2 7\n1 SKIP_CONVERSATION 0.0,0.0,0.0 /Talk/Intro 7 8 9\n");
    EXPECT_EQ(recorder->GetCurrentLevel(), &otherLevel);
    EXPECT_EQ(recorder->GetRecords(kStatLoadLevel).size(), 1u);
    EXPECT_EQ(recorder->GetClock(), 0.0f);
}

TEST_F(GameStatsRecorderTest, CheckpointsBoundAVisit) {
    recorder->SetPlayerName(String("ann"));
    At(0.0f, kStatLoadLevel, &level);
    At(0.0f, kStatEquipWeapon, &gun);
    At(0.0f, kStatPreDie, &enemy);  // open: holds the checkpoint back
    for (int i = 0; i < 200; ++i) At(1.0f, kStatKillEnemy, &gun, &enemy);
    recorder->Update(0.1f);
    EXPECT_TRUE(poster->streams.empty()) << "a PRE_DIE is open";
    for (int i = 0; i < 796; ++i) At(1.0f, kStatKillEnemy, &gun, &enemy);
    recorder->Update(0.1f);
    EXPECT_TRUE(poster->streams.empty());
    At(1.5f, kStatKillEnemy, &gun, &enemy);  // the 1,000th record
    recorder->Update(0.1f);
    ASSERT_EQ(poster->streams.size(), 1u) << "forced at 1,000 records";
    // The visit goes on with the same level and weapon.
    EXPECT_EQ(recorder->GetCurrentLevel(), &level);
    ASSERT_EQ(recorder->GetRecords(kStatEquipWeapon).size(), 1u);
    EXPECT_EQ(recorder->GetRecords(kStatEquipWeapon)[0].mFirstItem, &gun);
    EXPECT_EQ(recorder->GetRecordCount(), 2u);

    // Without an open PRE_DIE, 200 records are enough.
    for (int i = 0; i < 198; ++i) At(2.0f, kStatKillEnemy, &gun, &enemy);
    recorder->Update(0.1f);
    EXPECT_EQ(poster->streams.size(), 2u);
}

TEST_F(GameStatsRecorderTest, RecordsThatCanNeverBeSentStayBounded) {
    At(0.0f, kStatLoadLevel, &level);
    for (int i = 0; i < 998; ++i) At(1.0f, kStatKillEnemy, &gun, &enemy);
    recorder->Update(0.1f);
    EXPECT_EQ(recorder->GetRecordCount(), 999u);
    At(1.0f, kStatKillEnemy, &gun, &enemy);
    recorder->Update(0.1f);
    EXPECT_EQ(recorder->GetRecordCount(), 0u);
    EXPECT_TRUE(poster->streams.empty());
}

TEST_F(GameStatsRecorderTest, SwitchedOffRecordsNothing) {
    SettingScope<BoolSetting, bool> off(gGameStatsHttpPostStats, false);
    recorder->SetPlayerName(String("ann"));
    At(0.0f, kStatLoadLevel, &level);
    At(1.0f, kStatUnloadLevel, &level);
    EXPECT_EQ(recorder->GetRecordCount(), 0u);
    EXPECT_EQ(recorder->GetCurrentLevel(), nullptr);
    EXPECT_TRUE(poster->streams.empty());
}

TEST_F(GameStatsRecorderTest, GonePosterStillClearsTheVisit) {
    poster.Reset();
    recorder->SetPlayerName(String("ann"));
    At(0.0f, kStatLoadLevel, &level);
    At(1.0f, kStatUnloadLevel, &level);
    EXPECT_EQ(recorder->GetCurrentLevel(), nullptr);
    EXPECT_EQ(recorder->GetEntryCount(), 0u);
    EXPECT_FALSE(recorder->UploadLevelView(String("L"), String("x.png"), Vector3(), Vector3()));
}

TEST(NullGameStatsSinkBehaviour, KeepsNothingAndRefusesValidation) {
    SmartPtr<GameStatsSink> sink = CreateGameStatsSink(false, WeakPtr<HttpPoster>());
    ASSERT_FALSE(sink->IsEnabled());
    GameStatEvent event;
    sink->RecordEvent(kStatLoadLevel, event);
    EXPECT_FALSE(sink->UploadLevelView(String("L"), String("x.png"), Vector3(), Vector3()));
    int calls = 0;
    bool verdict = true;
    NameValidationRequest request(String("00:00:00:00:00:00"), String("ann"), [&](bool ok) {
        ++calls;
        verdict = ok;
    });
    sink->ValidatePlayerName(request);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(verdict);
}

}  // namespace
