// Source files of resources, reloading of changed resources, the source scan
// and the load report (members of ResourceMgr and their helpers).
#include "Base/TextUtil.h"
#include "resources/ResourceReload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/MessageBox.h"
#include "Base/List.h"
#include "Base/Log.h"
#include "Base/String.h"
#include "resources/DependencyDb.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "types/Setting.h"

const char* const kReloadMessageCaption = "The Novaspire Engine";
const char* const kReloadInUseMessage = " seems to be in-use by another program! Loading might be corrupt!";

namespace {

BoolSetting gSpotBuildAllTypes("Resource", "SpotBuildAllTypes", 0, false);

bool gScanRan = false;

bool WaitOnFileSystem(const String& systemPath, uint32 timeoutMs) {
    return WaitForFileAccess(systemPath, timeoutMs, false);
}
SourceAccessWait gSourceAccessWait = &WaitOnFileSystem;

// Types whose dependants are being rebuilt right now: a cycle of volatile
// types ends instead of rebuilding forever.
std::set<const ObjectType*>& RebuildingTypes() {
    static std::set<const ObjectType*>* sTypes = new std::set<const ObjectType*>();
    return *sTypes;
}

// ---- load report counters ----
struct ClassLoadCounts {
    const ObjectType* mClass = nullptr;
    uint32 mLoads = 0;
    uint32 mFailures = 0;
    double mSeconds = 0.0;
};
struct LoadReportCounts {
    Array<ClassLoadCounts> mClasses;
    uint32 mHeaderRewrites = 0;
    double mHeaderSeconds = 0.0;
};
LoadReportCounts& ReportCounts() {
    static LoadReportCounts* sCounts = new LoadReportCounts();
    return *sCounts;
}

bool IsPackagePath(const ScopedPath& path) {
    const char* dot = std::strrchr(path.mName.c_str(), '.');
    return dot && std::strcmp(dot, ".npkg") == 0;
}

// The language suffix ("_fr") that a file name carries among the active
// languages; empty when none.
Symbol LanguageOf(Symbol fileName) {
    const CacheSymbolList& suffixes = GetLanguageSuffixes();
    return FindLanguageSuffix(fileName.c_str(), suffixes.Data(), suffixes.Size());
}

bool IsLoadRunning(const ResourceEntry& entry) {
    return entry.mStatus >= kEntryCreating && entry.mStatus <= kEntryReadingBody;
}

// A named type's compiled data goes and is made again from its text.
void RebuildType(ObjectTypeRegistry& registry, ObjectType* type) {
    type->mPropertyData.Clear();
    type->mState &= uint8(~(ObjectType::kStateBuilt | ObjectType::kStateFromPackage));
    registry.BuildType(type);
}

}  // namespace

SourceAccessWait SetSourceAccessWait(SourceAccessWait wait) {
    SourceAccessWait previous = gSourceAccessWait;
    gSourceAccessWait = wait ? wait : &WaitOnFileSystem;
    return previous == &WaitOnFileSystem ? nullptr : previous;
}

bool IsSecondaryCubeFace(const char* fileName) {
    if (!fileName) return false;
    const char* name = FileNameOf(fileName);
    const size_t length = std::strlen(name);
    // "_cube" + digit + ".png"
    if (length < 10) return false;
    const char* tail = name + length - 10;
    return std::strncmp(tail, "_cube", 5) == 0 && tail[5] >= '1' && tail[5] <= '9' &&
           std::strcmp(tail + 6, ".png") == 0;
}

bool IsSpotBuildAllTypes() { return gSpotBuildAllTypes.Get(); }
void SetSpotBuildAllTypes(bool on) { gSpotBuildAllTypes.Set(on); }

void RecordResourceLoad(const ObjectType* resourceClass, bool succeeded, double seconds) {
    LoadReportCounts& counts = ReportCounts();
    ClassLoadCounts* found = nullptr;
    for (ClassLoadCounts& c : counts.mClasses)
        if (c.mClass == resourceClass) found = &c;
    if (!found) {
        ClassLoadCounts fresh;
        fresh.mClass = resourceClass;
        counts.mClasses.PushBack(fresh);
        found = &counts.mClasses.Back();
    }
    ++found->mLoads;
    if (!succeeded) ++found->mFailures;
    if (seconds > 0.0) found->mSeconds += seconds;
}

void RecordHeaderRewrite(double seconds) {
    LoadReportCounts& counts = ReportCounts();
    ++counts.mHeaderRewrites;
    if (seconds > 0.0) counts.mHeaderSeconds += seconds;
}

void ResetLoadReport() {
    LoadReportCounts& counts = ReportCounts();
    counts.mClasses.Clear();
    counts.mHeaderRewrites = 0;
    counts.mHeaderSeconds = 0.0;
}

// ---- source files ---------------------------------------------------------------------------

const HeapArray<ScopedPath, ResourceMgrHeap>& ResourceMgr::GatherSourceFiles(ResourceEntry& entry) {
    if (!entry.mSourceFiles.IsEmpty()) return entry.mSourceFiles;
    ResourceBase* resource = ObjectCast<ResourceBase>(entry.mObject.Get());
    if (!resource) return entry.mSourceFiles;
    Array<ScopedPath> files;
    if (!resource->GatherSourceFiles(files)) return entry.mSourceFiles;
    for (const ScopedPath& file : files) entry.mSourceFiles.PushBack(file);

    // A localised resource also depends on its other language variants: the
    // language code sits at the same position in every listed file name.
    const CacheSymbolList& suffixes = GetLanguageSuffixes();
    if (entry.mLanguagePos == ResourceEntry::kNotLocalized || suffixes.Size() < 2) return entry.mSourceFiles;
    const uint32 at = entry.mLanguagePos;
    Array<ScopedPath> variants;
    for (const ScopedPath& file : files) {
        const char* name = file.mName.c_str();
        const uint32 length = file.mName.Length();
        if (at + 3 >= length || name[at] != '_' || (name[at + 3] != '.' && name[at + 3] != '_'))
            return entry.mSourceFiles;
        for (const Symbol& suffix : suffixes) {
            if (suffix.Length() != 3) continue;
            String variant(name, length);
            variant.Replace(at, 3, String(suffix.c_str()));
            if (variant.EqualsCStr(name)) continue;
            variants.PushBack(ScopedPath(file.mScope, Symbol(variant.CStr())));
        }
    }
    for (const ScopedPath& variant : variants) entry.mSourceFiles.PushBack(variant);
    return entry.mSourceFiles;
}

uint64 ResourceMgr::GetSourceTime(ResourceEntry& entry, Symbol language) {
    const HeapArray<ScopedPath, ResourceMgrHeap>& files = GatherSourceFiles(entry);
    if (files.IsEmpty() || !entry.mType) return 0;
    const ScopedPath own = entry.mType->GetScopedName();
    const Symbol ownLanguage = LanguageOf(own.mName);
    static const Symbol kEnglish("_en");
    uint64 newest = 0;
    for (const ScopedPath& file : files) {
        const Symbol fileLanguage = LanguageOf(file.mName);
        if (!language.IsEmpty() && fileLanguage != language && !fileLanguage.IsEmpty()) continue;
        const String system = MakeSystemPath(file.ToString());
        const uint64 time = system.IsEmpty() ? 0 : GetFileWriteTime(system);
        if (time == 0) {
            // A missing file of the resource's own language (or of none)
            // means the sources are incomplete; other languages may be absent.
            if (file == own || fileLanguage.IsEmpty() || fileLanguage == kEnglish || fileLanguage == ownLanguage)
                return 0;
            continue;
        }
        if (time > newest) newest = time;
    }
    return newest;
}

// ---- source scan ----------------------------------------------------------------------------

void ResourceMgr::ScanSourceFiles(bool force) {
    SetSearchFinished(true);
    mFoundFilesRegistered = true;
    if ((gScanRan && !force) || IsStrippedInstallation()) return;
    gScanRan = true;
    List<String> folders;
    GetContentFolders(folders);
    for (const String& folder : folders) {
        List<String> files;
        FindFilesRecursive(folder, String("*.*"), files);
        for (const String& file : files) {
            if (IsSecondaryCubeFace(file.CStr())) continue;
            const String enginePath = MakeEnginePath(file);
            if (!enginePath.IsEmpty()) RegisterFoundFile(enginePath, false);
        }
    }
}

// ---- reloading ------------------------------------------------------------------------------

void ResourceMgr::Reload(ObjectType* filter) {
    if (!mInitialised) return;
    if (filter) {
        ObjectType* cls = filter->GetClass();
        if (cls && std::strcmp(cls->GetName().c_str(), "Config") == 0) filter = nullptr;
    }
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    RegistryLock& lock = RegistryLock::Get();
    const bool suspended = mFlushingSuspended;
    mFlushingSuspended = true;
    lock.PushLoadingSuspended(true);
    lock.PushEager(false);

    Array<ResourceClassInfo*> records;
    for (uint32 i = 0; i < mClassCount; ++i) records.PushBack(GetClassInfo(i));
    std::sort(records.begin(), records.end(),
              [](const ResourceClassInfo* a, const ResourceClassInfo* b) { return a->mPriority < b->mPriority; });
    ObjectType* filterClass = filter ? filter->GetClass() : nullptr;

    for (ResourceClassInfo* record : records) {
        if (filter) {
            // Records of the filter's class and its ancestors hold its
            // entries; records of classes derived from it hold more of them.
            const bool related =
                record->mClass && filterClass && (filterClass->IsA(record->mClass) || record->mClass->IsA(filterClass));
            if (!related) continue;
        }
        // Loads may add entries to the record: work on the entries of now.
        Array<ResourceEntry*> entries;
        for (ResourceEntry* entry : record->mEntries) entries.PushBack(entry);
        for (ResourceEntry* entryPointer : entries) {
            ResourceEntry& entry = *entryPointer;
            ObjectType* type = entry.mType;
            if (!type || (filter && !type->IsA(filter))) continue;
            const bool isVolatile = (type->mTypeFlags & ObjectType::kFlagVolatile) != 0;
            Object* object = entry.mObject.Get();
            if (!object) {
                if (!isVolatile) continue;
                const uint64 newest = GetSourceTime(entry, Symbol());
                if (newest == entry.mSourceTime) continue;
                // Remembered, so that one change rebuilds the dependants once.
                entry.mSourceTime = newest;
                RebuildDependants(type);
                continue;
            }
            ResourceBase* resource = ObjectCast<ResourceBase>(object);
            if (!resource) {
                if (filter) {
                    registry.ReconstructInstance(entry.mObject);
                    NotifyDependants(type);
                    registry.NotifyInstances(type);
                }
                continue;
            }
            if (resource->GetState() == kResourceLoading || IsLoadRunning(entry)) continue;

            bool reload;
            if (filter) {
                reload = resource->GetState() != kResourceUnloaded;
            } else if (resource->GetState() == kResourceUnloaded) {
                reload = false;
            } else if (entry.mSourceTime == 0 || GetSourceTime(entry, Symbol()) == entry.mSourceTime) {
                continue;
            } else {
                reload = true;
            }

            // A file that another program still writes is waited for; the
            // reload goes ahead afterwards, with a warning.
            if (reload && entry.mSourceTime != 0) {
                const String path = type->GetPath();
                const String system = MakeSystemPath(path);
                if (!system.IsEmpty() && !gSourceAccessWait(system, kReloadWaitMilliseconds)) {
                    String text(path);
                    text += kReloadInUseMessage;
                    gLogResources.Print(kLogWarning, "%s", text.CStr());
                    ShowMessageBox(FindTopLevelWindow(), MSGBOX_ERROR, String(kReloadMessageCaption), text);
                }
            }

            Unload(entry, false);
            if (!reload) continue;
            // The list is gathered again: the change may have added or
            // removed source files.
            entry.mSourceFiles.Clear();
            RequestLoad(entry, false);
            ProcessQueues();
            NotifyDependants(type);
            registry.NotifyInstances(type);
            if (isVolatile) RebuildDependants(type);
        }
    }

    mFlushingSuspended = suspended;
    lock.PopLoadingSuspended();
    lock.PopEager();
    ProcessQueues();
    Flush(false);
    if (filter) filter->mState &= uint8(~ObjectType::kStateFromPackage);
}

void ResourceMgr::ReloadFiles(const Array<ScopedPath>& paths) {
    if (!mInitialised) return;
    if (paths.IsEmpty()) {
        Reload(nullptr);
        return;
    }
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    for (const ScopedPath& path : paths) {
        if (path.mName.IsEmpty() || IsPackagePath(path)) continue;
        ObjectType* named = registry.FindTypeInScope(path);
        if (named && !named->IsClass()) {
            Reload(named);
            continue;
        }
        // Every resource that lists the file among its sources.
        Array<ObjectType*> listing;
        for (ResourceEntry* entry : mEntries) {
            if (!entry || !entry->mType) continue;
            const HeapArray<ScopedPath, ResourceMgrHeap>& files = GatherSourceFiles(*entry);
            for (const ScopedPath& file : files) {
                if (file == path) {
                    listing.PushBack(entry->mType);
                    break;
                }
            }
        }
        for (ObjectType* type : listing) Reload(type);
    }
}

void ResourceMgr::CollectDependants(ObjectType* type, Array<ObjectType*>& out) {
    if (!type) return;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ResourceDependencyDb* database = GetRegistryDependencyDb(registry);
    if (!database) return;
    std::set<const ObjectType*> visited;
    visited.insert(type);
    Array<ObjectType*> work;
    work.PushBack(type);
    while (!work.IsEmpty()) {
        ObjectType* current = work.Back();
        work.PopBack();
        DependencyNameSet referrers;
        database->FindReferrers(current->GetScopedName(), referrers);
        for (const ScopedPath& name : referrers) {
            ObjectType* dependant = registry.FindTypeInScope(name);
            if (!dependant || !visited.insert(dependant).second) continue;
            out.PushBack(dependant);
            if (dependant->mTypeFlags & ObjectType::kFlagVolatile) work.PushBack(dependant);
        }
    }
}

void ResourceMgr::RebuildDependants(ObjectType* type) {
    if (!type || !RebuildingTypes().insert(type).second) return;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    Array<ObjectType*> dependants;
    CollectDependants(type, dependants);
    for (ObjectType* dependant : dependants)
        if (!dependant->IsClass()) RebuildType(registry, dependant);
    for (ObjectType* dependant : dependants)
        if (!dependant->IsClass()) Reload(dependant);
    RebuildingTypes().erase(type);
}

void ResourceMgr::NotifyDependants(ObjectType* type) {
    Array<ObjectType*> dependants;
    CollectDependants(type, dependants);
    for (ObjectType* dependant : dependants) {
        if (!IsLoaded(dependant)) continue;
        ResourceEntry* entry = FindEntry(dependant);
        // Held while it is told: the call may release references.
        SmartPtr<Object> object = entry ? entry->mObject : SmartPtr<Object>();
        if (object) object->OnResourceChanged(type);
    }
}

// ---- cache streams ----------------------------------------------------------------------------

void ResourceMgr::DeleteCacheStreams(ObjectType* type) {
    if (!type || !type->IsA(ResourceBase::GetTypeDesc())) return;
    ResourceEntry* entry = FindEntry(type);
    if (!entry) {
        bool success = true;
        entry = FindOrCreateEntry(type->GetScopedName(), Object::GetTypeDesc(), success);
    }
    if (!entry || !entry->mClass || !entry->mClass->mCached) return;
    CacheMgr* cache = CacheMgr::GetIfCreated();
    if (!cache) return;
    const ResourceClassInfo& record = *entry->mClass;
    const Symbol streams[3] = {record.mHeaderStream, record.mBodyStream, record.mExtraStream};
    // A localised resource is cached under its "_en" name, one stream per language.
    Symbol name = type->GetName();
    const bool localized = entry->mLanguagePos != ResourceEntry::kNotLocalized;
    if (localized && uint32(entry->mLanguagePos) + 3 <= name.Length()) {
        String plain(name.c_str());
        plain.Replace(entry->mLanguagePos, 3, String("_en"));
        name = Symbol(plain.CStr());
    }
    const uint8* platforms = GetActivePlatforms();
    for (int32 platform = 0; platform < int32(kCachePlatformCount) && platform < 8; ++platform) {
        if (!platforms[platform]) continue;
        auto deleteStreams = [&](const char* suffix) {
            for (const Symbol& stream : streams) {
                if (stream.IsEmpty()) continue;
                CacheKey key;
                key.mPlatform = platform;
                if (suffix) {
                    String full(stream.c_str());
                    full += suffix;
                    key.mCacheName = Symbol(full.CStr());
                } else {
                    key.mCacheName = stream;
                }
                key.mScope = type->GetScope();
                key.mName = name;
                cache->Delete(key);
            }
        };
        if (localized) {
            for (const Symbol& suffix : GetLanguageSuffixes()) deleteStreams(suffix.c_str());
        } else {
            deleteStreams(nullptr);
        }
    }
}

// ---- load report ------------------------------------------------------------------------------

void ResourceMgr::BuildLoadReport(String& out) const {
    const LoadReportCounts& counts = ReportCounts();
    char line[256];
    auto appendLine = [&out, &line](int length) {
        if (length > 0) out.Append(line, uint32(std::min<int>(length, int(sizeof line) - 1)));
        out.AppendChar('\n');
    };
    out.AppendCStr("Resource load report\n");
    appendLine(std::snprintf(line, sizeof line, "%-32s %8s %8s %8s %8s %8s %10s", "Class", "Entries", "Loaded",
                             "Failed", "Loads", "Errors", "Seconds"));
    uint32 totalEntries = 0, totalLoaded = 0, totalFailed = 0, totalLoads = 0, totalErrors = 0;
    double totalSeconds = 0.0;
    for (uint32 i = 0; i < mClassCount; ++i) {
        const ResourceClassInfo* record = GetClassInfo(i);
        uint32 loaded = 0, failed = 0;
        for (const ResourceEntry* entry : record->mEntries) {
            if (entry->mStatus == kEntryLoaded) ++loaded;
            if (entry->mStatus == kEntryFailed) ++failed;
        }
        uint32 loads = 0, errors = 0;
        double seconds = 0.0;
        for (const ClassLoadCounts& c : counts.mClasses) {
            if (c.mClass != record->mClass) continue;
            loads = c.mLoads;
            errors = c.mFailures;
            seconds = c.mSeconds;
        }
        const uint32 entries = uint32(record->mEntries.Size());
        if (entries == 0 && loads == 0) continue;
        const char* name = record->mClass ? record->mClass->GetName().c_str() : "?";
        appendLine(std::snprintf(line, sizeof line, "%-32s %8u %8u %8u %8u %8u %10.3f", name, entries, loaded, failed,
                                 loads, errors, seconds));
        totalEntries += entries;
        totalLoaded += loaded;
        totalFailed += failed;
        totalLoads += loads;
        totalErrors += errors;
        totalSeconds += seconds;
    }
    appendLine(std::snprintf(line, sizeof line, "%-32s %8u %8u %8u %8u %8u %10.3f", "Total", totalEntries, totalLoaded,
                             totalFailed, totalLoads, totalErrors, totalSeconds));
    appendLine(std::snprintf(line, sizeof line, "Cache headers rewritten: %u in %.3f s", counts.mHeaderRewrites,
                             counts.mHeaderSeconds));
}

void ResourceMgr::WriteLoadReport() {
    String report;
    BuildLoadReport(report);
    // One log line per report line.
    const char* start = report.CStr();
    while (*start) {
        const char* end = std::strchr(start, '\n');
        if (!end) end = start + std::strlen(start);
        gLogResources.Print(kLogInfo, "%.*s", int(end - start), start);
        start = *end ? end + 1 : end;
    }
}
