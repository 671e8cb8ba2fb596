#include "types/Package.h"

#include <functional>

#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/PropertyDecl.h"

namespace {

// Entries are ordered by the identity of the interned name.
bool NameBefore(Symbol a, Symbol b) { return std::less<const char*>()(a.c_str(), b.c_str()); }

const PackageEntry* LowerBound(const PackageEntry* first, const PackageEntry* last, Symbol name) {
    size_t count = size_t(last - first);
    while (count > 0) {
        size_t half = count / 2;
        const PackageEntry* mid = first + half;
        if (NameBefore(mid->mName, name)) {
            first = mid + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

constexpr PropertyDecl kFullNameDecl = PropertyDecl::Member("mFullName", "File name on disk");
constexpr PropertyDecl kScopeDecl = PropertyDecl::Member("mScope", "Package scope");
constexpr PropertyDecl kShowWarningsDecl = PropertyDecl::Member("mShowWarnings", "Show warnings for objects in this package");
constexpr PropertyDecl kShowInEditorDecl =
    PropertyDecl::Member("mShowInEditor", "Show objects in this package in the editor");
constexpr PropertyDecl kDirtyDecl = PropertyDecl::Member("mDirty", "Package has been changed and needs to be saved");

}  // namespace

NS_DEFINE_INTERNAL_HEAP(gHeapTypeMgr, "TypeMgr");

ObjectType* Package::FindType(Symbol name) const {
    const PackageEntry* it = LowerBound(mTypes.begin(), mTypes.end(), name);
    return it != mTypes.end() && it->mName == name ? it->mType : nullptr;
}

bool Package::AddType(ObjectType* type) {
    if (!type) return false;
    const PackageEntry* it = LowerBound(mTypes.begin(), mTypes.end(), type->mName);
    if (it != mTypes.end() && it->mName == type->mName) return it->mType == type;
    mTypes.InsertOne(mTypes.begin() + (it - mTypes.begin()), PackageEntry{type->mName, type});
    return true;
}

void Package::RemoveType(const ObjectType* type) {
    for (PackageEntry* it = mTypes.begin(); it != mTypes.end(); ++it) {
        if (it->mType == type) {
            mTypes.Erase(it);
            return;
        }
    }
}

void Package::SerializeProperties(Archive& archive) {
    PropertyDecl decl = kFullNameDecl;
    archive.SetPropertyName(&decl);
    archive.SerializeScopedPath(mFullName);
    decl = kScopeDecl;
    archive.SetPropertyName(&decl);
    Symbol scope = mScope;  // shown, never changed: the registry files the package by it
    archive.SerializeSymbol(scope);
    bool showWarnings = (mFlags & kShowWarnings) != 0;
    bool showInEditor = (mFlags & kShowInEditor) != 0;
    decl = kShowWarningsDecl;
    archive.SetPropertyName(&decl);
    archive.SerializeBool(showWarnings);
    decl = kShowInEditorDecl;
    archive.SetPropertyName(&decl);
    archive.SerializeBool(showInEditor);
    decl = kHelpPageDecl;
    archive.SetPropertyName(&decl);
    archive.SerializeSymbol(mHelpPage);
    bool dirty = mDirty != 0;
    decl = kDirtyDecl;
    archive.SetPropertyName(&decl);
    archive.SerializeBool(dirty);
    if (archive.IsLoading()) {
        mFlags = (mFlags & ~uint32(kShowWarnings | kShowInEditor)) | (showWarnings ? uint32(kShowWarnings) : 0u) |
                 (showInEditor ? uint32(kShowInEditor) : 0u);
        mDirty = dirty ? 1 : 0;
    }
}
