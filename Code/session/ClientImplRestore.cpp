// The tail of a join: the server's level state arrives once the client has
// loaded the level; the client retires the placeholders its own load made,
// refills the level objects its world lacks (a kind-6 creation of the
// level, the state's removed names left out) and tells the server that the
// level is restored. Only then is the local player set up and the fence
// asked for.
#include "Base/Log.h"
#include "effects/EffectsMgr.h"
#include "net/NetDriver.h"
#include "net/ReplicationMgr.h"
#include "session/ClientImpl.h"
#include "session/ControlMessages.h"
#include "session/SessionLevels.h"
#include "types/ObjectType.h"
#include "ui/OverlayMgr.h"
#include "world/Context.h"
#include "world/Entity.h"

namespace {

// Seconds between two looks at the world while it settles, and before the
// refill once it has.
constexpr float kSettleStepSeconds = 0.01f;
constexpr float kRefillDelaySeconds = 0.25f;
// How long the settling waits for replicated objects that still have to
// go before it goes on without them.
constexpr float kSettleWaitLimitSeconds = 5.0f;

bool IsReplicatedRole(int32 role) { return role == 1 || role == 2; }

}  // namespace

SettleAction GetSettleAction(const Object& object, bool liveReplica) {
    if (RegionMgr::IsPendingDestruction(&object) || liveReplica) return SettleAction::kKeep;
    const ObjectType* type = object.GetType();
    const uint32 flags = type ? type->mTypeFlags : 0;
    const int32 role = object.mRole;
    const bool savedMaster = (flags & ObjectType::kFlagSaveInSaveGame) && IsReplicatedRole(role);
    if (!savedMaster && role != 6 && !(flags & ObjectType::kFlagEphemeral)) return SettleAction::kKeep;
    return IsReplicatedRole(role) ? SettleAction::kWait : SettleAction::kRetire;
}

void ClientImpl::ApplyLevelState(const LevelStateRecord& record) {
    mLevelStateAwaited = false;
    if (mShuttingDown) return;
    if (mDriver && mServerConnection != -1) mDriver->SetConnectionTimeout(mServerConnection, kLoadingTimeout);
    mLevelState = record;
    mLevelRestoring = true;
    mRestoreSequence = mLevelSequence;
    mSettleWaited = 0.0f;
    mSettleRetired = 0;
    gLogSys.Print(kLogInfo, "Client: level state of %s arrived (%u saved, %u removed objects)",
                  record.level ? record.level->GetPath().CStr() : "no level", unsigned(record.state.savedObjects.Size()),
                  unsigned(record.state.deletedObjects.Size()));
    // A world shared with the server is already the server's state.
    if (!mWorld || IsSharedWorld()) {
        FinishLevelJoin();
        return;
    }
    ScheduleRestoreStep(&ClientImpl::SettleWorldObjects, kSettleStepSeconds);
}

// The steps run on the client's own frame clock: the world's clock stands
// still while its game rules hold the game before play begins.
void ClientImpl::ScheduleRestoreStep(void (ClientImpl::*step)(), float delay) {
    mRestoreStep = step;
    mRestoreDelay = delay;
}

void ClientImpl::UpdateRestore(float dt) {
    if (!mRestoreStep) return;
    mRestoreDelay -= dt;
    if (mRestoreDelay > 0.0f) return;
    void (ClientImpl::*step)() = mRestoreStep;
    mRestoreStep = nullptr;
    (this->*step)();
}

bool ClientImpl::IsRestoreCurrent() const { return mLevelRestoring && mRestoreSequence == mLevelSequence && mWorld; }

void ClientImpl::SettleWorldObjects() {
    if (!IsRestoreCurrent()) return;
    RegionMgr* region = GetRegionMgr();
    if (!region || IsSharedWorld()) {
        ScheduleRestoreStep(&ClientImpl::FinishLevelJoin, kRefillDelaySeconds);
        return;
    }
    // Effects running in the world are of the load, not of the state.
    if (EffectsMgr* effects = mWorld->GetEffectsMgr()) effects->RemoveAllEffects();
    // Copies: destroying changes the region's lists.
    Array<SmartPtr<Object>> objects;
    for (uint32 i = 0; i < region->GetObjectCount(); ++i) {
        WeakPtr<Object> object;
        region->GetObject(object, i);
        objects.PushBack(object.Lock());
    }
    for (uint32 i = 0; i < region->GetEntityCount(); ++i) {
        WeakPtr<Object> entity;
        region->GetEntity(entity, i);
        objects.PushBack(entity.Lock());
    }
    bool retired = false;
    for (const SmartPtr<Object>& object : objects) {
        if (!object) continue;
        const bool replica = mReplication && mReplication->FindReplicaEntry(object.Get());
        switch (GetSettleAction(*object, replica)) {
            case SettleAction::kKeep:
                break;
            case SettleAction::kWait:
                mSettleWaited += kSettleStepSeconds;
                if (mSettleWaited < kSettleWaitLimitSeconds) {
                    ScheduleRestoreStep(&ClientImpl::SettleWorldObjects, kSettleStepSeconds);
                    return;
                }
                gLogSys.Print(kLogWarning, "Client: %s is still in the world; the level is restored without waiting",
                              object->GetFullName().CStr());
                break;
            case SettleAction::kRetire:
                region->DestroyObject(object);
                ++mSettleRetired;
                retired = true;
                break;
        }
    }
    // The destroyed objects leave at the end of the frame; the next look
    // finds the world without them.
    if (retired) {
        ScheduleRestoreStep(&ClientImpl::SettleWorldObjects, kSettleStepSeconds);
        return;
    }
    // Play begins for the entities that stay (copies: an entity may make
    // others as it starts).
    Array<SmartPtr<Object>> entities;
    for (uint32 i = 0; i < region->GetEntityCount(); ++i) {
        WeakPtr<Object> handle;
        region->GetEntity(handle, i);
        entities.PushBack(handle.Lock());
    }
    for (const SmartPtr<Object>& entity : entities) {
        if (!entity || RegionMgr::IsPendingDestruction(entity.Get())) continue;
        if (Entity* asEntity = ObjectCast<Entity>(entity.Get())) asEntity->StartPlay();
    }
    ScheduleRestoreStep(&ClientImpl::FinishLevelJoin, kRefillDelaySeconds);
}

void ClientImpl::ShowLoadingScreen() {
    OverlayMgr* overlays = GetOverlayMgr();
    if (!overlays || mHoldLevelJoin || overlays->IsLoadingScreenOpen()) return;
    mHoldLevelJoin = true;
    const WeakPtr<ClientImpl> self(GetSelf().GetNode());
    overlays->OpenLoadingScreen([self](const SmartPtr<Object>& movie) {
        const SmartPtr<ClientImpl> client = self.Lock();
        if (!client) return;
        client->mVignette = movie;
        client->mHoldLevelJoin = false;
    });
}

void ClientImpl::FinishLevelJoin() {
    if (!mLevelRestoring || mRestoreSequence != mLevelSequence) return;
    ShowLoadingScreen();
    // The loading screen is opening: the refill waits until it is up.
    if (mHoldLevelJoin) {
        ScheduleRestoreStep(&ClientImpl::FinishLevelJoin, kSettleStepSeconds);
        return;
    }
    const RegionMgr* region = GetRegionMgr();
    mRefillBaseCount = region ? region->GetEntityCount() + region->GetObjectCount() : 0;
    if (!mWorld || IsSharedWorld() || !mLevelState.level || !GetSelf() ||
        !QueueLevelCreation(*mWorld, mLevelState.level, 6, &mLevelState.state,
                            SmartCallback0<void>(WeakPtr<ClientImpl>(GetSelf().GetNode()), &ClientImpl::OnLevelRestored),
                            "Client"))
        OnLevelRestored();
}

void ClientImpl::OnLevelRestored() {
    if (!mLevelRestoring || mRestoreSequence != mLevelSequence) return;
    mLevelRestoring = false;
    RegionMgr* region = GetRegionMgr();
    const uint32 count = region ? region->GetEntityCount() + region->GetObjectCount() : 0;
    gLogSys.Print(kLogInfo, "Client: level restored (%u placeholders retired, %u level objects refilled)",
                  unsigned(mSettleRetired), unsigned(count > mRefillBaseCount ? count - mRefillBaseCount : 0));
    SendKind(CMSG_LEVEL_RESTORED, kControlSendFlags);
    // Entity passes start again at the fence.
    if (region) region->SetStateFlags(RegionMgr::kStateEntityPasses, false);
}
