#pragma once
// ObjectType: the descriptor of a registered class or of a named instance.
//
// A registered class gets one static descriptor, made by its source file's
// static initialiser through the registering constructor (scope such as
// "/NE/Types/Engine/", class name, parent descriptor); the declaration macros
// of types/TypeDecl.h make it. A named instance is an ObjectType whose parent
// is a class (or another named instance) and which carries its own property
// text; its objects are instances of the nearest class with that text
// applied. The registry (types/ObjectTypeRegistry.h) files every type under
// its scope's package, resolves parents, builds types and creates instances.
//
// The kinds of record are told apart by the state bits:
//   plain type      no property storage (kStateStorage clear): its property
//                   text is always empty and its data is its parent's
//   named instance  kStateStorage: own property text and compiled data
//   registered class kStateStorage | kStateClass, plus kStateAbstract until
//                   a concrete class's descriptor (ClassType<T>) clears it
//
// Parent chains are walked with a depth bound (kMaxTypeDepth), so a chain
// that somehow loops ends the walk instead of hanging.
#include <new>

#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Archive;
class Object;
class Package;

// Compiled property data (the same declarations as types/ByteArrayArchive.h,
// repeated so that this header stays light).
NS_DECLARE_HEAP(gHeapPropertyData);
using PropertyDataArray = HeapArray<uint8, OnHeap<&gHeapPropertyData>>;

class ObjectType {
public:
    // mState bits.
    enum : uint8 {
        kStateStorage = 0x01,      // carries property text and data
        kStateClass = 0x02,        // registered class
        kStateAbstract = 0x04,     // no creation operation of its own
        kStateNotConcrete = 0x08,  // cleared by concrete-class descriptors
        kStateFromPackage = 0x10,  // text comes from a package
        kStateResolved = 0x20,
        kStateBuilt = 0x40,
        kStateFailed = 0x80,
    };
    // mOptions bits (owned by the registry).
    enum : uint8 {
        kOptionRuntime = 0x01,   // made by code at run time
        kOptionDetached = 0x02,  // its package was unloaded while instances lived
        kOptionBuilding = 0x04,  // its prototype is being parsed
        kOptionUnused = 0x08,    // not yet used (cleared on first use while tracking)
    };
    // mTypeFlags bits; the texts are those of package files.
    enum : uint16 {
        kFlagEditor = 0x0001,            // "+editor"
        kFlagDll = 0x0002,               // "+dll"
        kFlagPlaceable = 0x0008,         // "+placeable"
        kFlagFragile = 0x0010,           // "+fragile"
        kFlagVolatile = 0x0020,          // "+volatile"
        kFlagSaveInSaveGame = 0x0040,    // "+save"
        kFlagLazyLoader = 0x0080,        // "+lazy-loader"
        kFlagEphemeral = 0x0100,         // "+ephemeral"
        kFlagFlyweight = 0x0200,         // "+flyweight"
        kFlagCensored = 0x0400,          // "+censored"
        kFlagHasDerived = 0x0800,        // set by the registry; never inherited
        kFlagLocalizeOverride = 0x1000,  // "+Localize-Override"
    };
    // Replication modes (mReplication).
    enum : uint8 {
        kReplicationInherit = 0,
        kReplicationReplicated = 1,
        kReplicationAutonomous = 2,
        kReplicationServerOnly = 3,
        kReplicationClientOnly = 4,
    };

    static constexpr uint32 kMaxTypeDepth = 256;

    // Registering constructor of a class descriptor: the name is the text
    // after the last ':' of className; mState gets storage, class and
    // abstract (ClassType clears abstract). The scope text must live for the
    // whole run (a literal).
    ObjectType(const char* scopePath, const char* className, ObjectType* parent);
    // Named-instance record (with property storage).
    ObjectType(Symbol name, ObjectType* parent);
    // Plain record (no property storage).
    struct PlainTag {};
    ObjectType(PlainTag, Symbol name, ObjectType* parent);
    virtual ~ObjectType();

    ObjectType(const ObjectType&) = delete;
    ObjectType& operator=(const ObjectType&) = delete;

    // ---- virtual operations, in slot order ----
    // Creates an object of the type in the heap into out (null on failure or
    // for a type without a concrete class). The object's type is this type.
    void Create(SmartPtr<Object>& out, MemHeap* heap) { CreateAs(out, heap, this, 0); }
    // Constructs the class again on the object a handle holds (after the
    // object's destructor ran in place); the handle and its block stay.
    bool Construct(SmartPtr<Object>& held) { return ConstructAs(held, this, 0); }
    virtual String GetPropertyText() const;
    virtual void SetPropertyText(const String& text);
    virtual const PropertyDataArray& GetPropertyData() const;
    virtual const PropertyDataArray& GetClassPropertyData() const;
    virtual void SetClassPropertyData(const PropertyDataArray& data);
    virtual void SetEditorInfo(void* info);
    virtual void* GetEditorInfo() const;
    virtual uint32 GetInstanceSize() const;
    virtual bool GetClassMark() const;
    virtual void SetClassMark();

    // ---- queries ----
    Symbol GetName() const { return mName; }
    // The nearest class's name (the type's own name for a class).
    const char* GetClassName() const;
    void GetClassName(Symbol& out) const;
    ObjectType* GetParent() const { return mParent; }
    void SetParent(ObjectType* parent) { mParent = parent; }
    Package* GetPackage() const { return mPackage; }
    int32 GetIndex() const { return mIndex; }

    // The scope of the package (empty without package).
    void GetScope(Symbol& out) const;
    Symbol GetScope() const;
    // {scope, name}.
    void GetScopedName(ScopedPath& out) const;
    ScopedPath GetScopedName() const;
    // The scope text shown in paths: the package's scope, else the scope
    // declared at registration, else "".
    const char* GetScopePath() const;
    // Scope path followed by the name into buffer (cut to fit, always
    // terminated when size > 0); returns the untruncated length.
    uint32 FormatPath(char* buffer, uint32 size) const;
    String GetPath() const;

    bool IsClass() const { return (mState & kStateClass) != 0; }
    bool IsAbstract() const { return (mState & kStateAbstract) != 0; }
    bool HasStorage() const { return (mState & kStateStorage) != 0; }
    bool IsResolved() const { return (mState & kStateResolved) != 0; }
    bool IsBuilt() const { return (mState & kStateBuilt) != 0; }
    bool IsFailed() const { return (mState & kStateFailed) != 0; }
    bool IsNamed() const { return !IsClass(); }

    // True when this type is type or derives from it; false for null.
    bool IsA(const ObjectType* type) const;
    // 1 for this type itself, 2 for its parent...; 0 when not an ancestor.
    uint32 GetAncestorDistance(const ObjectType* type) const;
    // The nearest class: this type when it is a class or marked abstract or
    // failed; else the nearest registered-class ancestor; else this type.
    ObjectType* GetClass() const;

    // For a registered class: the name with a blank before every upper-case
    // letter but the first, all lower-cased ("ResourceBase" -> "resource
    // base"); other types: the name unchanged.
    void GetDisplayName(String& out) const;
    String GetDisplayName() const;

    // The "Type Flags" group: the nine editable flags and the help page.
    void SerializeTypeFlags(Archive& archive);

    // ---- members (public for the registry, the package files and the type
    // database, which own most of them) ----
    Symbol mName;
    Package* mPackage;
    ObjectType* mParent;
    int32 mIndex;
    int32 mInstanceCount;
    uint8 mState;
    uint8 mOptions;
    uint8 mReplication : 3;
    uint16 mTypeFlags;
    uint16 mClearedFlags;
    Symbol mBaseScope;
    Symbol mBaseName;
    Symbol mHelpPage;
    String mBuildText;

    // Storage (named instances and classes).
    PropertyDataArray mPropertyData;
    String mPropertyText;

    // Registered classes.
    const char* mDeclaredScope;
    void* mEditorInfo;
    bool mClassMark;

    // Next descriptor made by a registering constructor (process-wide list,
    // newest first), so that every declared class can be found.
    ObjectType* mNextDeclared;
    static ObjectType* GetDeclaredTypes();

    // Creation through the parent chain; requested is the type the object
    // gets. Concrete-class descriptors override.
    virtual void CreateAs(SmartPtr<Object>& out, MemHeap* heap, ObjectType* requested, uint32 depth);
    virtual bool ConstructAs(SmartPtr<Object>& held, ObjectType* requested, uint32 depth);

protected:
    // Stores the type into the object before it is constructed and gives the
    // object its self handle; used by ClassType<T>.
    static void BeginConstruction(ObjectType* type);
    static void FinishCreate(SmartPtr<Object>& out, Object* object);
    static void* AllocateInstance(MemHeap* heap, size_t size);
    static void FreeInstance(void* memory);
};

// The descriptor of a concrete class T: creates and constructs T objects and
// keeps the class's default property data.
template <class T>
class ClassType : public ObjectType {
public:
    ClassType(const char* scopePath, const char* className, ObjectType* parent)
        : ObjectType(scopePath, className, parent) {
        mState &= uint8(~(kStateAbstract | kStateNotConcrete));
    }

    const PropertyDataArray& GetClassPropertyData() const override {
        if (!mClassPropertyData.IsEmpty() || !mParent) return mClassPropertyData;
        return mParent->GetClassPropertyData();
    }
    // Empty data gives the storage back (the class then answers its parent's).
    void SetClassPropertyData(const PropertyDataArray& data) override {
        if (data.IsEmpty())
            mClassPropertyData.Clear();
        else
            mClassPropertyData = data;
    }
    uint32 GetInstanceSize() const override { return uint32(sizeof(T)); }

    void CreateAs(SmartPtr<Object>& out, MemHeap* heap, ObjectType* requested, uint32) override {
        void* memory = AllocateInstance(heap, sizeof(T) < 16 ? 16 : sizeof(T));
        if (!memory) {
            out.Reset();
            return;
        }
        BeginConstruction(requested);
        T* object = ::new (memory) T();
        FinishCreate(out, object);
    }
    bool ConstructAs(SmartPtr<Object>& held, ObjectType* requested, uint32) override {
        Object* object = held.Get();
        if (!object) return false;
        BeginConstruction(requested);
        ::new (static_cast<void*>(object)) T();
        FinishCreate(held, nullptr);
        return true;
    }

    PropertyDataArray mClassPropertyData;
};

// Walks a type and its ancestors, skipping detached ones.
struct TypeAncestorIterator {
    ObjectType* mType = nullptr;
    Symbol mName;
    Package* mPackage = nullptr;

    // With a start type selects it; with null moves to the nearest ancestor
    // of the current type that is not detached. False when there is none.
    bool Next(ObjectType* start);
};
