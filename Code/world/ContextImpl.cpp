#include "world/ContextImpl.h"

#include "graphics/NullGraphicsSys.h"
#include "net/GameStatsSink.h"
#include "physics/PhysicsMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/Setting.h"
#include "world/LevelLoading.h"
#include "world/EditorLink.h"
#include "world/EngineVisualization.h"
#include "world/EventScheduler.h"
#include "world/HandleCast.h"
#include "world/WorldHeaps.h"

NS_IMPLEMENT_CLASS(ContextImpl, Context, "/NE/Types/Framework/")

namespace {

BoolSetting gSpotCreateLevels("Engine", "SpotCreateLevels", 0, false);

SmartPtr<GraphicsSys> MakeNullGraphicsSys() {
    SmartPtr<Object> made;
    Registry::Create(made, NullGraphicsSys::GetTypeDesc(), &gHeapFramework);
    return HandleCast<GraphicsSys>(made);
}

}  // namespace

ContextImpl::ContextImpl() {
    mStatsSink = NewObject<NullGameStatsSink>(nullptr);
    mGraphicsSys = MakeNullGraphicsSys();
}

ContextImpl::~ContextImpl() {
    mLevelLoad.Reset();
    mLevelUpdate.Reset();
    // Reverse declaration order; the weak members go with their handles.
    mVisualization.Reset();
    mPortConnections.Reset();
    mRegionMgr.Reset();
    mRangeSearching.Reset();
    mPhysicsMgr.Reset();
    mNpcMgr.Reset();
    mGraphicsSys.Reset();
    mStatsTarget.Reset();
    mStatsSink.Reset();
    mEventScheduler.Reset();
    mEffectsMgr.Reset();
    mConnectivityMgr.Reset();
    mEditorServer.Reset();
    mEditorClient.Reset();
    mAnimationMgr.Reset();
}

void ContextImpl::Clear() {
    // A pass left half done lets go of the loading lock with its machine.
    mLevelLoad.Reset();
    mLevelUpdate.Reset();
    if (RegionMgr* region = mRegionMgr.Get()) region->Shutdown();
    // The visualisation draws the other managers: it goes first. The
    // replication manager, which the session keeps, is let go last.
    mVisualization.Reset();
    mAnimationMgr.Reset();
    mEditorClient.Reset();
    mEditorServer.Reset();
    mConnectivityMgr.Reset();
    mEffectsMgr.Reset();
    mEventScheduler.Reset();
    mStatsSink.Reset();
    mStatsTarget.Reset();
    mGraphicsSys.Reset();
    mNpcMgr.Reset();
    mOverlayMgr = nullptr;
    mPhysicsMgr.Reset();
    mRangeSearching.Reset();
    mRegionMgr.Reset();
    mPortConnections.Reset();
    mVisualization.Reset();
    mReplicationMgr.Reset();
    mFlags[kDestroyedFlag] = 1;
}

bool ContextImpl::IsInEditMode() const {
    const RegionMgr* region = mRegionMgr.Get();
    if (!region) return false;
    switch (region->mRole) {
    case 2:
    case 4:
    case 6:
        return mEditorClient && mEditorClient->IsInEditMode();
    case 1:
    case 3:
    case 5:
        return mEditorServer && mEditorServer->IsInEditMode();
    default:
        return false;
    }
}

void ContextImpl::SetStatsSink(const SmartPtr<GameStatsSink>& sink) {
    mStatsSink = sink;
    if (mStatsSink) mStatsSink->SetTarget(WeakPtr<Object>(mStatsTarget));
}

void ContextImpl::SetStatsTarget(const SmartPtr<Object>& target) {
    mStatsTarget = target;
    if (mStatsSink) mStatsSink->SetTarget(WeakPtr<Object>(mStatsTarget));
}

void ContextImpl::SetGraphicsSys(const SmartPtr<GraphicsSys>& graphics) {
    mGraphicsSys = graphics ? graphics : MakeNullGraphicsSys();
}

void ContextImpl::SetPaused(bool paused) {
    if (PhysicsMgr* physics = mPhysicsMgr.Get()) physics->SetPauseMode(paused);
    if (RegionMgr* region = mRegionMgr.Get()) region->SetStateFlags(RegionMgr::kStatePaused, paused);
    mPaused = paused;
}

SmartPtr<EngineVisualization> CreateNullVisualization(const SmartPtr<Context>& world) {
    SmartPtr<Object> made;
    Registry::Create(made, NullVisualization::GetTypeDesc(), &gHeapEngine);
    SmartPtr<EngineVisualization> handle = HandleCast<EngineVisualization>(made);
    if (handle && world) {
        handle->SetContext(WeakPtr<Context>(world));
        world->SetVisualization(handle);
    }
    return handle;
}

// ---- level loading --------------------------------------------------------------------------

void ContextImpl::HandleCreateMessage(const LevelCreateMessage& message) {
    if (!message.mRequests.IsEmpty() && message.mRequests[0].mKind == 7) {
        if (!mLevelUpdate) mLevelUpdate = NewObject<LevelUpdateFSM>(nullptr);
        mLevelUpdate->SetRequest(message.mRequests[0]);
        return;
    }
    if (!mLevelLoad) mLevelLoad = NewObject<LevelLoadFSM>(nullptr);
    mLevelLoad->Enqueue(message);
    if (gSpotCreateLevels.Get()) AdvanceLoadingUntil(Deadline::Never(), false);
    // A load that goes on over frames starts from a do-nothing visualisation.
    if (mLevelLoad) InstallNullVisualization();
}

void ContextImpl::InstallNullVisualization() { CreateNullVisualization(HandleCast<Context>(GetSelf().Lock())); }

void ContextImpl::AdvanceLoading(int64 deadlineTicks, bool) { AdvanceLoadingUntil(Deadline::AtTicks(deadlineTicks)); }

void ContextImpl::AdvanceLoadingUntil(const Deadline& deadline, bool freshVisualization) {
    RegionMgr* region = mRegionMgr.Get();
    if (!region) return;
    if (mLevelLoad) {
        // Held across the call: a completion callback may end the world.
        SmartPtr<LevelLoadFSM> machine = mLevelLoad;
        if (machine->Advance(deadline, *region) && mLevelLoad == machine) {
            mLevelLoad.Reset();
            // Each finished load leaves a fresh do-nothing visualisation.
            if (freshVisualization) InstallNullVisualization();
        }
        return;
    }
    if (mLevelUpdate) {
        SmartPtr<LevelUpdateFSM> machine = mLevelUpdate;
        if (machine->Advance(deadline, *region) && mLevelUpdate == machine) mLevelUpdate.Reset();
    }
}

float ContextImpl::GetLoadingProgress() const { return mLevelLoad ? mLevelLoad->GetProgress() : 1.0f; }
