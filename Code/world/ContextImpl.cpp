#include "world/ContextImpl.h"

#include "graphics/NullGraphicsSys.h"
#include "net/StatsSink.h"
#include "physics/PhysicsMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "world/EditorLink.h"
#include "world/EngineVisualization.h"
#include "world/EventScheduler.h"
#include "world/HandleCast.h"
#include "world/WorldHeaps.h"

NS_IMPLEMENT_CLASS(ContextImpl, Context, "/NE/Types/Framework/")

namespace {

SmartPtr<GraphicsSys> MakeNullGraphicsSys() {
    SmartPtr<Object> made;
    Registry::Create(made, NullGraphicsSys::GetTypeDesc(), &gHeapFramework);
    return HandleCast<GraphicsSys>(made);
}

}  // namespace

ContextImpl::ContextImpl() {
    mStatsSink = NewObject<NullStatsSink>(nullptr);
    mGraphicsSys = MakeNullGraphicsSys();
}

ContextImpl::~ContextImpl() {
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
    mOverlayMgr.Reset();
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

void ContextImpl::SetStatsSink(const SmartPtr<StatsSink>& sink) {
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
