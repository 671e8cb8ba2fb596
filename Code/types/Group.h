#pragma once
// Group: a labelled list of references by name to object instances placed
// in a level, so that the editor can select and manage them together.
// "/NE/Types/Base/Group". Loading keeps a reference whose object is gone as
// long as it still has a name (the object may come back with its level); a
// reference with neither is dropped. A group loaded without a label is
// labelled "New Group".
//
// EditOps and EditHistory ("/NE/Types/Base/") are the abstract fronts of the
// editor's edit operations and undo history. Only the editor support
// implements them; this layer registers them and keeps the one shared
// edit-history instance, made on first use from the registered
// implementation "/NE/Types/Gloomwright/EditHistoryImpl" when there is one.
#include "Base/Array.h"
#include "Base/NamedHandle.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Group : public Object {
    NS_DECLARE_CLASS(Group, Object)
public:
    using InstanceList = HeapArray<NamedHandle, BaseHeap>;

    Group();
    ~Group() override;

    // The label.
    void GetAssetName(Symbol& out) const override;
    // Object's, then at level 2 "mLabel" ("New Group" when loading leaves it
    // empty) and "mInstances" as a list of references.
    void SerializeProperties(Archive& archive) override;
    // Drops the references that have neither a live object nor a name.
    void OnPropertiesLoaded() override;

    // ---- virtual operations after Object's ----
    // True for any object that has a type.
    virtual bool Accepts(const Object* object) const;

    const NamedHandle* GetInstancesBegin() const { return mInstances.begin(); }
    const NamedHandle* GetInstancesEnd() const { return mInstances.end(); }

    InstanceList mInstances;
    Symbol mLabel;
};

// The label a group gets when it has none.
constexpr const char* kDefaultGroupLabel = "New Group";

class EditOps : public Object {
    NS_DECLARE_CLASS(EditOps, Object)
public:
    ~EditOps() override = 0;
};

class EditHistory : public Object {
    NS_DECLARE_CLASS(EditHistory, Object)
public:
    ~EditHistory() override = 0;
};

// The type path of the editor's edit-history implementation.
constexpr const char* kEditHistoryImplPath = "/NE/Types/Gloomwright/EditHistoryImpl";

// The shared edit-history instance; when there is none yet and the
// implementation type is registered, one is made ("Base" heap) and kept.
// Without the implementation: the null handle, and the next call looks again.
SmartPtr<Object> GetEditHistory();
// Releases the shared edit-history instance (application shutdown).
void ResetEditHistory();
