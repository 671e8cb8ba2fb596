#include "App/Frame/FrameServices.h"

#include "Base/Platform/Process.h"
#include "Base/Timer.h"
#include "resources/LoadBatch.h"
#include "resources/ResourceClass.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"

namespace {

bool InitResourceMgr() {
    ResourceMgr& manager = ResourceMgr::Get();
    manager.Init();
    return manager.IsInitialised();
}

void ShutdownResourceMgr() {
    ResourceMgr& manager = ResourceMgr::Get();
    if (manager.IsInitialised()) manager.Shutdown();
}

void FlushResourceMgr() {
    ResourceMgr& manager = ResourceMgr::Get();
    if (manager.IsInitialised()) manager.Flush(false);
}

bool IsLoadBatchActive() { return IsAnySharedBatchActive(); }

void AdvanceLoadBatches(int64 deadlineTicks) { AdvanceSharedBatches(Deadline::AtTicks(deadlineTicks)); }

void HandCacheSettingsToResourceMgr() {
    ResourceMgr& manager = ResourceMgr::Get();
    if (!manager.IsInitialised() || !IsCacheConfigured()) return;
    const uint8* active = GetActivePlatforms();
    if (!active) return;
    uint8 platforms[ResourceClassDesc::kPlatformCount] = {};
    for (uint32 i = 0; i < ResourceClassDesc::kPlatformCount; ++i) platforms[i] = active[i];
    manager.RestrictPlatforms(platforms);
}

ResourceMgrSeam sResourceMgrSeam = GetDefaultResourceMgrSeam();
KeyPollFunction sKeyPoll = nullptr;

}  // namespace

ResourceMgrSeam GetDefaultResourceMgrSeam() {
    ResourceMgrSeam seam;
    seam.init = &InitResourceMgr;
    seam.shutdown = &ShutdownResourceMgr;
    seam.flushPending = &FlushResourceMgr;
    seam.isLoadBatchActive = &IsLoadBatchActive;
    seam.runFlushScheduler = &AdvanceLoadBatches;
    seam.applyCacheSettings = &HandCacheSettingsToResourceMgr;
    return seam;
}

void SetResourceMgrSeam(const ResourceMgrSeam& seam) { sResourceMgrSeam = seam; }

void ResetResourceMgrSeam() { sResourceMgrSeam = GetDefaultResourceMgrSeam(); }

const ResourceMgrSeam& GetResourceMgrSeam() { return sResourceMgrSeam; }

KeyPollFunction SetKeyPollFunction(KeyPollFunction poll) {
    KeyPollFunction previous = sKeyPoll;
    sKeyPoll = poll;
    return previous;
}

bool PollConsoleKey() { return sKeyPoll ? sKeyPoll() : Platform::IsConsoleInputWaiting(); }
