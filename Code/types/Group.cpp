#include "types/Group.h"

#include "Base/Log.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(Group, Object, "/NE/Types/Base/")
NS_IMPLEMENT_ABSTRACT_CLASS(EditOps, Object, "/NE/Types/Base/")
NS_IMPLEMENT_ABSTRACT_CLASS(EditHistory, Object, "/NE/Types/Base/")

EditOps::~EditOps() = default;
EditHistory::~EditHistory() = default;

namespace {
// The shared instances; released at shutdown (the edit operations have no
// maker in this layer: the editor support fills the slot).
SmartPtr<Object> sEditOps;
SmartPtr<Object> sEditHistory;
}  // namespace

Group::Group() = default;

Group::~Group() {
    for (NamedHandle& reference : mInstances) reference.Reset();
    mInstances.Clear();
}

void Group::GetAssetName(Symbol& out) const { out = mLabel; }

void Group::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    archive.PushLevel(2);
    NS_PROPERTY(archive, mLabel, "Label the group to make it easier to identify");
    if (archive.IsLoading() && mLabel.IsEmpty()) mLabel = Symbol(kDefaultGroupLabel);
    NS_PROPERTY(archive, mInstances, "The list of static instances in this group", PropRequired(Object::GetTypeDesc()));
    archive.PopLevel();
}

void Group::OnPropertiesLoaded() {
    for (size_t i = 0; i < mInstances.Size();) {
        const NamedHandle& reference = mInstances[i];
        if (!reference.IsValid() && reference.mName.IsEmpty()) {
            mInstances.Erase(mInstances.begin() + i);
            continue;
        }
        ++i;
    }
}

bool Group::Accepts(const Object* object) const { return object && object->GetType(); }

SmartPtr<Object> GetEditHistory() {
    if (sEditHistory) return sEditHistory;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindType(String(kEditHistoryImplPath));
    if (!type) return SmartPtr<Object>();
    SmartPtr<Object> made;
    registry.CreateInstance(made, type, &gHeapBase);
    if (!ObjectCast<EditHistory>(made.Get())) {
        gLogSys.Print(kLogError, "%s is not an edit history", kEditHistoryImplPath);
        return SmartPtr<Object>();
    }
    sEditHistory = made;
    return sEditHistory;
}

void ResetEditHistory() {
    sEditHistory.Reset();
    sEditOps.Reset();
}
