#pragma once
// Object: the root of every registered class.
//
// What every object carries: its type descriptor (decided before the object
// is constructed), a weak handle to itself, its scope (the Symbol that makes
// relative event names absolute) and its replication role (mRole: 1, 3 and 5
// master side, 2, 4 and 6 replica side; 6 also marks the one world shared by
// client and server).
//
// Lifetime: objects live behind SmartPtr handles. Their memory comes from the
// engine allocator (class operator new below), and the last strong release
// runs the virtual destructor and frees the memory with MemFree, no heap
// named. NewObject creates an object, wraps it in a handle and sets its self
// handle.
#include <new>
#include <utility>

#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class ObjectType;

class Object {
public:
    Object();
    virtual ~Object();

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Object memory comes from the engine allocator ("Base" heap, counted on
    // "Internal", which is where handle releases take it off again).
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t alignment);
    static void operator delete(void* block);
    static void operator delete(void* block, std::align_val_t alignment);
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*, void*) {}

    ObjectType* GetType() const { return mType; }
    // The descriptor of Object itself ("/NE/Types/Base/Object").
    static ObjectType* GetTypeDesc();

    // A new weak handle to this object (the null handle before the object has
    // been given to a strong handle through NewObject or SetSelf).
    WeakPtr<Object> GetSelf() const { return mSelf; }
    SmartPtrNode* GetSelfNode() const { return mSelf.GetNode(); }
    // Records the node of the strong handle that owns this object.
    void SetSelf(SmartPtrNode* node) { mSelf = WeakPtr<Object>(node); }

    Symbol GetScope() const { return mScope; }
    void SetScope(Symbol scope) { mScope = scope; }

    // True when object's type is type or derives from it; false for a null
    // object or type.
    static bool IsA(const Object* object, const ObjectType* type);
    bool IsA(const ObjectType* type) const { return IsA(this, type); }

    // The type the next Object constructed on this thread takes (consumed by
    // that constructor); null gives Object's own type.
    static void SetConstructionType(ObjectType* type);

    int32 mRole;

protected:
    ObjectType* mType;
    WeakPtr<Object> mSelf;
    Symbol mScope;
};

// Creates a T (an Object) of the given type descriptor (null: T's constructor
// chain decides, Object's own type by default), hands it to a new strong
// handle and points its self handle at that handle's node.
template <class T, class... Args>
SmartPtr<T> NewObject(ObjectType* type, Args&&... args) {
    Object::SetConstructionType(type);
    T* object = new T(std::forward<Args>(args)...);
    SmartPtr<T> handle(object);
    static_cast<Object*>(object)->SetSelf(handle.GetNode());
    return handle;
}
