#pragma once
// Object: the root of every registered class (game entities, resources,
// settings containers, configuration objects, commands, managers).
//
// An object knows the ObjectType it was created from (decided before its
// constructor runs), holds a weak handle to its own control block, lives in a
// scope (a path ending in "/") with a scope-unique instance number, from
// which its full name is made: an instance 12 of the type Crate in the scope
// /Levels/Dock/ is /Levels/Dock/Crate12. mRole is the replication role the
// region manager assigns (1, 3 and 5 master side; 2, 4 and 6 replica side; 6
// also marks the one world shared by client and server).
//
// Objects are created through their type (ObjectType::Create, or
// ObjectTypeRegistry::CreateInstance / Registry::Create, which also apply the
// type's property data), never directly by client code. Declaring a class:
// NS_DECLARE_CLASS in the class body and NS_IMPLEMENT_CLASS in its source file
// (types/TypeDecl.h).
//
// Lifetime: objects live behind SmartPtr handles. Their memory comes from the
// engine allocator (class operator new below, or the type's create
// operation), and the last strong release runs the virtual destructor and
// frees the memory with MemFree, no heap named. NewObject creates an object
// outside the registry (tests, internal helpers), wraps it in a handle and
// sets its self handle.
#include <new>
#include <utility>

#include "Base/Array.h"
#include "Base/NamedHandle.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/ChangeTracker.h"

class Archive;
class ObjectType;

class Object {
public:
    Object();
    // Copies the type, the applying type, the scope, the instance number, the
    // role, the four flags, the reference count, the changed word, the
    // requested kind and the spare byte; the self handle refers to the same
    // control block as the source's. Both change trackers start changed and
    // without owner.
    Object(const Object& other);
    Object& operator=(const Object&) = delete;

    // ---- virtual operations, in slot order ----
    virtual ~Object();                                           // 0
    virtual void RegisterPorts();                                // 1
    virtual void OnAddedToRegion();                              // 2
    virtual void OnRegistered();                                 // 3
    virtual void StartMaster();                                  // 4
    virtual void StartReplica();                                 // 5
    virtual void OnRemoving();                                   // 6
    virtual void OnDestroying();                                 // 7
    virtual void OnRemovedFromRegion();                          // 8
    virtual void GetAssetName(Symbol& out) const;                // 9  the empty Symbol
    virtual void* GetLoadInfo(bool& ready);                      // 10 ready = true, null
    virtual bool HasPortConnections() const;                     // 11 false
    // Every class overrides it and calls its parent's first. Object's: the
    // instance number ("mInstance"), only when the archive is not inside a
    // block of another object.
    virtual void SerializeProperties(Archive& archive);          // 12
    // The instance number (level 4, tracked) and the scope (tracked).
    virtual void Replicate(Archive& archive);                    // 13
    virtual void SerializeState(Archive& archive, bool changedOnly);  // 14
    virtual void OnResourceChanged(ObjectType* type);            // 15
    virtual void OnResourcesChanged(const void* list);           // 16
    virtual void OnPropertiesLoaded();                           // 17
    virtual void OnPropertiesChanged(int32 reason);              // 18
    // The replication mode of the object's type (0 none ... 4 client-only).
    virtual int32 GetReplicationRole() const;                    // 19
    virtual const char* GetReplicationRoleSource() const;        // 20 "By Type"
    virtual float ScaleFloat(float value, int32 kind) const;     // 21 value
    virtual void RequestResources(int32 kind);                   // 22
    // The replication priority an object gains over elapsed seconds when
    // seen from viewer (may be null); ScaleFloat(elapsed, 0) unless a class
    // weighs nearness to the viewer.
    virtual float ScaleReplicationPriority(float elapsed, const Object* viewer) const;  // 23
    // ---- level recording (cooking a level creates each object once) ----
    // Whether the object is replaced by another class in game (false), and
    // that class (null; none is set true when there is no alias).
    virtual bool IsAliased() const;                                     // 24
    virtual ObjectType* GetAliasType(bool& none) const;                 // 25
    // The tool-computed properties (none here); all of them with writeAll.
    virtual void SerializeBakedProperties(Archive& archive, bool writeAll);  // 26
    // Types the object needs loaded beyond those its properties name (none
    // here); appended to out.
    virtual void GatherExtraDependencies(Array<ObjectType*>& out) const;     // 27
    // Told once the object was recorded in a level (its full name).
    virtual void OnAddedToLevel(const String& levelName);               // 28

    // Object memory comes from the engine allocator ("Base" heap, counted on
    // "Internal", which is where handle releases take it off again).
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t alignment);
    static void operator delete(void* block);
    static void operator delete(void* block, std::align_val_t alignment);
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*, void*) {}

    // The descriptor of Object itself ("/NE/Types/Base/Object"); reference
    // operators pass it as the "any object" required type.
    static ObjectType* GetTypeDesc();

    ObjectType* GetType() const { return mType; }
    void SetType(ObjectType* type) { mType = type; }
    ObjectType* GetApplyingType() const { return mApplyingType; }
    ObjectType* SetApplyingType(ObjectType* type) { return mApplyingType = type; }

    // A new weak handle to this object (the null handle before the object has
    // been given to a strong handle).
    WeakPtr<Object> GetSelf() const { return mSelf; }
    SmartPtrNode* GetSelfNode() const { return mSelf.GetNode(); }
    // Points the self handle at the control block of the strong handle that
    // owns this object.
    void SetSelf(SmartPtrNode* node) { mSelf = WeakPtr<Object>(node); }
    void SetSelfHandle(const SmartPtr<Object>& handle) { mSelf = handle; }

    Symbol GetScope() const { return mScope; }
    // Stores the scope when it differs and marks its tracker changed.
    void SetScope(Symbol scope);
    int32 GetInstanceId() const { return mInstance; }
    // Stores the number when it differs and marks its tracker changed.
    void SetInstanceId(int32 instance);

    // {scope, name of the type, instance number}; the full name is its text.
    ScopedName GetScopedName() const;
    String GetFullName() const;

    // True when object's type is type or derives from it; false for a null
    // object or type.
    static bool IsA(const Object* object, const ObjectType* type);
    bool IsA(const ObjectType* type) const { return IsA(this, type); }
    // This object when it IsA type, else null.
    Object* Cast(const ObjectType* type) { return IsA(type) ? this : nullptr; }
    const Object* Cast(const ObjectType* type) const { return IsA(type) ? this : nullptr; }

    // The type the next Object constructed on this thread takes (consumed by
    // that constructor); null gives Object's own type.
    static void SetConstructionType(ObjectType* type);

    // Process-wide counts of SerializeProperties and Replicate runs of Object.
    static uint64 GetSerializedCount();
    static uint64 GetReplicatedCount();

    // ---- members ----
protected:
    ObjectType* mType;
    ObjectType* mApplyingType;
    WeakPtr<Object> mSelf;
    Symbol mScope;

public:
    ChangeTracker mScopeTracker;
    int32 mInstance;
    ChangeTracker mInstanceTracker;
    int32 mRole;
    // Four flags: the second is set by the registry once the type's property
    // data has been applied to a new instance; the others belong to the
    // subclasses and the world framework (the third: not told of removal).
    uint8 mFlags[4];
    uint32 mNamedRefCount;  // named references met by the last load
    uint16 mDirty;          // changed word of the replication system
    uint8 mRequestedKind;   // kind asked for when added to a region
    uint8 mSpare;           // bit kSpareNumbered: made (and numbered) by the registry
    static constexpr uint8 kSpareNumbered = 0x01;
};

// Casts an object to T when it is of T's registered type.
template <class T>
T* ObjectCast(Object* object) {
    return object && object->IsA(T::GetTypeDesc()) ? static_cast<T*>(object) : nullptr;
}
template <class T>
const T* ObjectCast(const Object* object) {
    return object && object->IsA(T::GetTypeDesc()) ? static_cast<const T*>(object) : nullptr;
}

// Whole-object (de)serialisation used by every archive user: under the
// registry lock (with lock set) for the object's applying or own type, sets
// the archive's scope to the object's (or "/"), opens the group of the
// object's class (level 2), runs SerializeProperties, closes the group and
// keeps the archive's count of named references in mNamedRefCount.
void SerializeObject(Object* object, Archive& archive, bool lock);
// Replicate between RegistryLock Enter (type, package scope) and Leave.
void ReplicateObject(Archive& archive, Object* object);

// The by-name reference {weak handle, scope, name, index} of an object; a
// null handle gives empty names and index -1.
NamedHandle MakeNamedHandle(const SmartPtr<Object>& handle);

// Creates a T (an Object) of the given type descriptor (null: T's constructor
// chain decides, Object's own type by default), hands it to a new strong
// handle and points its self handle at that handle's node. No property data
// is applied (use the registry for that).
template <class T, class... Args>
SmartPtr<T> NewObject(ObjectType* type, Args&&... args) {
    Object::SetConstructionType(type);
    T* object = new T(std::forward<Args>(args)...);
    SmartPtr<T> handle(object);
    static_cast<Object*>(object)->SetSelf(handle.GetNode());
    return handle;
}

// A file path that is deleted when the holder goes, while purging of
// temporary files is enabled (the "Engine.PurgeTempFiles" setting installs
// its query with SetTempFilePurgeQuery). With purging off the holder keeps an
// empty path and deletes nothing. Read-only files are never deleted.
class TempFile {
public:
    explicit TempFile(const String& path);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const String& GetPath() const { return mPath; }

    using PurgeQuery = bool (*)();
    static void SetPurgeQuery(PurgeQuery query);  // null: purging off

private:
    String mPath;
};
