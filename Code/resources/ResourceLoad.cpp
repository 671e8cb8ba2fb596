#include "resources/ResourceLoad.h"

#include <cstring>

#include "App/System/CmdLine.h"
#include "App/System/FileSystem.h"
#include "Base/Log.h"
#include "resources/ResourceClass.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheArchive.h"
#include "resources/cache/CacheMgr.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "types/Setting.h"

namespace {

BoolSetting gLoadAsynchronously("Engine", "LoadAsynchronously", 0, true);
ResourceLoadCounters gCounters;

int32 gDeferredDepth = 0;
int32 gNoLoadingDepth = 0;

bool IsStrippedRun() { return gCmdLine.Stripped(); }

String NameOf(const ResourceEntry& entry) { return entry.mType ? entry.mType->GetPath() : String("<unnamed>"); }

ResourceBase* AsResource(const ResourceEntry& entry) { return ObjectCast<ResourceBase>(entry.mObject.Get()); }

bool TellHandler(ResourceEntry& entry, ResourceEvent event) {
    ResourceClassInfo* record = entry.mClass;
    if (!record || !record->mHandler.IsBound()) return true;
    return record->mHandler.Call(event, entry.mObject);
}

void ReleaseStreams(ResourceEntry& entry) {
    if (entry.mBodyRequest) {
        entry.mBodyRequest->Close();
        entry.mBodyRequest = nullptr;
    }
    if (entry.mExtraRequest) {
        entry.mExtraRequest->Close();
        entry.mExtraRequest = nullptr;
    }
    entry.mHeaderReader = nullptr;  // the reader lives on the loader's stack
}

void OnLoadSucceeded(ResourceEntry& entry) {
    entry.mSourceTime = GetNewestSourceTime(entry);
    if (ResourceBase* resource = AsResource(entry)) resource->SetState(kResourceLoaded);
    ResourceMgr::Get().MarkLoaded(entry);
    ReleaseStreams(entry);
    ++gCounters.mSucceeded;
    if (ResourceBase* resource = AsResource(entry)) resource->OnLoaded();
}

void OnLoadFailed(ResourceEntry& entry, const char* reason) {
    if (ResourceBase* resource = AsResource(entry)) resource->SetState(kResourceFailed);
    entry.mStatus = kEntryFailed;
    const uint64 time = GetNewestSourceTime(entry);
    if (time != 0) entry.mSourceTime = time;
    ReleaseStreams(entry);
    ++gCounters.mFailures;
    gLogResources.Print(kLogError, "Resource %s failed to load: %s", NameOf(entry).CStr(), reason);
    TellHandler(entry, kResourceUnloadedEvent);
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

// The cached load, synchronously: header, body, finish.
void LoadFromCache(ResourceEntry& entry, ResourceBase& resource) {
    ++gCounters.mCacheLoads;
    resource.SetState(kResourceLoading);
    entry.mStatus = kEntryOpeningHeader;
    CacheMgr* cache = CacheMgr::GetIfCreated();
    const CacheKey headerKey = MakeResourceCacheKey(entry, kStreamHeader);
    if (!cache || !cache->Exists(headerKey)) {
        OnLoadFailed(entry, "the content cache holds no header for it");
        return;
    }
    CacheReader reader;
    entry.mHeaderReader = &reader;
    if (!reader.Open(headerKey, !IsStrippedRun())) {
        OnLoadFailed(entry, "its cache header could not be read");
        return;
    }
    bool stale = false;
    String reason;
    const bool headerRead = ReadResourceHeader(entry, reader, cache->GetTimeStamp(headerKey), stale, reason);
    reader.Close();
    entry.mHeaderReader = nullptr;
    if (!headerRead) {
        SmartPtr<Object> handle = entry.mObject;
        ObjectTypeRegistry::Get().ReconstructInstance(handle);
        if (stale) {
            ++gCounters.mStaleHeaders;
            if (CanRebuildFromSource(entry, resource)) {
                gLogResources.Print(kLogWarning, "Cache header of %s is out of date; rebuilding it from its source",
                               NameOf(entry).CStr());
                LoadFromSource(entry, resource);
                return;
            }
        }
        OnLoadFailed(entry, reason.CStr());
        return;
    }
    entry.mStatus = kEntryReadingBody;
    if (!TellHandler(entry, kResourcePrepare)) {
        OnLoadFailed(entry, "its driver refused to prepare it");
        return;
    }
    const CacheKey bodyKey = MakeResourceCacheKey(entry, kStreamBody);
    if (cache->Exists(bodyKey)) {
        entry.mBodyRequest = cache->OpenRead(bodyKey);
        if (!entry.mBodyRequest) {
            OnLoadFailed(entry, "its cache body could not be opened");
            return;
        }
    }
    bool bodyRead;
    {
        RegistryLockScope scope(entry.mType, entry.mType->GetScope());
        bodyRead = resource.ReadCacheBody(entry.mBodyRequest);
    }
    if (!bodyRead) {
        OnLoadFailed(entry, "its cache body could not be read");
        return;
    }
    ReleaseStreams(entry);
    if (!resource.FinishCacheLoad()) {
        OnLoadFailed(entry, "its cached data could not be finished");
        return;
    }
    if (!TellHandler(entry, kResourceLoadedEvent)) {
        OnLoadFailed(entry, "its driver refused the loaded data");
        return;
    }
    OnLoadSucceeded(entry);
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
    if (entry.mFlags & ResourceEntry::kFlagPending) return;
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
    // Loads are served synchronously; the flag still records what was asked.
    entry.mFlags = uint8(async ? (entry.mFlags | ResourceEntry::kFlagAsync) : (entry.mFlags & ~ResourceEntry::kFlagAsync));
    ResourceClassInfo* record = entry.mClass;
    if (!record || !record->mCached) {
        LoadFromSource(entry, *resource);
    } else if (!record->IsPlatformBuilt(record->mPlatformIndex)) {
        // Not built for this platform: it stays unloaded, without an error.
    } else {
        LoadFromCache(entry, *resource);
    }
    entry.mFlags &= uint8(~ResourceEntry::kFlagAsync);
}

CacheKey MakeResourceCacheKey(const ResourceEntry& entry, ResourceStream stream) {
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
            Symbol suffix = code == String("_en") ? GetLanguageSuffix() : Symbol(code.CStr());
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
    stale = false;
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
    // 2. The property text of the named type (skipped).
    const uint32 length = ReadLength(reader, platform);
    if (reader.HasFailed() || (length > 0 && (uint64(length) + 1 > reader.GetRemaining() || !reader.Skip(length + 1)))) {
        reason = "its cache header is damaged (property text)";
        return false;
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
