#pragma once
// ClientInput: the client as the first receiver of the player's input. The
// input manager hands every action event to the client's callback; this
// component decides whether it reaches the game (through the key-state
// table and the local player), the menus (pause menu, tool-menu commands),
// a cinematic that holds the input, or the voice chat; it picks the input
// filter, command collection and key bindings the input manager applies in
// each situation (play, level editor, cinematic, videos), follows audio
// device changes and keeps the mixer's master level in step with fades.
// The client owns one and forwards to it; the client reaches it through
// ClientHost.
#include <memory>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "Base/Callback.h"
#include "input/InputAction.h"

class Cinematic;
class Object;
struct InputEvent;
// The input manager's action handler (input/InputMgr.h).
using InputActionHandler = SmartCallback<void, const InputEvent&>;
class ClientHost;
class InputFilter;
class KeyBindings;
class OverlayMgr;
class ToolMenu;

// The gameplay part of the input state: for each of the gameplay actions
// (0 "MOVE_X" to 40 "CYCLE_POWER_PREV") the device kind and value of its
// last event and the frames since then, and the camera-inverted preference
// copied every frame from the local player's profile.
class KeyStateTable {
public:
    static constexpr InputAction kActionCount = 41;

    // Everything back to zero.
    void Reset();
    // Keeps a gameplay action's event; other actions are ignored.
    void Record(const InputEvent& event);
    // One frame passed.
    void AdvanceFrame();

    int32 GetKind(InputAction action) const { return InRange(action) ? mKinds[action] : 0; }
    float GetValue(InputAction action) const { return InRange(action) ? mValues[action] : 0.0f; }
    int32 GetFramesHeld(InputAction action) const { return InRange(action) ? mFrames[action] : 0; }
    bool IsCameraInverted() const { return mCameraInverted != 0; }
    void SetCameraInverted(bool inverted) { mCameraInverted = inverted ? 1 : 0; }
    bool IsClear() const;

private:
    static bool InRange(InputAction action) { return action >= 0 && action < kActionCount; }

    int32 mKinds[kActionCount] = {};
    float mValues[kActionCount] = {};
    int32 mFrames[kActionCount] = {};
    uint8 mFlags = 0;
    uint8 mCameraInverted = 0;
};

// An event counts as pressed when its value's magnitude exceeds 1e-6.
bool IsInputPressed(const InputEvent& event);

// The mixer's master level (decibels) for a volume factor x: 1 - 48^(1 - x).
float SoundMixLevel(float x);

// The name of the key-bindings instance of a game configuration's scoped
// name: its first path component and "_KeyBindings" ("/Game/Config" gives
// "Game_KeyBindings"); empty when the name does not begin with "/".
String ConfigKeyBindingsName(const String& scopedName);

class ClientInput {
public:
    ClientInput();
    ~ClientInput();
    ClientInput(const ClientInput&) = delete;
    ClientInput& operator=(const ClientInput&) = delete;

    // The input setup chosen last (see ApplyInputSetup and the video and
    // cinematic operations).
    struct Setup {
        SmartPtr<InputFilter> mFilter;
        SmartPtr<ToolMenu> mCommands;
    };

    // The client's input callback (its FilterInputEvent), handed to the
    // input manager with every setup.
    void SetInputCallback(const InputActionHandler& callback) { mCallback = callback; }
    // Gives the input manager its base setup and the overlays the systems.
    void InstallInputCallback(ClientHost& host);

    // The callback's body: the controller filter and the boot-video skip,
    // then HandleInputEvent.
    void FilterInputEvent(ClientHost& host, const InputEvent& event);
    bool HandleInputEvent(ClientHost& host, const InputEvent& event);
    bool HandleMenuInput(ClientHost& host, const InputEvent& event);

    // The normal setup: play or editor filter and commands, or the avatar's.
    void ApplyInputSetup(ClientHost& host);
    void TakeInputForCinematic(ClientHost& host, const SmartPtr<Cinematic>& cinematic);
    // The cinematic gives the input back; the normal setup returns.
    void ReleaseCinematicInput(ClientHost& host);
    // While a level loads: the boot video's skippable filter while it
    // plays, else the loading filter.
    void ApplyLoadingSetup(ClientHost& host);
    void OnVideoStarted(ClientHost& host);
    void OnVideoFinished(ClientHost& host);

    // Takes the configuration's key bindings unless the client already has
    // bindings of that type; a bindings instance named after the
    // configuration (ConfigKeyBindingsName, found by the caller; null when
    // none) replaces them.
    void SelectKeyBindings(const SmartPtr<KeyBindings>& configBindings, const SmartPtr<KeyBindings>& namedBindings);
    void ApplyKeyBindings(ClientHost& host);
    // The label of the key bound to a named action; false when unknown.
    bool GetActionKeyLabel(ClientHost& host, const String& actionName, String& out) const;

    void OnAudioDeviceChanged(ClientHost& host, int32 device);
    void UpdateSoundMix(ClientHost& host);

    // ---- invites (the matching service calls these) ----
    // Opens the invite popup (automatic: the joining box at once).
    void AcceptInvite(ClientHost& host, bool automatic, int32 controller);
    // The popup's answer (4: accepted).
    void OnInviteAnswer(ClientHost& host, int32 answer);
    void OnJoinInviteCompleted(ClientHost& host, bool success, const String& text);
    // The invite popup is up and the join has not finished.
    bool IsJoiningInvite() const { return mInvitePopup != 0 && !mInviteFinished; }
    int32 GetInvitePopup() const { return mInvitePopup; }
    int32 GetInviteMessageBox() const { return mInviteMessageBox; }
    // Keeps the session to join, ends or leaves the one played and then
    // joins it.
    void JoinSessionLater(const SmartPtr<Object>& session, const SmartPtr<Object>& invite);
    void LeaveForStoredSession();
    void JoinStoredSession();

    // The per-frame input (the client's UpdateInput): rawDt is the frame's
    // unscaled time, freezeGameTime the frame-time mode that stops game
    // time.
    void UpdateInput(ClientHost& host, float dt, float rawDt, bool freezeGameTime);

    // ---- the client's properties ----
    SmartPtr<InputFilter> mInputFilter;
    SmartPtr<InputFilter> mCinematicInputFilter;
    SmartPtr<InputFilter> mEditorInputFilter;
    SmartPtr<InputFilter> mLoadingInputFilter;
    SmartPtr<InputFilter> mSkippableVideoInputFilter;
    SmartPtr<ToolMenu> mEditorInputCommands;
    SmartPtr<ToolMenu> mCinematicInputCommands;
    SmartPtr<ToolMenu> mLoadingInputCommands;
    SmartPtr<ToolMenu> mGameInputCommands;  // the game configuration's
    SmartPtr<KeyBindings> mKeyBindings;
    InputAction mStopFullScreenVideoInputCode = 129;  // "JUST_X"

    const Setup& GetSetup() const { return mSetup; }
    KeyStateTable& GetKeyStates() { return mKeys; }
    const KeyStateTable& GetKeyStates() const { return mKeys; }
    Cinematic* GetInputCinematic() const { return mInputCinematic.Get(); }
    bool HasCinematicInput() const { return mCinematicInput; }

private:
    void GiveSetup(ClientHost& host, const SmartPtr<InputFilter>& filter, const SmartPtr<ToolMenu>& commands);
    bool RunPauseMenu(ClientHost& host, const InputEvent& event);

    void CloseInviteOverlays(OverlayMgr* overlays);
    // A callback of the matching service or an overlay that outlives this
    // component does nothing.
    std::weak_ptr<ClientInput*> Token() const { return mAlive; }

    std::shared_ptr<ClientInput*> mAlive = std::make_shared<ClientInput*>(this);
    InputActionHandler mCallback;
    Setup mSetup;
    KeyStateTable mKeys;
    SmartPtr<Cinematic> mInputCinematic;
    bool mCinematicInput = false;
    int32 mInvitePopup = 0;
    int32 mInviteMessageBox = 0;
    bool mInviteFinished = true;
    int32 mRememberedController = -1;
    SmartPtr<Object> mStoredSession;
    SmartPtr<Object> mStoredInvite;
};
