// The null fronts of the subsystems that are not built yet: the types the
// program registers at the paths the frame creates by, and the services in
// use while nothing else is installed.
#include <gtest/gtest.h>

#include "App/Frame/ServerFramework.h"
#include "App/Modules/ModuleRegistry.h"
#include "App/System/CmdLine.h"
#include "Base/Array.h"
#include "net/NetDriver.h"
#include "net/NetServices.h"
#include "net/OnlineServices.h"
#include "physics/Physics.h"
#include "script/ScriptMgr.h"
#include "session/NullServer.h"
#include "session/Session.h"
#include "support/FileEnvironment.h"
#include "tools/SelectionViewMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "ui/Localization.h"
#include "world/GameRules.h"
#include "world/NullContext.h"

namespace {

// The program's own registration, as the frame does it.
class ProgramTypesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        TypeList list;
        RegisterAllModules(list);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override { ObjectTypeRegistry::Get().Shutdown(); }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new ProgramTypesEnvironment);

TEST(ObjectFronts, PathsHoldNullImplementationsOfAbstractInterfaces) {
    struct Case {
        const char* path;        // what callers create by
        ObjectType* front;       // the interface they use
        const char* frontPath;   // where the interface itself is registered
    };
    const Case cases[] = {
        {kServerTypePath, Server::GetTypeDesc(), "/NE/Types/Engine/ServerInterface"},
        {kUdpDriverTypePath, NetDriver::GetTypeDesc(), "/NE/Types/Net/NetDriver"},
        {kSteamNetDriverTypePath, NetDriver::GetTypeDesc(), "/NE/Types/Net/NetDriver"},
    };
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    for (const Case& c : cases) {
        ObjectType* type = registry.FindType(String(c.path));
        ASSERT_NE(type, nullptr) << c.path;
        EXPECT_FALSE(type->IsAbstract()) << c.path;
        EXPECT_TRUE(type->IsA(c.front)) << c.path;
        EXPECT_NE(type, c.front) << c.path;

        // The interface is registered, but nothing can be made of it.
        EXPECT_EQ(registry.FindType(String(c.frontPath)), c.front) << c.frontPath;
        EXPECT_TRUE(c.front->IsAbstract()) << c.frontPath;
        EXPECT_FALSE(ServerFramework::CreateObjectByTypePath(c.frontPath)) << c.frontPath;
    }
    // The common null driver is a base only.
    EXPECT_FALSE(ServerFramework::CreateObjectByTypePath("/NE/Types/Net/NullNetDriver"));
}

TEST(ObjectFronts, NullServerListensAndAnswersAsAnEmptySession) {
    // The server's own path holds the session module's server; the null one
    // keeps a path of its own.
    EXPECT_EQ(ObjectCast<NullServer>(ServerFramework::CreateObjectByTypePath(kServerTypePath).Get()), nullptr);
    SmartPtr<Object> object = ServerFramework::CreateObjectByTypePath("/NE/Types/Engine/NullServer");
    Server* server = ObjectCast<Server>(object.Get());
    ASSERT_NE(server, nullptr);
    EXPECT_NE(ObjectCast<NullServer>(object.Get()), nullptr);

    SmartPtr<Object> driver = ServerFramework::CreateObjectByTypePath(kUdpDriverTypePath);
    EXPECT_TRUE(server->Listen(nullptr, SmartPtr<Object>(), WeakPtr<Object>(), driver, String(), true));
    EXPECT_EQ(server->GetDriver().Get(), driver.Get());

    OpenLevelArgs args;
    args.levelName = String("/Levels/A.level");
    server->OpenLevel(args, false);
    server->SetOpenLevelArgs(args);
    server->Update(0.1f);
    server->AdvanceLoading(100);
    EXPECT_FALSE(server->HasPendingWork());
    EXPECT_FALSE(server->IsReady());
    EXPECT_FALSE(server->IsRequestBusy());
    EXPECT_FALSE(server->IsRunning());
    EXPECT_EQ(server->GetWorld(), nullptr);
    EXPECT_EQ(server->GetRegionMgr(), nullptr);
    EXPECT_EQ(server->GetConnectionCount(), 0u);
    String description("old");
    server->GetSessionDescription(description);
    EXPECT_TRUE(description.IsEmpty());

    EXPECT_FALSE(server->IsClosing());
    server->SetClosing(true);
    EXPECT_TRUE(server->IsClosing());
}

TEST(ObjectFronts, NewDriversHaveNoConnectionsAndLoopbackIsAChoice) {
    for (const char* path : {kSteamNetDriverTypePath, kUdpDriverTypePath, "/NE/Types/Net/NullUDPDriver"}) {
        SmartPtr<Object> object = ServerFramework::CreateObjectByTypePath(path);
        NetDriver* driver = ObjectCast<NetDriver>(object.Get());
        ASSERT_NE(driver, nullptr) << path;
        EXPECT_FALSE(driver->IsSocketOwnedLocally()) << path;
        for (int32 slot : {0, 1, 63}) EXPECT_EQ(driver->GetConnectionState(slot), 0) << path << " slot " << slot;
    }
    EXPECT_FALSE(ServerFramework::CreateObjectByTypePath("/NE/Types/Net/LoopbackDriver"));
    SmartPtr<Object> object = ServerFramework::CreateObjectByTypePath(kUdpDriverTypePath);
    NetDriver* driver = ObjectCast<NetDriver>(object.Get());
    driver->SetLoopbackOnly(true);
    EXPECT_TRUE(driver->IsSocketOwnedLocally());
}

TEST(ObjectFronts, NullDriverOpensNothingAndCarriesNothing) {
    SmartPtr<Object> object = ServerFramework::CreateObjectByTypePath("/NE/Types/Net/NullUDPDriver");
    NetDriver* driver = ObjectCast<NetDriver>(object.Get());
    ASSERT_NE(driver, nullptr);
    int32 heard = 0;
    const int32 handle = driver->AddHandler([&heard](const NetEvent&) { ++heard; }, NET_EVENT_MESSAGE, kNetAnyChannel);
    const uint8 payload[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        bool answer;
    };
    const Case cases[] = {
        {"carries connections", driver->CarriesConnections()},
        {"opens a listening socket", driver->Open("127.0.0.1:3960", 0)},
        {"opens a client socket", driver->OpenClientSocket(0, 0)},
        {"has an address", !driver->GetAddress().IsEmpty()},
        {"makes a connection", driver->GetConnection("127.0.0.1:3960") != -1},
        {"takes a message", driver->SendPacket(payload, sizeof(payload), 0, NET_SEND_RELIABLE, 0) != -1},
        {"updates a socket", driver->Update(0.1f)},
        {"serves a peer in this process", driver->IsLocalConnection(0)},
        {"hands out a handler handle", handle != 0},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.answer) << c.what;
    driver->SetConnectionVerified(0);
    driver->SetConnectionTimeout(0, 1.0f);
    driver->CloseConnection(0, true);
    driver->RemoveHandler(handle);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(driver->GetConnectionState(0), 0);
}

TEST(NullWorld, NothingLoadsAndNothingIsThere) {
    NullContext world;
    EXPECT_FALSE(world.IsLoading());
    world.AdvanceLoading(100, true);
    world.BeginFrame();
    EXPECT_EQ(world.GetEventScheduler(), nullptr);
    EXPECT_EQ(world.GetRegionMgr(), nullptr);

    NullRegionMgr regions;
    regions.Start();
    EXPECT_FALSE(regions.GetGameRules());
    EXPECT_FALSE(regions.IsLoadingVideoPlaying());
    EXPECT_TRUE(regions.HasStateFlags(0));
    EXPECT_FALSE(regions.HasStateFlags(1));
    EXPECT_EQ(regions.GetCurrentLevel().GetType(), nullptr);
}

// Services nothing has installed: the null ones answer.
TEST(ServiceFronts, NullServicesWhileNothingIsInstalled) {
    EXPECT_FALSE(IsSaveGameBusy());
    EXPECT_FALSE(GetSaveGameMgr().GetCurrentSaveGame());
    EXPECT_FALSE(GetSelectionViewMgr().GetCurrentView());
    EXPECT_FALSE(GetSelectionViewMgr().RefreshHeldObject());
    EXPECT_TRUE(InitPhysics()) << "nothing to load counts as success";
    ShutdownPhysics();

    RemoteCallRegistry& calls = RemoteCallRegistry::Get();
    calls.NumberDescriptors();
    EXPECT_TRUE(calls.IsNumbered());
    calls.Shutdown();
    EXPECT_FALSE(calls.IsNumbered());

    Localization& texts = Localization::Get();
    EXPECT_TRUE(texts.Init());
    EXPECT_TRUE(texts.IsInitialised());
    EXPECT_EQ(texts.GetLanguageCount(), 0u);
    EXPECT_EQ(texts.GetLanguageCode(0), nullptr);
    texts.ReloadTexts();
    texts.Shutdown();
    EXPECT_FALSE(texts.IsInitialised());

    ScriptMgr& scripts = ScriptMgr::Get();
    TypeList list;
    list.ScriptModuleOpeners.PushBack(nullptr);
    list.ScriptModuleOpeners.PushBack(nullptr);
    EXPECT_TRUE(scripts.Init(list));
    EXPECT_EQ(scripts.GetOpenerCount(), 2u) << "kept, not called";
    scripts.Shutdown();
    EXPECT_FALSE(scripts.IsInitialised());
    EXPECT_EQ(scripts.GetOpenerCount(), 0u);
    list.Release();

    ChooseGameConfigForLevel(String("/Levels/A.level"));
    EXPECT_EQ(GetDefaultGameRulesType(), nullptr);
    Array<String> names;
    GetGameRulesResourceNames(nullptr, names);
    EXPECT_TRUE(names.IsEmpty());
}

struct Completion {
    int calls = 0;
    uint32 code = 0xFFFFFFFFu;
    static void Done(void* context, uint32 code) {
        Completion* self = static_cast<Completion*>(context);
        ++self->calls;
        self->code = code;
    }
};

TEST(ServiceFronts, NullOnlineServicesSignInLocallyAndCannotHost) {
    PlayerProfileMgr& profiles = GetPlayerProfileMgr();
    Completion signIn;
    profiles.LogIn(0, false, true, 0, &Completion::Done, &signIn);
    EXPECT_EQ(signIn.calls, 0) << "completes from a later update";
    EXPECT_FALSE(profiles.IsLoggedIn());
    profiles.Update();
    EXPECT_EQ(signIn.calls, 1);
    EXPECT_NE(signIn.code & 0xFFu, 0u) << "succeeded";
    EXPECT_TRUE(profiles.IsLoggedIn());
    profiles.Update();
    EXPECT_EQ(signIn.calls, 1) << "once";
    profiles.LogOut();
    EXPECT_FALSE(profiles.IsLoggedIn());

    MatchingService& matching = GetMatchingService();
    Completion host;
    matching.HostSession(HostSettings(), &Completion::Done, &host);
    EXPECT_EQ(host.calls, 0);
    matching.Update(0.1f);
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(host.code & 0xFFu, 0u) << "no game network: hosting fails";
    matching.Update(0.1f);
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(matching.GetState(), 0);

    // A request dropped by Shutdown never completes.
    Completion dropped;
    matching.HostSession(HostSettings(), &Completion::Done, &dropped);
    matching.Shutdown();
    matching.Update(0.1f);
    profiles.LogIn(0, false, false, 1, &Completion::Done, &dropped);
    profiles.Shutdown();
    profiles.Update();
    EXPECT_EQ(dropped.calls, 0);
}

}  // namespace
