#include "resources/LoadBatch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "Base/RunEnv.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Watchdog.h"
#include "Base/Log.h"
#include "resources/DependencyDb.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourcePins.h"
#include "resources/cache/CacheMgr.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"

namespace {

WeakPtr<ResourceLoadBatch> gSharedSlots[2];

ResourceBase* ResourceOf(const TypeRes& reference) { return reference.GetAs<ResourceBase>(); }

// A resource whose entry failed before it was ever loaded (its source file is
// missing) is reported and marked failed once.
void ReportEarlyFailure(ObjectType* type) {
    ResourceEntry* entry = ResourceMgr::Get().FindEntry(type);
    if (!entry || entry->mStatus != kEntryFailed) return;
    ResourceBase* resource = ObjectCast<ResourceBase>(entry->mObject.Get());
    if (!resource || resource->GetState() != kResourceUnloaded) return;
    resource->SetState(kResourceFailed);
    gLogResources.Print(kLogError, "Resource %s failed to load: its source file is missing", type->GetPath().CStr());
}

}  // namespace

uint32 ResourceLoadBatch::ComputeGroupKey(int32 priority, int32 order, bool localized) {
    uint32 key = ((uint32(priority) << 8) | uint32(order)) << 16;
    return localized ? key : key + 1;
}

ResourceLoadBatch::ResourceLoadBatch(const LoadNameSet& names, uint32 flags) : mFlags(flags), mNames(names) {
    mCurrentGroup = mGroups.end();
    if (CacheMgr* cache = CacheMgr::GetIfCreated()) cache->ResetStatistics();
    Gather();
    BeginDeferredLoading();
}

ResourceLoadBatch::~ResourceLoadBatch() {
    for (WeakPtr<ResourceLoadBatch>& slot : gSharedSlots)
        if (!slot.IsValid() || slot.Get() == this) slot.Reset();
    if (mCachePaused) {
        if (CacheMgr* cache = CacheMgr::GetIfCreated()) cache->Resume();
        mCachePaused = false;
    }
    EndDeferredLoading();
    mGroups.clear();
    mHeld.Clear();
    FlushStep();
}

void ResourceLoadBatch::FlushStep() { RunResourceFlushStep(mFlags); }

void ResourceLoadBatch::AddNames(const LoadNameSet& names) {
    for (const ScopedPath& name : names) mNames.insert(name);
}

float ResourceLoadBatch::GetProgress() const {
    return mCachedEnqueued == 0 ? 0.0f : float(mCompleted) / float(mCachedEnqueued);
}

bool ResourceLoadBatch::Gather() {
    if (IsStrippedInstallation() && !mHistory.IsEmpty()) return false;
    DependencyNameList list;
    DependencyNameSet roots;
    for (const ScopedPath& name : mNames) roots.insert(name);
    if (ResourceDependencyDb* database = GetRegistryDependencyDb(ObjectTypeRegistry::Get())) {
        database->GatherDependencies(roots, list, (mFlags & kBatchAllEdges) != 0);
    } else {
        for (const ScopedPath& name : mNames) list.PushBack(name);
    }
    mPending.Clear();
    if (mHistory.IsEmpty()) {
        for (const ScopedPath& name : list) mPending.PushBack(name);
    } else {
        ScopedPathOrder order;
        std::vector<ScopedPath> gathered(list.begin(), list.end());
        std::vector<ScopedPath> history(mHistory.begin(), mHistory.end());
        std::sort(gathered.begin(), gathered.end(), order);
        std::sort(history.begin(), history.end(), order);
        std::vector<ScopedPath> fresh;
        std::set_difference(gathered.begin(), gathered.end(), history.begin(), history.end(), std::back_inserter(fresh),
                            order);
        for (const ScopedPath& name : fresh) mPending.PushBack(name);
    }
    if (mPending.IsEmpty()) return false;
    ResolvePending();
    return !mPending.IsEmpty();
}

void ResourceLoadBatch::ResolvePending() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ResourceMgr& manager = ResourceMgr::Get();
    Array<ScopedPath> kept;
    for (const ScopedPath& name : mPending) {
        ObjectType* type = registry.FindTypeInScope(name);
        if (!type) {
            kept.PushBack(name);
        } else if (type->IsFailed()) {
            mHistory.PushBack(name);
        } else if (manager.IsLoaded(type)) {
            TypeRes held;
            manager.ResolveByType(held, type, Object::GetTypeDesc());
            mHeld.PushBack(held);
            mHistory.PushBack(name);
        } else {
            kept.PushBack(name);
        }
    }
    mPending = kept;
}

void ResourceLoadBatch::Enqueue(const ScopedPath& name) {
    mHistory.PushBack(name);
    ResourceMgr& manager = ResourceMgr::Get();
    ResourceClassInfo* record = manager.GetClassInfoForName(name);
    const bool registered = record && record->mRegistered;
    const bool cached = registered && record->mCached;
    bool localized = false;
    if (cached) {
        ++mCachedEnqueued;
        localized = manager.GetLanguagePosition(name) != ResourceEntry::kNotLocalized;
    }
    const int32 priority = registered ? record->mPriority : 90;
    const int32 order = registered ? record->mPlatformIndex : 0;
    const uint32 key = ComputeGroupKey(priority, order, localized);
    LoadGroup& group = mGroups[key];
    group.mState = 0;
    LoadQueueEntry entry;
    entry.mName = name;
    if (cached)
        group.mCachedQueue.PushBack(entry);
    else if (registered)
        group.mOtherQueue.PushBack(entry);
    else
        group.mPlainQueue.PushBack(entry);
    mCurrentGroup = mGroups.begin();
}

void ResourceLoadBatch::NextGroup() {
    if (mCurrentGroup != mGroups.end()) ++mCurrentGroup;
}

void ResourceLoadBatch::Process(const Deadline& deadline, bool lowPriority) {
    if (!mActive) return;
    CacheUpdate(uint64(deadline.mTicks));
    // Loads that the cache completed tell their resources now, outside the
    // cache's update.
    if (ResourceMgr::Get().IsInitialised()) ResourceMgr::Get().ProcessQueues();
    bool first = true;
    for (;;) {
        if (!first && deadline.HasPassed()) return;
        first = false;
        if (!mPending.IsEmpty()) {
            ScopedPath name = mPending.Back();
            mPending.PopBack();
            Enqueue(name);
            continue;
        }
        if (mCurrentGroup != mGroups.end()) {
            LoadGroup& group = mCurrentGroup->second;
            bool go = true;
            switch (group.mState) {
                case 3: NextGroup(); break;
                case 0:
                    if (CacheMgr* cache = CacheMgr::GetIfCreated()) {
                        if (!mCachePaused) cache->Pause();
                        mCachePaused = true;
                    }
                    group.mState = 1;
                    break;
                case 1:
                    if (group.mCachedQueue.IsEmpty()) {
                        if (mCachePaused) {
                            if (CacheMgr* cache = CacheMgr::GetIfCreated()) cache->Resume();
                            mCachePaused = false;
                        }
                        group.mState = 2;
                    } else {
                        go = ProcessEntry(group, group.mCachedQueue, deadline, true, true, lowPriority);
                    }
                    break;
                case 2:
                    if (!group.mOtherQueue.IsEmpty()) {
                        go = ProcessEntry(group, group.mOtherQueue, deadline, true, false, lowPriority);
                    } else if (!group.mPlainQueue.IsEmpty()) {
                        go = ProcessEntry(group, group.mPlainQueue, deadline, false, false, lowPriority);
                    } else {
                        PollInFlight(group, deadline);
                        if (!group.mInFlightQueue.IsEmpty()) return;
                        group.mState = 3;
                        mFinishedGroups.PushBack(mCurrentGroup->first);
                        NextGroup();
                    }
                    break;
                default: NextGroup(); break;
            }
            if (!go) return;
            continue;
        }
        if (!mNames.empty() && Gather()) continue;
        Complete();
        return;
    }
}

bool ResourceLoadBatch::ProcessEntry(LoadGroup& group, LoadQueue& queue, const Deadline& deadline, bool inFlight,
                                     bool countCompletion, bool lowPriority) {
    LoadQueueEntry& entry = queue.Back();
    if (!RequestEntry(entry, deadline, inFlight, lowPriority)) return false;
    LoadQueueEntry copy = entry;
    queue.PopBack();
    ResourceBase* resource = ResourceOf(copy.mReference);
    if (resource && inFlight && resource->GetState() == kResourceLoading) {
        group.mInFlightQueue.PushBack(copy);
        return true;
    }
    if (inFlight && countCompletion) ++mCompleted;
    group.mDoneQueue.PushBack(copy);
    return true;
}

bool ResourceLoadBatch::RequestEntry(LoadQueueEntry& entry, const Deadline& deadline, bool inFlight, bool lowPriority) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ResourceMgr& manager = ResourceMgr::Get();
    ObjectType* type = registry.FindTypeInScope(entry.mName);
    if (!type) {
        ObjectType* cls = manager.GetClassForFile(String(entry.mName.mName.c_str()));
        if (!cls) return true;
        ScopedPath path = entry.mName;
        type = registry.CreateRuntimeType(path, cls);
        if (!type) return true;
    }
    if (!type->IsBuilt() && !type->IsFailed()) {
        registry.BuildType(type);
        if (deadline.HasPassed()) return false;
    }
    if (type->IsFailed()) return true;
    if (!entry.mReference.IsLive()) {
        manager.ResolveByType(entry.mReference, type, Object::GetTypeDesc());
        if (deadline.HasPassed()) return false;
    }
    if (!entry.mReference.IsLive() || !inFlight) return true;
    ReportEarlyFailure(type);
    ResourceBase* resource = ResourceOf(entry.mReference);
    if (!resource) return true;
    const int32 state = resource->GetState();
    if (state == kResourceUnloaded || (state == kResourceLoading && !mPriorityHigh)) {
        ResourceEntry* record = manager.FindEntry(type);
        if (record && record->mObject.Get() == resource)
            gResourceMgr->Load(record->mObject, false, IsLoadingAsynchronously(), lowPriority, mPriorityHigh);
    }
    return true;
}

void ResourceLoadBatch::PollInFlight(LoadGroup& group, const Deadline& deadline) {
    LoadQueue& queue = group.mInFlightQueue;
    size_t i = 0;
    while (i < queue.Size()) {
        ResourceBase* resource = ResourceOf(queue[i].mReference);
        if (resource && resource->GetState() == kResourceLoading) {
            ++i;
        } else {
            ++mCompleted;
            group.mDoneQueue.PushBack(queue[i]);
            if (i + 1 != queue.Size()) queue[i] = queue.Back();
            queue.PopBack();
        }
        if (deadline.HasPassed()) return;
    }
}

void ResourceLoadBatch::Complete() {
    mActive = false;
    CacheMgr* cache = CacheMgr::GetIfCreated();
    if (mCachePaused) {
        if (cache) cache->Resume();
        mCachePaused = false;
    }
    // The batch's reads join the cache's running statistics (not in test runs).
    if (cache && !(GetRunFlags() & kRunFlagInTest)) cache->TickStatistics(cache->GetStatistics());
}

void ResourceLoadBatch::Finish() {
    const bool async = IsLoadingAsynchronously();
    if (async) mPriorityHigh = false;
    while (mActive && GetExitCode() == 0) {
        Process(Deadline::Never(), false);
        if (async && mActive) SleepAlertable(16);
    }
}

void AcquireLoadBatch(SmartPtr<ResourceLoadBatch>& out, const LoadNameSet& names, uint32 flags, int32 slot) {
    out.Reset();
    if ((flags & kBatchShared) || slot == 0) {
        const int32 index = slot == 0 ? 0 : 1;
        SmartPtr<ResourceLoadBatch> existing = gSharedSlots[index].Lock();
        if (existing) {
            existing->AddNames(names);
            out = existing;
        } else {
            out = MakeSmart<ResourceLoadBatch>(names, flags);
            gSharedSlots[index] = out;
        }
    } else {
        out = MakeSmart<ResourceLoadBatch>(names, flags);
    }
    if (!out) return;
    out->mFlags |= flags;
    if (slot == 0) out->mPriorityHigh = false;
}

void AdvanceSharedBatches(const Deadline& deadline) {
    bool processed = false;
    for (WeakPtr<ResourceLoadBatch>& slot : gSharedSlots) {
        SmartPtr<ResourceLoadBatch> batch = slot.Lock();
        if (!batch || !batch->IsActive()) continue;
        if (!processed) {
            batch->Process(deadline, false);
            processed = true;
        } else if (batch->mCachePaused) {
            batch->Process(deadline, false);
        }
    }
}

bool IsSharedBatchActive(int32 slot) {
    if (slot < 0 || slot > 1) return false;
    return gSharedSlots[slot].IsValid() && gSharedSlots[slot]->IsActive();
}

bool IsAnySharedBatchActive() { return IsSharedBatchActive(0) || IsSharedBatchActive(1); }

float GetSharedBatchProgress() { return gSharedSlots[1].IsValid() ? gSharedSlots[1]->GetProgress() : 0.0f; }

bool SharedBatchContains(const ScopedPath& name, int32 slot) {
    if (slot < 0 || slot > 1 || !gSharedSlots[slot].IsValid()) return false;
    return gSharedSlots[slot]->Contains(name);
}
