#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "Base/Digest.h"
#include "Base/Platform/Clock.h"
#include "net/BitStream.h"
#include "net/LanMatchingService.h"
#include "net/LobbySettings.h"
#include "net/PartyMessages.h"
#include "net/SessionRequestQueue.h"
#include "net/Sockets.h"
#include "net/VoiceMgrCommon.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "support/FreeUdpPort.h"
#include "types/Setting.h"

using MatchingServiceData::Session;
using MatchingServiceData::SessionPtr;
using MatchingServiceData::WindowsSession;
using MultiplayerData::MultiplayerSettings;

namespace {

// Sets a registered setting for the scope of a test and puts it back.
template <class T>
class MatchingSettingScope {
public:
    MatchingSettingScope(const char* section, const char* key, const typename T::ValueType& value)
        : mSetting(dynamic_cast<T*>(FindSetting(section, key))) {
        if (!mSetting) return;
        mOld = mSetting->Get();
        mSetting->Set(value);
    }
    ~MatchingSettingScope() {
        if (mSetting) mSetting->Set(mOld);
    }
    bool Found() const { return mSetting != nullptr; }

private:
    T* mSetting;
    typename T::ValueType mOld{};
};

// The service with its results and session reachable by the tests.
class OpenMatchingService : public WindowsMatchingService {
public:
    using WindowsMatchingService::ReadResponse;
    std::vector<SessionPtr>& Results() { return mResults; }
    void Host(const MultiplayerSettings& settings) {
        mHost = true;
        mSession = std::make_shared<WindowsSession>(settings, String("host"));
    }
    MatchingServiceData::SessionSearch& Search() { return mSearch; }
    void SetState(int32 state) { mState = state; }
    void ArmSearchTimer() { mSearchTimer = 1.5; }
};

// A found session with a latency of its own.
class TimedSession : public WindowsSession {
public:
    TimedSession(const char* host, int32 filled, int32 latency) : mLatency(latency) {
        hostName = String(host);
        filledPublic = filled;
        settings.maxPlayers = 16;
    }
    int32 Latency() const override { return mLatency; }
    int32 mLatency;
};

struct MatchingCompletion {
    static void Done(void* context, uint32 code) {
        auto* self = static_cast<MatchingCompletion*>(context);
        ++self->calls;
        self->code = code;
    }
    int calls = 0;
    uint32 code = 99;
};

// Sockets started, the discovery ports moved to free ports of this machine
// and the broadcasts addressed to the loopback network.
class LanMatchingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitSockets());
        const uint16 host = FindFreeUdpPort();
        const uint16 search = FindFreeUdpPort();
        ASSERT_NE(host, 0);
        ASSERT_NE(search, 0);
        mHostPort = host;
        mSearchPortNumber = search;
        // One port for both host sides: a host and a searcher of one process
        // meet whatever their HostB value.
        mPortA = std::make_unique<MatchingSettingScope<UInt16Setting>>("MatchingService", "HostPortA", host);
        mPortB = std::make_unique<MatchingSettingScope<UInt16Setting>>("MatchingService", "HostPortB", host);
        mSearchPort = std::make_unique<MatchingSettingScope<UInt16Setting>>("MatchingService", "SearchPort", search);
        mBroadcast = std::make_unique<MatchingSettingScope<StringSetting>>("MatchingService", "BroadcastAddress",
                                                                           String("127.255.255.255"));
        ASSERT_TRUE(mPortA->Found() && mPortB->Found() && mSearchPort->Found() && mBroadcast->Found());
        SessionRequestQueueSeam::Install(&mRequests);
    }
    void TearDown() override {
        SessionRequestQueueSeam::Install(nullptr);
        ShutdownSockets();
    }
    std::unique_ptr<MatchingSettingScope<UInt16Setting>> mPortA, mPortB, mSearchPort;
    std::unique_ptr<MatchingSettingScope<StringSetting>> mBroadcast;
    SessionRequestQueueImpl mRequests;
    uint16 mHostPort = 0;
    uint16 mSearchPortNumber = 0;
};

MultiplayerSettings LanOfFour() {
    MultiplayerSettings settings;
    settings.maxPlayers = 4;
    settings.privateSlots = 0;
    settings.matchType = kMatchLan;
    return settings;
}

}  // namespace

TEST(LanMatchingResults, FullestSessionsComeFirstThenTheQuickest) {
    OpenMatchingService service;
    service.Results() = {std::make_shared<TimedSession>("a", 3, 10), std::make_shared<TimedSession>("b", 5, 10),
                         std::make_shared<TimedSession>("c", 4, 80), std::make_shared<TimedSession>("d", 4, 20),
                         std::make_shared<TimedSession>("e", 4, 20)};
    const std::vector<SessionPtr> results = service.GetSearchResults();
    std::string order;
    for (const SessionPtr& s : results) order += s->hostName.CStr();
    EXPECT_EQ(order, "bdeca");
}

TEST(LanMatchingResults, QuickMatchLimitKeepsHostsNamedLikeTheProfile) {
    OpenMatchingService service;
    service.SetProfileName(String("ann"));
    service.Results() = {std::make_shared<TimedSession>("joanna", 1, 0), std::make_shared<TimedSession>("Ann", 2, 0)};
    EXPECT_EQ(service.GetSearchResults().size(), 2u) << "the limit is off by default";
    MatchingSettingScope<BoolSetting> limit("MatchingService", "LimitQuickMatchConnections", true);
    ASSERT_TRUE(limit.Found());
    const std::vector<SessionPtr> results = service.GetSearchResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_STREQ(results[0]->hostName.CStr(), "joanna");
}

TEST(LanMatchingResults, ResponsesAreListedByGameModeAndReplacedBySender) {
    struct Case {
        const char* name;
        int32 searched;
        int32 offered;
        size_t listed;
    } const cases[] = {
        {"any game mode", -1, 1, 1},
        {"the searched game mode", 3, 3, 1},
        {"another game mode", 3, 1, 0},
    };
    for (const Case& c : cases) {
        OpenMatchingService service;
        service.Search().gameModeId = c.searched;
        MultiplayerSettings offered = LanOfFour();
        offered.gameModeId = c.offered;
        Session session(offered, String("joanna"));
        for (int round = 0; round < 2; ++round) {
            session.filledPublic = round;
            BitWriter writer;
            LanDiscovery::WriteResponse(writer, session, true, 3960);
            const InlineArray<uint8, 1024>& bytes = writer.GetBuffer();
            BitReader reader;
            reader.SetSource(bytes.Data(), uint32(bytes.Size()));
            uint32 kind = 0;
            ASSERT_TRUE(LanDiscovery::ReadKind(reader, kind));
            EXPECT_EQ(service.ReadResponse(reader, uint32(bytes.Size()), String("10.0.0.5")), c.listed == 1)
                << c.name;
        }
        ASSERT_EQ(service.Results().size(), c.listed) << c.name << ": a second response replaces the first";
        if (c.listed == 0) continue;
        EXPECT_EQ(service.Results()[0]->GetFilledSlots(), 1) << c.name;
        EXPECT_STREQ(service.Results()[0]->GetIpAddress().CStr(), "10.0.0.5");
    }
}

TEST(LanMatchingSlots, AHostOfFourAdmitsThreeAndTheFourthAfterALeave) {
    OpenMatchingService service;
    service.Host(LanOfFour());
    EXPECT_TRUE(service.AddSessionPlayer(String("p1"), String("1"), false));
    EXPECT_TRUE(service.AddSessionPlayer(String("p2"), String("2"), false));
    EXPECT_TRUE(service.AddSessionPlayer(String("p3"), String("3"), false));
    EXPECT_FALSE(service.AddSessionPlayer(String("p4"), String("4"), false)) << "the host holds the fourth slot";
    EXPECT_EQ(service.GetSession()->filledPublic, 3);
    service.RemoveSessionPlayer(String("2"), false);
    EXPECT_TRUE(service.AddSessionPlayer(String("p4"), String("4"), false));
    EXPECT_EQ(service.GetSession()->filledPublic, 3);

    // Private joins: up to one more than the private slots; leaves never go below 0.
    MultiplayerSettings privateOne = LanOfFour();
    privateOne.privateSlots = 1;
    OpenMatchingService other;
    other.Host(privateOne);
    EXPECT_TRUE(other.AddSessionPlayer(String("q1"), String("1"), true));
    EXPECT_TRUE(other.AddSessionPlayer(String("q2"), String("2"), true));
    EXPECT_FALSE(other.AddSessionPlayer(String("q3"), String("3"), true));
    for (int i = 0; i < 4; ++i) other.RemoveSessionPlayer(String("1"), true);
    EXPECT_EQ(other.GetSession()->filledPrivate, 0);
}

TEST(LanMatchingSlots, ReconnectIsAvailableOnlyWithAnId) {
    OpenMatchingService service;
    EXPECT_FALSE(service.IsSessionReconnectAvailable());
    MultiplayerSettings settings;
    settings.reconnectId = (int64(0x1234) << 32) | 5;
    service.StoreReconnectInfo(settings);
    EXPECT_TRUE(service.IsSessionReconnectAvailable());
    service.DisableSessionReconnect();
    EXPECT_FALSE(service.IsSessionReconnectAvailable());

    // A generated id names the profile in its high word and is never "none".
    service.SetProfileName(String("ann"));
    settings.reconnectId = service.GenerateReconnectId();
    EXPECT_EQ(uint32(uint64(settings.reconnectId) >> 32), Crc32("ann", 3));
    EXPECT_LT(uint32(settings.reconnectId), 4294967294u);
    service.StoreReconnectInfo(settings);
    EXPECT_TRUE(service.IsSessionReconnectAvailable());
    EXPECT_TRUE(service.GetSessionReconnectInfo().wantReconnect);
    EXPECT_EQ(service.GetSessionReconnectInfo().matchType, int32(kMatchNormal));
}

TEST_F(LanMatchingFixture, JoiningQueuesAConnectRequestToTheSessionsAddress) {
    WindowsMatchingService service;
    auto session = std::make_shared<WindowsSession>(kMatchLan);
    session->ipAddress = String("192.168.0.7");
    session->port = 3960;
    MatchingCompletion done;
    service.JoinSession(session, true, &MatchingCompletion::Done, &done);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.code, 1u);
    EXPECT_EQ(service.GetState(), int32(kMatchingWaitingForPlayers));
    EXPECT_FALSE(service.IsHost());
    SessionRequest request;
    ASSERT_TRUE(mRequests.Pop(request));
    EXPECT_EQ(request.kind, int32(kSessionRequestConnect));
    EXPECT_STREQ(request.text.CStr(), "192.168.0.7:3960");
    EXPECT_TRUE(request.flag);

    LanDiscovery::HailRecord hail;
    hail.senderIp = String("192.168.0.9");
    hail.port = 3960;
    service.JoinSessionAtAddress(hail, false, nullptr, nullptr);
    ASSERT_TRUE(mRequests.Pop(request));
    EXPECT_STREQ(request.text.CStr(), "192.168.0.9:3960");

    // A lobby join asks for the lobby instead, once.
    service.JoinLobby(session);
    ASSERT_TRUE(mRequests.Pop(request));
    EXPECT_EQ(request.kind, int32(kSessionRequestJoinLobby));
    EXPECT_STREQ(request.text.CStr(), "192.168.0.7:3960");
    service.JoinSession(session, false, nullptr, nullptr);
    ASSERT_TRUE(mRequests.Pop(request));
    EXPECT_EQ(request.kind, int32(kSessionRequestConnect));
    service.CloseLobby();
    EXPECT_FALSE(mRequests.Pop(request)) << "only a host closes its lobby";
    service.LeaveLobby();
    ASSERT_TRUE(mRequests.Pop(request));
    EXPECT_EQ(request.kind, int32(kSessionRequestLeaveLobby));

    MatchingCompletion left;
    service.LeaveSession(&MatchingCompletion::Done, &left);
    EXPECT_EQ(left.code, 1u);
    EXPECT_EQ(service.GetState(), int32(kMatchingNone));
    EXPECT_EQ(service.GetSession(), nullptr);
}

TEST_F(LanMatchingFixture, OnlyLanSessionsAreHostedAndFound) {
    WindowsMatchingService service;
    MatchingCompletion hosted;
    MultiplayerSettings normal = LanOfFour();
    normal.matchType = kMatchNormal;
    service.HostSession(normal, &MatchingCompletion::Done, &hosted);
    EXPECT_EQ(hosted.code, 0u);
    EXPECT_FALSE(service.IsHost());

    MatchingServiceData::SessionSearch online;
    online.matchType = kMatchNormal;
    MatchingCompletion found;
    service.FindSessionsEx(online, &MatchingCompletion::Done, &found);
    EXPECT_EQ(found.code, 0u);
    EXPECT_EQ(service.GetState(), int32(kMatchingNone));

    // A lobby: hosted, then opened and closed by the frame.
    SessionRequest request;
    EXPECT_FALSE(mRequests.Pop(request));
    service.OpenLobby(LanOfFour());
    ASSERT_TRUE(service.IsHost());
    ASSERT_TRUE(mRequests.Pop(request));
    EXPECT_EQ(request.kind, int32(kSessionRequestOpenLobby));
    service.LeaveLobby();
    EXPECT_FALSE(mRequests.Pop(request)) << "a host does not leave its own lobby";
    service.CloseLobby();
    ASSERT_TRUE(mRequests.Pop(request));
    EXPECT_EQ(request.kind, int32(kSessionRequestCloseLobby));
}

// Voice chat starts with a hosted or joined LAN session and stops when it is
// left; a session that is not a LAN one gets voice only when the profile
// allows it (nobody is signed in here).
TEST_F(LanMatchingFixture, VoiceChatFollowsTheSessionsHostedJoinedAndLeft) {
    MatchingSettingScope<IntSetting> voicePort("Voice", "Port", 0);
    TypeList list;
    list.AddType(Object::GetTypeDesc());
    list.AddType(VoiceMgr::GetTypeDesc());
    list.AddType(VoiceMgrCommon::GetTypeDesc());
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
    {
        WindowsMatchingService service;
        service.HostSession(LanOfFour(), nullptr, nullptr);
        ASSERT_TRUE(VoiceMgrSeam::IsInstalled());
        EXPECT_EQ(VoiceMgrCommon::GetTypeDesc(), VoiceMgrSeam::Get().GetType());
        EXPECT_TRUE(static_cast<VoiceMgrCommon&>(VoiceMgrSeam::Get()).IsLan());
        service.LeaveSession(nullptr, nullptr);
        EXPECT_FALSE(VoiceMgrSeam::IsInstalled());

        auto online = std::make_shared<MatchingServiceData::Session>(int32(kMatchNormal));
        service.JoinSession(online, false, nullptr, nullptr);
        EXPECT_FALSE(VoiceMgrSeam::IsInstalled());
        auto lan = std::make_shared<MatchingServiceData::Session>(int32(kMatchLan));
        service.JoinSession(lan, false, nullptr, nullptr);
        EXPECT_TRUE(VoiceMgrSeam::IsInstalled());
        service.Shutdown();
        EXPECT_FALSE(VoiceMgrSeam::IsInstalled());
    }
    ObjectTypeRegistry::Get().Shutdown();
}

// Slot queries over loopback: a host of 4 with one player grants 3 places to
// "ann", refuses 1 to "bob", grants "ann" again without reserving more, and
// forgets the reservations 10 s after their last refresh; a query nobody
// answers times out once; an address text that is none sends nothing.
TEST_F(LanMatchingFixture, SlotQueriesReserveRoomForAPartyAndTimeOut) {
    MatchingSettingScope<UInt16Setting> queryPort("MatchingService", "SlotQueryPort", FindFreeUdpPort());
    WindowsMatchingService host;
    host.HostSession(LanOfFour(), nullptr, nullptr);
    host.SetHostPort(3960);
    ASSERT_TRUE(host.IsHost());
    ASSERT_TRUE(host.AddSessionPlayer(String("first"), String("1"), false));
    ASSERT_TRUE(host.OpenQuerySocket());
    const uint8 loopback[4] = {127, 0, 0, 1};
    const String hostText = EncodeAddressText(loopback);
    auto ask = [&](const char* name, int32 slots) {
        WindowsMatchingService party;
        EXPECT_TRUE(party.RunQuery(hostText, String(name), slots));
        for (int i = 0; i < 500 && party.GetQueryResult() < 0; ++i) {
            host.Update(0.001f);
            party.Update(0.001f);
            Platform::SleepMs(1);
        }
        return party.GetQueryResult();
    };
    EXPECT_EQ(0, ask("ann", 3));
    EXPECT_EQ(3u, host.GetSlotReservations().Count());
    EXPECT_EQ(1, ask("bob", 1));
    EXPECT_EQ(0, ask("ann", 1));
    EXPECT_EQ(3u, host.GetSlotReservations().Count());
    host.Update(10.5f);
    EXPECT_EQ(0u, host.GetSlotReservations().Count());

    host.CloseQuerySocket();
    WindowsMatchingService unanswered;
    ASSERT_TRUE(unanswered.RunQuery(hostText, String("cy"), 1));
    unanswered.Update(9.0f);
    EXPECT_EQ(-1, unanswered.GetQueryResult());
    unanswered.Update(2.0f);
    EXPECT_EQ(2, unanswered.GetQueryResult());

    WindowsMatchingService badAddress;
    EXPECT_FALSE(badAddress.RunQuery(String("not-hex!"), String("cy"), 1));
    EXPECT_EQ(2, badAddress.GetQueryResult());
    host.Shutdown();
}

// A host and a searcher of this process meet over the loopback network: the
// search ends after its 1.5 seconds with the host's session, address and
// game port.
TEST_F(LanMatchingFixture, SearchFindsAHostThatKnowsItsPort) {
    WindowsMatchingService host;
    host.SetProfileName(String("joanna"));
    MatchingCompletion hosted;
    host.HostSession(LanOfFour(), &MatchingCompletion::Done, &hosted);
    ASSERT_EQ(hosted.code, 1u);
    ASSERT_TRUE(host.IsHost());
    EXPECT_EQ(host.GetState(), int32(kMatchingWaitingForPlayers));

    // A second host on the same port cannot listen.
    WindowsMatchingService second;
    MatchingCompletion refused;
    second.HostSession(LanOfFour(), &MatchingCompletion::Done, &refused);
    EXPECT_EQ(refused.code, 0u);

    for (const bool portKnown : {false, true}) {
        if (portKnown) host.SetHostPort(3961);
        WindowsMatchingService searcher;
        MatchingServiceData::SessionSearch search;
        search.matchType = kMatchLan;
        MatchingCompletion found;
        searcher.FindSessionsEx(search, &MatchingCompletion::Done, &found);
        ASSERT_EQ(searcher.GetState(), int32(kMatchingFindingSessions));
        // 1.5 seconds in steps of 0.05: the host answers within them.
        for (int frame = 0; frame < 30 && found.calls == 0; ++frame) {
            host.Update(0.05f);
            Platform::SleepMs(2);
            searcher.Update(0.05f);
            EXPECT_EQ(found.calls, frame == 29 ? 1 : 0) << "frame " << frame;
        }
        EXPECT_EQ(found.code, 1u);
        EXPECT_EQ(searcher.GetState(), int32(kMatchingNone));
        const std::vector<SessionPtr> results = searcher.GetSearchResults();
        if (!portKnown) {
            EXPECT_TRUE(results.empty()) << "a host answers only once its game port is known";
            continue;
        }
        ASSERT_EQ(results.size(), 1u);
        const auto* found0 = dynamic_cast<const WindowsSession*>(results[0].get());
        ASSERT_NE(found0, nullptr);
        EXPECT_STREQ(found0->ipAddress.CStr(), "127.0.0.1");
        EXPECT_EQ(found0->port, 3961);
        EXPECT_STREQ(found0->hostName.CStr(), "joanna");
        EXPECT_EQ(found0->settings.maxPlayers, 4);
    }
}

TEST_F(LanMatchingFixture, SearchTimerEndsTheSearchInTheFrameItRunsOut) {
    struct Case {
        const char* name;
        float step;
        int frames;
    } const cases[] = {
        {"one long frame", 2.0f, 1},
        {"thirty frames of 0.05 s", 0.05f, 30},
        {"fifteen frames of 0.1 s", 0.1f, 15},
    };
    for (const Case& c : cases) {
        WindowsMatchingService searcher;
        MatchingServiceData::SessionSearch search;
        search.matchType = kMatchLan;
        MatchingCompletion found;
        searcher.FindSessionsEx(search, &MatchingCompletion::Done, &found);
        ASSERT_TRUE(searcher.IsDiscoverySocketOpen()) << c.name;
        int frames = 0;
        while (found.calls == 0 && frames < 100) {
            searcher.Update(c.step);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(found.code, 1u) << c.name;
        EXPECT_FALSE(searcher.IsDiscoverySocketOpen()) << c.name;
    }
}

// A hail sent by a host closes its listening socket; the searcher-side
// socket hears nothing from itself and only the hail callback sees hails.
TEST_F(LanMatchingFixture, HailIsHeardWithTheSendersAddress) {
    WindowsMatchingService host;
    MatchingCompletion hosted;
    host.HostSession(LanOfFour(), &MatchingCompletion::Done, &hosted);
    ASSERT_EQ(hosted.code, 1u);
    host.SetHostPort(3962);
    struct Heard {
        static void On(void* context, const LanDiscovery::HailRecord& hail) {
            static_cast<std::vector<LanDiscovery::HailRecord>*>(context)->push_back(hail);
        }
    };
    std::vector<LanDiscovery::HailRecord> heard;
    host.SetHailCallback(&Heard::On, &heard);

    const float position[4] = {1, 2, 3, 0};
    {
        WindowsMatchingService sender;
        sender.SetHostPort(3963);
        sender.SendHail(position, String("here"));
        for (int i = 0; i < 50 && heard.empty(); ++i) {
            host.Update(0.01f);
            Platform::SleepMs(2);
        }
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_STREQ(heard[0].text.CStr(), "here");
    EXPECT_STREQ(heard[0].senderIp.CStr(), "127.0.0.1");
    EXPECT_EQ(heard[0].port, 3963);

    EXPECT_EQ(host.GetDiscoveryPort(), mHostPort);
    host.SendHail(position, String("bye"));
    EXPECT_EQ(host.GetDiscoveryPort(), mSearchPortNumber) << "the host no longer listens";
}

// Hosting while a search runs ends the search; its timer does not close the
// host's listening socket.
TEST_F(LanMatchingFixture, HostingDuringASearchKeepsListening) {
    WindowsMatchingService service;
    MatchingServiceData::SessionSearch search;
    search.matchType = kMatchLan;
    service.FindSessionsEx(search, nullptr, nullptr);
    ASSERT_EQ(service.GetState(), int32(kMatchingFindingSessions));
    MatchingCompletion hosted;
    service.HostSession(LanOfFour(), &MatchingCompletion::Done, &hosted);
    ASSERT_EQ(hosted.code, 1u);
    service.SetHostPort(3964);
    service.Update(2.0f);
    EXPECT_EQ(service.GetDiscoveryPort(), mHostPort);
    EXPECT_EQ(service.GetState(), int32(kMatchingWaitingForPlayers));
    EXPECT_EQ(hosted.calls, 1);
}

// The host name of this machine's sessions: the user name of the password
// database, without its non-ASCII bytes.
TEST(LanMatchingNames, LocalUserNameIsThePasswordEntrysAsciiName) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    std::string expected;
    for (const char* c = entry->pw_name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x80) expected += *c;
    EXPECT_EQ(std::string(GetLocalUserName().CStr()), expected);
}

// The host's settings reach a replica's session through the lobby settings;
// a change of only the reconnect id is not passed on.
TEST(LanLobbySettings, ReplicatedChangesReachTheReplicasSession) {
    struct SettingsSink : public OpenMatchingService {
        void UpdateSessionSettings(const MultiplayerSettings& settings) override {
            ++updates;
            last = settings;
        }
        int updates = 0;
        MultiplayerSettings last;
    } sink;
    SeamScope<MatchingServiceSeam> installed(&sink);

    SmartPtr<LobbySettings> master = NewObject<LobbySettings>(LobbySettings::GetTypeDesc());
    SmartPtr<LobbySettings> replica = NewObject<LobbySettings>(LobbySettings::GetTypeDesc());
    ASSERT_TRUE(master && replica);
    EXPECT_STREQ(LobbySettings::GetTypeDesc()->GetPath().c_str(), "/Engine/Services/MatchingService/LobbySettings");
    master->mRole = 1;
    replica->mRole = 2;

    auto send = [&]() {
        BitWriter writer;
        master->Replicate(writer);
        const InlineArray<uint8, 1024>& bytes = writer.GetBuffer();
        std::vector<uint8> copy(bytes.Data(), bytes.Data() + bytes.Size());
        BitReader reader;
        reader.SetSource(copy.data(), uint32(copy.size()));
        replica->Replicate(reader);
    };
    MultiplayerSettings settings = LanOfFour();
    settings.difficulty = 3;
    master->SetSettings(settings);
    send();
    EXPECT_EQ(sink.updates, 1);
    EXPECT_EQ(sink.last.difficulty, 3);
    EXPECT_EQ(replica->GetSettings().maxPlayers, 4);

    settings.reconnectId = 1234;
    master->SetSettings(settings);
    send();
    EXPECT_EQ(sink.updates, 1) << "reconnectId alone is no change";

    // The host's lobby settings follow its session's settings.
    OpenMatchingService host;
    EXPECT_FALSE(host.AttachLobbySettings()) << "not hosting";
    host.Host(LanOfFour());
    SmartPtr<Object> attached = host.AttachLobbySettings();
    auto* lobby = dynamic_cast<LobbySettings*>(attached.Get());
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(lobby->GetSettings().maxPlayers, 4);
    settings.difficulty = 5;
    host.UpdateSessionSettings(settings);
    EXPECT_EQ(lobby->GetSettings().difficulty, 5);
    EXPECT_EQ(host.GetSession()->settings.difficulty, 5);
}
