#include <gtest/gtest.h>

#include <cmath>

#include "input/InputFilter.h"
#include "input/KeyBindings.h"
#include "net/VoiceMgr.h"
#include "session/ClientInput.h"
#include "support/FakeClientHost.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/ScriptedOnlineServices.h"
#include "support/WorldRegistry.h"

namespace {

// The pause-menu command the tool menus would register.
class PauseMenuCommand : public ToolMenuCommand {
    NS_DECLARE_CLASS(PauseMenuCommand, ToolMenuCommand)
};

// A command that also runs on release.
class ReleaseCommand : public ToolMenuCommand {
    NS_DECLARE_CLASS(ReleaseCommand, ToolMenuCommand)
public:
    bool HasReleaseEvent() const override { return true; }
};

}  // namespace

inline ObjectType* PauseMenuCommand::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<PauseMenuCommand, false>("/NE/Editor/ToolMenus/Commands/",
                                                                   "CmdShowPauseMenu", &ToolMenuCommand::GetTypeDesc);
}
inline ObjectType* ReleaseCommand::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ReleaseCommand, false>("/NE/Editor/ToolMenus/Commands/", "TestRelease",
                                                                 &ToolMenuCommand::GetTypeDesc);
}

namespace {

class InputEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(PauseMenuCommand::GetTypeDesc());
        list.AddType(ReleaseCommand::GetTypeDesc());
    }
};
[[maybe_unused]] ::testing::Environment* const gClientInputEnvironment = AddFileEnvironment(new InputEnvironment);

// A local player that takes the actions it is told to.
class InputPlayer : public Player {
public:
    const String& GetOnlineId() const override { return mId; }
    bool IsInPrivateSlot() const override { return false; }
    void RequestHit(ObjectType*, const WeakPtr<Object>&, const Vector&) override {}
    bool HandleInput(const InputEvent& event) override {
        mEvents.push_back(event.mAction);
        return event.mAction == mConsumes;
    }
    String mId;
    InputAction mConsumes = -1;
    std::vector<InputAction> mEvents;
};

class CountingVoice : public NullVoiceMgr {
public:
    void StartCapture() override { ++mStarts; }
    void StopCapture() override { ++mStops; }
    int32 mStarts = 0;
    int32 mStops = 0;
};

InputAction Action(const char* name) {
    InputAction action = kActionNotMapped;
    EXPECT_TRUE(FindInputAction(String(name), action)) << name;
    return action;
}

InputEvent Event(const char* name, float value = 1.0f, int32 device = -1, uint8 modifiers = 0) {
    InputEvent event;
    event.mType = kInputButton;
    event.mAction = Action(name);
    event.mData = value;
    event.mDeviceId = device;
    event.mModifiers = modifiers;
    return event;
}

template <class T>
SmartPtr<T> New() {
    return NewObject<T>(T::GetTypeDesc());
}

class ClientInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPlayer = NewObject<InputPlayer>(Player::GetTypeDesc());
        mCinematic = NewObject<FakeCinematic>(Cinematic::GetTypeDesc());
        mHost.mPlayer = mPlayer.Get();
        mHost.mGraphics = &mGraphics;
        mHost.mInput = &mInputMgr;
        mHost.mOverlays = &mOverlays;
        mInput.mInputFilter = New<InputFilter>();
        mInput.mCinematicInputFilter = New<InputFilter>();
        mInput.mEditorInputFilter = New<InputFilter>();
        mInput.mSkippableVideoInputFilter = New<InputFilter>();
        mInput.mEditorInputCommands = New<ToolMenu>();
        mInput.mCinematicInputCommands = New<ToolMenu>();
        mInput.mGameInputCommands = New<ToolMenu>();
    }
    const SetupRecordingInput::Setup& LastSetup() const { return mInputMgr.mSetups.back(); }

    FakeClientHost mHost;
    FakeGraphicsSys mGraphics;
    FakeOverlayMgr mOverlays;
    SetupRecordingInput mInputMgr;
    SmartPtr<InputPlayer> mPlayer;
    SmartPtr<FakeCinematic> mCinematic;
    ClientInput mInput;
};

// ---- routing ----

TEST_F(ClientInputTest, ActionNumbersOfTheRoutedActions) {
    EXPECT_EQ(Action("PRESS_START"), 16);
    EXPECT_EQ(Action("RESET_INPUT_STATE"), 62);
    EXPECT_EQ(Action("TOOLMENU_INPUT"), 120);
    EXPECT_EQ(Action("SHOW_PAUSE_MENU"), 121);
    EXPECT_EQ(Action("JUST_X"), 129);
    EXPECT_EQ(Action("PUSH_TO_TALK"), 139);
    EXPECT_EQ(Action("CYCLE_POWER_PREV"), KeyStateTable::kActionCount - 1);
}

TEST_F(ClientInputTest, GameplayEventsReachThePlayerThenTheCinematic) {
    mInput.TakeInputForCinematic(mHost, mCinematic);
    mPlayer->mConsumes = Action("JUMP");
    EXPECT_TRUE(mInput.HandleInputEvent(mHost, Event("JUMP")));
    EXPECT_TRUE(mCinematic->mEvents.empty()) << "the player used it";

    EXPECT_TRUE(mInput.HandleInputEvent(mHost, Event("ATTACK")));
    EXPECT_EQ(mCinematic->mEvents, std::vector<InputAction>{Action("ATTACK")});

    EXPECT_FALSE(mInput.HandleInputEvent(mHost, Event("ATTACK", 1.0f, -1, kModifierCtrl)))
        << "a modified event is not the cinematic's";
    EXPECT_EQ(mCinematic->mEvents.size(), 1u);

    mCinematic->mConsumes = false;
    EXPECT_FALSE(mInput.HandleInputEvent(mHost, Event("ATTACK")));
}

TEST_F(ClientInputTest, GameplayInputOnlyWhenConnectedWithAWorld) {
    const ClientState states[] = {ClientState::kLoading, ClientState::kAwaitingFence, ClientState::kDisconnecting};
    for (ClientState state : states) {
        mHost.mState = state;
        EXPECT_FALSE(mInput.HandleInputEvent(mHost, Event("ATTACK"))) << GetClientStateName(state);
    }
    mHost.mState = ClientState::kConnected;
    mHost.mHasWorld = false;
    EXPECT_FALSE(mInput.HandleInputEvent(mHost, Event("ATTACK")));
    InputEvent unmapped = Event("ATTACK");
    unmapped.mAction = kActionNotMapped;
    mHost.mHasWorld = true;
    EXPECT_FALSE(mInput.HandleInputEvent(mHost, unmapped));
    EXPECT_TRUE(mPlayer->mEvents.empty());
}

TEST_F(ClientInputTest, KeyStateTableKeepsGameplayActionsAndResets) {
    mInput.HandleInputEvent(mHost, Event("MOVE_Y", -0.5f));
    mInput.HandleInputEvent(mHost, Event("CYCLE_POWER_PREV"));
    mInput.HandleInputEvent(mHost, Event("MENU_LEFT"));  // not a gameplay action
    const KeyStateTable& keys = mInput.GetKeyStates();
    EXPECT_FLOAT_EQ(keys.GetValue(Action("MOVE_Y")), -0.5f);
    EXPECT_EQ(keys.GetKind(Action("CYCLE_POWER_PREV")), kInputButton);
    EXPECT_FALSE(keys.IsClear());

    mHost.mState = ClientState::kLoading;
    EXPECT_FALSE(mInput.HandleInputEvent(mHost, Event("RESET_INPUT_STATE")));
    EXPECT_FALSE(keys.IsClear()) << "ignored outside play";
    mHost.mState = ClientState::kConnected;
    EXPECT_TRUE(mInput.HandleInputEvent(mHost, Event("RESET_INPUT_STATE")));
    EXPECT_TRUE(keys.IsClear());
    EXPECT_TRUE(mPlayer->mEvents.size() == 3u) << "the reset does not reach the player";
}

TEST_F(ClientInputTest, ControllerFilterDropsForeignControllers) {
    mHost.mHasProfile = true;
    mHost.mProfileController = 1;
    const struct {
        const char* action;
        int32 device;
        bool reaches;
    } cases[] = {
        {"ATTACK", 2, false}, {"ATTACK", 1, true}, {"ATTACK", -1, true}, {"PRESS_START", 2, true},
    };
    for (const auto& c : cases) {
        mPlayer->mEvents.clear();
        mInput.FilterInputEvent(mHost, Event(c.action, 1.0f, c.device));
        EXPECT_EQ(mPlayer->mEvents.size(), c.reaches ? 1u : 0u) << c.action << " from " << c.device;
    }
    mHost.mProfileController = -1;
    mPlayer->mEvents.clear();
    mInput.FilterInputEvent(mHost, Event("ATTACK", 1.0f, 3));
    EXPECT_EQ(mPlayer->mEvents.size(), 1u) << "a profile on any controller";
}

TEST_F(ClientInputTest, AnyInputSkipsTheBootVideoOnceLoadingIsFarEnough) {
    mHost.mBootVideo = true;
    mHost.mHasProfile = true;
    mHost.mProfileController = 1;
    mHost.mProgress = 0.59f;
    mInput.FilterInputEvent(mHost, Event("ATTACK"));
    EXPECT_EQ(mGraphics.mVideoStops, 0);
    mHost.mProgress = 0.6f;
    mInput.FilterInputEvent(mHost, Event("ATTACK", 1.0f, 2));  // dropped, still skips
    EXPECT_EQ(mGraphics.mVideoStops, 1);
}

TEST_F(ClientInputTest, SkippableVideoStopsOnlyOnItsPressedKey) {
    mGraphics.mVideoPlaying = true;
    mGraphics.mVideoSkippable = true;
    EXPECT_FALSE(mInput.HandleInputEvent(mHost, Event("JUST_X", 0.0f)));
    EXPECT_FALSE(mInput.HandleInputEvent(mHost, Event("ATTACK")));
    EXPECT_EQ(mGraphics.mVideoStops, 0);
    EXPECT_FALSE(mInput.HandleInputEvent(mHost, Event("JUST_X")));
    EXPECT_EQ(mGraphics.mVideoStops, 1);
    EXPECT_TRUE(mPlayer->mEvents.empty()) << "no gameplay while a video plays";
    mGraphics.mVideoSkippable = false;
    mInput.HandleInputEvent(mHost, Event("JUST_X"));
    EXPECT_EQ(mGraphics.mVideoStops, 1);
}

// ---- menus, tool commands and voice ----

TEST_F(ClientInputTest, PauseMenuOpensOnPressWhenAllowed) {
    EXPECT_FALSE(mInput.HandleMenuInput(mHost, Event("SHOW_PAUSE_MENU", 0.0f))) << "a release is not consumed";
    EXPECT_TRUE(mInput.HandleMenuInput(mHost, Event("SHOW_PAUSE_MENU")));
    ASSERT_EQ(mHost.mCommands.size(), 1u);
    EXPECT_EQ(mHost.mCommands[0].first, PauseMenuCommand::GetTypeDesc());
    EXPECT_TRUE(mHost.mCommands[0].second);

    // Without game rules a cinematic holding the input forbids it; rules decide
    // for themselves.
    mInput.TakeInputForCinematic(mHost, mCinematic);
    EXPECT_FALSE(mInput.HandleMenuInput(mHost, Event("SHOW_PAUSE_MENU")));
    FakeGameRules rules;
    mHost.mRules = &rules;
    EXPECT_TRUE(mInput.HandleMenuInput(mHost, Event("SHOW_PAUSE_MENU")));
    rules.mAllowPause = false;
    EXPECT_FALSE(mInput.HandleMenuInput(mHost, Event("SHOW_PAUSE_MENU")));
    EXPECT_EQ(mHost.mCommands.size(), 2u);
    EXPECT_FALSE(mInput.HandleMenuInput(mHost, Event("SHOW_PAUSE_MENU", 1.0f, -1, kModifierAlt)));
}

TEST_F(ClientInputTest, ToolMenuEventsRunTheirCommand) {
    SmartPtr<ToolMenuCommand> plain = New<ToolMenuCommand>();
    SmartPtr<ReleaseCommand> release = New<ReleaseCommand>();
    const struct {
        ToolMenuCommand* command;
        float value;
        uint8 modifiers;
        bool runs;
    } cases[] = {
        {plain.Get(), 1.0f, 0, true},          {plain.Get(), 0.0f, 0, false},
        {release.Get(), 0.0f, 0, true},        {plain.Get(), 1.0f, kModifierShift, false},
        {nullptr, 1.0f, 0, false},
    };
    for (const auto& c : cases) {
        mHost.mCommands.clear();
        InputEvent event = Event("TOOLMENU_INPUT", c.value, -1, c.modifiers);
        if (c.command) event.mCommand = ObjectHandleCast<ToolMenuCommand>(SmartPtr<Object>(c.command->GetSelf().Lock()));
        EXPECT_TRUE(mInput.HandleInputEvent(mHost, event)) << "always consumed";
        ASSERT_EQ(mHost.mCommands.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            EXPECT_EQ(mHost.mCommands[0].first, c.command->GetType());
            EXPECT_EQ(mHost.mCommands[0].second, c.value != 0.0f);
        }
    }
    EXPECT_TRUE(mPlayer->mEvents.empty());
}

TEST_F(ClientInputTest, PushToTalkNeedsAMatchingSession) {
    CountingVoice voice;
    SeamScope<VoiceMgrSeam> voiceScope(&voice);
    ScriptedMatching matching;
    OnlineServicesScope online(nullptr, &matching);
    EXPECT_FALSE(mInput.HandleMenuInput(mHost, Event("PUSH_TO_TALK")));
    EXPECT_EQ(voice.mStarts, 0);
    matching.mHasSession = true;
    EXPECT_TRUE(mInput.HandleMenuInput(mHost, Event("PUSH_TO_TALK")));
    EXPECT_TRUE(mInput.HandleMenuInput(mHost, Event("PUSH_TO_TALK", 0.0f)));
    EXPECT_EQ(voice.mStarts, 1);
    EXPECT_EQ(voice.mStops, 1);
}

// ---- input setups ----

TEST_F(ClientInputTest, InputSetupPerSituation) {
    FakeEditorClient editor;
    mHost.mEditor = &editor;

    mInput.ApplyInputSetup(mHost);
    EXPECT_EQ(LastSetup().filter, mInput.mInputFilter.Get()) << "play";
    EXPECT_EQ(LastSetup().commands, mInput.mGameInputCommands.Get());

    editor.mEditMode = true;
    mInput.ApplyInputSetup(mHost);
    EXPECT_EQ(LastSetup().filter, mInput.mEditorInputFilter.Get()) << "editing";
    EXPECT_EQ(LastSetup().commands, mInput.mEditorInputCommands.Get());

    editor.mEditMode = false;
    mHost.mHasAvatar = true;
    mHost.mAvatarFilter = New<InputFilter>();
    mInput.ApplyInputSetup(mHost);
    EXPECT_EQ(LastSetup().filter, mHost.mAvatarFilter.Get()) << "the avatar's own filter";
    EXPECT_EQ(LastSetup().commands, mInput.mGameInputCommands.Get()) << "it has no commands of its own";

    mInput.TakeInputForCinematic(mHost, mCinematic);
    EXPECT_EQ(LastSetup().filter, mInput.mCinematicInputFilter.Get()) << "cinematic";
    EXPECT_EQ(LastSetup().commands, mInput.mCinematicInputCommands.Get());
    EXPECT_EQ(mHost.mAvatarStops, 1);
    const size_t count = mInputMgr.mSetups.size();
    mInput.ApplyInputSetup(mHost);
    EXPECT_EQ(mInputMgr.mSetups.size(), count) << "the cinematic keeps the input";

    mInput.ReleaseCinematicInput(mHost);
    EXPECT_EQ(LastSetup().filter, mHost.mAvatarFilter.Get());

    mHost.mPlayer = nullptr;
    mInput.ApplyInputSetup(mHost);
    EXPECT_EQ(mInputMgr.mSetups.size(), count + 1) << "no setup without a local player";
}

TEST_F(ClientInputTest, InstalledCallbackReachesTheOverlaysAndTheManager) {
    struct Overlays : FakeOverlayMgr {
        void SetSystems(InputMgr* input, const OverlayInputFilter& filter, Object*, GraphicsSys* graphics) override {
            mInput = input;
            mFilter = filter;
            mGraphics = graphics;
        }
        InputMgr* mInput = nullptr;
        GraphicsSys* mGraphics = nullptr;
        OverlayInputFilter mFilter;
    } overlays;
    mHost.mOverlays = &overlays;
    // The client's callback: an object whose member receives the events.
    struct Receiver : Object {
        void OnEvent(const InputEvent& event) { mActions.push_back(event.mAction); }
        std::vector<InputAction> mActions;
    };
    SmartPtr<Receiver> receiver = NewObject<Receiver>(nullptr);
    mInput.SetInputCallback(InputActionHandler(receiver, &Receiver::OnEvent));
    mInput.InstallInputCallback(mHost);
    ASSERT_EQ(mInputMgr.mSetups.size(), 1u);
    EXPECT_EQ(LastSetup().filter, mInput.mInputFilter.Get());
    EXPECT_EQ(overlays.mInput, &mInputMgr);
    EXPECT_EQ(overlays.mGraphics, &mGraphics);
    ASSERT_TRUE(overlays.mFilter);
    overlays.mFilter(Event("JUMP"));
    EXPECT_EQ(receiver->mActions, std::vector<InputAction>{Action("JUMP")});
    receiver = SmartPtr<Receiver>();
    overlays.mFilter(Event("JUMP"));  // the client is gone: nothing happens
}

TEST_F(ClientInputTest, CinematicFilterAndOneThatLeavesTheInput) {
    SmartPtr<FakeCinematic> watcher = NewObject<FakeCinematic>(Cinematic::GetTypeDesc());
    watcher->mTakesInput = false;
    mInput.TakeInputForCinematic(mHost, watcher);
    EXPECT_FALSE(mInput.HasCinematicInput());
    EXPECT_TRUE(mInputMgr.mSetups.empty());

    mCinematic->mFilter = New<InputFilter>();
    mInput.TakeInputForCinematic(mHost, mCinematic);
    EXPECT_TRUE(mInput.HasCinematicInput());
    EXPECT_EQ(LastSetup().filter, mCinematic->mFilter.Get());
}

TEST_F(ClientInputTest, VideosTakeTheInputAndHoldTheGame) {
    FakeGameRules rules;
    mHost.mRules = &rules;
    mGraphics.mVideoPlaying = true;
    mGraphics.mVideoPausing = true;
    mHost.mBootVideo = true;
    mInput.OnVideoStarted(mHost);
    EXPECT_EQ(LastSetup().filter, mInput.mSkippableVideoInputFilter.Get());
    EXPECT_TRUE(rules.mExternalPause);
    mHost.mBootVideo = false;
    mInput.OnVideoStarted(mHost);
    EXPECT_EQ(LastSetup().filter, mInput.mCinematicInputFilter.Get());

    rules.mPaused = true;
    mInput.OnVideoFinished(mHost);
    EXPECT_FALSE(rules.mExternalPause);
    EXPECT_FALSE(rules.mPaused);
    EXPECT_EQ(LastSetup().filter, mInput.mInputFilter.Get());
}

TEST_F(ClientInputTest, KeyBindingsFollowTheConfiguration) {
    EXPECT_STREQ(ConfigKeyBindingsName(String("/Game/Configs/Main")).CStr(), "Game_KeyBindings");
    EXPECT_STREQ(ConfigKeyBindingsName(String("/Solo")).CStr(), "Solo_KeyBindings");
    EXPECT_TRUE(ConfigKeyBindingsName(String("Game/Main")).IsEmpty());
    EXPECT_TRUE(ConfigKeyBindingsName(String("/")).IsEmpty());

    SmartPtr<KeyBindings> config = New<KeyBindings>();
    SmartPtr<KeyBindings> named = New<KeyBindings>();
    mInput.SelectKeyBindings(SmartPtr<KeyBindings>(), named);
    EXPECT_FALSE(mInput.mKeyBindings) << "nothing without the configuration's";
    mInput.SelectKeyBindings(config, SmartPtr<KeyBindings>());
    EXPECT_EQ(mInput.mKeyBindings.Get(), config.Get());
    mInput.mKeyBindings = SmartPtr<KeyBindings>();
    mInput.SelectKeyBindings(config, named);
    EXPECT_EQ(mInput.mKeyBindings.Get(), named.Get());
    mInput.SelectKeyBindings(New<KeyBindings>(), SmartPtr<KeyBindings>());
    EXPECT_EQ(mInput.mKeyBindings.Get(), named.Get()) << "already of that type";
}

TEST_F(ClientInputTest, ActionKeyLabelsOnlyForNamedActions) {
    String label;
    EXPECT_TRUE(mInput.GetActionKeyLabel(mHost, String("JUMP"), label));
    EXPECT_STREQ(label.CStr(), ("key-" + std::to_string(Action("JUMP"))).c_str());
    EXPECT_FALSE(mInput.GetActionKeyLabel(mHost, String("NO_SUCH_ACTION"), label));
    mHost.mInput = nullptr;
    EXPECT_FALSE(mInput.GetActionKeyLabel(mHost, String("JUMP"), label));
}

// ---- sound ----

TEST(ClientSoundMix, LevelFromTheVolumeFactor) {
    EXPECT_FLOAT_EQ(SoundMixLevel(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(SoundMixLevel(0.0f), -47.0f);
    EXPECT_NEAR(SoundMixLevel(0.5f), 1.0f - std::sqrt(48.0f), 1e-4f);
}

TEST_F(ClientInputTest, SoundMixFollowsFadeAndLoadingScreen) {
    FakeSoundSys sound;
    mHost.mSound = &sound;
    mHost.mHasFade = true;
    mHost.mFade = -0.5f;
    mOverlays.mHasVolumeFactor = true;
    mOverlays.mVolumeFactor = 0.5f;
    mInput.UpdateSoundMix(mHost);
    ASSERT_EQ(sound.mLevels.size(), 1u);
    EXPECT_NEAR(sound.mLevels[0], SoundMixLevel(0.25f), 1e-5f);

    mInput.TakeInputForCinematic(mHost, mCinematic);
    mInput.UpdateSoundMix(mHost);
    EXPECT_EQ(sound.mLevels.size(), 1u) << "left alone under a cinematic";
}

TEST_F(ClientInputTest, AudioDeviceChangesAreShownAndAFailureDropsTheSound) {
    FakeSoundSys sound;
    mHost.mSound = &sound;
    mInput.OnAudioDeviceChanged(mHost, 2);
    EXPECT_EQ(mHost.mSound, &sound);
    mInput.OnAudioDeviceChanged(mHost, -1);
    EXPECT_EQ(mHost.mSound, nullptr);
    EXPECT_EQ(sound.mDevices, std::vector<int32>{-1});
    EXPECT_EQ(sound.mShutdowns, 1);
    ASSERT_EQ(mOverlays.mBoxes.size(), 2u);
    EXPECT_EQ(mOverlays.mBoxes[0].text, "T:Menu/AudioDevice_Changed");
    EXPECT_EQ(mOverlays.mBoxes[1].text, "T:Menu/AudioDevice_Error");
    EXPECT_EQ(mOverlays.mBoxes[1].kind, 0);
    mInput.UpdateSoundMix(mHost);  // no sound system left: nothing to do
}

// ---- invites ----

// Records the invite steps; ending and leaving complete when the test says.
class InviteMatching : public ScriptedMatching {
public:
    int32 GetState() const override { return mState; }
    void JoinInvitedSession() override { mSteps.push_back("join invited"); }
    void ResetLobby() override { mSteps.push_back("reset lobby"); }
    void EndSession(OnlineCallback callback, void* context) override {
        mSteps.push_back("end");
        mPending = {callback, context};
    }
    void LeaveSession(OnlineCallback callback, void* context) override {
        mSteps.push_back("leave");
        mPending = {callback, context};
    }
    void JoinSession(Object* session, Object* invite, bool fromInvite) override {
        mSteps.push_back(fromInvite && session && invite ? "join stored" : "join ?");
    }
    void Complete() {
        auto pending = mPending;
        mPending = {nullptr, nullptr};
        if (pending.first) pending.first(pending.second, 1);
    }

    int32 mState = 0;
    std::vector<std::string> mSteps;
    std::pair<OnlineCallback, void*> mPending{nullptr, nullptr};
};

class ClientInviteTest : public ClientInputTest {
protected:
    InviteMatching mMatching;
    OnlineServicesScope mOnline{nullptr, &mMatching};
    FakeGameRules mRules;
};

TEST_F(ClientInviteTest, AcceptedInviteJoinsAndCompletes) {
    mHost.mRules = &mRules;
    mRules.mPaused = true;
    mInput.AcceptInvite(mHost, false, 2);
    ASSERT_EQ(mOverlays.mBoxes.size(), 1u);
    EXPECT_EQ(mOverlays.mBoxes[0].text, "T:Menu/InviteAccept");
    EXPECT_EQ(mOverlays.mBoxes[0].kind, 1);
    EXPECT_TRUE(mInput.IsJoiningInvite());
    EXPECT_FALSE(mRules.mPaused) << "the game resumes under the popup";

    mOverlays.mAnswer(4);
    ASSERT_EQ(mOverlays.mBoxes.size(), 2u);
    EXPECT_EQ(mOverlays.mBoxes[1].text, "T:Multiplayer/JoiningSession");
    EXPECT_EQ(mOverlays.mBoxes[1].kind, 3);
    EXPECT_EQ(mMatching.mSteps, std::vector<std::string>{"join invited"});
    EXPECT_TRUE(mInput.IsJoiningInvite());

    mHost.mHasProfile = true;
    mHost.mProfileController = 2;
    mInput.OnJoinInviteCompleted(mHost, true, String());
    EXPECT_EQ(mOverlays.mCalls, std::vector<std::string>{"OnGameEvent(OnJoinInviteCompleted,2)"});
    EXPECT_FALSE(mInput.IsJoiningInvite());
    EXPECT_EQ(mHost.mPendingOpens, 1);
    EXPECT_EQ(mHost.mPendingDrops, 1);
    mInput.OnJoinInviteCompleted(mHost, true, String());
    EXPECT_EQ(mHost.mPendingDrops, 1) << "nothing without a popup";
}

TEST_F(ClientInviteTest, AutomaticInviteAndDecline) {
    mHost.mRules = &mRules;
    mInput.AcceptInvite(mHost, true, 1);
    EXPECT_EQ(mOverlays.mBoxes[0].kind, 3);
    EXPECT_EQ(mOverlays.mCalls, std::vector<std::string>{"OnGameEvent(AutoAcceptInvite,1)"});

    mRules.mExternalPause = true;
    mOverlays.mAnswer(2);
    EXPECT_FALSE(mInput.IsJoiningInvite());
    EXPECT_EQ(mMatching.mSteps, std::vector<std::string>{"reset lobby"});
    EXPECT_FALSE(mRules.mExternalPause) << "released while the service is idle";
    EXPECT_EQ(mHost.mPendingOpens, 1);

    mHost.mHasWorld = false;
    mInput.AcceptInvite(mHost, false, -1);
    EXPECT_EQ(mOverlays.mBoxes.size(), 1u) << "no invite without a world";
}

TEST_F(ClientInviteTest, FailedJoinShowsItsTextAndKeepsItWhenTheUserChanged) {
    mInput.AcceptInvite(mHost, true, -1);
    mHost.mUserChanged = true;
    mInput.OnJoinInviteCompleted(mHost, false, String("Multiplayer/SessionFull"));
    ASSERT_EQ(mOverlays.mBoxes.size(), 2u);
    EXPECT_EQ(mOverlays.mBoxes[1].text, "T:Multiplayer/SessionFull");
    EXPECT_EQ(mOverlays.mBoxes[1].kind, 0);
    EXPECT_EQ(mInput.GetInviteMessageBox(), 2);
    EXPECT_EQ(mHost.mErrorText, "Multiplayer/SessionFull");
    EXPECT_EQ(mHost.mPendingOpens, 0);
    EXPECT_FALSE(mInput.IsJoiningInvite());

    // A new invite closes the old message box.
    mInput.AcceptInvite(mHost, false, -1);
    EXPECT_EQ(mOverlays.mClosed.back(), 2);
}

TEST_F(ClientInviteTest, StoredSessionIsJoinedAfterLeavingTheCurrentOne) {
    SmartPtr<Object> session = NewObject<Object>(nullptr);
    SmartPtr<Object> invite = NewObject<Object>(nullptr);
    mMatching.mState = 8;
    mInput.JoinSessionLater(session, invite);
    EXPECT_EQ(mMatching.mSteps, std::vector<std::string>{"end"});
    mMatching.Complete();
    mMatching.Complete();
    EXPECT_EQ(mMatching.mSteps, (std::vector<std::string>{"end", "leave", "join stored"}));

    mMatching.mSteps.clear();
    mMatching.mState = 0;
    {
        ClientInput gone;
        gone.JoinSessionLater(session, invite);
    }
    EXPECT_EQ(mMatching.mSteps, std::vector<std::string>{"leave"}) << "idle: leave at once";
    mMatching.Complete();
    EXPECT_EQ(mMatching.mSteps.size(), 1u) << "a completion after the client went does nothing";
}

// ---- per-frame input ----

TEST_F(ClientInputTest, FrameInputFeedsTheManagerAndThePlayer) {
    mInput.UpdateInput(mHost, 0.02f, 0.03f, false);
    EXPECT_EQ(mInputMgr.mUpdates, std::vector<float>{0.02f});
    EXPECT_EQ(mHost.mPlayerUpdates, std::vector<float>{0.03f}) << "the raw frame time when there is one";
    mInput.UpdateInput(mHost, 0.0f, 0.04f, true);
    EXPECT_FLOAT_EQ(mInputMgr.mUpdates.back(), 0.04f) << "frozen game time still gives input time";
    mInput.UpdateInput(mHost, 0.02f, 0.0f, false);
    EXPECT_FLOAT_EQ(mHost.mPlayerUpdates.back(), 0.02f);

    mInputMgr.mRecorderMode = kRecorderPlay;
    mHost.mLoadingMovie = true;
    mInput.UpdateInput(mHost, 0.02f, 0.02f, false);
    EXPECT_FLOAT_EQ(mInputMgr.mUpdates.back(), 0.0f) << "playback waits for the loading movie";

    mGraphics.mVideoPlaying = true;
    const size_t updates = mHost.mPlayerUpdates.size();
    mInput.UpdateInput(mHost, 0.02f, 0.02f, false);
    EXPECT_EQ(mHost.mPlayerUpdates.size(), updates) << "no player input under a video";
}

TEST_F(ClientInputTest, FrameInputUnderACinematic) {
    mCinematic->mPassesInput = true;
    mInput.TakeInputForCinematic(mHost, mCinematic);
    mInput.UpdateInput(mHost, 0.02f, 0.02f, false);
    EXPECT_EQ(mHost.mPlayerCinematicUpdates.size(), 1u);
    mCinematic->mPassesInput = false;
    mInput.UpdateInput(mHost, 0.02f, 0.02f, false);
    EXPECT_EQ(mCinematic->mUpdates.size(), 1u);
    EXPECT_TRUE(mHost.mPlayerUpdates.empty());
}

TEST_F(ClientInputTest, FrameInputCopiesCameraInversionAndWatchesTheController) {
    FakeGameRules rules;
    mHost.mRules = &rules;
    mHost.mCameraInverted = true;
    mHost.mHasProfile = true;
    mHost.mProfileController = 0;
    mInput.UpdateInput(mHost, 0.02f, 0.02f, false);
    EXPECT_TRUE(mInput.GetKeyStates().IsCameraInverted());
    EXPECT_EQ(rules.mControllerLost, 0);
    mInputMgr.mActiveDevice = 1;
    mInput.UpdateInput(mHost, 0.02f, 0.02f, false);
    EXPECT_EQ(rules.mControllerLost, 1);
    mHost.mPlayer = nullptr;
    mInput.UpdateInput(mHost, 0.02f, 0.02f, false);
    EXPECT_FALSE(mInput.GetKeyStates().IsCameraInverted()) << "no player, no preference";
}

}  // namespace
