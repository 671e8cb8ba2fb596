#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/RunEnv.h"
#include "net/NullOnlineServices.h"
#include "net/PlayerProfile.h"
#include "net/PlayerProfileMgr.h"
#include "net/PlayerProfilePreferences.h"
#include "net/Sockets.h"
#include "net/VoiceMgr.h"
#include "net/steam/SteamMatchingService.h"
#include "net/steam/SteamService.h"
#include "net/steam/SteamworksStandIn.h"
#include "support/FreeUdpPort.h"
#include "support/ProfileTestTypes.h"
#include "support/TempFolder.h"

namespace {

struct SteamLogInAnswers {
    int calls = 0;
    uint32 code = 0xFFFFFFFFu;
    static void Done(void* self, uint32 code) {
        SteamLogInAnswers* answers = static_cast<SteamLogInAnswers*>(self);
        ++answers->calls;
        answers->code = code;
    }
};

// A matching service with or without a session, counting the requests to
// forget the session a client would reconnect to.
class SteamProfileMatching : public NullMatchingService {
public:
    const MatchingServiceData::Session* GetSession() const override { return inSession ? &session : nullptr; }
    void DisableSessionReconnect() override { ++reconnectsDisabled; }
    bool inSession = false;
    int reconnectsDisabled = 0;
    MatchingServiceData::Session session;
};

std::string SteamProfileFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Steam service over a stand-in of account 12345 ("Ann Lee"), a matching
// service double, the profile registry and a user folder.
class SteamProfileMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterProfileTestTypes();
        ASSERT_TRUE(mFolder.IsValid());
        ASSERT_TRUE(InitSockets());
        SteamworksStandIn::Options options;
        options.port = FindFreeUdpPort();
        options.peers = String("127.0.0.1:9");
        options.account = 12345;
        options.personaName = String("Ann Lee");
        auto library = std::make_unique<SteamworksStandIn>(options);
        standIn = library.get();
        SteamService::StartupWith(std::move(library));
        ASSERT_TRUE(SteamService::IsRunning());
        standIn->RunCallbacks();  // the connection of the start
        MatchingServiceSeam::Install(&matching);
    }
    void TearDown() override {
        MatchingServiceSeam::Install(nullptr);
        SteamService::Shutdown();
        ShutdownSockets();
        ResetExitCodeForTesting();
        ObjectTypeRegistry::Get().Shutdown();
    }
    std::string AccountText() const {
        char text[32];
        std::snprintf(text, sizeof(text), "%" PRIu64, SteamIndividualId(12345));
        return text;
    }

    TempFolder mFolder;
    SteamworksStandIn* standIn = nullptr;
    SteamProfileMatching matching;
};

TEST_F(SteamProfileMgrTest, SignsTheSteamUserInWithEncodedFilesInTheAccountFolder) {
    PlayerProfileMgrSteam manager(mFolder.Str("user"), mFolder.Str("Saves"));
    EXPECT_EQ(1, manager.GetConnectionStatus());
    EXPECT_FALSE(manager.OnlineConnectionRequired());
    SteamLogInAnswers answers;
    manager.LogIn(0, false, true, 1, &SteamLogInAnswers::Done, &answers);
    EXPECT_EQ(1, answers.calls);
    EXPECT_EQ(1u, answers.code);
    EXPECT_TRUE(manager.OnlineConnectionRequired());
    EXPECT_TRUE(manager.HasPendingLogInCallback());
    EXPECT_EQ(nullptr, manager.GetLastError());
    PlayerProfile* profile = manager.GetPlayerProfile(0);
    ASSERT_NE(nullptr, profile);
    EXPECT_STREQ("Ann Lee", profile->GetName().CStr());  // the persona name as it is
    EXPECT_EQ(AccountText(), profile->GetOnlineId().CStr());
    EXPECT_TRUE(profile->IsOnline());
    EXPECT_EQ(1, profile->GetControllerIndex());

    profile->Settings()->SetDifficulty(4);
    SteamLogInAnswers saved;
    manager.SaveProfile(0, &SteamLogInAnswers::Done, &saved);
    EXPECT_EQ(1u, saved.code);
    const std::string settings = SteamProfileFileText(mFolder / ("user/" + AccountText() + "/settings"));
    ASSERT_FALSE(settings.empty());
    EXPECT_EQ('\0', settings[0]);
}

TEST_F(SteamProfileMgrTest, ChangesMadeDuringTheRunAreSavedAtShutdown) {
    {
        PlayerProfileMgrSteam manager(mFolder.Str("user"), mFolder.Str("Saves"));
        manager.LogIn(0, false, true, 0, nullptr, nullptr);
        manager.GetPlayerProfile(0)->Settings()->SetDifficulty(3);
        manager.Shutdown();
        EXPECT_FALSE(manager.IsLoggedIn());
    }
    PlayerProfileMgrSteam next(mFolder.Str("user"), mFolder.Str("Saves"));
    next.LogIn(0, false, true, 0, nullptr, nullptr);
    EXPECT_EQ(3, next.GetPlayerProfile(0)->Settings()->Difficulty());
}

// The Steam server callbacks: each case signs in (online as given), sets
// the session, reports a connection change, and checks the status, the
// error handed to the menus and whether the pending log-in callback heard
// of it (once).
TEST_F(SteamProfileMgrTest, FollowsTheConnectionToTheSteamServers) {
    struct Case {
        const char* name;
        bool online;
        bool inSession;
        int32 callbackId;
        int32 result;
        int32 status;
        const char* error;
        int answers;  // calls of the log-in callback, the first included
    } cases[] = {
        {"lost in a session", true, true, kSteamServersDisconnected, 3, 3,
         "/Multiplayer/NoActiveNetworkLink_Windows", 2},
        {"other failure", true, true, kSteamServersDisconnected, 20, 20,
         "/Multiplayer/ValidOnlineProfileRequired_Windows", 2},
        {"logged in elsewhere", true, true, kSteamServersDisconnected, 6, 6, nullptr, 1},
        {"no session", true, false, kSteamServersDisconnected, 3, 3, nullptr, 1},
        {"offline play", false, true, kSteamServersDisconnected, 3, 3, nullptr, 1},
        {"connect failure", true, true, kSteamServerConnectFailure, 16, 16, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerProfileMgrSteam manager(mFolder.Str("user"), mFolder.Str("Saves"));
        SteamLogInAnswers answers;
        manager.LogIn(0, false, c.online, 0, &SteamLogInAnswers::Done, &answers);
        matching.inSession = c.inSession;
        SteamCallback callback;
        callback.id = c.callbackId;
        callback.result = c.result;
        standIn->QueueCallback(callback);
        standIn->RunCallbacks();
        EXPECT_EQ(c.status, manager.GetConnectionStatus());
        if (c.error)
            EXPECT_STREQ(c.error, manager.GetLastError());
        else
            EXPECT_EQ(nullptr, manager.GetLastError());
        EXPECT_EQ(c.answers, answers.calls);
        if (c.answers == 2) EXPECT_EQ(0u, answers.code);
        // A second loss is not answered again.
        standIn->QueueCallback(callback);
        standIn->RunCallbacks();
        EXPECT_EQ(c.answers, answers.calls);

        // Connected again: the status and the next log-in's answer follow.
        standIn->SetServersConnection(true, 1);
        standIn->RunCallbacks();
        EXPECT_EQ(1, manager.GetConnectionStatus());
        SteamLogInAnswers again;
        manager.LogIn(0, false, c.online, 0, &SteamLogInAnswers::Done, &again);
        EXPECT_EQ(1u, again.code);
        manager.Shutdown();
        matching.inSession = false;
    }
}

TEST_F(SteamProfileMgrTest, ALogInWhileSteamIsLoggedOffKeepsTheProfileAndReportsIt) {
    PlayerProfileMgrSteam manager(mFolder.Str("user"), mFolder.Str("Saves"));
    manager.LogIn(0, false, true, 0, nullptr, nullptr);
    PlayerProfile* profile = manager.GetPlayerProfile(0);
    standIn->SetServersConnection(false, 3);  // the library's state; the callback waits
    SteamLogInAnswers answers;
    manager.LogIn(0, false, true, 2, &SteamLogInAnswers::Done, &answers);
    EXPECT_EQ(profile, manager.GetPlayerProfile(0));
    EXPECT_EQ(21, manager.GetConnectionStatus());
    EXPECT_EQ(1, matching.reconnectsDisabled);
    EXPECT_EQ(1, answers.calls);
    EXPECT_EQ(0u, answers.code);
    EXPECT_STREQ("/Multiplayer/ValidOnlineProfileRequired_Windows", manager.GetLastError());
    EXPECT_EQ(nullptr, manager.GetLastError());
}

// The manager's server callbacks sit beside other owners' (the matching
// service registers the same ids) and leave with the manager.
TEST_F(SteamProfileMgrTest, CallbacksShareTheIdsWithOtherOwnersAndLeaveWithTheManager) {
    int otherCalls = 0;
    int owner = 0;
    standIn->RegisterCallback(kSteamServersDisconnected, [&](const SteamCallback&) { ++otherCalls; }, &owner);
    {
        PlayerProfileMgrSteam manager(mFolder.Str("user"), mFolder.Str("Saves"));
        manager.LogIn(0, false, true, 0, nullptr, nullptr);
        manager.LogIn(0, false, true, 0, nullptr, nullptr);  // registered once
        standIn->SetServersConnection(false, 3);
        standIn->RunCallbacks();
        EXPECT_EQ(3, manager.GetConnectionStatus());
        EXPECT_EQ(1, otherCalls);
        standIn->SetServersConnection(false, 4);
    }
    standIn->RunCallbacks();  // the manager is gone: only the other owner hears it
    EXPECT_EQ(2, otherCalls);
    standIn->RegisterCallback(kSteamServersDisconnected, nullptr, &owner);
}

TEST_F(SteamProfileMgrTest, StartUpPicksTheSteamManagerWhileSteamRuns) {
    InstallPlayerProfileMgr(true);
    EXPECT_NE(nullptr, dynamic_cast<PlayerProfileMgrSteam*>(&GetPlayerProfileMgr()));
    InstallPlayerProfileMgr(false);
    SteamService::Shutdown();
    InstallPlayerProfileMgr(true);
    EXPECT_EQ(nullptr, dynamic_cast<PlayerProfileMgrSteam*>(&GetPlayerProfileMgr()));
    EXPECT_NE(nullptr, dynamic_cast<PlayerProfileMgrWindows*>(&GetPlayerProfileMgr()));
    InstallPlayerProfileMgr(false);
}

}  // namespace

namespace {

// Records the talkers registered with it.
class MemberVoiceRecorder : public NullVoiceMgr {
public:
    void RegisterLocalTalker(const String& name, const VoiceEndpoint& endpoint) override {
        talkers.push_back({std::string(name.CStr()), endpoint.peerId, true});
    }
    void RegisterRemoteTalker(const String& name, const VoiceEndpoint& endpoint) override {
        talkers.push_back({std::string(name.CStr()), endpoint.peerId, false});
    }
    void UnregisterRemoteTalker(const String& name) override {
        for (auto it = talkers.begin(); it != talkers.end(); ++it)
            if (it->name == name.CStr() && !it->local) {
                talkers.erase(it);
                return;
            }
    }
    bool IsTalkerActive(const String& name) const override {
        for (const auto& talker : talkers)
            if (talker.name == name.CStr()) return true;
        return false;
    }
    bool IsTalkerLocal(const String& name) const override {
        for (const auto& talker : talkers)
            if (talker.name == name.CStr()) return talker.local;
        return false;
    }
    struct Talker {
        std::string name;
        uint64 id;
        bool local;
    };
    std::vector<Talker> talkers;
};

// Players joining a Steam session become voice talkers by their Steam ids
// (the own id local), once; ids that are not Steam ids get none; a leaving
// player's talker goes.
TEST_F(SteamProfileMgrTest, SessionMembersBecomeVoiceTalkersByTheirSteamIds) {
    PlayerProfileMgrSteam manager(mFolder.Str("user"), mFolder.Str("Saves"));
    manager.LogIn(0, false, true, 0, nullptr, nullptr);
    PlayerProfileMgrSeam::Install(&manager);
    MemberVoiceRecorder voice;
    VoiceMgrSeam::Install(&voice);
    {
        SteamMatchingService matchingService{String()};
        char own[32], other[32];
        std::snprintf(own, sizeof(own), "%" PRIu64, standIn->GetSteamID());
        std::snprintf(other, sizeof(other), "%" PRIu64, SteamIndividualId(777));
        EXPECT_TRUE(matchingService.AddSessionPlayer(String("me"), String(own), false));
        EXPECT_TRUE(matchingService.AddSessionPlayer(String("you"), String(other), false));
        EXPECT_TRUE(matchingService.AddSessionPlayer(String("you"), String(other), false));  // known already
        for (const char* bad : {"12x", "", "99999999999999999999999", "5"})
            EXPECT_TRUE(matchingService.AddSessionPlayer(String("odd"), String(bad), false));
        ASSERT_EQ(2u, voice.talkers.size());
        EXPECT_TRUE(voice.talkers[0].local);
        EXPECT_EQ(standIn->GetSteamID(), voice.talkers[0].id);
        EXPECT_FALSE(voice.talkers[1].local);
        EXPECT_EQ(SteamIndividualId(777), voice.talkers[1].id);
        matchingService.RemoveSessionPlayer(String(other), false);
        ASSERT_EQ(1u, voice.talkers.size());
    }
    VoiceMgrSeam::Install(nullptr);
    PlayerProfileMgrSeam::Install(nullptr);
    manager.Shutdown();
}

}  // namespace
