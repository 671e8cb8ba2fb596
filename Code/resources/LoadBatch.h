#pragma once
// Load batches: load a set of named resources together with everything they
// depend on, in priority groups, spread over frames within a time budget or
// run to completion at once.
//
// A batch asks the dependency database for the closure of its names, sorts
// the names into groups keyed by (class priority, class platform order,
// language variant first), and per group: issues the cached loads with the
// content cache paused, then the other loads, then waits for the loads in
// flight. Names already loaded are held by the batch for its life. While any
// batch lives, loading through ordinary references is deferred.
//
// Two shared slots keep weak references to a running batch: slot 0 (user
// interface screens) and slot 1 (levels and the session objects). Requests
// for a shared slot join the batch already running there.
//
// Main thread only.
#include <map>
#include <set>

#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Timer.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"
#include "resources/cache/CacheArchive.h"

// Flags of a batch request.
enum LoadBatchFlags : uint32 {
    kBatchAllEdges = 0x1,  // follow every non-E dependency edge (else strong edges only)
    kBatchShared = 0x2,    // join or create the shared batch of the slot
    kBatchFlush = 0x4,     // flush unreferenced resources when the batch ends
};

struct LoadQueueEntry {
    ScopedPath mName;
    TypeRes mReference;
};
using LoadQueue = Array<LoadQueueEntry>;

struct LoadGroup {
    int32 mState = 0;  // 0 new, 1 issuing cached loads, 2 issuing others and waiting, 3 done
    LoadQueue mCachedQueue;
    LoadQueue mOtherQueue;
    LoadQueue mPlainQueue;
    LoadQueue mInFlightQueue;
    LoadQueue mDoneQueue;
};

using LoadNameSet = std::set<ScopedPath, ScopedPathOrder>;

class ResourceLoadBatch {
public:
    ResourceLoadBatch(const LoadNameSet& names, uint32 flags);
    ~ResourceLoadBatch();
    ResourceLoadBatch(const ResourceLoadBatch&) = delete;
    ResourceLoadBatch& operator=(const ResourceLoadBatch&) = delete;

    // Advances until the deadline passes (at least one step per call) or the
    // batch cannot go on in this call.
    void Process(const Deadline& deadline, bool lowPriority);
    // Runs to completion (gives up when the process has an exit code).
    void Finish();
    // The end-of-batch flush (resources/ResourcePins.h, RunResourceFlushStep):
    // run by the destructor, and earlier by owners of a batch with kBatchFlush
    // once it is complete. The heavy part runs once per batch.
    void FlushStep();

    bool IsComplete() const { return !mActive; }
    bool IsActive() const { return mActive; }
    // Completed loads over cached names sorted in; 0 before any.
    float GetProgress() const;
    bool Contains(const ScopedPath& name) const { return mNames.count(name) != 0; }
    void AddNames(const LoadNameSet& names);

    // The group key of a name (lower loads first).
    static uint32 ComputeGroupKey(int32 priority, int32 order, bool localized);

    // ---- state (read by tests and reports) ----
    uint32 mFlags = 0;
    LoadNameSet mNames;
    Array<ScopedPath> mPending;
    Array<TypeRes> mHeld;
    Array<ScopedPath> mHistory;
    std::map<uint32, LoadGroup> mGroups;
    std::map<uint32, LoadGroup>::iterator mCurrentGroup;
    bool mCachePaused = false;
    bool mPriorityHigh = true;
    bool mActive = true;
    uint32 mCachedEnqueued = 0;
    uint32 mCompleted = 0;
    // Keys of the groups in the order they were finished (state 3).
    Array<uint32> mFinishedGroups;

    bool Gather();

private:
    void ResolvePending();
    void Enqueue(const ScopedPath& name);
    bool ProcessEntry(LoadGroup& group, LoadQueue& queue, const Deadline& deadline, bool inFlight, bool countCompletion,
                      bool lowPriority);
    bool RequestEntry(LoadQueueEntry& entry, const Deadline& deadline, bool inFlight, bool lowPriority);
    void PollInFlight(LoadGroup& group, const Deadline& deadline);
    void Complete();
    void NextGroup();
};

// Acquires a batch for the names (see the flags). Slot 0 always shares and
// switches the batch's high priority off.
void AcquireLoadBatch(SmartPtr<ResourceLoadBatch>& out, const LoadNameSet& names, uint32 flags, int32 slot);
// Advances the first active shared batch (slot 0, then 1) with the deadline,
// and later slots only while they hold a cache pause.
void AdvanceSharedBatches(const Deadline& deadline);
bool IsSharedBatchActive(int32 slot);
bool IsAnySharedBatchActive();
float GetSharedBatchProgress();
bool SharedBatchContains(const ScopedPath& name, int32 slot);
