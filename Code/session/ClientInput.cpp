#include "session/ClientInput.h"

#include <cmath>
#include <cstring>
#include <string>

#include "cinematics/Cinematic.h"
#include "graphics/GraphicsSys.h"
#include "input/InputFilter.h"
#include "input/InputMgr.h"
#include "net/NullOnlineServices.h"
#include "net/VoiceMgr.h"
#include "session/ClientHost.h"
#include "session/EditorClient.h"
#include "session/Player.h"
#include "sound/SoundSys.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ToolMenu.h"
#include "ui/OverlayMgr.h"
#include "world/GameRules.h"

namespace {

constexpr InputAction kActionPressStart = 16;
constexpr InputAction kActionResetInputState = 62;
constexpr InputAction kActionShowPauseMenu = 121;
constexpr InputAction kActionPushToTalk = 139;
constexpr const char* kPauseMenuCommandPath = "/NE/Editor/ToolMenus/Commands/CmdShowPauseMenu";
// Loading progress from which any input skips the boot video.
constexpr float kBootVideoSkipProgress = 0.6f;
constexpr int32 kInviteAccepted = 4;
constexpr int32 kMessageBoxOk = 0;
constexpr int32 kMessageBoxOkCancel = 1;
constexpr int32 kMessageBoxJoining = 3;
constexpr int32 kMatchingBusy = 8;
constexpr int32 kMatchingBusyToo = 9;

// The matching service's completions reach the component through a weak
// token (the context, freed here).
void LeaveThenJoin(void* context, uint32) {
    auto* token = static_cast<std::weak_ptr<ClientInput*>*>(context);
    if (std::shared_ptr<ClientInput*> input = token->lock()) (*input)->LeaveForStoredSession();
    delete token;
}
void JoinAfterLeaving(void* context, uint32) {
    auto* token = static_cast<std::weak_ptr<ClientInput*>*>(context);
    if (std::shared_ptr<ClientInput*> input = token->lock()) (*input)->JoinStoredSession();
    delete token;
}

String Decimal(const char* prefix, int32 value) { return String((std::string(prefix) + std::to_string(value)).c_str()); }

}  // namespace

// ---------------------------------------------------------------------------

void KeyStateTable::Reset() { *this = KeyStateTable(); }

void KeyStateTable::Record(const InputEvent& event) {
    if (!InRange(event.mAction)) return;
    mKinds[event.mAction] = event.mType;
    mValues[event.mAction] = event.mData;
    mFrames[event.mAction] = 0;
}

void KeyStateTable::AdvanceFrame() {
    for (int32& frames : mFrames) ++frames;
}

bool KeyStateTable::IsClear() const {
    for (InputAction action = 0; action < kActionCount; ++action)
        if (mKinds[action] != 0 || mValues[action] != 0.0f || mFrames[action] != 0) return false;
    return mFlags == 0 && mCameraInverted == 0;
}

bool IsInputPressed(const InputEvent& event) { return std::fabs(event.mData) > 1e-6f; }

float SoundMixLevel(float x) { return 1.0f - std::pow(-kSoundFloorLevel, 1.0f - x); }

String ConfigKeyBindingsName(const String& scopedName) {
    const char* text = scopedName.CStr();
    if (!text || text[0] != '/') return String();
    const char* first = text + 1;
    const char* end = std::strchr(first, '/');
    const size_t length = end ? size_t(end - first) : std::strlen(first);
    if (length == 0) return String();
    return String(std::string(first, length).c_str()) + String("_KeyBindings");
}

// ---------------------------------------------------------------------------

ClientInput::ClientInput() = default;
ClientInput::~ClientInput() = default;

void ClientInput::InstallInputCallback(ClientHost& host) {
    InputMgr* input = host.GetInputMgr();
    if (input) {
        // The client listens from the start; its filter, commands and key
        // bindings change with the situation.
        input->PushActionListener(mCallback, SmartPtr<InputFilter>());
        input->SetListenerFilter(mCallback, mInputFilter, mGameInputCommands, mKeyBindings);
    }
    if (OverlayMgr* overlays = host.GetOverlayMgr()) {
        InputActionHandler callback = mCallback;
        overlays->SetSystems(
            input,
            [callback](const InputEvent& event) { callback.Call(event); },
            host.GetSoundSys(), host.GetGraphicsSys());
    }
}

void ClientInput::FilterInputEvent(ClientHost& host, const InputEvent& event) {
    bool dropped = false;
    int32 controller = -1;
    if (event.mAction != kActionPressStart && event.mDeviceId != -1 && host.GetProfileController(controller))
        dropped = controller != -1 && controller != event.mDeviceId;
    GraphicsSys* graphics = host.GetGraphicsSys();
    if (graphics && host.IsBootVideoPlaying() && host.GetLoadingProgress() >= kBootVideoSkipProgress)
        graphics->StopVideo();
    if (!dropped) HandleInputEvent(host, event);
}

bool ClientInput::HandleInputEvent(ClientHost& host, const InputEvent& event) {
    if (event.mAction == kActionNotMapped) return false;
    if (HandleMenuInput(host, event)) return true;
    GraphicsSys* graphics = host.GetGraphicsSys();
    if (graphics && graphics->IsVideoPlaying()) {
        if (IsInputPressed(event) && event.mAction == mStopFullScreenVideoInputCode && graphics->IsVideoSkippable())
            graphics->StopVideo();
        return false;
    }
    if (!host.GetWorld() || host.GetState() != ClientState::kConnected) return false;
    if (event.mAction == kActionResetInputState) {
        mKeys.Reset();
        return true;
    }
    mKeys.Record(event);
    Player* player = host.GetLocalPlayer();
    if (player && player->HandleInput(event)) return true;
    if (event.mModifiers == 0 && mInputCinematic) return mInputCinematic->HandleInput(event, player);
    return false;
}

bool ClientInput::RunPauseMenu(ClientHost& host, const InputEvent& event) {
    if (!IsInputPressed(event)) return false;
    GameRules* rules = host.GetGameRules();
    const bool allowed = rules ? rules->AllowsPauseMenu() : !mInputCinematic;
    if (!allowed) return false;
    ObjectType* type = ObjectTypeRegistry::Get().FindType(String(kPauseMenuCommandPath));
    if (SmartPtr<ToolMenuCommand> command = CreateInstanceOf<ToolMenuCommand>(type))
        host.ExecuteToolCommand(*command, true);
    return true;
}

bool ClientInput::HandleMenuInput(ClientHost& host, const InputEvent& event) {
    if (event.mAction == kActionToolMenuInput) {
        ToolMenuCommand* command = event.mCommand.Get();
        if (command && event.mModifiers == 0 && (IsInputPressed(event) || command->HasReleaseEvent()))
            host.ExecuteToolCommand(*command, IsInputPressed(event));
        return true;
    }
    if (event.mModifiers != 0) return false;
    switch (event.mAction) {
        case kActionShowPauseMenu:
            return RunPauseMenu(host, event);
        case kActionPushToTalk:
            if (!GetMatchingService().GetSession()) return false;
            if (IsInputPressed(event))
                VoiceMgrSeam::Get().StartCapture();
            else
                VoiceMgrSeam::Get().StopCapture();
            return true;
        default:
            return false;
    }
}

void ClientInput::GiveSetup(ClientHost& host, const SmartPtr<InputFilter>& filter,
                            const SmartPtr<ToolMenu>& commands) {
    mSetup.mFilter = filter;
    mSetup.mCommands = commands;
    if (InputMgr* input = host.GetInputMgr()) input->SetListenerFilter(mCallback, filter, commands, mKeyBindings);
}

void ClientInput::ApplyInputSetup(ClientHost& host) {
    if (mInputCinematic || !host.GetLocalPlayer()) return;
    EditorClient* editor = host.GetEditorClient();
    const bool editing = editor && editor->IsInEditMode();
    SmartPtr<InputFilter> filter = editing ? mEditorInputFilter : mInputFilter;
    SmartPtr<ToolMenu> commands = editing ? mEditorInputCommands : mGameInputCommands;
    SmartPtr<InputFilter> avatarFilter;
    SmartPtr<ToolMenu> avatarCommands;
    if (host.PrepareAvatarInput(avatarFilter, avatarCommands)) {
        if (avatarFilter) filter = avatarFilter;
        if (avatarCommands) commands = avatarCommands;
    }
    GiveSetup(host, filter, commands);
}

void ClientInput::TakeInputForCinematic(ClientHost& host, const SmartPtr<Cinematic>& cinematic) {
    if (!cinematic || !cinematic->TakesPlayerInput()) return;
    mInputCinematic = cinematic;
    mCinematicInput = true;
    SmartPtr<InputFilter> filter = cinematic->GetInputFilter();
    if (!filter) filter = mCinematicInputFilter;
    if (filter) GiveSetup(host, filter, mCinematicInputCommands);
    host.StopAvatarForCinematic();
}

void ClientInput::ReleaseCinematicInput(ClientHost& host) {
    mInputCinematic = SmartPtr<Cinematic>();
    mCinematicInput = false;
    ApplyInputSetup(host);
}

void ClientInput::ApplyLoadingSetup(ClientHost& host) {
    GiveSetup(host, host.IsBootVideoPlaying() ? mSkippableVideoInputFilter : mLoadingInputFilter, SmartPtr<ToolMenu>());
}

void ClientInput::OnVideoStarted(ClientHost& host) {
    GraphicsSys* graphics = host.GetGraphicsSys();
    if (!graphics || !graphics->IsVideoPlaying()) return;
    const SmartPtr<InputFilter>& filter = host.IsBootVideoPlaying() ? mSkippableVideoInputFilter : mCinematicInputFilter;
    if (filter) GiveSetup(host, filter, mCinematicInputCommands);
    GameRules* rules = host.GetGameRules();
    if (graphics->IsVideoPausingGame() && rules) rules->SetExternalPause(true);
}

void ClientInput::OnVideoFinished(ClientHost& host) {
    if (GameRules* rules = host.GetGameRules()) {
        rules->SetExternalPause(false);
        if (rules->IsPaused()) rules->SetPaused(false);
    }
    ApplyInputSetup(host);
}

void ClientInput::SelectKeyBindings(const SmartPtr<KeyBindings>& configBindings,
                                    const SmartPtr<KeyBindings>& namedBindings) {
    if (!configBindings) return;
    if (mKeyBindings && mKeyBindings->GetType() == configBindings->GetType()) return;
    mKeyBindings = configBindings;
    if (namedBindings) mKeyBindings = namedBindings;
}

void ClientInput::ApplyKeyBindings(ClientHost& host) {
    InputMgr* input = host.GetInputMgr();
    if (input && mKeyBindings) input->SetKeyBindings(mKeyBindings);
}

bool ClientInput::GetActionKeyLabel(ClientHost& host, const String& actionName, String& out) const {
    InputMgr* input = host.GetInputMgr();
    InputAction action = kActionNotMapped;
    if (!input || !FindInputAction(actionName, action)) return false;
    input->GetActionBindingText(out, action, true, true);
    return true;
}

void ClientInput::OnAudioDeviceChanged(ClientHost& host, int32 device) {
    const char* key = "Menu/AudioDevice_Changed";
    if (device == -1) {
        key = "Menu/AudioDevice_Error";
        if (SoundSys* sound = host.GetSoundSys()) {
            sound->SetDevice(-1);
            sound->Shutdown();
        }
        host.ReleaseSoundSys();
    }
    if (OverlayMgr* overlays = host.GetOverlayMgr()) overlays->ShowMessageBox(host.Translate(key), 0, OverlayAnswer());
}

void ClientInput::UpdateSoundMix(ClientHost& host) {
    SoundSys* sound = host.GetSoundSys();
    if (mInputCinematic || !sound || !sound->HasMixer()) return;
    float x = 1.0f;
    float fade = 0.0f;
    if (host.GetViewFade(fade)) x = 1.0f - std::fabs(fade);
    float factor = 1.0f;
    OverlayMgr* overlays = host.GetOverlayMgr();
    if (overlays && overlays->GetVolumeFactor(factor)) x *= factor;
    sound->SetMasterLevel(SoundMixLevel(x));
}

void ClientInput::UpdateInput(ClientHost& host, float dt, float rawDt, bool freezeGameTime) {
    InputMgr* input = host.GetInputMgr();
    if (!input) return;
    mKeys.AdvanceFrame();

    const bool connected = host.GetWorld() && host.GetState() == ClientState::kConnected;
    const int32 mode = input->GetRecorderModeValue();
    float inputTime = freezeGameTime ? rawDt : dt;
    if ((mode == kRecorderPlay || mode == kRecorderLoop) && (!connected || host.IsLoadingMovieActive()))
        inputTime = 0.0f;
    input->Update(inputTime);
    host.UpdateConsole(dt);

    Player* player = host.GetLocalPlayer();
    mKeys.SetCameraInverted(player && host.IsProfileCameraInverted());

    int32 controller = -1;
    GameRules* rules = host.GetGameRules();
    if (rules && host.GetProfileController(controller) && controller != -1 && !input->IsDeviceActive(controller))
        rules->OnControllerLost();

    const float playerTime = rawDt != 0.0f ? rawDt : dt;
    if (player && !mInputCinematic) {
        GraphicsSys* graphics = host.GetGraphicsSys();
        if (graphics && graphics->IsVideoPlaying()) return;
        // A cinematic that plays keeps the player's controls still.
        if (connected && !host.GetPlayingCinematic()) host.UpdateLocalPlayerInput(playerTime, mKeys, false);
    } else if (mInputCinematic) {
        if (mInputCinematic->PassesInputToPlayer())
            host.UpdateLocalPlayerInput(playerTime, mKeys, true);
        else if (mInputCinematic->TakesPlayerInput())
            mInputCinematic->UpdateInput(playerTime, mKeys);
    }
}

// ---------------------------------------------------------------------------
// Invites.

void ClientInput::CloseInviteOverlays(OverlayMgr* overlays) {
    if (overlays) {
        if (mInvitePopup) overlays->CloseOverlay(mInvitePopup);
        if (mInviteMessageBox) overlays->CloseOverlay(mInviteMessageBox);
    }
    mInvitePopup = 0;
    mInviteMessageBox = 0;
}

void ClientInput::AcceptInvite(ClientHost& host, bool automatic, int32 controller) {
    if (!host.GetWorld()) return;
    OverlayMgr* overlays = host.GetOverlayMgr();
    CloseInviteOverlays(overlays);
    if (overlays) {
        std::weak_ptr<ClientInput*> token = Token();
        ClientHost* owner = &host;
        const OverlayAnswer answer = [token, owner](int32 value) {
            if (std::shared_ptr<ClientInput*> input = token.lock()) (*input)->OnInviteAnswer(*owner, value);
        };
        mInvitePopup = automatic
                           ? overlays->ShowMessageBox(host.Translate("Multiplayer/JoiningSession"), kMessageBoxJoining, answer)
                           : overlays->ShowMessageBox(host.Translate("Menu/InviteAccept"), kMessageBoxOkCancel, answer);
        if (automatic) overlays->CallFunction(mInvitePopup, "OnGameEvent", Decimal("AutoAcceptInvite,", controller));
        if (controller != -1) {
            mRememberedController = overlays->GetController();
            overlays->SetController(controller);
        }
    }
    mInviteFinished = false;
    GameRules* rules = host.GetGameRules();
    if (rules && rules->IsPaused()) rules->Resume();
}

void ClientInput::OnInviteAnswer(ClientHost& host, int32 answer) {
    if (!host.GetWorld()) return;
    OverlayMgr* overlays = host.GetOverlayMgr();
    MatchingService& matching = GetMatchingService();
    if (answer == kInviteAccepted) {
        if (overlays && mInvitePopup) overlays->CloseOverlay(mInvitePopup);
        mInvitePopup = overlays ? overlays->ShowMessageBox(host.Translate("Multiplayer/JoiningSession"),
                                                           kMessageBoxJoining, OverlayAnswer())
                                : 0;
        mInviteFinished = false;
        matching.JoinInvitedSession();
        return;
    }
    // Declined: the popup has closed itself.
    mInvitePopup = 0;
    if (overlays && mRememberedController != -1) overlays->SetController(mRememberedController);
    matching.ResetLobby();
    GameRules* rules = host.GetGameRules();
    if (rules && rules->IsExternallyPaused() && !rules->KeepsExternalPause() && matching.GetState() == 0)
        rules->SetExternalPause(false);
    host.OpenPendingRequest();
}

void ClientInput::OnJoinInviteCompleted(ClientHost& host, bool success, const String& text) {
    if (!mInvitePopup) return;
    OverlayMgr* overlays = host.GetOverlayMgr();
    if (success && overlays) {
        int32 controller = 0;
        if (!host.GetProfileController(controller)) controller = 0;
        overlays->CallFunction(mInvitePopup, "OnGameEvent", Decimal("OnJoinInviteCompleted,", controller));
    }
    if (overlays) overlays->CloseOverlay(mInvitePopup);
    mInvitePopup = 0;
    const bool failed = !success && !text.IsEmpty();
    if (failed && overlays)
        mInviteMessageBox = overlays->ShowMessageBox(host.Translate(text.CStr()), kMessageBoxOk, OverlayAnswer());
    if (failed && host.HasSignedInUserChanged())
        host.SetErrorText(text);
    else
        host.OpenPendingRequest();
    host.DropPendingRequest();
    mInviteFinished = true;
}

void ClientInput::JoinSessionLater(const SmartPtr<Object>& session, const SmartPtr<Object>& invite) {
    mStoredSession = session;
    mStoredInvite = invite;
    MatchingService& matching = GetMatchingService();
    const int32 state = matching.GetState();
    if (matching.GetSession() || state == kMatchingBusy || state == kMatchingBusyToo)
        matching.EndSession(&LeaveThenJoin, new std::weak_ptr<ClientInput*>(Token()));
    else
        LeaveForStoredSession();
}

void ClientInput::LeaveForStoredSession() {
    GetMatchingService().LeaveSession(&JoinAfterLeaving, new std::weak_ptr<ClientInput*>(Token()));
}

void ClientInput::JoinStoredSession() {
    GetMatchingService().JoinSession(mStoredSession.Get(), mStoredInvite.Get(), true);
    mStoredSession = SmartPtr<Object>();
    mStoredInvite = SmartPtr<Object>();
}
