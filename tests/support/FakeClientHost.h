#pragma once
// A client as its view components see it (ClientHost), with every answer a
// field the test sets and every call recorded; and the doubles of the
// systems around it: overlays, editor, sound, cinematic, game rules and an
// input manager that records the setups it is given.
#include <string>
#include <vector>

#include "Base/SmartPtr.h"
#include "cinematics/Cinematic.h"
#include "input/InputMgr.h"
#include "session/ClientHost.h"
#include "session/ClientInput.h"
#include "session/EditorClient.h"
#include "session/Player.h"
#include "sound/SoundSys.h"
#include "support/FakeGraphicsSys.h"
#include "types/ToolMenu.h"
#include "ui/OverlayMgr.h"
#include "world/NullGameRules.h"

class FakeOverlayMgr : public NullOverlayMgr {
public:
    struct Box {
        std::string text;
        int32 kind;
    };
    bool IsFullScreenMovieShown() const override { return mMovie; }
    void AddViews(std::vector<SceneView>& views) override {
        for (int32 i = 0; i < mExtraViews; ++i) views.push_back(views.front());
    }
    int32 ShowMessageBox(const String& text, int32 kind, const OverlayAnswer& answer) override {
        mBoxes.push_back({text.CStr(), kind});
        mAnswer = answer;
        return int32(mBoxes.size());
    }
    void CloseOverlay(int32 id) override { mClosed.push_back(id); }
    void CallFunction(int32 id, const char* function, const String& argument) override {
        mCalls.push_back(std::string(function) + "(" + argument.CStr() + ")");
    }
    bool GetVolumeFactor(float& factor) const override {
        factor = mVolumeFactor;
        return mHasVolumeFactor;
    }

    bool mMovie = false;
    int32 mExtraViews = 0;
    bool mHasVolumeFactor = false;
    float mVolumeFactor = 1.0f;
    std::vector<Box> mBoxes;
    std::vector<int32> mClosed;
    std::vector<std::string> mCalls;
    OverlayAnswer mAnswer;
};

class FakeEditorClient : public EditorClient {
public:
    bool IsInEditMode() const override { return mEditMode; }
    bool Draw(float) override {
        ++mDraws;
        return mDrawResult;
    }
    bool GetCameraPlacement(Vector& position, Vector& angles) const override {
        position = mPosition;
        angles = mAngles;
        return mHasCamera;
    }
    Camera* GetCamera() const override { return mCamera; }
    void SetView(const void* view) override { mViews.push_back(view); }
    void ForwardCommand() override { ++mCommands; }

    bool mEditMode = false;
    bool mDrawResult = true;
    bool mHasCamera = true;
    Camera* mCamera = nullptr;
    Vector mPosition{0, 0, 0, 0};
    Vector mAngles{0, 0, 0, 0};
    int32 mDraws = 0;
    int32 mCommands = 0;
    std::vector<const void*> mViews;
};

class FakeSoundSys : public NullSoundSys {
public:
    void SetDevice(int32 device) override { mDevices.push_back(device); }
    void Shutdown() override { ++mShutdowns; }
    bool HasMixer() const override { return mMixer; }
    void SetMasterLevel(float decibels) override { mLevels.push_back(decibels); }

    bool mMixer = true;
    std::vector<int32> mDevices;
    int32 mShutdowns = 0;
    std::vector<float> mLevels;
};

class FakeCinematic : public Cinematic {
public:
    bool TakesPlayerInput() const override { return mTakesInput; }
    bool PassesInputToPlayer() const override { return mPassesInput; }
    SmartPtr<InputFilter> GetInputFilter() const override { return mFilter; }
    Object* GetCamera() const override { return mCamera; }
    float GetNearPlane() const override { return mNearPlane; }
    bool HandleInput(const InputEvent& event, Player*) override {
        mEvents.push_back(event.mAction);
        return mConsumes;
    }
    void UpdateInput(float dt, const KeyStateTable&) override { mUpdates.push_back(dt); }

    bool mTakesInput = true;
    bool mPassesInput = false;
    bool mConsumes = true;
    float mNearPlane = 0.5f;
    Object* mCamera = nullptr;
    SmartPtr<InputFilter> mFilter;
    std::vector<InputAction> mEvents;
    std::vector<float> mUpdates;
};

class FakeGameRules : public NullGameRules {
public:
    bool AllowsPauseMenu() const override { return mAllowPause; }
    void SetExternalPause(bool hold) override { mExternalPause = hold; }
    bool IsExternallyPaused() const override { return mExternalPause; }
    bool IsPaused() const override { return mPaused; }
    void SetPaused(bool paused) override { mPaused = paused; }
    void Resume() override { mPaused = false; }
    bool QueryViewFlag() const override { return mViewFlag; }
    void OnControllerLost() override { ++mControllerLost; }

    bool mAllowPause = true;
    bool mExternalPause = false;
    bool mPaused = false;
    bool mViewFlag = false;
    int32 mControllerLost = 0;
};

// Records the setups (filter, commands, bindings) and updates it is given.
class SetupRecordingInput : public NullInputMgr {
public:
    struct Setup {
        InputFilter* filter;
        ToolMenu* commands;
        KeyBindings* bindings;
    };
    void SetListenerFilter(const InputActionHandler&, const SmartPtr<InputFilter>& filter,
                           const SmartPtr<ToolMenu>& commands, const SmartPtr<KeyBindings>& bindings) override {
        mSetups.push_back({filter.Get(), commands.Get(), bindings.Get()});
    }
    void Update(float dt) override { mUpdates.push_back(dt); }
    void GetRecorderMode(int32& mode) const override { mode = mRecorderMode; }
    bool IsDeviceActive(int32 device) const override { return device == mActiveDevice; }
    String& GetActionBindingText(String& out, InputAction action, bool, bool) const override {
        out = String(("key-" + std::to_string(action)).c_str());
        return out;
    }

    std::vector<Setup> mSetups;
    std::vector<float> mUpdates;
    int32 mRecorderMode = kRecorderDisabled;
    int32 mActiveDevice = 0;
};

class FakeClientHost : public ClientHost {
public:
    ClientState GetState() const override { return mState; }
    Context* GetWorld() const override { return mHasWorld ? reinterpret_cast<Context*>(mWorldToken) : nullptr; }
    GameRules* GetGameRules() const override { return mRules; }
    Camera* GetCamera() const override { return mCamera; }
    Player* GetLocalPlayer() const override { return mPlayer; }
    GraphicsSys* GetGraphicsSys() const override { return mGraphics; }
    InputMgr* GetInputMgr() const override { return mInput; }
    OverlayMgr* GetOverlayMgr() const override { return mOverlays; }
    SoundSys* GetSoundSys() const override { return mSound; }
    void ReleaseSoundSys() override { mSound = nullptr; }
    EditorClient* GetEditorClient() const override { return mEditor; }
    bool IsShutDown() const override { return mShutDown; }
    bool IsRemoteServer() const override { return mRemoteServer; }
    bool IsNetReplicated() const override { return mNetReplicated; }
    bool IsLevelMigrating() const override { return mMigrating; }
    bool IsHoldingWorldView() const override { return mHoldWorldView; }
    Cinematic* GetPlayingCinematic() const override { return mPlayingCinematic; }
    float GetLastDeltaTime() const override { return mLastDeltaTime; }
    float GetLoadingProgress() const override { return mProgress; }
    bool IsBootVideoPlaying() const override { return mBootVideo; }
    bool IsLoadingMovieActive() const override { return mLoadingMovie; }
    bool GetLevelFarDistance(float& farDistance) const override {
        farDistance = mFarDistance;
        return mHasLevelInfo;
    }
    bool GetZoneBounds(Vector& min, Vector& max) const override {
        if (!mHasZones) return false;
        min = mZoneMin;
        max = mZoneMax;
        return true;
    }
    void OpenPendingRequest() override { ++mPendingOpens; }
    void DropPendingRequest() override { ++mPendingDrops; }
    void SetErrorText(const String& text) override { mErrorText = text.CStr(); }
    bool HasSignedInUserChanged() const override { return mUserChanged; }
    bool PrepareAvatarInput(SmartPtr<InputFilter>& filter, SmartPtr<ToolMenu>& commands) override {
        if (!mHasAvatar) return false;
        filter = mAvatarFilter;
        commands = mAvatarCommands;
        ++mAvatarPrepares;
        return true;
    }
    void StopAvatarForCinematic() override { ++mAvatarStops; }
    void UpdateLocalPlayerInput(float dt, const KeyStateTable&, bool cinematic) override {
        (cinematic ? mPlayerCinematicUpdates : mPlayerUpdates).push_back(dt);
    }
    void UpdateConsole(float dt) override { mConsoleUpdates.push_back(dt); }
    bool IsWorldDrawDisabled() const override { return mWorldDrawOff; }
    void DrawWorldDebug(float, const SceneView&, bool, bool) override { mDrawOrder.push_back("world"); }
    void DrawConsoleAndMessages(uint32) override { mDrawOrder.push_back("console"); }
    bool GetControllerPostFx(SmartPtr<Object>& postFx, SmartPtr<Object>& grading) const override {
        postFx = mPostFx;
        grading = mGrading;
        return mHasPostFx;
    }
    void CopyLevelViewData(SceneView&) const override {}
    void ExecuteToolCommand(ToolMenuCommand& command, bool pressed) override {
        mCommands.push_back({command.GetType(), pressed});
    }
    SmartPtr<Object> GetCurrentSelectionView() const override { return mSelectionView; }
    void HandLevelInfoToHeldObject() override { ++mLevelInfoHandOvers; }
    void RelinkObjectIfPending(Object&) override { ++mRelinks; }
    String GetHeldObjectScope() const override { return mHeldScope; }
    bool GetProfileController(int32& controller) const override {
        controller = mProfileController;
        return mHasProfile;
    }
    bool IsProfileCameraInverted() const override { return mCameraInverted; }
    bool GetViewFade(float& value) const override {
        value = mFade;
        return mHasFade;
    }
    String Translate(const char* key) const override { return String((std::string("T:") + key).c_str()); }

    ClientState mState = ClientState::kConnected;
    bool mHasWorld = true;
    uintptr_t mWorldToken = 0x1000;
    GameRules* mRules = nullptr;
    Camera* mCamera = nullptr;
    Player* mPlayer = nullptr;
    GraphicsSys* mGraphics = nullptr;
    InputMgr* mInput = nullptr;
    OverlayMgr* mOverlays = nullptr;
    SoundSys* mSound = nullptr;
    EditorClient* mEditor = nullptr;
    bool mShutDown = false;
    bool mRemoteServer = false;
    bool mNetReplicated = true;
    bool mMigrating = false;
    bool mHoldWorldView = false;
    Cinematic* mPlayingCinematic = nullptr;
    float mLastDeltaTime = 0.033f;
    float mProgress = 1.0f;
    bool mBootVideo = false;
    bool mLoadingMovie = false;
    bool mHasLevelInfo = false;
    float mFarDistance = 500.0f;
    bool mHasZones = false;
    Vector mZoneMin{0, 0, 0, 0};
    Vector mZoneMax{0, 0, 0, 0};
    int32 mPendingOpens = 0;
    int32 mPendingDrops = 0;
    bool mUserChanged = false;
    std::string mErrorText;
    bool mHasAvatar = false;
    SmartPtr<InputFilter> mAvatarFilter;
    SmartPtr<ToolMenu> mAvatarCommands;
    int32 mAvatarPrepares = 0;
    int32 mAvatarStops = 0;
    std::vector<float> mPlayerUpdates;
    std::vector<float> mPlayerCinematicUpdates;
    std::vector<float> mConsoleUpdates;
    bool mWorldDrawOff = false;
    std::vector<std::string> mDrawOrder;
    bool mHasPostFx = false;
    SmartPtr<Object> mPostFx;
    SmartPtr<Object> mGrading;
    std::vector<std::pair<ObjectType*, bool>> mCommands;  // the command's type, pressed
    SmartPtr<Object> mSelectionView;
    int32 mLevelInfoHandOvers = 0;
    int32 mRelinks = 0;
    String mHeldScope;
    bool mHasProfile = false;
    int32 mProfileController = -1;
    bool mCameraInverted = false;
    bool mHasFade = false;
    float mFade = 0.0f;
};
