#include "resources/ResourceLoad.h"

#include <cstring>

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Log.h"
#include "Base/Timer.h"
#include "resources/DependencyDb.h"
#include "resources/ResourceClass.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourceReload.h"
#include "resources/SourceCooker.h"
#include "resources/cache/CacheArchive.h"
#include "resources/cache/CacheMgr.h"
#include "types/ByteArrayArchive.h"
#include "resources/CacheCfg.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "types/Setting.h"

namespace {

BoolSetting gLoadAsynchronously("Engine", "LoadAsynchronously", 0, true);
ResourceLoadCounters gCounters;

int32 gDeferredDepth = 0;
int32 gNoLoadingDepth = 0;

// The platform index under which shared assets are handed to the hook.
constexpr int32 kSharedAssetPlatform = 8;

bool IsStrippedRun() { return IsStrippedInstallation(); }

String NameOf(const ResourceEntry& entry) { return entry.mType ? entry.mType->GetPath() : String("<unnamed>"); }

ResourceBase* AsResource(const ResourceEntry& entry) { return ObjectCast<ResourceBase>(entry.mObject.Get()); }

// Cache request priority of the entry's streams.
int32 RequestPriority(const ResourceEntry& entry) {
    return entry.IsPriorityHigh() ? 2 : 1;
}

bool TellHandler(ResourceEntry& entry, ResourceEvent event) {
    ResourceClassInfo* record = entry.mClass;
    if (!record || !record->mHandler.IsBound()) return true;
    return record->mHandler.Call(event, entry.mObject);
}

void DestroyHeaderReader(ResourceEntry& entry) {
    CacheReader* reader = entry.mHeaderReader;
    if (!reader) return;
    entry.mHeaderReader = nullptr;
    reader->Close();
    delete reader;
}

void ReleaseStreams(ResourceEntry& entry) {
    if (CacheHandle* body = entry.mBodyRequest) {
        entry.mBodyRequest = nullptr;
        body->Close();
    }
    if (CacheHandle* extra = entry.mExtraRequest) {
        entry.mExtraRequest = nullptr;
        extra->Close();
    }
    DestroyHeaderReader(entry);
}

// A load the load report counts ends (the manager's load requests mark it).
void CountFinishedLoad(ResourceEntry& entry, bool succeeded) {
    if (entry.mLoadStartTicks == 0) return;
    if (entry.mClass)
        RecordResourceLoad(entry.mClass->mClass, succeeded, TicksToSeconds(GetTimerCounter() - entry.mLoadStartTicks));
    entry.mLoadStartTicks = 0;
}

void OnLoadSucceeded(ResourceEntry& entry) {
    CountFinishedLoad(entry, true);
    entry.mSourceTime = GetNewestSourceTime(entry);
    if (ResourceBase* resource = AsResource(entry)) resource->SetState(kResourceLoaded);
    ResourceMgr& manager = ResourceMgr::Get();
    manager.MarkLoaded(entry);
    ReleaseStreams(entry);
    ++gCounters.mSucceeded;
    manager.PushCompleted(entry);
    // A completion delivered by the cache does not start further loads from
    // inside the cache's update; the queues run at the next chance.
    if (!entry.IsAsync()) manager.ProcessQueues();
}

void OnLoadFailed(ResourceEntry& entry, const char* reason) {
    CountFinishedLoad(entry, false);
    if (ResourceBase* resource = AsResource(entry)) resource->SetState(kResourceFailed);
    entry.mStatus = kEntryFailed;
    const uint64 time = GetNewestSourceTime(entry);
    if (time != 0) entry.mSourceTime = time;
    ReleaseStreams(entry);
    ++gCounters.mFailures;
    gLogResources.Print(kLogError, "Resource %s failed to load: %s", NameOf(entry).CStr(), reason);
    TellHandler(entry, kResourceUnloadedEvent);
    if (!entry.IsAsync()) ResourceMgr::Get().ProcessQueues();
}

// The source load: the object reads its own source files.
void LoadFromSource(ResourceEntry& entry, ResourceBase& resource) {
    resource.SetState(kResourceLoading);
    entry.mStatus = kEntryLoadingSource;
    if (!TellHandler(entry, kResourcePrepare)) {
        OnLoadFailed(entry, "its driver refused to prepare it");
        return;
    }
    if (entry.mSourceFiles.IsEmpty()) {
        Array<ScopedPath> files;
        resource.GatherSourceFiles(files);
        for (const ScopedPath& file : files) entry.mSourceFiles.PushBack(file);
    }
    ++gCounters.mSourceLoads;
    bool loaded;
    {
        // What the resource logs while it reads is its own business; the
        // outcome is reported below.
        LogCaptureList captured;
        ScopedLogCapture capture(&captured);
        loaded = resource.LoadFromSource();
    }
    if (!loaded) {
        OnLoadFailed(entry, entry.mSourceFiles.IsEmpty() ? "its source file is missing"
                                                          : "its source file could not be read");
        return;
    }
    if (!TellHandler(entry, kResourceLoadedEvent)) {
        OnLoadFailed(entry, "its driver refused the loaded data");
        return;
    }
    OnLoadSucceeded(entry);
}

bool CanRebuildFromSource(const ResourceEntry& entry, const ResourceBase& resource) {
    if (IsStrippedRun() || !resource.UsesSourceFiles()) return false;
    return GetNewestSourceTime(entry) != 0;
}

// The header's reference lists become the resource's edges in the
// dependency database.
void RecordHeaderReferences(ResourceEntry& entry, const CacheReader& reader) {
    ResourceDependencyDb* database = GetRegistryDependencyDb(ObjectTypeRegistry::Get());
    if (!database || !entry.mType) return;
    DependencyNameList lists[3];
    for (int32 kind = 1; kind <= 3; ++kind)
        for (const ScopedPath& name : reader.GetReferences(kind)) lists[kind - 1].PushBack(name);
    database->UpdateResourceEdges(entry.mType->GetScopedName(), lists[0], lists[1], lists[2]);
}

// The text the header should carry: the named type's own property text,
// empty for a type that others derive from.
String CurrentHeaderText(const ObjectType& type) {
    if (type.mTypeFlags & ObjectType::kFlagHasDerived) return String();
    return type.GetPropertyText();
}

// ---- cooking at load time ----

void LoadFromCache(ResourceEntry& entry, ResourceBase& resource, CacheMgr& cache, const CacheKey& headerKey);
void WriteWholeStream(CacheMgr& cache, const CacheKey& key, uint64 stamp, const Array<uint8>& bytes);

// Set while a refused entry is loaded again after its rebuild: a second
// refusal then fails the load.
bool gRetryingCook = false;

bool CooksAtLoad(const ResourceEntry& entry, const ResourceBase& resource) {
    return entry.mClass && entry.mClass->mCached && resource.CooksAtLoad() && !IsStrippedRun() && entry.mType;
}

// The resource's own source file exists.
bool HasOwnSource(const ResourceEntry& entry) {
    const ScopedPath path = entry.mType->GetScopedName();
    String enginePath(path.mScope.c_str());
    enginePath += path.mName.c_str();
    const String system = MakeSystemPath(enginePath);
    return !system.IsEmpty() && Exists(system);
}

// The entry can be cooked again: its own source file exists or, for a class
// whose source is another resource's file (UsesSourceFiles false, such as a
// shader permutation), a source file its entry lists does.
bool HasCookableSource(const ResourceEntry& entry, const ResourceBase& resource) {
    if (HasOwnSource(entry)) return true;
    return !resource.UsesSourceFiles() && !entry.mSourceFiles.IsEmpty() && GetNewestSourceTime(entry) != 0;
}

// Builds the entry from the sources for the class's platform: the body, then
// the header (source-file list, the type's property text, the class's own
// header, no dependencies), stamped with the newest source time. A class
// that cooks from its named type's text needs no source file. False,
// with nothing written, when the sources cannot be read (sourceRead false)
// or the class could not write its header.
bool CookEntry(ResourceEntry& entry, ResourceBase& resource, CacheMgr& cache, bool* sourceRead = nullptr) {
    if (sourceRead) *sourceRead = false;
    const int32 platform = entry.mClass->mPlatformIndex;
    if (platform < 0 || platform >= int32(CacheHeaderWriters::kPlatformCount)) return false;
    Array<ScopedPath> files;
    ByteBuffer headerBuffer;
    Array<uint8> convertedBody;
    Array<uint8> convertedExtra;
    bool converted = false;
    bool written;
    {
        RegistryLockScope scope(entry.mType, entry.mType->GetScope());
        // A class that cooks from its named type's text (materials) needs no
        // source file.
        if (!resource.GatherSourceFiles(files) || (files.IsEmpty() && !resource.CooksFromTypeText())) return false;
        if (sourceRead) *sourceRead = true;
        ByteArrayWriter writer;
        writer.Begin(headerBuffer);
        CacheHeaderWriters writers;
        writers.mArchives[platform] = &writer;
        written = resource.WriteCacheHeaders(writers) && !writer.HasFailed();
        writer.End();
        // A class whose sources need a converter of the content tools
        // (images, shader texts) leaves its entry to the installed cooker.
        SourceCooker& cooker = SourceCookerSeam::Get();
        if (!written && cooker.CanCook(resource)) {
            ByteArrayWriter cookedHeader;
            cookedHeader.Begin(headerBuffer);
            written = cooker.Cook(resource, files, platform, cookedHeader, convertedBody, convertedExtra) &&
                      !cookedHeader.HasFailed();
            cookedHeader.End();
            converted = true;
        }
    }
    if (!written) return false;
    Array<uint8> own;
    for (uint8 byte : headerBuffer) own.PushBack(byte);
    Array<uint8> header;
    BuildResourceHeader(header, platform, files, CurrentHeaderText(*entry.mType), own, Array<String>());
    entry.mSourceFiles.Clear();
    for (const ScopedPath& file : files) entry.mSourceFiles.PushBack(file);
    const uint64 stamp = GetNewestSourceTime(entry);
    const Array<uint8>& body = converted ? convertedBody : resource.GetCookedCacheBody(uint32(platform));
    const CacheKey bodyKey = MakeResourceCacheKey(entry, kStreamBody);
    if (body.IsEmpty()) {
        if (cache.Exists(bodyKey)) cache.Delete(bodyKey);
    } else {
        WriteWholeStream(cache, bodyKey, stamp, body);
    }
    // The extra stream ("F.") goes with the entry it was cooked for: a stale
    // one of an earlier cook never outlives it.
    const CacheKey extraKey = MakeResourceCacheKey(entry, kStreamExtra);
    if (convertedExtra.IsEmpty()) {
        if (converted && cache.Exists(extraKey)) cache.Delete(extraKey);
    } else {
        WriteWholeStream(cache, extraKey, stamp, convertedExtra);
    }
    WriteWholeStream(cache, MakeResourceCacheKey(entry, kStreamHeader), stamp, header);
    // The entry is read back at once: the writes must have landed.
    cache.Flush();
    ++gCounters.mCooks;
    return true;
}

// A cached load of a class that cooks at load refused its entry: the entry
// is built again once and loaded (from the cache when synchronous, from the
// source when asynchronous, as the completion runs inside the cache's
// update). False when the refusal stands (the caller fails the load).
bool RebuildRefusedEntry(ResourceEntry& entry, ResourceBase& resource, const char* reason) {
    CacheMgr* cache = CacheMgr::GetIfCreated();
    if (!cache || gRetryingCook || !CooksAtLoad(entry, resource)) return false;
    if (!resource.CooksFromTypeText() && !HasCookableSource(entry, resource)) return false;
    gLogResources.Print(kLogWarning, "Cache entry of %s refused (%s); cooking it again from its source",
                        NameOf(entry).CStr(), reason);
    ReleaseStreams(entry);
    DestroyHeaderReader(entry);
    ++gCounters.mRebuilds;
    if (!CookEntry(entry, resource, *cache)) {
        gLogResources.Print(kLogError, "Cache entry of %s could not be cooked from its source", NameOf(entry).CStr());
        return false;
    }
    // The object is not reset: a class that cooks at load drops what it
    // held when it reads its header or its sources again.
    resource.SetState(kResourceLoading);
    if (entry.IsAsync()) {
        LoadFromSource(entry, resource);
        return true;
    }
    entry.mStatus = kEntryOpeningHeader;
    gRetryingCook = true;
    LoadFromCache(entry, resource, *cache, MakeResourceCacheKey(entry, kStreamHeader));
    gRetryingCook = false;
    return true;
}

// Ends a cached load that could not use its entry: rebuilt when the class
// cooks at load, otherwise failed with the reason.
void RefuseCachedLoad(ResourceEntry& entry, ResourceBase& resource, const char* reason) {
    if (RebuildRefusedEntry(entry, resource, reason)) return;
    OnLoadFailed(entry, reason);
}

// Reads the opened header (entry.mHeaderReader) and destroys the reader.
// True when the load goes on with the body; otherwise the load has ended
// (failed, or rebuilt from source for a stale header).
bool TakeHeader(ResourceEntry& entry, ResourceBase& resource, CacheMgr& cache, const CacheKey& headerKey) {
    bool stale = false;
    String reason;
    String storedText;
    const bool read = ReadResourceHeader(entry, *entry.mHeaderReader, cache.GetTimeStamp(headerKey), stale, reason,
                                         &storedText);
    if (read && !IsStrippedRun()) RecordHeaderReferences(entry, *entry.mHeaderReader);
    DestroyHeaderReader(entry);
    if (!read) {
        if (stale) ++gCounters.mStaleHeaders;
        if (RebuildRefusedEntry(entry, resource, reason.CStr())) return false;
        SmartPtr<Object> handle = entry.mObject;
        ObjectTypeRegistry::Get().ReconstructInstance(handle);
        if (stale) {
            if (CanRebuildFromSource(entry, resource)) {
                gLogResources.Print(kLogWarning, "Cache header of %s is out of date; rebuilding it from its source",
                                    NameOf(entry).CStr());
                LoadFromSource(entry, resource);
                return false;
            }
        }
        OnLoadFailed(entry, reason.CStr());
        return false;
    }
    if (!IsStrippedRun() && entry.mType) {
        const String current = CurrentHeaderText(*entry.mType);
        if (std::strcmp(current.CStr(), storedText.CStr()) != 0) RewriteResourceHeaders(entry, current);
    }
    return true;
}

// Opens the body stream (asynchronously with the body completion when the
// entry loads asynchronously). A class may have no body: then the request
// stays null. False when the body exists but cannot be opened.
void OnBodyRead(bool success, void* userData);
void OnExtraRead(bool success, void* userData);

bool OpenBody(ResourceEntry& entry, CacheMgr& cache) {
    const CacheKey bodyKey = MakeResourceCacheKey(entry, kStreamBody);
    if (!cache.Exists(bodyKey)) return true;
    entry.mBodyRequest = entry.IsAsync() ? cache.OpenReadAsync(bodyKey, &OnBodyRead, &entry, RequestPriority(entry))
                                        : cache.OpenRead(bodyKey);
    return entry.mBodyRequest != nullptr;
}

// The object reads its body request (possibly null) inside its type's scope.
bool ReadBody(ResourceEntry& entry, ResourceBase& resource) {
    RegistryLockScope scope(entry.mType, entry.mType->GetScope());
    return resource.ReadCacheBody(entry.mBodyRequest);
}

// The end of a cached load, once every stream is in.
void FinishCachedLoad(ResourceEntry& entry, ResourceBase& resource) {
    ReleaseStreams(entry);
    if (!resource.FinishCacheLoad()) {
        RefuseCachedLoad(entry, resource, "its cached data could not be finished");
        return;
    }
    if (!TellHandler(entry, kResourceLoadedEvent)) {
        OnLoadFailed(entry, "its driver refused the loaded data");
        return;
    }
    OnLoadSucceeded(entry);
}

const char* const kHeaderReadFailed =
    "the content cache could not read its header (the entry is missing, unreadable or damaged)";
const char* const kBodyReadFailed =
    "the content cache could not read its body (the entry is unreadable or damaged)";
const char* const kExtraReadFailed =
    "the content cache could not read its extra stream (the entry is unreadable or damaged)";

// The cached load, synchronously: header, body, finish.
void LoadFromCache(ResourceEntry& entry, ResourceBase& resource, CacheMgr& cache, const CacheKey& headerKey) {
    entry.mHeaderReader = new CacheReader();
    if (!entry.mHeaderReader->Open(headerKey, !IsStrippedRun())) {
        ++gCounters.mFailedReads;
        RefuseCachedLoad(entry, resource, kHeaderReadFailed);
        return;
    }
    if (!TakeHeader(entry, resource, cache, headerKey)) return;
    entry.mStatus = kEntryReadingBody;
    if (!TellHandler(entry, kResourcePrepare)) {
        OnLoadFailed(entry, "its driver refused to prepare it");
        return;
    }
    if (!OpenBody(entry, cache)) {
        OnLoadFailed(entry, "its cache body could not be opened");
        return;
    }
    const bool bodyRead = ReadBody(entry, resource);
    // Whatever the class made of it, a failed read never counts as data.
    const bool bodyFailed = (entry.mBodyRequest && entry.mBodyRequest->HasFailed()) ||
                            (entry.mExtraRequest && entry.mExtraRequest->HasFailed());
    if (bodyFailed) {
        ++gCounters.mFailedReads;
        RefuseCachedLoad(entry, resource, kBodyReadFailed);
        return;
    }
    if (!bodyRead) {
        RefuseCachedLoad(entry, resource, "its cache body could not be read");
        return;
    }
    FinishCachedLoad(entry, resource);
}

// ---- asynchronous cached loads ----

void CompleteStreams(ResourceEntry& entry);

// Body or extra stream finished (or failed): the load ends when neither
// request remains pending.
void CompleteBody(ResourceEntry& entry, bool success) {
    if (CacheHandle* body = entry.mBodyRequest; body && entry.mStatus != kEntryReadingBody) {
        // The load ended meanwhile: the request only goes.
        entry.mBodyRequest = nullptr;
        body->Close();
    }
    if (entry.mStatus != kEntryReadingBody) return;
    if (CacheHandle* body = entry.mBodyRequest) {
        entry.mBodyRequest = nullptr;
        success = success && !body->HasFailed();
        body->Close();
    }
    if (!success) {
        ++gCounters.mFailedReads;
        if (ResourceBase* resource = AsResource(entry)) {
            RefuseCachedLoad(entry, *resource, kBodyReadFailed);
            return;
        }
        OnLoadFailed(entry, kBodyReadFailed);
        return;
    }
    CompleteStreams(entry);
}

void CompleteExtra(ResourceEntry& entry, bool success) {
    if (CacheHandle* extra = entry.mExtraRequest; extra && entry.mStatus != kEntryReadingBody) {
        entry.mExtraRequest = nullptr;
        extra->Close();
    }
    if (entry.mStatus != kEntryReadingBody) return;
    if (CacheHandle* extra = entry.mExtraRequest) {
        entry.mExtraRequest = nullptr;
        success = success && !extra->HasFailed();
        extra->Close();
    }
    if (!success) {
        ++gCounters.mFailedReads;
        if (entry.IsGuarded()) {
            // The body is still being read: its end reports the failure.
            entry.MarkExtraFailed();
            return;
        }
        // Refused like a damaged body: rebuilt when the class cooks at load.
        if (ResourceBase* resource = AsResource(entry)) {
            RefuseCachedLoad(entry, *resource, kExtraReadFailed);
            return;
        }
        OnLoadFailed(entry, kExtraReadFailed);
        return;
    }
    if (!entry.IsGuarded()) CompleteStreams(entry);
}

void CompleteStreams(ResourceEntry& entry) {
    if (entry.mBodyRequest) return;  // its completion comes
    if (entry.mExtraRequest && !entry.mExtraRequest->IsComplete()) return;
    ResourceBase* resource = AsResource(entry);
    if (!resource) return;
    FinishCachedLoad(entry, *resource);
}

// Header delivered: read it, open the body and let the object start on it.
void CompleteHeader(ResourceEntry& entry, bool success) {
    ResourceBase* resource = AsResource(entry);
    CacheMgr* cache = CacheMgr::GetIfCreated();
    if (!resource || !cache || entry.mStatus != kEntryOpeningHeader || !entry.mHeaderReader) {
        DestroyHeaderReader(entry);
        return;
    }
    if (!success || entry.mHeaderReader->HasFailed()) {
        ++gCounters.mFailedReads;
        RefuseCachedLoad(entry, *resource, kHeaderReadFailed);
        return;
    }
    if (!TakeHeader(entry, *resource, *cache, MakeResourceCacheKey(entry, kStreamHeader))) return;
    entry.mStatus = kEntryReadingBody;
    if (!TellHandler(entry, kResourcePrepare)) {
        OnLoadFailed(entry, "its driver refused to prepare it");
        return;
    }
    if (!OpenBody(entry, *cache)) {
        OnLoadFailed(entry, "its cache body could not be opened");
        return;
    }
    entry.BeginGuard();
    const bool bodyRead = ReadBody(entry, *resource);
    const ResourceEntry::GuardNotes notes = entry.EndGuard();
    if (entry.mStatus != kEntryReadingBody) return;  // ended meanwhile
    if (notes.extraFailed) {
        RefuseCachedLoad(entry, *resource, kExtraReadFailed);
        return;
    }
    if (!bodyRead) {
        RefuseCachedLoad(entry, *resource, "its cache body could not be read");
        return;
    }
    if (notes.deferred) {
        CompleteBody(entry, notes.deferredOk);
    } else if (!entry.mBodyRequest || entry.mBodyRequest->IsComplete()) {
        // Nothing in flight (no body, or nothing read yet): go on now.
        CompleteBody(entry, true);
    }
    // Otherwise the body completion finishes the load.
}

// Completions from the cache manager's update, on the main thread. Once the
// manager shuts down they do nothing (its entries are going away).
void OnHeaderRead(bool success, void* userData) {
    if (!userData || ResourceMgr::Get().IsShuttingDown()) return;
    ResourceEntry& entry = *static_cast<ResourceEntry*>(userData);
    if (entry.IsGuarded()) {
        entry.DeferCompletion(success);
        return;
    }
    CompleteHeader(entry, success);
}

void OnBodyRead(bool success, void* userData) {
    if (!userData || ResourceMgr::Get().IsShuttingDown()) return;
    ResourceEntry& entry = *static_cast<ResourceEntry*>(userData);
    if (entry.IsGuarded()) {
        entry.DeferCompletion(success);
        return;
    }
    CompleteBody(entry, success);
}

void OnExtraRead(bool success, void* userData) {
    if (!userData || ResourceMgr::Get().IsShuttingDown()) return;
    CompleteExtra(*static_cast<ResourceEntry*>(userData), success);
}

void StartCachedLoadAsync(ResourceEntry& entry, const CacheKey& headerKey) {
    ++gCounters.mAsyncLoads;
    entry.mHeaderReader = new CacheReader();
    entry.BeginGuard();
    entry.mHeaderReader->OpenAsync(headerKey, &OnHeaderRead, &entry, RequestPriority(entry), !IsStrippedRun());
    const ResourceEntry::GuardNotes notes = entry.EndGuard();
    if (notes.deferred) CompleteHeader(entry, notes.deferredOk);
}

// A cached load: the header must exist; then synchronously or asynchronously.
void StartCachedLoad(ResourceEntry& entry, ResourceBase& resource) {
    ++gCounters.mCacheLoads;
    resource.SetState(kResourceLoading);
    entry.mStatus = kEntryOpeningHeader;
    CacheMgr* cache = CacheMgr::GetIfCreated();
    const CacheKey headerKey = MakeResourceCacheKey(entry, kStreamHeader);
    if (cache && !cache->Exists(headerKey) && CooksAtLoad(entry, resource)) {
        bool sourceRead = false;
        if (!CookEntry(entry, resource, *cache, &sourceRead)) {
            // No entry can be made from a readable source: the source itself
            // is the last way in.
            if (sourceRead) {
                gLogResources.Print(kLogWarning, "Cache entry of %s could not be cooked; reading its source instead",
                                    NameOf(entry).CStr());
                LoadFromSource(entry, resource);
            } else {
                OnLoadFailed(entry, HasOwnSource(entry) ? "its source file could not be read"
                                                        : "its source file is missing");
            }
            return;
        }
    }
    if (!cache || !cache->Exists(headerKey)) {
        OnLoadFailed(entry, "the content cache holds no header for it");
        return;
    }
    if (entry.IsAsync())
        StartCachedLoadAsync(entry, headerKey);
    else
        LoadFromCache(entry, resource, *cache, headerKey);
}

uint32 ReadLength(ByteArrayReader& reader, int32 platform) {
    uint8 bytes[4] = {};
    reader.SerializeBytes(bytes, 4);
    if (IsBigEndianCachePlatform(platform))
        return uint32(bytes[0]) << 24 | uint32(bytes[1]) << 16 | uint32(bytes[2]) << 8 | bytes[3];
    return uint32(bytes[3]) << 24 | uint32(bytes[2]) << 16 | uint32(bytes[1]) << 8 | bytes[0];
}

bool CarriesSourceList(int32 platform) { return platform == 0 || platform == 5 || platform == 6 || platform == 7; }

}  // namespace

ResourceLoadCounters& GetResourceLoadCounters() { return gCounters; }

bool IsLoadingAsynchronously() { return gLoadAsynchronously.Get(); }
void SetLoadingAsynchronously(bool on) { gLoadAsynchronously.Set(on); }


void LoadResourceEntry(ResourceEntry& entry, bool /*eager*/, bool async) {
    if (ResourceMgr::Get().IsShuttingDown()) return;
    if (entry.mStatus >= kEntryCreating || entry.mStatus == kEntryFailed) return;
    if (entry.IsPending()) return;
    ResourceBase* resource = AsResource(entry);
    if (entry.mStatus == kEntryLoaded) {
        // Loaded entries load again only once their object left the loaded state.
        if (!resource || resource->GetState() == kResourceLoaded) return;
        ResourceMgr::Get().MarkNotLoaded(entry);
    }
    if (!resource) {
        if (entry.mObject) ResourceMgr::Get().MarkLoaded(entry);
        return;
    }
    if (resource->GetState() == kResourceFailed) return;
    entry.SetAsync(async);
    ResourceClassInfo* record = entry.mClass;
    if (!record || !record->mCached) {
        LoadFromSource(entry, *resource);
    } else if (!record->IsPlatformBuilt(record->mPlatformIndex)) {
        // Not built for this platform: it stays unloaded, without an error.
    } else {
        StartCachedLoad(entry, *resource);
    }
    // A load asked for asynchronously that ended at once (a source load, a
    // missing header) tells its resource now: no completion follows.
    if (entry.IsAsync() && entry.mStatus != kEntryOpeningHeader && entry.mStatus != kEntryReadingBody)
        ResourceMgr::Get().ProcessQueues();
}

void WaitForAsyncLoad(ResourceEntry& entry) {
    // A request from inside the load's own stream handling has nothing to wait for.
    if (entry.IsGuarded()) return;
    while (entry.IsAsync() && GetExitCode() == 0) {
        ResourceBase* resource = AsResource(entry);
        if (!resource || resource->GetState() != kResourceLoading) break;
        CacheHandle* handle = nullptr;
        if (entry.mHeaderReader && entry.mHeaderReader->mHandle)
            handle = entry.mHeaderReader->mHandle;
        else if (entry.mBodyRequest)
            handle = entry.mBodyRequest;
        else if (entry.mExtraRequest)
            handle = entry.mExtraRequest;
        if (!handle) break;
        // Nothing in flight on it: its completion cannot come by waiting.
        if (handle->GetPendingCount() == 0) break;
        handle->Wait();
    }
    ResourceMgr::Get().ProcessQueues();
}

void AbortResourceLoad(ResourceEntry& entry) {
    const bool running = entry.mHeaderReader || entry.mBodyRequest || entry.mExtraRequest;
    // Closing a request drops its completion.
    ReleaseStreams(entry);
    entry.ClearGuard();
    if (!running || entry.mStatus < kEntryOpeningHeader) return;
    entry.mStatus = kEntryNotLoaded;
    if (ResourceBase* resource = AsResource(entry))
        if (resource->GetState() == kResourceLoading) resource->SetState(kResourceUnloaded);
}

CacheHandle* GetExtraStreamRequest(const ObjectType* type) {
    ResourceEntry* entry = ResourceMgr::Get().FindEntry(type);
    if (!entry || !entry->mClass) return nullptr;
    if (entry->mExtraRequest) return entry->mExtraRequest;
    CacheMgr* cache = CacheMgr::GetIfCreated();
    if (!cache) return nullptr;
    const CacheKey key = MakeResourceCacheKey(*entry, kStreamExtra);
    if (!cache->Exists(key)) return nullptr;
    entry->mExtraRequest = entry->IsAsync() ? cache->OpenReadAsync(key, &OnExtraRead, entry, RequestPriority(*entry))
                                           : cache->OpenRead(key);
    return entry->mExtraRequest;
}

void ResourceMgr::ProcessQueues() {
    if (mQueuesBeingProcessed != 0 || (mPendingQueue.IsEmpty() && mCompletedQueue.IsEmpty())) return;
    ++mQueuesBeingProcessed;
    for (;;) {
        while (!mPendingQueue.IsEmpty()) {
            ResourceEntry* entry = mPendingQueue.Back();
            mPendingQueue.PopBack();
            // Entries released meanwhile had their mark taken away: skipped.
            if (!entry->TakePending()) continue;
            ResourceBase* resource = ObjectCast<ResourceBase>(entry->mObject.Get());
            if (resource && resource->GetState() != kResourceLoaded)
                gResourceMgr->Load(entry->mObject, true, false, false, false);
        }
        if (mCompletedQueue.IsEmpty()) break;
        ResourceEntry* entry = mCompletedQueue.Back();
        mCompletedQueue.PopBack();
        ResourceBase* resource = ObjectCast<ResourceBase>(entry->mObject.Get());
        if (resource && resource->GetState() == kResourceLoaded) resource->OnLoaded();
    }
    --mQueuesBeingProcessed;
}

namespace {

// The key of one stream; for a localised resource in its "_en" form the
// stream name takes englishSuffix (the current language when null).
CacheKey MakeKey(const ResourceEntry& entry, ResourceStream stream, const Symbol* englishSuffix) {
    CacheKey key;
    const ResourceClassInfo* record = entry.mClass;
    key.mPlatform = record ? record->mPlatformIndex : 0;
    Symbol streamName;
    if (record) {
        streamName = stream == kStreamHeader ? record->mHeaderStream
                     : stream == kStreamBody ? record->mBodyStream
                                             : record->mExtraStream;
    }
    Symbol name = entry.mType ? entry.mType->GetName() : Symbol();
    if (entry.mLanguagePos != ResourceEntry::kNotLocalized && entry.mType) {
        // The localised variants share one name with "_en" in place of the
        // language code; the stream name carries the language.
        String text(name.c_str());
        const uint32 at = entry.mLanguagePos;
        if (at + 3 <= text.Length()) {
            String code;
            code.Assign(text.CStr() + at, 3);
            String plain;
            plain.Assign(text.CStr(), at);
            plain.Append("_en", 3);
            plain.Append(text.CStr() + at + 3, text.Length() - at - 3);
            name = Symbol(plain.CStr());
            Symbol suffix = code == String("_en") ? (englishSuffix ? *englishSuffix : GetLanguageSuffix())
                                                  : Symbol(code.CStr());
            String full(streamName.c_str());
            full.Append(suffix.c_str(), uint32(std::strlen(suffix.c_str())));
            streamName = Symbol(full.CStr());
        }
    }
    key.mCacheName = streamName;
    key.mScope = entry.mType ? entry.mType->GetScope() : Symbol();
    key.mName = name;
    return key;
}

}  // namespace

CacheKey MakeResourceCacheKey(const ResourceEntry& entry, ResourceStream stream) {
    return MakeKey(entry, stream, nullptr);
}

bool GetExtraStreamKey(CacheKey& out, const ObjectType* type, bool useLanguage) {
    ResourceEntry* entry = ResourceMgr::Get().FindEntry(type);
    if (!entry || !entry->mClass) return false;
    if (useLanguage) {
        out = MakeResourceCacheKey(*entry, kStreamExtra);
    } else {
        ResourceEntry plain = {};
        plain.mClass = entry->mClass;
        plain.mType = entry->mType;
        out = MakeResourceCacheKey(plain, kStreamExtra);
    }
    return true;
}

uint64 GetNewestSourceTime(const ResourceEntry& entry) {
    uint64 newest = 0;
    for (const ScopedPath& file : entry.mSourceFiles) {
        String enginePath(file.mScope.c_str());
        enginePath += file.mName.c_str();
        String system = MakeSystemPath(enginePath);
        if (system.IsEmpty()) continue;
        const uint64 time = GetFileWriteTime(system);
        if (time > newest) newest = time;
    }
    return newest;
}

bool ReadResourceHeader(ResourceEntry& entry, CacheReader& reader, uint64 storedTime, bool& stale, String& reason) {
    return ReadResourceHeader(entry, reader, storedTime, stale, reason, nullptr);
}

bool ReadResourceHeader(ResourceEntry& entry, CacheReader& reader, uint64 storedTime, bool& stale, String& reason,
                        String* storedText) {
    stale = false;
    if (storedText) storedText->Clear();
    ResourceBase* resource = AsResource(entry);
    if (!resource || !entry.mType) {
        reason = "it is not a resource";
        return false;
    }
    RegistryLockScope scope(entry.mType, entry.mType->GetScope());
    const int32 platform = entry.mClass ? entry.mClass->mPlatformIndex : 0;
    // 1. The source files.
    entry.mSourceFiles.Clear();
    if (CarriesSourceList(platform)) {
        uint32 count = 0;
        reader.SerializeUInt32(count);
        // Every path takes at least two length words.
        if (reader.HasFailed() || count > reader.GetRemaining() / 8) {
            reason = "its cache header is damaged (source-file list)";
            return false;
        }
        for (uint32 i = 0; i < count && !reader.HasFailed(); ++i) {
            ScopedPath file;
            reader.SerializeScopedPath(file);
            entry.mSourceFiles.PushBack(file);
        }
    }
    // 2. The property text of the named type as the cache was built with it.
    const uint32 length = ReadLength(reader, platform);
    if (reader.HasFailed() || (length > 0 && uint64(length) + 1 > reader.GetRemaining())) {
        reason = "its cache header is damaged (property text)";
        return false;
    }
    String text;
    if (length > 0) {
        text.Assign(reinterpret_cast<const char*>(reader.GetCursor()), length);
        if (!reader.Skip(length + 1)) {
            reason = "its cache header is damaged (property text)";
            return false;
        }
    }
    if (storedText) *storedText = text;
    // A stripped installation has no texts of its own: the resource takes
    // its properties from the text stored with its cache entry.
    if (length > 0 && IsStrippedRun() && entry.mType->GetPropertyText().IsEmpty()) {
        PropertyTextReader textReader;
        textReader.Begin(text, 0, 3);
        ObjectTypeRegistry::Get().SerializeInTypeContext(entry.mObject, textReader);
        textReader.Finish();
        const int32 error = textReader.GetError();
        if (error != kArchiveOk && error != kArchiveWarnings) {
            reason = "the property text stored in its cache header could not be read";
            return false;
        }
    }
    // 3. The resource's own header.
    if (!resource->SerializeCacheHeader(reader)) {
        if (reader.GetError() == kArchiveOutdated) {
            stale = true;
            reason = "its cache header was written by another version of its class";
        } else {
            reason = "its cache header could not be read";
        }
        return false;
    }
    // 4-5. Staleness against the source files.
    if (IsStrippedRun()) {
        entry.mSourceFiles.Clear();
    } else if (!entry.mSourceFiles.IsEmpty()) {
        const uint64 newest = GetNewestSourceTime(entry);
        if (storedTime == 0 || (newest != 0 && newest != storedTime) ||
            (newest == 0 && entry.mLanguagePos == ResourceEntry::kNotLocalized)) {
            stale = true;
            reason = "its cache header is out of date with its source files";
            return false;
        }
    }
    // 6. Dependencies.
    uint32 count = 0;
    reader.SerializeUInt32(count);
    if (reader.HasFailed() || count > reader.GetRemaining() / 4) {
        reason = "its cache header is damaged (dependency list)";
        return false;
    }
    entry.mDependencies.Clear();
    for (uint32 i = 0; i < count && !reader.HasFailed(); ++i) {
        String name;
        reader.SerializeString(name);
        entry.mDependencies.PushBack(name);
    }
    if (reader.HasFailed()) {
        reason = "its cache header is damaged (dependency list)";
        return false;
    }
    return true;
}

void BuildResourceHeader(Array<uint8>& out, int32 platform, const Array<ScopedPath>& sourceFiles,
                         const String& propertyText, const Array<uint8>& headerBytes,
                         const Array<String>& dependencies) {
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    if (CarriesSourceList(platform)) {
        uint32 count = uint32(sourceFiles.Size());
        writer.SerializeUInt32(count);
        for (const ScopedPath& file : sourceFiles) {
            ScopedPath copy = file;
            writer.SerializeScopedPath(copy);
        }
    }
    const uint32 length = propertyText.Length();
    uint8 bytes[4];
    for (int32 i = 0; i < 4; ++i) {
        const int32 shift = IsBigEndianCachePlatform(platform) ? (3 - i) * 8 : i * 8;
        bytes[i] = uint8(length >> shift);
    }
    writer.SerializeBytes(bytes, 4);
    if (length > 0) {
        writer.SerializeBytes(const_cast<char*>(propertyText.CStr()), length);
        uint8 nul = 0;
        writer.SerializeBytes(&nul, 1);
    }
    if (!headerBytes.IsEmpty()) writer.SerializeBytes(const_cast<uint8*>(headerBytes.Data()), uint32(headerBytes.Size()));
    uint32 count = uint32(dependencies.Size());
    writer.SerializeUInt32(count);
    for (const String& name : dependencies) {
        String copy = name;
        writer.SerializeString(copy);
    }
    writer.End();
    out.Clear();
    for (uint8 byte : buffer) out.PushBack(byte);
}

void BeginDeferredLoading() {
    ResourceMgr::Get().BeginDeferredLoading();
    if (gDeferredDepth++ == 0) RegistryLock::Get().PushLoadingSuspended(true);
}

void EndDeferredLoading() {
    if (gDeferredDepth <= 0) return;
    ResourceMgr::Get().EndDeferredLoading();
    if (--gDeferredDepth == 0) RegistryLock::Get().PopLoadingSuspended();
}

void BeginNoLoading() {
    if (gNoLoadingDepth++ == 0) {
        RegistryLock::Get().PushLoadingSuspended(true);
        RegistryLock::Get().PushEager(false);
    }
}

void EndNoLoading() {
    if (gNoLoadingDepth <= 0) return;
    if (--gNoLoadingDepth == 0) {
        RegistryLock::Get().PopLoadingSuspended();
        RegistryLock::Get().PopEager();
    }
}

void ForceLoad(const String& path, const ObjectType* base) {
    if (GetExitCode() != 0) return;
    ResourceMgr& manager = ResourceMgr::Get();
    TypeRes reference;
    manager.ResolveByPath(reference, path, base);
    ObjectType* type = reference.GetType() ? reference.GetType() : manager.FindTypeByPath(path, base);
    ResourceEntry* entry = manager.FindEntry(type);
    if (!entry) return;
    // Clear the failure so that the load runs again.
    if (ResourceBase* resource = AsResource(*entry)) {
        if (resource->GetState() == kResourceFailed) resource->SetState(kResourceUnloaded);
    }
    if (entry->mStatus == kEntryFailed) entry->mStatus = kEntryNotLoaded;
    if (ResourceBase* resource = AsResource(*entry)) {
        if (resource->GetState() == kResourceUnloaded) LoadResourceEntry(*entry, true, false);
    }
}

// ---- header rewriting ---------------------------------------------------------------------

bool ReplaceHeaderText(Array<uint8>& out, const uint8* bytes, uint32 size, int32 platform, const String& text) {
    out.Clear();
    ByteArrayReader reader;
    if (!reader.SetBuffer(bytes, size)) return false;
    if (CarriesSourceList(platform)) {
        uint32 count = 0;
        reader.SerializeUInt32(count);
        if (reader.HasFailed() || count > reader.GetRemaining() / 8) return false;
        for (uint32 i = 0; i < count && !reader.HasFailed(); ++i) {
            ScopedPath file;
            reader.SerializeScopedPath(file);
        }
        if (reader.HasFailed()) return false;
    }
    const uint32 listEnd = size - reader.GetRemaining();
    const uint32 oldLength = ReadLength(reader, platform);
    if (reader.HasFailed()) return false;
    if (oldLength > 0 && (uint64(oldLength) + 1 > reader.GetRemaining() || !reader.Skip(oldLength + 1))) return false;
    const uint32 textEnd = size - reader.GetRemaining();
    const uint32 length = text.Length();
    for (uint32 i = 0; i < listEnd; ++i) out.PushBack(bytes[i]);
    for (int32 i = 0; i < 4; ++i) {
        const int32 shift = IsBigEndianCachePlatform(platform) ? (3 - i) * 8 : i * 8;
        out.PushBack(uint8(length >> shift));
    }
    if (length > 0) {
        for (uint32 i = 0; i < length; ++i) out.PushBack(uint8(text.CStr()[i]));
        out.PushBack(0);
    }
    for (uint32 i = textEnd; i < size; ++i) out.PushBack(bytes[i]);
    return true;
}

namespace {

// Reads a whole stream synchronously; false when the cache cannot give it.
bool ReadWholeStream(const CacheKey& key, Array<uint8>& out) {
    out.Clear();
    CacheReader reader;
    const uint8* begin = reader.Open(key, false);
    if (!begin) return false;
    const ByteBuffer& buffer = reader.GetBuffer();
    for (size_t i = 0; i < buffer.Size(); ++i) out.PushBack(buffer.Data()[i]);
    return true;
}

void WriteWholeStream(CacheMgr& cache, const CacheKey& key, uint64 stamp, const Array<uint8>& bytes) {
    CacheHandle* handle = cache.OpenWrite(key, stamp, 1);
    if (!handle) return;
    if (!bytes.IsEmpty()) handle->Write(bytes.Data(), uint32(bytes.Size()), 0);
    handle->Close();
}

}  // namespace

uint32 RewriteResourceHeaders(ResourceEntry& entry, const String& propertyText) {
    CacheMgr* cache = CacheMgr::GetIfCreated();
    const ResourceClassInfo* record = entry.mClass;
    if (!cache || !record || !entry.mType) return 0;
    // The language forms to rewrite: the resource's own; for the "_en" form
    // of a localised resource every active language.
    Array<Symbol> suffixes;
    bool english = false;
    if (entry.mLanguagePos != ResourceEntry::kNotLocalized) {
        const char* name = entry.mType->GetName().c_str();
        english = std::strlen(name) >= size_t(entry.mLanguagePos) + 3 &&
                  std::strncmp(name + entry.mLanguagePos, "_en", 3) == 0;
    }
    if (english) {
        for (const Symbol& suffix : GetLanguageSuffixes()) suffixes.PushBack(suffix);
    } else {
        suffixes.PushBack(GetLanguageSuffix());
    }
    const bool hosting = IsHostingSharedAssets();
    uint32 platformFlags = 0;
    for (uint32 p = 0; p < ResourceClassInfo::kPlatformCount; ++p)
        if (record->mPlatforms[p]) platformFlags |= 1u << p;
    const ResourceBase* resource = AsResource(entry);
    const uint32 version = resource ? resource->GetVersion() : 0;
    uint32 rewritten = 0;
    for (const Symbol& suffix : suffixes) {
        CacheKey keys[3] = {MakeKey(entry, kStreamHeader, &suffix), MakeKey(entry, kStreamBody, &suffix),
                            MakeKey(entry, kStreamExtra, &suffix)};
        for (int32 platform = 0; platform < int32(ResourceClassInfo::kPlatformCount); ++platform) {
            if (!record->mPlatforms[platform]) continue;
            for (CacheKey& key : keys) key.mPlatform = platform;
            if (!cache->Exists(keys[0])) continue;
            Array<uint8> old;
            if (!ReadWholeStream(keys[0], old)) continue;
            Array<uint8> fresh;
            if (!ReplaceHeaderText(fresh, old.Data(), uint32(old.Size()), platform, propertyText)) {
                gLogResources.Print(kLogWarning, "Cache header %s is damaged; it was not rewritten",
                                    CacheKeyToString(keys[0]).CStr());
                continue;
            }
            const uint64 stamp = cache->GetTimeStamp(keys[0]);
            Array<uint8> body, extra;
            uint64 bodyStamp = 0, extraStamp = 0;
            const bool hasBody = hosting && cache->Exists(keys[1]) && ReadWholeStream(keys[1], body);
            const bool hasExtra = hosting && cache->Exists(keys[2]) && ReadWholeStream(keys[2], extra);
            if (hosting) {
                if (hasBody) bodyStamp = cache->GetTimeStamp(keys[1]);
                if (hasExtra) extraStamp = cache->GetTimeStamp(keys[2]);
                CacheKey shared[3] = {keys[0], keys[1], keys[2]};
                for (CacheKey& key : shared) key.mPlatform = kSharedAssetPlatform;
                GetSharedAssetHook()->HostSharedAssets(shared, platformFlags, version);
            }
            WriteWholeStream(*cache, keys[0], stamp, fresh);
            if (hasBody) WriteWholeStream(*cache, keys[1], bodyStamp, body);
            if (hasExtra) WriteWholeStream(*cache, keys[2], extraStamp, extra);
            ++rewritten;
            ++gCounters.mHeaderRewrites;
        }
    }
    return rewritten;
}
