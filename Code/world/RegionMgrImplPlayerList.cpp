// The region's players, their avatars, the player listeners and the player
// spawns: what the region's own bookkeeping calls, kept apart from the
// messages and feedback that need the network and input services.
#include "script/NullScriptMgr.h"
#include "world/PlayerLink.h"
#include "world/PlayerSpawn.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldPlayer.h"

namespace {

WorldPlayer* AsPlayer(const SmartPtr<Object>& entry) { return GetWorldPlayer(entry.Get()); }

SmartPtr<Object> AvatarHandleOf(Object* player) {
    PlayerLink* link = GetPlayerLink(player);
    if (!link) return SmartPtr<Object>();
    WeakPtr<Object> avatar;
    link->GetAvatar(avatar);
    return avatar.Lock();
}

}  // namespace

// ---- players ----

SmartPtr<Object> RegionMgrImpl::GetPlayerAvatar(int32 index) const {
    if (index < 0 || uint32(index) >= mHumanPlayers.Size()) return SmartPtr<Object>();
    Object* object = mHumanPlayers[uint32(index)].Get();
    WorldPlayer* player = AsPlayer(mHumanPlayers[uint32(index)]);
    if (!player || !player->IsLocal()) return SmartPtr<Object>();
    return AvatarHandleOf(object);
}

void RegionMgrImpl::FindLocalPlayerAvatar(SmartPtr<Object>& out) const {
    out.Reset();
    for (uint32 i = 0; i < mHumanPlayers.Size(); ++i) {
        WorldPlayer* player = AsPlayer(mHumanPlayers[i]);
        if (player && player->IsLocal()) {
            out = AvatarHandleOf(mHumanPlayers[i].Get());
            return;
        }
    }
}

void RegionMgrImpl::FindPlayerByID(WeakPtr<Object>& out, int32 id) const {
    out.Reset();
    for (uint32 i = 0; i < mHumanPlayers.Size(); ++i) {
        PlayerLink* link = GetPlayerLink(mHumanPlayers[i].Get());
        if (link && link->GetPlayerID() == id) {
            out = mHumanPlayers[i];
            return;
        }
    }
}

void RegionMgrImpl::SetPlayerCamerasEnabled(bool enabled) {
    for (uint32 i = 0; i < mHumanPlayers.Size(); ++i)
        if (PlayerLink* link = GetPlayerLink(mHumanPlayers[i].Get())) link->SetCameraEnabled(enabled);
}

void RegionMgrImpl::AddPlayerSpawn(const WeakPtr<Object>& spawn) {
    PlayerSpawn* added = ObjectCast<PlayerSpawn>(spawn.Get());
    if (!added) return;
    for (const WeakPtr<Object>& known : mPlayerSpawns)
        if (known.Get() == added) return;
    mPlayerSpawns.PushBack(spawn);
    if (!mDefaultPlayerSpawn.Get() && added->IsInitial()) mDefaultPlayerSpawn = spawn;
}

void RegionMgrImpl::RemovePlayerSpawn(const Object* spawn) {
    for (uint32 i = 0; i < mPlayerSpawns.Size();) {
        if (mPlayerSpawns[i].Get() == spawn || !mPlayerSpawns[i].Get())
            mPlayerSpawns.Erase(mPlayerSpawns.begin() + i);
        else
            ++i;
    }
    if (mDefaultPlayerSpawn.Get() == spawn) mDefaultPlayerSpawn.Reset();
}

void RegionMgrImpl::SetDefaultPlayerSpawn(const WeakPtr<Object>& spawn) {
    for (uint32 i = 0; i < mPlayerSpawns.Size(); ++i)
        if (PlayerSpawn* known = ObjectCast<PlayerSpawn>(mPlayerSpawns[i].Get())) known->SetInitial(false);
    mDefaultPlayerSpawn = spawn;
    if (PlayerSpawn* chosen = ObjectCast<PlayerSpawn>(spawn.Get())) {
        chosen->SetInitial(true);
        chosen->Enable();
    }
}

void RegionMgrImpl::AddPlayerListener(const PlayerListener& listener) {
    for (const PlayerListener& known : mPlayerListeners)
        if (CallbacksEqual(known, listener)) return;
    mPlayerListeners.PushBack(listener);
}

void RegionMgrImpl::RemovePlayerListener(const PlayerListener& listener) {
    for (uint32 i = 0; i < mPlayerListeners.Size(); ++i) {
        if (CallbacksEqual(mPlayerListeners[i], listener)) {
            mPlayerListeners.Erase(mPlayerListeners.begin() + i);
            return;
        }
    }
}

void RegionMgrImpl::NotifyPlayerListeners(const SmartPtr<Object>& player, int32 change) {
    // By index: a listener may add others while it runs.
    for (uint32 i = 0; i < mPlayerListeners.Size(); ++i) {
        const PlayerListener listener = mPlayerListeners[i];
        if (listener.IsValid()) listener.Invoke(player, change);
    }
}

void RegionMgrImpl::RegisterScriptGlobal() { ScriptMgr::Get().SetGlobal(GetSelf().Lock(), "gRegion"); }

