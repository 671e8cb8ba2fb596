#pragma once
// Selection entries of the editor views: an ObjectRef together with a
// by-name identity of the same target (ObjectName), so that a selection
// survives its objects being made again (a level reloaded, an undo) and
// sorts the same way in every run.
//
// A package is selected through a PackageRefExtra as the reference's extra
// record.
#include <set>

#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/ObjectRef.h"

class Package;

// The extra record that makes an ObjectRef designate a package. Not owned by
// the reference; lives as long as the package (for the run).
class PackageRefExtra : public ObjectRefExtra {
public:
    explicit PackageRefExtra(Package* package) : mPackage(package) {}
    // The package's scope.
    Symbol GetName() const override;
    Package* GetPackage() const { return mPackage; }

private:
    Package* mPackage;
};

// The package an ObjectRef designates through its extra record, or null.
Package* GetRefPackage(const ObjectRef& ref);

// The by-name identity of an ObjectRef's target.
struct ObjectName {
    enum Kind : int32 { kNone = 0, kObject = 1, kType = 2, kPackage = 3 };

    ObjectName() = default;
    // A live object: kind 1, the object's {scope, type name} and its type's
    // path, its instance number and its scope. Otherwise a package (kind 3,
    // its scope and file name) or a type (kind 2, its path).
    explicit ObjectName(const ObjectRef& ref);

    // The first path is not empty, and for objects also the second.
    bool IsValid() const;
    // By kind, first path, second path, index, then scope (Symbols by identity).
    bool IsLess(const ObjectName& other) const;

    int32 mKind = kNone;
    ScopedPath mPath;
    ScopedPath mSecondPath;
    int32 mIndex = -1;
    Symbol mScope;
};

class SelectionEntry : public ObjectRef {
public:
    SelectionEntry(const ObjectRef& ref, const String& text);
    ~SelectionEntry() override;
    SelectionEntry(const SelectionEntry& other) = default;
    SelectionEntry& operator=(const SelectionEntry& other) = default;

    // The identity is valid or the reference is.
    bool IsValid() const override;
    // Entries with a valid identity by identity; those without sort before
    // them, among themselves by the reference order, so sets of entries keep
    // a strict ordering.
    bool Less(const SelectionEntry& other) const;

    ObjectName mIdentity;
    String mText;
    Symbol mTag;
};

struct SelectionEntryLess {
    bool operator()(const SelectionEntry& a, const SelectionEntry& b) const { return a.Less(b); }
};

using SelectionSet = std::set<SelectionEntry, SelectionEntryLess>;
using ObjectRefSet = std::set<ObjectRef, ObjectRefLess>;

// A SelectionEntry with the text for every reference, into the set.
void AddSelectionEntries(const ObjectRefSet& refs, const String& text, SelectionSet& out);
// Every element of source into target.
void CopyRefSet(const SelectionSet& source, SelectionSet& target);
