#include "types/ObjectTypeRegistry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "types/Archive.h"
#include "types/ArchiveServices.h"
#include "types/ByteArrayArchive.h"
#include "types/Object.h"
#include "types/RegistryLock.h"
#include "types/TypeList.h"

namespace {

LogChannel gLogTypes("TypeMgr");

bool PointerBefore(Symbol a, Symbol b) { return std::less<const char*>()(a.c_str(), b.c_str()); }

bool EndsWith(const char* text, const char* suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// True when one "/"-separated element of text[0, length) is "." or "..".
bool HasDotElement(const char* text, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == '/') {
            size_t n = i - start;
            if ((n == 1 && text[start] == '.') || (n == 2 && text[start] == '.' && text[start + 1] == '.')) return true;
            start = i + 1;
        }
    }
    return false;
}

// Records that live at fixed addresses: chunks of N records from "TypeMgr",
// released (each record destroyed) with the store.
template <class T, uint32 N>
class ChunkStore {
public:
    ChunkStore() = default;
    ~ChunkStore() { Clear(); }
    ChunkStore(const ChunkStore&) = delete;
    ChunkStore& operator=(const ChunkStore&) = delete;

    template <class... A>
    T* New(A&&... args) {
        if (!mHead || mHead->mUsed == N) {
            void* memory = MemAllocAligned(&gHeapTypeMgr, alignof(Chunk), sizeof(Chunk), true);
            Chunk* chunk = ::new (memory) Chunk();
            chunk->mNext = mHead;
            mHead = chunk;
        }
        T* record = ::new (static_cast<void*>(mHead->mStorage + sizeof(T) * mHead->mUsed)) T(std::forward<A>(args)...);
        ++mHead->mUsed;
        ++mCount;
        return record;
    }
    void Clear() {
        while (mHead) {
            Chunk* chunk = mHead;
            mHead = chunk->mNext;
            for (uint32 i = chunk->mUsed; i > 0; --i)
                reinterpret_cast<T*>(chunk->mStorage + sizeof(T) * (i - 1))->~T();
            chunk->~Chunk();
            MemFree(&gHeapTypeMgr, chunk);
        }
        mCount = 0;
    }
    uint32 GetCount() const { return mCount; }

private:
    struct Chunk {
        Chunk* mNext = nullptr;
        uint32 mUsed = 0;
        alignas(T) unsigned char mStorage[sizeof(T) * N];
    };
    Chunk* mHead = nullptr;
    uint32 mCount = 0;
};

struct PairKey {
    const char* scope;
    const char* name;
    bool operator<(const PairKey& o) const {
        return std::less<const char*>()(scope, o.scope) ||
               (scope == o.scope && std::less<const char*>()(name, o.name));
    }
};

struct TripleKey {
    const char* scope;
    const char* name;
    int32 number;
    bool operator<(const TripleKey& o) const {
        if (scope != o.scope) return std::less<const char*>()(scope, o.scope);
        if (name != o.name) return std::less<const char*>()(name, o.name);
        return number < o.number;
    }
};

struct PairKeyHash {
    size_t operator()(const PairKey& k) const {
        return std::hash<const char*>()(k.scope) * 31u + std::hash<const char*>()(k.name);
    }
};
struct PairKeyEqual {
    bool operator()(const PairKey& a, const PairKey& b) const { return a.scope == b.scope && a.name == b.name; }
};

// The highest live instance number of one (scope, class name) and an object
// that holds it. Numbers only grow through NoteInstanceName, so the entry is
// exact while its holder still carries that name and number; otherwise the
// next query looks over the live instances again.
struct NumberSlot {
    int32 max = -1;
    WeakPtr<Object> holder;
};

using TypeMgrHeapPolicy = OnHeap<&gHeapTypeMgr>;

RegistryHooks gNullHooks;

// ---- archive services ----------------------------------------------------------

Symbol ServiceDefaultScope() {
    if (RegistryLock::Get().IsEmpty()) return Symbol();
    return ObjectTypeRegistry::Get().GetCurrentScope();
}
ObjectType* ServiceTypeAtIndex(int32 index) { return ObjectTypeRegistry::Get().GetTypeByIndex(index); }
ObjectType* ServiceFindType(const ScopedPath& path) {
    if (path.mName.IsEmpty()) return nullptr;
    return ObjectTypeRegistry::Get().FindTypeInScope(path);
}
void ServiceCreateInstance(SmartPtr<Object>& out, ObjectType* type) {
    ObjectTypeRegistry::Get().CreateInstance(out, type, &gHeapBase);
}

void InstallArchiveServices() {
    ArchiveServices services = GetArchiveServices();
    services.defaultScope = &ServiceDefaultScope;
    services.typeAtIndex = &ServiceTypeAtIndex;
    services.findType = &ServiceFindType;
    services.createInstance = &ServiceCreateInstance;
    SetArchiveServices(services);
}

}  // namespace

// ---- hooks ------------------------------------------------------------------------------

RegistryHooks::~RegistryHooks() = default;
void RegistryHooks::LoadPackage(ObjectTypeRegistry&, Package&) {}

bool RegistryHooks::FileExists(const String& enginePath) {
    String system = MakeSystemPath(enginePath);
    return !system.IsEmpty() && Exists(system);
}

void RegistryHooks::LoadTypeDatabase(ObjectTypeRegistry&) {}
int32 RegistryHooks::ParseTypeText(ObjectTypeRegistry&, ObjectType*, const String&, Object*) { return kArchiveOk; }
void* RegistryHooks::CreateDependencyDatabase(ObjectTypeRegistry&) { return nullptr; }
void RegistryHooks::DestroyDependencyDatabase(void*) {}
void RegistryHooks::ReportDerivation(ObjectType*) {}
void RegistryHooks::CollectTypeDependencies(ObjectType*, Object*) {}
void RegistryHooks::ReplaceMeshDependency(ObjectType*, const String&, const String&) {}
void RegistryHooks::Flush(ObjectTypeRegistry&, int32) {}
void RegistryHooks::ReadPackageFile(ObjectTypeRegistry&, Package&, const String&) {}
void RegistryHooks::RemoveTypeDependencies(ObjectTypeRegistry&, ObjectType*) {}

// ---- registry ---------------------------------------------------------------------------

struct ObjectTypeRegistry::Impl {
    ChunkStore<ObjectType, 546> mTypeStore;
    ChunkStore<Package, 256> mPackageStore;
    std::map<PairKey, int32, std::less<PairKey>, StlAllocator<std::pair<const PairKey, int32>, TypeMgrHeapPolicy>>
        mInstanceCounters;
    std::set<TripleKey, std::less<TripleKey>, StlAllocator<TripleKey, TypeMgrHeapPolicy>> mReservedIds;
    std::unordered_map<PairKey, NumberSlot, PairKeyHash, PairKeyEqual,
                       StlAllocator<std::pair<const PairKey, NumberSlot>, TypeMgrHeapPolicy>>
        mNumbers;
    std::mutex mNumbersLock;
};

ObjectTypeRegistry::ObjectTypeRegistry() : mImpl(nullptr), mHooks(&gNullHooks) {}

ObjectTypeRegistry::~ObjectTypeRegistry() {
    mDeferred.Clear();
    mInstances.Clear();
    DestroyImpl();
}

// The stores and instance numbering are made on first use and given back by
// ReleaseStores, so that a registry that was shut down holds no memory.
ObjectTypeRegistry::Impl& ObjectTypeRegistry::GetImpl() {
    if (!mImpl) {
        void* memory = MemAlloc(&gHeapTypeMgr, sizeof(Impl), true);
        mImpl = ::new (memory) Impl();
    }
    return *mImpl;
}

void ObjectTypeRegistry::DestroyImpl() {
    if (!mImpl) return;
    // Records made at run time hold pointers into the package store: types first.
    mImpl->mTypeStore.Clear();
    mImpl->mPackageStore.Clear();
    mImpl->~Impl();
    MemFree(&gHeapTypeMgr, mImpl);
    mImpl = nullptr;
}

bool ObjectTypeRegistry::ReleaseStores() {
    if (mInitialised) return false;
    // Types registered without a start still point into the stores (and the
    // classes hold their registration): take them back first.
    if (!mTypes.IsEmpty() || !mClassIndex.IsEmpty()) Shutdown();
    mPackages.Clear();
    mPackageList.Clear();
    mInstances.Clear();
    mDeferred.Clear();
    mPlainTypeCount = 0;
    mNamedTypeCount = 0;
    DestroyImpl();
    return true;
}

ObjectTypeRegistry& ObjectTypeRegistry::Get() {
    static ObjectTypeRegistry sRegistry;
    static bool sInstalled = (InstallArchiveServices(), true);
    (void)sInstalled;
    return sRegistry;
}

void ObjectTypeRegistry::SetHooks(RegistryHooks* hooks) { mHooks = hooks ? hooks : &gNullHooks; }

bool ObjectTypeRegistry::IsStripped() const { return IsStrippedInstallation(); }

bool ObjectTypeRegistry::IsSafeScope(const char* scope) {
    if (!scope || scope[0] != '/') return false;
    size_t n = std::strlen(scope);
    if (scope[n - 1] != '/') return false;
    if (std::strstr(scope, "//") || std::strchr(scope, ':') || std::strchr(scope, '\\')) return false;
    return !HasDotElement(scope + 1, n - 2 > n ? 0 : n - 2);
}

bool ObjectTypeRegistry::IsPrefabScopeText(const char* scope) { return IsPrefabScope(Symbol(scope)); }

// ---- registration -------------------------------------------------------------------------

bool ObjectTypeRegistry::RegisterType(ObjectType* type) {
    if (!type) return false;
    if (type->mIndex >= 0) {
        if (type->mIndex < int32(mTypes.Size()) && mTypes[size_t(type->mIndex)] == type) {
            gLogTypes.Print(kLogError, "Type %s%s is registered twice", type->GetScopePath(), type->mName.c_str());
        }
        return false;
    }
    type->mIndex = int32(mTypes.Size());
    mTypes.PushBack(type);
    if (type->mState & ObjectType::kStateClass) {
        ClassEntry* it = std::upper_bound(mClassIndex.begin(), mClassIndex.end(), type->mName,
                                          [](Symbol name, const ClassEntry& e) { return PointerBefore(name, e.mName); });
        mClassIndex.InsertOne(it, ClassEntry{type->mName, type});
        // Classes registered after Init get their package at once.
        if (mInitialised && !type->mPackage) {
            if (Package* package = CreatePackage(String(), Symbol(type->mDeclaredScope))) {
                if (package->AddType(type))
                    type->mPackage = package;
                else
                    gLogTypes.Print(kLogError, "Package %s already holds a type %s", package->mScope.c_str(),
                                    type->mName.c_str());
            }
        }
    }
    return true;
}

uint32 ObjectTypeRegistry::RegisterTypes(const TypeList& list) {
    uint32 count = 0;
    for (ObjectType* type : list.Types)
        if (RegisterType(type)) ++count;
    return count;
}

void ObjectTypeRegistry::ApplyScriptBindings(const TypeList& list) {
    for (const ScriptClassBinding& binding : list.ScriptClassBindings)
        if (binding.mType && binding.mFinder) binding.mType->SetEditorInfo(binding.mFinder(binding.mType->GetClassName()));
}

ObjectType* ObjectTypeRegistry::GetTypeByIndex(int32 index) {
    if (index < 0 || index >= int32(mTypes.Size())) return nullptr;
    ObjectType* type = mTypes[size_t(index)];
    ResolveType(type);
    return type;
}

ObjectType* ObjectTypeRegistry::FindClass(Symbol name) const {
    const ClassEntry* it = std::lower_bound(mClassIndex.begin(), mClassIndex.end(), name,
                                            [](const ClassEntry& e, Symbol n) { return PointerBefore(e.mName, n); });
    return it != mClassIndex.end() && it->mName == name ? it->mType : nullptr;
}

// ---- paths ----------------------------------------------------------------------------------

bool ObjectTypeRegistry::SplitTypePath(const String& path, Symbol& scope, Symbol& name) const {
    const char* text = path.CStr();
    const uint32 length = path.Length();
    if (length == 0 || text[length - 1] == '/' || std::strstr(text, "//") || std::strchr(text, ':')) return false;
    if (std::strchr(text, '\\') || HasDotElement(text, length)) {
        gLogTypes.Print(kLogError, "Refused type path \"%s\": it may not hold \"\\\", \".\" or \"..\" elements", text);
        return false;
    }
    const char* slash = std::strrchr(text, '/');
    if (!slash) {
        scope = GetCurrentScope();
        name = Symbol(text);
        return true;
    }
    name = Symbol(slash + 1);
    if (text[0] == '/') {
        scope = Symbol(text, slash + 1);
        return true;
    }
    String full(GetCurrentScope().c_str());
    full.Append(text, uint32(slash + 1 - text));
    scope = Symbol(full);
    return true;
}

Symbol ObjectTypeRegistry::GetCurrentScope() const {
    RegistryLock& lock = RegistryLock::Get();
    if (lock.IsEmpty()) return GetRootScope();
    RegistryContext top = lock.Top();
    if (top.mType && top.mType->mPackage) return top.mType->mPackage->mScope;
    if (!top.mType && !top.mScope.IsEmpty()) return top.mScope;
    return GetRootScope();
}

bool ObjectTypeRegistry::GetCurrentType(ObjectType*& type, ObjectType*& cls) const {
    RegistryLock& lock = RegistryLock::Get();
    if (lock.IsEmpty()) {
        type = cls = nullptr;
        return false;
    }
    type = lock.Top().mType;
    cls = type ? type->GetClass() : nullptr;
    return true;
}

ObjectType* ObjectTypeRegistry::FindType(const String& path) {
    if (mTypes.IsEmpty()) return nullptr;
    Symbol scope, name;
    if (!SplitTypePath(path, scope, name) || name.IsEmpty()) return nullptr;
    return FindTypeInScope(ScopedPath(scope, name));
}

ObjectType* ObjectTypeRegistry::FindTypeInScope(const ScopedPath& path) {
    Symbol scope = path.mScope.IsEmpty() ? GetRootScope() : path.mScope;
    Package* package = FindPackage(scope);
    if (!package) return nullptr;
    ObjectType* type = package->FindType(path.mName);
    if (type) ResolveType(type);
    return type;
}

ObjectType* ObjectTypeRegistry::FindTypeInPackageChain(Package* package, Symbol name) {
    Symbol root = GetRootScope();
    for (uint32 depth = 0; package && depth < ObjectType::kMaxTypeDepth; ++depth) {
        if (ObjectType* type = package->FindType(name)) return type;
        Symbol parent = package->mParentScope;
        if (parent.IsEmpty() || parent == root) break;
        package = CreatePackage(String(), parent);
    }
    return nullptr;
}

Package* ObjectTypeRegistry::GetPackageByScope(Symbol scope) const {
    const PackageIndexEntry* it =
        std::lower_bound(mPackages.begin(), mPackages.end(), scope,
                         [](const PackageIndexEntry& e, Symbol s) { return PointerBefore(e.mScope, s); });
    return it != mPackages.end() && it->mScope == scope ? it->mPackage : nullptr;
}

Package* ObjectTypeRegistry::GetPackageByIndex(uint32 index) const {
    return index < mPackageList.Size() ? mPackageList[index] : nullptr;
}

Package* ObjectTypeRegistry::FindPackage(Symbol scope) {
    if (Package* package = GetPackageByScope(scope)) return package;
    if (!IsSafeScope(scope.c_str())) {
        gLogTypes.Print(kLogError, "Refused package scope \"%s\"", scope.c_str());
        return nullptr;
    }
    if (IsStripped() || EndsWith(scope.c_str(), ".cfg/")) return CreatePackage(String(), scope);
    String index(scope.c_str());
    index.AppendCStr(kPackageFileName);
    if (mHooks->FileExists(index)) return CreatePackage(index, scope);
    if (scope != GetRootScope()) {
        String single(scope.c_str());
        single.Erase(single.Length() - 1, 1);
        single.AppendCStr(".npkg");
        if (mHooks->FileExists(single)) return CreatePackage(single, scope);
    }
    return nullptr;
}

Package* ObjectTypeRegistry::NewPackageRecord() { return GetImpl().mPackageStore.New(); }

void ObjectTypeRegistry::EnterPackage(Package* package) {
    PackageIndexEntry* it =
        std::lower_bound(mPackages.begin(), mPackages.end(), package->mScope,
                         [](const PackageIndexEntry& e, Symbol s) { return PointerBefore(e.mScope, s); });
    mPackages.InsertOne(it, PackageIndexEntry{package->mScope, package});
    mPackageList.PushBack(package);
}

Package* ObjectTypeRegistry::CreatePackage(const String& fileName, Symbol scope) {
    if (Package* package = GetPackageByScope(scope)) return package;
    if (!IsSafeScope(scope.c_str())) {
        gLogTypes.Print(kLogError, "Refused package scope \"%s\"", scope.c_str());
        return nullptr;
    }
    Package* package = NewPackageRecord();
    package->mScope = scope;
    const Symbol root = GetRootScope();
    String trimmed(scope.c_str());
    if (trimmed.Length() > 1) trimmed.Erase(trimmed.Length() - 1, 1);
    package->mIsConfig = EndsWith(scope.c_str(), ".cfg/") ? 1 : 0;
    if (scope != root) {
        const char* text = trimmed.CStr();
        const char* slash = std::strrchr(text, '/');
        package->mParentScope = Symbol(text, slash + 1);
        package->mName = Symbol(slash + 1);
    }
    if (package->mIsConfig) {
        package->mFullName = ScopedPath(trimmed, root);
    } else if (!fileName.IsEmpty()) {
        package->mFullName = ScopedPath(fileName, root);
    } else {
        package->mFullName = ScopedPath(scope, Symbol(kPackageFileName));
        if (!IsStripped() && scope != root) {
            String index(scope.c_str());
            index.AppendCStr(kPackageFileName);
            String single(trimmed);
            single.AppendCStr(".npkg");
            if (!mHooks->FileExists(index) && mHooks->FileExists(single)) package->mFullName = ScopedPath(single, root);
        }
    }
    if (package->mIsConfig) package->mFlags |= Package::kVersioned;
    EnterPackage(package);
    mHooks->LoadPackage(*this, *package);
    return package;
}

// ---- resolution ---------------------------------------------------------------------------------

bool ObjectTypeRegistry::InheritedEditorBit(const ObjectType* type) const {
    if ((type->mState & (ObjectType::kStateClass | ObjectType::kStateAbstract)) || !type->mParent) return false;
    const ObjectType* parent = type->mParent;
    const ObjectType* t = parent;
    for (uint32 depth = 0; t->mParent && t->mParent->mName == t->mName && depth < ObjectType::kMaxTypeDepth; ++depth)
        t = t->mParent;
    return t->IsClass() && !(parent->mClearedFlags & ObjectType::kFlagEditor);
}

void ObjectTypeRegistry::ResolveType(ObjectType* type) {
    if (!type || type->IsResolved()) return;
    constexpr uint8 kFailedBits = ObjectType::kStateResolved | ObjectType::kStateBuilt | ObjectType::kStateFailed;
    RegistryLock& lock = RegistryLock::Get();
    // Met again while it is being resolved further up: a cycle of bases.
    if (lock.IsOnStack(type)) {
        type->mState |= kFailedBits;
        return;
    }
    lock.Enter(type, type->GetScope());

    if (type->mState & (ObjectType::kStateClass | ObjectType::kStateAbstract)) {
        if (type->mParent) ResolveType(type->mParent);
    } else if (!type->mParent) {
        ObjectType* base = nullptr;
        if (!type->mBaseName.IsEmpty()) {
            if (type->mBaseScope.IsEmpty()) {
                base = FindTypeInPackageChain(type->mPackage, type->mBaseName);
                if (!base) base = FindClass(type->mBaseName);
            } else {
                base = FindTypeInScope(ScopedPath(type->mBaseScope, type->mBaseName));
            }
        }
        if (!base || base == type) {
            type->mState |= kFailedBits;
            lock.Leave();
            return;
        }
        ResolveType(base);
        if (base->IsFailed() || base->IsA(type)) {
            // Linking a base whose chain leads back here would make the
            // parent chain a loop; such a type stays without parent.
            if (!base->IsA(type)) type->mParent = base;
            type->mState |= kFailedBits;
            lock.Leave();
            return;
        }
        type->mParent = base;
    }

    if (ObjectType* parent = type->mParent) {
        MarkTypeDerived(parent);
        uint16 flags = uint16(parent->mTypeFlags & ~ObjectType::kFlagHasDerived);
        if (InheritedEditorBit(type)) flags |= ObjectType::kFlagEditor;
        flags |= type->mTypeFlags;
        type->mTypeFlags = uint16(flags & ~type->mClearedFlags);
        if (type->mReplication == ObjectType::kReplicationInherit) type->mReplication = parent->mReplication;
        if (!type->IsClass() && (parent->mState & ObjectType::kStateAbstract))
            type->mState |= ObjectType::kStateBuilt | ObjectType::kStateFailed | ObjectType::kStateFromPackage;
    } else if (type->mReplication == ObjectType::kReplicationInherit) {
        type->mReplication = ObjectType::kReplicationReplicated;
    }
    if (type->mState & ObjectType::kStateAbstract)
        type->mState |= ObjectType::kStateBuilt | ObjectType::kStateFailed | ObjectType::kStateFromPackage;

    type->mState |= ObjectType::kStateResolved;
    lock.Leave();
}

void ObjectTypeRegistry::ResolveAllTypes() {
    for (size_t i = 0; i < mTypes.Size(); ++i)
        if (!mTypes[i]->IsBuilt()) ResolveType(mTypes[i]);
    mAllResolved = 1;
}

// ---- named types ---------------------------------------------------------------------------------

ObjectType* ObjectTypeRegistry::NewTypeRecord(bool named, Symbol name, ObjectType* parent) {
    if (named) {
        ++mNamedTypeCount;
        return GetImpl().mTypeStore.New(name, parent);
    }
    ++mPlainTypeCount;
    return GetImpl().mTypeStore.New(ObjectType::PlainTag(), name, parent);
}

ObjectType* ObjectTypeRegistry::FindOrCreateType(const String& path, ObjectType* base, uint16 flagsSet,
                                                 uint16 flagsCleared, bool runTime) {
    Symbol scope, name;
    if (!SplitTypePath(path, scope, name) || name.IsEmpty()) return nullptr;
    return FindOrCreateTypeByName(ScopedPath(scope, name), base, flagsSet, flagsCleared, runTime);
}

ObjectType* ObjectTypeRegistry::FindOrCreateTypeByName(const ScopedPath& path, ObjectType* base, uint16 flagsSet,
                                                       uint16 flagsCleared, bool runTime) {
    if (path.mName.IsEmpty()) return nullptr;
    if (ObjectType* found = FindTypeInScope(path)) {
        if (!found->IsBuilt()) BuildType(found);
        return found;
    }
    if (!base) {
        gLogTypes.Print(kLogError, "Type %s%s cannot be made without a base", path.mScope.c_str(), path.mName.c_str());
        return nullptr;
    }
    Symbol scope = path.mScope.IsEmpty() ? GetRootScope() : path.mScope;
    Package* package = CreatePackage(String(), scope);
    if (!package) return nullptr;

    ObjectType* effective = base;
    if (base->IsClass()) {
        if (ObjectType* override = FindTypeInPackageChain(package, base->mName)) effective = override;
    }

    const bool named = !IsStripped() || (flagsSet & 0x0004) || package->IsConfig();
    ObjectType* type = NewTypeRecord(named, path.mName, effective);
    type->mPackage = package;
    package->AddType(type);

    if (!effective->IsBuilt()) BuildType(effective);
    MarkTypeDerived(effective);

    type->mBaseScope = effective->GetScope();
    type->mBaseName = effective->mName;
    if (runTime) type->mOptions |= ObjectType::kOptionRuntime;
    type->mState |= uint8(effective->mState & ObjectType::kStateBuilt) | ObjectType::kStateResolved;
    RegisterType(type);
    if (type->IsBuilt() && !IsStripped()) mHooks->ReportDerivation(type);

    if (effective->IsFailed()) {
        type->mState |= ObjectType::kStateFailed;
        return nullptr;
    }
    uint16 flags = uint16(effective->mTypeFlags & ~ObjectType::kFlagHasDerived);
    if (InheritedEditorBit(type)) flags |= ObjectType::kFlagEditor;
    type->mTypeFlags = uint16((flags | flagsSet) & ~flagsCleared);
    if (type->mReplication == ObjectType::kReplicationInherit) type->mReplication = effective->mReplication;

    if (mTrackUsage && (type->mOptions & ObjectType::kOptionUnused) && !(type->mOptions & ObjectType::kOptionRuntime) &&
        !package->IsConfig()) {
        type->mOptions &= uint8(~ObjectType::kOptionUnused);
        mTypeDatabaseDirty = 1;
    }
    return type;
}

ObjectType* ObjectTypeRegistry::CreateRuntimeType(const ScopedPath& path, ObjectType* base) {
    uint8 allResolved = mAllResolved;
    mAllResolved = 0;
    ObjectType* type = FindOrCreateTypeByName(path, base, ObjectType::kFlagEditor, 0, true);
    mAllResolved = allResolved;
    return type;
}

ObjectType* ObjectTypeRegistry::CreateNamedType(Package* package, Symbol name, Symbol baseScope, Symbol baseName) {
    if (!package || name.IsEmpty() || package->FindType(name)) return nullptr;
    ObjectType* type = NewTypeRecord(true, name, nullptr);
    type->mPackage = package;
    type->mBaseScope = baseScope;
    type->mBaseName = baseName;
    type->mState |= ObjectType::kStateFromPackage;
    package->AddType(type);
    RegisterType(type);
    return type;
}

// ---- marking ----------------------------------------------------------------------------------------

void ObjectTypeRegistry::MarkTypeModified(ObjectType* type) {
    if (!type) return;
    type->mOptions &= uint8(~ObjectType::kOptionDetached);
    if (type->mOptions & ObjectType::kOptionRuntime) return;
    if (type->mPackage) type->mPackage->SetDirty(true);
    mTypeDatabaseDirty = 1;
}

void ObjectTypeRegistry::MarkTypeFailed(ObjectType* type) {
    if (type) type->mState |= ObjectType::kStateFailed;
}

void ObjectTypeRegistry::MarkTypeDerived(ObjectType* type) {
    if (!type || (type->mTypeFlags & ObjectType::kFlagHasDerived)) return;
    type->mTypeFlags |= ObjectType::kFlagHasDerived;
    mTypeDatabaseDirty = 1;
}

void ObjectTypeRegistry::MarkTypesUsed() {
    bool changed = false;
    for (ObjectType* type : mTypes) {
        if (!(type->IsClass() || (type->mTypeFlags & ObjectType::kFlagDll))) continue;
        if (type->mPackage && type->mPackage->IsConfig()) continue;
        if (type->mOptions & ObjectType::kOptionUnused) {
            type->mOptions &= uint8(~ObjectType::kOptionUnused);
            changed = true;
        }
    }
    if (changed) mTypeDatabaseDirty = 1;
}

// ---- building -------------------------------------------------------------------------------------

void ObjectTypeRegistry::BuildType(ObjectType* type) {
    if (type && !type->IsBuilt()) BuildTypeNow(type);
}

void ObjectTypeRegistry::ApplyAncestorTexts(Object* object, ObjectType* type, uint32 depth) {
    if (!type || depth >= ObjectType::kMaxTypeDepth) return;
    ApplyAncestorTexts(object, type->mParent, depth + 1);
    String text = type->GetPropertyText();
    if (text.IsEmpty()) return;
    RegistryLockScope scope(type, type->GetScope());
    ObjectType* previous = object->GetApplyingType();
    object->SetApplyingType(type);
    mHooks->ParseTypeText(*this, type, text, object);
    object->SetApplyingType(previous);
}

void ObjectTypeRegistry::BuildTypeNow(ObjectType* type) {
    // Log lines written while a type builds are not collected by a caller's
    // capture list.
    PushNoLogCapture();
    type->mBuildText.Clear();
    ResolveType(type);
    if (!mAllResolved || (type->mState & (ObjectType::kStateBuilt | ObjectType::kStateFailed))) {
        DropLogCapture();
        return;
    }
    if (mTrackUsage && (type->mOptions & ObjectType::kOptionUnused) && !(type->mOptions & ObjectType::kOptionRuntime) &&
        !(type->mPackage && type->mPackage->IsConfig())) {
        type->mOptions &= uint8(~ObjectType::kOptionUnused);
        mTypeDatabaseDirty = 1;
    }
    type->mState |= ObjectType::kStateBuilt | ObjectType::kStateFromPackage;
    type->mOptions |= ObjectType::kOptionBuilding;
    if (type->mParent && !type->mParent->IsBuilt()) BuildTypeNow(type->mParent);

    const String text = type->GetPropertyText();
    if (text.IsEmpty() && !type->IsClass()) {
        type->mOptions &= uint8(~ObjectType::kOptionBuilding);
        if (!IsStripped()) mHooks->ReportDerivation(type);
    } else {
        RegistryLock& lock = RegistryLock::Get();
        lock.Enter(type, type->GetScope());
        SmartPtr<Object> prototype;
        type->Create(prototype, &gHeapTypeMgr);
        int32 result = kArchiveFailed;
        if (prototype.IsValid()) {
            prototype->SetType(type);
            ApplyAncestorTexts(prototype.Get(), type->mParent, 0);
            result = text.IsEmpty() ? int32(kArchiveOk) : mHooks->ParseTypeText(*this, type, text, prototype.Get());
        }
        if (result != kArchiveOk && result != kArchiveWarnings) {
            type->mState |= ObjectType::kStateFailed;
            type->mOptions &= uint8(~ObjectType::kOptionBuilding);
            lock.Leave();
            ApplyDeferredPropertyData();
            prototype.Reset();
        } else {
            type->mPropertyData.Clear();
            type->mPropertyData.Reserve(4096);
            ByteArrayWriter writer;
            writer.mIndexedTypes = 1;
            writer.Begin(type->mPropertyData);
            SerializeInTypeContext(prototype, writer);
            writer.End();
            PropertyDataArray compact(type->mPropertyData);  // copies allocate exactly the size
            type->mPropertyData.Swap(compact);
            if (mTrackUsage && !(type->mOptions & ObjectType::kOptionUnused) && !IsStripped())
                mHooks->CollectTypeDependencies(type, prototype.Get());
            lock.Leave();
            type->mOptions &= uint8(~ObjectType::kOptionBuilding);
            ApplyDeferredPropertyData();
            prototype.Reset();
        }
    }
    ApplyDeferredPropertyData();
    DropLogCapture();
}

void ObjectTypeRegistry::SerializeInTypeContext(const SmartPtr<Object>& handle, Archive& archive) {
    Object* object = handle.Get();
    if (!object) return;
    ObjectType* type = object->GetType();
    RegistryLockScope scope(type, type ? type->GetScope() : Symbol());
    SerializeObject(object, archive, true);
}

void ObjectTypeRegistry::CreateInstance(SmartPtr<Object>& out, ObjectType* type, MemHeap* heap,
                                        const PropertyDataArray* propertyData) {
    out.Reset();
    if (!type || type->IsFailed()) return;
    if (!type->IsBuilt()) BuildType(type);
    if (!type->IsBuilt() || type->IsFailed()) return;
    type->Create(out, heap);
    if (!out.IsValid()) return;
    ApplyPropertyData(type, out, propertyData);
    ++type->mInstanceCount;
    mInstances.PushBack(InstanceEntry{WeakPtr<Object>(out), type});
    out->mSpare |= Object::kSpareNumbered;
    NoteInstanceName(*out);
}

SmartPtr<Object> ObjectTypeRegistry::CreateInstance(const String& path, MemHeap* heap) {
    SmartPtr<Object> out;
    CreateInstance(out, FindType(path), heap);
    return out;
}

void ObjectTypeRegistry::ApplyPropertyData(ObjectType* type, const SmartPtr<Object>& handle,
                                           const PropertyDataArray* propertyData) {
    Object* object = handle.Get();
    if (!object || !type) return;
    if (!type->IsBuilt()) BuildType(type);
    object->SetType(type);
    if (type->mOptions & ObjectType::kOptionBuilding) {
        for (const SmartPtr<Object>& queued : mDeferred)
            if (queued.GetNode() == handle.GetNode()) return;
        mDeferred.PushBack(handle);
        return;
    }
    if (!AppliesPropertyData()) return;
    const PropertyDataArray& data = propertyData ? *propertyData : type->GetPropertyData();
    if (!data.IsEmpty()) {
        ByteArrayReader reader;
        reader.mIndexedTypes = 1;
        reader.SetBuffer(data);
        SerializeObject(object, reader, true);
    }
    object->mFlags[1] = 1;
    object->OnPropertiesLoaded();
}

bool ObjectTypeRegistry::AppliesPropertyData() { return GetExitCode() != 2; }

void ObjectTypeRegistry::ApplyDeferredPropertyData() {
    for (size_t i = 0; i < mDeferred.Size();) {
        SmartPtr<Object> handle = mDeferred[i];
        Object* object = handle.Get();
        if (!object) {
            mDeferred.Erase(mDeferred.begin() + i);
            continue;
        }
        ObjectType* type = object->GetType();
        if (type && (type->mOptions & ObjectType::kOptionBuilding)) {
            ++i;
            continue;
        }
        mDeferred.Erase(mDeferred.begin() + i);
        ApplyPropertyData(type, handle, nullptr);
    }
}

// ---- instances ----------------------------------------------------------------------------------------

WeakPtr<Object> ObjectTypeRegistry::GetInstance(uint32 index) const {
    return index < mInstances.Size() ? mInstances[index].mHandle : WeakPtr<Object>();
}

void ObjectTypeRegistry::NotifyInstances(ObjectType* type) {
    // Callbacks may create instances; walk by index over the entries present now.
    const size_t count = mInstances.Size();
    for (size_t i = 0; i < count && i < mInstances.Size(); ++i) {
        WeakPtr<Object> handle = mInstances[i].mHandle;
        if (Object* object = handle.Get()) object->OnResourceChanged(type);
    }
}

void ObjectTypeRegistry::CompactInstances(bool releaseFlyweights) {
    auto popDeadTail = [this]() {
        while (!mInstances.IsEmpty() && !mInstances.Back().mHandle.IsValid()) {
            if (ObjectType* t = mInstances.Back().mType) --t->mInstanceCount;
            mInstances.PopBack();
        }
    };
    popDeadTail();
    for (size_t i = 0; i < mInstances.Size(); ++i) {
        if (mInstances[i].mHandle.IsValid()) continue;
        if (ObjectType* t = mInstances[i].mType) --t->mInstanceCount;
        mInstances[i] = mInstances.Back();
        mInstances.PopBack();
        popDeadTail();
    }
    if (!releaseFlyweights) return;
    for (ObjectType* type : mTypes) {
        const uint8 s = type->mState;
        if (!(s & ObjectType::kStateBuilt) || (s & (ObjectType::kStateFailed | ObjectType::kStateClass |
                                                    ObjectType::kStateAbstract)))
            continue;
        if (!(type->mTypeFlags & ObjectType::kFlagFlyweight) || (type->mTypeFlags & ObjectType::kFlagHasDerived) ||
            type->mInstanceCount > 0)
            continue;
        type->mPropertyData.Clear();
        type->mState &= uint8(~(ObjectType::kStateBuilt | ObjectType::kStateFromPackage));
    }
}

void ObjectTypeRegistry::ReportInstanceCounts(bool verbose) {
    CompactInstances(false);
    std::vector<std::pair<uint32, ObjectType*>> used;
    uint32 instances = 0;
    for (ObjectType* type : mTypes) {
        if (type->mInstanceCount <= 0) continue;
        used.emplace_back(uint32(type->mInstanceCount), type);
        instances += uint32(type->mInstanceCount);
    }
    std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    gLogSys.Print(kLogInfo, "Types: %u registered, %u with instances; %u live instance(s)", uint32(mTypes.Size()),
                  uint32(used.size()), instances);
    const size_t shown = verbose ? used.size() : std::min<size_t>(used.size(), 10);
    for (size_t i = 0; i < shown; ++i)
        gLogSys.Print(kLogInfo, "  %s: %u", used[i].second->GetPath().CStr(), used[i].first);
}

void ObjectTypeRegistry::NoteInstanceName(const Object& object) {
    if (!(object.mSpare & Object::kSpareNumbered) || object.GetInstanceId() < 0 || !object.GetType()) return;
    Impl& impl = Get().GetImpl();
    const PairKey key{object.GetScope().c_str(), object.GetType()->mName.c_str()};
    std::lock_guard<std::mutex> guard(impl.mNumbersLock);
    NumberSlot& slot = impl.mNumbers[key];
    if (object.GetInstanceId() >= slot.max) {
        slot.max = object.GetInstanceId();
        slot.holder = object.GetSelf();
    }
}

int32 ObjectTypeRegistry::HighestLiveInstanceId(Symbol scope, Symbol className) {
    Impl& impl = GetImpl();
    const PairKey key{scope.c_str(), className.c_str()};
    std::lock_guard<std::mutex> guard(impl.mNumbersLock);
    auto it = impl.mNumbers.find(key);
    if (it == impl.mNumbers.end()) return -1;
    NumberSlot& slot = it->second;
    const Object* holder = slot.holder.Get();
    if (holder && holder->GetScope() == scope && holder->GetType() && holder->GetType()->mName == className &&
        holder->GetInstanceId() == slot.max)
        return slot.max;
    // The holder went or was renamed: look again (once per such change).
    slot.max = -1;
    slot.holder.Reset();
    for (const InstanceEntry& entry : mInstances) {
        Object* object = entry.mHandle.Get();
        if (!object || object->GetScope() != scope || !object->GetType() || object->GetType()->mName != className)
            continue;
        if (object->GetInstanceId() > slot.max) {
            slot.max = object->GetInstanceId();
            slot.holder = object->GetSelf();
        }
    }
    const int32 highest = slot.max;
    if (highest < 0) impl.mNumbers.erase(it);  // slot goes with it
    return highest < 0 ? -1 : highest;
}

int32 ObjectTypeRegistry::AllocateInstanceId(Symbol scope, Symbol className, bool reserve, bool useCounter) {
    const bool counter = useCounter && !IsPrefabScope(scope);
    const PairKey key{scope.c_str(), className.c_str()};
    int32 n = 0;
    if (counter) {
        auto it = GetImpl().mInstanceCounters.find(key);
        if (it != GetImpl().mInstanceCounters.end()) n = it->second;
    }
    const int32 highest = HighestLiveInstanceId(scope, className);
    if (highest + 1 > n) n = highest + 1;
    while (GetImpl().mReservedIds.count(TripleKey{key.scope, key.name, n})) ++n;
    if (reserve) GetImpl().mReservedIds.insert(TripleKey{key.scope, key.name, n});
    if (counter) GetImpl().mInstanceCounters[key] = n + 1;
    return n;
}

void ObjectTypeRegistry::AssignInstanceId(Object* object, bool useCounter) {
    if (!object) return;
    object->SetInstanceId(-1);
    ObjectType* type = object->GetType();
    object->SetInstanceId(AllocateInstanceId(object->GetScope(), type ? type->mName : Symbol(), false, useCounter));
}

void ObjectTypeRegistry::ReleaseInstanceId(const Object* object) {
    if (!object || !mImpl) return;
    ObjectType* type = object->GetType();
    mImpl->mReservedIds.erase(
        TripleKey{object->GetScope().c_str(), (type ? type->mName : Symbol()).c_str(), object->GetInstanceId()});
}

void ObjectTypeRegistry::ClearInstanceCounters() {
    if (mImpl) mImpl->mInstanceCounters.clear();
}

int32 ObjectTypeRegistry::AllocateInstanceIdFor(const ScopedPath& classPath, Symbol scope, bool reserve) {
    if (!scope.IsEmpty()) FindPackage(classPath.mScope.IsEmpty() ? GetRootScope() : classPath.mScope);
    return AllocateInstanceId(scope, classPath.mName, reserve, true);
}

bool ObjectTypeRegistry::IsInstanceIdReserved(Symbol scope, Symbol className, int32 number) const {
    return mImpl && mImpl->mReservedIds.count(TripleKey{scope.c_str(), className.c_str(), number}) != 0;
}

int32 ObjectTypeRegistry::GetInstanceCounter(Symbol scope, Symbol className) const {
    if (!mImpl) return 0;
    auto it = mImpl->mInstanceCounters.find(PairKey{scope.c_str(), className.c_str()});
    return it != mImpl->mInstanceCounters.end() ? it->second : 0;
}

// ---- life cycle -----------------------------------------------------------------------------------------

void ObjectTypeRegistry::ComputeClassDefaults() {
    HeapArray<ObjectType*, TypeMgrHeap> classes;
    for (const ClassEntry& entry : mClassIndex) {
        if (entry.mType->IsAbstract()) continue;
        ResolveType(entry.mType);
        if (entry.mType->IsFailed()) continue;
        classes.PushBack(entry.mType);
    }
    // Every class after its ancestors: by depth of the parent chain.
    auto depthOf = [](const ObjectType* t) {
        uint32 d = 0;
        for (; t && d < ObjectType::kMaxTypeDepth; t = t->mParent) ++d;
        return d;
    };
    std::stable_sort(classes.begin(), classes.end(),
                     [&](const ObjectType* a, const ObjectType* b) { return depthOf(a) < depthOf(b); });

    PropertyDataArray scratch;
    scratch.Reserve(4096);
    for (ObjectType* cls : classes) {
        SmartPtr<Object> instance;
        cls->Create(instance, &gHeapTypeMgr);
        if (!instance.IsValid()) continue;
        instance->RegisterPorts();
        ByteArrayWriter writer;
        writer.mIndexedTypes = 1;
        writer.Begin(scratch);
        SerializeObject(instance.Get(), writer, true);
        writer.End();
        const PropertyDataArray* inherited = cls->mParent ? &cls->mParent->GetClassPropertyData() : nullptr;
        const bool same = inherited && inherited->Size() == scratch.Size() &&
                          (scratch.IsEmpty() || std::memcmp(inherited->Data(), scratch.Data(), scratch.Size()) == 0);
        if (!same) cls->SetClassPropertyData(scratch);
        instance.Reset();
    }
}

void ObjectTypeRegistry::Init() {
    if (mInitialised) return;
    RegistryLock::Get().Create();
    for (const ClassEntry& entry : mClassIndex) {
        ObjectType* cls = entry.mType;
        if (cls->mPackage) continue;
        Package* package = CreatePackage(String(), Symbol(cls->mDeclaredScope));
        if (!package) continue;
        if (package->AddType(cls))
            cls->mPackage = package;
        else
            gLogTypes.Print(kLogError, "Package %s already holds a type %s", package->mScope.c_str(), cls->mName.c_str());
    }
    ComputeClassDefaults();
    mHooks->LoadTypeDatabase(*this);
    ResolveAllTypes();
    mDependencies = mHooks->CreateDependencyDatabase(*this);
    mInitialised = true;
}

void ObjectTypeRegistry::Flush(int32 mode) { mHooks->Flush(*this, mode); }

void ObjectTypeRegistry::Shutdown() {
    RegistryLock::Get().Destroy();
    if (mDependencies) mHooks->DestroyDependencyDatabase(mDependencies);
    mDependencies = nullptr;
    // The static class descriptors outlive the registry's tables: take them
    // back to their registration state so that a later Init starts over.
    for (ObjectType* type : mTypes) {
        if (!type->IsClass()) continue;
        type->mIndex = -1;
        type->mPackage = nullptr;
        type->mInstanceCount = 0;
        type->mState &= uint8(~(ObjectType::kStateResolved | ObjectType::kStateBuilt | ObjectType::kStateFailed |
                                ObjectType::kStateFromPackage));
        type->mOptions &= uint8(~ObjectType::kOptionBuilding);
        type->mTypeFlags &= uint16(~ObjectType::kFlagHasDerived);
        type->mPropertyData.Clear();
        type->SetClassPropertyData(PropertyDataArray());
    }
    for (ObjectType* type : mTypes)
        if (!type->IsClass()) type->mIndex = -1;
    mTypes.Clear();
    mClassIndex.Clear();
    mInstances.Clear();
    mDeferred.Clear();
    mPackages.Clear();
    mPackageList.Clear();
    if (mImpl) {
        mImpl->mInstanceCounters.clear();
        mImpl->mReservedIds.clear();
        std::lock_guard<std::mutex> guard(mImpl->mNumbersLock);
        mImpl->mNumbers.clear();
    }
    mAllResolved = 0;
    mInitialised = false;
}

// ---- front end -----------------------------------------------------------------------------------------------

bool Registry::Create(SmartPtr<Object>& out, ObjectType* type, MemHeap* heap) {
    ObjectTypeRegistry::Get().CreateInstance(out, type, heap);
    return out.IsValid();
}

SmartPtr<Object> Registry::Create(const String& path, MemHeap* heap) {
    return ObjectTypeRegistry::Get().CreateInstance(path, heap);
}
