#include "session/HumanPlayer.h"

#include "net/NullOnlineServices.h"
#include "net/ReplicationMgr.h"
#include "net/VoiceMgr.h"
#include "session/CameraController.h"
#include "session/ClientEventChannel.h"
#include "session/HumanPlayerCalls.h"
#include "types/Archive.h"
#include "types/ObjectRole.h"
#include "types/Serializers.h"
#include "ui/HudStatus.h"
#include "world/BaseAvatar.h"
#include "world/Camera.h"
#include "world/Context.h"
#include "world/EventScheduler.h"

#include <algorithm>


HumanPlayer::HumanPlayer() {
    // A new player sends its identity at once; the online id and the
    // statistics only once they are set.
    mPlayerId.mTracker.MarkChanged();
    mTeam.mTracker.MarkChanged();
    mInPrivateSlot.mTracker.MarkChanged();
    mVoiceChannel.mTracker.MarkChanged();
    mVoiceMuted.mTracker.MarkChanged();
    mIsReady.mTracker.MarkChanged();
    mOnlineId.mTracker.ClearChanged();
    mStats.mTracker.ClearChanged();
}

HumanPlayer::~HumanPlayer() = default;

void HumanPlayer::OnAddedToRegion() {
    Player::OnAddedToRegion();
    const bool notify = CallbacksEnabled();
    WeakPtr<HumanPlayer> self(GetSelfNode());
    mVoiceChannel.SetChangeCallback(self, &HumanPlayer::OnVoiceChanged16, notify);
    mVoiceMuted.SetChangeCallback(self, &HumanPlayer::OnVoiceChangedBool, notify);
}

void HumanPlayer::StartReplica() {
    Player::StartReplica();
    UpdateVoice();
}

void HumanPlayer::UpdateVoice() {
    VoiceMgrSeam::Get().SetTalkerChannels(mOnlineId.Get(), mVoiceMuted.Get() ? 0 : int32(mVoiceChannel.Get()));
}

void HumanPlayer::MakeLocal() {
    mIsLocal = true;
    if (HudStatus* status = GetHudStatus()) status->Reset();
    if (!mOnlineId.Get().IsEmpty() && GetPlayerProfileMgr().IsLoggedIn()) SchedulePollVoiceMute();
    UpdateVoice();
}

void HumanPlayer::SchedulePollVoiceMute() {
    Context* world = GetContext();
    if (EventScheduler* events = world ? world->GetEventQueue() : nullptr)
        events->ScheduleCallback(ScheduledCallback(WeakPtr<HumanPlayer>(GetSelfNode()), &HumanPlayer::PollVoiceMute),
                                 0.5f, GetSelf());
}

void HumanPlayer::PollVoiceMute() {
    // Every half second for as long as the player lives, whether or not it
    // could ask this time.
    SchedulePollVoiceMute();
    ReplicationMgr* replication = GetReplicationMgr();
    if (mOnlineId.Get().IsEmpty() || !replication) return;
    const bool muted = VoiceMgrSeam::Get().IsTalkerMuted(mOnlineId.Get());
    if (muted == mVoiceMuted.Get()) return;
    BoolArgs args;
    args.mValue = muted;
    SendCall<&HumanPlayer::SetVoiceMuted>(args);
}

void HumanPlayer::SetConnection(int32 clientConnection, const WeakPtr<ReplicationMgr>& replication) {
    mClientConnection = clientConnection;
    mReplicationMgr = replication;
}

void HumanPlayer::SetupLocalPlayer(const SmartPtr<Object>& clientChannel, int32 serverConnection,
                                   const WeakPtr<ReplicationMgr>& replication) {
    if (!mReplicationMgr.Get()) mReplicationMgr = replication;
    mClientChannel = clientChannel;
    mServerConnection = serverConnection;
    // The camera the world hands out to its players.
    if (Context* world = GetContext())
        if (RegionMgr* region = world->GetRegionMgr())
            if (Camera* camera = region->GetDefaultCamera()) SetCameraHandle(WeakPtr<Camera>(camera->GetSelfNode()));
    if (GetAvatar())
        if (ClientEventChannel* channel = ObjectCast<ClientEventChannel>(mClientChannel.Get())) channel->Fire();
    if (GetCameraControllerType()) CreateCameraController(nullptr);
}

ReplicationMgr* HumanPlayer::GetReplicationMgr() const { return mReplicationMgr.Get(); }

int32 HumanPlayer::GetConnection() const { return IsReplicaRole(mRole) ? GetServerConnection() : GetClientConnection(); }

void HumanPlayer::OnAvatarAssigned() {
    Player::OnAvatarAssigned();
    if (GetContext() && GetAvatar()) AttachCameraToAvatar();
    if (ClientEventChannel* channel = ObjectCast<ClientEventChannel>(mClientChannel.Get())) channel->Fire();
    // The client connection -1 means no client; 0 is the first client.
    if (ReplicationMgr* replication = mReplicationMgr.Get(); replication && mClientConnection != -1)
        replication->SetConnectionViewer(mClientConnection, GetAvatar());
}

void HumanPlayer::AssignAvatar(const WeakPtr<Object>& avatar, bool transfer) {
    Symbol faction;
    BaseAvatar* next = ObjectCast<BaseAvatar>(avatar.Get());
    if (BaseAvatar* current = ObjectCast<BaseAvatar>(GetAvatar().Get())) {
        faction = current->GetFaction();
        current->SetPlayer(WeakPtr<Object>(), -1, Symbol());
        if (next && next->GetFaction() == Symbol()) next->SetFaction(faction);
        if (next && transfer) next->TakeTransferableState(*current);
    }
    AssignAvatarHandle(avatar);
    if (next) {
        next->SetPlayer(GetSelf(), mClientConnection, next->GetFaction() == Symbol() ? faction : next->GetFaction());
        next->SetMovementMode(0);
    }
}

void HumanPlayer::ControlAvatar(const WeakPtr<Object>& avatar, bool transfer) {
    AssignAvatar(avatar, transfer);
    BaseAvatar* next = ObjectCast<BaseAvatar>(avatar.Get());
    if (!next || !next->IsDeadType()) SetLifeState(kPlayerAlive);
}

float HumanPlayer::GetHealthAsPercentage() const {
    const BaseAvatar* avatar = ObjectCast<BaseAvatar>(GetAvatar().Get());
    if (!avatar || avatar->GetMaxHealth() == 0) return 0.0f;
    return float(avatar->GetHealth()) / float(avatar->GetMaxHealth());
}

void HumanPlayer::ToggleFlyCamera() {
    mFlyCamera = !mFlyCamera;
    if (BaseAvatar* avatar = ObjectCast<BaseAvatar>(GetAvatar().Get())) avatar->SetControlEnabled(!mFlyCamera);
}

void HumanPlayer::SerializeProperties(Archive& ar) {
    ar.BeginGroup("Player", 2);
    Player::SerializeProperties(ar);
    ar.EndGroup();
    NS_PROPERTY(ar, mSpectateHeadingMultiplier, "X-axis sensitivity when spectating", PropRange(0.1f, 10.0f));
    NS_PROPERTY(ar, mSpectatePitchMultiplier, "Y-axis sensitivity when spectating", PropRange(0.1f, 10.0f));
}

namespace {

template <class T, class Read>
void ReplicateTracked(Archive& ar, TrackedValue<T>& member, Read transfer) {
    ar.SetChangeTracker(&member.mTracker);
    T value = member.mValue;
    const uint32 mark = ar.RefusedMark();
    transfer(value);
    if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) member.mValue = value;
}

}  // namespace

void HumanPlayer::Replicate(Archive& ar) {
    Player::Replicate(ar);
    ar.SetReplicationLevel(4);
    ReplicateTracked(ar, mPlayerId, [&](int32& v) {
        uint32 raw = uint32(v);
        ar.SerializeUInt32(raw);
        v = int32(raw);
    });
    ReplicateTracked(ar, mOnlineId, [&](String& v) { ar.SerializeString(v); });
    ReplicateTracked(ar, mInPrivateSlot, [&](bool& v) { ar.SerializeBool(v); });
    {
        ar.SetChangeTracker(&mVoiceChannel.mTracker);
        uint16 channel = mVoiceChannel.Get();
        const uint32 mark = ar.RefusedMark();
        ar.SerializeUInt16(channel);
        if (ar.IsLoading() && ar.LoadDelivered(mark) && ar.mMemberChanged) mVoiceChannel = channel;
    }
    SerializeReplicatedBoolNotify(ar, mVoiceMuted);
    ar.SetReplicationLevel(2);
    ReplicateTracked(ar, mTeam, [&](uint8& v) { ar.SerializeUInt8(v); });
    ReplicateTracked(ar, mIsReady, [&](bool& v) { ar.SerializeBool(v); });
    {
        ar.SetChangeTracker(&mStats.mTracker);
        WeakPtr<Object> stats = mStats.GetHandle();
        ar.SerializeWeakPtr(stats, nullptr);
        if (ar.IsLoading() && ar.mMemberChanged) mStats.mHandle = stats;
    }
}

void HumanPlayer::UpdateControl(float dt, const PlayerInputState& input) {
    BaseAvatar* avatar = ObjectCast<BaseAvatar>(GetAvatar().Get());
    if (!avatar) {
        // Spectating: the look axes turn the camera controller's view.
        if (CameraControllerBase* controller = GetCameraController()) {
            float heading = 0, pitch = 0, bank = 0;
            controller->GetViewAngles(heading, pitch, bank);
            const float x = input.mInvertX ? -input.mLookX : input.mLookX;
            const float y = input.mInvertY ? -input.mLookY : input.mLookY;
            heading += mSpectateHeadingMultiplier * x;
            pitch += mSpectatePitchMultiplier * y;
            controller->SetViewAngles(heading, pitch, bank);
        }
        return;
    }
    if (mFlyCamera) {
        if (Camera* camera = GetCamera().Get()) {
            mFlyAngles[0] += input.mLookX;
            mFlyAngles[1] = std::clamp(mFlyAngles[1] + input.mLookY, -89.0f, 89.0f);
            const Quaternion rotation = Quaternion::FromEuler(mFlyAngles[0], mFlyAngles[1], 0.0f);
            Matrix44 transform(camera->GetPosition(), rotation);
            // Six units a second along the camera's own axes.
            const Vector move = transform.row[0] * input.mMove.x + transform.row[1] * input.mMove.y +
                                transform.row[2] * input.mMove.z;
            transform.row[3] = camera->GetPosition() + move * (dt * 6.0f);
            transform.row[3].w = 1.0f;
            camera->SetTransform(transform);
        }
    }
}
