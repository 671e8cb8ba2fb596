#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Platform/Clock.h"
#include "Base/RunEnv.h"
#include "net/LanMatchingService.h"
#include "net/P2PTransport.h"
#include "net/Sockets.h"
#include "support/FreeUdpPort.h"
#include "types/Setting.h"
#include "net/steam/SteamProbe.h"
#include "net/steam/SteamService.h"
#include "net/steam/SteamworksStandIn.h"
#include "net/HttpPoster.h"

namespace {

// A library whose answers a test sets, recording what it is asked.
class RecordingSteamworks : public SteamworksApi {
public:
    bool Init() override { return initOk; }
    void Shutdown() override { ++shutdowns; }
    void RunCallbacks() override { ++callbackRuns; }
    void RegisterCallback(int32, CallbackHandler, const void*) override {}
    bool HasInterface(SteamInterface which) const override {
        if (which == SteamInterface::kApps) return hasApps;
        if (which == SteamInterface::kUtils) return hasUtils;
        return true;
    }
    bool BLoggedOn() const override { return true; }
    uint64 GetSteamID() const override { return SteamIndividualId(42); }
    uint32 GetAuthSessionTicket(uint8* buffer, uint32 capacity, uint32& length) override {
        bufferSizes.push_back(capacity);
        length = ticketBytes;
        if (capacity < ticketBytes) return 0;
        for (uint32 i = 0; i < ticketBytes; ++i) buffer[i] = uint8(i);
        return ++lastTicket;
    }
    void CancelAuthTicket(uint32 handle) override { cancelled.push_back(handle); }
    bool RequestCurrentStats() override { return true; }
    bool GetAchievement(const char* name, bool& achieved) const override {
        auto found = achievements.find(name);
        if (found == achievements.end()) return false;
        achieved = found->second;
        return true;
    }
    bool SetAchievement(const char* name) override {
        calls.push_back(std::string("set ") + name);
        achievements[name] = true;
        return true;
    }
    bool ClearAchievement(const char* name) override {
        calls.push_back(std::string("clear ") + name);
        achievements[name] = false;
        return true;
    }
    bool StoreStats() override {
        calls.push_back("store");
        return true;
    }
    String GetAchievementDisplayAttribute(const char*, const char*) const override { return String(); }
    String GetPersonaName() const override { return String("me"); }
    String GetFriendPersonaName(uint64) const override { return String("me"); }
    String GetCurrentGameLanguage() const override { return language; }
    String GetIPCountry() const override { return country; }
    bool IsOverlayEnabled() const override { return false; }
    bool SendP2PPacket(uint64, const uint8*, uint32, int32, int32) override { return true; }
    bool IsP2PPacketAvailable(uint32& size, int32 channel) override {
        if (queued[channel].empty()) return false;
        size = uint32(queued[channel].front().second.size());
        return true;
    }
    bool ReadP2PPacket(uint8* buffer, uint32 capacity, uint32& size, uint64& sender, int32 channel) override {
        if (queued[channel].empty()) return false;
        auto packet = queued[channel].front();
        queued[channel].pop_front();
        size = std::min<uint32>(capacity, uint32(packet.second.size()));
        std::copy(packet.second.begin(), packet.second.begin() + size, buffer);
        sender = packet.first;
        return true;
    }
    bool AcceptP2PSessionWithUser(uint64) override { return true; }
    bool CloseP2PSessionWithUser(uint64 id) override {
        closed.push_back(id);
        return true;
    }
    bool GetP2PSessionState(uint64, SteamP2PState&) override { return false; }

    bool initOk = true;
    bool hasApps = true;
    bool hasUtils = true;
    String language = String("english");
    String country = String("US");
    uint32 ticketBytes = 100;
    uint32 lastTicket = 0;
    int shutdowns = 0;
    int callbackRuns = 0;
    std::vector<uint32> bufferSizes;
    std::vector<uint32> cancelled;
    std::vector<std::string> calls;
    std::map<std::string, bool> achievements;
    std::map<int32, std::deque<std::pair<uint64, std::vector<uint8>>>> queued;
    std::vector<uint64> closed;
};

// Starts the service on a recording library for a test and shuts it down after.
class SteamServiceFixture : public ::testing::Test {
protected:
    RecordingSteamworks* Start(std::unique_ptr<RecordingSteamworks> library = std::make_unique<RecordingSteamworks>()) {
        RecordingSteamworks* raw = library.get();
        SteamService::StartupWith(std::move(library));
        return raw;
    }
    void TearDown() override {
        SteamService::Shutdown();
        ResetExitCodeForTesting();
    }
};

SteamworksStandIn::Options StandInOn(uint16 port, uint16 peerPort, uint32 account) {
    SteamworksStandIn::Options options;
    options.port = port;
    options.peers = String(("127.0.0.1:" + std::to_string(peerPort)).c_str());
    options.account = account;
    options.personaName = String("tester");
    return options;
}

}  // namespace

TEST_F(SteamServiceFixture, LanguageCodesFollowTheTableExactly) {
    struct Case {
        const char* steam;
        const char* code;
    } const cases[] = {
        {"english", "en"}, {"japanese", "jp"}, {"spanish", "es"}, {"English", ""}, {"korean", ""}, {"", ""},
    };
    EXPECT_STREQ(SteamService::GetLanguage().CStr(), "") << "Steam not running";
    RecordingSteamworks* library = Start();
    for (const Case& c : cases) {
        library->language = String(c.steam);
        EXPECT_STREQ(SteamService::GetLanguage().CStr(), c.code) << c.steam;
    }
    library->language = String("german");
    library->hasApps = false;
    EXPECT_STREQ(SteamService::GetLanguage().CStr(), "");
}

TEST_F(SteamServiceFixture, CountryTestTakesAMissingInterfaceForUs) {
    RecordingSteamworks* library = Start();
    struct Case {
        const char* country;
        bool utils;
        bool northAmerican;
    } const cases[] = {{"US", true, true}, {"CA", true, true}, {"MX", true, true},
                       {"us", true, false}, {"DE", true, false}, {"DE", false, true}};
    for (const Case& c : cases) {
        library->country = String(c.country);
        library->hasUtils = c.utils;
        EXPECT_EQ(SteamService::Get()->IsNorthAmericanCountry(), c.northAmerican) << c.country << c.utils;
    }
}

TEST_F(SteamServiceFixture, TicketsGrowTheirBufferAndAreCancelledOnce) {
    auto made = std::make_unique<RecordingSteamworks>();
    made->ticketBytes = 300;
    RecordingSteamworks* library = Start(std::move(made));
    AuthTicketPtr ticket = SteamService::Get()->AcquireAuthTicket();
    ASSERT_TRUE(ticket);
    EXPECT_EQ(library->bufferSizes, (std::vector<uint32>{256, 512}));
    ASSERT_EQ(ticket->bytes->size(), 300u);
    EXPECT_EQ((*ticket->bytes)[299], uint8(299));
    EXPECT_EQ(SteamService::Get()->GetTicketCount(), 1u);

    AuthTicketPtr copy = ticket;
    SteamService::Get()->ReleaseAuthTicket(ticket);
    EXPECT_FALSE(ticket);
    SteamService::Get()->ReleaseAuthTicket(copy);  // no longer listed: not cancelled again
    EXPECT_EQ(library->cancelled, (std::vector<uint32>{1}));

    library->ticketBytes = 9000;
    library->bufferSizes.clear();
    EXPECT_FALSE(SteamService::Get()->AcquireAuthTicket()) << "no ticket within 8192 bytes";
    EXPECT_EQ(library->bufferSizes.back(), 8192u);
}

// Under Steam the poster's transfers wait for a session ticket, asked for
// after half a second without one and cancelled when the provider goes.
TEST_F(SteamServiceFixture, PostersWaitForASessionTicketWhileSteamRuns) {
    RecordingSteamworks* library = Start();
    {
        SteamTicketConnectionProvider provider;
        EXPECT_FALSE(provider.IsReady());
        EXPECT_EQ(provider.GetTicketData(), nullptr);
        provider.Update(0.3f);
        provider.Update(0.2f);
        EXPECT_TRUE(library->bufferSizes.empty()) << "asked for only after more than 0.5 s";
        provider.Update(0.01f);
        ASSERT_TRUE(provider.IsReady());
        ASSERT_NE(provider.GetTicketData(), nullptr);
        EXPECT_EQ(provider.GetTicketData()->size(), 100u);
        // Held: no more tickets, however long it runs.
        for (int i = 0; i < 10; ++i) provider.Update(1.0f);
        EXPECT_EQ(SteamService::Get()->GetTicketCount(), 1u);
    }
    EXPECT_EQ(library->cancelled, (std::vector<uint32>{1})) << "the held ticket is cancelled with the provider";

    SmartPtr<HttpPosterFactory> factory = NewObject<HttpPosterFactory>(HttpPosterFactory::GetTypeDesc());
    SmartPtr<HttpPoster> poster = factory->CreatePoster("test");
    EXPECT_FALSE(poster->IsReady()) << "the Steam provider holds no ticket yet";
    poster->Update(0.6f);
    EXPECT_TRUE(poster->IsReady());
}

TEST_F(SteamServiceFixture, AchievementsAreStoredOnlyWhenChanged) {
    auto made = std::make_unique<RecordingSteamworks>();
    made->achievements["ACHIEVEMENT_3"] = true;
    made->achievements["ACHIEVEMENT_4"] = false;
    RecordingSteamworks* library = Start(std::move(made));
    SteamService& service = *SteamService::Get();
    EXPECT_STREQ(SteamService::AchievementName(12).CStr(), "ACHIEVEMENT_12");
    service.UnlockAchievement(3);
    EXPECT_TRUE(library->calls.empty());
    service.UnlockAchievement(4);
    service.ClearAchievement(3);
    EXPECT_EQ(library->calls,
              (std::vector<std::string>{"set ACHIEVEMENT_4", "store", "clear ACHIEVEMENT_3", "store"}));
    EXPECT_FALSE(service.IsAchievementUnlocked(99)) << "a name Steam does not know";
}

TEST_F(SteamServiceFixture, StartDrainsOldTrafficAndClosesEachSendersSessions) {
    auto made = std::make_unique<RecordingSteamworks>();
    const uint64 sender = SteamIndividualId(7);
    made->queued[31].push_back({sender, std::vector<uint8>(2000, 1)});
    made->queued[0].push_back({sender, std::vector<uint8>(3, 1)});
    RecordingSteamworks* library = Start(std::move(made));
    ASSERT_TRUE(SteamService::IsRunning());
    EXPECT_TRUE(library->queued[31].empty());
    EXPECT_TRUE(library->queued[0].empty());
    EXPECT_EQ(library->closed, (std::vector<uint64>{sender, sender}));
    EXPECT_TRUE(P2PTransportSeam::Get().IsRunning()) << "the net driver's transport is served";

    // A second start changes nothing.
    SteamService* first = SteamService::Get();
    SteamService::StartupWith(std::make_unique<RecordingSteamworks>());
    EXPECT_EQ(SteamService::Get(), first);
    SteamService::Shutdown();
    EXPECT_FALSE(SteamService::IsRunning());
    EXPECT_FALSE(P2PTransportSeam::Get().IsRunning());
}

TEST_F(SteamServiceFixture, ServersListenOnTheSteamPortWhileSteamRuns) {
    WindowsMatchingService matching;
    EXPECT_EQ(matching.GetGamePort(), 3960);
    Start();
    EXPECT_EQ(matching.GetGamePort(), 27015);
}

TEST_F(SteamServiceFixture, AFailedStartSaysSoAndEndsTheRun) {
    auto made = std::make_unique<RecordingSteamworks>();
    made->initOk = false;
    Start(std::move(made));
    EXPECT_FALSE(SteamService::IsRunning());
    EXPECT_EQ(GetExitCode(), 2);
}

// Started by the frame: off, nothing runs and nothing is said; on, a stand-in
// whose port is taken ends the run.
TEST_F(SteamServiceFixture, FrameStartFollowsTheEnabledSettingAndRefusesATakenPort) {
    ASSERT_TRUE(InitSockets());
    SocketHandle holder = OpenUdpSocket();
    SocketAddressV4 any;
    ASSERT_TRUE(BindSocket(holder, any));
    SocketAddressV4 bound;
    ASSERT_TRUE(GetSocketAddress(holder, bound));

    auto* enabled = dynamic_cast<BoolSetting*>(FindSetting("Steam", "Enabled"));
    auto* port = dynamic_cast<UInt16Setting*>(FindSetting("Steam", "StandInPort"));
    ASSERT_NE(enabled, nullptr);
    ASSERT_NE(port, nullptr);
    const uint16 oldPort = port->Get();
    port->Set(bound.port);
    SteamService::Startup();
    EXPECT_FALSE(SteamService::IsRunning());
    EXPECT_EQ(GetExitCode(), 0) << "off: silently not running";

    enabled->Set(true);
    SteamService::Startup();
    EXPECT_FALSE(SteamService::IsRunning());
    EXPECT_EQ(GetExitCode(), 2);

    CloseSocketHandle(holder);
    ResetExitCodeForTesting();
    SteamService::Startup();
    EXPECT_TRUE(SteamService::IsRunning()) << "the port is free again";
    SteamService::Shutdown();
    enabled->Set(false);
    port->Set(oldPort);
    ShutdownSockets();
}

// ---------------------------------------------------------------------------
// The stand-in

TEST(SteamStandIn, MessagesAreReadOnlyWhenWellFormed) {
    const uint8 payload[3] = {1, 2, 3};
    StandInMessage sent;
    sent.kind = kStandInPacket;
    sent.sender = SteamIndividualId(1);
    sent.target = SteamIndividualId(2);
    sent.channel = 31;
    sent.payload = payload;
    sent.payloadSize = 3;
    const std::vector<uint8> good = BuildStandInMessage(sent);
    StandInMessage read;
    ASSERT_TRUE(ParseStandInMessage(good.data(), uint32(good.size()), read));
    EXPECT_EQ(read.sender, sent.sender);
    EXPECT_EQ(read.target, sent.target);
    EXPECT_EQ(read.channel, 31);
    ASSERT_EQ(read.payloadSize, 3u);
    EXPECT_EQ(read.payload[2], 3);

    struct Case {
        const char* name;
        size_t at;
        uint8 value;
    } const cases[] = {
        {"magic", 0, 'X'},        {"version", 4, 2},          {"kind", 5, 10},
        {"channel", 22, 32},      {"sender type", 12, 0x80},  {"target type", 20, 0x80},
    };
    for (const Case& c : cases) {
        std::vector<uint8> bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(ParseStandInMessage(bad.data(), uint32(bad.size()), read)) << c.name;
    }
    EXPECT_FALSE(ParseStandInMessage(good.data(), kStandInHeaderBytes - 1, read)) << "short header";
    std::vector<uint8> closeWithPayload = good;
    closeWithPayload[5] = kStandInClosed;
    EXPECT_FALSE(ParseStandInMessage(closeWithPayload.data(), uint32(closeWithPayload.size()), read));
    std::vector<uint8> huge(kStandInHeaderBytes + kStandInMaxPayload + 1, 0);
    std::copy(good.begin(), good.begin() + kStandInHeaderBytes, huge.begin());
    EXPECT_FALSE(ParseStandInMessage(huge.data(), uint32(huge.size()), read)) << "payload too long";
}

// Two stand-ins of this machine: packets of a peer are held until its
// session is accepted, announced by a callback that only RunCallbacks
// delivers; answers travel back once the sender is known.
TEST(SteamStandIn, PeerPacketsWaitForAcceptanceAndCallbacksForRunCallbacks) {
    ASSERT_TRUE(InitSockets());
    const uint16 portA = FindFreeUdpPort();
    const uint16 portB = FindFreeUdpPort();
    SteamworksStandIn a(StandInOn(portA, portB, 101));
    SteamworksStandIn b(StandInOn(portB, portA, 202));
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    SteamworksStandIn taken(StandInOn(portA, portB, 303));
    EXPECT_FALSE(taken.Init()) << "the port is in use";

    std::vector<SteamCallback> seen;
    b.RegisterCallback(kP2PSessionRequest, [&](const SteamCallback& c) { seen.push_back(c); });

    ASSERT_TRUE(SendSteamProbe(a, b.GetSteamID()));
    uint32 size = 0;
    for (int i = 0; i < 200 && seen.empty(); ++i) {
        EXPECT_FALSE(b.IsP2PPacketAvailable(size, kSteamProbeChannel)) << "held until accepted";
        Platform::SleepMs(1);
        b.RunCallbacks();
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].steamId, a.GetSteamID());

    ASSERT_TRUE(b.AcceptP2PSessionWithUser(a.GetSteamID()));
    ASSERT_TRUE(b.IsP2PPacketAvailable(size, 31));
    EXPECT_EQ(size, 5u);
    SteamP2PState state;
    ASSERT_TRUE(b.GetP2PSessionState(a.GetSteamID(), state));
    EXPECT_EQ(state.remotePort, portA);
    EXPECT_EQ(state.remoteIp >> 24, 127u);

    // The host answers on channel 30; a opened the session by sending, so
    // the answer is taken at once.
    EXPECT_EQ(AnswerSteamProbes(b), 1);
    EXPECT_FALSE(b.IsP2PPacketAvailable(size, kSteamProbeChannel));
    bool arrived = false;
    for (int i = 0; i < 200 && !arrived; ++i) {
        arrived = a.IsP2PPacketAvailable(size, kSteamProbeAnswerChannel);
        if (!arrived) Platform::SleepMs(1);
    }
    ASSERT_TRUE(arrived);
    uint8 buffer[16] = {};
    uint64 sender = 0;
    ASSERT_TRUE(a.ReadP2PPacket(buffer, sizeof(buffer), size, sender, kSteamProbeAnswerChannel));
    EXPECT_EQ(sender, b.GetSteamID());
    EXPECT_EQ(std::vector<uint8>(buffer, buffer + size),
              (std::vector<uint8>{0x00, 0x00, 0x09, 0x80, 0xC8}));

    // An answer from another peer than the probed host does not end the wait.
    ASSERT_TRUE(b.SendP2PPacket(a.GetSteamID(), kSteamProbeAnswer, kSteamProbeBytes, 2, kSteamProbeAnswerChannel));
    for (int i = 0; i < 200 && !a.IsP2PPacketAvailable(size, kSteamProbeAnswerChannel); ++i) Platform::SleepMs(1);
    EXPECT_FALSE(ReadSteamProbeAnswers(a, SteamIndividualId(999)));
    ASSERT_TRUE(b.SendP2PPacket(a.GetSteamID(), kSteamProbeAnswer, kSteamProbeBytes, 2, kSteamProbeAnswerChannel));
    bool fromHost = false;
    for (int i = 0; i < 200 && !fromHost; ++i) {
        fromHost = ReadSteamProbeAnswers(a, b.GetSteamID());
        if (!fromHost) Platform::SleepMs(1);
    }
    EXPECT_TRUE(fromHost);

    a.Shutdown();
    b.Shutdown();
    ShutdownSockets();
}

TEST(SteamStandIn, TicketsAreRandomAndOfTheirLength) {
    ASSERT_TRUE(InitSockets());
    SteamworksStandIn::Options options = StandInOn(FindFreeUdpPort(), 9, 5);
    options.ticketBytes = 300;
    SteamworksStandIn standIn(options);
    ASSERT_TRUE(standIn.Init());
    uint8 small[256];
    uint32 length = 0;
    EXPECT_EQ(standIn.GetAuthSessionTicket(small, sizeof(small), length), 0u);
    EXPECT_EQ(length, 300u);
    uint8 first[512], second[512];
    const uint32 h1 = standIn.GetAuthSessionTicket(first, sizeof(first), length);
    const uint32 h2 = standIn.GetAuthSessionTicket(second, sizeof(second), length);
    EXPECT_NE(h1, 0u);
    EXPECT_NE(h2, 0u);
    EXPECT_NE(h1, h2);
    EXPECT_NE(std::vector<uint8>(first, first + 300), std::vector<uint8>(second, second + 300));
    EXPECT_TRUE(IsValidSteamIndividualId(standIn.GetSteamID()));
    EXPECT_EQ(uint32(standIn.GetSteamID()), 5u);
    EXPECT_TRUE(IsValidSteamLobbyId(SteamLobbyId(9)));
    EXPECT_FALSE(IsValidSteamLobbyId(standIn.GetSteamID()));
    standIn.Shutdown();
    ShutdownSockets();
}
