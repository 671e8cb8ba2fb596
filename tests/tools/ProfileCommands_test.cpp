#include "tools/ProfileCommands.h"

#include <gtest/gtest.h>

#include "net/NullOnlineServices.h"
#include "net/PlayerProfileStorage.h"
#include "support/ProfileTestTypes.h"
#include "support/TempFolder.h"

namespace {

// A manager holding one profile, signed in or not.
class ProfileCommandProfiles : public NullPlayerProfileMgr {
public:
    PlayerProfile* GetPlayerProfile(int32) const override { return mProfile; }
    PlayerProfile* mProfile = nullptr;
};

TEST(ProfileCommands, ClearingGameProfileDataNeedsASignedInProfile) {
    RegisterProfileTestTypes();
    TempFolder folder;
    PlayerProfileWindows profile(false, folder.Str("profile"));
    profile.SetChallengeProgress(String("Kills"), 3);
    ProfileCommandProfiles profiles;
    SeamScope<PlayerProfileMgrSeam> scope(&profiles);
    CmdClearGameProfileData command;
    ToolMenuContext context{};

    command.Execute(context);  // nobody signed in: nothing happens
    EXPECT_EQ(3, profile.GetChallengeProgress(String("Kills")));
    EXPECT_FALSE(command.IsChecked(context));

    profiles.mProfile = &profile;
    command.Execute(context);
    EXPECT_EQ(0, profile.GetNumChallenges());
    EXPECT_TRUE(profile.IsDirty());
    ObjectTypeRegistry::Get().Shutdown();
}

}  // namespace
