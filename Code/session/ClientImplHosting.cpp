// The client as its view components see it (ClientHost): the answers come
// from the session's own state; services this client does not have yet (the
// overlays, the editor, the text console, selection views, profiles) answer
// as absent.
#include "Base/Log.h"
#include "cinematics/Cinematic.h"
#include "world/GameRules.h"
#include "input/InputMgr.h"
#include "session/ClientImpl.h"
#include "session/ClientInput.h"
#include "session/ClientRender.h"
#include "session/ClientView.h"
#include "session/HumanPlayer.h"
#include "sound/SoundSys.h"
#include "types/ObjectRole.h"
#include "ui/Localization.h"
#include "world/Context.h"
#include "world/GameRules.h"

GameRules* ClientImpl::GetGameRules() const {
    const RegionMgr* region = GetRegionMgr();
    return region ? ObjectCast<GameRules>(region->GetGameRules().Get()) : nullptr;
}

Camera* ClientImpl::GetCamera() const {
    if (Camera* kept = mCamera.Get()) return kept;
    const RegionMgr* region = GetRegionMgr();
    return region ? region->GetDefaultCamera() : nullptr;
}

Player* ClientImpl::GetLocalPlayer() const { return mLocalPlayer.Get(); }
InputMgr* ClientImpl::GetInputMgr() const { return mInputMgr.Get(); }
OverlayMgr* ClientImpl::GetOverlayMgr() const { return mOverlayMgr; }
SoundSys* ClientImpl::GetSoundSys() const { return mSound.Get(); }
void ClientImpl::ReleaseSoundSys() { mSound.Reset(); }
EditorClient* ClientImpl::GetEditorClient() const { return nullptr; }

bool ClientImpl::IsShutDown() const { return mShuttingDown; }
bool ClientImpl::IsNetReplicated() const { return IsServerNetworking() && !IsSharedWorld(); }
bool ClientImpl::IsLevelMigrating() const { return IsStandby(); }
bool ClientImpl::IsHoldingWorldView() const { return false; }
Cinematic* ClientImpl::GetPlayingCinematic() const {
    return mCinematicPlaying ? ObjectCast<Cinematic>(mCinematic.Get()) : nullptr;
}
float ClientImpl::GetLastDeltaTime() const { return mLastDeltaTime; }
bool ClientImpl::IsBootVideoPlaying() const { return false; }
bool ClientImpl::IsLoadingMovieActive() const { return false; }
bool ClientImpl::GetLevelFarDistance(float&) const { return false; }
bool ClientImpl::GetZoneBounds(Vector&, Vector&) const { return false; }
void ClientImpl::OpenPendingRequest() {}
void ClientImpl::DropPendingRequest() {}

void ClientImpl::SetErrorText(const String& text) {
    mErrorText = text;
    mDisconnectError = true;
    gLogSys.Print(kLogInfo, "Client: %s", text.CStr());
}

bool ClientImpl::HasSignedInUserChanged() const { return false; }
bool ClientImpl::PrepareAvatarInput(SmartPtr<InputFilter>&, SmartPtr<ToolMenu>&) { return false; }
void ClientImpl::StopAvatarForCinematic() {}
void ClientImpl::UpdateLocalPlayerInput(float, const KeyStateTable&, bool) {}
void ClientImpl::UpdateConsole(float) {}
bool ClientImpl::IsWorldDrawDisabled() const { return false; }
void ClientImpl::DrawWorldDebug(float, const SceneView&, bool, bool) {}
void ClientImpl::DrawConsoleAndMessages(uint32) {}
bool ClientImpl::GetControllerPostFx(SmartPtr<Object>&, SmartPtr<Object>&) const { return false; }
void ClientImpl::CopyLevelViewData(SceneView&) const {}
void ClientImpl::ExecuteToolCommand(ToolMenuCommand&, bool) {}
SmartPtr<Object> ClientImpl::GetCurrentSelectionView() const { return SmartPtr<Object>(); }
void ClientImpl::HandLevelInfoToHeldObject() {}

void ClientImpl::RelinkObjectIfPending(Object& object) {
    RegionMgr* region = GetRegionMgr();
    if (region && object.mNamedRefCount != 0) region->RelinkObject(object.GetSelf(), false);
}

String ClientImpl::GetHeldObjectScope() const { return String(); }
bool ClientImpl::GetProfileController(int32&) const { return false; }
bool ClientImpl::IsProfileCameraInverted() const { return false; }
bool ClientImpl::GetViewFade(float&) const { return false; }

String ClientImpl::Translate(const char* key) const {
    String out;
    Localization::Get().Translate(String(key), out);
    return out;
}

// ---------------------------------------------------------------------------
// The components

bool ClientImpl::Render() {
    if (mShuttingDown) return false;
    return mRender->Render(*this, mViewComponent->GetViewFlags(), nullptr);
}

void ClientImpl::OnInputEvent(const InputEvent& event) { mInputComponent->FilterInputEvent(*this, event); }
void ClientImpl::OnShadingSettingChanged() { mViewComponent->OnShadingSettingChanged(); }
void ClientImpl::OnWireframeChanged() { mViewComponent->OnWireframeChanged(*this); }

// ---------------------------------------------------------------------------
// What the frame, the matching service and the sound system ask of the
// client, carried out by its view components.

void ClientImpl::SetClientSize(int32 width, int32 height) { mViewComponent->SetViewSize(*this, width, height); }
void ClientImpl::AcceptInvite(bool automatic, int32 controller) { mInputComponent->AcceptInvite(*this, automatic, controller); }
void ClientImpl::OnInviteAnswer(int32 answer) { mInputComponent->OnInviteAnswer(*this, answer); }
void ClientImpl::OnJoinInviteCompleted(bool success, const String& text) {
    mInputComponent->OnJoinInviteCompleted(*this, success, text);
}
void ClientImpl::OnAudioDeviceChanged(int32 device) { mInputComponent->OnAudioDeviceChanged(*this, device); }

// ---- SelectionView ----

void ClientImpl::SetPeerView(const SmartPtr<Object>& view) { mViewComponent->SetPeerView(view); }

bool ClientImpl::IsInEditMode() const { return mViewComponent->IsInEditMode(const_cast<ClientImpl&>(*this)); }

bool ClientImpl::WriteObjectState(const std::vector<ObjectStateRef>& objects, String& out) const {
    return mViewComponent->WriteObjectState(const_cast<ClientImpl&>(*this), objects, out);
}

void ClientImpl::ApplyObjectStates(const std::vector<ObjectState>& states, bool record) {
    mViewComponent->ApplyObjectStates(*this, states, record);
}

PortConnectionMgr* ClientImpl::GetPortConnections() const {
    return mWorld ? mWorld->GetPortConnectionMgr() : nullptr;
}

// Activation and refresh both hand the view over to the editor when it
// edits.
void ClientImpl::OnViewActivated() { mViewComponent->HandOverToEditor(*this); }
void ClientImpl::OnViewRefreshed() { mViewComponent->HandOverToEditor(*this); }
