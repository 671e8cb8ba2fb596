#pragma once
// ClientHost: what the client's view components (ClientInput, ClientView,
// ClientRender) need of the client that owns them: its state, world, camera,
// local player and systems, a few flags of its connection and loading, and
// the answers of services that live above the session layer (the editor's
// selection views, the player profile). The client implements it and
// forwards to the components; tests give a fake.
//
// How the client forwards:
//   Init           ClientInput::SetInputCallback (its FilterInputEvent bound
//                  to itself), InstallInputCallback; ClientView::InitViewFlags
//                  and AddSettingListeners (its members forwarding to
//                  OnShadingSettingChanged / OnWireframeChanged)
//   Update         ClientInput::UpdateInput, UpdateSoundMix
//   Render         ClientRender::Render(host, ClientView::GetViewFlags(), target)
//   input          FilterInputEvent, HandleInputEvent, ApplyInputSetup,
//                  TakeInputForCinematic, OnVideoStarted / OnVideoFinished,
//                  SelectKeyBindings, OnAudioDeviceChanged, the invite calls
//   selection view SetPeerView, HandOverToEditor (after activation and
//                  refresh), IsInEditMode, WriteObjectState,
//                  ApplyObjectStates, SaveEditorCamera, SetViewSize
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "session/ClientStates.h"
#include "world/SessionSystems.h"

class Camera;
class Cinematic;
class Context;
class EditorClient;
class GameRules;
class GraphicsSys;
class InputFilter;
class InputMgr;
class KeyStateTable;
class KeyBindings;
class Object;
class OverlayMgr;
class Player;
class SoundSys;
class ToolMenu;
class ToolMenuCommand;
struct SceneView;

// Its systems (graphics, input, overlays, sound) are the session's list of
// world/SessionSystems.h, the same the world's Context hands out.
class ClientHost : public SessionSystems {
public:
    virtual ~ClientHost() = default;

    // ---- state and world ----
    virtual ClientState GetState() const = 0;
    virtual Context* GetWorld() const = 0;
    // The world's game rules; null without a world or rules.
    virtual GameRules* GetGameRules() const = 0;
    virtual Camera* GetCamera() const = 0;
    virtual Player* GetLocalPlayer() const = 0;

    // ---- systems (null when absent; the list is SessionSystems) ----
    // Drops the client's sound system (the output device failed).
    virtual void ReleaseSoundSys() = 0;
    virtual EditorClient* GetEditorClient() const = 0;

    // ---- connection and loading ----
    virtual bool IsShutDown() const = 0;
    virtual bool IsRemoteServer() const = 0;
    // The client replicates over the network (networking on, role not 6).
    virtual bool IsNetReplicated() const = 0;
    // The current level record says the session is migrating.
    virtual bool IsLevelMigrating() const = 0;
    // The world view is held back (a hand-over in progress).
    virtual bool IsHoldingWorldView() const = 0;
    // The playing cinematic (null when none plays).
    virtual Cinematic* GetPlayingCinematic() const = 0;
    virtual float GetLastDeltaTime() const = 0;
    // The loading progress shown to the player (0 to 1).
    virtual float GetLoadingProgress() const = 0;
    virtual bool IsBootVideoPlaying() const = 0;
    // A loading movie was requested or is shown.
    virtual bool IsLoadingMovieActive() const = 0;
    // The world's level information: its far distance; false without one.
    virtual bool GetLevelFarDistance(float& farDistance) const = 0;
    // The box around every zone of the world; false when it has none.
    virtual bool GetZoneBounds(Vector& min, Vector& max) const = 0;
    // Opens the pending open request, if any; dropping it.
    virtual void OpenPendingRequest() = 0;
    virtual void DropPendingRequest() = 0;
    // Keeps a failure text as the client's error (disconnect-error flag
    // set, pending open request dropped).
    virtual void SetErrorText(const String& text) = 0;
    // The signed-in user changed since the session started.
    virtual bool HasSignedInUserChanged() const = 0;

    // ---- the local player's input ----
    // The avatar's own input filter and commands (left null where it has
    // none); resets a running flash. False without an avatar.
    virtual bool PrepareAvatarInput(SmartPtr<InputFilter>& filter, SmartPtr<ToolMenu>& commands) = 0;
    // Stops the avatar: a cinematic controls it now.
    virtual void StopAvatarForCinematic() = 0;
    // The local player's per-frame input (its cinematic input when
    // cinematic is set).
    virtual void UpdateLocalPlayerInput(float dt, const KeyStateTable& keys, bool cinematic) = 0;
    // The text console's frame.
    virtual void UpdateConsole(float dt) = 0;

    // ---- drawing ----
    // The debug toggle that switches the world's drawing off.
    virtual bool IsWorldDrawDisabled() const = 0;
    // The world's own debug draw, and the text console and message list.
    virtual void DrawWorldDebug(float dt, const SceneView& view, bool aiDebug, bool navMesh) = 0;
    virtual void DrawConsoleAndMessages(uint32 screenHeight) = 0;
    // The local player's camera controller's post-processing and colour
    // grading; false when it has none of its own (or overrides).
    virtual bool GetControllerPostFx(SmartPtr<Object>& postFx, SmartPtr<Object>& grading) const = 0;
    // Copies the level's view data into a view record.
    virtual void CopyLevelViewData(SceneView& view) const = 0;

    // ---- services above the session ----
    // Runs a tool-menu command on the selection views' current view with
    // the display's window (pressed: press or release).
    virtual void ExecuteToolCommand(ToolMenuCommand& command, bool pressed) = 0;
    // The selection views' current view (null: none).
    virtual SmartPtr<Object> GetCurrentSelectionView() const = 0;
    // Hands the world's level information to the selection views' held
    // object (when both exist).
    virtual void HandLevelInfoToHeldObject() = 0;
    // The region manager relinks the object when references are pending.
    virtual void RelinkObjectIfPending(Object& object) = 0;
    // The scope name of the object the selection views hold (empty: none).
    virtual String GetHeldObjectScope() const = 0;
    // The current player profile's controller index; false without one.
    virtual bool GetProfileController(int32& controller) const = 0;
    // The current profile's camera-inverted preference.
    virtual bool IsProfileCameraInverted() const = 0;
    // The local player's view fade: false when no fade runs.
    virtual bool GetViewFade(float& value) const = 0;
    // Translates a text key.
    virtual String Translate(const char* key) const = 0;
};
