// The client's frame: the state's time-out, level loading, the local
// player's arrival, heartbeats, the net driver and the world, the endings of
// a session and the loading progress the menus show.
#include "Base/Log.h"
#include "Base/Timer.h"
#include "graphics/GraphicsSys.h"
#include "net/NetDriver.h"
#include "net/ReplicationMgr.h"
#include "session/ClientImpl.h"
#include "session/ClientInput.h"
#include "session/ControlMessages.h"
#include "session/HumanPlayer.h"
#include "world/Context.h"

namespace {

// Seconds of level loading the client does per frame.
constexpr float kClientLoadingBudget = 0.02f;

bool UploadsBusy(const GraphicsSys* graphics) {
    if (!graphics) return false;
    int32 state = 0;
    graphics->GetUploadState(state);
    return state == 1;
}

}  // namespace

void ClientImpl::Update(float dt) {
    mInputComponent->UpdateInput(*this, dt, dt, false);
    RunStateTimer(dt);
    const RegionMgr* region = GetRegionMgr();
    mMessages.Update(dt, region && (region->GetStateFlags() & RegionMgr::kStateEntityPasses) != 0);
    // The statistics clock (event times, checkpoints) runs with the frame.
    if (mStatsSink) mStatsSink->Update(dt);

    UpdateLevelLoading();
    UpdateRestore(dt);
    // The local player is set up once the server's level state is restored.
    if (mState == ClientState::kAwaitingFence && !mLevelStateAwaited && !mLevelRestoring) OnPlayerArrived();
    if (mState == ClientState::kFinishingLoad && !UploadsBusy(mGraphics.Get()) && mWorld)
        SetState(ClientState::kConnected);

    // The recorder's clock first: what arrives this frame carries its time.
    if (mDemoRecorder) mDemoRecorder->Update(dt);
    if (mDriver) {
        UpdateHeartbeat(dt);
        const bool driverOk = mDriver->Update(dt);
        if (!driverOk && mWorld && mState == ClientState::kConnected) Disconnect(String(), 0);
    }
    if (mReplication) mReplication->Update(dt);
    UpdateWorld(dt);
    SyncDemoCamera();

    // The local player's network status: bit 1 while the server answers.
    if (mLocalPlayer) {
        uint32 flags = 0;
        if (mDriver && mServerConnection != -1) {
            const int32 status = mDriver->GetConnectionState(mServerConnection);
            if (status != 0 && status != 1) flags |= 1;
        }
        mLocalPlayer->SetFlags(flags);
    }
    UpdateEndings();
    UpdateProgress();
    mInputComponent->UpdateSoundMix(*this);
    mLastDeltaTime = dt;
}

// The state's time-out runs on the clock: summed frame deltas fall behind it
// (each delta leaves out the moments between one frame's measure and the
// next, and deltas are clamped), the more so the higher the frame rate. It
// fires at the first frame at which the clock or the summed deltas reach
// the setting.
void ClientImpl::StartStateTimer(float seconds) {
    mStateTimer = seconds;
    mStateDeadline = seconds > 0.0f ? GetTimerCounter() + SecondsToTicks(seconds) : 0;
}

void ClientImpl::RunStateTimer(float dt) {
    if (mStateTimer <= 0.0f) return;
    mStateTimer -= dt;
    if (mStateTimer > 0.0f && (mStateDeadline == 0 || GetTimerCounter() < mStateDeadline)) return;
    mStateTimer = 0.0f;
    mStateDeadline = 0;
    switch (mState) {
        case ClientState::kContact:
            SetFailureText(String("Multiplayer/ServerUnavailable"));
            SetState(ClientState::kDisconnected);
            return;
        case ClientState::kDisconnecting:
        case ClientState::kAwaitingFence:
            mDisconnectError = true;
            SetState(ClientState::kDisconnected);
            return;
        default:
            return;
    }
}

void ClientImpl::UpdateHeartbeat(float dt) {
    mHeartbeatTimer += dt;
    if (mHeartbeatTimer <= kHeartbeatSeconds || !ClientSendsHeartbeat(mState)) return;
    SendKind(CMSG_HEARTBEAT, kControlSendFlags);
    mHeartbeatTimer = 0.0f;
}

void ClientImpl::UpdateWorld(float dt) {
    if (!mWorld) return;
    // The server of this process advances and steps a shared world itself.
    if (IsSharedWorld()) return;
    if (mWorld->IsLoading()) mWorld->AdvanceLoading(Deadline(kClientLoadingBudget).mTicks, false);
    if (RegionMgr* region = GetRegionMgr()) region->UpdateClientFrame(dt);
}

// After an ending: in StateAwaitingFence the level is finished as if the
// fence had come; otherwise the failure is shown and the world closed once
// the graphics uploads are idle.
void ClientImpl::UpdateEndings() {
    if (!mDisconnectError) {
        if (mState == ClientState::kNetworkChange && !mLeavingForNetworkChange) ReconnectAfterNetworkChange();
        return;
    }
    if (mState == ClientState::kAwaitingFence) {
        SetState(OnReachedReplicationFence());
        return;
    }
    if (UploadsBusy(mGraphics.Get())) return;
    if (mState == ClientState::kNetworkChange && mLeavingForNetworkChange) return;
    CloseWorld();
}

void ClientImpl::UpdateProgress() {
    ClientProgressInput input;
    input.mHasLoading = mLevelResource.GetType() != nullptr;
    input.mLoadFraction = mLevelLoadPending ? 0.0f : 1.0f;
    input.mWorldLoading = mWorld && mWorld->IsLoading();
    input.mWorldFraction = mWorld ? mWorld->GetLoadingProgress() : 0.0f;
    input.mUploadsBusy = UploadsBusy(mGraphics.Get());
    input.mPrevious = mProgress;
    mProgress = GetClientProgress(mState, input);
}

// The session moves to another server: the address the old one gave. An
// empty address names this process's own server, which only the frame
// knows (the client asks for a private slot there); without one the
// session ends.
void ClientImpl::ReconnectAfterNetworkChange() {
    const bool ownServer = mShutdownText.IsEmpty();
    const String address = ownServer ? (mOwnServerAddress ? mOwnServerAddress(mOwnServerFrame) : String()) : mShutdownText;
    mShutdownText = String();
    if (address.IsEmpty()) {
        SetFailureText(String("Multiplayer/ServerDisconnected"));
        SetState(ClientState::kDisconnected);
        return;
    }
    gLogSys.Print(kLogInfo, "Client: moving to %s at %s", ownServer ? "this process's server" : "the server",
                  address.CStr());
    Connect(address, ownServer);
    mRemoteServer = true;
}
