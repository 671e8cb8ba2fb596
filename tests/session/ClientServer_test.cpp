// A client session and a server session in one test process, over UDP on
// 127.0.0.1: with the local binding on, the client is the server's own
// client and shares its world; with it off, it joins like a client of
// another machine.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/GameModule.h"
#include "graphics/resources/Level.h"
#include "net/NetAddress.h"
#include "net/NetModule.h"
#include "net/Sockets.h"
#include "net/UDPDriver.h"
#include "net/entities/NetEntitiesModule.h"
#include "session/ClientImpl.h"
#include "session/ClientSettings.h"
#include "session/HumanPlayer.h"
#include "session/HumanPlayerCalls.h"
#include "session/ServerImpl.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/ObjectRole.h"
#include "world/Context.h"
#include "world/GameRules.h"
#include "world/OpenLevelArgs.h"
#include "world/WorldFlags.h"

namespace {

// The world's classes and the net drivers the client makes by type.
class ClientServerEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddNetTypes(list);
        AddNetEntityTypes(list);
        AddNetServiceTypes(list);
        AddGameTypes(list);
    }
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
    void Start(bool localBinding) {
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
        ASSERT_TRUE(mClient->Init(ClientInitArgs()));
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

}  // namespace
