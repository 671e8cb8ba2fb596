#include "world/LayerPrefab.h"

#include <cstring>

#include "Base/Format.h"
#include "Base/Platform/MessageBox.h"
#include "Base/Timer.h"
#include "resources/ResourceMgr.h"
#include "types/PropertyDecl.h"
#include "types/RegistryLock.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"
#include "world/Context.h"
#include "world/EditorLink.h"
#include "world/LevelLoading.h"
#include "world/RegionMgrImpl.h"

NS_IMPLEMENT_CLASS(Layer, BaseLayer, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(Prefab, Entity, "/NE/Types/Engine/")

namespace {

bool IsMaster(int32 role) { return role == 1 || role == 3 || role == 5; }

// Walks the region's objects, then its entities, skipping empty entries and
// objects on their way out.
template <class F>
void ForEachRegionObject(RegionMgrImpl& region, F&& visit) {
    for (const Array<SmartPtr<Object>>* list : {&region.GetObjectRange(), &region.GetEntityRange()}) {
        const Array<SmartPtr<Object>> held = *list;
        for (const SmartPtr<Object>& object : held)
            if (object && !RegionMgr::IsPendingDestruction(object.Get())) visit(object);
    }
}

RegionMgrImpl* RegionOf(const SmartPtr<Context>& world) {
    return world ? ObjectCast<RegionMgrImpl>(world->GetRegionMgr()) : nullptr;
}

// The one-call pass: every object of the region that the group owns takes
// its override and has its references resolved at once. restoreEntities:
// entities read their override with the restore option.
template <class Group>
void ApplyOverridesToRegion(const Group& group, const SmartPtr<Context>& world, bool restoreEntities) {
    RegionMgrImpl* region = RegionOf(world);
    if (!region) return;
    ForEachRegionObject(*region, [&group, region, restoreEntities](const SmartPtr<Object>& object) {
        if (!group.Owns(*object)) return;
        ApplyObjectOverride(group.mOverrides, *object, restoreEntities && ObjectCast<Entity>(object.Get()));
        region->RelinkObject(WeakPtr<Object>(object), false);
    });
}

// A level by its path: text names the file, whose named type the resource
// manager makes when the registry has not met it yet.
void SerializeLevelPath(Archive& ar, ObjectType*& level) {
    if (!ar.IsLoading() || ar.mIndexedTypes) {
        SerializeTypePtr(ar, level, Level::GetTypeDesc());
        return;
    }
    if (!ar.HasValue()) return;
    ScopedPath path;
    const uint32 mark = ar.RefusedMark();
    ar.SerializeScopedPath(path);
    if (!ar.LoadDelivered(mark)) return;
    level = nullptr;
    if (path.mName.IsEmpty()) return;
    // Only the type is wanted: naming the level does not load it.
    LoadingSuspendedScope suspended;
    TypeRes found;
    gResourceMgr->ResolveByName(found, path, Level::GetTypeDesc());
    level = found.GetType();
}

}  // namespace

bool ApplyObjectOverride(const Array<ObjectOverride>& overrides, Object& object, bool restore) {
    const String name = object.GetFullName();
    for (const ObjectOverride& entry : overrides) {
        if (!(entry.mName == name)) continue;
        PropertyTextReader reader;
        reader.SetRestore(restore);
        reader.Begin(entry.mProperties, 2, 3);
        SerializeObject(&object, reader, false);
        reader.Finish();
        return true;  // later entries of the same name are never used
    }
    return false;
}

// ---- Layer --------------------------------------------------------------------------------

Layer::Layer() = default;
Layer::~Layer() = default;

bool Layer::Owns(const Object& object) const { return GetLayerIndex(object.GetScope()) == GetInstanceId(); }

bool Layer::ApplyOverrides(bool merge, const Deadline& deadline, Array<SmartPtr<Object>>& objects, uint32& progress) {
    for (uint32 i = progress; i < objects.Size(); ++i) {
        if (deadline.HasPassed()) {
            progress = i;
            return false;
        }
        Object* object = objects[i].Get();
        if (object && Owns(*object)) ApplyObjectOverride(mOverrides, *object, merge && ObjectCast<Entity>(object));
    }
    return true;
}

void Layer::ApplyOverridesNow(bool merge) { ApplyOverridesToRegion(*this, mContext, merge); }

void Layer::CaptureOverrides() {
    mOverrides.Clear();
    RegionMgrImpl* region = RegionOf(mContext);
    if (!region) return;
    ForEachRegionObject(*region, [this](const SmartPtr<Object>& object) {
        Entity* entity = ObjectCast<Entity>(object.Get());
        if (!entity || !Owns(*object)) return;  // plain objects bake nothing
        PropertyTextWriter writer(3);
        writer.Begin();
        writer.mScope = object->GetScope();
        entity->SerializeBakedProperties(writer, true);
        writer.Finish();
        if (writer.GetText().IsEmpty()) return;
        ObjectOverride entry;
        entry.mName = object->GetFullName();
        entry.mProperties = writer.GetText();
        mOverrides.PushBack(entry);
    });
}

void Layer::OnRemovedFromRegion() {}

void Layer::GetAssetName(Symbol& out) const { out = Symbol(mLabel); }

void Layer::SerializeProperties(Archive& ar) {
    static constinit PropertyDecl sSource = PropertyDecl::Member("mLayer", "Source");
    static constinit PropertyDecl sOriginal = PropertyDecl::Member("mOriginalReferenceLayer", "Original Source");
    Object::SerializeProperties(ar);
    ar.PushLevel(2);
    // Three save forms, all read back through the load form: a pending
    // source becomes the source and the old source its original; an
    // original reference alone becomes the source again.
    if (ar.IsSaving() && !mPendingSource.IsEmpty()) {
        ar.SetPropertyName(&sSource);
        ScopedPath pending(mPendingSource, GetRootScope());
        ar.SerializeScopedPath(pending);
        String old = mLayer ? mLayer->GetPath() : String();
        ar.SetPropertyName(&sOriginal);
        ar.SerializeString(old);
    } else if (ar.IsSaving() && !mOriginalReferenceLayer.IsEmpty()) {
        ar.SetPropertyName(&sSource);
        ScopedPath original(mOriginalReferenceLayer, GetRootScope());
        ar.SerializeScopedPath(original);
        mOriginalReferenceLayer = String();
    } else {
        ar.SetPropertyName(&sOriginal);
        ar.SerializeString(mOriginalReferenceLayer);
        ar.SetPropertyName(&sSource);
        SerializeLevelPath(ar, mLayer);
    }
    NS_PROPERTY(ar, mOrder, "Precedence");
    NS_PROPERTY(ar, mLabel, "Label if source hasn't been saved yet");
    NS_PROPERTY(ar, mReference, "Is this a reference layer?");
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mOverrides", "Override data");
        ar.SetPropertyName(&decl);
        SerializeObjectOverrideProperty(ar, mOverrides);
    }
    ar.PopLevel();
    if (!ar.IsLoading()) return;
    if (mLayer) {
        String label = RemoveExtension(mLayer->GetDisplayName());
        if (label.Length() >= 5 && std::strcmp(label.CStr() + label.Length() - 4, "_lyr") == 0)
            label = String(label.CStr(), label.Length() - 4);
        mLabel = label;
    }
    if (mLabel.IsEmpty()) mLabel = String("NewLayer");
}

// ---- Prefab -------------------------------------------------------------------------------

Prefab::Prefab() { SetVisible(false); }
Prefab::~Prefab() = default;

String Prefab::GetPrefix() const {
    String prefix = GetFullName();
    prefix += "/";
    return prefix;
}

bool Prefab::Owns(const Object& object) const {
    const String prefix = GetPrefix();
    return std::strncmp(object.GetScope().c_str(), prefix.CStr(), prefix.Length()) == 0;
}

bool Prefab::ApplyOverrides(const Deadline& deadline, Array<SmartPtr<Object>>& objects, uint32& progress, bool merge) {
    const String prefix = GetPrefix();
    for (uint32 i = progress; i < objects.Size(); ++i) {
        Object* object = objects[i].Get();
        if (object && std::strncmp(object->GetScope().c_str(), prefix.CStr(), prefix.Length()) == 0)
            ApplyObjectOverride(mOverrides, *object, merge);
        if (deadline.HasPassed()) {
            progress = i + 1;
            return false;
        }
    }
    return true;
}

void Prefab::ApplyOverridesNow() { ApplyOverridesToRegion(*this, mContext, false); }

void Prefab::GetAssetName(Symbol& out) const {
    if (mLevel)
        out = mLevel->GetName();
    else
        Entity::GetAssetName(out);
}

void Prefab::SerializeProperties(Archive& ar) {
    ar.BeginGroup("Entity", 2);
    Entity::SerializeProperties(ar);
    ar.EndGroup();
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mLevel", "Source level file");
        ar.SetPropertyName(&decl);
        SerializeLevelPath(ar, mLevel);
    }
    {
        static constinit PropertyDecl decl = PropertyDecl::Member("mOverrides", "Override data");
        ar.SetPropertyName(&decl);
        SerializeObjectOverrideProperty(ar, mOverrides);
    }
}

bool Prefab::WantsMasterUpdate() const { return Entity::WantsMasterUpdate() || mReloadState != 0; }
bool Prefab::WantsReplicaUpdate() const { return Entity::WantsReplicaUpdate() || mReloadState != 0; }

void Prefab::UpdateMaster(float dt) {
    ReloadStep();
    Entity::UpdateMaster(dt);
}

void Prefab::UpdateReplica(float dt) {
    ReloadStep();
    Entity::UpdateReplica(dt);
}

void Prefab::ReloadStep() {
    const String path = mLevel ? mLevel->GetPath() : String();
    RegionMgrImpl* region = RegionOf(mContext);
    switch (mReloadState) {
    case 1:
        RemovePrefabContent(mContext, GetSelf().Lock(), path);
        mReloadState = 2;
        break;
    case 2:
        if (region && IsPrefabContentRemoved(*region, GetSelf().Lock())) mReloadState = 3;
        break;
    case 3:
        if (region) ReloadPrefabContent(*region, GetSelf().Lock(), path);
        mReloadState = 0;
        break;
    default:
        break;
    }
}

void RemovePrefabContent(SmartPtr<Context> world, SmartPtr<Object> prefabHandle, const String& levelPath) {
    Prefab* prefab = ObjectCast<Prefab>(prefabHandle.Get());
    RegionMgrImpl* region = RegionOf(world);
    if (!prefab || !region) return;
    const bool master = IsMaster(prefab->mRole);
    ForEachRegionObject(*region, [&](const SmartPtr<Object>& object) {
        if (object.Get() == prefab || !prefab->Owns(*object)) return;
        const int32 role = object->mRole;
        if (master ? IsMaster(role) : (role == 4 || role == 6)) region->DestroyObject(object);
    });
    (void)levelPath;  // the editor server is told of the reload by the editor itself
}

bool IsPrefabContentRemoved(RegionMgrImpl& region, SmartPtr<Object> prefabHandle) {
    Prefab* prefab = ObjectCast<Prefab>(prefabHandle.Get());
    if (!prefab) return true;
    bool removed = true;
    ForEachRegionObject(region, [&](const SmartPtr<Object>& object) {
        if (object.Get() != prefab && prefab->Owns(*object)) removed = false;
    });
    return removed;
}

void ReloadPrefabContent(RegionMgrImpl& region, SmartPtr<Object> prefabHandle, const String& levelPath) {
    if (!prefabHandle) return;
    if (region.SpawnPrefabContent(levelPath, prefabHandle)) return;
    String text(levelPath);
    text += " did not load correctly.";
    ShowLevelMessage(MSGBOX_ERROR, prefabHandle->GetFullName(), text);
}
