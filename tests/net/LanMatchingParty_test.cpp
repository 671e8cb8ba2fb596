#include <gtest/gtest.h>

#include <memory>

#include "Base/Platform/Clock.h"
#include "net/LanMatchingService.h"
#include "net/PartyMessages.h"
#include "net/SessionRequestQueue.h"
#include "net/Sockets.h"
#include "support/FreeUdpPort.h"
#include "types/Setting.h"

using MultiplayerData::MultiplayerSettings;

namespace {

// Sets a registered port setting for the scope of a test and puts it back.
class PartyPortScope {
public:
    PartyPortScope(const char* key, uint16 value) : mSetting(dynamic_cast<UInt16Setting*>(FindSetting("MatchingService", key))) {
        if (!mSetting) return;
        mOld = mSetting->Get();
        mSetting->Set(value);
    }
    ~PartyPortScope() {
        if (mSetting) mSetting->Set(mOld);
    }
    bool Found() const { return mSetting != nullptr; }

private:
    UInt16Setting* mSetting;
    uint16 mOld = 0;
};

struct PartyEvents {
    static void Note(void* context, int32 code, const String& key) {
        auto* self = static_cast<PartyEvents*>(context);
        self->codes.push_back(code);
        self->keys.push_back(key);
    }
    std::vector<int32> codes;
    std::vector<String> keys;
};

const uint8 kPartyHostIp[4] = {127, 0, 0, 1};
const uint8 kPartyMemberIp[4] = {127, 0, 0, 2};
const uint8 kPartyThirdIp[4] = {127, 0, 0, 3};

// Sockets started, the party and slot query ports moved to free ports; the
// machines of a test are loopback addresses of their own, so that each one
// has the party port to itself.
class LanPartyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitSockets());
        mPartyPort = std::make_unique<PartyPortScope>("PartyPort", FindFreeUdpPort());
        mQueryPort = std::make_unique<PartyPortScope>("SlotQueryPort", FindFreeUdpPort());
        ASSERT_TRUE(mPartyPort->Found() && mQueryPort->Found());
        SessionRequestQueueSeam::Install(&mRequests);
    }
    void TearDown() override {
        SessionRequestQueueSeam::Install(nullptr);
        ShutdownSockets();
    }
    // A service named name bound to address.
    static std::unique_ptr<WindowsMatchingService> Machine(const char* name, const uint8 address[4]) {
        auto service = std::make_unique<WindowsMatchingService>();
        service->SetProfileName(String(name));
        service->SetPartyBindAddress(address);
        return service;
    }
    // Runs the machines until done() holds (at most about half a second).
    template <class Done>
    static bool RunUntil(std::initializer_list<WindowsMatchingService*> machines, Done done) {
        for (int i = 0; i < 500; ++i) {
            for (WindowsMatchingService* machine : machines) machine->Update(0.001f);
            if (done()) return true;
            Platform::SleepMs(1);
        }
        return false;
    }
    // Sends raw bytes to the party port of address.
    static void SendRaw(const uint8 address[4], const uint8* data, uint32 size) {
        SocketHandle socket = OpenUdpSocket();
        ASSERT_NE(socket, kInvalidSocket);
        SocketAddressV4 to;
        for (int i = 0; i < 4; ++i) to.bytes[i] = address[i];
        to.port = dynamic_cast<UInt16Setting*>(FindSetting("MatchingService", "PartyPort"))->Get();
        EXPECT_EQ(int32(size), SendDatagram(socket, data, size, to));
        CloseSocketHandle(socket);
    }
    std::unique_ptr<PartyPortScope> mPartyPort, mQueryPort;
    SessionRequestQueueImpl mRequests;
};

}  // namespace

// A member asks the party host to join: the host takes it in and sends the
// party state, which the member reads as its member list and joins by.
TEST_F(LanPartyFixture, JoinRequestIsAnsweredWithThePartyState) {
    auto host = Machine("ann", kPartyHostIp);
    auto member = Machine("bob", kPartyMemberIp);
    PartyEvents events;
    member->SetPartyCallback(&PartyEvents::Note, &events);
    ASSERT_TRUE(host->HostParty());
    ASSERT_TRUE(member->JoinParty(EncodeAddressText(kPartyHostIp)));
    EXPECT_EQ(MatchingServiceData::kPartyJoining, member->GetPartyState());
    ASSERT_TRUE(RunUntil({host.get(), member.get()},
                         [&] { return member->GetPartyState() == MatchingServiceData::kPartyJoined; }));
    ASSERT_EQ(2u, host->GetPartyMembers().size());
    EXPECT_EQ(String("bob"), host->GetPartyMembers()[1].name);
    EXPECT_EQ(EncodeAddressText(kPartyMemberIp), host->GetPartyMembers()[1].address);
    ASSERT_EQ(2u, member->GetPartyMembers().size());
    EXPECT_EQ(String("ann"), member->GetPartyMembers()[0].name);
    EXPECT_TRUE(member->GetPartyMembers()[1].local);
    EXPECT_EQ(String("ann"), member->GetPartyHostName());
    ASSERT_EQ(1u, events.codes.size());
    EXPECT_EQ(1, events.codes[0]);

    // The member leaves: the host drops it.
    member->LeavePartySession();
    EXPECT_TRUE(RunUntil({host.get()}, [&] { return host->GetPartyMembers().size() == 1; }));
    host->Shutdown();
    member->Shutdown();
}

// A machine that leads no party refuses a join; the joining side leaves and
// hears "Menu/NoSessionFound".
TEST_F(LanPartyFixture, JoinWithoutAPartyIsRefused) {
    auto host = Machine("ann", kPartyHostIp);
    auto member = Machine("bob", kPartyMemberIp);
    PartyEvents events;
    member->SetPartyCallback(&PartyEvents::Note, &events);
    ASSERT_TRUE(host->OpenPartySocket());
    ASSERT_TRUE(member->JoinParty(EncodeAddressText(kPartyHostIp)));
    ASSERT_TRUE(RunUntil({host.get(), member.get()}, [&] { return !events.codes.empty(); }));
    EXPECT_EQ(0, events.codes[0]);
    EXPECT_EQ(String("Menu/NoSessionFound"), events.keys[0]);
    EXPECT_EQ(MatchingServiceData::kPartyNone, member->GetPartyState());
    host->Shutdown();
    member->Shutdown();
}

// Datagrams that are no party message are refused and counted; a party
// state from a machine that is not the party host changes nothing.
TEST_F(LanPartyFixture, MalformedOversizedAndForeignDatagramsAreRefused) {
    auto host = Machine("ann", kPartyHostIp);
    auto member = Machine("bob", kPartyMemberIp);
    ASSERT_TRUE(host->HostParty());
    ASSERT_TRUE(member->JoinParty(EncodeAddressText(kPartyHostIp)));
    ASSERT_TRUE(RunUntil({host.get(), member.get()},
                         [&] { return member->GetPartyState() == MatchingServiceData::kPartyJoined; }));

    const std::string unterminated = "type=0";
    const std::string notAMessage = std::string("type=9") + '\0';
    const std::string tooManyMembers = std::string("type=4\nnumMembers=5\nnameList=\"a~b~c~d~e~\"") + '\0';
    const std::string oversized(5000, 'x');
    const struct {
        const char* what;
        const std::string* bytes;
    } cases[] = {
        {"unterminated", &unterminated},
        {"unknown type", &notAMessage},
        {"five members", &tooManyMembers},
        {"oversized", &oversized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32 before = member->GetRefusedPartyDatagrams();
        SendRaw(kPartyMemberIp, reinterpret_cast<const uint8*>(c.bytes->data()), uint32(c.bytes->size()));
        EXPECT_TRUE(RunUntil({member.get()}, [&] { return member->GetRefusedPartyDatagrams() > before; }));
        EXPECT_EQ(2u, member->GetPartyMembers().size());
    }

    // A well-formed party state, but from a third machine.
    auto stranger = Machine("eve", kPartyThirdIp);
    ASSERT_TRUE(stranger->OpenPartySocket());
    PartyMessage state;
    state.type = kPartyState;
    state.members.PushBack(PartyMemberText{String("eve"), String(), String("eve")});
    state.hostName = String("eve");
    const uint32 before = member->GetRefusedPartyDatagrams();
    ASSERT_TRUE(stranger->SendPartyText(BuildPartyMessage(state), EncodeAddressText(kPartyMemberIp)));
    EXPECT_TRUE(RunUntil({member.get()}, [&] { return member->GetRefusedPartyDatagrams() > before; }));
    ASSERT_EQ(2u, member->GetPartyMembers().size());
    EXPECT_EQ(String("ann"), member->GetPartyMembers()[0].name);
    host->Shutdown();
    member->Shutdown();
    stranger->Shutdown();
}

// A member that hears nothing from the party host for more than 10 s leaves;
// the host drops a member silent as long.
TEST_F(LanPartyFixture, SilenceEndsThePartyOnBothSides) {
    auto host = Machine("ann", kPartyHostIp);
    auto member = Machine("bob", kPartyMemberIp);
    ASSERT_TRUE(host->HostParty());
    ASSERT_TRUE(member->JoinParty(EncodeAddressText(kPartyHostIp)));
    ASSERT_TRUE(RunUntil({host.get(), member.get()},
                         [&] { return member->GetPartyState() == MatchingServiceData::kPartyJoined; }));
    member->Update(9.0f);
    EXPECT_EQ(MatchingServiceData::kPartyJoined, member->GetPartyState());
    member->Update(1.5f);
    EXPECT_EQ(MatchingServiceData::kPartyNone, member->GetPartyState());
    host->Update(10.5f);
    // The member's leave may have arrived already; either way it is gone.
    EXPECT_EQ(1u, host->GetPartyMembers().size());
    host->Shutdown();
    member->Shutdown();
}

// A hosting machine answers slot queries once its party socket is up, and
// not before, whether the party socket or the hosted session comes first.
TEST_F(LanPartyFixture, HostAnswersSlotQueriesOnceItsPartySocketIsUp) {
    MultiplayerSettings settings;
    settings.maxPlayers = 4;
    settings.privateSlots = 0;
    settings.matchType = kMatchLan;
    // The discovery ports of this test's own.
    PartyPortScope portA("HostPortA", FindFreeUdpPort());
    PartyPortScope portB("HostPortB", FindFreeUdpPort());
    for (const bool partyFirst : {false, true}) {
        SCOPED_TRACE(partyFirst ? "party socket first" : "session first");
        auto host = Machine("ann", kPartyHostIp);
        if (partyFirst) {
            ASSERT_TRUE(host->OpenPartySocket());
            EXPECT_FALSE(host->IsQuerySocketOpen());
        }
        host->HostSession(settings, nullptr, nullptr);
        host->SetHostPort(3960);
        ASSERT_TRUE(host->IsHost());
        if (!partyFirst) {
            EXPECT_FALSE(host->IsQuerySocketOpen());
            ASSERT_TRUE(host->OpenPartySocket());
        }
        EXPECT_TRUE(host->IsQuerySocketOpen());

        auto leader = Machine("bob", kPartyMemberIp);
        ASSERT_TRUE(leader->RunQuery(EncodeAddressText(kPartyHostIp), String("bob"), 3));
        ASSERT_TRUE(RunUntil({host.get(), leader.get()}, [&] { return leader->GetQueryResult() >= 0; }));
        EXPECT_EQ(0, leader->GetQueryResult());
        EXPECT_EQ(3u, host->GetSlotReservations().Count());
        host->Shutdown();
        leader->Shutdown();
    }
}
