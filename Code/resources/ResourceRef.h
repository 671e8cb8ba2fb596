#pragma once
// Resource references: how objects refer to named resources.
//
// A resource is identified by its named type (a named instance of a resource
// class). The resource manager keeps one object per named type and counts,
// per named type, the live references to it. A reference holds two words:
//
//   mNode  the control block of the resource object, held by one WEAK count
//          (the shared null node for "no object"); never a strong count
//   mType  the named type (null for the null reference)
//
// A reference is live while its node still holds an object. A live reference
// holds exactly one count on its type in the manager (gResourceMgr AddRef /
// Release); a reference whose object is gone counts nothing and releases
// nothing. RenamedRes, TypeRes and InstanceRes share this representation and
// these operations; they differ only in how they are named and serialised.
//
// WeakRes names a resource by its type only and is never counted, so it does
// not keep the resource loaded.
//
// Main thread only (during loading under the registry lock); the counts are
// plain integers.
#include "Base/SmartPtr.h"
#include "Base/Types.h"

class Archive;
class Object;
class ObjectType;
class String;

class RenamedRes {
public:
    RenamedRes() noexcept;
    RenamedRes(const RenamedRes& other);
    RenamedRes& operator=(const RenamedRes& other);
    ~RenamedRes();

    // Back to the null reference (one Release when live).
    void Reset();
    // The type is set and the object exists.
    bool IsValid() const;
    bool IsLive() const { return mNode->mObject != nullptr; }

    ObjectType* GetType() const { return mType; }
    SmartPtrNode* GetNode() const { return mNode; }
    // The resource object, or null.
    Object* GetObject() const { return static_cast<Object*>(mNode->mObject); }
    // The object as T when it is one (T derives from Object), else null.
    template <class T>
    T* GetAs() const {
        Object* object = GetObject();
        return object && IsObjectA(object, T::GetTypeDesc()) ? static_cast<T*>(object) : nullptr;
    }

    // ---- binding (the resource manager's resolve operations) ----
    // Points the reference at an object's control block and its named type;
    // counts in the manager as an assignment does (new count first).
    void Bind(SmartPtrNode* node, ObjectType* type);
    // A reference without object that still remembers its type (so that a
    // name that did not resolve survives a save). Releases what it held.
    void SetUnresolved(ObjectType* type);

protected:
    static bool IsObjectA(const Object* object, const ObjectType* type);

    SmartPtrNode* mNode;
    ObjectType* mType;
};

// A reference to a named type ("Type" to scripts).
class TypeRes : public RenamedRes {
public:
    TypeRes() noexcept = default;
    // Binds to the type through the resource manager when it derives from
    // Object; otherwise (or for null) the null reference.
    explicit TypeRes(ObjectType* type);

    // Binds the reference to type when type derives from base (resolved
    // through gResourceMgr); otherwise resets it. Returns IsValid().
    bool AssignType(const ObjectType* base, ObjectType* type);
};

// A reference to a named instance ("Instance" to scripts).
class InstanceRes : public RenamedRes {};

static_assert(sizeof(RenamedRes) == 2 * sizeof(void*), "two words");
static_assert(sizeof(TypeRes) == sizeof(RenamedRes) && sizeof(InstanceRes) == sizeof(RenamedRes));

// The typed reference members of a fixed resource class T.
template <class T>
class RenamedResOf : public RenamedRes {
public:
    T* Get() const { return GetAs<T>(); }
    T* operator->() const { return Get(); }
};

// A weak, uncounted resource reference: the named type only.
class WeakRes {
public:
    WeakRes() = default;
    // The named type of that path whose class derives from requiredClass
    // (gResourceMgr FindTypeByPath), else null.
    WeakRes(const String& path, const ObjectType* requiredClass);

    ObjectType* GetType() const { return mType; }
    bool IsSet() const { return mType != nullptr; }
    void SetType(ObjectType* type) { mType = type; }

private:
    ObjectType* mType = nullptr;
};

// An object made from a resource, kept with the resource and a weak link.
// Destruction releases in reverse order: weak link, resource, object.
struct ResourceRef {
    SmartPtr<Object> mObject;
    RenamedRes mResource;
    WeakPtr<Object> mLink;

    // Releases the three members in that order (the object last, so that
    // the reference is given back before the object it may hold goes).
    void Release();
};

// Array element of a resource reference and a 32-bit value of its owner.
struct ResourceRefElement {
    RenamedRes mRef;
    uint32 mValue = 0;
};
// Destroys the elements of [first, last) in place (their storage stays).
void DestroyResourceRefRange(ResourceRefElement* first, ResourceRefElement* last);

// Resource shutdown mark: set once by the frame, after the sessions are gone
// and before the script manager, the registry and the resource manager shut
// down; from then on reference releases cost nothing in the manager.
void MarkResourceShutdown();
bool IsResourceShutdownMarked();
// Tests only.
void ClearResourceShutdownMarkForTesting();

// Cache platforms 0 (Windows), 5 (Dx9), 6 (Dx11) and 7 (OGL).
bool IsPcPlatform(int32 platform);

// The archive operators of resource reference members: property info of kind
// 9 with the required class, then the manager's reference transfer.
Archive& SerializeResourceRef(Archive& archive, RenamedRes& reference, const ObjectType* requiredClass);
