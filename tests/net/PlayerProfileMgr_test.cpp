#include "net/PlayerProfileMgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "net/PlayerProfile.h"
#include "net/PlayerProfilePreferences.h"
#include "net/PlayerProfileStorage.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

namespace {

struct MgrCompletion {
    int calls = 0;
    uint32 code = 0xFFFFFFFFu;
    static void Done(void* self, uint32 code) {
        MgrCompletion* completion = static_cast<MgrCompletion*>(self);
        ++completion->calls;
        completion->code = code;
    }
};

std::string ReadMgrTestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProfileMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(PlayerProfilePreferences::GetTypeDesc());
        list.AddType(PlayerProfilePreferencesCommon::GetTypeDesc());
        list.AddType(GameSpecificProfileData::GetTypeDesc());
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
        ASSERT_TRUE(mFolder.IsValid());
    }
    void TearDown() override { ObjectTypeRegistry::Get().Shutdown(); }

    TempFolder mFolder;
};

TEST_F(ProfileMgrTest, LogInSignsOneProfileInAndLaterCallsOnlyAnswer) {
    PlayerProfileMgrWindows manager(mFolder.Str("profile"), mFolder.Str("Saves"));
    EXPECT_FALSE(manager.IsLoggedIn());
    EXPECT_EQ(nullptr, manager.GetPlayerProfile(0));
    MgrCompletion unsaved;
    manager.SaveProfile(0, &MgrCompletion::Done, &unsaved);  // nobody signed in: nothing to save
    EXPECT_EQ(1, unsaved.calls);
    EXPECT_EQ(1u, unsaved.code);

    MgrCompletion first;
    manager.LogIn(0, false, false, 2, &MgrCompletion::Done, &first);
    EXPECT_EQ(1, first.calls);
    EXPECT_EQ(1u, first.code);
    PlayerProfile* profile = manager.GetPlayerProfile(0);
    ASSERT_NE(nullptr, profile);
    EXPECT_EQ(2, profile->GetControllerIndex());
    EXPECT_FALSE(profile->IsOnline());
    EXPECT_EQ(1, manager.GetProfileCount());

    MgrCompletion second;
    manager.LogIn(0, false, true, 3, &MgrCompletion::Done, &second);
    EXPECT_EQ(1, second.calls);
    EXPECT_EQ(profile, manager.GetPlayerProfile(0));
    EXPECT_TRUE(profile->IsOnline());
    EXPECT_EQ(2, profile->GetControllerIndex());

    manager.LogOut();
    EXPECT_FALSE(manager.IsLoggedIn());
}

TEST_F(ProfileMgrTest, ErrorsAreHandedOutOnce) {
    PlayerProfileMgrWindows manager(mFolder.Str("profile"), mFolder.Str("Saves"));
    EXPECT_EQ(nullptr, manager.GetLastError());
    manager.SetPendingError("/Multiplayer/NoActiveNetworkLink_Windows");
    EXPECT_STREQ("/Multiplayer/NoActiveNetworkLink_Windows", manager.GetLastError());
    EXPECT_EQ(nullptr, manager.GetLastError());
    MgrCompletion validated;
    manager.ValidatePlayerName(nullptr, &MgrCompletion::Done, &validated);
    EXPECT_EQ(1, validated.calls);
    EXPECT_EQ(0u, validated.code);
}

TEST_F(ProfileMgrTest, FirstSignInTakesTheLandedSavesAndShutdownSavesChanges) {
    mFolder.Write("Saves/Continue.SAV", "continue");
    {
        PlayerProfileMgrWindows manager(mFolder.Str("profile"), mFolder.Str("Saves"));
        manager.LogIn(0, false, true, 0, nullptr, nullptr);
        EXPECT_EQ("continue", ReadMgrTestFile(mFolder / "profile/Continue.SAV"));
        manager.GetPlayerProfile(0)->Settings()->SetDifficulty(4);
        manager.Shutdown();
        EXPECT_FALSE(manager.IsLoggedIn());
    }
    PlayerProfileMgrWindows next(mFolder.Str("profile"), mFolder.Str("Saves"));
    next.LogIn(0, false, true, 0, nullptr, nullptr);
    EXPECT_EQ(4, next.GetPlayerProfile(0)->Settings()->Difficulty());
}

}  // namespace
