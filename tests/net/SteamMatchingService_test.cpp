#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Platform/Clock.h"
#include "Base/RunEnv.h"
#include "net/SessionRequestQueue.h"
#include "net/Sockets.h"
#include "net/steam/SteamMatchingService.h"
#include "net/steam/SteamProbe.h"
#include "net/steam/SteamService.h"
#include "net/steam/SteamworksStandIn.h"
#include "support/FreeUdpPort.h"

using MatchingServiceData::SessionPtr;
using MatchingServiceData::SteamSession;

namespace {

SteamworksStandIn::Options LobbyStandInOptions(uint16 port, uint16 peerPort, uint32 account, const char* name) {
    SteamworksStandIn::Options options;
    options.port = port;
    options.peers = String(("127.0.0.1:" + std::to_string(peerPort)).c_str());
    options.account = account;
    options.personaName = String(name);
    return options;
}

// Two stand-ins on loopback: the service's (installed in the Steam
// service) and a peer the test drives by hand.
class SteamLobbyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitSockets());
        const uint16 servicePort = FindFreeUdpPort();
        const uint16 peerPort = FindFreeUdpPort();
        auto library = std::make_unique<SteamworksStandIn>(LobbyStandInOptions(servicePort, peerPort, 111, "host"));
        own = library.get();
        SteamService::StartupWith(std::move(library));
        ASSERT_TRUE(SteamService::IsRunning());
        peer = std::make_unique<SteamworksStandIn>(LobbyStandInOptions(peerPort, servicePort, 222, "peer"));
        ASSERT_TRUE(peer->Init());
        SessionRequestQueueSeam::Install(&requests);
    }
    void TearDown() override {
        service.reset();
        SessionRequestQueueSeam::Install(nullptr);
        peer.reset();
        SteamService::Shutdown();
        ShutdownSockets();
        ResetExitCodeForTesting();
    }
    // Runs both sides until the condition holds (bounded).
    template <typename Condition>
    bool Pump(Condition done, float seconds = 0.01f) {
        for (int i = 0; i < 400; ++i) {
            if (service) service->Update(seconds);
            peer->RunCallbacks();
            if (done()) return true;
            Platform::SleepMs(2);
        }
        return false;
    }
    // The peer hosts a lobby with the given data over the defaults.
    uint64 PeerLobby(const std::vector<std::pair<const char*, std::string>>& changes, int32 limit = 4) {
        uint64 lobby = 0;
        peer->RegisterCallback(kLobbyCreated, [&](const SteamCallback& c) { lobby = c.steamId; });
        EXPECT_TRUE(peer->CreateLobby(2, limit));
        peer->RunCallbacks();
        std::vector<std::pair<const char*, std::string>> data = {
            {"gameServerIp", "127.0.0.1:27015." + std::to_string(peer->GetSteamID())},
            {"wantsToHost", "1"},
            {"wantsToJoin", "0"},
            {"gameMode", "0"},
            {"reconnectId", "77"},
            {"map", "Smoke"},
            {"netRegion", "a,b"},
            {"serverName", "peer"},
            {"playerCount", "1"},
            {"gameHostId", std::to_string(peer->GetSteamID())},
        };
        for (const auto& change : changes) {
            bool replaced = false;
            for (auto& entry : data)
                if (std::string(entry.first) == change.first) entry.second = change.second, replaced = true;
            if (!replaced) data.push_back(change);
        }
        for (const auto& [key, value] : data) EXPECT_TRUE(peer->SetLobbyData(lobby, key, value.c_str())) << key;
        return lobby;
    }

    SteamworksStandIn* own = nullptr;
    std::unique_ptr<SteamworksStandIn> peer;
    SessionRequestQueueImpl requests;
    std::unique_ptr<SteamMatchingService> service;
};

void CountSteamResult(void* context, uint32 ok) { static_cast<std::vector<uint32>*>(context)->push_back(ok); }

}  // namespace

TEST(SteamLobbyIds, ConnectLobbyTakesOnlyALobbyOfThePublicUniverse) {
    const uint64 lobby = SteamLobbyId(12345);
    struct Case {
        std::string line;
        uint64 expected;
    } cases[] = {
        {"novaspire -client +connect_lobby " + std::to_string(lobby), lobby},
        {"novaspire +connect_lobby " + std::to_string(SteamIndividualId(5)), 0},  // a user, not a lobby
        {"novaspire +connect_lobby " + std::to_string(lobby) + " -log", lobby},
        {"novaspire +connect_lobby 12x", 0},
        {"novaspire +connect_lobby 99999999999999999999999", 0},
        {"novaspire +connect_lobby", 0},
        {"novaspire -client", 0},
        {"novaspire +connect_lobby " + std::to_string(lobby & ~(uint64(0xFF) << 56)), 0},  // universe 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(SteamMatchingService::ParseConnectLobby(String(c.line.c_str())), c.expected) << c.line;
}

TEST(SteamLobbyIds, LobbyDataRecordsAreReadOnlyWhenWellFormed) {
    StandInLobbyData lobby;
    lobby.lobby = SteamLobbyId(9);
    lobby.memberLimit = 4;
    lobby.members = {SteamIndividualId(1), SteamIndividualId(2)};
    lobby.data = {{"serverName", "host"}, {"map", ""}};
    const std::vector<uint8> good = BuildStandInLobbyData(lobby);
    StandInLobbyData read;
    ASSERT_TRUE(ParseStandInLobbyData(good.data(), uint32(good.size()), read));
    EXPECT_EQ(read.members, lobby.members);
    EXPECT_EQ(read.data, lobby.data);

    struct Case {
        const char* name;
        size_t at;
        uint8 value;
    } cases[] = {
        {"no lobby id", 7, 0x00}, {"limit 0", 8, 0}, {"more members than the limit", 10, 5},
        {"member not an individual", 17, 0x80}, {"key count over the limit", 27, 33}, {"empty key", 28, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8> bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(ParseStandInLobbyData(bad.data(), uint32(bad.size()), read)) << c.name;
    }
    for (uint32 cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(ParseStandInLobbyData(good.data(), cut, read)) << "cut at " << cut;
    std::vector<uint8> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(ParseStandInLobbyData(longer.data(), uint32(longer.size()), read)) << "trailing byte";

    // Lobby requests may go to whoever owns the lobby; packets may not.
    StandInMessage message;
    message.kind = kStandInLobbyJoin;
    message.sender = SteamIndividualId(1);
    message.target = 0;
    uint8 id[8];
    for (int i = 0; i < 8; ++i) id[i] = uint8(lobby.lobby >> (8 * i));
    message.payload = id;
    message.payloadSize = 8;
    std::vector<uint8> bytes = BuildStandInMessage(message);
    StandInMessage parsed;
    EXPECT_TRUE(ParseStandInMessage(bytes.data(), uint32(bytes.size()), parsed));
    message.kind = kStandInLobbyAnnounce;
    bytes = BuildStandInMessage(message);
    EXPECT_FALSE(ParseStandInMessage(bytes.data(), uint32(bytes.size()), parsed)) << "an answer needs its target";
    message.kind = kStandInLobbyJoin;
    message.payloadSize = 7;
    bytes = BuildStandInMessage(message);
    EXPECT_FALSE(ParseStandInMessage(bytes.data(), uint32(bytes.size()), parsed)) << "short lobby id";
}

TEST_F(SteamLobbyFixture, AHostedLobbyIsFoundEnteredAndAnswersTheProbeOfAMember) {
    service = std::make_unique<SteamMatchingService>(String("novaspire -client"));
    MultiplayerData::MultiplayerSettings settings;
    settings.matchType = kMatchNormal;
    settings.maxPlayers = 4;
    settings.maps = {String("Smoke")};
    std::vector<uint32> results;
    service->HostSession(settings, CountSteamResult, &results);
    ASSERT_EQ(results, std::vector<uint32>{1});
    EXPECT_EQ(service->GetState(), kMatchingCreatingSession);
    ASSERT_TRUE(Pump([&] { return service->GetState() == kMatchingWaitingForPlayers; }));
    const auto* hosted = dynamic_cast<const SteamSession*>(service->GetSession());
    ASSERT_TRUE(hosted);
    const uint64 lobby = hosted->GetLobbyId();
    ASSERT_TRUE(IsValidSteamLobbyId(lobby));
    EXPECT_EQ(own->GetLobbyData(lobby, "gameHostId"), String(std::to_string(own->GetSteamID()).c_str()));
    EXPECT_EQ(own->GetLobbyData(lobby, "serverName"), String("host"));
    EXPECT_EQ(own->GetLobbyData(lobby, "map"), String("Smoke"));
    EXPECT_EQ(own->GetLobbyData(lobby, "buildDateTime").Length(), 19u);

    // The peer searches and reads the lobby's data.
    uint32 found = ~0u;
    peer->RegisterCallback(kLobbyMatchList, [&](const SteamCallback& c) { found = c.count; });
    ASSERT_TRUE(peer->RequestLobbyList());
    ASSERT_TRUE(Pump([&] { return found != ~0u; }));
    ASSERT_EQ(found, 1u);
    EXPECT_EQ(peer->GetLobbyByIndex(0), lobby);
    int32 dataResult = -1;
    peer->RegisterCallback(kLobbyDataUpdate, [&](const SteamCallback& c) { dataResult = c.result; });
    ASSERT_TRUE(peer->RequestLobbyData(lobby));
    ASSERT_TRUE(Pump([&] { return dataResult != -1; }));
    EXPECT_EQ(dataResult, 1);
    SteamSession read;
    ASSERT_TRUE(SteamMatchingService::ReadLobbySession(*peer, lobby, read, true));
    EXPECT_EQ(read.hostId, own->GetSteamID());
    EXPECT_EQ(read.settings.maxPlayers, 4);
    EXPECT_EQ(read.hostName, String("host"));

    // The peer enters; its probe is taken because it is a member, and answered.
    int32 entered = -1;
    peer->RegisterCallback(kLobbyEnter, [&](const SteamCallback& c) { entered = c.result; });
    ASSERT_TRUE(peer->JoinLobby(lobby));
    ASSERT_TRUE(Pump([&] { return entered != -1; }));
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(own->GetNumLobbyMembers(lobby), 2);
    EXPECT_EQ(peer->GetLobbyOwner(lobby), own->GetSteamID());
    ASSERT_TRUE(SendSteamProbe(*peer, own->GetSteamID()));
    ASSERT_TRUE(Pump([&] { return ReadSteamProbeAnswers(*peer, own->GetSteamID()); }));

}

TEST_F(SteamLobbyFixture, AFullLobbyRefusesEntryAndAnUnknownOneGetsNoData) {
    const uint64 lobby = PeerLobby({}, 1);
    int32 entered = -1;
    own->RegisterCallback(kLobbyEnter, [&](const SteamCallback& c) { entered = c.result; });
    ASSERT_TRUE(own->JoinLobby(lobby));
    ASSERT_TRUE(Pump([&] {
        own->RunCallbacks();
        return entered != -1;
    }));
    EXPECT_EQ(entered, 4) << "the owner fills the only place";
    EXPECT_EQ(peer->GetNumLobbyMembers(lobby), 1);
    int32 data = -1;
    own->RegisterCallback(kLobbyDataUpdate, [&](const SteamCallback& c) { data = c.result; });
    ASSERT_TRUE(own->RequestLobbyData(SteamLobbyId(4242)));
    EXPECT_FALSE(own->RequestLobbyData(SteamIndividualId(4242))) << "not a lobby id";
    Platform::SleepMs(uint32(kStandInLobbyDataMs) + 50);
    ASSERT_TRUE(Pump([&] {
        own->RunCallbacks();
        return data != -1;
    }));
    EXPECT_EQ(data, 0) << "no owner answered in time";
}

TEST_F(SteamLobbyFixture, ACommandLineLobbyIsJoinedAndTheClientConnectsAfterTheProbe) {
    const uint64 lobby = PeerLobby({});
    service = std::make_unique<SteamMatchingService>(
        String(("novaspire -client +connect_lobby " + std::to_string(lobby)).c_str()));
    EXPECT_EQ(service->GetPendingLobby(), lobby);
    int32 chat = 0;
    peer->RegisterCallback(kLobbyChatUpdate, [&](const SteamCallback& c) { chat = c.result; });
    peer->RegisterCallback(kP2PSessionRequest, [&](const SteamCallback& c) {
        if (peer->GetNumLobbyMembers(lobby) == 2 && peer->GetLobbyMemberByIndex(lobby, 1) == c.steamId)
            peer->AcceptP2PSessionWithUser(c.steamId);
    });
    // The host answers probes as the service would.
    SessionRequest request;
    ASSERT_TRUE(Pump([&] {
        AnswerSteamProbes(*peer);
        return requests.Pop(request);
    }));
    EXPECT_EQ(chat, 1) << "the host saw the member enter";
    EXPECT_EQ(request.kind, kSessionRequestConnect);
    EXPECT_EQ(request.text, String(("127.0.0.1:27015." + std::to_string(peer->GetSteamID())).c_str()));
    EXPECT_TRUE(request.flag);
    EXPECT_EQ(service->GetState(), kMatchingWaitingForPlayers);
    const auto* joined = dynamic_cast<const SteamSession*>(service->GetSession());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->GetLobbyId(), lobby);
    EXPECT_EQ(service->GetPendingLobby(), 0u);

    // The host leaving the lobby disconnects the joiner.
    peer->LeaveLobby(lobby);
    ASSERT_TRUE(Pump([&] { return requests.Pop(request); }));
    EXPECT_EQ(request.kind, kSessionRequestDisconnect);
    EXPECT_EQ(request.text, String("Multiplayer/MatchingServerDisconnected_Windows"));
}

TEST_F(SteamLobbyFixture, ASearchSkipsLobbiesWhoseDataDescribeNoSession) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> changes;
        bool listed;
    } cases[] = {
        {"good", {}, true},
        {"no host name", {{"serverName", ""}}, false},
        {"host id not a user", {{"gameHostId", "12"}}, false},
        {"player count over the limit", {{"playerCount", "5"}}, false},
        {"negative player count", {{"playerCount", "-1"}}, false},
        {"address without id", {{"gameServerIp", "127.0.0.1:27015"}}, false},
        {"too many regions", {{"netRegion", std::string(32, ',')}}, false},
        {"32 regions", {{"netRegion", std::string(31, ',')}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64 lobby = PeerLobby(c.changes);
        service = std::make_unique<SteamMatchingService>(String("novaspire -client"));
        std::vector<uint32> results;
        MatchingServiceData::SessionSearch search;
        search.matchType = kMatchNormal;
        service->FindSessionsEx(search, CountSteamResult, &results);
        EXPECT_EQ(service->GetState(), kMatchingFindingSessions);
        ASSERT_TRUE(Pump([&] { return !results.empty(); }));
        EXPECT_EQ(results, std::vector<uint32>{1});
        EXPECT_EQ(service->GetState(), kMatchingNone) << "the search ends without a session of its own";
        EXPECT_EQ(service->GetSearchResults().size(), c.listed ? 1u : 0u);
        peer->LeaveLobby(lobby);
        service.reset();
    }
}

TEST_F(SteamLobbyFixture, ASearchWithoutAnyLobbyEndsAtOnce) {
    service = std::make_unique<SteamMatchingService>(String("novaspire"));
    std::vector<uint32> results;
    MatchingServiceData::SessionSearch search;
    service->FindSessionsEx(search, CountSteamResult, &results);
    ASSERT_TRUE(Pump([&] { return !results.empty(); }));
    EXPECT_EQ(service->GetState(), kMatchingNone);
    EXPECT_TRUE(service->GetSearchResults().empty());
    // A later search is not refused.
    service->FindSessionsEx(search, CountSteamResult, &results);
    EXPECT_EQ(service->GetState(), kMatchingFindingSessions);
}

TEST_F(SteamLobbyFixture, TheFactoryChoosesTheSteamVariantOnlyWhileSteamRuns) {
    CreateMatchingService();
    EXPECT_NE(GetSteamMatchingService(), nullptr);
    ShutdownMatchingService();
    SteamService::Shutdown();
    CreateMatchingService();
    EXPECT_EQ(GetSteamMatchingService(), nullptr);
    EXPECT_NE(dynamic_cast<WindowsMatchingService*>(&MatchingServiceSeam::Get()), nullptr);
    ShutdownMatchingService();
}
