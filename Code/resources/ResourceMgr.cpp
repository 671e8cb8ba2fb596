#include "resources/ResourceMgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Timer.h"
#include "resources/ResourceDriver.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceReload.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ArchiveServices.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "types/Setting.h"

NS_DEFINE_HEAP(gHeapResourceMgr, "ResourceMgr");

LogChannel gLogResources("Resources");

ResourceMgrInterface* gResourceMgr = &GetNullResourceMgr();

ResourceMgrInterface::~ResourceMgrInterface() = default;

NullResourceMgr& GetNullResourceMgr() {
    static NullResourceMgr sNull;
    return sNull;
}

namespace {

template <class T, class... Args>
T* NewInHeap(Args&&... args) {
    void* memory = MemAllocAligned(&gHeapResourceMgr, alignof(T), sizeof(T), true);
    if (!memory) ContainerAllocationFailed(sizeof(T));
    return ::new (memory) T(std::forward<Args>(args)...);
}

template <class T>
void DeleteInHeap(T* object) {
    if (!object) return;
    object->~T();
    MemFree(&gHeapResourceMgr, object);
}

// The file-name part of a path (after its last "/" or "\").
const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

bool HasExtension(Symbol name) { return std::strchr(FileNamePart(name.c_str()), '.') != nullptr; }

ObjectType* ResourceBaseType() { return ResourceBase::GetTypeDesc(); }

}  // namespace

// ---- storage records ------------------------------------------------------------------------

struct ResourceMgr::ClassChunk {
    ClassChunk* mPrev = nullptr;
    ClassChunk* mNext = nullptr;
    uint32 mCount = 0;
    alignas(ResourceClassInfo) unsigned char mStorage[kClassesPerChunk * sizeof(ResourceClassInfo)];
    ResourceClassInfo* At(uint32 i) { return reinterpret_cast<ResourceClassInfo*>(mStorage) + i; }
};

struct ResourceMgr::EntryBlock {
    EntryBlock* mNext = nullptr;
    alignas(ResourceEntry) unsigned char mStorage[kEntriesPerBlock * sizeof(ResourceEntry)];
    ResourceEntry* At(uint32 i) { return reinterpret_cast<ResourceEntry*>(mStorage) + i; }
};

struct ResourceMgr::Registration {
    WeakPtr<Object> mDriver;
    ObjectType* mDriverClass = nullptr;
    ResourceHandlerMap mMap;
    bool IsAlive() const { return mDriver.IsValid(); }
};

// ---- singleton ------------------------------------------------------------------------------

ResourceMgr& ResourceMgr::Get() {
    // Kept to the end of the process: objects destroyed by static clean-up may
    // still release references into it. The object itself lives in static
    // storage; what it allocates is given back by Shutdown.
    alignas(ResourceMgr) static unsigned char sStorage[sizeof(ResourceMgr)];
    static ResourceMgr* sManager = ::new (static_cast<void*>(sStorage)) ResourceMgr();
    return *sManager;
}

ResourceMgr::ResourceMgr() = default;

ResourceMgr::~ResourceMgr() {
    Shutdown();
    ReleaseAll();
    ReleaseEntryPool();
}

void ResourceMgr::ReleaseEntryPool() {
    mFreeEntries.Clear();
    while (mBlocks) {
        EntryBlock* next = mBlocks->mNext;
        DeleteInHeap(mBlocks);
        mBlocks = next;
    }
}

// ---- start-up and shutdown -------------------------------------------------------------------

namespace {
// Text names a resource by its file: its type is made when first named,
// without loading it.
ObjectType* FindResourceTypeService(const ScopedPath& path) {
    LoadingSuspendedScope suspended;
    TypeRes found;
    gResourceMgr->ResolveByName(found, path, ResourceBase::GetTypeDesc());
    return found.GetType();
}
}  // namespace

void ResourceMgr::Init() {
    if (mInitialised) return;
    gResourceMgr = this;
    mInitialised = true;
    mShutdown = false;
    ResourceLoaderSeam::Install(&GetLoader());
    ArchiveServices services = GetArchiveServices();
    services.serializeTypeRes = &ResourceMgr::SerializeTypeRes;
    services.findResourceType = &FindResourceTypeService;
    SetArchiveServices(services);

    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    HeapArray<ResourceClassDesc, ResourceMgrHeap> descs;
    const uint32 count = registry.GetTypeCount();
    for (uint32 i = 0; i < count; ++i) {
        ObjectType* type = registry.GetTypeByIndex(int32(i));
        if (!type || !(type->mState & ObjectType::kStateClass) || (type->mState & ObjectType::kStateAbstract)) continue;
        if (!type->IsA(ResourceBaseType())) continue;
        SmartPtr<Object> instance;
        type->Create(instance, &gHeapBase);
        ResourceBase* resource = ObjectCast<ResourceBase>(instance.Get());
        if (!resource) {
            // Its names stay with the built-in default record.
            gLogResources.Print(kLogWarning, "Resource class %s could not be created", type->GetName().c_str());
            continue;
        }
        ResourceClassDesc desc;
        desc.mClass = type;
        desc.mRegistered = true;
        desc.mCached = resource->IsCached();
        desc.mExtensions = resource->GetSourceExtensions();
        const bool* platforms = resource->GetPlatformFlags();
        for (uint32 p = 0; p < ResourceClassDesc::kPlatformCount; ++p) desc.mPlatforms[p] = platforms && platforms[p];
        desc.mScanSources = resource->UsesSourceFiles() && desc.mExtensions != nullptr;
        desc.mCacheVersion = desc.mCached ? resource->GetCacheVersion() : 0;
        desc.mPriority = resource->GetLoadPriority();
        desc.mPlatformIndex = (!desc.mPlatforms[0] && desc.mPlatforms[5]) ? 5 : 0;
        desc.mDepth = int32(type->GetAncestorDistance(ResourceBaseType()));
        if (desc.mCached) type->SetClassMark();
        descs.PushBack(desc);
    }
    std::sort(descs.begin(), descs.end(), [](const ResourceClassDesc& a, const ResourceClassDesc& b) {
        if (a.mPriority != b.mPriority) return a.mPriority < b.mPriority;
        if (a.mDepth != b.mDepth) return a.mDepth < b.mDepth;
        return std::strcmp(a.mClass->GetName().c_str(), b.mClass->GetName().c_str()) < 0;
    });
    for (const ResourceClassDesc& desc : descs)
        if (!FindExactRecord(desc.mClass)) RegisterClass(desc);

    // Extension table: the first class to claim an extension keeps it.
    for (ClassChunk* chunk = mFirstChunk; chunk; chunk = chunk->mNext) {
        for (uint32 i = 0; i < chunk->mCount; ++i) {
            ResourceClassInfo* record = chunk->At(i);
            if (!record->mExtensions) continue;
            for (const char* const* ext = record->mExtensions; *ext; ++ext) {
                if (!**ext) continue;
                // Extensions are kept with their leading "." or "_".
                String key;
                if ((*ext)[0] != '.' && (*ext)[0] != '_') key = ".";
                key.Append(*ext, uint32(std::strlen(*ext)));
                ExtensionKey* at = std::lower_bound(mExtensions.begin(), mExtensions.end(), key,
                                                    [](const ExtensionKey& e, const String& k) {
                                                        return std::strcmp(e.mKey.CStr(), k.CStr()) < 0;
                                                    });
                if (at != mExtensions.end() && std::strcmp(at->mKey.CStr(), key.CStr()) == 0) continue;
                mExtensions.InsertOne(at, ExtensionKey{key, record});
            }
        }
    }
}

void ResourceMgr::Shutdown() {
    if (!mInitialised) return;
    mInitialised = false;
    mShutdown = true;
    // Loads still reading from the cache are abandoned first (their
    // completions must never reach a destroyed entry).
    for (ResourceEntry* entry : mEntries)
        if (entry) AbortResourceLoad(*entry);

    // Every object goes now, whatever its count. Destructors may release
    // references; Release does nothing from here on.
    auto destroyObjects = [](ResourceClassInfo& record) {
        for (ResourceEntry* entry : record.mEntries) entry->mObject.ResetOwned();
    };
    destroyObjects(mDefaultClass);
    for (ClassChunk* chunk = mFirstChunk; chunk; chunk = chunk->mNext)
        for (uint32 i = 0; i < chunk->mCount; ++i) destroyObjects(*chunk->At(i));

    ReleaseAll();
    // The manager itself stays in static storage to the end of the process,
    // so its entry pool is given back here, before the heaps are reported.
    ReleaseEntryPool();
    // The load counts describe this run of the manager.
    ResetLoadReport();

    if (gResourceMgr == this) gResourceMgr = &GetNullResourceMgr();
    if (ResourceLoaderSeam::IsInstalled() && &ResourceLoaderSeam::Get() == &GetLoader()) ResourceLoaderSeam::Install(nullptr);
    if (GetArchiveServices().serializeTypeRes == &ResourceMgr::SerializeTypeRes) {
        ArchiveServices services = GetArchiveServices();
        services.serializeTypeRes = nullptr;
        services.findResourceType = nullptr;
        SetArchiveServices(services);
    }
}

void ResourceMgr::ReleaseAll() {
    // Entries back to the pool.
    for (ResourceEntry* entry : mEntries) {
        if (!entry) continue;
        entry->~ResourceEntry();
        mFreeEntries.PushBack(entry);
    }
    mEntries.Clear();
    mEntryCount = 0;
    mLoadedCount = 0;
    mDefaultClass.mEntries.Clear();
    mDefaultClass.mFoundFiles.Clear();
    // The extension table points into the class table: both go together.
    mExtensions.Clear();
    while (mFirstChunk) {
        ClassChunk* next = mFirstChunk->mNext;
        for (uint32 i = 0; i < mFirstChunk->mCount; ++i) mFirstChunk->At(i)->~ResourceClassInfo();
        DeleteInHeap(mFirstChunk);
        mFirstChunk = next;
    }
    mLastChunk = nullptr;
    mClassCount = 0;
    for (Registration* registration : mRegistrations) DeleteInHeap(registration);
    mRegistrations.Clear();
    mFlushQueue.Clear();
    mFlushHead = 0;
    mPendingQueue.Clear();
    mCompletedQueue.Clear();
    mCreationStack.Clear();
}

// ---- classes ----------------------------------------------------------------------------------

ResourceClassInfo* ResourceMgr::NewClassRecord() {
    if (!mLastChunk || mLastChunk->mCount == kClassesPerChunk) {
        ClassChunk* chunk = NewInHeap<ClassChunk>();
        chunk->mPrev = mLastChunk;
        if (mLastChunk)
            mLastChunk->mNext = chunk;
        else
            mFirstChunk = chunk;
        mLastChunk = chunk;
    }
    return ::new (mLastChunk->At(mLastChunk->mCount)) ResourceClassInfo();
}

ResourceClassInfo* ResourceMgr::GetClassInfo(uint32 index) const {
    for (ClassChunk* chunk = mFirstChunk; chunk; chunk = chunk->mNext) {
        if (index < chunk->mCount) return chunk->At(index);
        index -= chunk->mCount;
    }
    return nullptr;
}

ResourceClassInfo* ResourceMgr::FindExactRecord(const ObjectType* cls) const {
    if (!cls) return nullptr;
    for (ClassChunk* chunk = mFirstChunk; chunk; chunk = chunk->mNext)
        for (uint32 i = 0; i < chunk->mCount; ++i)
            if (chunk->At(i)->mClass == cls) return chunk->At(i);
    return nullptr;
}

ResourceClassInfo* ResourceMgr::FindClassRecord(const ObjectType* cls) const {
    uint32 depth = 0;
    for (const ObjectType* t = cls; t && depth < ObjectType::kMaxTypeDepth; t = t->GetParent(), ++depth)
        if (ResourceClassInfo* record = FindExactRecord(t)) return record;
    return nullptr;
}

void ResourceMgr::ChooseCacheGroup(ResourceClassInfo& record) {
    if (record.mPriority == ResourceBase::kDefaultLoadPriority) {
        record.mHeaderStream = GetMiscHeaderName();
        record.mBodyStream = GetMiscBodyName();
        record.mExtraStream = GetMiscExtraName();
    } else {
        // A class of the same priority already has a group: share it. Only
        // records that carry stream names count, so that a cached class is
        // never left without them.
        for (uint32 i = 0; i < mClassCount; ++i) {
            ResourceClassInfo* other = GetClassInfo(i);
            if (other->mPriority == record.mPriority && !other->mHeaderStream.IsEmpty()) {
                record.mHeaderStream = other->mHeaderStream;
                record.mBodyStream = other->mBodyStream;
                record.mExtraStream = other->mExtraStream;
                break;
            }
        }
        if (record.mHeaderStream.IsEmpty()) {
            ObjectType* cls = record.mClass;
            uint32 depth = 0;
            while (cls && depth++ < ObjectType::kMaxTypeDepth) {
                ObjectType* parent = cls->GetParent();
                if (!parent || parent == ResourceBaseType() || parent->IsAbstract()) break;
                ResourceClassInfo* parentRecord = FindExactRecord(parent);
                if (!parentRecord || parentRecord->mPriority != record.mPriority) break;
                cls = parent;
            }
            auto streamName = [cls](const char* prefix) {
                String name(prefix);
                name.Append(cls->GetName().c_str(), cls->GetName().Length());
                return Symbol(name);
            };
            record.mHeaderStream = streamName("H.");
            record.mBodyStream = streamName("B.");
            record.mExtraStream = streamName("F.");
        }
    }

    // The cache knows the streams by name and language.
    CacheMgr* cache = CacheMgr::GetIfCreated();
    if (!cache) return;
    const Symbol streams[3] = {record.mHeaderStream, record.mBodyStream, record.mExtraStream};
    const int32 kinds[3] = {0, 0x100, 0x200};
    const int32 base = record.mPriority << 24;
    for (uint32 language = 0; language < 7 && GetLanguageCode(language); ++language) {
        const char* code = GetLanguageCode(language);
        for (int s = 0; s < 3; ++s) {
            String name(streams[s].c_str());
            name.Append("_", 1);
            name.Append(code, uint32(std::strlen(code)));
            cache->RegisterCacheName(Symbol(name), base | kinds[s] | int32(language));
        }
    }
    for (int s = 0; s < 3; ++s) cache->RegisterCacheName(streams[s], base | kinds[s] | 7);
}

ResourceClassInfo* ResourceMgr::RegisterClass(const ResourceClassDesc& desc) {
    ResourceClassInfo* record = NewClassRecord();
    static_cast<ResourceClassDesc&>(*record) = desc;
    record->mInitPlatformIndex = desc.mPlatformIndex;
    if (record->mRegistered && record->mCached) ChooseCacheGroup(*record);
    ChooseHandler(*record);
    ++mLastChunk->mCount;
    ++mClassCount;
    return record;
}

void ResourceMgr::RestrictPlatforms(const uint8 (&platforms)[ResourceClassDesc::kPlatformCount]) {
    for (uint32 i = 0; i < mClassCount; ++i) {
        ResourceClassInfo* record = GetClassInfo(i);
        for (uint32 p = 0; p < ResourceClassDesc::kPlatformCount; ++p)
            record->mPlatforms[p] = uint8(record->mPlatforms[p] && platforms[p]);
    }
}

ResourceClassInfo* ResourceMgr::FindClassByExtension(const char* fileName) const {
    if (!fileName) return nullptr;
    const char* name = FileNamePart(fileName);
    auto lookup = [this](const char* key) -> ResourceClassInfo* {
        const ExtensionKey* at =
            std::lower_bound(mExtensions.begin(), mExtensions.end(), key,
                             [](const ExtensionKey& e, const char* k) { return std::strcmp(e.mKey.CStr(), k) < 0; });
        if (at != mExtensions.end() && std::strcmp(at->mKey.CStr(), key) == 0) return at->mRecord;
        return nullptr;
    };
    if (const char* underscore = std::strrchr(name, '_'))
        if (ResourceClassInfo* record = lookup(underscore)) return record;
    const char* dot = std::strrchr(name, '.');
    return dot ? lookup(dot) : nullptr;
}

ObjectType* ResourceMgr::GetClassForFile(const String& path) const {
    ResourceClassInfo* record = FindClassByExtension(path.CStr());
    return record ? record->mClass : nullptr;
}

ResourceClassInfo* ResourceMgr::GetClassInfoForName(const ScopedPath& name) {
    ObjectType* type = name.mName.IsEmpty() ? nullptr : ObjectTypeRegistry::Get().FindTypeInScope(name);
    if (type)
        if (ResourceClassInfo* record = FindExactRecord(type->GetClass())) return record;
    ResourceClassInfo* record = FindClassInfo(type ? type->GetClass() : Object::GetTypeDesc(), name, type != nullptr,
                                              type && type->IsFailed());
    return record ? record : &mDefaultClass;
}

ResourceClassInfo* ResourceMgr::FindClassInfo(ObjectType* cls, const ScopedPath& name, bool typeExists,
                                              bool typeFailed) {
    if (typeExists) {
        if (typeFailed) return nullptr;
        if (ResourceClassInfo* record = FindClassRecord(cls)) return record;
        if (HasExtension(name.mName) || !cls) return nullptr;
        ResourceClassDesc desc;
        desc.mClass = cls;
        return RegisterClass(desc);
    }
    if (HasExtension(name.mName)) return FindClassByExtension(name.mName.c_str());
    if (std::strncmp(name.mScope.c_str(), "/Temp/", 6) != 0)
        gLogResources.Print(kLogWarning, "No resource class for %s%s", name.mScope.c_str(), name.mName.c_str());
    return nullptr;
}

// ---- drivers ----------------------------------------------------------------------------------

const ResourceHandler* ResourceMgr::FindBestHandler(const ObjectType* cls, int32* value) const {
    const ResourceHandler* best = nullptr;
    uint32 bestDistance = 0;
    if (!cls) return nullptr;
    for (const Registration* registration : mRegistrations) {
        if (!registration->IsAlive()) continue;
        for (const ResourceHandlerMap::Entry& entry : registration->mMap) {
            uint32 distance = cls->GetAncestorDistance(entry.mClass);
            if (distance == 0 || (best && distance >= bestDistance)) continue;
            best = &entry.mHandler;
            bestDistance = distance;
            if (value) *value = entry.mValue;
        }
    }
    return best;
}

void ResourceMgr::ChooseHandler(ResourceClassInfo& record) const {
    int32 value = -1;
    const ResourceHandler* best = FindBestHandler(record.mClass, &value);
    if (best && best->IsBound()) {
        record.mHandler = *best;
        record.mHandlerValue = value;
        record.mPlatformIndex = value >= 0 ? value : record.mInitPlatformIndex;
    } else {
        record.mHandler.Reset();
        record.mHandlerValue = -1;
    }
}

uint32 ResourceMgr::GetDriverRegistrationCount() const { return uint32(mRegistrations.Size()); }

void ResourceMgr::RegisterDriver(ResourceDriver* driver, HeapArray<ScopedPath, ResourceMgrHeap>& names) {
    if (!driver) return;
    Registration* added = NewInHeap<Registration>();
    added->mDriver = driver->GetSelf();
    added->mDriverClass = driver->GetType() ? driver->GetType()->GetClass() : nullptr;
    driver->RegisterResourceHandlers(added->mMap);

    // Drivers that are gone, and drivers of this kind, give way.
    for (uint32 i = 0; i < mRegistrations.Size();) {
        Registration* old = mRegistrations[i];
        Object* oldDriver = old->mDriver.Get();
        if (!oldDriver || (added->mDriverClass && oldDriver->IsA(added->mDriverClass))) {
            DeleteInHeap(old);
            mRegistrations.Erase(mRegistrations.begin() + i);
        } else {
            ++i;
        }
    }
    mRegistrations.PushBack(added);

    // First pass: records whose best handler is bound drop their old one.
    for (uint32 i = 0; i < mClassCount; ++i) {
        ResourceClassInfo* record = GetClassInfo(i);
        const ResourceHandler* best = FindBestHandler(record->mClass, nullptr);
        if (best && best->IsBound()) {
            record->mHandler.Reset();
            record->mHandlerValue = -1;
            record->mPlatformIndex = record->mInitPlatformIndex;
        }
    }
    // Second pass: install, and unload what the new driver now handles.
    mFlushingSuspended = true;
    for (uint32 i = 0; i < mClassCount; ++i) {
        ResourceClassInfo* record = GetClassInfo(i);
        int32 value = -1;
        const ResourceHandler* best = FindBestHandler(record->mClass, &value);
        if (!best || !best->IsBound()) continue;
        record->mHandler = *best;
        record->mHandlerValue = value;
        record->mPlatformIndex = value >= 0 ? value : record->mInitPlatformIndex;
        const bool fromNewDriver = best >= &added->mMap.begin()->mHandler && best <= &(added->mMap.end() - 1)->mHandler;
        if (!fromNewDriver) continue;
        for (ResourceEntry* entry : record->mEntries) {
            Object* object = entry->mObject.Get();
            if (!object) continue;
            if (record->mRegistered) {
                ResourceBase* resource = ObjectCast<ResourceBase>(object);
                if (!resource || resource->GetState() != kResourceLoaded) continue;
            }
            Unload(*entry);
            names.PushBack(entry->mType->GetScopedName());
        }
    }
    mFlushingSuspended = false;
}

void ResourceMgr::UnregisterDriver(ResourceDriver* driver) {
    SmartPtrNode* node = driver ? driver->GetSelfNode() : nullptr;
    for (uint32 i = 0; i < mRegistrations.Size();) {
        Registration* old = mRegistrations[i];
        if (!old->IsAlive() || old->mDriver.GetNode() == node) {
            DeleteInHeap(old);
            mRegistrations.Erase(mRegistrations.begin() + i);
        } else {
            ++i;
        }
    }
    if (!node || node == &gSmartPtrNullNode) return;
    // The driver's handlers go; the records keep their value and platform
    // index until the next registration.
    for (uint32 i = 0; i < mClassCount; ++i) {
        ResourceClassInfo* record = GetClassInfo(i);
        if (record->mHandler.GetDriverNode() == node) record->mHandler.Reset();
    }
}

void ResourceMgr::NotifyChanged(ObjectType* type) {
    ResourceEntry* entry = FindEntry(type);
    if (!entry || !entry->mObject || !IsLoaded(type)) return;
    ResourceClassInfo* record = entry->mClass;
    if (!record || !record->mRegistered || !record->mHandler.IsBound()) return;
    record->mHandler.Call(kResourceChanged, entry->mObject);
}

// ---- entries ----------------------------------------------------------------------------------

ResourceEntry* ResourceMgr::FindEntry(const ObjectType* type) const {
    if (!type) return nullptr;
    int32 index = type->GetIndex();
    if (index < 0 || size_t(index) >= mEntries.Size()) return nullptr;
    ResourceEntry* entry = mEntries[size_t(index)];
    return entry && entry->mType == type ? entry : nullptr;
}

int32 ResourceMgr::GetRefCount(const ObjectType* type) const {
    ResourceEntry* entry = FindEntry(type);
    return entry ? entry->mRefCount : 0;
}

bool ResourceMgr::IsLoaded(const ObjectType* type) const {
    ResourceEntry* entry = FindEntry(type);
    if (!entry || !entry->mObject) return false;
    ResourceBase* resource = ObjectCast<ResourceBase>(entry->mObject.Get());
    return !resource || resource->GetState() == kResourceLoaded;
}

uint64 ResourceMgr::GetSourceTime(const Object* resource) const {
    ResourceEntry* entry = resource ? FindEntry(resource->GetType()) : nullptr;
    return entry ? entry->mSourceTime : 0;
}

uint8 ResourceMgr::GetLanguagePosition(const ScopedPath& name) {
    bool success = true;
    ResourceEntry* entry = FindOrCreateEntry(name, Object::GetTypeDesc(), success);
    return entry ? entry->mLanguagePos : ResourceEntry::kNotLocalized;
}

void ResourceMgr::CollectLoadedTypes(HeapArray<ObjectType*, ResourceMgrHeap>& out) const {
    for (ResourceEntry* entry : mEntries)
        if (entry && IsLoaded(entry->mType)) out.PushBack(entry->mType);
}

void ResourceMgr::CollectResources(HeapArray<SmartPtr<Object>, ResourceMgrHeap>& out, const ObjectType* base) const {
    for (uint32 i = 0; i < mClassCount; ++i) {
        ResourceClassInfo* record = GetClassInfo(i);
        if (!record->mClass || !record->mClass->IsA(base)) continue;
        for (ResourceEntry* entry : record->mEntries) {
            Object* object = entry->mObject.Get();
            if (!object) continue;
            ResourceBase* resource = ObjectCast<ResourceBase>(object);
            if (record->mRegistered) {
                if (resource && resource->GetState() == kResourceLoaded) out.PushBack(entry->mObject);
            } else {
                out.PushBack(resource ? entry->mObject : SmartPtr<Object>());
            }
        }
    }
}

ResourceEntry* ResourceMgr::TakePoolEntry() {
    if (mFreeEntries.IsEmpty()) {
        EntryBlock* block = NewInHeap<EntryBlock>();
        block->mNext = mBlocks;
        mBlocks = block;
        for (uint32 i = kEntriesPerBlock; i-- > 0;) mFreeEntries.PushBack(block->At(i));
    }
    ResourceEntry* entry = mFreeEntries.Back();
    mFreeEntries.PopBack();
    return ::new (entry) ResourceEntry();
}

ResourceEntry* ResourceMgr::CreateEntry(ResourceClassInfo* record, ObjectType* type) {
    if (!record || !type || type->GetIndex() < 0) return nullptr;
    ResourceEntry* entry = TakePoolEntry();
    record->mEntries.PushBack(entry);
    entry->mClass = record;
    entry->mType = type;
    const size_t index = size_t(type->GetIndex());
    if (index >= mEntries.Size()) {
        size_t old = mEntries.Size();
        mEntries.Resize(index + 1);
        for (size_t i = old; i < mEntries.Size(); ++i) mEntries[i] = nullptr;
    }
    mEntries[index] = entry;
    ++mEntryCount;

    // Position of a language suffix ("_fr") in the name.
    const char* name = type->GetName().c_str();
    Symbol suffix = FindLanguageSuffix(name, GetLanguageSuffixList().begin(), GetLanguageSuffixList().Size());
    if (!suffix.IsEmpty()) {
        const char* last = nullptr;
        for (const char* at = std::strstr(name, suffix.c_str()); at; at = std::strstr(at + 1, suffix.c_str())) last = at;
        if (last && last - name < ResourceEntry::kNotLocalized) entry->mLanguagePos = uint8(last - name);
    }

    // A resource read from a source file that is not there has failed.
    if (record != &mDefaultClass && record->mScanSources && !IsStrippedInstallation() && HasExtension(type->GetName())) {
        String system;
        BuildSystemPath(system, type->GetPath(), String());
        if (!Exists(system)) entry->mStatus = kEntryFailed;
    }
    return entry;
}

ResourceEntry* ResourceMgr::FindOrCreateEntry(const ScopedPath& name, const ObjectType* base, bool& success) {
    success = true;
    if (name.mName.IsEmpty()) {
        success = false;
        return nullptr;
    }
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindTypeInScope(name);
    ObjectType* cls = const_cast<ObjectType*>(base);
    if (type) {
        if (type->IsFailed() || (base && !type->IsA(base))) success = false;
        if (ResourceEntry* entry = FindEntry(type)) return entry;
        cls = type->GetClass();
    }
    ResourceClassInfo* record = FindClassInfo(cls, name, type != nullptr, type && type->IsFailed());
    if (!record) {
        success = false;
        record = &mDefaultClass;
    }
    for (ResourceEntry* entry : record->mEntries)
        if (entry->mType->GetName() == name.mName && entry->mType->GetScope() == name.mScope) return entry;
    if (!type) {
        if (record->mClass && base && !record->mClass->IsA(base)) success = false;
        ScopedPath path = name;
        if (path.mScope.IsEmpty()) path.mScope = GetRootScope();
        if (record != &mDefaultClass) {
            type = registry.FindOrCreateTypeByName(path, record->mClass, 1, 0, true);
        } else {
            // A bare name: a run-time type that never builds.
            type = registry.CreateRuntimeType(path, const_cast<ObjectType*>(base ? base : Object::GetTypeDesc()));
            if (type && FindEntry(type) == nullptr) registry.MarkTypeFailed(type);
        }
        if (!type) {
            success = false;
            return nullptr;
        }
        if (ResourceEntry* entry = FindEntry(type)) return entry;
    }
    return CreateEntry(record, type);
}

bool ResourceMgr::CreateInstance(ResourceEntry& entry) {
    ObjectType* type = entry.mType;
    if (!type || type->IsFailed() || entry.mClass == &mDefaultClass) return false;
    for (ObjectType* creating : mCreationStack) {
        if (creating == type) {
            gLogResources.Print(kLogWarning, "Resource %s refers to itself while it is created", type->GetPath().CStr());
            return false;
        }
    }
    mCreationStack.PushBack(type);
    ++entry.mRefCount;
    // A failure found before (missing source file) outlives the creation.
    const int8 status = entry.mStatus;
    entry.mStatus = kEntryCreating;
    ObjectTypeRegistry::Get().CreateInstance(entry.mObject, type);
    if (Object* object = entry.mObject.Get()) object->SetScope(type->GetScope());
    entry.mStatus = status == kEntryFailed ? kEntryFailed : kEntryNotLoaded;
    --entry.mRefCount;
    if (ResourceBase* resource = ObjectCast<ResourceBase>(entry.mObject.Get())) resource->SetState(kResourceUnloaded);
    mCreationStack.PopBack();
    return entry.mObject.IsValid();
}

void ResourceMgr::BindEntry(TypeRes& out, ResourceEntry* entry) {
    if (!entry || !entry->mType || entry->mType->IsFailed()) return;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (!entry->mType->IsBuilt() && !entry->mObject) registry.BuildType(entry->mType);
    bool created = false;
    ++mQueuesBeingProcessed;
    if (!entry->mObject) created = CreateInstance(*entry);
    --mQueuesBeingProcessed;
    RegistryLock& lock = RegistryLock::Get();
    ResourceBase* resource = ObjectCast<ResourceBase>(entry->mObject.Get());
    if (resource && (lock.IsEager() || !lock.IsLoadingSuspended()) && resource->GetState() == kResourceUnloaded) {
        if (created) {
            lock.PushEager(true);
            RequestLoad(*entry, false);
            lock.PopEager();
        } else if (entry->MarkPending()) {
            mPendingQueue.PushBack(entry);
        }
    }
    ProcessQueues();
    out.Bind(entry->mObject.GetNode(), entry->mType);
}

void ResourceMgr::RequestLoad(ResourceEntry& entry, bool async) {
    if (entry.mStatus == kEntryFailed || entry.mStatus >= kEntryCreating) return;
    // The load report counts the load when it ends (at once, or when an
    // asynchronous load completes), with the time since this request.
    const int8 before = entry.mStatus;
    entry.mLoadStartTicks = GetTimerCounter();
    LoadResourceEntry(entry, RegistryLock::Get().IsEager(), async);
    if (entry.mStatus == before) entry.mLoadStartTicks = 0;  // nothing was started
}

// ---- flushing and unloading ------------------------------------------------------------------

namespace {

IntSetting gFlushQueueSize("Resource", "QueueSize", 0, 128);

// Process-wide: a flush started from inside Unload (a destructor releasing
// another resource) must not run a second pass over the same queue.
bool gFlushRunning = false;

bool IsLoadInProgress(const ResourceEntry& entry) {
    return entry.mStatus >= kEntryCreating && entry.mStatus <= kEntryReadingBody;
}

}  // namespace

int32 ResourceMgr::GetFlushQueueLimit() { return gFlushQueueSize.Get(); }
void ResourceMgr::SetFlushQueueLimit(int32 limit) { gFlushQueueSize.Set(limit); }

void ResourceMgr::PushFlush(ResourceEntry* entry) {
    ++entry->mFlushQueued;
    mFlushQueue.PushBack(entry);
}

ResourceEntry* ResourceMgr::PopFlush() {
    ResourceEntry* entry = mFlushQueue[mFlushHead++];
    if (mFlushHead == mFlushQueue.Size()) {
        mFlushQueue.Clear();
        mFlushHead = 0;
    } else if (mFlushHead >= 64 && mFlushHead * 2 >= mFlushQueue.Size()) {
        mFlushQueue.Erase(mFlushQueue.begin(), mFlushQueue.begin() + mFlushHead);
        mFlushHead = 0;
    }
    return entry;
}

void ResourceMgr::Unload(ResourceEntry& entry, bool destroy) {
    // A load still reading from the cache is abandoned first.
    AbortResourceLoad(entry);
    if (entry.mStatus == kEntryLoaded && mLoadedCount > 0) --mLoadedCount;
    ResourceBase* resource = ObjectCast<ResourceBase>(entry.mObject.Get());
    if (resource && resource->GetState() == kResourceLoaded) {
        if (entry.mClass && entry.mClass->mHandler.IsBound())
            entry.mClass->mHandler.Call(kResourceUnloadedEvent, entry.mObject);
        resource->ReleaseData();
    }
    entry.mStatus = kEntryNotLoaded;
    entry.mDependencies.Clear();
    if (destroy) {
        // The object goes when this was its last strong handle; the
        // registry's instance count follows when it sees the object gone.
        // Taken out of the entry first: its destructor may release references
        // that come back into the manager.
        SmartPtr<Object> object;
        object.Swap(entry.mObject);
        object.Reset();
    } else if (resource) {
        ObjectTypeRegistry::Get().ReconstructInstance(entry.mObject);
        if (ResourceBase* fresh = ObjectCast<ResourceBase>(entry.mObject.Get())) fresh->SetState(kResourceUnloaded);
    }
}

void ResourceMgr::UnloadType(ObjectType* type) {
    ResourceEntry* entry = FindEntry(type);
    if (!entry) return;
    const bool suspended = mFlushingSuspended;
    mFlushingSuspended = true;
    Unload(*entry, entry->mRefCount == 0);
    mFlushingSuspended = suspended;
}

void ResourceMgr::UnloadLocalized() {
    const bool suspended = mFlushingSuspended;
    mFlushingSuspended = true;
    for (size_t i = 0; i < mEntries.Size(); ++i) {
        ResourceEntry* entry = mEntries[i];
        if (!entry || entry->mLanguagePos == ResourceEntry::kNotLocalized || !entry->mType) continue;
        if (entry->mType->mTypeFlags & ObjectType::kFlagLocalizeOverride) UnloadType(entry->mType);
    }
    mFlushingSuspended = suspended;
}

bool ResourceMgr::ClearFailure(const String& path, const ObjectType* base) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    const ScopedPath name = MakeLoadingScopePath(path);
    ObjectType* type = registry.FindTypeInScope(name);
    if (type && (type->mOptions & ObjectType::kOptionDetached) && !registry.ShouldSave(type->GetPath(), type))
        return false;
    ResourceEntry* known = FindEntry(type);
    ResourceClassInfo* record = known ? known->mClass : nullptr;
    if (!record) record = FindClassInfo(const_cast<ObjectType*>(base), name, type != nullptr, type && type->IsFailed());
    if (!record) record = &mDefaultClass;
    ScopedPath scoped = name;
    if (scoped.mScope.IsEmpty()) scoped.mScope = GetRootScope();
    for (uint32 i = 0; i < record->mEntries.Size(); ++i) {
        ResourceEntry* entry = record->mEntries[i];
        if (entry != known && (!entry->mType || entry->mType->GetName() != scoped.mName ||
                               entry->mType->GetScope() != scoped.mScope))
            continue;
        if (ResourceBase* resource = ObjectCast<ResourceBase>(entry->mObject.Get()))
            if (resource->GetState() == kResourceFailed) resource->SetState(kResourceUnloaded);
        if (entry->mStatus == kEntryFailed) entry->mStatus = kEntryNotLoaded;
        // A bare name forgets its record so that the next lookup starts afresh.
        if (record == &mDefaultClass && entry->mRefCount == 0 && entry->mFlushQueued == 0 && !entry->mObject &&
            !entry->IsPending())
            RemoveEntry(*record, i);
        return true;
    }
    return false;
}

void ResourceMgr::RemoveEntry(ResourceClassInfo& record, uint32 position) {
    ResourceEntry* entry = record.mEntries[position];
    record.mEntries.Erase(record.mEntries.begin() + position);
    // The load queues must not keep a removed entry.
    for (auto* queue : {&mPendingQueue, &mCompletedQueue})
        queue->Erase(std::remove(queue->begin(), queue->end(), entry), queue->end());
    if (entry->mType) {
        const int32 index = entry->mType->GetIndex();
        if (index >= 0 && size_t(index) < mEntries.Size() && mEntries[size_t(index)] == entry)
            mEntries[size_t(index)] = nullptr;
    }
    entry->~ResourceEntry();
    mFreeEntries.PushBack(entry);
    if (mEntryCount > 0) --mEntryCount;
}

void ResourceMgr::Purge() {
    auto purgeRecord = [this](ResourceClassInfo& record) {
        for (uint32 i = 0; i < record.mEntries.Size();) {
            ResourceEntry* entry = record.mEntries[i];
            const bool empty = (entry->mStatus == kEntryNotLoaded || entry->mStatus == kEntryFailed) &&
                               !entry->mObject && entry->mRefCount == 0 && entry->mFlushQueued == 0 &&
                               !entry->IsPending();
            if (empty)
                RemoveEntry(record, i);
            else
                ++i;
        }
    };
    purgeRecord(mDefaultClass);
    for (uint32 i = 0; i < mClassCount; ++i) purgeRecord(*GetClassInfo(i));
}

void ResourceMgr::Flush(bool full) {
    if (mFlushingSuspended || gFlushRunning || mShutdown) return;
    gFlushRunning = true;
    const int32 limit = GetFlushQueueLimit();
    if (limit <= 0) full = true;
    ResourceEntry* firstPutBack = nullptr;
    while (GetFlushQueueSize() > 0) {
        if (!full && GetFlushQueueSize() < uint32(limit)) break;
        ResourceEntry* entry = mFlushQueue[mFlushHead];
        // Everything left has been put back once in this pass: stop.
        if (entry == firstPutBack) break;
        PopFlush();
        --entry->mFlushQueued;
        if (entry->mFlushQueued > 0 || entry->mRefCount > 0 || !entry->mObject) continue;
        const bool fragile = entry->mType && (entry->mType->mTypeFlags & ObjectType::kFlagFragile);
        if (IsLoadInProgress(*entry) || (!full && fragile)) {
            PushFlush(entry);
            if (!firstPutBack) firstPutBack = entry;
            continue;
        }
        Unload(*entry, true);
    }
    if (full) Purge();
    gFlushRunning = false;
}

// ---- interface --------------------------------------------------------------------------------

void ResourceMgr::AddRef(ObjectType* type) {
    if (!type || mEntries.IsEmpty()) return;
    if (ResourceEntry* entry = FindEntry(type)) ++entry->mRefCount;
}

void ResourceMgr::Release(ObjectType* type) {
    if (!type || mEntries.IsEmpty() || mShutdown || IsResourceShutdownMarked()) return;
    ResourceEntry* entry = FindEntry(type);
    if (!entry || entry->mRefCount <= 0) return;
    if (--entry->mRefCount == 0 && entry->mObject) {
        entry->ClearPending();
        PushFlush(entry);
        Flush(false);
    }
}

void ResourceMgr::ResolveByIndex(TypeRes& out, int32 index) {
    if (index == -1) {
        out.Reset();
        return;
    }
    ObjectType* type = ObjectTypeRegistry::Get().GetTypeByIndex(index);
    if (!type) {
        out.Reset();
        return;
    }
    Object* held = out.GetObject();
    if (!held || held->GetType() != type) out.Reset();
    if (ResourceEntry* entry = FindEntry(type)) {
        BindEntry(out, entry);
        return;
    }
    if (type->IsFailed()) {
        out.Reset();
        return;
    }
    uint32 depth = 0;
    for (ObjectType* cls = type->GetClass(); cls && depth < ObjectType::kMaxTypeDepth; cls = cls->GetParent(), ++depth) {
        if (ResourceClassInfo* record = FindExactRecord(cls)) {
            ResourceEntry* entry = CreateEntry(record, type);
            if (entry)
                BindEntry(out, entry);
            else
                out.Reset();
            return;
        }
    }
}

void ResourceMgr::ResolveByType(TypeRes& out, ObjectType* type, const ObjectType* base) {
    out.Reset();
    if (!type) return;
    if (ResourceEntry* entry = FindEntry(type)) {
        BindEntry(out, entry);
        return;
    }
    ResolveByName(out, type->GetScopedName(), base);
}

void ResourceMgr::ResolveByName(TypeRes& out, const ScopedPath& name, const ObjectType* base) {
    out.Reset();
    bool success = true;
    ResourceEntry* entry = FindOrCreateEntry(name, base, success);
    if (!entry) return;
    if (success)
        BindEntry(out, entry);
    else
        out.SetUnresolved(entry->mType);
}

ScopedPath ResourceMgr::MakeLoadingScopePath(const String& path) const {
    return ScopedPath(path, RegistryLock::Get().Top().mScope);
}

void ResourceMgr::ResolveByPath(TypeRes& out, const String& path, const ObjectType* base) {
    ResolveByName(out, MakeLoadingScopePath(path), base);
}

ObjectType* ResourceMgr::GetTypeByIndex(int32 index) {
    return index == -1 ? nullptr : ObjectTypeRegistry::Get().GetTypeByIndex(index);
}

ObjectType* ResourceMgr::FindTypeByName(const ScopedPath& name, const ObjectType* base) {
    bool success = true;
    ResourceEntry* entry = FindOrCreateEntry(name, base, success);
    return success && entry ? entry->mType : nullptr;
}

ObjectType* ResourceMgr::FindTypeByPath(const String& path, const ObjectType* base) {
    return FindTypeByName(MakeLoadingScopePath(path), base);
}

void ResourceMgr::GetReferenceName(ScopedPath& out, const ObjectType* type) {
    if (!type) return;
    out = type->GetScopedName();
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (registry.IsWritingTypeText()) return;
    Symbol current = registry.GetCurrentScope();
    if (out.mScope == current) {
        out.mScope = Symbol();
    } else if (current != GetRootScope() && !current.IsEmpty() && out.mScope.StartsWith(current)) {
        out.mScope = Symbol(out.mScope.c_str() + current.Length());
    }
}

void ResourceMgr::Load(SmartPtr<Object> resource, bool eager, bool async, bool priorityLow, bool priorityHigh) {
    Object* object = resource.Get();
    if (!object) return;
    ResourceBase* base = ObjectCast<ResourceBase>(object);
    if (base && base->GetState() == kResourceFailed) return;
    ResourceEntry* entry = FindEntry(object->GetType());
    if (!entry || entry->mObject.Get() != object) return;
    if (base && base->GetState() == kResourceLoading) {
        // A load runs already: an asynchronous one is completed for the caller.
        WaitForAsyncLoad(*entry);
        return;
    }
    entry->SetPriority(priorityLow, priorityHigh);
    RegistryLock& lock = RegistryLock::Get();
    lock.PushEager(eager);
    RequestLoad(*entry, async);
    lock.PopEager();
}

struct ResourceMgr::Loader final : ResourceLoader {
    void Load(ResourceBase& resource, bool loadNow) override { LoadHook(resource, loadNow); }
};

ResourceLoader& ResourceMgr::GetLoader() {
    static Loader sLoader;
    return sLoader;
}

void ResourceMgr::LoadHook(ResourceBase& resource, bool loadNow) {
    ResourceMgr& manager = Get();
    ResourceEntry* entry = manager.FindEntry(resource.GetType());
    // The manager's own handle of the object (it owns every resource object).
    if (!entry || entry->mObject.Get() != &resource) return;
    gResourceMgr->Load(entry->mObject, loadNow, false, false, false);
}

// ---- file search ------------------------------------------------------------------------------

bool ResourceMgr::RegisterFoundFile(const String& path, bool refreshPackage) {
    if (path.IsEmpty()) return false;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (ResourceClassInfo* record = FindClassByExtension(path.CStr())) {
        ScopedPath name(path, GetRootScope());
        ObjectType* type = registry.CreateRuntimeType(name, record->mClass);
        if (!type) return false;
        record->mFoundFiles.PushBack(name);
        return true;
    }
    const char* dot = std::strrchr(FileNamePart(path.CStr()), '.');
    if (!dot || std::strcmp(dot, ".npkg") != 0) return false;
    String system;
    BuildSystemPath(system, path, String());
    Symbol scope;
    ObjectTypeRegistry::GetPackageScopeForFile(system, scope);
    Package* package = registry.FindPackage(scope);
    if (!package) return false;
    if (refreshPackage) package->mResourceFlag = 1;
    for (uint32 i = 0; i < package->mTypes.Size(); ++i) registry.ResolveType(package->mTypes[i].mType);
    return true;
}

void ResourceMgr::RequestScan(bool force) {
    if (IsSpotBuildAllTypes()) {
        ScanSourceFiles(force);
        return;
    }
    if (!force && mScanRequests != 0) return;
    ++mScanRequests;
    SetSearchFinished(false);
    mFoundFilesRegistered = false;
}

// ---- archive transfer -------------------------------------------------------------------------

void ResourceMgr::SerializeTypeRes(Archive& archive, TypeRes& reference, const ObjectType* required) {
    SerializeReference(archive, reference, required);
}

void ResourceMgr::SerializeReference(Archive& archive, RenamedRes& reference, const ObjectType* required) {
    ObjectType* type = reference.GetType();
    archive.SerializeTypeRef(type);
    if (!archive.IsLoading() || type == reference.GetType()) return;
    if (!type) {
        reference.Reset();
        return;
    }
    // A typed reference holds only types of its required class: anything else
    // read from outside is refused, and the reference is left empty.
    if (required && !type->IsA(required)) {
        gLogResources.Print(kLogWarning, "Reference to %s refused: it is not a %s", type->GetPath().CStr(),
                            required->GetPath().CStr());
        reference.Reset();
        return;
    }
    TypeRes bound;
    if (archive.mResolveResources)
        gResourceMgr->ResolveByType(bound, type, required);
    else
        bound.SetUnresolved(type);
    if (bound.GetType() == nullptr) bound.SetUnresolved(type);
    reference = bound;
}
