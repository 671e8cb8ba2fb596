#include "types/SelectionEntry.h"

#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/Package.h"

Symbol PackageRefExtra::GetName() const { return mPackage ? mPackage->mScope : Symbol(); }

Package* GetRefPackage(const ObjectRef& ref) {
    const PackageRefExtra* extra = dynamic_cast<const PackageRefExtra*>(ref.mExtra);
    return extra ? extra->GetPackage() : nullptr;
}

namespace {

bool IsEmptyPath(const ScopedPath& path) { return path.mScope.IsEmpty() && path.mName.IsEmpty(); }

// -1, 0 or 1 by scope then name (Symbols by identity).
int ComparePaths(const ScopedPath& a, const ScopedPath& b) {
    if (a.mScope < b.mScope) return -1;
    if (b.mScope < a.mScope) return 1;
    if (a.mName < b.mName) return -1;
    if (b.mName < a.mName) return 1;
    return 0;
}

}  // namespace

ObjectName::ObjectName(const ObjectRef& ref) {
    if (const Object* object = ref.mObject.Get()) {
        const ObjectType* type = object->GetType();
        mKind = kObject;
        mScope = object->GetScope();
        if (type) {
            mPath = ScopedPath(mScope, type->GetName());
            mSecondPath = type->GetScopedName();
        }
        mIndex = object->GetInstanceId();
        return;
    }
    if (const Package* package = GetRefPackage(ref)) {
        mKind = kPackage;
        mPath = package->mFullName;
        mScope = package->mScope;
        return;
    }
    if (const ObjectType* type = ref.mType) {
        mKind = kType;
        mPath = type->GetScopedName();
        mScope = mPath.mScope;
    }
}

bool ObjectName::IsValid() const {
    if (IsEmptyPath(mPath)) return false;
    return mKind != kObject || !IsEmptyPath(mSecondPath);
}

bool ObjectName::IsLess(const ObjectName& other) const {
    if (mKind != other.mKind) return mKind < other.mKind;
    if (int c = ComparePaths(mPath, other.mPath)) return c < 0;
    if (int c = ComparePaths(mSecondPath, other.mSecondPath)) return c < 0;
    if (mIndex != other.mIndex) return mIndex < other.mIndex;
    return mScope < other.mScope;
}

SelectionEntry::SelectionEntry(const ObjectRef& ref, const String& text) : ObjectRef(ref), mIdentity(ref), mText(text) {}

SelectionEntry::~SelectionEntry() = default;

bool SelectionEntry::IsValid() const { return mIdentity.IsValid() || ObjectRef::IsValid(); }

bool SelectionEntry::Less(const SelectionEntry& other) const {
    const bool named = mIdentity.IsValid();
    const bool otherNamed = other.mIdentity.IsValid();
    if (named && otherNamed) return mIdentity.IsLess(other.mIdentity);
    if (named != otherNamed) return !named;
    return IsLess(other);
}

void AddSelectionEntries(const ObjectRefSet& refs, const String& text, SelectionSet& out) {
    for (const ObjectRef& ref : refs) out.insert(SelectionEntry(ref, text));
}

void CopyRefSet(const SelectionSet& source, SelectionSet& target) {
    for (const SelectionEntry& entry : source) target.insert(entry);
}
