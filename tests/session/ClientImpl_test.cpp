// The client session against a server played by hand: an in-memory net
// driver pair, control messages written by the test, and what the client
// answers and which state it ends in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Base/Timer.h"
#include "effects/EffectsMgr.h"
#include "graphics/NullGraphicsSys.h"
#include "graphics/resources/Level.h"
#include "input/InputFilter.h"
#include "input/KeyBindings.h"
#include "net/BitStream.h"
#include "resources/LoadBatch.h"
#include "resources/LocRecords.h"
#include "session/ClientImpl.h"
#include "session/ClientInput.h"
#include "session/ClientRender.h"
#include "session/ClientSettings.h"
#include "session/ClientView.h"
#include "session/ControlMessages.h"
#include "support/FakeClientHost.h"
#include "support/FileEnvironment.h"
#include "support/MemoryNetDriver.h"
#include "support/SettingScope.h"
#include "support/WorldRegistry.h"
#include "types/Config.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/ToolMenu.h"
#include "ui/OverlayMgr.h"
#include "world/Context.h"
#include "world/Entity.h"
#include "world/NullGameRules.h"
#include "world/ObjectCreateArgs.h"

namespace {

// An entity that counts the starts of play it is told of.
class ClientPlayStarter : public Entity {
    NS_DECLARE_CLASS(ClientPlayStarter, Entity)
public:
    ClientPlayStarter() = default;
    void StartPlay() override { ++mStarts; }
    int mStarts = 0;
};

}  // namespace

inline ObjectType* ClientPlayStarter::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ClientPlayStarter, false>("/Tests/Session/", "ClientPlayStarter",
                                                                    &Entity::GetTypeDesc);
}

namespace {

// The world's classes and the menus the client's properties name.
class ClientSessionEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        list.AddType(ToolMenu::GetTypeDesc());
        list.AddType(ClientPlayStarter::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gClientImplEnvironment = AddFileEnvironment(new ClientSessionEnvironment);

constexpr const char* kServerAddress = "10.0.0.1:5000";
constexpr const char* kClientAddress = "10.0.0.2:6000";
constexpr float kFrame = 0.016f;

// A graphics system whose uploads can be held busy.
class UploadingGraphics : public NullGraphicsSys {
public:
    void GetUploadState(int32& state) const override { state = mUploadState; }
    void ReserveRenderTargetMemory() override { ++mReserved; }
    int32 mUploadState = 0;
    int32 mReserved = 0;
};

// The body of a server message of each kind, well formed.
std::vector<uint8> ServerMessage(uint32 kind) {
    BitWriter out;
    switch (kind) {
        case SMSG_CHALLENGE: WriteKindUInt16(out, SMSG_CHALLENGE, 0xBEEF); break;
        case SMSG_DISCONNECT: WriteKindReason(out, SMSG_DISCONNECT, JRR_KICKED); break;
        case SMSG_JOIN_ACCEPTED: WriteKindUInt32(out, SMSG_JOIN_ACCEPTED, 7); break;
        case SMSG_OPEN_LEVEL:
        case SMSG_LEVEL_INFO: {
            LevelStartInfo info;
            LevelSequenceOf(info) = 5;
            WriteKind(out, NetMessageKind(kind));
            info.Serialize(out);
            break;
        }
        case SMSG_SET_GAME_RULES: {
            GameRulesChange change;
            change.text = "/Rules";
            WriteKind(out, SMSG_SET_GAME_RULES);
            change.Serialize(out);
            break;
        }
        case SMSG_LEVEL_CHANGE: {
            LevelChangeSnapshot snapshot;
            WriteKind(out, SMSG_LEVEL_CHANGE);
            snapshot.Serialize(out);
            break;
        }
        case SMSG_TEXT_MESSAGE: {
            PlainLocalizedMessage text(String("Game/Hello"));
            WriteTextMessage(out, MT_GAMEPLAY, text);
            break;
        }
        case SMSG_JOIN_REJECTED: WriteKindReasonText64(out, SMSG_JOIN_REJECTED, JRR_BUILD_MISMATCH, "Server 9"); break;
        case SMSG_SHUTDOWN: WriteKindString(out, SMSG_SHUTDOWN, "127.0.0.1:4000"); break;
        default:
            WriteKind(out, NetMessageKind(kind));
            out.WriteBits(0x5A5A, 16);
            break;
    }
    const InlineArray<uint8, 1024>& bytes = out.GetBuffer();
    return std::vector<uint8>(bytes.Data(), bytes.Data() + bytes.Size());
}

// A client connected over an in-memory wire to a server the test plays.
class ClientSession : public ::testing::Test {
protected:
    void SetUp() override {
        mServer.Open(kServerAddress, 0);
        mServer.AddHandler(
            [this](const NetEvent& e) {
                if (e.size) mSent.push_back(uint32(e.data[0] >> 3));
            },
            NET_EVENT_MESSAGE, kControlChannel);
        mClient = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
        ClientInitArgs args;
        args.mGraphics = mGraphics;
        args.mInput = mInputMgr;
        ASSERT_TRUE(mClient->Init(args));
        mClient->SetDriverForTesting(
            SmartPtr<Object>(NewObject<MemoryNetDriver>(NetDriverImpl::GetTypeDesc(), mWire, kClientAddress)));
        mClient->Connect(String(kServerAddress), false);
        ASSERT_EQ(mClient->GetState(), ClientState::kContact);
        Pump();
        mToClient = mServer.FindConnection(ClientDriver().Own());
        ASSERT_GE(mToClient, 0);
        mServer.SetConnectionVerified(mToClient);
    }
    void TearDown() override {
        mClient.Reset();
        mServer.Update(0.0f);
    }


    // A new connection from a new client address.
    void Reconnect() {
        mClient->Disconnect(2);
        mClient->Update(kFrame);
        const std::string address = "10.0.1." + std::to_string(++mAddresses) + ":6000";
        mClient->SetDriverForTesting(
            SmartPtr<Object>(NewObject<MemoryNetDriver>(NetDriverImpl::GetTypeDesc(), mWire, address.c_str())));
        mClient->Connect(String(kServerAddress), false);
        Pump();
        mToClient = mServer.FindConnection(ClientDriver().Own());
        mServer.SetConnectionVerified(mToClient);
    }

    // The whole join against a level without content.
    void JoinToConnected() {
        Deliver(ServerMessage(SMSG_CHALLENGE));
        Deliver(ServerMessage(SMSG_JOIN_ACCEPTED));
        Deliver(ServerMessage(SMSG_OPEN_LEVEL));
        Pump();
        Deliver(ServerMessage(SMSG_FENCE));
    }

    MemoryNetDriver& ClientDriver() { return *static_cast<MemoryNetDriver*>(mClient->GetNetDriver()); }

    // One frame of each side.
    void Pump(float dt = kFrame) {
        mClient->Update(dt);
        mServer.Update(dt);
    }
    // The server sends a message; the client's next frame takes it.
    void Deliver(const std::vector<uint8>& bytes) {
        mServer.SendPacket(bytes.data(), uint32(bytes.size()), mToClient, kControlSendFlags, kControlChannel);
        mServer.Update(0.0f);
        Pump();
    }
    // The kinds the server received since the last call.
    std::vector<uint32> TakeSent() {
        if (NetDriver* driver = mClient->GetNetDriver()) driver->Update(0.0f);
        mServer.Update(0.0f);
        std::vector<uint32> sent;
        sent.swap(mSent);
        return sent;
    }
    static bool Has(const std::vector<uint32>& kinds, uint32 kind) {
        for (uint32 k : kinds)
            if (k == kind) return true;
        return false;
    }

    MemoryWire mWire;
    MemoryNetDriver mServer{mWire, kServerAddress};
    SmartPtr<UploadingGraphics> mGraphics;
    SmartPtr<InputMgr> mInputMgr;  // none unless a test gives one
    SmartPtr<ClientImpl> mClient;
    int32 mToClient = -1;
    int32 mAddresses = 0;
    std::vector<uint32> mSent;
};

// ---- the join ----------------------------------------------------------------

TEST_F(ClientSession, JoinsThroughTheHandshakeToTheFence) {
    EXPECT_TRUE(Has(TakeSent(), CMSG_JOIN));

    Deliver(ServerMessage(SMSG_CHALLENGE));
    EXPECT_EQ(mClient->GetState(), ClientState::kChallenge);
    EXPECT_TRUE(Has(TakeSent(), CMSG_CHALLENGE_REPLY));

    Deliver(ServerMessage(SMSG_JOIN_ACCEPTED));
    EXPECT_EQ(mClient->GetState(), ClientState::kAccepted);
    EXPECT_EQ(mClient->GetPlayerId(), 7);

    // A level without content: loaded at once, the server is told.
    Deliver(ServerMessage(SMSG_OPEN_LEVEL));
    Pump();
    EXPECT_EQ(mClient->GetState(), ClientState::kAwaitingFence);
    EXPECT_EQ(mClient->GetLevelSequence(), 5);
    EXPECT_TRUE(Has(TakeSent(), CMSG_LEVEL_LOADED));

    Deliver(ServerMessage(SMSG_FENCE));
    EXPECT_EQ(mClient->GetState(), ClientState::kConnected) << "a client of a remote server is seamless";
    EXPECT_TRUE(Has(TakeSent(), CMSG_FENCE_REACHED));
    EXPECT_TRUE(mClient->IsConnected());
}

TEST_F(ClientSession, ChallengeIsAnsweredWithTheVersionTextAndItsEcho) {
    SettingScope<StringSetting, String> version(gClientMPClientVersion, String("Custom 1"));
    std::vector<uint8> reply;
    mServer.AddHandler(
        [&reply](const NetEvent& e) {
            if (e.size && uint32(e.data[0] >> 3) == CMSG_CHALLENGE_REPLY) reply.assign(e.data, e.data + e.size);
        },
        NET_EVENT_MESSAGE, kControlChannel);
    Deliver(ServerMessage(SMSG_CHALLENGE));
    TakeSent();
    ASSERT_FALSE(reply.empty());
    BitReader in;
    in.SetSource(reply.data(), uint32(reply.size()));
    uint32 kind = 0;
    uint16 challenge = 0;
    String build;
    ReadKind(in, kind);
    in.SerializeUInt16(challenge);
    SerializeText64(in, build);
    EXPECT_EQ(challenge, 0xBEEF);
    EXPECT_STREQ(build.CStr(), "Custom 1");
}

// ---- every state and every message kind ----------------------------------------

struct Cell {
    ClientState state;
    uint32 kind;
    ClientState next;
    int32 sends;  // a kind the client answers with, -1: none
};

TEST_F(ClientSession, EveryStateTakesEveryMessageKindAsItsRulesSay) {
    using S = ClientState;
    // The cells that do something; every other one changes nothing and
    // sends nothing.
    const Cell cells[] = {
        {S::kDisconnecting, SMSG_OPEN_LEVEL, S::kDisconnecting, -1},
        {S::kDisconnecting, SMSG_LEAVE, S::kDisconnected, -1},
        {S::kContact, SMSG_CHALLENGE, S::kChallenge, CMSG_CHALLENGE_REPLY},
        {S::kContact, SMSG_JOIN_REJECTED, S::kDisconnected, -1},
        {S::kContact, SMSG_JOIN_ACCEPTED, S::kAccepted, -1},
        {S::kChallenge, SMSG_DISCONNECT, S::kDisconnected, -1},
        {S::kChallenge, SMSG_JOIN_ACCEPTED, S::kAccepted, -1},
        {S::kChallenge, SMSG_OPEN_LEVEL, S::kLoading, -1},
        {S::kChallenge, SMSG_JOIN_REJECTED, S::kDisconnected, -1},
        {S::kAccepted, SMSG_LEAVE, S::kDisconnected, -1},
        {S::kAccepted, SMSG_OPEN_LEVEL, S::kLoading, -1},
        // Level info for a level the world does not hold opens it.
        {S::kAccepted, SMSG_LEVEL_INFO, S::kLoading, -1},
        {S::kLoading, SMSG_LEAVE, S::kDisconnected, -1},
        {S::kLoading, SMSG_OPEN_LEVEL, S::kLoading, -1},
        {S::kLoading, SMSG_LEVEL_CHANGE, S::kDisconnected, CMSG_LEAVE},
        {S::kAwaitingFence, SMSG_DISCONNECT, S::kDisconnected, -1},
        {S::kAwaitingFence, SMSG_OPEN_LEVEL, S::kLoading, -1},
        {S::kAwaitingFence, SMSG_FENCE, S::kConnected, CMSG_FENCE_REACHED},
        {S::kAwaitingFence, SMSG_LEVEL_CHANGE, S::kConnected, CMSG_FENCE_REACHED},
        {S::kAwaitingFence, SMSG_LEAVE, S::kDisconnected, -1},
        {S::kFinishingLoad, SMSG_LEAVE, S::kDisconnected, -1},
        {S::kFinishingLoad, SMSG_OPEN_LEVEL, S::kLoading, -1},
        {S::kFinishingLoad, SMSG_LEVEL_CHANGE, S::kFinishingLoad, -1},
        {S::kConnected, SMSG_DISCONNECT, S::kDisconnected, -1},
        {S::kConnected, SMSG_OPEN_LEVEL, S::kLoading, -1},
        {S::kConnected, SMSG_SET_GAME_RULES, S::kConnected, -1},
        {S::kConnected, SMSG_LEVEL_CHANGE, S::kConnected, -1},
        {S::kConnected, SMSG_TEXT_MESSAGE, S::kConnected, -1},
        {S::kConnected, SMSG_LEAVE, S::kDisconnected, -1},
        {S::kConnected, SMSG_SHUTDOWN, S::kNetworkChange, -1},
        {S::kNetworkChange, SMSG_LEAVE, S::kNetworkChange, -1},
    };
    for (uint32 s = 0; s < kClientStateCount; ++s) {
        for (uint32 kind = 0; kind < kControlMessageKindCount; ++kind) {
            const ClientState state = ClientState(s);
            ClientState next = state;
            int32 sends = -1;
            for (const Cell& c : cells)
                if (c.state == state && c.kind == kind) {
                    next = c.next;
                    sends = c.sends;
                }
            // The standby flag a network change sets would turn endings
            // into network changes: a disconnect clears it.
            mClient->Disconnect(0);
            mClient->SetState(state);
            TakeSent();
            const std::vector<uint8> message = ServerMessage(kind);
            mClient->HandleControlMessage(message.data(), uint32(message.size()));
            const std::vector<uint32> sent = TakeSent();
            EXPECT_EQ(mClient->GetState(), next) << GetClientStateName(state) << " kind " << kind;
            if (sends >= 0)
                EXPECT_TRUE(Has(sent, uint32(sends))) << GetClientStateName(state) << " kind " << kind;
            else
                EXPECT_TRUE(sent.empty()) << GetClientStateName(state) << " kind " << kind << " sent " << sent.size();
        }
    }
}

TEST_F(ClientSession, MessagesThatEndEarlyChangeNothing) {
    for (uint32 kind : {uint32(SMSG_CHALLENGE), uint32(SMSG_JOIN_ACCEPTED), uint32(SMSG_JOIN_REJECTED)}) {
        mClient->SetState(ClientState::kContact);
        TakeSent();
        const std::vector<uint8> whole = ServerMessage(kind);
        for (size_t size = 1; size < whole.size(); ++size) {
            mClient->HandleControlMessage(whole.data(), uint32(size));
            EXPECT_EQ(mClient->GetState(), ClientState::kContact) << "kind " << kind << ", " << size << " bytes";
        }
        EXPECT_TRUE(TakeSent().empty());
    }
}

TEST_F(ClientSession, LevelChangeSnapshotIsAnsweredAndTheFenceComesAgain) {
    JoinToConnected();
    ASSERT_EQ(mClient->GetState(), ClientState::kConnected);
    TakeSent();

    Deliver(ServerMessage(SMSG_LEVEL_CHANGE));
    Pump();
    EXPECT_TRUE(Has(TakeSent(), CMSG_LEVEL_CHANGE_READY));
    EXPECT_EQ(mClient->GetState(), ClientState::kAwaitingFence) << "the local player is set up again";
    Deliver(ServerMessage(SMSG_FENCE));
    EXPECT_EQ(mClient->GetState(), ClientState::kConnected);
    EXPECT_TRUE(Has(TakeSent(), CMSG_FENCE_REACHED));
}

// Counts how often the world's effects are all ended.
class ClientSettleEffects : public NullEffectsMgr {
public:
    void RemoveAllEffects() override { ++mRemoveAll; }
    int mRemoveAll = 0;
};

// After the level is loaded, the server's level state is the join's tail,
// not a change of level: the client keeps waiting for the fence, retires the
// placeholders of its own load, tells the server that the level is restored
// and only then goes on to the fence.
TEST_F(ClientSession, LevelStateAfterTheLoadRetiresPlaceholdersAndIsAnsweredBeforeTheFence) {
    Deliver(ServerMessage(SMSG_CHALLENGE));
    Deliver(ServerMessage(SMSG_JOIN_ACCEPTED));
    Deliver(ServerMessage(SMSG_OPEN_LEVEL));
    Pump();
    ASSERT_EQ(mClient->GetState(), ClientState::kAwaitingFence);
    EXPECT_TRUE(mClient->IsLevelStateAwaited());
    ASSERT_NE(mClient->GetWorld(), nullptr);
    RegionMgr* region = mClient->GetWorld()->GetRegionMgr();
    // An object the client's world made itself: a placeholder.
    const SmartPtr<Object> made = region->CreateObjectHandle(ObjectCreateArgs(ToolMenu::GetTypeDesc()));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->mRole, 6);
    const WeakPtr<Object> placeholder(made);
    // An entity of the level that stays: play starts for it once settled.
    const SmartPtr<Object> starter = region->CreateEntityHandle(EntityCreateArgs(ClientPlayStarter::GetTypeDesc()));
    ASSERT_TRUE(starter);
    starter->mRole = 4;  // a replica the server keeps, not a placeholder of the load
    const uint32 objectsBefore = region->GetObjectCount();
    TakeSent();
    // Effects of the load still running: ended before the world settles.
    SmartPtr<ClientSettleEffects> effects = NewObject<ClientSettleEffects>(NullEffectsMgr::GetTypeDesc());
    mClient->GetWorld()->SetEffectsMgr(SmartPtr<EffectsMgr>(effects));

    LevelStateRecord record;
    record.state.deletedObjects.PushBack(ScopedName(String("/Door2"), Symbol()));
    BitWriter out;
    WriteKind(out, SMSG_LEVEL_STATE);
    record.Serialize(out);
    const InlineArray<uint8, 1024>& bytes = out.GetBuffer();
    Deliver(std::vector<uint8>(bytes.Data(), bytes.Data() + bytes.Size()));
    EXPECT_EQ(mClient->GetState(), ClientState::kAwaitingFence);
    EXPECT_TRUE(mClient->IsRestoringLevel());
    EXPECT_EQ(mClient->GetLevelState().state.deletedObjects.Size(), 1u);
    EXPECT_FALSE(Has(TakeSent(), CMSG_LEVEL_RESTORED)) << "the world settles first";

    std::vector<uint32> sent;
    for (int i = 0; i < 60 && mClient->IsRestoringLevel(); ++i) {
        Pump();
        for (uint32 kind : TakeSent()) sent.push_back(kind);
    }
    EXPECT_FALSE(mClient->IsRestoringLevel());
    EXPECT_TRUE(Has(sent, CMSG_LEVEL_RESTORED));
    EXPECT_EQ(placeholder.Get(), nullptr) << "the placeholder was retired";
    EXPECT_EQ(region->GetObjectCount(), objectsBefore - 1);
    EXPECT_GE(effects->mRemoveAll, 1) << "the running effects were not ended";
    ASSERT_NE(starter.Get(), nullptr) << "kept";
    EXPECT_EQ(static_cast<ClientPlayStarter*>(starter.Get())->mStarts, 1) << "play starts once for what stays";

    Deliver(ServerMessage(SMSG_FENCE));
    EXPECT_EQ(mClient->GetState(), ClientState::kConnected);
}

// A loading screen that opens only when the test says so.
class ClientSlowLoadingScreen : public NullOverlayMgr {
public:
    void OpenLoadingScreen(const OverlayOpened& opened) override {
        ++mOpens;
        mPending = opened;
    }
    bool IsLoadingScreenOpen() const override { return mPending != nullptr || mOpen; }
    void FinishOpening(const SmartPtr<Object>& movie) {
        OverlayOpened opened = std::move(mPending);
        mPending = nullptr;
        mOpen = true;
        opened(movie);
    }
    OverlayOpened mPending;
    bool mOpen = false;
    int mOpens = 0;
};

// The join's end shows the loading screen and holds the refill (and the
// CMSG_LEVEL_RESTORED it leads to) until the screen is up.
TEST_F(ClientSession, LevelJoinWaitsForTheLoadingScreen) {
    ClientSlowLoadingScreen overlays;
    mClient->SetOverlayMgr(&overlays);
    Deliver(ServerMessage(SMSG_CHALLENGE));
    Deliver(ServerMessage(SMSG_JOIN_ACCEPTED));
    Deliver(ServerMessage(SMSG_OPEN_LEVEL));
    Pump();
    ASSERT_EQ(mClient->GetState(), ClientState::kAwaitingFence);
    TakeSent();
    BitWriter out;
    WriteKind(out, SMSG_LEVEL_STATE);
    LevelStateRecord().Serialize(out);
    const InlineArray<uint8, 1024>& bytes = out.GetBuffer();
    Deliver(std::vector<uint8>(bytes.Data(), bytes.Data() + bytes.Size()));

    std::vector<uint32> sent;
    for (int i = 0; i < 60; ++i) {
        Pump();
        for (uint32 kind : TakeSent()) sent.push_back(kind);
    }
    EXPECT_EQ(overlays.mOpens, 1) << "opened once, however long it takes";
    EXPECT_TRUE(mClient->IsLevelJoinHeld());
    EXPECT_TRUE(mClient->IsRestoringLevel());
    EXPECT_FALSE(Has(sent, CMSG_LEVEL_RESTORED)) << "held while the screen opens";

    const SmartPtr<Object> movie = NewObject<ToolMenu>(ToolMenu::GetTypeDesc());
    overlays.FinishOpening(movie);
    EXPECT_FALSE(mClient->IsLevelJoinHeld());
    EXPECT_EQ(mClient->GetVignette().Get(), movie.Get());
    for (int i = 0; i < 10 && mClient->IsRestoringLevel(); ++i) {
        Pump();
        for (uint32 kind : TakeSent()) sent.push_back(kind);
    }
    EXPECT_FALSE(mClient->IsRestoringLevel());
    EXPECT_TRUE(Has(sent, CMSG_LEVEL_RESTORED));
    EXPECT_EQ(overlays.mOpens, 1) << "an open screen is not opened again";
    mClient->SetOverlayMgr(nullptr);
}

// Which objects the settling of a joined world retires, waits for or keeps.
TEST(ClientSettle, PlaceholdersAreRetiredAndReplicatedLeftoversWaitedFor) {
    using A = SettleAction;
    ObjectType* type = ToolMenu::GetTypeDesc();
    const uint16 flagsBefore = type->mTypeFlags;
    const uint16 save = ObjectType::kFlagSaveInSaveGame;
    const uint16 ephemeral = ObjectType::kFlagEphemeral;
    struct Case {
        int32 role;
        uint16 flags;
        bool liveReplica;
        SettleAction action;
    };
    const Case cases[] = {
        {6, 0, false, A::kRetire},          // made by the client's own load
        {4, ephemeral, false, A::kRetire},  // an ephemeral local object
        {4, 0, false, A::kKeep},            // the client's own copy of a level object
        {4, save, false, A::kKeep},
        {2, save, false, A::kWait},         // replicated, still to go
        {1, ephemeral, false, A::kWait},
        {2, 0, false, A::kKeep},
        {2, save, true, A::kKeep},          // a live replica is the server's to remove
        {6, ephemeral, true, A::kKeep},
    };
    SmartPtr<ToolMenu> object = NewObject<ToolMenu>(type);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.role << " flags " << c.flags << " replica " << c.liveReplica);
        type->mTypeFlags = uint16((flagsBefore & ~(save | ephemeral)) | c.flags);
        object->mRole = c.role;
        EXPECT_EQ(GetSettleAction(*object, c.liveReplica), c.action);
    }
    type->mTypeFlags = flagsBefore;
}

// ---- preloading the server's next level ------------------------------------------

TEST_F(ClientSession, GameRulesMessageStartsLoadingTheLevelAndItsRules) {
    JoinToConnected();
    ASSERT_EQ(mClient->GetState(), ClientState::kConnected);
    ObjectType* level = Level::GetTypeDesc();
    auto preload = [&](ObjectType* named, const String& rules) {
        GameRulesChange change;
        change.level = named;
        change.text = rules;
        BitWriter out;
        WriteKind(out, SMSG_SET_GAME_RULES);
        change.Serialize(out);
        const InlineArray<uint8, 1024>& bytes = out.GetBuffer();
        mClient->HandleControlMessage(bytes.Data(), uint32(bytes.Size()));
    };

    preload(level, String());
    EXPECT_EQ(mClient->GetPreloadLevel().GetType(), nullptr) << "a world without game rules preloads nothing";
    EXPECT_EQ(mClient->GetLevelLoadBatch(), nullptr);

    ASSERT_NE(mClient->GetWorld(), nullptr);
    const SmartPtr<Object> rules = mClient->GetWorld()->GetRegionMgr()->CreateObjectHandle(ObjectCreateArgs(NullGameRules::GetTypeDesc()));
    ASSERT_TRUE(rules);

    struct Case {
        String rules;
        ObjectType* entry;
    };
    const Case cases[] = {
        {String(), NullGameRules::GetTypeDesc()},  // none named: the running rules
        {String("/No/Such/Rules"), nullptr},       // unknown: the level alone
        {level->GetPath(), nullptr},               // not game rules: the level alone
    };
    for (const Case& c : cases) {
        preload(level, c.rules);
        EXPECT_EQ(mClient->GetPreloadLevel().GetType(), level) << c.rules.CStr();
        EXPECT_EQ(mClient->GetPreloadEntryType(), c.entry) << c.rules.CStr();
        ResourceLoadBatch* batch = mClient->GetLevelLoadBatch();
        ASSERT_NE(batch, nullptr) << c.rules.CStr();
        EXPECT_TRUE(batch->Contains(ScopedPath(level->GetPath(), Symbol()))) << c.rules.CStr();
        if (c.entry) EXPECT_TRUE(batch->Contains(ScopedPath(c.entry->GetPath(), Symbol()))) << c.rules.CStr();
    }
    EXPECT_EQ(mClient->GetState(), ClientState::kConnected);

    preload(nullptr, String());
    EXPECT_EQ(mClient->GetPreloadLevel().GetType(), nullptr) << "no level: the preload is dropped";
    EXPECT_EQ(mClient->GetPreloadEntryType(), nullptr);
    EXPECT_EQ(mClient->GetLevelLoadBatch(), nullptr);
}

// ---- what the player is shown -------------------------------------------------

TEST_F(ClientSession, RefusalsShowTheirTexts) {
    struct Case {
        uint32 reason;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {JRR_BUILD_MISMATCH, "Release x64", "Multiplayer/MismatchedVersionFailure (server build: Release x64)"},
        {JRR_SERVER_FULL, "", "Multiplayer/ServerFull"},
        {JRR_SERVICE_REFUSED, "", "Multiplayer/ServerUnavailable"},
        {JRR_SERVICE_REFUSED, "Online/Banned", "Online/Banned"},
        {JRR_KICKED, "", "Multiplayer/YouHaveBeenKicked"},
        {JRR_PROTOCOL, "", "Multiplayer/ProtocolFailure"},
    };
    for (const Case& c : cases) {
        mClient->SetState(ClientState::kContact);
        BitWriter out;
        WriteKindReasonText64(out, SMSG_JOIN_REJECTED, c.reason, c.text);
        const InlineArray<uint8, 1024>& bytes = out.GetBuffer();
        mClient->HandleControlMessage(bytes.Data(), uint32(bytes.Size()));
        EXPECT_EQ(mClient->GetState(), ClientState::kDisconnected);
        EXPECT_STREQ(mClient->GetErrorText().CStr(), c.shown);
    }
}

TEST_F(ClientSession, ContactGivesUpAfterTheInitialConnectTimeout) {
    SettingScope<FloatSetting, float> timeout(gClientInitialConnectTimeout, 0.5f);
    mClient->SetState(ClientState::kContact);
    EXPECT_FLOAT_EQ(mClient->GetStateTimer(), 0.5f);
    Pump(0.3f);
    EXPECT_EQ(mClient->GetState(), ClientState::kContact);
    Pump(0.3f);
    EXPECT_STREQ(mClient->GetErrorText().CStr(), "Multiplayer/ServerUnavailable");
    EXPECT_EQ(mClient->GetState(), ClientState::kDisconnected);
    EXPECT_EQ(mClient->GetNetDriver(), nullptr) << "the session's connection is closed";
}

// The time-out follows the clock, whatever the frames' deltas add up to:
// frames whose deltas leave out part of each frame (or count more than it)
// end the contact within one frame of the setting by the clock.
TEST_F(ClientSession, ContactTimeOutFiresWithinAFrameOfTheClockAtAnyFrameRate) {
    struct Case {
        double frameSeconds;  // what the clock advances per frame
        float deltaShare;     // the part of it the frame's delta reports
    };
    const Case cases[] = {{1.0 / 60.0, 0.95f}, {1.0 / 1000.0, 0.9f}, {1.0 / 30.0, 1.0f}, {0.25, 0.5f}};
    for (const Case& c : cases) {
        SettingScope<FloatSetting, float> timeout(gClientInitialConnectTimeout, 3.0f);
        FakeTimerClock clock;
        mClient->SetState(ClientState::kContact);
        double elapsed = 0.0;
        while (mClient->GetState() == ClientState::kContact && elapsed < 10.0) {
            clock.AdvanceSeconds(c.frameSeconds);
            elapsed += c.frameSeconds;
            mClient->Update(float(c.frameSeconds) * c.deltaShare);
        }
        EXPECT_EQ(mClient->GetState(), ClientState::kDisconnected) << c.frameSeconds;
        EXPECT_GE(elapsed, 3.0 - 1e-9) << c.frameSeconds;
        EXPECT_LT(elapsed, 3.0 + c.frameSeconds + 1e-9) << c.frameSeconds << " s frames fired late";
        mClient->CancelDisconnect();
    }
}

TEST_F(ClientSession, LostServerEndsTheSessionWithItsText) {
    mClient->SetState(ClientState::kConnected);
    NetEvent closed{NET_EVENT_DISCONNECTED, mClient->GetServerConnection(), nullptr, 0, 0, 0};
    mClient->OnConnectionClosed(closed);
    EXPECT_STREQ(mClient->GetErrorText().CStr(), "Multiplayer/ServerDisconnected");
    Pump();
    EXPECT_EQ(mClient->GetState(), ClientState::kDisconnected);
    EXPECT_EQ(mClient->GetServerConnection(), -1);
}

TEST_F(ClientSession, TextMessagesAreListedWithTheirKind) {
    mClient->SetState(ClientState::kConnected);
    const std::vector<uint8> message = ServerMessage(SMSG_TEXT_MESSAGE);
    mClient->HandleControlMessage(message.data(), uint32(message.size()));
    ASSERT_EQ(mClient->GetNumMessages(), 1u);
    EXPECT_STREQ(mClient->GetMessage(0).mText.CStr(), "Game/Hello");
    EXPECT_EQ(mClient->GetMessage(0).mKind, MT_GAMEPLAY);
    EXPECT_STREQ(mClient->GetMessage(5).mText.CStr(), "") << "outside the list: an empty message";
}

TEST_F(ClientSession, ShutdownTextIsKeptOnlyWhenItIsAnAddress) {
    struct Case {
        const char* text;
        const char* kept;
    };
    for (const Case& c : {Case{"127.0.0.1:4000", "127.0.0.1:4000"}, Case{"not an address", ""}, Case{"", ""}}) {
        mClient->SetState(ClientState::kConnected);
        BitWriter out;
        WriteKindString(out, SMSG_SHUTDOWN, c.text);
        const InlineArray<uint8, 1024>& bytes = out.GetBuffer();
        mClient->HandleControlMessage(bytes.Data(), uint32(bytes.Size()));
        EXPECT_EQ(mClient->GetState(), ClientState::kNetworkChange);
        EXPECT_STREQ(mClient->GetShutdownText().CStr(), c.kept);
    }
}

TEST_F(ClientSession, ShutdownWithAnAddressMovesTheSessionThere) {
    struct Case {
        const char* text;
        const char* ownServer;  // where the frame says this process's server listens
        ClientState after;
        const char* movedTo;
    };
    const Case cases[] = {
        {"10.0.0.9:5000", "", ClientState::kContact, "10.0.0.9:5000"},
        {"", "", ClientState::kDisconnected, ""},                         // no server of its own
        {"", "10.0.0.7:5000", ClientState::kContact, "10.0.0.7:5000"},  // this process's server
        {"10.0.0.9:5000", "10.0.0.7:5000", ClientState::kContact, "10.0.0.9:5000"},
    };
    for (const Case& c : cases) {
        Reconnect();
        static const char* sOwnServer = nullptr;
        sOwnServer = c.ownServer;
        mClient->SetOwnServerAddressSource([](void*) { return String(sOwnServer); }, nullptr);
        mClient->SetState(ClientState::kConnected);
        BitWriter out;
        WriteKindString(out, SMSG_SHUTDOWN, c.text);
        const InlineArray<uint8, 1024>& bytes = out.GetBuffer();
        mClient->HandleControlMessage(bytes.Data(), uint32(bytes.Size()));
        ASSERT_EQ(mClient->GetState(), ClientState::kNetworkChange);
        mClient->Update(kFrame);  // the old session's world closes
        mClient->Update(kFrame);  // then the client moves
        EXPECT_EQ(mClient->GetState(), c.after) << "\"" << c.text << "\"";
        if (c.after == ClientState::kContact) {
            EXPECT_TRUE(mClient->IsRemoteServer());
            NetAddress moved;
            moved.Parse(c.movedTo, NetAddressLookup::kNoNameLookup);
            const NetConnection* record = ClientDriver().GetConnectionRecord(mClient->GetServerConnection());
            ASSERT_NE(record, nullptr);
            EXPECT_TRUE(record->address.Equals(moved));
        }
    }
}

// ---- leaving ------------------------------------------------------------------

TEST_F(ClientSession, DisconnectWithoutWaitingEndsOnTheNextFrame) {
    struct Case {
        int32 flags;
        ClientState afterOneFrame;
    };
    for (const Case& c : {Case{2, ClientState::kDisconnected}, Case{0, ClientState::kDisconnecting}}) {
        mClient->SetState(ClientState::kConnected);
        TakeSent();
        mClient->Disconnect(c.flags);
        EXPECT_EQ(mClient->GetState(), ClientState::kDisconnecting);
        EXPECT_TRUE(Has(TakeSent(), CMSG_LEAVE));
        mClient->Update(kFrame);
        EXPECT_EQ(mClient->GetState(), c.afterOneFrame) << "flags " << c.flags;
        // A second disconnect while one runs does nothing.
        mClient->Disconnect(c.flags);
        EXPECT_TRUE(TakeSent().empty());
        Reconnect();
    }
}

TEST_F(ClientSession, ShutdownTellsTheServerOnce) {
    mClient->SetState(ClientState::kConnected);
    TakeSent();
    mClient->Shutdown();
    mClient->Shutdown();
    mServer.Update(0.0f);
    std::vector<uint32> sent;
    sent.swap(mSent);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), uint32(CMSG_LEAVE)), 1);
    EXPECT_EQ(mClient->GetState(), ClientState::kDisconnected);
}

// ---- the view components ---------------------------------------------------------

TEST_F(ClientSession, ViewFlagsFollowTheGraphicsSettingsWhileTheClientLives) {
    BoolSetting* lighting = static_cast<BoolSetting*>(FindSetting("Graphics", "Lighting"));
    ASSERT_NE(lighting, nullptr);
    const uint32 listeners = lighting->GetListenerCount();
    EXPECT_TRUE(mClient->GetView().HasViewFlags(kRenderFlagLighting));
    lighting->Set(false);
    EXPECT_FALSE(mClient->GetView().HasViewFlags(kRenderFlagLighting)) << "the setting's change reaches the client";
    mClient.Reset();
    EXPECT_EQ(lighting->GetListenerCount(), listeners - 1) << "its listener goes with it";
    lighting->Set(true);
}

// ---- heartbeats and progress -------------------------------------------------

TEST_F(ClientSession, ViewSizeReachesTheRenderTargetsOnlyWhenItHasAnArea) {
    mGraphics = NewObject<UploadingGraphics>(NullGraphicsSys::GetTypeDesc());
    ClientInitArgs args;
    args.mGraphics = mGraphics;
    SmartPtr<ClientImpl> client = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
    ASSERT_TRUE(client->Init(args));
    client->SetClientSize(0, 720);
    EXPECT_EQ(mGraphics->mReserved, 0);
    client->SetClientSize(1280, 720);
    EXPECT_EQ(mGraphics->mReserved, 1);
}

// The level editor's questions reach the client's world through its
// selection-view side: a saved state written from a world object applies
// back onto it.
TEST_F(ClientSession, LevelEditorQuestionsReachTheWorldThroughTheClient) {
    SelectionView& view = *mClient;
    SmartPtr<Object> peer = NewObject<NullGameRules>(NullGameRules::GetTypeDesc());
    view.SetPeerView(peer);
    EXPECT_EQ(mClient->GetView().GetPeerView().Get(), peer.Get());
    EXPECT_FALSE(view.IsInEditMode()) << "no editor client";

    Context* world = mClient->GetWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(view.GetPortConnections(), world->GetPortConnectionMgr());
    const SmartPtr<Entity> entity = NewObject<Entity>(Entity::GetTypeDesc());
    const SmartPtr<Object> handle = entity;
    entity->mMaxIndexLights = 5;
    String text;
    ASSERT_TRUE(view.WriteObjectState({{WeakPtr<Object>(handle), Entity::GetTypeDesc()}}, text));
    entity->mMaxIndexLights = 1;
    view.ApplyObjectStates({{WeakPtr<Object>(handle), text}}, false);
    EXPECT_EQ(entity->mMaxIndexLights, 5) << text.CStr();
}

// With game statistics on, the client reports its level's load when play
// begins and its unload when the session ends; with them off its sink keeps
// nothing.
TEST_F(ClientSession, GameStatisticsRecordTheLevelsLoadAndUnload) {
    ASSERT_NE(mClient->GetStatsSink(), nullptr);
    EXPECT_FALSE(mClient->GetStatsSink()->IsEnabled()) << "off unless asked for";
    TearDown();
    {
        SettingScope<BoolSetting, bool> stats(gClientEnableGameStats, true);
        SetUp();
    }
    const auto* recorder = dynamic_cast<const GameStatsRecorder*>(mClient->GetStatsSink());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->GetRecordCount(), 0u) << "nothing before play begins";
    JoinToConnected();
    ASSERT_EQ(mClient->GetState(), ClientState::kConnected);
    ASSERT_EQ(recorder->GetRecords(kStatLoadLevel).size(), 1u);
    ObjectType* level = mClient->GetWorld()->GetRegionMgr()->GetCurrentLevel().GetType();
    EXPECT_EQ(recorder->GetRecords(kStatLoadLevel)[0].mFirstItem, level);
    EXPECT_EQ(recorder->GetCurrentLevel(), level);
    EXPECT_GT(recorder->GetClock(), 0.0f) << "the client's frames drive the statistics clock";

    mClient->Disconnect(2);
    mClient->Update(kFrame);
    ASSERT_EQ(mClient->GetState(), ClientState::kDisconnected);
    // An UNLOAD_LEVEL closes only the visit of a level; without a signed-in
    // player nothing is uploaded and the visit is kept.
    ASSERT_EQ(recorder->GetRecords(kStatUnloadLevel).size(), level ? 1u : 0u);
    if (level) EXPECT_EQ(recorder->GetRecords(kStatUnloadLevel)[0].mFirstItem, level);
}

// The world's objects report game statistics to the world's sink, which is
// the client's: they are kept while statistics are enabled and go nowhere
// while they are off. (A client made again after a join meets a server that
// still knows its address, so each setting has its own test.)
TEST_F(ClientSession, WorldStatisticsGoNowhereWhileDisabled) {
    JoinToConnected();
    ASSERT_EQ(mClient->GetState(), ClientState::kConnected);
    GameStatsSink* sink = mClient->GetWorld()->GetStatsSink();
    EXPECT_EQ(sink, mClient->GetStatsSink());
    ASSERT_NE(sink, nullptr);
    EXPECT_FALSE(sink->IsEnabled());
    EXPECT_EQ(dynamic_cast<const GameStatsRecorder*>(sink), nullptr);
}

TEST_F(ClientSession, WorldStatisticsReachTheClientsRecorderWhenEnabled) {
    TearDown();
    {
        SettingScope<BoolSetting, bool> stats(gClientEnableGameStats, true);
        SetUp();
    }
    JoinToConnected();
    ASSERT_EQ(mClient->GetState(), ClientState::kConnected);
    GameStatsSink* sink = mClient->GetWorld()->GetStatsSink();
    ASSERT_EQ(sink, mClient->GetStatsSink());
    GameStatEvent event;
    sink->RecordEvent(kStatPickupItem, event);
    const auto* recorder = dynamic_cast<const GameStatsRecorder*>(sink);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->GetRecords(kStatLoadLevel).size(), 1u) << "the level's load";
    EXPECT_EQ(recorder->GetRecords(kStatPickupItem).size(), 1u) << "then the world's own record";
}

TEST_F(ClientSession, StoredPropertiesComeBackAndHoldTheirMenus) {
    ClientProperties& written = mClient->EditProperties();
    written.mMessageColors[MT_TCR] = Color(200, 10, 20, 255);
    written.mBootLevel = Level::GetTypeDesc();
    written.mBootVideos.PushBack(Level::GetTypeDesc());
    written.mFlashDuration = 3.5f;
    written.mMenus[0] = ToolMenu::GetTypeDesc();
    written.mMenus[6] = Level::GetTypeDesc();  // not a menu: nothing is held
    written.mStopFullScreenVideoInputCode = kActionJump;
    written.mCinematicPreviewAnimNameToEntityPairs.PushBack({Symbol("Wave"), Entity::GetTypeDesc()});
    written.mCinematicPreviewAnimNameToEntityPairs.PushBack({Symbol("Sit"), Level::GetTypeDesc()});
    PropertyTextWriter writer;
    writer.Begin();
    mClient->SerializeProperties(writer);
    writer.Finish();
    // The skip action is stored by its name, not its number.
    EXPECT_NE(std::string(writer.GetText().CStr()).find(GetInputActionName(kActionJump)), std::string::npos);

    SmartPtr<ClientImpl> read = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
    EXPECT_EQ(read->GetInput().mStopFullScreenVideoInputCode, 129) << "JUST_X until a load says otherwise";
    for (int pass = 0; pass < 2; ++pass) {  // a second load changes nothing
        PropertyTextReader reader;
        reader.Begin(writer.GetText(), PTF_LENIENT);
        read->SerializeProperties(reader);
        reader.Finish();
        const ClientProperties& got = read->GetProperties();
        EXPECT_EQ(got.mMessageColors[MT_TCR].r, 200);
        EXPECT_EQ(got.mMessageColors[MT_STATUS].r, 255) << "the others stay white";
        EXPECT_EQ(got.mBootLevel, Level::GetTypeDesc());
        ASSERT_EQ(got.mBootVideos.Size(), 1u);
        EXPECT_FLOAT_EQ(got.mFlashDuration, 3.5f);
        EXPECT_FLOAT_EQ(got.mGameFontScaleFactor, 0.5f);
        EXPECT_EQ(read->GetHeldMenu(0), ToolMenu::GetTypeDesc());
        EXPECT_EQ(read->GetHeldMenu(1), nullptr);
        EXPECT_EQ(read->GetHeldMenu(6), nullptr);
        EXPECT_EQ(got.mStopFullScreenVideoInputCode, kActionJump);
        EXPECT_EQ(read->GetInput().mStopFullScreenVideoInputCode, kActionJump) << "the input side skips videos with it";
        const Array<AnimNameToEntityPair>& pairs = read->GetPreviewPairs();
        ASSERT_EQ(pairs.Size(), 2u);
        EXPECT_EQ(pairs[0].mAnimName, Symbol("Wave"));
        EXPECT_EQ(pairs[0].mEntityType, Entity::GetTypeDesc());
        EXPECT_EQ(pairs[1].mAnimName, Symbol("Sit"));
        EXPECT_EQ(pairs[1].mEntityType, nullptr) << "only entity types are kept";
    }
}

TEST_F(ClientSession, HeartbeatsGoOutFromAcceptanceOn) {
    struct Case {
        ClientState state;
        bool beats;
    };
    for (const Case& c : {Case{ClientState::kChallenge, false}, Case{ClientState::kAccepted, true},
                          Case{ClientState::kLoading, true}, Case{ClientState::kConnected, true}}) {
        Reconnect();
        mClient->SetState(c.state);
        TakeSent();
        for (int i = 0; i < 3; ++i) Pump(1.1f);
        EXPECT_EQ(Has(TakeSent(), CMSG_HEARTBEAT), c.beats) << GetClientStateName(c.state);
    }
}

TEST_F(ClientSession, UploadWaitShowsItsProgressAndEndsWhenUploadsAreIdle) {
    mGraphics = NewObject<UploadingGraphics>(NullGraphicsSys::GetTypeDesc());
    ClientInitArgs args;
    args.mGraphics = mGraphics;
    SmartPtr<ClientImpl> client = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
    ASSERT_TRUE(client->Init(args));
    mGraphics->mUploadState = 1;
    client->SetState(ClientState::kFinishingLoad);
    client->Update(kFrame);
    EXPECT_EQ(client->GetState(), ClientState::kFinishingLoad);
    EXPECT_FLOAT_EQ(client->GetProgress(), 0.8f);
    mGraphics->mUploadState = 0;
    client->Update(kFrame);
    EXPECT_EQ(client->GetState(), ClientState::kConnected);
    EXPECT_FLOAT_EQ(client->GetProgress(), 0.0f) << "connected: no loading batch";
}

// ---- the input the client gives the input manager -------------------------------

// A named filter type.
ObjectType* ClientFilterType(const char* path) {
    ObjectType* type = ObjectTypeRegistry::Get().FindOrCreateType(String(path), InputFilter::GetTypeDesc(), 0, 0, false);
    EXPECT_NE(type, nullptr) << path;
    return type;
}

TEST(ClientInputProperties, NamedFiltersBecomeTheFiltersTheInputSideApplies) {
    ObjectType* play = ClientFilterType("/Levels/ClientFilters/Play");
    ObjectType* loading = ClientFilterType("/Levels/ClientFilters/Loading");
    ObjectType* editing = ClientFilterType("/Levels/ClientFilters/Editing");
    ASSERT_TRUE(play && loading && editing);
    SmartPtr<ClientImpl> written = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
    ClientProperties& properties = written->EditProperties();
    properties.mInputFilter = play;
    properties.mLoadingInputFilter = loading;
    properties.mGloomwrightInputFilter = editing;
    properties.mCinematicInputFilter = Level::GetTypeDesc();  // not a filter
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* editorMenu =
        registry.FindOrCreateType(String("/Levels/ClientFilters/EditorMenu"), ToolMenu::GetTypeDesc(), 0, 0, false);
    ObjectType* loadingMenu =
        registry.FindOrCreateType(String("/Levels/ClientFilters/LoadingMenu"), ToolMenu::GetTypeDesc(), 0, 0, false);
    ASSERT_TRUE(editorMenu && loadingMenu);
    properties.mMenus[0] = editorMenu;
    properties.mMenus[2] = loadingMenu;
    PropertyTextWriter writer;
    writer.Begin();
    written->SerializeProperties(writer);
    writer.Finish();

    SmartPtr<ClientImpl> read = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
    PropertyTextReader reader;
    reader.Begin(writer.GetText(), PTF_LENIENT);
    read->SerializeProperties(reader);
    reader.Finish();
    const ClientInput& input = read->GetInput();
    struct Case {
        const SmartPtr<InputFilter>& filter;
        ObjectType* type;
    };
    for (const Case& c : {Case{input.mInputFilter, play}, Case{input.mLoadingInputFilter, loading},
                          Case{input.mEditorInputFilter, editing}}) {
        ASSERT_TRUE(c.filter) << c.type->GetPath().CStr();
        EXPECT_EQ(c.filter->GetType(), c.type);
    }
    EXPECT_FALSE(input.mCinematicInputFilter) << "a type that is no filter gives none";
    EXPECT_FALSE(input.mSkippableVideoInputFilter) << "none named";
    // The menus that go with the editor's and the loading filters.
    ASSERT_TRUE(input.mEditorInputCommands);
    EXPECT_EQ(input.mEditorInputCommands->GetType(), editorMenu);
    ASSERT_TRUE(input.mLoadingInputCommands);
    EXPECT_EQ(input.mLoadingInputCommands->GetType(), loadingMenu);
    EXPECT_FALSE(input.mCinematicInputCommands) << "none named";

    // The client's first setup is the play filter.
    SmartPtr<SetupRecordingInput> manager = NewObject<SetupRecordingInput>(NullInputMgr::GetTypeDesc());
    ClientInitArgs args;
    args.mInput = manager;
    ASSERT_TRUE(read->Init(args));
    ASSERT_FALSE(manager->mSetups.empty());
    EXPECT_EQ(manager->mSetups.front().filter, input.mInputFilter.Get());
}

class ClientSessionInput : public ClientSession {
protected:
    ClientSessionInput() : mRecorder(NewObject<SetupRecordingInput>(NullInputMgr::GetTypeDesc())) {
        mInputMgr = mRecorder;
    }
    void TearDown() override {
        ReleaseGameConfig();
        ClientSession::TearDown();
    }
    SmartPtr<SetupRecordingInput> mRecorder;
};

TEST_F(ClientSessionInput, OpeningALevelPicksTheKeyBindingsAndGivesTheLoadingInput) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* configured =
        registry.FindOrCreateType(String(kConfigScope) + String("KeyBindings"), KeyBindings::GetTypeDesc(), 0, 0, false);
    ObjectType* gameBindings =
        registry.FindOrCreateType(String(kConfigScope) + String("Quest_KeyBindings"), configured, 0, 0, false);
    ObjectType* gameConfig = registry.FindOrCreateType(String("/Quest/Configs/Main"), Level::GetTypeDesc(), 0, 0, false);
    ASSERT_TRUE(configured && gameBindings && gameConfig);
    ClientInput& input = mClient->GetInput();
    input.mLoadingInputFilter = NewObject<InputFilter>(InputFilter::GetTypeDesc());
    input.mLoadingInputCommands = NewObject<ToolMenu>(ToolMenu::GetTypeDesc());
    EXPECT_FALSE(input.mKeyBindings) << "none before a level opens";

    // A game configuration whose scope has bindings of its own gives those;
    // without one the configuration's bindings are taken.
    GetGameConfigRef().SetUnresolved(gameConfig);
    for (ObjectType* expected : {gameBindings, configured}) {
        if (expected == configured) {
            ReleaseGameConfig();
            Reconnect();
        }
        mRecorder->mSetups.clear();
        JoinToConnected();
        ASSERT_TRUE(input.mKeyBindings) << expected->GetPath().CStr();
        EXPECT_EQ(input.mKeyBindings->GetType(), expected);
        bool loadingSetup = false;
        for (const SetupRecordingInput::Setup& setup : mRecorder->mSetups)
            if (setup.filter == input.mLoadingInputFilter.Get() && setup.bindings == input.mKeyBindings.Get() &&
                setup.commands == input.mLoadingInputCommands.Get())
                loadingSetup = true;
        EXPECT_TRUE(loadingSetup) << "the loading filter and commands with the level's bindings";
    }
}

}  // namespace
