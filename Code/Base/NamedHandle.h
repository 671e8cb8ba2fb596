#pragma once
// NamedHandle: a weak reference to an object together with the scoped name it
// was found under. The weak handle does not keep the object alive; it reads
// null once the object is gone while the name stays.
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"

class Object;

struct NamedHandle {
    WeakPtr<Object> mHandle;
    Symbol mScope;
    Symbol mName;
    int32 mIndex = -1;

    NamedHandle() = default;
    NamedHandle(const WeakPtr<Object>& handle, const ScopedName& name)
        : mHandle(handle), mScope(name.mScope), mName(name.mName), mIndex(name.mIndex) {}
    NamedHandle(const NamedHandle& other) = default;

    NamedHandle& operator=(const NamedHandle& other) {
        if (this == &other) return *this;
        Reset();
        mHandle = other.mHandle;
        mScope = other.mScope;
        mName = other.mName;
        mIndex = other.mIndex;
        return *this;
    }

    // Null handle, empty names, no index.
    void Reset() {
        mHandle.Reset();
        mScope = Symbol();
        mName = Symbol();
        mIndex = -1;
    }

    ScopedName GetScopedName() const { return ScopedName(mScope, mName, mIndex); }
    Object* Get() const { return mHandle.Get(); }
    bool IsValid() const { return mHandle.IsValid(); }
};
