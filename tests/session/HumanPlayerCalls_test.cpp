#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/ReplicationMgr.h"
#include "net/RpcRegistry.h"
#include "session/CameraController.h"
#include "session/HumanPlayerCalls.h"
#include "support/FileEnvironment.h"
#include "support/MemoryNetDriver.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "world/BaseAvatar.h"

namespace {

class CallsEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override { AddRecordingWorldTypes(list); }
};

[[maybe_unused]] ::testing::Environment* const gHumanPlayerCallsEnvironment = AddFileEnvironment(new CallsEnvironment);

constexpr float kHumanPlayerCallsFrame = 1.0f / 30.0f;

template <class M>
struct RecordOf;
template <class R>
struct RecordOf<void (HumanPlayer::*)(const R&)> {
    using Type = R;
};

// Sends one call with a default record from a manager to a target.
using Sender = std::function<void(ReplicationMgr&, const SmartPtr<Object>&, int32)>;
template <auto Method>
Sender SenderOf() {
    return [](ReplicationMgr& manager, const SmartPtr<Object>& target, int32 connection) {
        typename RecordOf<decltype(Method)>::Type record{};
        manager.SendRemoteCall<Method>(target, connection, 3, false, record);
    };
}

const Sender kSenders[kHumanPlayerCallCount] = {
    SenderOf<&HumanPlayer::SendMotionState>(),       SenderOf<&HumanPlayer::SendMotionAngles>(),
    SenderOf<&HumanPlayer::SendPlayerInput>(),       SenderOf<&HumanPlayer::SendControllerInput>(),
    SenderOf<&HumanPlayer::SendForceFeedback>(),     SenderOf<&HumanPlayer::ShowScreenEffect>(),
    SenderOf<&HumanPlayer::PlaySound>(),             SenderOf<&HumanPlayer::DebugDamageAvatar>(),
    SenderOf<&HumanPlayer::SetReady>(),              SenderOf<&HumanPlayer::UseGameAction>(),
    SenderOf<&HumanPlayer::ReleaseGameAction>(),     SenderOf<&HumanPlayer::BeginGameAction>(),
    SenderOf<&HumanPlayer::WallSlideLedgeAction>(),  SenderOf<&HumanPlayer::WallSlideTransition>(),
    SenderOf<&HumanPlayer::WallSlideAttach>(),       SenderOf<&HumanPlayer::WallSlideFlags>(),
    SenderOf<&HumanPlayer::ResetOwnerMotion>(),      SenderOf<&HumanPlayer::SetFinisherAnimationState>(),
    SenderOf<&HumanPlayer::SendInventoryDirection>(), SenderOf<&HumanPlayer::ReportDamage>(),
    SenderOf<&HumanPlayer::DealDamage>(),            SenderOf<&HumanPlayer::SetVoiceMuted>(),
    SenderOf<&HumanPlayer::ApplyForce>(),            SenderOf<&HumanPlayer::PerformJump>(),
    SenderOf<&HumanPlayer::PerformRootAction>(),     SenderOf<&HumanPlayer::ApplyHitRequest>(),
    SenderOf<&HumanPlayer::SyncWeaponAmmo>(),        SenderOf<&HumanPlayer::PlayWeaponAction>(),
    SenderOf<&HumanPlayer::Knockback>(),             SenderOf<&HumanPlayer::RequestConstantActions>(),
    SenderOf<&HumanPlayer::AddPotentialActions>(),   SenderOf<&HumanPlayer::SendInventoryRequest>(),
};

// A server and a client manager over an in-memory wire, one client, the
// server's sender check installed; the server holds two players, one of
// them this client's.
class PlayerCalls : public ::testing::Test {
protected:
    PlayerCalls() : mServer(mWire, "10.0.0.1:5000"), mClient(mWire, "10.0.0.2:6000") {}

    static void SetUpTestSuite() {
        RpcRegistry::Get().Clear();
        NewObject<HumanPlayer>(HumanPlayer::GetTypeDesc())->RegisterPorts();
        RpcRegistry::Get().AssignIds();
    }
    static void TearDownTestSuite() { RpcRegistry::Get().Clear(); }

    void SetUp() override {
        ConnectMemoryPair(mServer, mClient, "10.0.0.1:5000", kHumanPlayerCallsFrame, mToServer, mToClient);
        ASSERT_GE(mToClient, 0);

        mServerMgr = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
        mServerMgr->mRole = 1;
        mServerMgr->Init(&mServer, true);
        mServerMgr->AddConnection(mToClient);
        mServerMgr->SetOwnerFilter(&AcceptsRemoteCallFrom);
        mClientMgr = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
        mClientMgr->Init(&mClient, true);
        mClientMgr->SetHostConnection(mToServer);
        mClientMgr->AddReplicaEventSubscriber(kReplicaAdded, [this](const ReplicaEvent& e) {
            mReplicas.push_back(e.object);
        });

        mMine = MakeMaster(mToClient);
        mTheirs = MakeMaster(mToClient + 100);
        Run(4);
        ASSERT_EQ(mReplicas.size(), 2u);
    }
    void TearDown() override { mReplicas.clear(); }

    SmartPtr<HumanPlayer> MakeMaster(int32 clientConnection) {
        SmartPtr<HumanPlayer> player = NewObject<HumanPlayer>(HumanPlayer::GetTypeDesc());
        player->mRole = 1;
        player->SetConnection(clientConnection, WeakPtr<ReplicationMgr>(mServerMgr));
        mServerMgr->StartReplicating(player, 0);
        return player;
    }
    HumanPlayer* ReplicaOf(const SmartPtr<HumanPlayer>& master) {
        const ConnectionObjectEntry* entry = mServerMgr->FindConnectionEntry(master.Get(), mToClient);
        const ReplicaEntry* replica = entry ? mClientMgr->FindReplicaById(entry->id) : nullptr;
        return replica ? ObjectCast<HumanPlayer>(replica->replica.Get()) : nullptr;
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            mServerMgr->Update(kHumanPlayerCallsFrame);
            mServer.Update(kHumanPlayerCallsFrame);
            mClient.Update(kHumanPlayerCallsFrame);
            mClientMgr->Update(kHumanPlayerCallsFrame);
        }
    }

    MemoryWire mWire;
    MemoryNetDriver mServer, mClient;
    int32 mToServer = -1, mToClient = -1;
    SmartPtr<ReplicationMgr> mServerMgr, mClientMgr;
    SmartPtr<HumanPlayer> mMine, mTheirs;
    std::vector<SmartPtr<Object>> mReplicas;
};

TEST_F(PlayerCalls, EachCallRunsOnlyOnTheSideItsSenderRuleAllows) {
    HumanPlayer* myReplica = ReplicaOf(mMine);
    HumanPlayer* theirReplica = ReplicaOf(mTheirs);
    ASSERT_NE(myReplica, nullptr);
    ASSERT_NE(theirReplica, nullptr);
    const SmartPtr<Object> myReplicaHandle = myReplica->GetSelf().Lock();
    const SmartPtr<Object> theirReplicaHandle = theirReplica->GetSelf().Lock();

    // Calls that must act for the sender's own avatar, and the debugging
    // aid that only the host's own machine may use, are refused here: the
    // player has no avatar and the client is remote.
    const std::vector<int32> refusedAnyway = {8, 10, 11, 21, 26};
    for (int32 call = 1; call <= kHumanPlayerCallCount; ++call) {
        const HumanPlayerCallInfo& info = kHumanPlayerCalls[call - 1];
        SCOPED_TRACE(std::to_string(call) + " " + info.name);
        const bool up = info.sender == CallSender::kUp || info.sender == CallSender::kRelayed ||
                        info.sender == CallSender::kEitherWay;
        const bool down = info.sender == CallSender::kDown || info.sender == CallSender::kEitherWay ||
                          info.sender == CallSender::kRelayed;
        const bool refused = std::find(refusedAnyway.begin(), refusedAnyway.end(), call) != refusedAnyway.end();

        kSenders[call - 1](*mClientMgr, myReplicaHandle, mToServer);
        kSenders[call - 1](*mClientMgr, theirReplicaHandle, mToServer);
        kSenders[call - 1](*mServerMgr, mMine, mToClient);
        Run(3);
        EXPECT_EQ(mMine->GetCallsReceived(call), (up && !refused) ? 1u : 0u) << "from the player's own client";
        EXPECT_EQ(mTheirs->GetCallsReceived(call), 0u) << "from another player's client";
        EXPECT_EQ(myReplica->GetCallsReceived(call), (down && !refused) ? 1u : 0u) << "from the server";
        EXPECT_EQ(theirReplica->GetCallsReceived(call), 0u);
    }
}

TEST_F(PlayerCalls, ReadyAndVoiceRequestsChangeTheMaster) {
    HumanPlayer* myReplica = ReplicaOf(mMine);
    ASSERT_NE(myReplica, nullptr);
    myReplica->SetupLocalPlayer(SmartPtr<Object>(), mToServer, WeakPtr<ReplicationMgr>(mClientMgr));
    myReplica->SetPlayerIsReady(true);
    Run(3);
    EXPECT_TRUE(mMine->IsReady());
    EXPECT_EQ(mMine->GetCallsReceived(9), 1u);
}

// ---- direct receipt, relays ---------------------------------------------------

class PlayerRelay : public RecordingWorldFixture {
protected:
    SmartPtr<HumanPlayer> AddPlayer(bool localControl) {
        SmartPtr<Object> made = mRegion->CreateObjectHandle(ObjectCreateArgs(HumanPlayer::GetTypeDesc()));
        SmartPtr<HumanPlayer> player = HandleCast<HumanPlayer>(made);
        SmartPtr<BaseAvatar> avatar = Spawn<BaseAvatar>();
        avatar->SetLocalControl(localControl);
        player->AssignAvatar(WeakPtr<Object>(avatar), false);
        mAvatars.push_back(avatar);
        return player;
    }
    std::vector<SmartPtr<BaseAvatar>> mAvatars;
};

TEST_F(PlayerRelay, RelayedMoveNeverReturnsToItsSender) {
    Make(2);
    SmartPtr<HumanPlayer> mover = AddPlayer(false);
    SmartPtr<HumanPlayer> other = AddPlayer(false);
    SmartPtr<HumanPlayer> hostsOwn = AddPlayer(true);  // its avatar is controlled here
    const Array<HumanPlayer*> targets = mover->CollectRelayTargets();
    ASSERT_EQ(targets.Size(), 1u);
    EXPECT_EQ(targets[0], other.Get());

    // Where the move was decided it is not played again.
    JumpArgs jump;
    hostsOwn->PerformJump(jump);
    EXPECT_EQ(mAvatars[2]->mMovesPlayed, 0);
    mover->PerformJump(jump);
    EXPECT_EQ(mAvatars[0]->mMovesPlayed, 1);
    EXPECT_EQ(mAvatars[0]->mLastMove, 24);
}

TEST_F(PlayerRelay, BindingsActOnlyForTheSendersOwnAvatar) {
    Make(2);
    SmartPtr<HumanPlayer> mine = AddPlayer(false);
    AddPlayer(false);
    GameActionBindingArgs binding;
    binding.mAvatar = WeakPtr<Object>(mAvatars[1]);
    mine->UseGameAction(binding);
    EXPECT_EQ(mine->GetCallsReceived(10), 0u);
    EXPECT_EQ(mAvatars[1]->mMovesPlayed, 0);
    binding.mAvatar = WeakPtr<Object>(mAvatars[0]);
    mine->UseGameAction(binding);
    EXPECT_EQ(mine->GetCallsReceived(10), 1u);
    EXPECT_EQ(mAvatars[0]->mLastMove, 10);
}

TEST_F(PlayerRelay, ForceFeedbackNeedsAnAvatar) {
    Make(2);
    SmartPtr<Object> made = mRegion->CreateObjectHandle(ObjectCreateArgs(HumanPlayer::GetTypeDesc()));
    SmartPtr<HumanPlayer> bare = HandleCast<HumanPlayer>(made);
    ForceFeedbackArgs shake;
    bare->SendForceFeedback(shake);
    // Counted as received, but nothing reaches a camera controller without
    // an avatar to shake.
    EXPECT_EQ(bare->GetCallsReceived(5), 1u);
}

}  // namespace
