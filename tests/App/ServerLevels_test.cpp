// The server frame's sessions: the Server and its net driver, opening and
// closing levels, the default command line and the dedicated server's start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "App/Frame/FrameSettings.h"
#include "App/Frame/ServerFramework.h"
#include "App/Frame/ServerLevels.h"
#include "App/Frame/ServerStartupArgs.h"
#include "App/System/CmdLine.h"
#include "App/support/SessionTestTypes.h"
#include "Base/String.h"
#include "net/NetDriver.h"
#include "session/Session.h"
#include "support/FileEnvironment.h"
#include "support/RecordingServer.h"
#include "support/ScriptedSaveGameMgr.h"
#include "world/NullContext.h"
#include "world/NullGameRules.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gServerLevelsEnvironment =
    AddFileEnvironment(new SessionTypesEnvironment);

// A server frame that never sleeps while it waits for the online services.
class ServerLevelsTestFrame : public ServerFramework {
public:
    void WaitForOnlineServices(uint32) override { ++mWaits; }
    int mWaits = 0;
};

const char* DriverTypeName(const Server& server) {
    Object* driver = server.GetDriver().Get();
    return driver && driver->GetType() ? driver->GetType()->GetName().GetText() : "";
}

// "UDPDriver" for a networked session, "UDPDriver (loopback only)" otherwise.
std::string DriverKind(const Server& server) {
    std::string kind = DriverTypeName(server);
    const NetDriver* driver = ObjectCast<NetDriver>(server.GetDriver().Get());
    if (driver && driver->IsSocketOwnedLocally()) kind += " (loopback only)";
    return kind;
}

class ServerLevels : public ::testing::Test {
protected:
    void SetUp() override {
        ResetExitCodeForTesting();
        mSaves.mBusy = false;
        OpenLevelArgs dropped;
        TakeQueuedOpenLevel(dropped);
    }
    void TearDown() override {
        gServerStartupArgs.mValue = ServerStartupArgs();
        gAppDefaultCmdLine.Set(String("-client"));
        mSaves.mBusy = false;
        OpenLevelArgs dropped;
        TakeQueuedOpenLevel(dropped);
    }
    ScriptedSaveGameMgr mSaves;  // installed while the test runs
    ServerLevelsTestFrame mFrame;
};

TEST(DefaultServerLevel, RewritesTheServerOption) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"-client -server:/Levels/A.level -silent", "-client -silent -server:/Levels/B.level"},
        {"-client", "-client -server:/Levels/B.level"},
        {"-client -server:/Levels/A.level", "-client -server:/Levels/B.level"},  // nothing follows the option
        {"-client   -server:/Levels/A.level\t-silent  ", "-client\t-silent -server:/Levels/B.level"},
        {"-client -server", "-client -server:/Levels/B.level"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(LevelOpener::MakeDefaultServerCmdLine(String(c.before), String("/Levels/B.level")).CStr(),
                     c.after)
            << c.before;
    }
}

TEST_F(ServerLevels, SetDefaultServerLevelStoresOnlyChanges) {
    gAppDefaultCmdLine.Set(String("-client -server:/Levels/A.level -silent"));
    LevelOpener::SetDefaultServerLevel(String("/Levels/B.level"));
    EXPECT_STREQ(gAppDefaultCmdLine.Get().CStr(), "-client -silent -server:/Levels/B.level");
    // Rewriting for the same level again leaves the value as it is.
    LevelOpener::SetDefaultServerLevel(String("/Levels/B.level"));
    EXPECT_STREQ(gAppDefaultCmdLine.Get().CStr(), "-client -silent -server:/Levels/B.level");
}

TEST(NetDriverChoice, TypeByPlatformAndRequest) {
    struct Case {
        bool networked, steam;
        const char* path;
    };
    const Case cases[] = {
        {true, true, "/NE/Types/Net/SteamNetDriver"},
        {false, true, "/NE/Types/Net/SteamNetDriver"},
        {true, false, "/NE/Types/Net/UDPDriver"},
        {false, false, "/NE/Types/Net/UDPDriver"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(NetDriverChoice::ChooseNetDriverType(c.networked, c.steam), c.path) << c.networked << c.steam;
    EXPECT_FALSE(NetDriverChoice::IsSteamRunning());
}

TEST_F(ServerLevels, CreateServerMakesOneServerWithItsDriver) {
    mFrame.GetNetChoice().CreateServer(false);
    RecordingServer* server = RecordingServer::Of(mFrame.GetServer());
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->GetType()->GetPath().CStr(), "/NE/Types/Engine/Server");
    EXPECT_EQ(server->mListenCount, 1u);
    EXPECT_EQ(DriverKind(*server), "UDPDriver (loopback only)");
    EXPECT_FALSE(mFrame.GetNetChoice().IsNetDriverNetworked());

    // A second call (even networked) keeps the first Server and its driver.
    mFrame.GetNetChoice().CreateServer(true);
    EXPECT_EQ(mFrame.GetServer(), server);
    EXPECT_EQ(server->mListenCount, 1u);
    EXPECT_EQ(DriverKind(*server), "UDPDriver (loopback only)");

    mFrame.CloseSession(false, true);
    EXPECT_EQ(mFrame.GetServer(), nullptr);
    mFrame.GetNetChoice().CreateServer(true);
    ASSERT_NE(RecordingServer::Of(mFrame.GetServer()), nullptr);
    EXPECT_EQ(DriverKind(*mFrame.GetServer()), "UDPDriver");
}

TEST_F(ServerLevels, NetDriverIsMadeOnlyByCreateNetDriver) {
    ScriptedMatching matching;
    OnlineServicesScope scope(nullptr, &matching);

    // Without a Server a request makes nothing, now or later.
    mFrame.RequestNetworkedDriver();
    EXPECT_TRUE(mFrame.GetNetChoice().IsNetDriverRequested());
    mFrame.CreateNetDriver();
    EXPECT_FALSE(mFrame.GetNetChoice().IsNetDriverRequested());
    EXPECT_EQ(mFrame.GetServer(), nullptr);

    mFrame.GetNetChoice().CreateServer(false);
    RecordingServer* server = RecordingServer::Of(mFrame.GetServer());
    ASSERT_NE(server, nullptr);
    mFrame.RequestNetworkedDriver();
    EXPECT_EQ(server->mListenCount, 1u) << "a request alone creates nothing";
    EXPECT_EQ(DriverKind(*server), "UDPDriver (loopback only)");
    EXPECT_EQ(server->mDisconnectCount, 1u) << "the clients of the old driver are disconnected";
    EXPECT_TRUE(server->IsClosing());

    mFrame.CreateNetDriver();
    EXPECT_EQ(server->mListenCount, 2u);
    EXPECT_EQ(DriverKind(*server), "UDPDriver");
    EXPECT_TRUE(server->mOnline);
    EXPECT_EQ(matching.mPublishCount, 1u);
    mFrame.CreateNetDriver();  // the request was used up
    EXPECT_EQ(server->mListenCount, 2u);

    mFrame.RequestLoopbackDriver();
    mFrame.CreateNetDriver();
    EXPECT_EQ(DriverKind(*server), "UDPDriver (loopback only)");
    EXPECT_EQ(matching.mLocalOnlyCount, 1u);
}

TEST_F(ServerLevels, CloseServerIfEmptyKeepsAServerWithClients) {
    EXPECT_EQ(mFrame.CloseServerIfEmpty(), 0);
    mFrame.GetNetChoice().CreateServer(true);
    ASSERT_NE(RecordingServer::Of(mFrame.GetServer()), nullptr);
    RecordingServer::Of(mFrame.GetServer())->mConnectionCount = 2;
    EXPECT_EQ(mFrame.CloseServerIfEmpty(), 2);
    ASSERT_NE(RecordingServer::Of(mFrame.GetServer()), nullptr);

    // Handles to a closed Server read null; the frame's own goes first.
    WeakPtr<Server> watch(mFrame.GetServerHandle());
    RecordingServer::Of(mFrame.GetServer())->mConnectionCount = 0;
    EXPECT_EQ(mFrame.CloseServerIfEmpty(), 0);
    EXPECT_EQ(mFrame.GetServer(), nullptr);
    EXPECT_EQ(watch.Get(), nullptr);
}

TEST_F(ServerLevels, OpeningALevelCreatesTheServerAndHandsItTheRequest) {
    OpenLevelArgs args;
    args.levelName = String("/Levels/A.level");
    args.useCurrentSaveGame = true;
    args.flushSave = true;
    args.hostingMultiplayer = true;
    EXPECT_TRUE(mFrame.OpenLevel(args));
    RecordingServer* server = RecordingServer::Of(mFrame.GetServer());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(DriverKind(*server), "UDPDriver") << "hosting a multiplayer game";
    EXPECT_EQ(server->mOpenLevelCount, 1u);
    EXPECT_STREQ(server->mOpenedArgs.levelName.CStr(), "/Levels/A.level");
    EXPECT_FALSE(server->mOpenedArgs.flushSave) << "no current save game to flush";
    EXPECT_FALSE(mFrame.IsIdle());

    // Migrating keeps the Server; it stops taking the old level's clients and
    // gets the request before the world changes.
    OpenLevelArgs next;
    next.levelName = String("/Levels/B.level");
    EXPECT_TRUE(mFrame.DoOpenLevel(next));
    EXPECT_EQ(mFrame.GetServer(), server);
    EXPECT_FALSE(server->mAcceptingOldClients);
    EXPECT_EQ(server->mHandedCount, 1u);
    EXPECT_STREQ(server->mOpenedArgs.levelName.CStr(), "/Levels/B.level");

    // Without migration the old session is closed and a new Server made.
    WeakPtr<Server> old(mFrame.GetServerHandle());
    OpenLevelArgs fresh;
    fresh.levelName = String("/Levels/C.level");
    fresh.migrateServer = false;
    EXPECT_TRUE(mFrame.DoOpenLevel(fresh));
    EXPECT_EQ(old.Get(), nullptr);
    ASSERT_NE(RecordingServer::Of(mFrame.GetServer()), nullptr);
    EXPECT_EQ(RecordingServer::Of(mFrame.GetServer())->mOpenLevelCount, 1u);
    EXPECT_EQ(DriverKind(*mFrame.GetServer()), "UDPDriver (loopback only)");
}

TEST_F(ServerLevels, ALevelWaitsWhileASaveRuns) {
    mSaves.mBusy = true;
    OpenLevelArgs args;
    args.levelName = String("/Levels/A.level");
    EXPECT_FALSE(mFrame.OpenLevel(args));
    EXPECT_EQ(mFrame.GetServer(), nullptr);
    EXPECT_TRUE(HasQueuedOpenLevel());

    // Still saving at the end of the frame: queued again.
    GameRulesEndOfFrame(mFrame);
    EXPECT_EQ(mFrame.GetServer(), nullptr);
    EXPECT_TRUE(HasQueuedOpenLevel());

    mSaves.mBusy = false;
    GameRulesEndOfFrame(mFrame);
    EXPECT_FALSE(HasQueuedOpenLevel());
    ASSERT_NE(RecordingServer::Of(mFrame.GetServer()), nullptr);
    EXPECT_STREQ(RecordingServer::Of(mFrame.GetServer())->mOpenedArgs.levelName.CStr(), "/Levels/A.level");
}

// A world whose region manager has game rules.
class RulesRegions : public NullRegionMgr {
public:
    SmartPtr<Object> GetGameRules() const override { return mRules; }
    SmartPtr<Object> mRules;
};

class RulesWorld : public NullContext {
public:
    RegionMgr* GetRegionMgr() override { return &mRegions; }
    bool IsLoading() const override { return mLoading; }
    RulesRegions mRegions;
    bool mLoading = false;
};

TEST_F(ServerLevels, RestartReopensWithTheWorldsRulesAndPausesDuringASave) {
    mFrame.RestartLevel();  // no Server: nothing
    EXPECT_EQ(mFrame.GetServer(), nullptr);

    mFrame.GetNetChoice().CreateServer(false);
    RecordingServer* server = RecordingServer::Of(mFrame.GetServer());
    ASSERT_NE(server, nullptr);
    RulesWorld world;
    ObjectTypeRegistry::Get().CreateInstance(world.mRegions.mRules, NullGameRules::GetTypeDesc());
    ASSERT_TRUE(world.mRegions.mRules);
    server->mWorld = &world;

    mFrame.RestartLevel();
    EXPECT_EQ(server->mOpenLevelCount, 1u);
    EXPECT_EQ(server->mOpenedArgs.gameRules, NullGameRules::GetTypeDesc());
    EXPECT_TRUE(server->mOpenedArgs.restartLevel);
    EXPECT_TRUE(server->mOpenedArgs.migrateServer);

    // While a level opens, no restart.
    mFrame.RestartLevel();
    EXPECT_EQ(server->mOpenLevelCount, 1u);
    mFrame.SetLevelTransition(false);

    // A save in progress pauses the running game and defers the restart.
    mSaves.mBusy = true;
    mFrame.RestartLevel();
    EXPECT_EQ(server->mOpenLevelCount, 1u);
    EXPECT_TRUE(ObjectCast<GameRules>(world.mRegions.mRules.Get())->Paused());
    EXPECT_TRUE(HasQueuedOpenLevel());
    server->mWorld = nullptr;
}

TEST_F(ServerLevels, SessionControlsReachTheServer) {
    // Without a Server these do nothing.
    mFrame.StopSession();
    mFrame.DisconnectClients(String("bye"));
    mFrame.RequestLevel(OpenLevelArgs());

    mFrame.GetNetChoice().CreateServer(false);
    RecordingServer* server = RecordingServer::Of(mFrame.GetServer());
    ASSERT_NE(server, nullptr);
    mFrame.StopSession();
    EXPECT_EQ(server->mStopCount, 1u);
    EXPECT_EQ(server->mStopSessionCount, 1u);
    mFrame.DisconnectClients(String("Server shutting down"));
    EXPECT_STREQ(server->mLastDisconnectReason.CStr(), "Server shutting down");
    EXPECT_TRUE(server->IsClosing());
    OpenLevelArgs request;
    request.levelName = String("/Levels/R.level");
    mFrame.RequestLevel(request);
    EXPECT_EQ(server->mHandedCount, 1u);
    EXPECT_STREQ(server->mHandedArgs.levelName.CStr(), "/Levels/R.level");
}

// ---------------------------------------------------------------------------
// The dedicated server's start

TEST_F(ServerLevels, DedicatedServerWithALevelOpensAtOnceAndNeverSignsIn) {
    ScriptedProfiles profiles;
    ScriptedMatching matching;
    OnlineServicesScope scope(&profiles, &matching);
    gServerStartupArgs.mValue.hostingMultiplayer = true;  // not read with a level name

    mFrame.StartDedicatedServer(String("/Levels/A.level"));
    ASSERT_NE(RecordingServer::Of(mFrame.GetServer()), nullptr);
    EXPECT_EQ(RecordingServer::Of(mFrame.GetServer())->mOpenLevelCount, 1u);
    EXPECT_STREQ(RecordingServer::Of(mFrame.GetServer())->mOpenedArgs.levelName.CStr(), "/Levels/A.level");
    EXPECT_TRUE(profiles.mSlots.empty());
    EXPECT_EQ(matching.mHostRequests, 0);
    EXPECT_EQ(mFrame.mWaits, 0);
}

TEST_F(ServerLevels, DedicatedServerOpensTheStartupLevelWithoutHosting) {
    ScriptedProfiles profiles;
    OnlineServicesScope scope(&profiles, nullptr);
    gServerStartupArgs.mValue.levelName = String("/Levels/Startup.level");

    mFrame.StartDedicatedServer(String());
    ASSERT_NE(RecordingServer::Of(mFrame.GetServer()), nullptr);
    EXPECT_STREQ(RecordingServer::Of(mFrame.GetServer())->mOpenedArgs.levelName.CStr(), "/Levels/Startup.level");
    EXPECT_TRUE(profiles.mSlots.empty());
}

TEST_F(ServerLevels, DedicatedServerHostsBeforeOpening) {
    ScriptedProfiles profiles;
    ScriptedMatching matching;
    OnlineServicesScope scope(&profiles, &matching);
    ServerStartupArgs& startup = gServerStartupArgs.mValue;
    startup.levelName = String("/Levels/Coop.level");
    startup.hostingMultiplayer = true;
    startup.matchType = ServerStartupArgs::kMatchLan;
    startup.maxPlayers = 4;
    startup.timeLimit = 600;

    mFrame.StartDedicatedServer(String());
    ASSERT_EQ(profiles.mSlots.size(), 1u);
    EXPECT_FALSE(profiles.mOnline[0]) << "a LAN match signs in offline";
    EXPECT_EQ(matching.mHostRequests, 1);
    EXPECT_EQ(matching.mSettings.matchType, int32(ServerStartupArgs::kMatchLan));
    EXPECT_EQ(matching.mSettings.maxPlayers, 4);
    EXPECT_EQ(matching.mSettings.timeLimit, 600);
    ASSERT_NE(RecordingServer::Of(mFrame.GetServer()), nullptr);
    EXPECT_STREQ(RecordingServer::Of(mFrame.GetServer())->mOpenedArgs.levelName.CStr(), "/Levels/Coop.level");
}

TEST_F(ServerLevels, DedicatedServerIdlesWhenItCannotGoOnline) {
    ServerStartupArgs& startup = gServerStartupArgs.mValue;
    startup.levelName = String("/Levels/Coop.level");
    startup.hostingMultiplayer = true;
    {
        // Every sign-in fails: 16 attempts over the four user slots, online.
        ScriptedProfiles profiles;
        profiles.mSucceed = false;
        ScriptedMatching matching;
        OnlineServicesScope scope(&profiles, &matching);
        mFrame.StartDedicatedServer(String());
        ASSERT_EQ(profiles.mSlots.size(), 16u);
        for (size_t i = 0; i < profiles.mSlots.size(); ++i) {
            EXPECT_EQ(profiles.mSlots[i], int32(i % 4)) << i;
            EXPECT_TRUE(profiles.mOnline[i]) << i;
        }
        EXPECT_EQ(matching.mHostRequests, 0);
        EXPECT_EQ(mFrame.GetServer(), nullptr);
        EXPECT_GE(mFrame.mWaits, 16 * 31);
    }
    {
        // The null services of this build: a local profile signs in, hosting fails.
        OnlineServicesScope scope(nullptr, nullptr);
        mFrame.StartDedicatedServer(String());
        EXPECT_EQ(mFrame.GetServer(), nullptr);
    }
    {
        // An exit request ends the wait at once.
        ScriptedProfiles profiles;
        profiles.mSucceed = false;
        OnlineServicesScope scope(&profiles, nullptr);
        SetExitCode(1);
        mFrame.StartDedicatedServer(String());
        EXPECT_EQ(profiles.mSlots.size(), 1u);
        EXPECT_EQ(mFrame.GetServer(), nullptr);
        ResetExitCodeForTesting();
    }
}

}  // namespace
