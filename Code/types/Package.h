#pragma once
// Package: the registry's record of one scope path ("/NE/Types/Base/",
// "/Configs/NE.cfg/") with its types, its file, flags and dirty flag.
// Packages are made only by the registry (ObjectTypeRegistry::CreatePackage),
// live at fixed addresses and are never freed before the registry goes.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Archive;
class ObjectType;

// "TypeMgr": the registry's records, tables and prototypes (counted on
// "Internal", so objects made there are released like any other object).
NS_DECLARE_HEAP(gHeapTypeMgr);
using TypeMgrHeap = OnHeap<&gHeapTypeMgr>;

struct PackageEntry {
    Symbol mName;
    ObjectType* mType;
};

class Package {
public:
    enum : uint32 {
        kShowWarnings = 0x1,
        kShowInEditor = 0x2,
        kVersioned = 0x4,  // the file declared "+version=5"
        // The file was there but refused when read (unreadable, wrong version,
        // not package text): it is kept as it is and never written over.
        kRefusedFile = 0x8,
        kDefaultFlags = kShowWarnings | kShowInEditor,
    };

    Package() = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // The type of that exact name in this package, or null.
    ObjectType* FindType(Symbol name) const;
    // Enters the type under its name (kept sorted by the name's identity);
    // false when the name is taken by another type.
    bool AddType(ObjectType* type);
    // Removes the entry of the type, if present.
    void RemoveType(const ObjectType* type);
    uint32 GetTypeCount() const { return uint32(mTypes.Size()); }

    bool IsConfig() const { return mIsConfig != 0; }
    bool IsDirty() const { return mDirty != 0; }
    void SetDirty(bool dirty) { mDirty = dirty ? 1 : 0; }

    // The editor's view: file name, scope, the two display flags, the help
    // page and the dirty flag, in that order; loading puts the flags back
    // into mFlags.
    void SerializeProperties(Archive& archive);

    Symbol mScope;
    Symbol mName;
    Symbol mParentScope;
    ScopedPath mFullName;
    HeapArray<PackageEntry, TypeMgrHeap> mTypes;
    uint32 mFlags = kDefaultFlags;
    Symbol mHelpPage;
    uint64 mFileTime = 0;
    uint8 mDirty = 0;
    uint8 mIsConfig = 0;
    uint8 mResourceFlag = 0;
    String mHeaderText;
};
