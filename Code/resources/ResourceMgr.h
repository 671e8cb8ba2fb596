#pragma once
// ResourceMgr: the one object through which every resource (every ResourceBase
// named type) is found by name, created, counted, loaded and released.
//
// A resource is a named type in the registry; the manager keeps per named
// type one ResourceEntry holding the single shared resource object.
// References (resources/ResourceRef.h) never own the object: they hold a weak
// count on the entry's control block and count themselves on the entry.
//
// Other code reaches the manager through gResourceMgr (the eleven operations
// of ResourceMgrInterface). Before ResourceMgr::Init and after Shutdown it
// points at a do-nothing interface, so references can be built and destroyed
// at any time. Further operations go through ResourceMgr::Get().
//
// Names: a name is looked up in the registry; a name without a type is given
// to the class of its extension: the text from the last "_" on
// ("wall_normal.png" -> "_normal.png") when that is registered, else the
// text from the last "." on ("wall.png" -> ".png"). Names that belong to no
// resource class become bare named types of the built-in default record.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/ResourceClass.h"
#include "resources/ResourceRef.h"

class ResourceLoader;
class Archive;
class LogChannel;
class CacheHandle;
class ResourceBase;
class CacheReader;
class ResourceDriver;
class ResourceHandlerMap;

// The manager interface, in slot order.
class ResourceMgrInterface {
public:
    virtual ~ResourceMgrInterface();
    virtual void AddRef(ObjectType* type) = 0;                                                         // 0
    virtual void Release(ObjectType* type) = 0;                                                        // 1
    virtual void ResolveByIndex(TypeRes& out, int32 index) = 0;                                        // 2
    virtual void ResolveByType(TypeRes& out, ObjectType* type, const ObjectType* base) = 0;            // 3
    virtual void ResolveByName(TypeRes& out, const ScopedPath& name, const ObjectType* base) = 0;      // 4
    virtual void ResolveByPath(TypeRes& out, const String& path, const ObjectType* base) = 0;          // 5
    virtual ObjectType* GetTypeByIndex(int32 index) = 0;                                               // 6
    virtual ObjectType* FindTypeByName(const ScopedPath& name, const ObjectType* base) = 0;            // 7
    virtual ObjectType* FindTypeByPath(const String& path, const ObjectType* base) = 0;                // 8
    virtual void GetReferenceName(ScopedPath& out, const ObjectType* type) = 0;                        // 9
    virtual void Load(SmartPtr<Object> resource, bool eager, bool async, bool priorityLow, bool priorityHigh) = 0;  // 10
};

// The interface of a manager that is not running: every operation does
// nothing (out arguments stay as they are, lookups answer null).
class NullResourceMgr final : public ResourceMgrInterface {
public:
    void AddRef(ObjectType*) override {}
    void Release(ObjectType*) override {}
    void ResolveByIndex(TypeRes&, int32) override {}
    void ResolveByType(TypeRes&, ObjectType*, const ObjectType*) override {}
    void ResolveByName(TypeRes&, const ScopedPath&, const ObjectType*) override {}
    void ResolveByPath(TypeRes&, const String&, const ObjectType*) override {}
    ObjectType* GetTypeByIndex(int32) override { return nullptr; }
    ObjectType* FindTypeByName(const ScopedPath&, const ObjectType*) override { return nullptr; }
    ObjectType* FindTypeByPath(const String&, const ObjectType*) override { return nullptr; }
    void GetReferenceName(ScopedPath&, const ObjectType*) override {}
    void Load(SmartPtr<Object>, bool, bool, bool, bool) override {}
};

NullResourceMgr& GetNullResourceMgr();
// The log channel "Resources" of the manager, the loader and the load batches.
extern LogChannel gLogResources;
extern ResourceMgrInterface* gResourceMgr;

// Entry states (ResourceEntry::mStatus).
enum ResourceEntryStatus : int8 {
    kEntryNotLoaded = 0,
    kEntryLoaded = 1,
    kEntryFailed = 2,
    kEntryCreating = 3,
    kEntryLoadingSource = 4,
    kEntryOpeningHeader = 5,
    kEntryReadingBody = 6,
};

// The manager's record of one named type; never moves while it lives.
// Its flag bits are changed only through the named operations below.
struct ResourceEntry {
    static constexpr uint8 kNotLocalized = 255;

    // ---- flags ----
    // In the manager's pending-request queue. MarkPending is false when the
    // entry was queued already; TakePending clears the mark and says whether
    // it was set (an entry released meanwhile lost its mark).
    bool IsPending() const { return (mFlags & kFlagPending) != 0; }
    bool MarkPending() {
        if (IsPending()) return false;
        mFlags |= kFlagPending;
        return true;
    }
    void ClearPending() { mFlags &= uint8(~kFlagPending); }
    bool TakePending() {
        const bool pending = IsPending();
        ClearPending();
        return pending;
    }
    // Loaded asynchronously (the current or last load).
    bool IsAsync() const { return (mFlags & kFlagAsync) != 0; }
    void SetAsync(bool async) { SetBits(kFlagAsync, async); }
    // The priority of the last load request: low is recorded only, high
    // makes the cache requests priority 2.
    void SetPriority(bool low, bool high) {
        SetBits(kFlagPriorityLow, low);
        SetBits(kFlagPriorityHigh, high);
    }
    bool IsPriorityLow() const { return (mFlags & kFlagPriorityLow) != 0; }
    bool IsPriorityHigh() const { return (mFlags & kFlagPriorityHigh) != 0; }

    // The loader's guard around one call that opens or reads a stream: a
    // completion the cache delivers while the call runs (a missing or empty
    // entry calls back at once; a class may wait for its own body reads) is
    // only noted (DeferCompletion, MarkExtraFailed) and run once the call is
    // over. EndGuard hands back what was noted and clears it; the guard's
    // bits are clear whenever the loader returns.
    struct GuardNotes {
        bool deferred = false;     // a completion arrived
        bool deferredOk = false;   // ... and succeeded
        bool extraFailed = false;  // the extra stream failed
    };
    void BeginGuard() { mFlags = uint8((mFlags & ~kGuardFlags) | kFlagGuarded); }
    GuardNotes EndGuard() {
        GuardNotes notes;
        notes.deferred = (mFlags & kFlagDeferred) != 0;
        notes.deferredOk = (mFlags & kFlagDeferredOk) != 0;
        notes.extraFailed = (mFlags & kFlagExtraFailed) != 0;
        ClearGuard();
        return notes;
    }
    bool IsGuarded() const { return (mFlags & kFlagGuarded) != 0; }
    void DeferCompletion(bool success) { mFlags |= uint8(kFlagDeferred | (success ? kFlagDeferredOk : 0)); }
    void MarkExtraFailed() { mFlags |= kFlagExtraFailed; }
    void ClearGuard() { mFlags &= uint8(~kGuardFlags); }

    SmartPtr<Object> mObject;              // the resource object (null handle when none)
    ObjectType* mType = nullptr;           // the named type
    ResourceClassInfo* mClass = nullptr;   // the governing class (the default record when none)
    int32 mRefCount = 0;
    int32 mFlushQueued = 0;
    int8 mStatus = kEntryNotLoaded;

private:
    enum : uint8 {
        kFlagPending = 0x01,
        kFlagDeferredOk = 0x02,
        kFlagExtraFailed = 0x04,
        kFlagAsync = 0x08,
        kFlagPriorityLow = 0x10,
        kFlagPriorityHigh = 0x20,
        kFlagGuarded = 0x40,
        kFlagDeferred = 0x80,
        kGuardFlags = kFlagGuarded | kFlagDeferred | kFlagDeferredOk | kFlagExtraFailed,
    };
    void SetBits(uint8 bits, bool on) { mFlags = uint8(on ? (mFlags | bits) : (mFlags & ~bits)); }
    uint8 mFlags = 0;

public:
    uint8 mLanguagePos = kNotLocalized;    // position of "_xx" in the name
    uint64 mSourceTime = 0;
    int64 mLoadStartTicks = 0;             // start of a load the load report counts (0: none)
    HeapArray<String, ResourceMgrHeap> mDependencies;
    HeapArray<ScopedPath, ResourceMgrHeap> mSourceFiles;
    CacheReader* mHeaderReader = nullptr;
    CacheHandle* mBodyRequest = nullptr;
    CacheHandle* mExtraRequest = nullptr;
};

class ResourceMgr final : public ResourceMgrInterface {
public:
    static constexpr uint32 kEntriesPerBlock = 341;
    static constexpr uint32 kClassesPerChunk = 16;

    // The singleton, built on first use.
    static ResourceMgr& Get();

    ResourceMgr();
    ~ResourceMgr() override;
    ResourceMgr(const ResourceMgr&) = delete;
    ResourceMgr& operator=(const ResourceMgr&) = delete;

    // ---- interface ----
    void AddRef(ObjectType* type) override;
    void Release(ObjectType* type) override;
    void ResolveByIndex(TypeRes& out, int32 index) override;
    void ResolveByType(TypeRes& out, ObjectType* type, const ObjectType* base) override;
    void ResolveByName(TypeRes& out, const ScopedPath& name, const ObjectType* base) override;
    void ResolveByPath(TypeRes& out, const String& path, const ObjectType* base) override;
    ObjectType* GetTypeByIndex(int32 index) override;
    ObjectType* FindTypeByName(const ScopedPath& name, const ObjectType* base) override;
    ObjectType* FindTypeByPath(const String& path, const ObjectType* base) override;
    void GetReferenceName(ScopedPath& out, const ObjectType* type) override;
    // Loads the manager's own resource object (resources/ResourceLoad.h):
    // not-loaded entries load now; failed resources and loads already in
    // progress are left alone.
    void Load(SmartPtr<Object> resource, bool eager, bool async, bool priorityLow, bool priorityHigh) override;

    // ---- start-up and shutdown ----
    // Installs the manager as gResourceMgr and the load hook of ResourceBase,
    // and makes one instance of every registered, concrete ResourceBase class
    // to learn how its resources are stored. Needs the registry initialised.
    void Init();
    // Destroys every resource object whatever its count, frees the tables and
    // points gResourceMgr back at the do-nothing interface.
    void Shutdown();
    bool IsInitialised() const { return mInitialised; }
    bool IsShuttingDown() const { return mShutdown; }

    // ---- classes ----
    ResourceClassInfo* RegisterClass(const ResourceClassDesc& desc);
    // ANDs every class's platform flags with the cache's platforms.
    void RestrictPlatforms(const uint8 (&platforms)[ResourceClassDesc::kPlatformCount]);
    // The record of a file name's class by its "_" suffix, else its "." suffix.
    ResourceClassInfo* FindClassByExtension(const char* fileName) const;
    ObjectType* GetClassForFile(const String& path) const;
    // The record of the class itself or of its nearest ancestor that has one.
    ResourceClassInfo* FindClassRecord(const ObjectType* cls) const;
    ResourceClassInfo* GetClassInfoForName(const ScopedPath& name);
    uint32 GetClassCount() const { return mClassCount; }
    ResourceClassInfo* GetClassInfo(uint32 index) const;
    ResourceClassInfo& GetDefaultClassInfo() { return mDefaultClass; }
    uint32 GetExtensionCount() const { return uint32(mExtensions.Size()); }

    // ---- drivers ----
    // Takes the driver's handlers; adds to names the resources that must load
    // again because their handler changed (they are unloaded, objects kept).
    void RegisterDriver(ResourceDriver* driver, HeapArray<ScopedPath, ResourceMgrHeap>& names);
    void UnregisterDriver(ResourceDriver* driver);
    uint32 GetDriverRegistrationCount() const;
    // The best handler of a class over all registrations (null when none).
    const ResourceHandler* FindBestHandler(const ObjectType* cls, int32* value) const;
    // ResourceEvent 3 to the class handler of a loaded resource.
    void NotifyChanged(ObjectType* type);

    // ---- entries ----
    ResourceEntry* FindEntry(const ObjectType* type) const;
    int32 GetRefCount(const ObjectType* type) const;
    bool IsLoaded(const ObjectType* type) const;
    uint64 GetSourceTime(const Object* resource) const;
    uint8 GetLanguagePosition(const ScopedPath& name);
    void CollectLoadedTypes(HeapArray<ObjectType*, ResourceMgrHeap>& out) const;
    void CollectResources(HeapArray<SmartPtr<Object>, ResourceMgrHeap>& out, const ObjectType* base) const;
    uint32 GetEntryCount() const { return mEntryCount; }
    uint32 GetLoadedCount() const { return uint32(mLoadedCount); }
    // The loader's report of a finished load: the entry becomes loaded and is
    // counted once.
    void MarkLoaded(ResourceEntry& entry) {
        if (entry.mStatus != kEntryLoaded) ++mLoadedCount;
        entry.mStatus = kEntryLoaded;
    }
    void MarkNotLoaded(ResourceEntry& entry) {
        if (entry.mStatus == kEntryLoaded && mLoadedCount > 0) --mLoadedCount;
        entry.mStatus = kEntryNotLoaded;
    }
    uint32 GetFlushQueueSize() const { return uint32(mFlushQueue.Size()) - mFlushHead; }

    // ---- load queues (resources/ResourceLoad.cpp) ----
    // Loads the entries queued for loading (newest first) and tells each
    // resource of the completed queue that it is loaded (OnLoaded). Does
    // nothing while the queues are being processed or an instance is being
    // created.
    void ProcessQueues();
    void PushCompleted(ResourceEntry& entry) { mCompletedQueue.PushBack(&entry); }
    uint32 GetPendingQueueSize() const { return uint32(mPendingQueue.Size()); }
    uint32 GetCompletedQueueSize() const { return uint32(mCompletedQueue.Size()); }

    // ---- loading scopes ----
    void BeginDeferredLoading() { ++mDeferredLoading; }
    void EndDeferredLoading() {
        if (mDeferredLoading > 0) --mDeferredLoading;
    }
    int32 GetDeferredLoadingDepth() const { return mDeferredLoading; }
    // Unloads one entry: a loaded ResourceBase object has its class handler
    // told (Unloaded) and its data released; the entry becomes not loaded and
    // forgets its dependencies. With destroy the entry lets go of its object
    // (destroyed when that was the last strong handle); without it a
    // ResourceBase object is reset to its property defaults in place and left
    // unloaded, ready to load again (other objects stay as they are).
    void Unload(ResourceEntry& entry, bool destroy = false);
    // Unloads the entry of a named type: its object is destroyed when nobody
    // references the entry, otherwise kept and reset. Flushing is suspended
    // meanwhile.
    void UnloadType(ObjectType* type);
    // UnloadType for every localised entry (a language position in its name)
    // whose named type carries the localise-override flag.
    void UnloadLocalized();
    // Lets a failed resource load again. False when nothing was cleared.
    bool ClearFailure(const String& path, const ObjectType* base);
    // A resource whose last reference goes joins the flush queue; a bounded
    // pass unloads from the front (the oldest) while the queue holds at least
    // GetFlushQueueLimit() entries, so fewer than that many unreferenced
    // resources stay loaded. A full pass (or a limit of 0) empties the queue
    // and then purges entries that hold nothing. Load-in-progress entries, and
    // fragile types in bounded passes, go back to the end of the queue.
    // Does nothing while suspended or while a pass is already running.
    void Flush(bool full);
    void SetFlushSuspended(bool suspended) { mFlushingSuspended = suspended; }
    // The setting ("Resource", "QueueSize"), default 128; 0: no bound.
    static int32 GetFlushQueueLimit();
    static void SetFlushQueueLimit(int32 limit);
    bool IsFlushingSuspended() const { return mFlushingSuspended; }

    // ---- file search ----
    // Registers one found file (engine path beginning with "/"): a file of a
    // known class gets its named type and is recorded on the class record;
    // a package file (".npkg") has its package found and its types resolved
    // (refreshPackage also sets the package's resource flag); others are
    // ignored. True when the file was taken.
    bool RegisterFoundFile(const String& path, bool refreshPackage);
    uint32 GetScanRequestCount() const { return mScanRequests; }
    void RequestScan(bool force);
    bool IsSearchFinished() const { return __atomic_load_n(&mSearchFinished, __ATOMIC_ACQUIRE) != 0; }
    void SetSearchFinished(bool finished) { __atomic_store_n(&mSearchFinished, finished ? 1 : 0, __ATOMIC_RELEASE); }
    bool AreFoundFilesRegistered() const { return mFoundFilesRegistered; }
    void SetFoundFilesRegistered(bool registered) { mFoundFilesRegistered = registered; }

    // ---- source files and reloading (resources/ResourceReload.cpp) ----
    // Lists every file of the content folders and registers it (cube-map
    // faces other than face 0 are skipped). Sets both search flags. Nothing
    // when a scan already ran and force is false, or in a stripped run.
    void ScanSourceFiles(bool force);
    // The entry's source files, gathered from its object on first need; a
    // localised resource also lists its other active language variants.
    const HeapArray<ScopedPath, ResourceMgrHeap>& GatherSourceFiles(ResourceEntry& entry);
    // The newest last-write time (FILETIME) over the entry's source files
    // (only those of the given language suffix and those without a language
    // when language is not empty); 0 when it has none or its own file, a
    // file without a language or an "_en" file is missing.
    uint64 GetSourceTime(ResourceEntry& entry, Symbol language);
    // Reloads what changed. Null (or a "Config" type) checks every resource
    // against its source times; a named type or class reloads that type and
    // everything derived from it.
    void Reload(ObjectType* filter);
    // Reloads the resources of changed files (engine paths {folder, name},
    // as the directory watch reports them). An empty list reloads every
    // changed resource; package files (".npkg") are left to the registry.
    // A path that is a named type reloads that type, any other path the
    // resources whose source-file lists hold it.
    void ReloadFiles(const Array<ScopedPath>& paths);
    // The named types that refer to type, directly or through volatile types
    // (each once).
    void CollectDependants(ObjectType* type, Array<ObjectType*>& out);
    // Rebuilds the dependants of a changed volatile type and reloads them.
    void RebuildDependants(ObjectType* type);
    // Object::OnResourceChanged(type) on every loaded dependant.
    void NotifyDependants(ObjectType* type);
    // Deletes the header, body and extra cache entries of a resource on every
    // active cache platform (every active language of a localised one).
    void DeleteCacheStreams(ObjectType* type);
    // Per resource class: entries, loaded, failed, loads and load seconds,
    // then a total line and the cache-header rewrite time. Written to the log.
    void WriteLoadReport();
    void BuildLoadReport(String& out) const;

    // Archive transfer of a TypeRes member (installed into the archive
    // services by Init).
    static void SerializeTypeRes(Archive& archive, TypeRes& reference, const ObjectType* required);
    // The same for any reference kind: the named type as a type reference;
    // loading binds the reference to the type read (through gResourceMgr).
    static void SerializeReference(Archive& archive, RenamedRes& reference, const ObjectType* required);

private:
    struct ClassChunk;
    struct EntryBlock;
    struct Registration;

    ResourceEntry* FindOrCreateEntry(const ScopedPath& name, const ObjectType* base, bool& success);
    ResourceClassInfo* FindClassInfo(ObjectType* cls, const ScopedPath& name, bool typeExists, bool typeFailed);
    ResourceClassInfo* FindExactRecord(const ObjectType* cls) const;
    ResourceClassInfo* NewClassRecord();
    void RequestLoad(ResourceEntry& entry, bool async);
    ResourceEntry* TakePoolEntry();
    static void LoadHook(ResourceBase& resource, bool loadNow);
    // What ResourceBase::Load reaches while the manager runs
    // (ResourceLoaderSeam).
    struct Loader;
    static ResourceLoader& GetLoader();
    ResourceEntry* CreateEntry(ResourceClassInfo* record, ObjectType* type);
    void BindEntry(TypeRes& out, ResourceEntry* entry);
    bool CreateInstance(ResourceEntry& entry);
    void ReleaseAll();
    // Frees the pooled entry blocks (every entry must be back in the pool).
    void ReleaseEntryPool();
    ScopedPath MakeLoadingScopePath(const String& path) const;
    void ChooseHandler(ResourceClassInfo& record) const;
    void ChooseCacheGroup(ResourceClassInfo& record);
    void PushFlush(ResourceEntry* entry);
    ResourceEntry* PopFlush();
    void Purge();
    void RemoveEntry(ResourceClassInfo& record, uint32 position);

    // Class table (chunked, records never move).
    ClassChunk* mFirstChunk = nullptr;
    ClassChunk* mLastChunk = nullptr;
    uint32 mClassCount = 0;
    ResourceClassInfo mDefaultClass;
    struct ExtensionKey {
        String mKey;
        ResourceClassInfo* mRecord;
    };
    HeapArray<ExtensionKey, ResourceMgrHeap> mExtensions;  // sorted by key

    HeapArray<Registration*, ResourceMgrHeap> mRegistrations;

    // Entries by registry index, and their pool.
    HeapArray<ResourceEntry*, ResourceMgrHeap> mEntries;
    EntryBlock* mBlocks = nullptr;
    HeapArray<ResourceEntry*, ResourceMgrHeap> mFreeEntries;
    uint32 mEntryCount = 0;

    // Flush queue: live part from mFlushHead on (the front), compacted as it drains.
    HeapArray<ResourceEntry*, ResourceMgrHeap> mFlushQueue;
    uint32 mFlushHead = 0;
    HeapArray<ResourceEntry*, ResourceMgrHeap> mPendingQueue;
    HeapArray<ResourceEntry*, ResourceMgrHeap> mCompletedQueue;
    HeapArray<ObjectType*, ResourceMgrHeap> mCreationStack;

    bool mFlushingSuspended = false;
    int32 mQueuesBeingProcessed = 0;
    int32 mDeferredLoading = 0;
    int32 mLoadedCount = 0;
    uint32 mScanRequests = 0;
    int32 mSearchFinished = 0;
    bool mFoundFilesRegistered = false;
    bool mInitialised = false;
    bool mShutdown = false;
};
