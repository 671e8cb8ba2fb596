#include "types/ReferenceKey.h"

#include "types/Object.h"
#include "types/ObjectRef.h"
#include "types/ObjectType.h"

namespace {

uintptr Handle(Symbol s) { return reinterpret_cast<uintptr>(s.GetText()); }

// -1, 0 or 1 for the pair (scope, name) by interned handle.
int ComparePath(const ScopedPath& a, const ScopedPath& b) {
    if (a.mScope != b.mScope) return Handle(a.mScope) < Handle(b.mScope) ? -1 : 1;
    if (a.mName != b.mName) return Handle(a.mName) < Handle(b.mName) ? -1 : 1;
    return 0;
}

}  // namespace

ObjectRefKey::ObjectRefKey(const ObjectRef& reference) {
    if (Object* target = reference.GetObject()) {
        if (ObjectType* type = target->GetType()) type->GetScopedName(mName);
        mInstanceId = uint32(target->GetInstanceId());
        mScope = target->GetScope();
        mKind = kLive;
    } else if (ObjectType* owner = reference.GetType()) {
        owner->GetScopedName(mName);
        if (ObjectType* parent = owner->GetParent()) parent->GetScopedName(mOwnerName);
        mKind = kOwner;
    }
}

bool ObjectRefKey::operator<(const ObjectRefKey& other) const {
    if (mKind != other.mKind) return mKind < other.mKind;
    if (int c = ComparePath(mName, other.mName)) return c < 0;
    if (int c = ComparePath(mOwnerName, other.mOwnerName)) return c < 0;
    if (mInstanceId != other.mInstanceId) return mInstanceId < other.mInstanceId;
    if (mScope != other.mScope) return Handle(mScope) < Handle(other.mScope);
    return false;
}

bool ObjectRefKey::operator==(const ObjectRefKey& other) const {
    return mKind == other.mKind && mName == other.mName && mOwnerName == other.mOwnerName &&
           mInstanceId == other.mInstanceId && mScope == other.mScope;
}

bool ObjectRefKey::IsValid() const {
    if (mName.mName.IsEmpty()) return false;
    if (mKind == kOwner && mOwnerName.mName.IsEmpty()) return false;
    return true;
}
