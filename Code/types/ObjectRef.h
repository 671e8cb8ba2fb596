#pragma once
// ObjectRef: a reference to an object, to a type, or to a further referenced
// record, as kept by editor selections, clients and joints.
//
// The object is held weakly: a reference outlives its object, and then stands
// for its type or extra record (if any). Sorted sets of references use IsLess.
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Object;
class ObjectType;

// A further referenced thing that an ObjectRef may point at instead of an
// object or a type; it names itself.
class ObjectRefExtra {
public:
    virtual ~ObjectRefExtra() = default;
    virtual Symbol GetName() const = 0;
};

class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(const WeakPtr<Object>& object) : mObject(object) {}
    ObjectRef(const WeakPtr<Object>& object, int32 flags) : mObject(object), mFlags(flags) {}
    explicit ObjectRef(ObjectType* type) : mType(type) {}
    // Copies every field; the object handle gains one weak reference.
    ObjectRef(const ObjectRef& other) = default;
    ObjectRef& operator=(const ObjectRef& other) = default;
    // Clears the type and extra pointers and releases the object handle.
    virtual ~ObjectRef();

    // The object is alive, or a type or an extra record is set.
    virtual bool IsValid() const;

    // The order of sorted sets of references: when the two object handles are
    // on different nodes and at least one holds a live object, by node
    // address; else by type, then by extra record (addresses), then by name.
    // Equal references are not less.
    bool IsLess(const ObjectRef& other) const;
    bool operator<(const ObjectRef& other) const { return IsLess(other); }

    // The live object's scope; else the type's name; else the extra record's
    // name; else the empty Symbol. Returns out.
    Symbol& GetName(Symbol& out) const;
    Symbol GetName() const {
        Symbol s;
        return GetName(s);
    }

    bool HasFlag2() const { return (mFlags & 2) != 0; }
    bool HasFlag4() const { return (mFlags & 4) != 0; }

    Object* GetObject() const { return mObject.Get(); }
    ObjectType* GetType() const { return mType; }
    ObjectRefExtra* GetExtra() const { return mExtra; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

    WeakPtr<Object> mObject;
    Symbol mName;
    ObjectType* mType = nullptr;
    ObjectRefExtra* mExtra = nullptr;  // not owned
    int32 mIndex = 0;
    int32 mFlags = 0;
    uint8 mMark[2] = {0, 0};
};

// Ordering functor for sorted containers of references.
struct ObjectRefLess {
    bool operator()(const ObjectRef& a, const ObjectRef& b) const { return a.IsLess(b); }
};
