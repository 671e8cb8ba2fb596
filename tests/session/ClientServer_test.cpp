// A client session and a server session in one test process, over UDP on
// 127.0.0.1: with the local binding on, the client is the server's own
// client and shares its world; with it off, it joins like a client of
// another machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "cinematics/Cinematic.h"
#include "types/ByteArrayArchive.h"
#include "world/OpenLevelArgs.h"
#include "game/GameModule.h"
#include "input/InputFilter.h"
#include "input/InputRecorder.h"
#include "input/KeyBindings.h"
#include "input/devices/VirtualInput.h"
#include "graphics/resources/Level.h"
#include "net/NetAddress.h"
#include "net/NetDriverImpl.h"
#include "net/NetModule.h"
#include "net/OnlineServices.h"
#include "net/Sockets.h"
#include "net/UDPDriver.h"
#include "net/entities/NetEntitiesModule.h"
#include "session/ClientImpl.h"
#include "session/ClientInput.h"
#include "session/ClientSettings.h"
#include "session/HumanPlayer.h"
#include "session/HumanPlayerCalls.h"
#include "session/ServerImpl.h"
#include "support/FileEnvironment.h"
#include "support/ScriptedOnlineServices.h"
#include "support/TempFolder.h"
#include "support/WorldRegistry.h"
#include "types/ObjectRole.h"
#include "world/Context.h"
#include "world/GameRules.h"
#include "world/WorldFlags.h"
#include "world/EventScheduler.h"
#include "world/RegionMgrImpl.h"

namespace {

// The world's classes and the net drivers the client makes by type.
class ClientServerEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddNetTypes(list);
        AddNetEntityTypes(list);
        AddNetServiceTypes(list);
        AddGameTypes(list);
        list.AddType(Cinematic::GetTypeDesc());
    }
};

// An input manager that notes each time it hears that a player exists.
class PlayerReadyInput : public NullInputMgr {
public:
    void ReservedHook(int32 player) override { mReady.push_back(player); }
    std::vector<int32> mReady;
};

[[maybe_unused]] ::testing::Environment* const gClientServerEnvironment = AddFileEnvironment(new ClientServerEnvironment);

class BindingScope {
public:
    explicit BindingScope(bool on) : mBefore(gEnableLocalBinding.Get()) { gEnableLocalBinding.Set(on); }
    ~BindingScope() { gEnableLocalBinding.Set(mBefore); }

private:
    bool mBefore;
};

class ClientAndServer : public ::testing::Test {
protected:
    void Start(bool localBinding, const SmartPtr<InputMgr>& input = SmartPtr<InputMgr>()) {
        mBinding = std::make_unique<BindingScope>(localBinding);
        mServer = NewObject<ServerImpl>(ServerImpl::GetTypeDesc());
        SmartPtr<Object> driver = NewObject<UDPDriver>(UDPDriver::GetTypeDesc());
        ASSERT_TRUE(mServer->Listen(nullptr, SmartPtr<Object>(), WeakPtr<Object>(), driver, String("127.0.0.1:0"), true));
        NetAddress bound;
        bound.Parse(mServer->GetNetDriver()->GetAddress().CStr(), NetAddressLookup::kNoNameLookup);
        OpenLevelArgs args;
        args.levelName = "Harbour";
        args.level.SetUnresolved(Level::GetTypeDesc());
        mServer->OpenLevel(args, false);
        mServer->Update(0.01f);

        mClient = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
        ClientInitArgs init;
        init.mInput = input;
        ASSERT_TRUE(mClient->Init(init));
        const String address = String("127.0.0.1:") + String(std::to_string(bound.mPort).c_str());
        mClient->Connect(address, localBinding);
    }
    void TearDown() override {
        mClient.Reset();
        mServer.Reset();
        mBinding.reset();
    }
    // Frames of both sessions until the client is connected (about four
    // seconds at most); the states the client stood in between frames.
    bool RunUntilConnected() {
        for (int i = 0; i < 400; ++i) {
            if (mStates.empty() || mStates.back() != mClient->GetState()) mStates.push_back(mClient->GetState());
            if (mClient->GetState() == ClientState::kConnected) return true;
            if (UDPDriver* driver = static_cast<UDPDriver*>(mServer->GetNetDriver()))
                WaitReadable(driver->GetSocket(), 5);
            mServer->Update(0.01f);
            mClient->Update(0.01f);
        }
        return false;
    }

    bool Passed(ClientState state) const {
        for (ClientState s : mStates)
            if (s == state) return true;
        return false;
    }

    std::unique_ptr<BindingScope> mBinding;
    SmartPtr<ServerImpl> mServer;
    SmartPtr<ClientImpl> mClient;
    std::vector<ClientState> mStates;
};

TEST_F(ClientAndServer, ClientOfThisProcessSharesTheWorldAndItsPlayer) {
    Start(true);
    ASSERT_TRUE(RunUntilConnected());
    EXPECT_FALSE(Passed(ClientState::kChallenge)) << "the process's own client gets no challenge";
    EXPECT_EQ(mClient->GetWorld(), mServer->GetWorld()) << "one world";
    EXPECT_FALSE(mClient->IsRemoteServer());
    EXPECT_NE(mClient->GetGameRules(), nullptr) << "the level's game rules, made by the server";
    EXPECT_TRUE(::IsSharedWorld()) << "the world's passes know it serves both sides";
    EXPECT_EQ(mClient->mRole, ClientImpl::kSharedWorldRole);

    HumanPlayer* player = mServer->GetPlayer(mClient->GetPlayerId());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(mClient->GetLocalPlayer(), player) << "the server's own player object is the local one";
    EXPECT_TRUE(player->IsLocal());

    // A call down to the player of this process runs at once, without a
    // datagram.
    const uint32 sent = static_cast<UDPDriver*>(mServer->GetNetDriver())->GetSystemSendCount();
    ForceFeedbackArgs shake;
    EXPECT_TRUE(player->SendCall<&HumanPlayer::SendForceFeedback>(shake));
    EXPECT_EQ(player->GetCallsReceived(5), 1u);
    EXPECT_EQ(static_cast<UDPDriver*>(mServer->GetNetDriver())->GetSystemSendCount(), sent);

    // Leaving: the server's world stays the server's.
    mClient->Disconnect(2);
    mClient->Update(0.01f);
    mClient->Update(0.01f);
    EXPECT_EQ(mClient->GetState(), ClientState::kDisconnected);
    EXPECT_NE(mServer->GetWorld(), nullptr);
    EXPECT_FALSE(IsServerNetworking());
    EXPECT_FALSE(::IsSharedWorld());
    EXPECT_NE(mClient->mRole, ClientImpl::kSharedWorldRole);
}

TEST_F(ClientAndServer, ClientOfAnotherMachineGetsItsOwnWorldAndAReplicaPlayer) {
    Start(false);
    ASSERT_TRUE(RunUntilConnected());
    EXPECT_TRUE(Passed(ClientState::kChallenge));
    EXPECT_TRUE(mClient->IsRemoteServer());
    EXPECT_NE(mClient->GetWorld(), mServer->GetWorld());
    EXPECT_FALSE(::IsSharedWorld());

    HumanPlayer* master = mServer->GetPlayer(mClient->GetPlayerId());
    HumanPlayer* local = ObjectCast<HumanPlayer>(mClient->GetLocalPlayer());
    ASSERT_NE(master, nullptr);
    ASSERT_NE(local, nullptr);
    EXPECT_NE(master, local);
    EXPECT_EQ(local->GetPlayerId(), master->GetPlayerId());
    EXPECT_STREQ(local->GetPlayerName().CStr(), master->GetPlayerName().CStr());
    EXPECT_TRUE(local->IsLocal());
    EXPECT_FALSE(master->IsLocal());

    // The level's game rules were made on the server and came over as a
    // replica of their own.
    SmartPtr<Object> rules = mServer->GetWorld()->GetRegionMgr()->GetGameRules();
    ASSERT_TRUE(rules);
    ASSERT_NE(mClient->GetGameRules(), nullptr);
    EXPECT_NE(static_cast<Object*>(mClient->GetGameRules()), rules.Get());
    EXPECT_EQ(mClient->GetGameRules()->GetType(), rules->GetType());
}

// The arrived player is announced to the input manager, the client renders
// through its world's camera, and the world's cinematic events tell it which
// cinematic plays.
TEST_F(ClientAndServer, ArrivedPlayerTakesTheInputTheCameraAndTheCinematicEvents) {
    SmartPtr<PlayerReadyInput> input = NewObject<PlayerReadyInput>(NullInputMgr::GetTypeDesc());
    Start(false, SmartPtr<InputMgr>(input));
    ASSERT_TRUE(RunUntilConnected());
    EXPECT_EQ(input->mReady, std::vector<int32>{mClient->GetPlayerId()});
    RegionMgrImpl* region = ObjectCast<RegionMgrImpl>(mClient->GetWorld()->GetRegionMgr());
    ASSERT_NE(region, nullptr);
    ASSERT_NE(region->GetDefaultCamera(), nullptr);
    EXPECT_EQ(mClient->GetCamera(), region->GetDefaultCamera());

    SmartPtr<Object> made = region->CreateEntityHandle(EntityCreateArgs(Cinematic::GetTypeDesc()));
    Cinematic* cinematic = ObjectCast<Cinematic>(made.Get());
    ASSERT_NE(cinematic, nullptr);
    EventScheduler* events = mClient->GetWorld()->GetEventScheduler();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(mClient->GetPlayingCinematic(), nullptr);
    events->Broadcast(made->GetSelf(), Symbol("/CinematicPlay"), cinematic);
    EXPECT_EQ(mClient->GetPlayingCinematic(), cinematic);
    events->Broadcast(made->GetSelf(), Symbol("/CinematicStop"), cinematic);
    EXPECT_EQ(mClient->GetPlayingCinematic(), nullptr);

    // Subscribed again while the world plays one: it is taken, but counts as
    // playing only once it starts again; the old subscriptions are gone.
    region->SetPlayingCinematic(made->GetSelf());
    mClient->SubscribeCinematicEvents();
    EXPECT_EQ(mClient->GetPlayingCinematic(), nullptr);
    events->Broadcast(made->GetSelf(), Symbol("/CinematicPlay"), cinematic);
    EXPECT_EQ(mClient->GetPlayingCinematic(), cinematic);

    // A reload of the client's properties remakes the subscriptions the same
    // way: the playing flag reads false until the cinematic starts again.
    ByteBuffer saved;
    ByteArrayWriter writer;
    writer.Begin(saved);
    mClient->SerializeProperties(writer);
    writer.End();
    ByteArrayReader reader;
    reader.SetBuffer(saved);
    mClient->SerializeProperties(reader);
    EXPECT_EQ(mClient->GetPlayingCinematic(), nullptr) << "subscriptions were not remade after the reload";
    events->Broadcast(made->GetSelf(), Symbol("/CinematicPlay"), cinematic);
    EXPECT_EQ(mClient->GetPlayingCinematic(), cinematic);
}

// The client's net driver opens with room for the matching session's peers.
TEST_F(ClientAndServer, DriverSlotsFollowTheMatchingSession) {
    struct Case {
        const char* name;
        bool session;
        bool joinable;
        uint32 slots;
    } const cases[] = {
        {"no session", false, false, 0},
        {"a joinable session", true, true, 32},
        {"a closed session", true, false, 16},
    };
    for (const Case& c : cases) {
        ScriptedMatching matching;
        matching.mHasSession = c.session;
        matching.mSession.allowJoin = c.joinable;
        EXPECT_EQ(ClientConnectionSlots(matching), c.slots) << c.name;
        OnlineServicesScope online(nullptr, &matching);
        SmartPtr<ClientImpl> client = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
        ASSERT_TRUE(client->Init(ClientInitArgs()));
        client->Connect(String("127.0.0.1:9"), false);
        ASSERT_NE(client->GetNetDriver(), nullptr) << c.name;
        EXPECT_EQ(static_cast<NetDriverImpl*>(client->GetNetDriver())->GetConnectionSlots(), c.slots) << c.name;
    }
}

// A keyboard driven by a script reaches the local player's game actions in a
// running client; the run recorded into a file and played back from it
// hands the player the same actions in the same order.
struct ClientActionSeen {
    InputAction action;
    float value;
    bool operator==(const ClientActionSeen& o) const { return action == o.action && value == o.value; }
};

class ClientRecordedInput : public ClientAndServer {
protected:
    static constexpr uint32 kSpaceKey = 57;
    static constexpr uint32 kAKey = 30;

    // One run: the manager over a virtual keyboard, the client connected,
    // then the script (none when playing back) and the game actions the
    // client handed its local player, in order.
    std::vector<ClientActionSeen> Run(const SmartPtr<InputRecorder>& manager, bool script) {
        // The keyboard outlives the manager, which the caller releases.
        mKeyboards.push_back(std::make_unique<VirtualInputPlatform>(0, false));
        VirtualInputPlatform& keyboard = *mKeyboards.back();
        manager->SetPlatform(&keyboard);
        mStates.clear();
        SmartPtr<KeyBindings> bindings = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
        manager->SetKeyBindings(bindings);
        static int sWindow = 0;
        EXPECT_TRUE(manager->Init(&sWindow));
        manager->SetActionBinding(kActionJump, String("KEY_SPACE"));
        manager->SetActionBinding(kActionAttack, String("KEY_A"));
        std::vector<ClientActionSeen> seen;
        Start(true, SmartPtr<InputMgr>(manager));
        if (HasFatalFailure()) return seen;
        SmartPtr<InputFilter> play = NewObject<InputFilter>(InputFilter::GetTypeDesc());
        play->SetAllowed(kActionJump, true);
        play->SetAllowed(kActionAttack, true);
        mClient->GetInput().mInputFilter = play;  // as the client's properties name it
        EXPECT_TRUE(RunUntilConnected());
        EXPECT_NE(mClient->GetLocalPlayer(), nullptr);
        const KeyStateTable& keys = mClient->GetInput().GetKeyStates();
        for (int32 frame = 0; frame < 400; ++frame) {
            if (script) {
                switch (frame) {
                    case 5: keyboard.PressKey(kSpaceKey); break;
                    case 9: keyboard.ReleaseKey(kSpaceKey); break;
                    case 12: keyboard.PressKey(kAKey); break;
                    case 14: keyboard.PressKey(kSpaceKey); break;
                    case 20: keyboard.ReleaseKey(kAKey), keyboard.ReleaseKey(kSpaceKey); break;
                    default: break;
                }
            }
            mServer->Update(0.01f);
            mClient->Update(0.01f);
            for (InputAction action : {kActionJump, kActionAttack})
                if (keys.GetFramesHeld(action) == 0 && keys.GetKind(action) != 0)
                    seen.push_back({action, keys.GetValue(action)});
        }
        manager->SetRecorderMode(kRecorderStop);
        mClient->Disconnect(2);
        mClient->Update(0.01f);
        TearDown();
        manager->Shutdown();
        return seen;
    }

    std::vector<std::unique_ptr<VirtualInputPlatform>> mKeyboards;
};

TEST_F(ClientRecordedInput, ScriptedKeysReachThePlayerAndReplayToTheSameActions) {
    TempFolder folder;
    const String file = folder.Str("client.inr");
    const std::vector<ClientActionSeen> recorded = Run(CreateInputRecorder(file, kRecorderRecord), true);
    const std::vector<ClientActionSeen> expected = {
        {kActionJump, 1.0f}, {kActionJump, 0.0f}, {kActionAttack, 1.0f}, {kActionJump, 1.0f},
        {kActionJump, 0.0f}, {kActionAttack, 0.0f}};
    ASSERT_EQ(recorded.size(), expected.size());
    for (const ClientActionSeen& e : expected)
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), e), recorded.end()) << e.action << " " << e.value;

    SmartPtr<InputRecord> record = NewObject<InputRecord>(InputRecord::GetTypeDesc());
    String error;
    ASSERT_TRUE(LoadInputRecordingFile(file, record->mRecords, error)) << error.CStr();
    record->SetState(kResourceLoaded);
    const std::vector<ClientActionSeen> replayed = Run(CreateInputRecorderForPlayback(record, kRecorderPlay), false);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_TRUE(replayed[i] == recorded[i]) << i << ": played " << replayed[i].action << " " << replayed[i].value
                                                << ", recorded " << recorded[i].action << " " << recorded[i].value;
}

}  // namespace
