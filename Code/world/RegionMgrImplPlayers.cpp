// What the region sends its players: text messages, force feedback and
// camera shakes, controller rumble of playing sounds and save requests.
#include <algorithm>
#include <cmath>

#include "graphics/resources/Texture.h"
#include "input/InputMgr.h"
#include "net/BitStream.h"
#include "net/NetDriver.h"
#include "net/NullOnlineServices.h"
#include "resources/LocRecords.h"
#include "sound/SoundInstance.h"
#include "types/Archive.h"
#include "types/ObjectRole.h"
#include "types/Serializers.h"
#include "world/BaseAvatar.h"
#include "world/CameraShakeEvent.h"
#include "world/DamageData.h"
#include "world/GameRules.h"
#include "world/PlayerAvatar.h"
#include "world/PlayerLink.h"
#include "world/RadialDamageParams.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldPlayer.h"

namespace {

// The server's control message that carries an on-screen text message.
constexpr uint32 kTextMessageKind = 15;
constexpr uint32 kControlKindBits = 5;
constexpr uint32 kTextMessageKindBits = 2;
constexpr int32 kControlChannel = 2;

int32 ConnectionOf(Object* player) {
    PlayerLink* link = GetPlayerLink(player);
    return link ? link->GetConnectionIndex() : -1;
}

// The text message packet: control kind, message kind, the message's record.
void WriteTextMessage(BitWriter& stream, LocalizedMessage& message, int32 kind) {
    stream.WriteBits(kTextMessageKind, kControlKindBits);
    stream.WriteBits(uint32(kind), kTextMessageKindBits);
    message.Serialize(stream);
    stream.FlushPendingByte();
}

}  // namespace

// ---- messages and feedback ----

void RegionMgrImpl::BroadcastTextMessage(LocalizedMessage& message, int32 kind) {
    if (mSide != 2) return;
    NetDriver* driver = ObjectCast<NetDriver>(mNetDriver.Get());
    if (!driver) return;
    BitWriter stream;
    WriteTextMessage(stream, message, kind);
    const InlineArray<uint8, 1024>& bytes = stream.GetBuffer();
    for (uint32 i = 0; i < mHumanPlayers.Size(); ++i) {
        const int32 connection = ConnectionOf(mHumanPlayers[i].Get());
        if (connection != -1) driver->SendPacket(bytes.Data(), bytes.Size(), connection, 0, kControlChannel);
    }
}

void RegionMgrImpl::SendTextMessage(const WeakPtr<Object>& player, LocalizedMessage& message, int32 kind) {
    if (mSide != 2) return;
    const int32 connection = ConnectionOf(player.Get());
    NetDriver* driver = ObjectCast<NetDriver>(mNetDriver.Get());
    if (connection == -1 || !driver) return;
    BitWriter stream;
    WriteTextMessage(stream, message, kind);
    const InlineArray<uint8, 1024>& bytes = stream.GetBuffer();
    driver->SendPacket(bytes.Data(), bytes.Size(), connection, 0, kControlChannel);
}

void RegionMgrImpl::BroadcastForceFeedback(const ForceFeedbackEvent& event) {
    for (uint32 i = 0; i < mHumanPlayers.Size(); ++i) {
        Object* player = mHumanPlayers[i].Get();
        PlayerLink* link = GetPlayerLink(player);
        if (!link) continue;
        if (mSide != 2) {
            if (GetPlayerAvatarEntity(player)) link->OnForceFeedback(event);
        } else if (link->GetConnectionIndex() != -1) {
            link->CallForceFeedback(event);
        }
    }
}

void RegionMgrImpl::BroadcastCameraShake(const CameraShakeEvent& event) {
    for (uint32 i = 0; i < mHumanPlayers.Size(); ++i) {
        Object* player = mHumanPlayers[i].Get();
        PlayerLink* link = GetPlayerLink(player);
        if (!link) continue;
        Entity* avatar = GetPlayerAvatarEntity(player);
        if (event.mRadius >= 0.0f) {
            if (!avatar) continue;
            if (SquaredDistance3(avatar->GetPosition(), event.mPosition) > event.mRadius * event.mRadius) continue;
        }
        if (mSide != 2) {
            if (avatar) link->OnCameraShake(event);
        } else if (link->GetConnectionIndex() != -1) {
            BitWriter stream;
            CameraShakeEvent copy = event;
            copy.Serialize(stream);
            const InlineArray<uint8, 1024>& bytes = stream.GetBuffer();
            link->CallCameraShake(bytes.Data(), bytes.Size());
        }
    }
}

void RegionMgrImpl::UpdateSoundRumble(float dt) {
    if (!(dt > 0.0f) || mRumbleSounds.Size() == 0) return;
    for (uint32 i = 0; i < mRumbleSounds.Size();) {
        SoundInstance* instance = ObjectCast<SoundInstance>(mRumbleSounds[i].Get());
        if (!instance) {
            mRumbleSounds.Erase(mRumbleSounds.begin() + i);
            continue;
        }
        ++i;
        const RumbleSettings rumble = instance->GetRumbleSettings();
        const float played = instance->GetPlayPosition();
        if (!(played - instance->mLastRumbleTime > rumble.mDuration)) continue;
        float k = rumble.mFollowAmplitude ? instance->GetAmplitude() : 1.0f;
        if (rumble.mRadius > 0.0f) {
            for (uint32 p = 0; p < mHumanPlayers.Size(); ++p) {
                WorldPlayer* player = GetWorldPlayer(mHumanPlayers[p].Get());
                if (!player || !player->IsLocal()) continue;
                BaseAvatar* avatar = ObjectCast<BaseAvatar>(GetPlayerAvatarEntity(mHumanPlayers[p].Get()));
                if (!avatar || !avatar->IsLocallyControlled()) continue;
                const float d = std::sqrt(SquaredDistance3(avatar->GetPosition(), instance->GetPosition()));
                k *= std::clamp(1.0f - d / rumble.mRadius, 0.0f, 1.0f);
                break;
            }
        }
        Context* world = mContext.Get();
        InputMgr* input = world ? world->GetInputMgr() : nullptr;
        if (k > 0.000001f && input) input->SetVibration(rumble.mStrengthA * k, rumble.mStrengthB * k, rumble.mDuration);
        instance->mLastRumbleTime = played;
    }
}

void RegionMgrImpl::SaveProgress(int32 value, bool saveProfile) {
    if (IsInEditMode()) return;
    if (IsMasterRole(mRole) && !mLoadedWithContent) {
        if (GameRules* rules = ObjectCast<GameRules>(GetGameRules().Get())) rules->SaveProgress(value, saveProfile, 0);
        return;
    }
    if (!saveProfile) return;
    PlayerProfileMgr& profiles = GetPlayerProfileMgr();
    if (profiles.IsLoggedIn()) profiles.SaveProfile(0, nullptr, nullptr);
}
