// What game code and scripts ask the region about its objects: searches by
// type, distance, tag, scope and name, ray casts, the zone an entity is in,
// the human and local players, the player spawns that fit a request and the
// running cinematics. Every search leaves out objects that are gone or being
// destroyed.
#include <cmath>
#include <cstring>

#include "graphics/PostProcessInfo.h"
#include "physics/RangeSearchingSrvc.h"
#include "world/BaseAvatar.h"
#include "world/ConnectivityMgr.h"
#include "world/GameRules.h"
#include "world/PlayerAvatar.h"
#include "world/PlayerLink.h"
#include "world/PlayerSpawn.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldCinematic.h"
#include "world/WorldPlayer.h"
#include "world/Zone.h"

namespace {

// Players standing this close to a spawn occupy it.
constexpr float kSpawnOccupiedDistance = 4.0f;
constexpr uint32 kRaycastCollisionFlags = 1;

bool IsLiveObject(const Object* object) { return object && !RegionMgr::IsPendingDestruction(object); }


bool ContainsText(Symbol scope, const String& text) {
    const char* haystack = scope.c_str();
    return haystack && std::strstr(haystack, text.c_str()) != nullptr;
}

}  // namespace

Array<SmartPtr<Object>> RegionMgrImpl::FindAll(const ObjectType* type, const Vector& point, float minimum,
                                               float maximum) const {
    if (!type) type = Entity::GetTypeDesc();
    // Avatar types count only the living.
    const bool avatars = type->IsA(BaseAvatar::GetTypeDesc());
    Array<SmartPtr<Object>> found;
    auto consider = [&](Object* object) {
        Entity* entity = ObjectCast<Entity>(object);
        if (!IsLiveObject(entity) || !entity->IsA(type)) return;
        if (avatars && static_cast<BaseAvatar*>(entity)->GetHealth() <= 0) return;
        const float distance = Distance3(entity->GetPosition(), point);
        if (distance >= minimum && distance <= maximum) found.PushBack(entity->GetSelf().Lock());
    };
    if (avatars) {
        for (const WeakPtr<Object>& avatar : mAvatars) consider(avatar.Get());
    } else {
        for (const SmartPtr<Object>& object : mEntities) consider(object.Get());
    }
    return found;
}

Array<SmartPtr<Object>> RegionMgrImpl::FindAllObjects(const ObjectType* type) const {
    Array<SmartPtr<Object>> found;
    if (!type) return found;
    for (const SmartPtr<Object>& object : mObjects)
        if (IsLiveObject(object.Get()) && object->IsA(type)) found.PushBack(object);
    return found;
}

Array<SmartPtr<Object>> RegionMgrImpl::FindTagged(Symbol tag) const {
    Array<SmartPtr<Object>> found;
    for (const SmartPtr<Object>& object : mEntities) {
        const Entity* entity = ObjectCast<Entity>(object.Get());
        if (IsLiveObject(entity) && entity->mTag == tag) found.PushBack(object);
    }
    return found;
}

Array<SmartPtr<Object>> RegionMgrImpl::FindInScope(Symbol scope, const ObjectType* type) const {
    if (!type) type = Entity::GetTypeDesc();
    Array<SmartPtr<Object>> found;
    for (const SmartPtr<Object>& object : mEntities)
        if (IsLiveObject(object.Get()) && object->GetScope() == scope && object->IsA(type)) found.PushBack(object);
    return found;
}

bool RegionMgrImpl::Raycast(const Vector& start, const Vector& end, const WeakPtr<Object>& ignore,
                            SmartPtr<Object>& hitEntity, Vector& hitPosition) const {
    hitEntity.Reset();
    Context* world = mContext.Get();
    RangeSearchingSrvc* ranges = world ? world->GetRangeSearchingSrvc() : nullptr;
    if (!ranges) return false;
    RaycastQuery query;
    query.mStart = start;
    query.mEnd = end;
    query.mFlags = kRaycastCollisionFlags;
    if (ignore.Get()) query.mIgnore.PushBack(ignore);
    RaycastHit hit;
    if (!ranges->CastRay(query, hit)) return false;
    if (ObjectCast<Entity>(hit.mHitEntity.Get())) hitEntity = hit.mHitEntity.Lock();
    hitPosition = hit.mPosition;
    return true;
}

SmartPtr<Object> RegionMgrImpl::RaycastEntity(const Vector& start, const Vector& end,
                                              const WeakPtr<Object>& ignore) const {
    SmartPtr<Object> hitEntity;
    Vector hitPosition;
    Raycast(start, end, ignore, hitEntity, hitPosition);
    return hitEntity;
}

void RegionMgrImpl::FindObjectsByName(const String& text, Array<SmartPtr<Object>>& out) const {
    for (const SmartPtr<Object>& object : mObjects)
        if (IsLiveObject(object.Get()) && ContainsText(object->GetScope(), text)) out.PushBack(object);
    for (const SmartPtr<Object>& object : mEntities)
        if (IsLiveObject(object.Get()) && ContainsText(object->GetScope(), text)) out.PushBack(object);
}

uint32 RegionMgrImpl::FindAllOfType(Array<SmartPtr<Object>>& out, const ObjectType* type) const {
    for (const SmartPtr<Object>& object : mEntities)
        if (IsLiveObject(object.Get()) && type && object->IsA(type)) out.PushBack(object);
    return out.Size();
}

Object* RegionMgrImpl::GetEntityZone(const WeakPtr<Object>& entity) {
    Context* world = mContext.Get();
    ConnectivityMgr* spatial = world ? world->GetConnectivityMgr() : nullptr;
    Entity* target = ObjectCast<Entity>(entity.Get());
    if (!spatial || !target) return IsLiveObject(mCachedZone.Get()) ? mCachedZone.Get() : nullptr;
    WeakPtr<Object> zone;
    spatial->GetZone(zone, entity);
    if (ObjectCast<Zone>(zone.Get()))
        mCachedZone = zone;
    else if (!IsLiveObject(mCachedZone.Get()))
        mCachedZone.Reset();
    if (!mCachedZone.Get()) {
        // The zone nearest to the entity; ties go to the earlier zone.
        Array<WeakPtr<Object>> zones;
        spatial->GetZoneList(zones);
        float best = 0.0f;
        for (const WeakPtr<Object>& candidate : zones) {
            const Entity* candidateZone = ObjectCast<Zone>(candidate.Get());
            if (!IsLiveObject(candidateZone)) continue;
            const float distance = Distance3(candidateZone->GetPosition(), target->GetPosition());
            if (!mCachedZone.Get() || distance < best) {
                mCachedZone = candidate;
                best = distance;
            }
        }
    }
    return mCachedZone.Get();
}

void RegionMgrImpl::GetBackDropZone(WeakPtr<Object>& out) const {
    out.Reset();
    const Zone* current = ObjectCast<Zone>(mCachedZone.Get());
    if (!IsLiveObject(current) || current->IsBackDrop()) return;
    if (mZones.Size() == 1) {
        if (IsLiveObject(mZones[0].Get())) out = mZones[0];
        return;
    }
    for (const WeakPtr<Object>& candidate : mZones) {
        const Zone* zone = ObjectCast<Zone>(candidate.Get());
        if (IsLiveObject(zone) && *zone->GetZoneId() == current->GetBackDropId()) {
            out = candidate;
            return;
        }
    }
}

void RegionMgrImpl::CollectHumanPlayers(Array<SmartPtr<Object>>& out) const {
    out.Clear();
    for (const SmartPtr<Object>& player : mHumanPlayers)
        if (IsLiveObject(player.Get())) out.PushBack(player);
}

void RegionMgrImpl::CollectLocalPlayers(Array<SmartPtr<Object>>& out) const {
    out.Clear();
    for (const SmartPtr<Object>& entry : mHumanPlayers) {
        const WorldPlayer* player = GetWorldPlayer(entry.Get());
        if (player && IsLiveObject(entry.Get()) && player->IsLocal()) out.PushBack(entry);
    }
}

Array<SmartPtr<Object>> RegionMgrImpl::ScriptGetHumanPlayers() const {
    Array<SmartPtr<Object>> players;
    CollectHumanPlayers(players);
    return players;
}

Array<SmartPtr<Object>> RegionMgrImpl::ScriptGetLocalPlayers() const {
    Array<SmartPtr<Object>> players;
    CollectLocalPlayers(players);
    return players;
}

void RegionMgrImpl::GetPlayerSpawns(Array<SmartPtr<Object>>& out, const ObjectType* required, int32 mode,
                                    bool checkOccupied) const {
    out.Clear();
    for (const WeakPtr<Object>& handle : mPlayerSpawns) {
        PlayerSpawn* spawn = ObjectCast<PlayerSpawn>(handle.Get());
        if (!IsLiveObject(spawn)) continue;
        const bool keep = mode == 0 ? spawn->IsSpawnEnabled() : mode == 1 ? !spawn->IsSpawnEnabled() : mode == 2;
        if (!keep) continue;
        const ObjectType* accepted = spawn->GetAcceptType()->GetType();
        if (required && accepted && !required->IsA(accepted)) continue;
        if (checkOccupied) {
            // Occupied: the avatar of a player stands closer than the limit.
            bool occupied = false;
            for (const SmartPtr<Object>& object : mEntities) {
                const BaseAvatar* avatar = ObjectCast<BaseAvatar>(object.Get());
                if (!IsLiveObject(avatar) || !avatar->GetPlayer()) continue;
                if (Distance3(avatar->GetPosition(), spawn->GetPosition()) < kSpawnOccupiedDistance) {
                    occupied = true;
                    break;
                }
            }
            if (occupied) continue;
        }
        out.PushBack(handle.Lock());
    }
}

void RegionMgrImpl::RemoveActiveCinematic(const WeakPtr<Object>& cinematic) {
    for (uint32 i = 0; i < mActiveCinematics.Size();) {
        if (mActiveCinematics[i].Get() == cinematic.Get())
            mActiveCinematics.Erase(mActiveCinematics.begin() + i);
        else
            ++i;
    }
}

void RegionMgrImpl::SetPlayingCinematic(const WeakPtr<Object>& cinematic) {
    if (const WorldCinematic* playing = GetWorldCinematic(cinematic.Get()); playing && playing->LeavesCameraFree()) return;
    mPlayingCinematic = cinematic;
    for (const WeakPtr<Object>& object : mAvatars) {
        BaseAvatar* avatar = ObjectCast<BaseAvatar>(object.Get());
        if (IsLiveObject(avatar)) avatar->OnPlayingCinematicChanged();
    }
}

void RegionMgrImpl::SpawnPlayers() {
    for (uint32 i = 0; i < mHumanPlayers.Size(); ++i) {
        const SmartPtr<Object> player = mHumanPlayers[i];
        PlayerLink* link = GetPlayerLink(player.Get());
        WeakPtr<Object> avatarHandle;
        if (link) link->GetAvatar(avatarHandle);
        BaseAvatar* avatar = ObjectCast<BaseAvatar>(avatarHandle.Get());
        Context* world = mContext.Get();
        RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
        GameRules* rules = region ? ObjectCast<GameRules>(region->GetGameRules().Get()) : nullptr;
        if (!avatar || !rules) continue;
        // The spawn must not change what the player's view looks like.
        PostProcessInfo saved;
        const bool hasView = avatar->GetPostProcess(saved);
        rules->SpawnPlayer(player);
        if (hasView)
            if (BaseAvatar* still = ObjectCast<BaseAvatar>(avatarHandle.Get())) still->SetPostProcess(saved);
    }
}
