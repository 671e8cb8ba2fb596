// The server session against scripted clients: net drivers on 127.0.0.1 that
// send control messages by hand and record what comes back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/resources/Level.h"
#include "net/BitStream.h"
#include "net/NetDriverImpl.h"
#include "net/NullNetDriver.h"
#include "net/Sockets.h"
#include "net/UDPDriver.h"
#include "session/ClientSettings.h"
#include "session/ControlMessages.h"
#include "session/HumanPlayer.h"
#include "session/SaveGame.h"
#include "session/ServerImpl.h"
#include "session/Session.h"
#include "support/FileEnvironment.h"
#include "support/ScriptedOnlineServices.h"
#include "support/SettingScope.h"
#include "support/WorldRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Setting.h"
#include "world/HandleCast.h"
#include "world/NullGameRules.h"
#include "world/ObjectCreateArgs.h"
#include "world/RegionMgrImpl.h"

extern UInt16Setting gNetPort;
extern StringSetting gNetListenHost;
extern BoolSetting gMPVersionCheck;

namespace {

// Game rules that record the players they are told of and give a
// player-left message as told.
class RecordingRules : public NullGameRules {
    NS_DECLARE_CLASS(RecordingRules, NullGameRules)
public:
    RecordingRules() = default;
    int32 GetReplicationRole() const override { return 1; }
    void OnPlayerJoined(Object& player) override { mJoined.push_back(NameOf(player)); }
    void OnPlayerLeft(Object& player) override { mLeft.push_back(NameOf(player)); }
    void GetPlayerLeftMessage(const String& name, String& out) const override { out = mLeftMessage; }
    void ShowPlayerLeftMessage(const String& message, const String& name) override {
        mShown.push_back(std::string(message.CStr()) + " " + name.CStr());
    }
    bool IsGameOver() const override { return mGameOver; }

    static std::string NameOf(Object& player) {
        HumanPlayer* human = ObjectCast<HumanPlayer>(&player);
        return human ? human->GetPlayerName().CStr() : "?";
    }
    String mLeftMessage;
    bool mGameOver = false;
    std::vector<std::string> mJoined;
    std::vector<std::string> mLeft;
    std::vector<std::string> mShown;
};

}  // namespace

inline ObjectType* RecordingRules::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RecordingRules, false>("/Tests/Session/", "RecordingRules",
                                                                 &NullGameRules::GetTypeDesc);
}

namespace {

class ServerEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        list.AddType(GameRules::GetTypeDesc());
        list.AddType(NullGameRules::GetTypeDesc());
        list.AddType(RecordingRules::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gServerImplEnvironment = AddFileEnvironment(new ServerEnvironment);

struct Message {
    uint32 kind = 99;
    std::vector<uint8> bytes;
    int32 flags = 0;
};

// A client that speaks the control messages by hand.
class ScriptedClient {
public:
    explicit ScriptedClient(uint16 port) : mDriver(NewObject<UDPDriver>(UDPDriver::GetTypeDesc())) {
        EXPECT_TRUE(mDriver->OpenClientSocket(0, 0));
        const std::string address = "127.0.0.1:" + std::to_string(port);
        mServer = mDriver->GetConnection(address.c_str());
        EXPECT_GE(mServer, 0);
        mDriver->SetConnectionVerified(mServer);
        mDriver->AddHandler(
            [this](const NetEvent& e) {
                Message m;
                m.bytes.assign(e.data, e.data + e.size);
                BitReader in;
                in.SetSource(m.bytes.data(), uint32(m.bytes.size()));
                ReadKind(in, m.kind);
                mReceived.push_back(m);
            },
            NET_EVENT_MESSAGE, kControlChannel);
    }

    void Send(BitWriter& out, int32 flags = kControlSendFlags) {
        const InlineArray<uint8, 1024>& b = out.GetBuffer();
        mDriver->SendPacket(b.Data(), uint32(b.Size()), mServer, flags, kControlChannel);
    }
    void SendKind(NetMessageKind kind) {
        BitWriter out;
        WriteKind(out, kind);
        Send(out);
    }
    void SendUInt16(NetMessageKind kind, uint16 value) {
        BitWriter out;
        WriteKindUInt16(out, kind, value);
        Send(out);
    }
    void SendJoin(const std::string& name, bool localShortcut = false, bool privateSlot = false) {
        JoinRequest join;
        join.name = String(name.c_str());
        join.onlineId = String(("id-" + name).c_str());
        join.localShortcut = localShortcut;
        join.privateSlot = privateSlot;
        BitWriter out;
        WriteKind(out, CMSG_JOIN);
        join.Serialize(out);
        Send(out);
    }
    void SendReply(uint16 challenge, const char* build = nullptr) {
        BitWriter out;
        WriteKindUInt16Text64(out, CMSG_CHALLENGE_REPLY, challenge, build ? String(build) : GetBuildText());
        Send(out);
    }

    // The first message of the kind received and not yet taken.
    bool Take(uint32 kind, Message& out) {
        for (size_t i = 0; i < mReceived.size(); ++i) {
            if (mReceived[i].kind != kind) continue;
            out = mReceived[i];
            mReceived.erase(mReceived.begin() + long(i));
            return true;
        }
        return false;
    }
    bool Has(uint32 kind) const {
        for (const Message& m : mReceived)
            if (m.kind == kind) return true;
        return false;
    }
    std::vector<Message>& Received() { return mReceived; }
    UDPDriver& Driver() { return *mDriver; }

private:
    SmartPtr<UDPDriver> mDriver;
    int32 mServer = -1;
    std::vector<Message> mReceived;
};

// Sets the reader at the fields after the kind.
void Body(const Message& m, BitReader& in) {
    in.SetSource(m.bytes.data(), uint32(m.bytes.size()));
    uint32 kind = 0;
    ReadKind(in, kind);
}

uint16 ChallengeOf(const Message& m) {
    BitReader in;
    Body(m, in);
    uint16 value = 0;
    in.SerializeUInt16(value);
    return value;
}

uint32 ReasonOf(const Message& m) {
    BitReader in;
    Body(m, in);
    uint32 reason = 99;
    SerializeReason(in, reason);
    return reason;
}

class ServerSession : public ::testing::Test {
protected:
    void SetUp() override {
        mServer = NewObject<ServerImpl>(ServerImpl::GetTypeDesc());
        ASSERT_TRUE(ListenOnNewDriver());
        OpenLevel();
    }
    // The connection machinery under the server's driver, for its records.
    NetDriverImpl* ServerDriverImpl() const { return static_cast<NetDriverImpl*>(mServer->GetNetDriver()); }
    // The server listens through a new UDP driver; mPort is its port.
    bool ListenOnNewDriver() {
        SmartPtr<Object> driver = NewObject<UDPDriver>(UDPDriver::GetTypeDesc());
        if (!mServer->Listen(nullptr, SmartPtr<Object>(), WeakPtr<Object>(), driver, String(), true)) return false;
        NetAddress bound;
        bound.Parse(mServer->GetNetDriver()->GetAddress().CStr(), NetAddressLookup::kNoNameLookup);
        mPort = bound.mPort;
        return mPort != 0;
    }
    void TearDown() override {
        mClients.clear();
        mServer.Reset();
    }

    void OpenLevel() {
        OpenLevelArgs args;
        args.levelName = "Harbour";
        args.level.SetUnresolved(Level::GetTypeDesc());
        mServer->OpenLevel(args, false);
        mServer->Update(0.01f);
    }

    ScriptedClient& NewClient() {
        mClients.push_back(std::make_unique<ScriptedClient>(mPort));
        return *mClients.back();
    }

    // Runs server and client frames until the condition holds (about two
    // seconds at most).
    bool Pump(const std::function<bool()>& done, int rounds = 200) {
        for (int i = 0; i < rounds; ++i) {
            if (done()) return true;
            WaitReadable(ServerDriverImpl()->GetSocket(), 5);
            mServer->Update(0.01f);
            for (auto& c : mClients) c->Driver().Update(0.01f);
        }
        return done();
    }
    bool WaitFor(ScriptedClient& client, uint32 kind, Message& out) {
        return Pump([&] { return client.Has(kind); }) && client.Take(kind, out);
    }
    // A short wait in which nothing should arrive.
    void Settle() {
        Pump([] { return false; }, 30);
    }

    // Joins, answers the challenge rightly and waits for the answer of the kind.
    bool JoinAndReply(ScriptedClient& client, uint32 kind, Message& answer, const std::string& name = "Late",
                      bool privateSlot = false) {
        client.SendJoin(name, false, privateSlot);
        Message challenge;
        if (!WaitFor(client, SMSG_CHALLENGE, challenge)) return false;
        client.SendReply(ChallengeOf(challenge));
        return WaitFor(client, kind, answer);
    }
    // Join and challenge answered: the client's connection index.
    int32 Admit(ScriptedClient& client, const std::string& name = "Player") {
        Message accepted;
        if (!JoinAndReply(client, SMSG_JOIN_ACCEPTED, accepted, name)) return -1;
        BitReader in;
        Body(accepted, in);
        uint32 index = 0;
        in.SerializeUInt32(index);
        return int32(index);
    }
    // Admitted, level loaded and playing.
    int32 Play(ScriptedClient& client, const std::string& name = "Player") {
        const int32 index = Admit(client, name);
        Message open;
        if (index < 0 || !WaitFor(client, SMSG_OPEN_LEVEL, open)) return -1;
        client.SendUInt16(CMSG_LEVEL_LOADED, mServer->GetLevelSequence());
        // The level state that follows is restored at once.
        Message state;
        if (!WaitFor(client, SMSG_LEVEL_STATE, state)) return -1;
        client.SendKind(CMSG_LEVEL_RESTORED);
        const auto restored = [&] {
            const ServerConnection* c = mServer->FindConnection(index);
            return c && c->state == CS_PLAYING && !c->restorePending;
        };
        if (!Pump(restored)) return -1;
        return index;
    }
    int32 StateOf(int32 index) {
        const ServerConnection* c = mServer->FindConnection(index);
        return c ? c->state : -1;
    }

    SmartPtr<ServerImpl> mServer;
    uint16 mPort = 0;
    std::vector<std::unique_ptr<ScriptedClient>> mClients;
    SettingScope<UInt16Setting, uint16> mPortScope{gNetPort, 0};
    SettingScope<StringSetting, String> mHostScope{gNetListenHost, String("127.0.0.1")};
    SettingScope<BoolSetting, bool> mBinding{gEnableLocalBinding, false};
};

TEST_F(ServerSession, ClientGoesFromJoinToPlayingThroughEveryState) {
    ScriptedClient& client = NewClient();
    const std::string name(64, 'n');
    client.SendJoin(name);
    Message challenge;
    ASSERT_TRUE(WaitFor(client, SMSG_CHALLENGE, challenge));
    ASSERT_EQ(mServer->GetPendingConnections().size(), 1u);
    const int32 index = mServer->GetPendingConnections()[0].index;
    EXPECT_EQ(StateOf(index), CS_CHALLENGED);
    EXPECT_FLOAT_EQ(ServerDriverImpl()->GetConnectionRecord(index)->timeout,
                    gNetTimeOutMultiplier.Get() * ServerImpl::kJoinTimeout);

    client.SendReply(ChallengeOf(challenge));
    Message accepted, open;
    ASSERT_TRUE(WaitFor(client, SMSG_JOIN_ACCEPTED, accepted));
    ASSERT_TRUE(WaitFor(client, SMSG_OPEN_LEVEL, open));
    EXPECT_EQ(StateOf(index), CS_LEVEL_SENT);
    BitReader in;
    Body(open, in);
    LevelStartInfo info;
    info.Serialize(in);
    ASSERT_FALSE(in.HasFailed());
    EXPECT_EQ(info.level, Level::GetTypeDesc());
    EXPECT_EQ(LevelNameOf(info), "Harbour");
    EXPECT_EQ(LevelSequenceOf(info), mServer->GetLevelSequence());
    EXPECT_TRUE(FreshStartOf(info));

    // A stale sequence is ignored; the current one moves on.
    client.SendUInt16(CMSG_LEVEL_LOADED, uint16(mServer->GetLevelSequence() - 1));
    Settle();
    EXPECT_EQ(StateOf(index), CS_LEVEL_SENT);
    client.SendUInt16(CMSG_LEVEL_LOADED, mServer->GetLevelSequence());
    ASSERT_TRUE(Pump([&] { return StateOf(index) == CS_PLAYING; }));
    HumanPlayer* player = mServer->GetPlayer(index);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(std::string(player->GetPlayerName().CStr()), name);
    EXPECT_EQ(player->GetPlayerId(), index);

    // The level state of the running level follows the load; the fence
    // waits until the client says that it restored it.
    Message levelState;
    ASSERT_TRUE(WaitFor(client, SMSG_LEVEL_STATE, levelState));
    {
        BitReader stateIn;
        Body(levelState, stateIn);
        LevelStateRecord record;
        record.Serialize(stateIn);
        ASSERT_FALSE(stateIn.HasFailed());
        EXPECT_EQ(record.level, Level::GetTypeDesc());
    }
    client.SendKind(CMSG_FENCE_REQUEST);
    Settle();
    EXPECT_FALSE(client.Has(SMSG_FENCE)) << "no fence before the level is restored";
    client.SendKind(CMSG_LEVEL_RESTORED);
    Message fence;
    ASSERT_TRUE(WaitFor(client, SMSG_FENCE, fence));
    client.SendUInt16(CMSG_FENCE_REACHED, mServer->GetLevelSequence());
    ASSERT_TRUE(Pump([&] { return mServer->HasReachedFence(); }));
    EXPECT_FLOAT_EQ(ServerDriverImpl()->GetConnectionRecord(index)->timeout,
                    gNetTimeOutMultiplier.Get() * ServerImpl::kPlayTimeout);

    // A renamed player, a heartbeat answered.
    BitWriter rename;
    WriteKindString(rename, CMSG_SET_NAME, "Renamed");
    client.Send(rename);
    client.SendKind(CMSG_HEARTBEAT);
    Message beat;
    ASSERT_TRUE(WaitFor(client, SMSG_HEARTBEAT, beat));
    EXPECT_STREQ(mServer->GetPlayer(index)->GetPlayerName().CStr(), "Renamed");
}

// The answers the handshake gives to what goes wrong in it.
TEST_F(ServerSession, HandshakeRefusalsAnswerAsTheTableSays) {
    struct Case {
        const char* what;
        std::function<void(ScriptedClient&, uint16 challenge)> reply;  // null: no join first
        uint32 answerKind;                                             // 99: no answer at all
        uint32 reason;
        bool versionCheck;
    };
    const Case cases[] = {
        {"wrong challenge", [](ScriptedClient& c, uint16 ch) { c.SendReply(uint16(ch + 1)); }, SMSG_DISCONNECT,
         JRR_PROTOCOL, false},
        {"short reply, right challenge",
         [](ScriptedClient& c, uint16 ch) { c.SendUInt16(CMSG_CHALLENGE_REPLY_SHORT, ch); }, SMSG_JOIN_REJECTED,
         JRR_BUILD_MISMATCH, false},
        {"short reply, wrong challenge",
         [](ScriptedClient& c, uint16 ch) { c.SendUInt16(CMSG_CHALLENGE_REPLY_SHORT, uint16(ch ^ 0x8000)); },
         SMSG_DISCONNECT, JRR_PROTOCOL, false},
        {"other build with the check on", [](ScriptedClient& c, uint16 ch) { c.SendReply(ch, "Debug Elsewhere"); },
         SMSG_JOIN_REJECTED, JRR_BUILD_MISMATCH, true},
        {"other build with the check off", [](ScriptedClient& c, uint16 ch) { c.SendReply(ch, "Debug Elsewhere"); },
         SMSG_JOIN_ACCEPTED, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingScope<BoolSetting, bool> check(gMPVersionCheck, c.versionCheck);
        ScriptedClient& client = NewClient();
        client.SendJoin("Player");
        Message challenge;
        ASSERT_TRUE(WaitFor(client, SMSG_CHALLENGE, challenge));
        c.reply(client, ChallengeOf(challenge));
        Message answer;
        ASSERT_TRUE(WaitFor(client, c.answerKind, answer));
        if (c.answerKind == SMSG_JOIN_ACCEPTED) continue;
        EXPECT_EQ(ReasonOf(answer), c.reason);
        if (c.answerKind == SMSG_JOIN_REJECTED) {
            BitReader in;
            Body(answer, in);
            uint32 reason = 0;
            String text;
            SerializeReason(in, reason);
            SerializeText64(in, text);
            EXPECT_EQ(text, GetBuildText());
        }
        EXPECT_TRUE(mServer->GetPendingConnections().empty());
    }

    // A reply without a join is a protocol failure.
    ScriptedClient& stranger = NewClient();
    stranger.SendReply(1234);
    Message answer;
    ASSERT_TRUE(WaitFor(stranger, SMSG_DISCONNECT, answer));
    EXPECT_EQ(ReasonOf(answer), uint32(JRR_PROTOCOL));
}

TEST_F(ServerSession, OverlongNameOrBrokenJoinIsDroppedWithoutAnswer) {
    ScriptedClient& longName = NewClient();
    longName.SendJoin(std::string(65, 'n'));
    ScriptedClient& truncated = NewClient();
    BitWriter out;
    WriteKind(out, CMSG_JOIN);
    uint32 length = 10;
    out.SerializeUInt32(length);
    out.WriteBits('a', 8);
    truncated.Send(out);
    Settle();
    EXPECT_TRUE(longName.Received().empty());
    EXPECT_TRUE(truncated.Received().empty());
    EXPECT_TRUE(mServer->GetPendingConnections().empty());
}

TEST_F(ServerSession, ANullDriverIsRefusedAndTheListeningDriverStays) {
    NetDriver* listening = mServer->GetNetDriver();
    ASSERT_NE(listening, nullptr);
    const String address = listening->GetAddress();
    SmartPtr<Object> null = NewObject<NullUDPDriver>(NullUDPDriver::GetTypeDesc());
    EXPECT_FALSE(mServer->Listen(nullptr, SmartPtr<Object>(), WeakPtr<Object>(), null, String(), true));
    EXPECT_EQ(mServer->GetNetDriver(), listening);
    EXPECT_EQ(mServer->GetDriver().Get(), static_cast<Object*>(listening));
    EXPECT_EQ(mServer->GetNetDriver()->GetAddress(), address);
}

TEST_F(ServerSession, SeventeenthClientFindsTheServerFull) {
    for (uint32 i = 0; i < ServerImpl::kDefaultSlots; ++i)
        ASSERT_GE(Admit(NewClient(), "P" + std::to_string(i)), 0) << i;
    EXPECT_EQ(mServer->GetConnectionCount(), ServerImpl::kDefaultSlots);
    Message answer;
    ASSERT_TRUE(JoinAndReply(NewClient(), SMSG_JOIN_REJECTED, answer));
    EXPECT_EQ(ReasonOf(answer), uint32(JRR_SERVER_FULL));
    EXPECT_EQ(mServer->GetConnectionCount(), ServerImpl::kDefaultSlots);
}

TEST_F(ServerSession, LocalShortcutHoldsOnlyForAClientInsideThisProcess) {
    {
        // Over the system's sockets the flag proves nothing.
        ScriptedClient& forged = NewClient();
        forged.SendJoin("Forger", true);
        Message challenge;
        ASSERT_TRUE(WaitFor(forged, SMSG_CHALLENGE, challenge));
        EXPECT_FALSE(forged.Has(SMSG_JOIN_ACCEPTED));
    }
    {
        // Handed over in memory: accepted at once. The records of the old
        // driver's connections go with it (its indices are given again).
        SettingScope<BoolSetting, bool> binding(gEnableLocalBinding, true);
        ASSERT_TRUE(ListenOnNewDriver());
        EXPECT_TRUE(mServer->GetPendingConnections().empty());
        ScriptedClient& local = NewClient();
        local.SendJoin("Host", true);
        Message accepted;
        ASSERT_TRUE(WaitFor(local, SMSG_JOIN_ACCEPTED, accepted));
        EXPECT_FALSE(local.Has(SMSG_CHALLENGE));
    }
}

// Records the loads the server asks of its world and completes them when told.
struct FakeLoading {
    std::vector<ServerLevelLoad> loads;
    std::vector<std::function<void()>> pending;
    ServerLevelLoader Loader() {
        return [this](Context&, const ServerLevelLoad& load, std::function<void()> done) {
            loads.push_back(load);
            pending.push_back(std::move(done));
        };
    }
    void CompleteAll() {
        std::vector<std::function<void()>> now;
        now.swap(pending);
        for (auto& f : now) f();
    }
};

// Two clients playing; the world's loads wait for the test.
class ServerLevelChange : public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        mServer->SetLevelLoader(loading.Loader());
        a = &NewClient();
        b = &NewClient();
        ia = Play(*a, "A");
        ib = Play(*b, "B");
        ASSERT_GE(ia, 0);
        ASSERT_GE(ib, 0);
    }
    FakeLoading loading;
    ScriptedClient* a = nullptr;
    ScriptedClient* b = nullptr;
    int32 ia = -1;
    int32 ib = -1;
};

TEST_F(ServerLevelChange, NextLevelOpensWhenTheLastClientIsReady) {
    HumanPlayer* before = mServer->GetPlayer(ia);

    ObjectType* next = Level::GetTypeDesc();
    LevelSaveState carried;
    carried.deletedObjects.PushBack(ScopedName(String("/Door2"), Symbol()));
    mServer->SetLoadingVideo(nullptr);
    mServer->OnLevelChange(next, carried);
    for (ScriptedClient* c : {a, b}) {
        Message change;
        ASSERT_TRUE(WaitFor(*c, SMSG_LEVEL_CHANGE, change));
        BitReader in;
        Body(change, in);
        LevelChangeSnapshot snapshot;
        snapshot.Serialize(in);
        EXPECT_EQ(snapshot.level, next);
        EXPECT_TRUE(snapshot.state.savedObjects.IsEmpty());
        ASSERT_EQ(snapshot.state.deletedObjects.Size(), 1u);
    }
    for (int32 index : {ia, ib}) {
        EXPECT_EQ(StateOf(index), CS_CHANGE_ANNOUNCED);
        EXPECT_FLOAT_EQ(ServerDriverImpl()->GetConnectionRecord(index)->timeout,
                        gNetTimeOutMultiplier.Get() * ServerImpl::kJoinTimeout);
    }

    // A client joining now is turned away.
    Message refused;
    ASSERT_TRUE(JoinAndReply(NewClient(), SMSG_DISCONNECT, refused));
    EXPECT_EQ(ReasonOf(refused), uint32(JRR_PROTOCOL));

    a->SendKind(CMSG_LEVEL_CHANGE_READY);
    ASSERT_TRUE(Pump([&] { return StateOf(ia) == CS_CHANGE_READY; }));
    EXPECT_EQ(loading.loads.size(), 0u);
    b->SendKind(CMSG_LEVEL_CHANGE_READY);
    ASSERT_TRUE(Pump([&] { return loading.loads.size() == 1u; }));
    EXPECT_EQ(loading.loads[0].kind, 0);
    EXPECT_EQ(loading.loads[0].level, next);
    EXPECT_TRUE(mServer->HasPendingWork());

    loading.CompleteAll();
    EXPECT_EQ(StateOf(ia), CS_PLAYING);
    EXPECT_EQ(StateOf(ib), CS_PLAYING);
    EXPECT_EQ(mServer->GetPlayerCount(), 2u);
    EXPECT_NE(mServer->GetPlayer(ia), before);
}

TEST_F(ServerLevelChange, LosingTheLastMissingClientCompletesTheChange) {
    mServer->OnLevelChange(Level::GetTypeDesc(), LevelSaveState());
    a->SendKind(CMSG_LEVEL_CHANGE_READY);
    ASSERT_TRUE(Pump([&] { return StateOf(ia) == CS_CHANGE_READY; }));
    mServer->GetNetDriver()->CloseConnection(ib, false);
    EXPECT_EQ(StateOf(ib), -1);
    ASSERT_EQ(loading.loads.size(), 1u);
    EXPECT_EQ(mServer->GetPlayer(ib), nullptr);
    loading.CompleteAll();
    EXPECT_EQ(StateOf(ia), CS_PLAYING);
}

// A client still restoring the level state when a change is announced
// takes part in the change like the others, and its fence after the change
// does not wait for a restore of the level that went.
TEST_F(ServerLevelChange, ARestoreCutShortByAChangeNeitherHoldsTheChangeNorTheFence) {
    ScriptedClient& c = NewClient();
    const int32 ic = Admit(c, "C");
    ASSERT_GE(ic, 0);
    Message open, state;
    ASSERT_TRUE(WaitFor(c, SMSG_OPEN_LEVEL, open));
    c.SendUInt16(CMSG_LEVEL_LOADED, mServer->GetLevelSequence());
    ASSERT_TRUE(WaitFor(c, SMSG_LEVEL_STATE, state));
    ASSERT_TRUE(Pump([&] { return StateOf(ic) == CS_PLAYING; }));

    mServer->OnLevelChange(Level::GetTypeDesc(), LevelSaveState());
    for (ScriptedClient* client : {a, b, &c}) {
        Message change;
        ASSERT_TRUE(WaitFor(*client, SMSG_LEVEL_CHANGE, change));
        client->SendKind(CMSG_LEVEL_CHANGE_READY);
    }
    ASSERT_TRUE(Pump([&] { return loading.loads.size() == 1u; })) << "every client is ready for the change";
    loading.CompleteAll();
    EXPECT_EQ(StateOf(ic), CS_PLAYING);
    c.SendKind(CMSG_FENCE_REQUEST);
    Message fence;
    EXPECT_TRUE(WaitFor(c, SMSG_FENCE, fence));
}

TEST_F(ServerLevelChange, GameRulesChangeReachesEveryClient) {
    OpenLevelArgs args;
    args.gameRules = Level::GetTypeDesc();
    mServer->SetGameRules(args);
    for (ScriptedClient* c : {a, b}) {
        Message set;
        ASSERT_TRUE(WaitFor(*c, SMSG_SET_GAME_RULES, set));
        BitReader in;
        Body(set, in);
        GameRulesChange change;
        change.Serialize(in);
        EXPECT_EQ(change.level, Level::GetTypeDesc());
        EXPECT_EQ(change.text, Level::GetTypeDesc()->GetPath());
    }
}

TEST_F(ServerLevelChange, LoadingVideoIsAnnouncedOnlyOnce) {
    // The video class when one is registered; any class passes until then.
    ObjectType* video = ObjectTypeRegistry::Get().FindType(String("/NE/Types/GraphicsRes/VideoTexture"));
    if (!video) video = Level::GetTypeDesc();
    mServer->SetLoadingVideo(video);
    ObjectType* announced[2] = {nullptr, video};
    for (ObjectType*& seen : announced) {
        mServer->OnLevelChange(Level::GetTypeDesc(), LevelSaveState());
        Message change;
        ASSERT_TRUE(WaitFor(*a, SMSG_LEVEL_CHANGE, change));
        BitReader in;
        Body(change, in);
        LevelChangeSnapshot snapshot;
        snapshot.Serialize(in);
        seen = snapshot.loadingVideo;
    }
    EXPECT_EQ(announced[0], video);
    EXPECT_EQ(announced[1], nullptr);
}

TEST_F(ServerSession, EveryNewWorldRaisesTheSequenceAndOldAnswersAreIgnored) {
    ScriptedClient& client = NewClient();
    const int32 index = Play(client);
    ASSERT_GE(index, 0);
    const uint16 first = mServer->GetLevelSequence();
    OpenLevel();
    EXPECT_EQ(mServer->GetLevelSequence(), uint16(first + 1));
    Message open;
    ASSERT_TRUE(WaitFor(client, SMSG_OPEN_LEVEL, open));
    EXPECT_EQ(StateOf(index), CS_LEVEL_SENT);
    client.SendUInt16(CMSG_LEVEL_LOADED, first);
    Settle();
    EXPECT_EQ(StateOf(index), CS_LEVEL_SENT);
    client.SendUInt16(CMSG_LEVEL_LOADED, mServer->GetLevelSequence());
    EXPECT_TRUE(Pump([&] { return StateOf(index) == CS_PLAYING; }));
}

// Every world the server makes reports its game statistics to the server's
// sink: a recorder while ("Client", "EnableGameStats") is on, else a sink
// that keeps nothing; the sink outlives the world of one level.
TEST_F(ServerSession, WorldsReportGameStatisticsToTheServersSinkOnlyWhenEnabled) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        TearDown();
        {
            SettingScope<BoolSetting, bool> stats(gClientEnableGameStats, enabled);
            SetUp();
        }
        ASSERT_NE(mServer->GetWorld(), nullptr);
        GameStatsSink* sink = mServer->GetWorld()->GetStatsSink();
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(sink->IsEnabled(), enabled);
        GameStatEvent event;
        sink->RecordEvent(kStatPickupItem, event);
        OpenLevel();
        ASSERT_NE(mServer->GetWorld(), nullptr);
        EXPECT_EQ(mServer->GetWorld()->GetStatsSink(), sink);
        const auto* recorder = dynamic_cast<const GameStatsRecorder*>(sink);
        EXPECT_EQ(recorder != nullptr, enabled);
        if (recorder) EXPECT_EQ(recorder->GetRecords(kStatPickupItem).size(), 1u);
    }
}

// A player inside this process is the host: its leaving ends the game for all.
TEST_F(ServerSession, HostLeavingSendsLeaveToEveryClient) {
    SettingScope<BoolSetting, bool> binding(gEnableLocalBinding, true);
    ASSERT_TRUE(ListenOnNewDriver());
    ScriptedClient& host = NewClient();
    ScriptedClient& guest = NewClient();
    ASSERT_GE(Play(host, "Host"), 0);
    ASSERT_GE(Play(guest, "Guest"), 0);
    host.SendKind(CMSG_LEAVE);
    Message left;
    ASSERT_TRUE(WaitFor(guest, SMSG_LEAVE, left));
    EXPECT_EQ(left.bytes, std::vector<uint8>{uint8(SMSG_LEAVE << 3)});
    EXPECT_EQ(mServer->GetConnectionCount(), 1u);
}

TEST_F(ServerSession, LeavingAndShutdownEndConnections) {
    ScriptedClient& leaving = NewClient();
    ScriptedClient& staying = NewClient();
    const int32 il = Play(leaving, "L");
    const int32 is = Play(staying, "S");
    ASSERT_GE(is, 0);

    // A pending connection's heartbeat is answered too.
    ScriptedClient& pending = NewClient();
    pending.SendJoin("Pending");
    Message challenge, beat;
    ASSERT_TRUE(WaitFor(pending, SMSG_CHALLENGE, challenge));
    pending.SendKind(CMSG_HEARTBEAT);
    ASSERT_TRUE(WaitFor(pending, SMSG_HEARTBEAT, beat));

    leaving.SendKind(CMSG_LEAVE);
    Message left;
    ASSERT_TRUE(WaitFor(leaving, SMSG_LEAVE, left));
    EXPECT_EQ(StateOf(il), -1);
    EXPECT_FALSE(staying.Has(SMSG_LEAVE));

    mServer->SendShutdown("127.0.0.1:4000");
    Message shutdown;
    // The drop comes with the next frame, after the message went out.
    ASSERT_TRUE(WaitFor(staying, SMSG_SHUTDOWN, shutdown));
    EXPECT_EQ(mServer->GetConnectionCount(), 0u);
    EXPECT_EQ(mServer->GetPlayer(is), nullptr);
    BitReader in;
    Body(shutdown, in);
    String text;
    in.SerializeString(text);
    EXPECT_STREQ(text.CStr(), "127.0.0.1:4000");
}

// ---------------------------------------------------------------------------
// The matching session: slots and members of verified connections.

class ServerMatching : public ServerSession {
protected:
    void SetUp() override {
        matching.mHasSession = true;
        matching.mSession.settings.maxPlayers = 8;
        ServerSession::SetUp();
    }
    ScriptedMatching matching;
    OnlineServicesScope services{nullptr, &matching};
};

TEST_F(ServerMatching, SlotCountFollowsTheSessionsMatchType) {
    const struct {
        bool session;
        int32 matchType;
        uint32 slots;
    } cases[] = {{false, 2, 16}, {true, 0, 16}, {true, 1, 16}, {true, 2, 32}};
    for (const auto& c : cases) {
        matching.mHasSession = c.session;
        matching.mSession.settings.matchType = c.matchType;
        EXPECT_EQ(mServer->GetSlotCount(), c.slots) << c.session << " " << c.matchType;
    }
    // The service announces the port the server is bound to.
    EXPECT_EQ(matching.mPort, mPort);
}

TEST_F(ServerMatching, VerifiedJoinTakesAMemberPlaceOrIsRefused) {
    struct Case {
        const char* name;
        uint32 privateSlots, publicMembers, privateMembers;
        bool askPrivate, serviceAccepts;
        uint32 answer;  // SMSG_JOIN_ACCEPTED or SMSG_JOIN_REJECTED
        uint32 reason;
        bool registeredPrivate;
    };
    const Case cases[] = {
        {"public place", 0, 0, 0, false, true, SMSG_JOIN_ACCEPTED, 0, false},
        {"private place", 1, 0, 0, true, true, SMSG_JOIN_ACCEPTED, 0, true},
        {"private pool full: public", 0, 0, 1, true, true, SMSG_JOIN_ACCEPTED, 0, false},
        {"session full", 0, 7, 0, false, true, SMSG_JOIN_REJECTED, JRR_SERVER_FULL, false},
        {"private asked, all full", 0, 7, 1, true, true, SMSG_JOIN_REJECTED, JRR_SERVER_FULL, false},
        {"service refuses", 0, 0, 0, false, false, SMSG_JOIN_REJECTED, JRR_SERVICE_REFUSED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        matching.mSession.settings.privateSlots = int32(c.privateSlots);
        matching.mSession.filledPublic = int32(c.publicMembers);
        matching.mSession.filledPrivate = int32(c.privateMembers);
        matching.mAcceptMembers = c.serviceAccepts;
        matching.mError = "Not welcome";
        matching.mAdded.clear();
        matching.mReleased.clear();

        ScriptedClient& client = NewClient();
        Message answer;
        ASSERT_TRUE(JoinAndReply(client, c.answer, answer, "Joiner", c.askPrivate));
        if (c.answer == SMSG_JOIN_REJECTED) {
            BitReader in;
            Body(answer, in);
            uint32 reason = 99;
            SerializeReason(in, reason);
            String text;
            SerializeText64(in, text);
            EXPECT_EQ(reason, c.reason);
            EXPECT_STREQ(text.CStr(), c.reason == JRR_SERVICE_REFUSED ? "Not welcome" : GetBuildText().CStr());
            EXPECT_EQ(mServer->GetConnectionCount(), 0u);
            // Only a place that was taken is given back.
            EXPECT_TRUE(matching.mReleased.empty());
            continue;
        }
        ASSERT_EQ(matching.mAdded.size(), 1u);
        EXPECT_STREQ(matching.mAdded[0].name.CStr(), "Joiner");
        EXPECT_STREQ(matching.mAdded[0].onlineId.CStr(), "id-Joiner");
        EXPECT_EQ(matching.mAdded[0].privateSlot, c.registeredPrivate);
        // Leaving gives the place back once, in the pool it was taken from
        // (the driver's later loss report finds nothing to release).
        client.SendKind(CMSG_LEAVE);
        Message left;
        ASSERT_TRUE(WaitFor(client, SMSG_LEAVE, left));
        Settle();
        ASSERT_EQ(matching.mReleased.size(), 1u);
        EXPECT_STREQ(matching.mReleased[0].onlineId.CStr(), "id-Joiner");
        EXPECT_EQ(matching.mReleased[0].privateSlot, c.registeredPrivate);
    }
}

TEST_F(ServerMatching, KickedMemberIsDisconnectedAndItsPlaceGivenBack) {
    ScriptedClient& client = NewClient();
    const int32 index = Play(client, "Kicked");
    ASSERT_GE(index, 0);
    matching.Kick(index + 100);  // no such connection: nothing happens
    matching.Kick(index);
    Message disconnect;
    ASSERT_TRUE(WaitFor(client, SMSG_DISCONNECT, disconnect));
    EXPECT_EQ(ReasonOf(disconnect), uint32(JRR_SERVER_FULL));
    EXPECT_TRUE(Pump([&] { return StateOf(index) == -1; }));
    EXPECT_EQ(mServer->GetPlayer(index), nullptr);
    ASSERT_EQ(matching.mReleased.size(), 1u);
    EXPECT_STREQ(matching.mReleased[0].onlineId.CStr(), "id-Kicked");
    // A server that goes leaves no callback behind.
    mServer.Reset();
    EXPECT_EQ(matching.mKicked, nullptr);
}

// ---------------------------------------------------------------------------
// The game rules hear of players joining and leaving.

class ServerRules : public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        RegionMgrImpl* region = ObjectCast<RegionMgrImpl>(mServer->GetRegionMgr());
        ASSERT_NE(region, nullptr);
        rules = HandleCast<RecordingRules>(region->CreateObjectHandle(ObjectCreateArgs(RecordingRules::GetTypeDesc())));
        ASSERT_TRUE(rules);
        region->FindGameRules();
        ASSERT_EQ(region->GetGameRules().Get(), rules.Get());
    }
    SmartPtr<RecordingRules> rules;
};

TEST_F(ServerRules, PlayersJoiningAndLeavingAreReported) {
    struct Case {
        const char* message;
        bool gameOver;
        std::vector<std::string> left;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"has left", false, {"Gone"}, {"has left Gone"}},
        {"", false, {"Gone"}, {}},
        // A game that is over hears of nobody.
        {"has left", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + (c.gameOver ? " over" : ""));
        rules->mLeftMessage = c.message;
        rules->mGameOver = c.gameOver;
        rules->mJoined.clear();
        rules->mLeft.clear();
        rules->mShown.clear();
        ScriptedClient& client = NewClient();
        const int32 index = Play(client, "Gone");
        ASSERT_GE(index, 0);
        EXPECT_EQ(rules->mJoined, std::vector<std::string>{"Gone"});
        mServer->GetNetDriver()->CloseConnection(index, false);
        EXPECT_EQ(mServer->GetPlayer(index), nullptr);
        // A client in play lets names kept for later be shown.
        ScriptedClient& other = NewClient();
        ASSERT_GE(Play(other, "Other"), 0);
        other.SendKind(CMSG_FENCE_REQUEST);
        Message fence;
        ASSERT_TRUE(WaitFor(other, SMSG_FENCE, fence));
        Settle();
        EXPECT_EQ(rules->mLeft, c.left);
        EXPECT_EQ(rules->mShown, c.shown);
        mServer->SendShutdown(String());
        Settle();
    }
}

// ---------------------------------------------------------------------------
// The save-game manager's part in levels.

// Records what the server tells the save-game manager.
class RecordingSaves : public NullSaveGameMgr {
public:
    void SetSaveData(const SmartPtr<Object>& save) override { saveData.push_back(save.Get()); }
    void ResetWorldToSave() override { ++resets; }
    void OnLevelOpening(bool flushSave, bool restoreInventory, int32) override {
        openings.push_back({flushSave, restoreInventory});
        playBegun = false;
    }
    void SetPlayBegun(bool begun) override { playBegun = begun; }
    void SetLevelChangeCallback(LevelChangeCallback callback, void* context) override {
        levelChange = callback;
        levelChangeContext = context;
    }
    void* GetLevelChangeContext() const override { return levelChangeContext; }

    std::vector<Object*> saveData;
    int resets = 0;
    std::vector<std::pair<bool, bool>> openings;
    bool playBegun = false;
    LevelChangeCallback levelChange = nullptr;
    void* levelChangeContext = nullptr;
};

class ServerSaves : public ServerSession {
protected:
    RecordingSaves saves;
    SeamScope<SaveGameMgrSeam> savesScope{&saves};
};

TEST_F(ServerSaves, LevelOpensFromItsSaveOrAfresh) {
    const String running = Level::GetTypeDesc()->GetPath();
    struct Case {
        const char* name;
        const char* savedLevel;  // null: no save; "": a damaged save
        bool keepsWorld;
        bool passesSave;
    };
    const Case cases[] = {
        {"no save", nullptr, false, false},
        {"save of the running level", "running", true, true},
        {"save of another level", "/Levels/Other.level", false, true},
        {"damaged save", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenLevelArgs args;
        args.levelName = "Harbour";
        args.level.SetUnresolved(Level::GetTypeDesc());
        args.flushSave = true;
        SmartPtr<SaveGame> save;
        if (c.savedLevel && *c.savedLevel) {
            save = NewObject<SaveGame>(SaveGame::GetTypeDesc());
            save->mHeader.originalLevel = std::string(c.savedLevel) == "running" ? running : String(c.savedLevel);
            save->mFirstState.deletedObjects.PushBack(ScopedName(String("/Crate1"), Symbol()));
        } else if (c.savedLevel) {
            ByteBuffer broken;
            broken.PushBack(uint8(7));
            save = SaveGame::Make(broken, SmartPtr<SaveExtension>(), String("BROKEN.SAV"));
            ASSERT_FALSE(save->IsUsable());
        }
        args.saveGame = SmartPtr<Object>(save);
        saves.saveData.clear();
        saves.openings.clear();
        saves.resets = 0;
        // Held, so a new world cannot take its address.
        const SmartPtr<Object> world = mServer->GetWorld()->GetSelf().Lock();
        const uint16 sequence = mServer->GetLevelSequence();

        mServer->OpenLevel(args, false);
        EXPECT_EQ(mServer->GetWorld() == world.Get(), c.keepsWorld);
        EXPECT_EQ(mServer->GetLevelSequence(), c.keepsWorld ? sequence : uint16(sequence + 1));
        EXPECT_EQ(saves.resets, c.keepsWorld ? 1 : 0);
        ASSERT_EQ(saves.saveData.size(), 1u);
        EXPECT_EQ(saves.saveData[0], c.passesSave ? save.Get() : nullptr);
        // A new world hands the request's flags over.
        using Openings = std::vector<std::pair<bool, bool>>;
        const Openings expected = c.keepsWorld ? Openings() : Openings{{true, false}};
        EXPECT_EQ(saves.openings, expected);
        mServer->Update(0.01f);
    }
}

TEST_F(ServerSaves, PlayBeginsWhenTheFirstClientReachesTheFence) {
    ScriptedClient& client = NewClient();
    ASSERT_GE(Play(client), 0);
    EXPECT_FALSE(saves.playBegun);
    client.SendUInt16(CMSG_FENCE_REACHED, uint16(mServer->GetLevelSequence() + 1));
    Settle();
    EXPECT_FALSE(saves.playBegun);
    client.SendUInt16(CMSG_FENCE_REACHED, mServer->GetLevelSequence());
    EXPECT_TRUE(Pump([&] { return saves.playBegun; }));
    OpenLevel();
    EXPECT_FALSE(saves.playBegun);
}

TEST_F(ServerSaves, SavedLevelTransitionStartsTheLevelChange) {
    ScriptedClient& client = NewClient();
    const int32 index = Play(client);
    ASSERT_GE(index, 0);
    ASSERT_NE(saves.levelChange, nullptr);
    ASSERT_EQ(saves.levelChangeContext, mServer.Get());
    saves.levelChange(saves.levelChangeContext, Level::GetTypeDesc(), LevelSaveState());
    Message change;
    ASSERT_TRUE(WaitFor(client, SMSG_LEVEL_CHANGE, change));
    EXPECT_EQ(StateOf(index), CS_CHANGE_ANNOUNCED);
    mServer.Reset();
    EXPECT_EQ(saves.levelChange, nullptr);
}

}  // namespace
