#include "net/PlayerProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>

#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "net/NullOnlineServices.h"
#include "net/PlayerProfilePreferences.h"
#include "net/PlayerProfileStorage.h"
#include "net/ProfileHost.h"
#include "support/SettingScope.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "types/TypeList.h"

// The game's profile data of these tests.
class ProfileTestGameData : public GameSpecificProfileData {
    NS_DECLARE_CLASS(ProfileTestGameData, GameSpecificProfileData)
public:
    void SerializeProperties(Archive& ar) override {
        GameSpecificProfileData::SerializeProperties(ar);
        NS_PROPERTY(ar, mMission, "Mission reached");
    }
    bool LoadSucceeded() override { return mMission >= 0; }
    int32 mMission = 0;
};
NS_IMPLEMENT_CLASS(ProfileTestGameData, GameSpecificProfileData, "/Tests/Types/")

// Not a game profile data type.
class ProfileTestStranger : public Object {
    NS_DECLARE_CLASS(ProfileTestStranger, Object)
};
NS_IMPLEMENT_CLASS(ProfileTestStranger, Object, "/Tests/Types/")

namespace {

// Gamepad bindings by action, as the client's input would keep them.
class ProfileTestHost : public NullProfileHost {
public:
    bool GetGamepadBinding(const char* action, String& text) const override {
        auto found = bindings.find(action);
        if (found == bindings.end()) return false;
        text = String(found->second.c_str());
        return true;
    }
    void SetGamepadBinding(const char* action, const String& text) override { bindings[action] = text.CStr(); }
    void SetMixerGain(int32 group, float gain) override { gains[group] = gain; }
    std::map<std::string, std::string> bindings;
    std::map<int32, float> gains;
};

std::string ReadProfileTestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32 ProfileTestMode(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? uint32(info.st_mode & 0777) : 0xFFFFFFFFu;
}

struct SaveOutcome {
    int calls = 0;
    bool ok = false;
    static void Done(void* context, bool ok) {
        SaveOutcome* outcome = static_cast<SaveOutcome*>(context);
        ++outcome->calls;
        outcome->ok = ok;
    }
    ProfileCallback Callback() { return ProfileCallback{&SaveOutcome::Done, this}; }
};

class PlayerProfileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(PlayerProfilePreferences::GetTypeDesc());
        list.AddType(PlayerProfilePreferencesCommon::GetTypeDesc());
        list.AddType(GameSpecificProfileData::GetTypeDesc());
        list.AddType(ProfileTestGameData::GetTypeDesc());
        list.AddType(ProfileTestStranger::GetTypeDesc());
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
        ASSERT_TRUE(mFolder.IsValid());
    }
    void TearDown() override { ObjectTypeRegistry::Get().Shutdown(); }

    String ProfileFolder() const { return mFolder.Str("profile"); }
    std::string SettingsPath() const { return mFolder / "profile/settings"; }

    TempFolder mFolder;
};

TEST_F(PlayerProfileFiles, SettersClampStoreAndMarkDirty) {
    PlayerProfileWindows profile(false, ProfileFolder());
    PlayerProfilePreferences& prefs = *profile.Settings();
    EXPECT_FALSE(prefs.IsDirty());  // every default group ran at creation
    EXPECT_FLOAT_EQ(1.0f, prefs.Brightness());
    EXPECT_FLOAT_EQ(1.0f, prefs.MusicGainPercent());  // the 1.0 default fraction is 0 dB

    prefs.SetBrightness(1.5f);
    EXPECT_FLOAT_EQ(1.75f, prefs.Brightness());
    EXPECT_FLOAT_EQ(1.0f, prefs.BrightnessPercent());
    EXPECT_TRUE(prefs.IsDirty());
    prefs.SetBrightness(0.5f);
    EXPECT_FLOAT_EQ(1.0f, prefs.Brightness());
    prefs.SetMusicGain(0.0f);
    EXPECT_FLOAT_EQ(-48.0f, prefs.MusicGain());

    struct Case {
        int32 value;
        int32 stored;
    };
    for (const Case& c : {Case{9, 5}, Case{5, 5}, Case{4, 4}, Case{-3, 0}, Case{0, 0}}) {
        prefs.SetDifficulty(c.value);
        EXPECT_EQ(c.stored, prefs.Difficulty()) << c.value;
    }

    prefs.SetMaxChapter(7);
    prefs.SetMaxChapter(3);
    EXPECT_EQ(7, prefs.MaxChapter());

    // An equal value changes nothing, not even a pending dirty flag.
    prefs.MarkDirty(false);
    prefs.SetDifficulty(0);
    prefs.SetBrightness(0.5f);
    EXPECT_FALSE(prefs.IsDirty());
    prefs.SetSwapFireButtonsWhenDualWielding(true);
    prefs.SetControlsDefaults();
    EXPECT_FALSE(prefs.SwapFireButtonsWhenDualWielding());
}

TEST_F(PlayerProfileFiles, SouthpawSwapsTheSticksAndBack) {
    ProfileTestHost host;
    host.bindings = {{"MOVE_X", "GAMEPAD_LX"}, {"LOOK_X", "GAMEPAD_RX, MOUSE_X"}, {"RUN", "KEY_SHIFT"}};
    SeamScope<ProfileHostSeam> scope(&host);
    PlayerProfileWindows profile(false, ProfileFolder());
    PlayerProfilePreferences& prefs = *profile.Settings();

    prefs.SetSouthpawControlsEnabled(true, false);
    EXPECT_EQ("GAMEPAD_RX", host.bindings["MOVE_X"]);
    EXPECT_EQ("GAMEPAD_LX, MOUSE_X", host.bindings["LOOK_X"]);
    EXPECT_EQ("KEY_SHIFT", host.bindings["RUN"]);  // without a stick name: left alone
    EXPECT_EQ(0u, host.bindings.count("MOVE_Z"));

    prefs.SetSouthpawControlsEnabled(false, false);
    EXPECT_EQ("GAMEPAD_LX", host.bindings["MOVE_X"]);
    EXPECT_EQ("GAMEPAD_RX, MOUSE_X", host.bindings["LOOK_X"]);

    // The gains go to the mixers of their group.
    prefs.SetVoiceGain(0.5f);
    EXPECT_FLOAT_EQ(-24.0f, host.gains[kProfileMixersVoice]);
    prefs.SilenceMixers();
    EXPECT_FLOAT_EQ(-48.0f, host.gains[kProfileMixersMusic]);
    EXPECT_FLOAT_EQ(-24.0f, prefs.VoiceGain());
}

// A matching service busy finding or joining a game.
class ProfileTestSearching : public NullMatchingService {
public:
    int32 GetState() const override { return 1; }
};

TEST_F(PlayerProfileFiles, EnglishVoiceOverKeepsTheLanguagesOwnSuffix) {
    SetVoiceLanguageSuffix("_fr");
    PlayerProfileWindows profile(false, ProfileFolder());
    PlayerProfilePreferences& prefs = *profile.Settings();
    prefs.SetUseEnglishVoiceOver(true);
    EXPECT_STREQ("_en", GetVoiceLanguageSuffix().c_str());
    prefs.SetUseEnglishVoiceOver(false);
    EXPECT_STREQ("_fr", GetVoiceLanguageSuffix().c_str());
    prefs.Apply();  // off: the language's suffix stays
    EXPECT_STREQ("_fr", GetVoiceLanguageSuffix().c_str());
    {
        ProfileTestSearching searching;
        SeamScope<MatchingServiceSeam> scope(&searching);
        prefs.SetUseEnglishVoiceOver(true);
        EXPECT_FALSE(prefs.UsingEnglishVoiceOver());
        EXPECT_STREQ("_fr", GetVoiceLanguageSuffix().c_str());
    }
    SetVoiceLanguageSuffix("");
}

TEST(PlayerProfileName, SystemUserNamesBecomeProfileNames) {
    struct Case {
        const char* user;
        const char* profile;
    };
    const Case cases[] = {
        {"John Smith", "John_Smith"},
        {"O'Neil-Ray", "ONeilRay"},
        {"J\xC3\xB6rg M\xC3\xBCller", "Jrg_Mller"},  // bytes outside ASCII are dropped
        {"'-.", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.profile, PlayerProfileWindows::MakeProfileName(c.user).CStr()) << c.user;
}

TEST_F(PlayerProfileFiles, NameOverrideIsTakenUnchanged) {
    StringSetting* nameOverride = static_cast<StringSetting*>(FindSetting("Client", "PlayerNameOverride"));
    ASSERT_NE(nullptr, nameOverride);
    SettingScope<StringSetting, String> scope(*nameOverride, String("Ann 2"));
    PlayerProfileWindows profile(false, ProfileFolder());
    EXPECT_STREQ("Ann 2", profile.GetName().CStr());
}

TEST_F(PlayerProfileFiles, SettingsSurviveASaveAndANewSignIn) {
    {
        PlayerProfileWindows profile(true, ProfileFolder());
        profile.Settings()->SetDifficulty(4);
        profile.Settings()->SetSubtitles(true);
        profile.SetChallengeProgress(String("Kills"), 12);
        profile.AddTutorial(TutorialRecord{String("Move"), String("Use the stick"), true});
        profile.CreateGameSpecificData(ProfileTestGameData::GetTypeDesc());
        static_cast<ProfileTestGameData*>(profile.GetGameSpecificData())->mMission = 6;
        SaveOutcome saved;
        profile.SaveProfile(saved.Callback());
        EXPECT_EQ(1, saved.calls);
        EXPECT_TRUE(saved.ok);
        EXPECT_FALSE(profile.HasPendingWrites());
    }
    const std::string text = ReadProfileTestFile(SettingsPath());
    ASSERT_FALSE(text.empty());
    EXPECT_NE('\0', text[0]);
    EXPECT_NE(std::string::npos, text.find("difficulty"));
    EXPECT_EQ(0700u, ProfileTestMode(mFolder / "profile"));
    EXPECT_EQ(0600u, ProfileTestMode(SettingsPath()));

    PlayerProfileWindows again(true, ProfileFolder());
    EXPECT_EQ(4, again.Settings()->Difficulty());
    EXPECT_TRUE(again.Settings()->Subtitles());
    EXPECT_FALSE(again.Settings()->IsDirty());
    EXPECT_EQ(12, again.GetChallengeProgress(String("Kills")));
    ASSERT_EQ(1, again.GetNumTutorials());
    EXPECT_TRUE(again.GetTutorialByIndex(0).isComplete);
    ASSERT_NE(nullptr, again.GetGameSpecificData());
    EXPECT_EQ(6, static_cast<ProfileTestGameData*>(again.GetGameSpecificData())->mMission);
}

TEST_F(PlayerProfileFiles, ReadValuesPassTheSettersBounds) {
    struct Case {
        const char* what;
        const char* text;
        int32 difficulty;
        float brightness;
        float musicGain;
    };
    const Case cases[] = {
        {"in range", "difficulty=3\nbrightness=1.5\nmusicGain=-12\n", 3, 1.5f, -12.0f},
        {"too large", "difficulty=9\nbrightness=7\nmusicGain=30\n", 5, 1.75f, 0.0f},
        {"too small", "difficulty=-4\nbrightness=-1\nmusicGain=-100\n", 0, 0.25f, -48.0f},
        {"not numbers", "difficulty=x\nbrightness=nan\nmusicGain=nan\n", 2, 1.0f, 0.0f},
        {"empty", "", 2, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mFolder.Write("profile/settings", c.text);
        PlayerProfileWindows profile(true, ProfileFolder());
        const PlayerProfilePreferences& prefs = *profile.Settings();
        EXPECT_EQ(c.difficulty, prefs.Difficulty());
        EXPECT_FLOAT_EQ(c.brightness, prefs.Brightness());
        EXPECT_FLOAT_EQ(c.musicGain, prefs.MusicGain());
    }
}

TEST_F(PlayerProfileFiles, GameDataMustBeAGameProfileDataType) {
    struct Case {
        const char* what;
        const char* text;
        bool hasData;
    };
    const Case cases[] = {
        {"its type", "gameData=\"/Tests/Types/ProfileTestGameData\"\nMission=2\n", true},
        {"another type", "gameData=\"/Tests/Types/ProfileTestStranger\"\nMission=2\n", false},
        {"unknown type", "gameData=\"/Tests/Types/Nothing\"\n", false},
        {"did not load", "gameData=\"/Tests/Types/ProfileTestGameData\"\nMission=-1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mFolder.Write("profile/settings", c.text);
        PlayerProfileWindows profile(true, ProfileFolder());
        EXPECT_EQ(c.hasData, profile.GetGameSpecificData() != nullptr);
    }
}

TEST_F(PlayerProfileFiles, OnlineProfileFilesAreTransformed) {
    const String userFolder = mFolder.Str("user");
    {
        PlayerProfileSteam profile(12345, String("Joanna"), userFolder);
        EXPECT_STREQ("Joanna", profile.GetName().CStr());
        EXPECT_STREQ("12345", profile.GetOnlineId().CStr());
        EXPECT_TRUE(profile.IsVoiceAllowed());
        profile.Settings()->SetDifficulty(4);
        SaveOutcome saved;
        profile.SaveProfile(saved.Callback());
        EXPECT_TRUE(saved.ok);
    }
    const std::string stored = ReadProfileTestFile(mFolder / "user/12345/settings");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ('\0', stored[0]);
    EXPECT_EQ(std::string::npos, stored.find("difficulty"));

    EXPECT_EQ(4, PlayerProfileSteam(12345, String("Joanna"), userFolder).Settings()->Difficulty());
    // The local profile of that folder does not read it; nor does another account.
    EXPECT_EQ(2, PlayerProfileWindows(true, mFolder.Str("user/12345")).Settings()->Difficulty());
    mFolder.Write("user/777/settings", stored);
    EXPECT_EQ(2, PlayerProfileSteam(777, String("Other"), userFolder).Settings()->Difficulty());
}

TEST_F(PlayerProfileFiles, FailedFlushKeepsTheOldFileAndTheQueuedWrite) {
    mFolder.Write("profile/settings", "difficulty=1\n");
    PlayerProfileWindows profile(true, ProfileFolder());
    ASSERT_EQ(1, profile.Settings()->Difficulty());
    // A folder where the new file would go: the rename cannot replace it.
    Array<String> names;
    names.PushBack(String("blocked.SAV"));
    ASSERT_EQ(0, ::mkdir((mFolder / "profile/blocked.SAV").c_str(), 0700));
    mFolder.Write("profile/blocked.SAV/keep", "x");
    profile.QueueWrite(names, ByteBuffer("save", 4));
    profile.Settings()->SetDifficulty(3);
    SaveOutcome saved;
    profile.SaveProfile(saved.Callback());
    EXPECT_EQ(1, saved.calls);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(profile.HasPendingWrites());
    EXPECT_NE(std::string::npos, ReadProfileTestFile(SettingsPath()).find("difficulty=3"));

    DeleteDirectoryTree(mFolder.Str("profile/blocked.SAV"));
    EXPECT_TRUE(profile.FlushWrites());
    EXPECT_FALSE(profile.HasPendingWrites());
    EXPECT_EQ("save", ReadProfileTestFile(mFolder / "profile/blocked.SAV"));

    // A name that would leave the folder is refused.
    Array<String> outside;
    outside.PushBack(String("../escape"));
    profile.QueueWrite(outside, ByteBuffer("x", 1));
    EXPECT_FALSE(profile.FlushWrites());
    EXPECT_FALSE(Exists(mFolder.Str("escape")));
    EXPECT_FALSE(profile.HasPendingWrites());  // dropped: it could never be written
}

TEST_F(PlayerProfileFiles, SaveGamesAreListedAndLoadedByCheckedIndex) {
    mFolder.Write("profile/a.SAV", "first");
    mFolder.Write("profile/notes.txt", "no");
    PlayerProfileWindows profile(false, ProfileFolder());
    SaveOutcome refreshed;
    profile.RefreshSaveGames(refreshed.Callback());
    EXPECT_TRUE(refreshed.ok);
    ASSERT_EQ(1u, profile.GetSaveList().Size());

    for (int32 index : {-1, 1, 1000}) {
        SaveOutcome loaded;
        ByteBuffer bytes(3);
        profile.LoadSaveGame(index, bytes, loaded.Callback());
        EXPECT_EQ(1, loaded.calls);
        EXPECT_FALSE(loaded.ok) << index;
        EXPECT_EQ(0u, bytes.Size());
    }
    SaveOutcome loaded;
    ByteBuffer bytes;
    profile.LoadSaveGame(0, bytes, loaded.Callback());
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(std::string("first"), std::string(bytes.begin(), bytes.end()));
}

TEST_F(PlayerProfileFiles, LandedSavesMoveIntoTheProfileFolderOnce) {
    mFolder.Write("user/Saves/a.SAV", "a");
    mFolder.Write("user/Saves/b.SAV", "shared b");
    mFolder.Write("profile/b.SAV", "profile b");
    EXPECT_EQ(1u, MoveLandedSaves(mFolder.Str("user/Saves"), ProfileFolder()));
    EXPECT_EQ("a", ReadProfileTestFile(mFolder / "profile/a.SAV"));
    EXPECT_EQ("profile b", ReadProfileTestFile(mFolder / "profile/b.SAV"));
    EXPECT_EQ("shared b", ReadProfileTestFile(mFolder / "user/Saves/b.SAV"));
    EXPECT_EQ(0u, MoveLandedSaves(mFolder.Str("user/Saves"), ProfileFolder()));
}

TEST_F(PlayerProfileFiles, ProfileDataKeepsChallengesAndTutorialsOnce) {
    PlayerProfileWindows profile(false, ProfileFolder());
    EXPECT_EQ(0, profile.GetChallengeProgress(String("never")));
    profile.SetChallengeProgress(String("b"), 2);
    profile.SetChallengeProgress(String("a"), 1);
    EXPECT_STREQ("a", profile.GetChallengeName(0).CStr());
    EXPECT_STREQ("", profile.GetChallengeName(2).CStr());
    TutorialRecord record{String("h"), String("t"), false};
    profile.AddTutorial(record);
    profile.AddTutorial(record);
    EXPECT_EQ(1, profile.GetNumTutorials());
    profile.Unlock(String("Medal"));
    profile.ClearGameSpecificData();
    EXPECT_EQ(0, profile.GetNumChallenges());

    PlayerProfileWindows clean(false, ProfileFolder());
    SaveOutcome saved;
    clean.SaveProfile(saved.Callback());
    EXPECT_EQ(1, saved.calls);
    EXPECT_TRUE(saved.ok);
    EXPECT_FALSE(Exists(String(SettingsPath().c_str())));  // nothing changed: nothing written
}

}  // namespace
