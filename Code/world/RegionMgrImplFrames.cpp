// RegionMgrImpl: the update lists' scheduling and the frames of a server and
// a client region.
#include <algorithm>
#include <cmath>

#include "Base/Random.h"
#include "Base/RunEnv.h"
#include "effects/EffectsMgr.h"
#include "graphics/GraphicsSys.h"
#include "physics/PhysicsMgr.h"
#include "script/ScriptMgr.h"
#include "types/Setting.h"
#include "world/ConnectivityMgr.h"
#include "world/EngineNpcMgr.h"
#include "world/EngineVisualization.h"
#include "world/Entity.h"
#include "world/EventScheduler.h"
#include "world/GameRules.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldFlags.h"
#include "world/WorldPlayer.h"

namespace {

BoolSetting gEaseInDelta("Delta", "EaseInDelta", 0, true);
BoolSetting gRebalanceAvatarUpdates("Game", "RebalanceAvatarUpdates", 0, true);
BoolSetting gZoneView("Graphics", "ZoneView", 0, false);

// Seconds of script time a frame may use.
// The first frames after loading run with at most (n + 1) / 600 seconds.
constexpr int32 kEaseInFrameCount = 20;
constexpr float kEaseInStep = 0.0016666667f;
// A rescheduled entity that already has both updates is not queued again
// once it was scheduled this often.
constexpr int32 kRescheduleFloodCount = 30;

Entity* LiveEntity(const WeakPtr<Object>& handle) {
    Entity* entity = ObjectCast<Entity>(handle.Get());
    return entity && !RegionMgr::IsPendingDestruction(entity) ? entity : nullptr;
}

}  // namespace

// ---- scheduling --------------------------------------------------------------------------

bool RegionMgrImpl::IsScheduled(int list, const Entity& entity) const {
    return entity.GetUpdateRecord().mNodes[list] != nullptr;
}

void RegionMgrImpl::QueueUpdateReschedule(const WeakPtr<Object>& handle, bool force) {
    Entity* entity = ObjectCast<Entity>(handle.Get());
    if (!entity) return;
    const EntityUpdateRecord& record = entity->GetUpdateRecord();
    if (!force && record.mScheduleCount > kRescheduleFloodCount && record.mNodes[kListReplica] &&
        record.mNodes[kListMaster])
        return;
    mRescheduleQueue.PushBack(handle);
}

void RegionMgrImpl::RescheduleUpdates(bool full) {
    if (full) {
        const Array<WeakPtr<Object>> deferred = std::move(mDeferredReschedules);
        mDeferredReschedules.Clear();
        for (const WeakPtr<Object>& handle : deferred) {
            Entity* entity = ObjectCast<Entity>(handle.Get());
            if (!entity) continue;
            const bool replica = entity->WantsReplicaUpdate();
            if (!replica) UnscheduleUpdate(ObjectCast<Mover>(entity) ? kListMovers : kListReplica, *entity);
            if (!entity->WantsMasterUpdate()) {
                UnscheduleUpdate(kListMaster, *entity);
                if (!replica) UnscheduleUpdate(kListAnimation, *entity);
            }
        }
    }
    // A snapshot of the queue: the entities' answers may queue more, which
    // wait for the next call.
    const Array<WeakPtr<Object>> queue = std::move(mRescheduleQueue);
    mRescheduleQueue.Clear();
    for (const WeakPtr<Object>& handle : queue) {
        Entity* entity = ObjectCast<Entity>(handle.Get());
        if (!entity) continue;
        bool deferred = false;
        if (!entity->IsAttached() && !full) {
            mDeferredReschedules.PushBack(handle);
            deferred = true;
        }
        const int replicaList = ObjectCast<Mover>(entity) ? kListMovers : kListReplica;
        const bool replica = entity->WantsReplicaUpdate();
        if (replica) {
            ScheduleUpdate(replicaList, *entity);
        } else if (full) {
            UnscheduleUpdate(replicaList, *entity);
        } else if (!deferred) {
            mDeferredReschedules.PushBack(handle);
            deferred = true;
        }
        if (entity->WantsMasterUpdate()) {
            ScheduleUpdate(kListMaster, *entity);
        } else if (full) {
            UnscheduleUpdate(kListMaster, *entity);
            if (!replica) UnscheduleUpdate(kListAnimation, *entity);
        } else if (!deferred) {
            mDeferredReschedules.PushBack(handle);
        }
        if (entity->HasAnimationPlayer()) ScheduleUpdate(kListAnimation, *entity);
    }
}

// ---- entity passes ----------------------------------------------------------------------

float RegionMgrImpl::EntityDt(const Entity& entity, float dt) const {
    if (entity.mEffectedByGameSlomo || gSlomoFactor <= 0.0f) return dt;
    return dt / gSlomoFactor;
}

void RegionMgrImpl::UpdateMasterEntities(float dt) {
    if (!HasStateFlags(kStateEntityPasses)) return;
    Entity* cinematic = LiveEntity(mPlayingCinematic);
    if (cinematic) {
        cinematic->SetState(Entity::kRenderDirty, false);
        cinematic->UpdateAnimation(dt, false);
        if (LiveEntity(mPlayingCinematic)) cinematic->UpdateMaster(dt);
    }
    UpdatePlayers(dt, true);
    if (!IsInEditMode()) UpdateAnimations(dt, LiveEntity(mPlayingCinematic));
    cinematic = LiveEntity(mPlayingCinematic);
    for (UpdateListNode* node = mLists.First(kListMaster); node;) {
        Entity* entity = LiveEntity(node->mEntity);
        if (entity && entity != cinematic) {
            entity->SetState(Entity::kRenderDirty, false);
            entity->UpdateMaster(EntityDt(*entity, dt));
            if (!mRescheduleQueue.IsEmpty()) RescheduleUpdates(false);
        }
        if (!node->mLinked) break;  // taken off its list meanwhile: the walk ends
        node = mLists.Next(kListMaster, node);
    }
}

void RegionMgrImpl::UpdateReplicaEntities(float dt) {
    if (!HasStateFlags(kStateEntityPasses)) return;
    if (!(IsSharedWorld() && mRole != 6)) UpdateAnimations(dt, nullptr);
    for (UpdateListNode* node = mLists.First(kListMovers); node;) {
        if (Entity* entity = LiveEntity(node->mEntity)) entity->UpdateReplica(EntityDt(*entity, dt));
        if (!node->mLinked) break;
        node = mLists.Next(kListMovers, node);
    }
    for (UpdateListNode* node = mLists.First(kListReplica); node;) {
        if (Entity* entity = LiveEntity(node->mEntity)) {
            entity->SetState(Entity::kRenderDirty, false);
            entity->UpdateReplica(EntityDt(*entity, dt));
            if (!mRescheduleQueue.IsEmpty()) RescheduleUpdates(false);
        }
        if (!node->mLinked) break;
        node = mLists.Next(kListReplica, node);
    }
}

void RegionMgrImpl::UpdateAnimations(float dt, const Entity* skip) {
    for (UpdateListNode* node = mLists.First(kListAnimation); node;) {
        Entity* entity = LiveEntity(node->mEntity);
        if (entity && entity != skip) entity->UpdateAnimation(EntityDt(*entity, dt), false);
        if (!node->mLinked) break;
        node = mLists.Next(kListAnimation, node);
    }
    if (!mRescheduleQueue.IsEmpty()) RescheduleUpdates(true);
}

void RegionMgrImpl::PostPhysicsUpdate(float dt) {
    if (!HasStateFlags(kStateEntityPasses)) return;
    for (UpdateListNode* node = mLists.First(kListMaster); node;) {
        if (Entity* entity = LiveEntity(node->mEntity)) entity->PostPhysicsUpdate(dt);
        if (!node->mLinked) break;
        node = mLists.Next(kListMaster, node);
    }
}

void RegionMgrImpl::QueueAttachmentUpdate(const WeakPtr<Object>& handle) {
    Entity* entity = ObjectCast<Entity>(handle.Get());
    if (!entity || entity->HasState(Entity::kAttachmentQueued) || !entity->IsVisible()) return;
    entity->SetState(Entity::kAttachmentQueued, true);
    mAttachmentQueue.PushBack(handle.Lock());
}

void RegionMgrImpl::QueueAttachmentUpdates(const Array<WeakPtr<Object>>& entities) {
    for (const WeakPtr<Object>& handle : entities) QueueAttachmentUpdate(handle);
}

void RegionMgrImpl::FlushAttachmentUpdates() {
    if (!mRescheduleQueue.IsEmpty()) RescheduleUpdates(true);
    // Refreshing an entity may queue its children: walk by index, the queue
    // may grow behind the walk but is never reallocated under a reference.
    for (size_t i = 0; i < mAttachmentQueue.Size(); ++i) {
        SmartPtr<Object> handle = mAttachmentQueue[i];
        Entity* entity = ObjectCast<Entity>(handle.Get());
        if (!entity) continue;
        entity->SetState(Entity::kRenderDirty, false);
        entity->UpdateAttachmentTransform(true);
    }
    for (const SmartPtr<Object>& handle : mAttachmentQueue)
        if (Entity* entity = ObjectCast<Entity>(handle.Get())) entity->SetState(Entity::kAttachmentQueued, false);
    mAttachmentQueue.Clear();
}

void RegionMgrImpl::QueueDeferredRegistration(const SmartPtr<Object>& object) {
    if (!object) return;
    for (const SmartPtr<Object>& queued : mDeferredRegistrations)
        if (queued.Get() == object.Get()) return;
    mDeferredRegistrations.PushBack(object);
}

void RegionMgrImpl::AddLiveObject(const WeakPtr<Object>& object) {
    if (Entity* entity = ObjectCast<Entity>(object.Get())) entity->RegisterInScene();
}

void RegionMgrImpl::ProcessDeferredRegistrations() {
    if (!mDeferredRegistrations.IsEmpty()) {
        Array<SmartPtr<Object>> pending = std::move(mDeferredRegistrations);
        mDeferredRegistrations.Clear();
        for (const SmartPtr<Object>& object : pending)
            if (object && !RegionMgr::IsPendingDestruction(object.Get())) AddLiveObject(object);
    }
    RescheduleUpdates(true);
}

// ---- frames -------------------------------------------------------------------------------

void RegionMgrImpl::PhysicsStep(float dt) {
    Context* world = mContext.Get();
    PhysicsMgr* physics = world ? world->GetPhysicsMgr() : nullptr;
    if (!physics) return;
    if (dt > 0.0f)
        physics->Simulate(dt);
    else
        physics->FinishFrame();
}

void RegionMgrImpl::UpdatePlayers(float dt, bool master) {
    // By index, the count read again each step: a player's work may add or
    // remove players.
    for (size_t i = 0; i < mHumanPlayers.Size(); ++i) {
        SmartPtr<Object> handle = mHumanPlayers[i];
        WorldPlayer* player = GetWorldPlayer(handle.Get());
        if (!player || RegionMgr::IsPendingDestruction(handle.Get())) continue;
        if (master)
            player->UpdateMasterFrame(dt);
        else
            player->UpdateReplicaFrame(dt);
    }
}

void RegionMgrImpl::UpdateServerFrame(float dt) {
    // Scripts see both the world's step (paused, eased in) and the real one.
    const float realDt = dt;
    Context* world = mContext.Get();
    if (world && world->IsLoading()) {
        mWasLoading = true;
        return;
    }
    if (mWasLoading) {
        mWasLoading = false;
        mEaseInFrames = 0;
    }
    GameRules* rules = ObjectCast<GameRules>(mGameRules.Get());
    if (rules && rules->Paused()) dt = 0.0f;
    const int32 frame = mEaseInFrames++;
    if (frame < kEaseInFrameCount && gEaseInDelta.Get()) dt = std::min(dt, float(frame + 1) * kEaseInStep);
    if (rules) rules->Update(dt);
    if (!IsSharedWorld() || mRole == 6)
        if (EngineVisualization* visualisation = world ? world->GetVisualization() : nullptr) visualisation->Update(dt);
    if (!IsSharedWorld() || mRole == 6) DrawEntityDebug();
    if (gZoneView.Get() && world) {
        // Entities that lie in several zones are drawn afresh.
        ConnectivityMgr* spatial = world->GetConnectivityMgr();
        GraphicsSys* graphics = world->GetGraphicsSys();
        for (const SmartPtr<Object>& entity : mEntities) {
            if (!entity || RegionMgr::IsPendingDestruction(entity.Get()) || !spatial || !graphics) continue;
            const Array<WeakPtr<Object>>* zones = spatial->GetZones(entity);
            if (zones && zones->Size() >= 2) graphics->RebuildRenderObject(entity);
        }
    }

    if (HasStateFlags(kStatePaused)) {
        ProcessDeferredRegistrations();
        UpdateMasterEntities(dt);
        PhysicsStep(dt);
        if (IsInEditMode()) {
            PostPhysicsUpdate(dt);
            FlushAttachmentUpdates();
        }
        FlushDestroyedObjects();
        ResolvePendingReferences();
        SpawnWaitingContent();
        return;
    }
    if (world)
        if (EngineNpcMgr* npcs = world->GetNpcMgr()) npcs->Update(dt);
    if (mIlluminationMgr) mIlluminationMgr->Update(dt);
    if (std::fabs(dt) <= 1e-6f && IsInEditMode()) {
        FlushDestroyedObjects();
        return;
    }
    mFrameDt = dt;
    ProcessDeferredRegistrations();
    UpdateMasterEntities(dt);
    ScriptMgr::Get().Update(dt, realDt);
    PhysicsStep(dt);
    if (IsSharedWorld() && mRole != 6) UpdatePlayers(dt, false);
    PostPhysicsUpdate(dt);
    FlushAttachmentUpdates();
    if (dt > 0.0f && world)
        if (EventScheduler* events = world->GetEventScheduler()) events->Update(dt);
    UpdateSoundRumble(dt);
    FlushDestroyedObjects();
    ResolvePendingReferences();
    SpawnWaitingContent();
    mFrameDt = 0.0f;
}

void RegionMgrImpl::UpdateClientFrame(float dt) {
    const float realDt = dt;
    Context* world = mContext.Get();
    if (world && world->IsLoading()) return;
    if (GetExitCode() == 2) return;
    GameRules* rules = ObjectCast<GameRules>(mGameRules.Get());
    if (rules && rules->Paused()) dt = 0.0f;
    if (rules && !(mRole == 1 || mRole == 3 || mRole == 5)) rules->Update(dt);
    if (EngineVisualization* visualisation = world ? world->GetVisualization() : nullptr) visualisation->Update(dt);
    mTime += dt;
    if (!IsSharedWorld() || mRole != 6) DrawEntityDebug();
    EffectsMgr* effects = world ? world->GetEffectsMgr() : nullptr;

    const bool sharedClientPart = IsSharedWorld() && mRole != 6;
    if (sharedClientPart) {
        SharedReplicaPassScope pass;
        UpdateReplicaEntities(dt);
        if (effects) effects->Update(dt);
    } else {
        ScriptMgr::Get().Update(dt, realDt);
        if (mIlluminationMgr) mIlluminationMgr->Update(dt);
        mFrameDt = dt;
        ProcessDeferredRegistrations();
        UpdateReplicaEntities(dt);
        PhysicsStep(dt);
        UpdatePlayers(dt, false);
        PostPhysicsUpdate(dt);
        FlushAttachmentUpdates();
        if (dt > 0.0f && world)
            if (EventScheduler* events = world->GetEventScheduler()) events->Update(dt);
        if (effects) effects->Update(dt);
    }
    mRebalanceCountdown -= dt;
    if (mRebalanceCountdown <= 0.0f) mRebalanceCountdown = 0.1f + 0.1f * RandomFloat();
    PresentSubtitles(dt);
    if (!sharedClientPart) {
        FlushDestroyedObjects();
        ResolvePendingReferences();
        SpawnWaitingContent();
        mFrameDt = 0.0f;
    }
}
