#pragma once
// ObjectRefKey: the sort key that orders references to objects in sorted
// containers. A key of kind 0 names a live object by its type's scoped name,
// its scope and its instance id; a key of kind 1 names a reference known only
// through its type (the owner) and that type's parent.
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class ObjectRef;

class ObjectRefKey {
public:
    static constexpr uint32 kNoInstance = 0xFFFFFFFFu;
    enum : int32 { kLive = 0, kOwner = 1 };

    ObjectRefKey() = default;
    ObjectRefKey(const ScopedPath& name, uint32 instanceId, Symbol scope, int32 kind)
        : mName(name), mInstanceId(instanceId), mScope(scope), mKind(kind) {}
    explicit ObjectRefKey(const ObjectRef& reference);
    ObjectRefKey(const ObjectRefKey& other) = default;
    ObjectRefKey& operator=(const ObjectRefKey& other) = default;
    virtual ~ObjectRefKey() = default;

    // Kind (signed), then name (scope, name), then owner name, then instance
    // id, then scope. Names compare by their interned handles: a total order
    // within one run, not from run to run.
    bool operator<(const ObjectRefKey& other) const;
    bool operator==(const ObjectRefKey& other) const;
    bool operator!=(const ObjectRefKey& other) const { return !(*this == other); }

    // False when the name is empty, or for kind 1 when the owner name is empty.
    bool IsValid() const;

    ScopedPath mName;
    ScopedPath mOwnerName;
    uint32 mInstanceId = kNoInstance;
    Symbol mScope;
    int32 mKind = kLive;
};

class NamedObjectRefKey : public ObjectRefKey {
public:
    NamedObjectRefKey() = default;
    NamedObjectRefKey(const ObjectRefKey& key, const String& label) : ObjectRefKey(key), mLabel(label) {}

    String mLabel;
    Symbol mTag;
};
