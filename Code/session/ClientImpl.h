#pragma once
// ClientImpl: the client session ("/NE/Types/Engine/Client"). It joins a
// server over its own net driver (another process on this machine or
// elsewhere, or the server of this process), opens the level the server
// names into its own world (or takes the server's world when both share
// one), meets the server at the replication fence with its local player in
// place and keeps the connection alive with heartbeats until one side ends
// the session.
//
// The connection runs through the states of session/ClientStates.h; every
// change of state is logged as "Client state: <name>", every failure text
// as "Client: <text>". Its code is split by concern:
//   ClientImpl.cpp          construction, start, the front's questions, states
//   ClientImplUpdate.cpp    the frame update, time-outs, progress, endings
//   ClientImplMessages.cpp  the server's control messages in every state
//   ClientImplConnect.cpp   connecting, replication, the local player, leaving
//   ClientImplWorld.cpp     the world, opening levels, the fence, closing
//   ClientImplHosting.cpp   what its view components ask of it (ClientHost)
//   ClientImplRestore.cpp   the join's tail: the level state, the settling,
//                           the refill and the level-restored message
// The view components (session/ClientInput.h, ClientView.h, ClientRender.h)
// are owned here and reach the client through ClientHost.
// Main thread only; the driver's callbacks arrive inside Update.
#include <memory>
#include <vector>

#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "input/InputAction.h"
#include "net/DemoDriver.h"
#include "net/GameStatsSink.h"
#include "resources/LevelRecords.h"
#include "resources/ResourceRef.h"
#include "session/Client.h"
#include "session/ClientHost.h"
#include "session/ClientStates.h"
#include "session/ControlMessages.h"
#include "sound/SoundSys.h"
#include "types/Setting.h"
#include "world/SelectionView.h"

class BitReader;
class BitWriter;
class ClientInput;
class ClientRender;
class ClientView;
class HumanPlayer;
struct InputEvent;
class NetDriver;
class ReplicationMgr;
class RegionMgr;
class ResourceLoadBatch;
struct NetEvent;
struct ReplicaEvent;

// The client's stored properties: message colours, the boot level and
// videos, the input filters and menus of its modes, and its display values.
// Every reference is a type reference.
// An animation name and the entity type cinematic preview makes for it when
// the scene names an entity a running game would already hold.
struct AnimNameToEntityPair {
    Symbol mAnimName;
    ObjectType* mEntityType = nullptr;

    void Serialize(Archive& archive);
};

struct ClientProperties {
    Color mMessageColors[4] = {Color(255, 255, 255, 255), Color(255, 255, 255, 255), Color(255, 255, 255, 255),
                               Color(255, 255, 255, 255)};
    ObjectType* mBootLevel = nullptr;
    Array<ObjectType*> mBootVideos;
    Array<ObjectType*> mBootVideosNorthAmerica;
    ObjectType* mInputFilter = nullptr;
    InputAction mStopFullScreenVideoInputCode = 129;  // "JUST_X"
    ObjectType* mGloomwrightInputFilter = nullptr;
    ObjectType* mCinematicInputFilter = nullptr;
    ObjectType* mLoadingInputFilter = nullptr;
    ObjectType* mSkippableVideoInputFilter = nullptr;
    ObjectType* mDefaultPostFX = nullptr;
    float mFlashDuration = 2.0f;
    float mGameFontScaleFactor = 0.5f;
    float mMessagesLineSpacing = 0.033f;
    ObjectType* mEmptyMenu = nullptr;
    // The seven menus, in property order.
    static constexpr uint32 kMenuCount = 7;
    ObjectType* mMenus[kMenuCount] = {};
    Array<AnimNameToEntityPair> mCinematicPreviewAnimNameToEntityPairs;

    void Serialize(Archive& archive);
};

class MatchingService;
// The connection slots a client's net driver opens with: none without a
// matching session, 32 for a session others may join, 16 otherwise.
uint32 ClientConnectionSlots(const MatchingService& matching);

// What settling a joined world does with one of its objects: a placeholder
// (a local object of the client's own load, role 6, or one of an ephemeral
// class) is retired; a saved or ephemeral object of a replicated role that
// is not a live replica makes the settling wait until it is gone; objects
// being destroyed and live replicas (the server's to remove) are kept.
enum class SettleAction : uint8 { kKeep, kWait, kRetire };
SettleAction GetSettleAction(const Object& object, bool liveReplica);

class ClientImpl : public Client, public ClientHost, public SelectionView {
    NS_DECLARE_CLASS(ClientImpl, Client)
public:
    // Seconds of silence before a heartbeat, and the driver time-outs the
    // client gives the server connection.
    static constexpr float kHeartbeatSeconds = kClientHeartbeatSeconds;
    static constexpr float kChallengeTimeout = 4.0f;
    static constexpr float kConnectedTimeout = 4.0f;
    static constexpr float kLoadingTimeout = 10.0f;
    // The client's role while it shares the world of this process's server.
    static constexpr int32 kSharedWorldRole = 6;

    ClientImpl();
    ~ClientImpl() override;

    // The stored properties; after a load the menus they name are held.
    void SerializeProperties(Archive& archive) override;
    const ClientProperties& GetProperties() const { return mProperties; }
    ClientProperties& EditProperties() { return mProperties; }
    // ---- SelectionView: the level editor's questions, answered by the view
    // component ----
    void SetPeerView(const SmartPtr<Object>& view) override;
    bool IsInEditMode() const override;
    bool WriteObjectState(const std::vector<ObjectStateRef>& objects, String& out) const override;
    void ApplyObjectStates(const std::vector<ObjectState>& states, bool record) override;
    PortConnectionMgr* GetPortConnections() const override;
    void OnViewActivated() override;
    void OnViewRefreshed() override;

    // The game-statistics sink: a recorder while ("Client", "EnableGameStats")
    // is on (bound to the frame's statistics poster), else one that keeps
    // nothing. Level loads and unloads are reported to it.
    static SmartPtr<GameStatsSink> CreateStatsSink(bool enabled, Object* poster);
    GameStatsSink* GetStatsSink() const { return mStatsSink.Get(); }

    // What cinematic preview makes for animation names a level lacks.
    const Array<AnimNameToEntityPair>& GetPreviewPairs() const {
        return mProperties.mCinematicPreviewAnimNameToEntityPairs;
    }
    // The menu the i-th menu property names, held by the client (null when
    // it names none or no menu).
    ObjectType* GetHeldMenu(uint32 index) const {
        return index < ClientProperties::kMenuCount ? mMenuRefs[index].GetType() : nullptr;
    }

    // ---- Client front ----
    void AddMessage(const String& text, int32 kind) override;
    void RefreshMessages() override {}
    bool Init(const ClientInitArgs& args) override;
    void FinishStartup() override {}
    void Update(float deltaSeconds) override;
    void Connect(const String& address, bool hostFlag) override;
    void Shutdown() override;
    bool IsIdle() const override;
    bool IsJoining() const override;
    bool IsLoading() const override { return mState == ClientState::kLoading; }
    bool IsInLevel() const override { return IsConnected(); }
    bool IsDemoPlaybackOver() const override;
    int32 GetLockCount() const override { return mLockCount; }
    float GetTimeDilation() const override { return 1.0f; }
    float GetLoadingProgress() const override;
    Context* GetWorld() const override { return mWorld.Get(); }
    GraphicsSys* GetGraphicsSys() const override { return mGraphics.Get(); }
    SoundSys* GetSoundSys() const override;
    void SetClientSize(int32 width, int32 height) override;
    void RefreshAfterDisplayChange() override {}
    void RefreshView() override {}
    void PrepareForLevel() override {}
    void PrepareForHandOver() override {}
    bool IsEditorActive() const override { return false; }
    bool EditorWindowMessage(uint32, uint64, int64) override { return false; }
    void EditorClientSize(uint64, int32, int32, bool) override {}
    void EditorDeviceReset() override {}

    // ---- states (what the menus and scripts ask) ----
    ClientState GetState() const override { return mState; }
    float GetStateTimer() const { return mStateTimer; }
    bool IsDisconnected() const { return mState == ClientState::kDisconnected && !mDisconnectError; }
    bool IsDisconnecting() const { return mState == ClientState::kDisconnecting; }
    bool IsConnected() const { return mWorld && mState == ClientState::kConnected; }
    bool IsConnecting() const { return IsClientConnecting(mState); }
    bool IsLevelReady() const;
    bool HasDisconnectError() const { return !mErrorText.IsEmpty(); }
    void CancelDisconnect();
    // The localised text of the last failure (empty when none).
    const String& GetErrorText() const { return mErrorText; }
    bool GetDisconnectErrorFlag() const { return mDisconnectError; }
    // The loading progress the menus show (0 to 1).
    float GetProgress() const { return mProgress; }
    // Makes next current: the timer goes to 0 and its entry action runs.
    void SetState(ClientState next);

    // ---- the on-screen messages ----
    void EnableDrawMessage(bool enable) { mDrawMessages = enable; }
    uint32 GetNumMessages() const { return mMessages.Count(); }
    ClientMessage GetMessage(uint32 index) const { return mMessages.Get(index); }

    // ---- the connection ----
    // Ends the session: flag bit 0 leaves the matching session first, bit 1
    // skips the wait for the server's answer. The text (a localisation key)
    // becomes the failure text when not empty.
    void Disconnect(const String& text, int32 flags);
    void Disconnect(int32 flags);
    // A control message from the net driver; only the server connection's
    // count.
    void OnNetMessage(const NetEvent& event);
    // The driver closed a connection.
    void OnConnectionClosed(const NetEvent& event);
    // Reads one control message and carries out the current state's
    // reaction (the packet callback's body; also the fuzzing entry).
    void HandleControlMessage(const uint8* data, uint32 size);
    NetDriver* GetNetDriver() const { return mDriver; }
    ReplicationMgr* GetReplicationMgr() const { return mReplication.Get(); }
    int32 GetServerConnection() const { return mServerConnection; }
    int32 GetPlayerId() const { return mPlayerId; }
    uint16 GetLevelSequence() const { return mLevelSequence; }
    bool IsRemoteServer() const override { return mRemoteServer; }
    bool IsStandby() const { return mCurrentLevel.flags[2]; }  // the level's standby flag
    const LevelStartInfo& GetCurrentLevel() const { return mCurrentLevel; }
    Player* GetLocalPlayer() const override;
    // The address given by the last SMSG_SHUTDOWN.
    const String& GetShutdownText() const { return mShutdownText; }
    // The server's next level, loaded ahead of its start: the level, the
    // game-rules type that comes with it and the batch that loads both
    // (null when nothing is preloaded).
    const TypeRes& GetPreloadLevel() const { return mPreloadLevel; }
    ObjectType* GetPreloadEntryType() const { return mPreloadEntryType; }
    ResourceLoadBatch* GetLevelLoadBatch() const { return mLevelLoadBatch.Get(); }

    // ---- the world ----
    // Makes or reuses the client's world (false when none could be made).
    bool CreateContext(ObjectType* levelType);
    // The world the server of this process shares with this client, or null.
    Context* GetSharableWorld() const;
    // True when the world is the one shared with the server of this process.
    bool IsSharedWorld() const;
    // Seamless: the world stays across levels and the fence leads straight
    // to StateConnected.
    bool IsSeamless() const;
    // The local player exists: it asks for the fence (true when it was set
    // up on this call).
    bool OnPlayerArrived();
    // The world's cinematic events reach the client: "/CinematicPlay" makes
    // the sender the playing cinematic, "/CinematicStop" ends it. Made anew
    // whenever the local player is set up; a cinematic already playing is
    // taken but does not count as playing until it starts again.
    void SubscribeCinematicEvents();
    void OnCinematicPlay(void* cinematic, Symbol name);
    void OnCinematicStop(void* cinematic, Symbol name);
    bool IsCinematicPlaying() const { return mCinematicPlaying && mCinematic; }
    // The replication fence was reached: the state that follows.
    ClientState OnReachedReplicationFence();

    // ---- the join's tail (ClientImplRestore.cpp) ----
    // The server's level state for the level just loaded: kept, and the
    // world settled 0.01 s later (at once with a shared world). The steps
    // wait on the client's frame time.
    void ApplyLevelState(const LevelStateRecord& record);
    // Retires the placeholders, waiting (in steps of 0.01 s, at most 5 s)
    // for replicated objects that still have to go; then FinishLevelJoin
    // 0.25 s later.
    void SettleWorldObjects();
    // Refills what the world lacks of the state's level (kind 6, the
    // state's removed names left out); OnLevelRestored when it is done.
    void FinishLevelJoin();
    // Sends CMSG_LEVEL_RESTORED; the local player may arrive from now on.
    void OnLevelRestored();
    // Opens the loading screen when an overlay manager is there and none is
    // open or opening; the join is held until it is up.
    void ShowLoadingScreen();
    bool IsLevelJoinHeld() const { return mHoldLevelJoin; }
    const SmartPtr<Object>& GetVignette() const { return mVignette; }
    // The overlays the client drives (not owned; null: none).
    void SetOverlayMgr(OverlayMgr* overlays) { mOverlayMgr = overlays; }
    // A level state is awaited (after CMSG_LEVEL_LOADED), or being restored.
    bool IsLevelStateAwaited() const { return mLevelStateAwaited; }
    bool IsRestoringLevel() const { return mLevelRestoring; }
    const LevelStateRecord& GetLevelState() const { return mLevelState; }

    // ---- ClientHost (ClientImplHosting.cpp) ----
    GameRules* GetGameRules() const override;
    Camera* GetCamera() const override;
    InputMgr* GetInputMgr() const override;
    OverlayMgr* GetOverlayMgr() const override;
    void ReleaseSoundSys() override;
    EditorClient* GetEditorClient() const override;
    bool IsShutDown() const override;
    bool IsNetReplicated() const override;
    bool IsLevelMigrating() const override;
    bool IsHoldingWorldView() const override;
    Cinematic* GetPlayingCinematic() const override;
    float GetLastDeltaTime() const override;
    bool IsBootVideoPlaying() const override;
    bool IsLoadingMovieActive() const override;
    bool GetLevelFarDistance(float& farDistance) const override;
    bool GetZoneBounds(Vector& min, Vector& max) const override;
    void OpenPendingRequest() override;
    void DropPendingRequest() override;
    void SetErrorText(const String& text) override;
    bool HasSignedInUserChanged() const override;
    bool PrepareAvatarInput(SmartPtr<InputFilter>& filter, SmartPtr<ToolMenu>& commands) override;
    void StopAvatarForCinematic() override;
    void UpdateLocalPlayerInput(float dt, const KeyStateTable& keys, bool cinematic) override;
    void UpdateConsole(float dt) override;
    bool IsWorldDrawDisabled() const override;
    void DrawWorldDebug(float dt, const SceneView& view, bool aiDebug, bool navMesh) override;
    void DrawConsoleAndMessages(uint32 screenHeight) override;
    bool GetControllerPostFx(SmartPtr<Object>& postFx, SmartPtr<Object>& grading) const override;
    void CopyLevelViewData(SceneView& view) const override;
    void ExecuteToolCommand(ToolMenuCommand& command, bool pressed) override;
    SmartPtr<Object> GetCurrentSelectionView() const override;
    void HandLevelInfoToHeldObject() override;
    void RelinkObjectIfPending(Object& object) override;
    String GetHeldObjectScope() const override;
    bool GetProfileController(int32& controller) const override;
    bool IsProfileCameraInverted() const override;
    bool GetViewFade(float& value) const override;
    String Translate(const char* key) const override;

    // ---- the view components ----
    // Draws the frame's views (false: the world view was not submitted).
    bool Render() override;
    ClientInput& GetInput() { return *mInputComponent; }
    ClientView& GetView() { return *mViewComponent; }
    // The input manager's callback: the input component filters the event.
    void OnInputEvent(const InputEvent& event);
    void OnShadingSettingChanged();
    void OnWireframeChanged();
    // The matching service's invite calls and the sound system's device
    // change, carried out by the input component.
    void AcceptInvite(bool automatic, int32 controller);
    void OnInviteAnswer(int32 answer);
    void OnJoinInviteCompleted(bool success, const String& text);
    void OnAudioDeviceChanged(int32 device);

    // For tests: a driver the client connects through (instead of making
    // one).
    void SetDriverForTesting(const SmartPtr<Object>& driver) { mTestDriver = driver; }
    // Where this process's own server listens, asked of the frame (see
    // ClientInitArgs).
    void SetOwnServerAddressSource(String (*source)(void* frame), void* frame) {
        mOwnServerAddress = source;
        mOwnServerFrame = frame;
    }

private:
    // States (ClientImpl.cpp).
    void EnterState();
    void LogState() const;

    // Frame (ClientImplUpdate.cpp).
    void RunStateTimer(float dt);
    void StartStateTimer(float seconds);
    void UpdateLevelLoading();
    void UpdateHeartbeat(float dt);
    void UpdateProgress();
    void UpdateEndings();
    void ReconnectAfterNetworkChange();
    void UpdateWorld(float dt);

    // Messages (ClientImplMessages.cpp).
    bool ReadLevel(BitReader& in, LevelStartInfo& info);
    void SetFailureText(const String& key, const String& buildLabel = String());
    void ClearReconnectInfo();
    ClientState OnServerGone();
    void EnterNetworkChange();

    // Connection (ClientImplConnect.cpp).
    SmartPtr<Object> MakeNetDriver();
    // The demo recorder takes the server's datagrams from the client's driver.
    void StartDemoRecording();
    void SyncDemoCamera();
    DemoDriver* GetDemoDriver() const;
    void SetupReplication();
    void DropReplication();
    void OnReplicaEvent(const ReplicaEvent& event);
    void Send(BitWriter& message, int32 flags);
    void SendKind(uint32 kind, int32 flags);
    void SendKindSequence(uint32 kind);
    void BeginDisconnect();
    void ReleaseDriver();
    HumanPlayer* FindPlayer(int32 playerId) const;

    // The join's tail (ClientImplRestore.cpp).
    void ScheduleRestoreStep(void (ClientImpl::*step)(), float delay);
    void UpdateRestore(float dt);
    bool IsRestoreCurrent() const;

    // World (ClientImplWorld.cpp).
    void OpenLevel(const LevelStartInfo& info);
    // The key bindings the input manager applies: the configuration's, or
    // the ones named after the game configuration's scope when they exist.
    void SelectKeyBindings();
    // Creates a level's objects in the world; done runs when they are
    // there. False when there is nothing to load.
    bool StartLevelLoad(ObjectType* level, int32 kind, const LevelSaveState& state, void (ClientImpl::*done)());
    void OnWorldLoadDone();
    void OnLevelLoaded();
    void OnLevelChangeLoaded();
    void ApplyLevelInfo(const LevelStartInfo& info);
    void ApplyLevelChange(const LevelChangeSnapshot& snapshot);
    void PreloadLevel(const GameRulesChange& record);
    void ReleasePreload();
    void CloseWorld();
    void ReleaseWorld();
    RegionMgr* GetRegionMgr() const;

    ClientProperties mProperties;
    TypeRes mMenuRefs[ClientProperties::kMenuCount];

    // Systems handed over at start.
    void* mFrame = nullptr;
    String (*mOwnServerAddress)(void* frame) = nullptr;
    void* mOwnServerFrame = nullptr;
    SmartPtr<GraphicsSys> mGraphics;
    SmartPtr<SoundSys> mSound;
    String mRegionMgrType;
    bool mInitialised = false;
    bool mShuttingDown = false;

    // Connection.
    SmartPtr<Object> mDriverObject;
    SmartPtr<Object> mTestDriver;
    String mDemoPath;
    bool mDemoPlayback = false;
    SmartPtr<DemoDriver> mDemoRecorder;
    NetDriver* mDriver = nullptr;
    std::vector<int32> mHandlers;
    SmartPtr<ReplicationMgr> mReplication;
    int32 mServerConnection = -1;
    int32 mPlayerId = -1;
    uint16 mLevelSequence = 0;
    bool mRemoteServer = false;

    // The state machine.
    ClientState mState = ClientState::kDisconnected;
    float mStateTimer = 0.0f;  // seconds left by the frames' deltas
    int64 mStateDeadline = 0;  // timer ticks at which the state times out (0: none)
    float mDisconnectTimeout = -1.0f;
    String mErrorText;
    bool mDisconnectRequested = false;
    bool mDisconnectError = false;
    bool mDeferredError = false;
    bool mLeavingForNetworkChange = false;
    String mShutdownText;
    float mHeartbeatTimer = 0.0f;
    float mProgress = 0.0f;

    // World and level.
    SmartPtr<Context> mWorld;
    bool mReleaseWorld = true;
    bool mRaisedNetworking = false;  // set the networking flag for a shared world
    LevelStartInfo mCurrentLevel;
    TypeRes mLevelResource;          // the level being loaded, held until the fence
    bool mLevelLoadPending = false;  // the level's objects are still to be made
    bool mReuseWorld = false;        // the world already holds the level
    bool mWorldLoading = false;      // a create message runs in the world
    void (ClientImpl::*mWorldLoadDone)() = nullptr;
    uint16 mWorldLoadSequence = 0;
    LevelSaveState mWorldLoadState;
    LevelChangeSnapshot mLevelChange;
    TypeRes mPreloadLevel;
    ObjectType* mPreloadEntryType = nullptr;
    double mPreloadTime = 0.0;
    SmartPtr<ResourceLoadBatch> mLevelLoadBatch;
    bool mLevelChangePending = false;
    // The join's tail: the level state, whether one is awaited or being
    // restored (for which level sequence), and what the settling did.
    LevelStateRecord mLevelState;
    bool mLevelStateAwaited = false;
    bool mLevelRestoring = false;
    uint16 mRestoreSequence = 0;
    float mSettleWaited = 0.0f;
    uint32 mSettleRetired = 0;
    uint32 mRefillBaseCount = 0;
    void (ClientImpl::*mRestoreStep)() = nullptr;
    float mRestoreDelay = 0.0f;
    // Set while the loading screen opens; the join's end waits for it.
    bool mHoldLevelJoin = false;
    SmartPtr<Object> mVignette;  // the loading screen's movie
    OverlayMgr* mOverlayMgr = nullptr;
    SmartPtr<HumanPlayer> mLocalPlayer;
    bool mPlayerRebuild = false;
    bool mFenceRequested = false;
    SmartPtr<Object> mEventChannel;
    // The cinematic that plays (its events), and the camera the client
    // renders through (the world's, taken when the local player arrives).
    WeakPtr<Object> mCinematic;
    bool mCinematicPlaying = false;
    WeakPtr<Camera> mCamera;

    // The view components and the listeners they were given.
    SmartPtr<GameStatsSink> mStatsSink;
    void RecordLevelEvent(GameStatKind kind);
    std::unique_ptr<ClientInput> mInputComponent;
    std::unique_ptr<ClientView> mViewComponent;
    std::unique_ptr<ClientRender> mRender;
    SettingListener mShadingListener;
    SettingListener mWireframeListener;
    bool mListening = false;
    float mLastDeltaTime = 0.0f;

    // Messages on screen.
    ClientMessageList mMessages;
    bool mDrawMessages = true;
    int32 mLockCount = 0;
};
