#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/ContextAction.h"
#include "game/GameActions.h"
#include "input/InputMgr.h"
#include "net/VoiceMgr.h"
#include "session/CameraController.h"
#include "session/ClientEventChannel.h"
#include "session/HumanPlayerCalls.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "types/ObjectRole.h"
#include "ui/HudStatus.h"
#include "world/BaseAvatar.h"
#include "world/Camera.h"

namespace {

// A camera controller that counts the shakes it is given.
class CountingController : public NullCameraController {
    NS_DECLARE_CLASS(CountingController, NullCameraController)
public:
    CountingController() = default;
    void OnForceFeedback(const ForceFeedbackEvent&) override { ++mShakes; }
    int mShakes = 0;
};

}  // namespace

inline ObjectType* CountingController::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<CountingController, false>("/Tests/Session/", "CountingController",
                                                                     &NullCameraController::GetTypeDesc);
}

namespace {

class PlayerEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(CountingController::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gPlayerWorldEnvironment = AddFileEnvironment(new PlayerEnvironment);

class DeadAvatar : public BaseAvatar {
public:
    bool IsDeadType() const override { return true; }
};

// A server world (side 2) with one human player in it.
class PlayerInWorld : public RecordingWorldFixture {
protected:
    void SetUp() override {
        RecordingWorldFixture::SetUp();
        Make(2);
        SmartPtr<Object> made = mRegion->CreateObjectHandle(ObjectCreateArgs(HumanPlayer::GetTypeDesc()));
        mPlayer = HandleCast<HumanPlayer>(made);
        ASSERT_TRUE(mPlayer);
    }
    void TearDown() override {
        SetServerNetworking(false);
        mPlayer.Reset();
        RecordingWorldFixture::TearDown();
    }
    SmartPtr<BaseAvatar> Avatar(Symbol faction = Symbol()) {
        SmartPtr<BaseAvatar> avatar = Spawn<BaseAvatar>();
        avatar->SetFaction(faction);
        return avatar;
    }
    SmartPtr<HumanPlayer> mPlayer;
};

TEST_F(PlayerInWorld, HudStatusIsMadeOnce) {
    HudStatus* first = mPlayer->GetHudStatus();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mPlayer->GetHudStatus(), first);
    SmartPtr<HumanPlayer> outside = NewObject<HumanPlayer>(HumanPlayer::GetTypeDesc());
    EXPECT_EQ(outside->GetHudStatus(), nullptr) << "no world, no HUD status";
}

TEST_F(PlayerInWorld, NewAvatarFactionAndLifeState) {
    SmartPtr<BaseAvatar> first = Avatar(Symbol("Rebels"));
    mPlayer->ControlAvatar(WeakPtr<Object>(first), false);
    EXPECT_EQ(mPlayer->GetLifeState(), kPlayerAlive);
    EXPECT_EQ(first->GetPlayer(), mPlayer.Get());

    SmartPtr<BaseAvatar> plain = Avatar();
    mPlayer->AssignAvatar(WeakPtr<Object>(plain), false);
    EXPECT_EQ(plain->GetFaction(), Symbol("Rebels")) << "an avatar without faction takes the old one's";
    EXPECT_EQ(first->GetPlayer(), nullptr) << "the old avatar is let go";

    SmartPtr<BaseAvatar> own = Avatar(Symbol("Guards"));
    mPlayer->AssignAvatar(WeakPtr<Object>(own), false);
    EXPECT_EQ(own->GetFaction(), Symbol("Guards"));

    mPlayer->ResetLifeState();
    SmartPtr<DeadAvatar> corpse = NewObject<DeadAvatar>(BaseAvatar::GetTypeDesc());
    mPlayer->ControlAvatar(WeakPtr<Object>(corpse), false);
    EXPECT_EQ(mPlayer->GetLifeState(), kPlayerDead) << "a dead-kind avatar does not bring the player back";
}

TEST_F(PlayerInWorld, AvatarArrivalOnAReplicaResetsTheHudOncePerAvatar) {
    SetServerNetworking(true);
    mPlayer->OnAddedToRegion();  // binds the callback with networking on
    HudStatus* status = mPlayer->GetHudStatus();
    ASSERT_NE(status, nullptr);
    const uint32 before = status->GetResetCount();
    SmartPtr<BaseAvatar> avatar = Avatar();
    mPlayer->AssignAvatar(WeakPtr<Object>(avatar), false);
    mPlayer->AssignAvatar(WeakPtr<Object>(avatar), false);  // the same avatar: no change
    EXPECT_EQ(status->GetResetCount(), before + 1);
    mPlayer->AssignAvatar(WeakPtr<Object>(), false);  // to none: no arrival
    EXPECT_EQ(status->GetResetCount(), before + 1);
}

TEST_F(PlayerInWorld, SpectatingTurnsTheViewWithInvertedAxes) {
    CameraControllerBase* controller = mPlayer->GetCameraController();
    ASSERT_NE(controller, nullptr);
    PlayerInputState input;
    input.mLookX = 1.0f;
    input.mLookY = 1.0f;
    input.mInvertX = true;
    input.mInvertY = true;
    mPlayer->UpdateControl(0.1f, input);
    mPlayer->UpdateControl(0.1f, input);
    float heading = 0, pitch = 0, bank = 0;
    controller->GetViewAngles(heading, pitch, bank);
    EXPECT_FLOAT_EQ(heading, -2.0f);
    EXPECT_FLOAT_EQ(pitch, -1.2f);
}

TEST_F(PlayerInWorld, FlyCameraPitchStaysWithinLimits) {
    SmartPtr<BaseAvatar> avatar = Avatar();
    mPlayer->AssignAvatar(WeakPtr<Object>(avatar), false);
    SmartPtr<ClientEventChannel> channel = NewObject<ClientEventChannel>(ClientEventChannel::GetTypeDesc());
    mPlayer->SetupLocalPlayer(channel, 0, WeakPtr<ReplicationMgr>());
    EXPECT_EQ(channel->GetFireCount(), 1u) << "set up with an avatar: the client hears of it";
    Camera* camera = mPlayer->GetCamera().Get();
    ASSERT_NE(camera, nullptr);
    mPlayer->ToggleFlyCamera();
    PlayerInputState input;
    input.mLookY = 50.0f;
    for (int i = 0; i < 4; ++i) mPlayer->UpdateControl(0.5f, input);
    // Facing straight up or down at most: forward's height never passes sin(89).
    EXPECT_LE(std::fabs(camera->GetForward().y), std::sin(89.0f * 3.14159265f / 180.0f) + 1e-4f);
    EXPECT_GT(std::fabs(camera->GetForward().y), 0.9f);
    const Vector start = camera->GetPosition();
    input.mLookY = 0.0f;
    input.mMove = Vector(0, 0, 1, 0);
    for (int i = 0; i < 4; ++i) mPlayer->UpdateControl(0.5f, input);
    EXPECT_NEAR((camera->GetPosition() - start).Length(), 12.0f, 1e-3f) << "6 units a second for 2 seconds";
}

}  // namespace

namespace {

TEST_F(PlayerInWorld, ShakesReachOnlyPlayersWithAnAvatar) {
    // In the server world the player has no client connection: nothing.
    mPlayer->CreateCameraController(CountingController::GetTypeDesc());
    SmartPtr<BaseAvatar> first = Avatar();
    mPlayer->AssignAvatar(WeakPtr<Object>(first), false);
    BroadcastForceFeedback(*mWorld, ForceFeedbackEvent(1.0f, 5.0f, ST_RUMBLE));
    EXPECT_EQ(ObjectCast<CountingController>(mPlayer->GetCameraController())->mShakes, 0);

    Make(1);  // a client world
    SmartPtr<HumanPlayer> players[2];
    for (SmartPtr<HumanPlayer>& player : players) {
        player = HandleCast<HumanPlayer>(mRegion->CreateObjectHandle(ObjectCreateArgs(HumanPlayer::GetTypeDesc())));
        player->CreateCameraController(CountingController::GetTypeDesc());
    }
    auto* withAvatar = ObjectCast<CountingController>(players[0]->GetCameraController());
    auto* without = ObjectCast<CountingController>(players[1]->GetCameraController());
    ASSERT_NE(withAvatar, nullptr);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(withAvatar->GetOwner(), players[0].Get()) << "a new controller is bound to its player";
    SmartPtr<BaseAvatar> avatar = Avatar();
    players[0]->AssignAvatar(WeakPtr<Object>(avatar), false);
    BroadcastForceFeedback(*mWorld, ForceFeedbackEvent(1.0f, 5.0f, ST_RUMBLE));
    EXPECT_EQ(withAvatar->mShakes, 1);
    EXPECT_EQ(without->mShakes, 0);
    // The same on receipt of the remote call.
    ForceFeedbackArgs shake;
    players[1]->SendForceFeedback(shake);
    players[0]->SendForceFeedback(shake);
    EXPECT_EQ(without->mShakes, 0);
    EXPECT_EQ(withAvatar->mShakes, 2);
}

}  // namespace

namespace {

TEST_F(PlayerInWorld, MasterMakesConstantActionsAndReplicaRegistersWithItsPlayer) {
    SmartPtr<BaseAvatar> avatar = Avatar();
    ASSERT_TRUE(IsServerSide(avatar.Get()));
    SmartPtr<GameActionController> controller = NewObject<GameActionController>(GameActionController::GetTypeDesc());
    controller->mGameActionData = NewObject<GameActionData>(GameActionData::GetTypeDesc());
    controller->mConstantPotentialActionsTRes.PushBack(ContextAction::GetTypeDesc());
    controller->mConstantPotentialActionsTRes.PushBack(BaseAvatar::GetTypeDesc());  // not an action: skipped
    controller->Init(avatar);
    ASSERT_EQ(controller->GetConstantActions().Size(), 1u);
    EXPECT_TRUE(controller->HasPotentialAction(controller->GetConstantActions()[0].Get()));

    // On a client the controller registers once its avatar is its player's.
    Make(1);
    SmartPtr<HumanPlayer> player =
        HandleCast<HumanPlayer>(mRegion->CreateObjectHandle(ObjectCreateArgs(HumanPlayer::GetTypeDesc())));
    SmartPtr<BaseAvatar> replica = Avatar();
    ASSERT_FALSE(IsServerSide(replica.Get()));
    SmartPtr<GameActionController> remote = NewObject<GameActionController>(GameActionController::GetTypeDesc());
    remote->Init(replica);
    EXPECT_FALSE(remote->IsRegistered());
    player->AssignAvatar(WeakPtr<Object>(replica), false);
    replica->mTakesPlayerInput = true;
    replica->SetGameActionController(remote);
    remote->mGameActionData = NewObject<GameActionData>(GameActionData::GetTypeDesc());
    remote->Update(0.1f);
    EXPECT_TRUE(remote->IsRegistered());
}

}  // namespace

namespace {

// Remembers the channel each talker was last given.
class RecordingVoice : public NullVoiceMgr {
public:
    void SetTalkerChannels(const String& talker, int32 mask) override { mChannels[talker.CStr()] = uint16(mask); }
    bool IsTalkerMuted(const String&) const override { return true; }
    std::map<std::string, uint16> mChannels;
};

TEST_F(PlayerInWorld, VoiceChannelIsSilentWhileMuted) {
    RecordingVoice voice;
    SeamScope<VoiceMgrSeam> scope(&voice);
    SetServerNetworking(true);
    mPlayer->OnAddedToRegion();
    mPlayer->SetOnlineId(String("7656"));
    mPlayer->SetVoiceChannel(5);
    EXPECT_EQ(voice.mChannels["7656"], 0) << "muted until told otherwise";
    BoolArgs unmuted;
    unmuted.mValue = false;
    mPlayer->SetVoiceMuted(unmuted);
    EXPECT_EQ(voice.mChannels["7656"], 5);
}

}  // namespace

namespace {

TEST_F(PlayerInWorld, MasterOffersItsFinisherActionAndReplacesIt) {
    SmartPtr<BaseAvatar> avatar = Avatar();
    SmartPtr<GameActionController> controller = NewObject<GameActionController>(GameActionController::GetTypeDesc());
    controller->mRole = 1;
    controller->mGameActionData = NewObject<GameActionData>(GameActionData::GetTypeDesc());
    controller->mFinisherType = ContextAction::GetTypeDesc();
    controller->OnAddedToRegion();
    controller->Init(avatar);
    SmartPtr<Object> finisher = controller->GetFinisherAction();
    ASSERT_TRUE(finisher);
    EXPECT_TRUE(controller->HasPotentialAction(finisher.Get()));
    EXPECT_FALSE(controller->GetObjectOfInterestAction()) << "no type, no action";

    SmartPtr<Object> next = Spawn<ContextAction>();
    controller->OnFinisherActionChanged(WeakPtr<Object>(next), WeakPtr<Object>(finisher));
    EXPECT_FALSE(controller->HasPotentialAction(finisher.Get()));
    EXPECT_TRUE(controller->HasPotentialAction(next.Get()));
}

}  // namespace

namespace {

TEST_F(PlayerInWorld, LocalInputIsForwardedByItsClass) {
    InputEvent event;
    event.mType = kInputButton;
    event.mAction = 34;  // JUMP: always
    event.mData = 1.0f;
    EXPECT_FALSE(mPlayer->HandleInput(event)) << "not the local player";
    mPlayer->MakeLocal();
    EXPECT_FALSE(mPlayer->HandleInput(event)) << "no avatar";
    SmartPtr<BaseAvatar> avatar = Avatar();
    mPlayer->AssignAvatar(WeakPtr<Object>(avatar), false);
    struct Case {
        InputAction action;
        float value;
        bool used;
    };
    const Case cases[] = {
        {34, 1.0f, true},    // JUMP, press
        {34, -1.0f, true},   // JUMP, release
        {103, 1.0f, true},   // RELOAD, press
        {103, 0.0f, false},  // RELOAD, nothing to send
        {0, 1.0f, false},    // a movement axis: never
    };
    for (const Case& c : cases) {
        event.mAction = c.action;
        event.mData = c.value;
        EXPECT_EQ(mPlayer->HandleInput(event), c.used) << c.action << " " << c.value;
    }
    mPlayer->ToggleFlyCamera();
    event.mAction = 34;
    EXPECT_FALSE(mPlayer->HandleInput(event)) << "the fly camera keeps input from the avatar";
}

}  // namespace

namespace {

class RumbleRecorder : public NullInputMgr {
public:
    void SetVibration(float low, float high, float seconds) override {
        mLow = low;
        mHigh = high;
        mSeconds = seconds;
    }
    float mLow = 0, mHigh = 0, mSeconds = 0;
};

TEST_F(PlayerInWorld, ForceFeedbackReachesTheWorldsInputDevices) {
    mPlayer->PlayForceFeedback(0.2f, 0.8f, 1.5f);  // no input manager: nothing
    SmartPtr<RumbleRecorder> input = NewObject<RumbleRecorder>(NullInputMgr::GetTypeDesc());
    mWorld->SetInputMgr(WeakPtr<InputMgr>(input));
    mPlayer->PlayForceFeedback(0.2f, 0.8f, 1.5f);
    EXPECT_FLOAT_EQ(input->mLow, 0.2f);
    EXPECT_FLOAT_EQ(input->mHigh, 0.8f);
    EXPECT_FLOAT_EQ(input->mSeconds, 1.5f);
}

}  // namespace
