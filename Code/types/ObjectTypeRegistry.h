#pragma once
// ObjectTypeRegistry: the single process-wide catalogue of every ObjectType:
// the registered classes that the modules declare at start-up and the named
// instances that come from package files, from the type database of the
// content cache, or that code creates at run time. Every type path
// ("/NE/Types/Base/Object", "/Configs/NE.cfg/Windows_Config") is resolved
// here, objects are created here, every package (one scope path and its file)
// lives here. It keeps a weak list of the instances it created and the
// per-scope counters that number new instances. It works under RegistryLock,
// on the main thread.
//
// Paths: a type path is a scope (ending in "/") followed by a name. Paths
// that end in "/", hold "//", ":" or "\", or a "." or ".." element are
// refused (null from every lookup, an error in the log): names read from
// files never reach outside the resource root through the registry.
//
// Package files, the type database, the building of types from property text
// and the dependency database are provided through RegistryHooks; without
// hooks packages start empty, no database is read, property texts are not
// parsed (a type builds from its class defaults) and nothing is reported.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/ObjectType.h"
#include "types/Package.h"

class Archive;
class Object;
struct TypeList;
struct MemHeap;
extern MemHeap gHeapBase;

class ObjectTypeRegistry;

// The registry's seams to the package files, the type database, the type
// text parser and the dependency database. Every operation does nothing by
// default.
class RegistryHooks {
public:
    virtual ~RegistryHooks();
    // Reads the package's file (types, texts, flags) into the registry.
    virtual void LoadPackage(ObjectTypeRegistry& registry, Package& package);
    // True when the file of an engine path exists (the default asks the file
    // system below the root folder).
    virtual bool FileExists(const String& enginePath);
    // Reads the type database of the content cache.
    virtual void LoadTypeDatabase(ObjectTypeRegistry& registry);
    // Parses a property text into an object under the registry lock of the
    // type; returns the reader's error state (0 none, 4 warnings only:
    // success; anything else: failure). Default: 0, the text is not applied.
    virtual int32 ParseTypeText(ObjectTypeRegistry& registry, ObjectType* type, const String& text, Object* object);
    // The dependency database: made by Init, destroyed by Shutdown.
    virtual void* CreateDependencyDatabase(ObjectTypeRegistry& registry);
    virtual void DestroyDependencyDatabase(void* database);
    // The type derives from its parent (by scoped names).
    virtual void ReportDerivation(ObjectType* type);
    // The type references found in a built type's prototype.
    virtual void CollectTypeDependencies(ObjectType* type, Object* prototype);
    // The type's "Mesh" entry changed from oldMesh to newMesh (the values as
    // written): the old mesh becomes the new one in the type's strong and
    // weak dependency sets.
    virtual void ReplaceMeshDependency(ObjectType* type, const String& oldMesh, const String& newMesh);
    // Saves modified packages (mode as ObjectTypeRegistry::Flush).
    virtual void Flush(ObjectTypeRegistry& registry, int32 mode);
    // Reads the package file at readPath (decoded when scrambled) into the
    // package, refusing a file it cannot take. Default: nothing is read.
    virtual void ReadPackageFile(ObjectTypeRegistry& registry, Package& package, const String& readPath);
    // The type leaves its package: its node leaves the dependency database.
    // Default: there is no database.
    virtual void RemoveTypeDependencies(ObjectTypeRegistry& registry, ObjectType* type);
};

class ObjectTypeRegistry {
public:
    static constexpr const char* kPackageFileName = "!index.npkg";

    struct InstanceEntry {
        WeakPtr<Object> mHandle;
        ObjectType* mType;
        using IsRelocatable = void;
    };

    ObjectTypeRegistry();
    ~ObjectTypeRegistry();
    ObjectTypeRegistry(const ObjectTypeRegistry&) = delete;
    ObjectTypeRegistry& operator=(const ObjectTypeRegistry&) = delete;

    // The process-wide registry (constructed on first call). Installs the
    // archive services (type lookups, default scope, instance creation).
    static ObjectTypeRegistry& Get();

    // Replaces the hooks (null: the do-nothing hooks). Not owned.
    void SetHooks(RegistryHooks* hooks);
    RegistryHooks& GetHooks() { return *mHooks; }

    // ---- registration and lookup ----
    // Gives the type the next index and enters a class into the class index.
    // False (and nothing changed) for null or an already registered type.
    bool RegisterType(ObjectType* type);
    // Registers every entry of list.Types in order; returns the number of
    // types registered.
    uint32 RegisterTypes(const TypeList& list);
    // Once the script manager is up: for each script binding, the finder's
    // answer for the type's class name becomes the type's editor information.
    void ApplyScriptBindings(const TypeList& list);
    uint32 GetTypeCount() const { return uint32(mTypes.Size()); }
    // Resolves and returns the type at an index; null at or beyond the count.
    ObjectType* GetTypeByIndex(int32 index);

    // Splits a path into scope (with its final "/") and name. A path without
    // "/" is all name in the current scope; a relative path gets the current
    // scope in front. False for a refused path.
    bool SplitTypePath(const String& path, Symbol& scope, Symbol& name) const;
    // Null when nothing is registered, the path is refused or has no name.
    ObjectType* FindType(const String& path);
    // An empty scope means "/". Finds (or loads) the package and the name in
    // it, resolves the type found.
    ObjectType* FindTypeInScope(const ScopedPath& path);
    // The name in the package, then in its parent scope's package, up to (not
    // including) the root unless the walk starts there.
    ObjectType* FindTypeInPackageChain(Package* package, Symbol name);
    // The first registered class of that name, or null.
    ObjectType* FindClass(Symbol name) const;
    // The package of a scope: known, or created when the installation is
    // stripped, the scope is a configuration scope, or its file exists.
    Package* FindPackage(Symbol scope);
    // The package of the scope, created (and its file loaded) when missing;
    // null for a refused scope.
    Package* CreatePackage(const String& fileName, Symbol scope);
    Package* GetPackageByScope(Symbol scope) const;
    uint32 GetPackageCount() const { return uint32(mPackageList.Size()); }
    Package* GetPackageByIndex(uint32 index) const;

    // The scope of the package of the type on top of the registry lock; "/"
    // when none.
    Symbol GetCurrentScope() const;
    // The type on top of the registry lock and its nearest class.
    bool GetCurrentType(ObjectType*& type, ObjectType*& cls) const;

    // Links a type on first use (idempotent). A type whose base is missing,
    // is itself, forms a cycle or has failed ends resolved, built and failed.
    void ResolveType(ObjectType* type);
    void ResolveAllTypes();
    bool AreAllResolved() const { return mAllResolved != 0; }

    // The named type of the path, made (named-instance record in the
    // scope's package, parent = base) when missing. Null when the path is
    // refused or the base failed.
    ObjectType* FindOrCreateType(const String& path, ObjectType* base, uint16 flagsSet, uint16 flagsCleared, bool runTime);
    ObjectType* FindOrCreateTypeByName(const ScopedPath& path, ObjectType* base, uint16 flagsSet, uint16 flagsCleared,
                                       bool runTime);
    // A run-time type: "+editor", run-time bit set.
    ObjectType* CreateRuntimeType(const ScopedPath& path, ObjectType* base);
    // A named-instance record entered into a package as its file declares it
    // (base by scope and name, resolved on first use). The package loader's
    // way in. Null when the package already holds the name.
    ObjectType* CreateNamedType(Package* package, Symbol name, Symbol baseScope, Symbol baseName);

    // ---- marking ----
    void MarkTypeModified(ObjectType* type);
    void MarkTypeFailed(ObjectType* type);
    void MarkTypeDerived(ObjectType* type);
    void MarkTypesUsed();

    // ---- building and instances ----
    // Builds the type when it is not built (needs ResolveAllTypes first).
    void BuildType(ObjectType* type);
    // A new object of the type with the type's property data (or the given
    // data) applied; null for a failed, abstract or unbuildable type.
    void CreateInstance(SmartPtr<Object>& out, ObjectType* type, MemHeap* heap = &gHeapBase,
                        const PropertyDataArray* propertyData = nullptr);
    SmartPtr<Object> CreateInstance(const String& path, MemHeap* heap = &gHeapBase);
    void ApplyPropertyData(ObjectType* type, const SmartPtr<Object>& handle, const PropertyDataArray* propertyData);
    void ApplyDeferredPropertyData();
    // False once the run has ended through exit code 2 (a failed start, a
    // stop request): new instances then get no property data, so text
    // written from instances no longer shows what their types hold.
    static bool AppliesPropertyData();
    // SerializeObject of the object inside RegistryLock (its type, scope).
    void SerializeInTypeContext(const SmartPtr<Object>& handle, Archive& archive);

    uint32 GetInstanceCount() const { return uint32(mInstances.Size()); }
    // A weak handle to the object of an entry (null past the end).
    WeakPtr<Object> GetInstance(uint32 index) const;
    // Object::OnResourceChanged(type) on every live instance.
    void NotifyInstances(ObjectType* type);
    // Removes the entries of objects that are gone; with releaseFlyweights,
    // unused flyweight types give up their compiled data.
    void CompactInstances(bool releaseFlyweights);
    // The type and instance report (log only): the live instances by type,
    // the most used types first (every type with instances when verbose,
    // otherwise the first ten). Dead entries are dropped first.
    void ReportInstanceCounts(bool verbose = false);

    // The next free instance number of (scope, class name): the counter (not
    // in prefab scopes or without useCounter), raised above every live
    // instance's number, skipping reserved numbers.
    int32 AllocateInstanceId(Symbol scope, Symbol className, bool reserve, bool useCounter);
    void AssignInstanceId(Object* object, bool useCounter);
    void ReleaseInstanceId(const Object* object);
    void ClearInstanceCounters();
    int32 AllocateInstanceIdFor(const ScopedPath& classPath, Symbol scope, bool reserve);
    bool IsInstanceIdReserved(Symbol scope, Symbol className, int32 number) const;
    // The stored counter of the pair (0 when none).
    int32 GetInstanceCounter(Symbol scope, Symbol className) const;
    // Keeps the numbering current: Object calls it whenever an instance made
    // here changes its scope or number (so a number is found without looking
    // over every live instance).
    static void NoteInstanceName(const Object& object);

    // ---- type text (defined in types/TypeBuild.cpp) ----
    // Option words of type and object texts: the writer's layout in bits 0-2,
    // and the bits the registry reads itself.
    enum : uint32 {
        kTextWhole = 0x08000000,        // the whole text, no difference taken
        kTextWriterFlag = 0x10000000,   // the writer's subclass flag is set (object texts)
        kTextLayout = 0x20000000,       // a second text gives the layout of the difference
        kTextDefaults = 0x40000000,     // the text of a default instance (cached per type)
        kTextForPackage = 0x24000003,   // stored in packages and as a type's property text
        kTextForCompare = 0x48000003,   // compared when an edit reaches derived types
        kTextForConfig = 0x28000003,    // whole texts read by the configuration code
    };
    // Stores the text as the type's property text and builds it again; true
    // when the type is built afterwards.
    bool BuildTypeFromText(ObjectType* type, const String& text);
    // Parses a property text into an object (reader options, level 3) inside
    // the registry lock of the type; returns the reader's error state.
    int32 ParsePropertyText(ObjectType* type, const String& text, Object* object, uint32 options);
    // Destroys and constructs the object again in place (same handle), then
    // applies its type's property data.
    void ReconstructInstance(SmartPtr<Object>& handle);
    // The text of the object (a new default instance of type when empty).
    void WriteObjectText(SmartPtr<Object>& object, ObjectType* type, String& out, uint32 options);
    // The differential text of a type: what differs from its parent's defaults.
    void GetTypeText(ObjectType* type, String& out, uint32 options);
    // The text of an object: what differs from its type's defaults.
    void GetObjectText(const SmartPtr<Object>& handle, String& out, uint32 options);
    // Replaces the type's text through an instance and carries the change to
    // derived types and live instances; true when owned objects were created
    // or dropped by the parse.
    bool SetTypeText(ObjectType* type, const String& text, bool markPackage);
    // Puts one entry into the type's text; true when its "Mesh" changed.
    bool MergeTypeText(ObjectType* type, const String& patch);

    // ---- package files (types/ObjectTypeRegistryPackages.cpp) ----
    void LoadPackage(Package* package);
    void UnloadPackage(Package* package);
    bool SavePackage(Package* package);
    bool WritePackageFile(Package* package, const String& text);
    // mode 0: configuration packages only; 1: all without asking; else ask.
    // False when the user cancelled.
    bool SaveModifiedPackages(int32 mode);
    bool ReloadChangedPackages(const Array<ScopedPath>& files);
    void ReloadAndRefresh(const Array<ScopedPath>& files);
    // The scope of the package a system path belongs to ("/" outside the root).
    static void GetPackageScopeForFile(const String& path, Symbol& scope);
    bool ShouldSave(const String& enginePath, ObjectType* type);
    // The package file's system path ("" when it cannot be had safely).
    String GetPackageFilePath(const Package* package) const;
    // Where the package is read from: the file it is written to, except for
    // the configuration of an installed copy that has not written its own
    // yet, which reads the run folder's.
    String GetPackageReadPath(const Package* package, const String& writePath) const;

    // ---- life cycle ----
    // Lock, packages of the classes, class defaults, type database, all
    // types resolved, dependency database.
    void Init();
    bool IsInitialised() const { return mInitialised; }
    void Flush(int32 mode);
    void Shutdown();
    // After Shutdown, once nothing refers to named types or packages any more
    // (the resource manager and the content cache are down): destroys the
    // type and package records and the instance numbering, so that the
    // registry holds no memory. False (nothing done) while initialised. The
    // next use starts from empty stores.
    bool ReleaseStores();

    bool IsWritingTypeText() const { return mWritingTypeText != 0; }
    void SetWritingTypeText(bool writing) { mWritingTypeText = writing ? 1 : 0; }
    void DisableUsageTracking() { mTrackUsage = 0; }
    bool IsTrackingUsage() const { return mTrackUsage != 0; }
    bool IsTypeDatabaseDirty() const { return mTypeDatabaseDirty != 0; }
    void SetTypeDatabaseDirty(bool dirty) { mTypeDatabaseDirty = dirty ? 1 : 0; }
    void* GetDependencies() const { return mDependencies; }

    // True for a scope the registry accepts: "/" or "/A/B/" without "//",
    // ":", "\" and without "." or ".." elements.
    static bool IsSafeScope(const char* scope);
    static bool IsPrefabScopeText(const char* scope);

    // Members are public for the package files and the type database.
    struct ClassEntry {
        Symbol mName;
        ObjectType* mType;
    };
    struct PackageIndexEntry {
        Symbol mScope;
        Package* mPackage;
    };
    HeapArray<ClassEntry, TypeMgrHeap> mClassIndex;
    HeapArray<ObjectType*, TypeMgrHeap> mTypes;
    HeapArray<InstanceEntry, TypeMgrHeap> mInstances;
    HeapArray<PackageIndexEntry, TypeMgrHeap> mPackages;
    HeapArray<Package*, TypeMgrHeap> mPackageList;
    HeapArray<SmartPtr<Object>, TypeMgrHeap> mDeferred;
    uint8 mAllResolved = 0;
    uint8 mWritingTypeText = 0;
    uint8 mTrackUsage = 1;
    uint8 mPlatformMask[5] = {};
    uint8 mTypeDatabaseDirty = 0;
    uint64 mTypeDatabaseTime = 0;
    uint8 mSaveTypeDatabase = 1;
    void* mDependencies = nullptr;
    uint32 mPlainTypeCount = 0;
    uint32 mNamedTypeCount = 0;

private:
    struct Impl;
    ObjectType* NewTypeRecord(bool named, Symbol name, ObjectType* parent);
    Package* NewPackageRecord();
    void EnterPackage(Package* package);
    bool IsStripped() const;
    void ComputeClassDefaults();
    void BuildTypeNow(ObjectType* type);
    void ApplyAncestorTexts(Object* object, ObjectType* type, uint32 depth);
    bool InheritedEditorBit(const ObjectType* type) const;
    void WriteTypeEntry(String& out, ObjectType* type, const String& text);
    void WriteTypeHeader(String& out, ObjectType* type);
    bool WriteFlagLines(String& out, ObjectType* type);

    Impl& GetImpl();
    void DestroyImpl();
    // The highest number a live instance of (scope, class name) carries, -1
    // for none.
    int32 HighestLiveInstanceId(Symbol scope, Symbol className);

    Impl* mImpl;
    RegistryHooks* mHooks;
    bool mInitialised = false;
};

// Front end of instance creation: an object of the type in the heap (null
// for abstract or failed types). Use ObjectCast<T> on the result.
struct Registry {
    static bool Create(SmartPtr<Object>& out, ObjectType* type, MemHeap* heap = &gHeapBase);
    static SmartPtr<Object> Create(const String& path, MemHeap* heap = &gHeapBase);
};

// Sets the registry's writing-type-text flag (its serialisation mode) for the
// life of a scope and restores the previous value on every way out.
class TypeTextWritingScope {
public:
    TypeTextWritingScope() : mSaved(ObjectTypeRegistry::Get().IsWritingTypeText()) {
        ObjectTypeRegistry::Get().SetWritingTypeText(true);
    }
    ~TypeTextWritingScope() { ObjectTypeRegistry::Get().SetWritingTypeText(mSaved); }
    TypeTextWritingScope(const TypeTextWritingScope&) = delete;
    TypeTextWritingScope& operator=(const TypeTextWritingScope&) = delete;

private:
    bool mSaved;
};
