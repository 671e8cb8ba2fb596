// The region manager's level content: registering existing objects,
// re-reading references, the end of a load, and the one-call loads of a
// level's records and of a prefab's content.
#include <cstring>

#include "Base/Math/Matrix.h"
#include "Base/Platform/MessageBox.h"
#include "Base/RunEnv.h"
#include "graphics/GraphicsSys.h"
#include "graphics/resources/Level.h"
#include "resources/ResourceMgr.h"
#include "types/NameResolveArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "world/EditorLink.h"
#include "world/Entity.h"
#include "world/HitProxy.h"
#include "world/LayerPrefab.h"
#include "world/LevelInfo.h"
#include "world/LevelLoading.h"
#include "world/LevelRes.h"
#include "world/PrefabLinks.h"
#include "world/RegionConfig.h"
#include "world/RegionMgrImpl.h"
#include "world/Zone.h"

namespace {

bool Contains(const Array<SmartPtr<Object>>& list, const Object* object) {
    for (const SmartPtr<Object>& o : list)
        if (o.Get() == object) return true;
    return false;
}

// A resource in a loading state is loaded now; true when it is loaded.
bool EnsureLoaded(const TypeRes& level) {
    ResourceBase* resource = ObjectCast<ResourceBase>(level.GetObject());
    if (!resource) return false;
    const int32 state = resource->GetState();
    if (state != kResourceLoaded) resource->Load();
    return resource->GetState() == kResourceLoaded;
}

}  // namespace

void RegionMgrImpl::CollectObjects(Array<SmartPtr<Object>>& out) const {
    for (const SmartPtr<Object>& o : mObjects) out.PushBack(o);
    for (const SmartPtr<Object>& o : mEntities) out.PushBack(o);
}

void RegionMgrImpl::RegisterObject(const SmartPtr<Object>& handle) {
    Object* object = handle.Get();
    if (!object) return;
    // An entity in a world holds its context; other objects are looked for.
    Entity* asEntity = ObjectCast<Entity>(object);
    if (asEntity ? asEntity->GetContextPtr() != nullptr : Contains(mObjects, object)) return;
    // Editor-only classes stay out of stripped runs unless a level is edited.
    if (object->GetType() && (object->GetType()->mTypeFlags & ObjectType::kFlagEphemeral) && IsStrippedInstallation() &&
        !IsInEditMode())
        return;
    if (ObjectCast<LevelInfo>(object) && object->GetScope() == GetRootScope()) {
        Object* current = mLevelInfo.Get();
        if (current && current != object && !RegionMgr::IsPendingDestruction(current)) return;
        mLevelInfo = handle;
    }
    if (asEntity) asEntity->mTransformChanged = false;
    AddToRegion(handle, nullptr);
    if (ObjectCast<RegionConfig>(object)) mRegionConfig = handle;
    if (ObjectCast<Zone>(object)) AssignZoneColor(handle);
}

void RegionMgrImpl::ResolveRegionName(NameResolveRequest& request) {
    if (!request.mHandle) return;
    const ScopedName wanted(request.mScope, request.mName, request.mIndex);
    for (const Array<SmartPtr<Object>>* list : {&mObjects, &mEntities}) {
        for (const SmartPtr<Object>& o : *list) {
            if (!o || RegionMgr::IsPendingDestruction(o.Get()) || !(o->GetScopedName() == wanted)) continue;
            if (request.mRequired && !o->IsA(request.mRequired)) continue;
            *request.mHandle = o;
            return;
        }
    }
}

void RegionMgrImpl::RelinkObject(const WeakPtr<Object>& handle, bool force) {
    Object* object = handle.Get();
    if (!object || (!force && object->mNamedRefCount == 0)) return;
    const uint32 before = object->mNamedRefCount;
    NameResolveArchive archive(NameResolver(GetSelf(), &RegionMgrImpl::ResolveRegionName));
    SerializeObject(object, archive, true);
    object->mNamedRefCount = archive.GetUnresolvedCount();
    if (force || object->mNamedRefCount != before) object->OnPropertiesLoaded();
    if (object->mNamedRefCount != 0) {
        bool listed = false;
        for (const WeakPtr<Object>& p : mPendingReferences) listed |= p.Get() == object;
        if (!listed) mPendingReferences.PushBack(handle);
        mNamedObjectAdded = true;
    }
}

void RegionMgrImpl::ResolvePendingReferences() {
    if (!mNamedObjectAdded) return;
    mNamedObjectAdded = false;
    const NameResolver resolver(GetSelf(), &RegionMgrImpl::ResolveRegionName);
    for (size_t i = mPendingReferences.Size(); i-- > 0;) {
        Object* object = mPendingReferences[i].Get();
        if (object && object->mNamedRefCount != 0) {
            const uint32 before = object->mNamedRefCount;
            NameResolveArchive archive(resolver);
            SerializeObject(object, archive, true);
            object->mNamedRefCount = archive.GetUnresolvedCount();
            if (object->mNamedRefCount != before) object->OnPropertiesLoaded();
        }
        if (!object || object->mNamedRefCount == 0) mPendingReferences.Erase(&mPendingReferences[i], &mPendingReferences[i] + 1);
    }
}

void RegionMgrImpl::OnLevelCreated(const WeakPtr<LevelLoadResult>& handle) {
    LevelLoadResult* result = handle.Get();
    if (!result) return;
    if (result->mName.IsEmpty() && (result->mResource.IsLive() || !result->mMerge) && result->mResource.IsLive())
        mCurrentLevel = result->mResource;
    // A load under a prefix (a prefab's or layer's content) carries no root
    // level information: the region keeps its own.
    if (result->mLevelInfo) {
        // Only a level info the region registered (it refuses a second root one).
        if (Contains(mObjects, result->mLevelInfo.Get())) mLevelInfo = result->mLevelInfo;
    } else if (result->mName.IsEmpty()) {
        mLevelInfo.Reset();
    }
    mLastLoadMerged = result->mMerge;
    if (Context* world = mContext.Get())
        if (GraphicsSys* graphics = world->GetGraphicsSys())
            for (const SmartPtr<Object>& entity : mEntities)
                if (entity) graphics->RebuildRenderObject(WeakPtr<Object>(entity));
}

void RegionMgrImpl::LinkLevelInfos() {
    Context* world = mContext.Get();
    WeakPtr<PortConnectionMgr> ports;
    if (world && world->GetPortConnectionMgr()) world->GetPortConnectionMgr()->GetSelf(ports);
    const NameResolver resolver(GetSelf(), &RegionMgrImpl::ResolveRegionName);
    const Array<SmartPtr<Object>> objects = mObjects;
    for (const SmartPtr<Object>& object : objects) {
        if (!ObjectCast<LevelInfo>(object.Get())) continue;
        const bool root = object->GetScope() == GetRootScope();
        LevelInfo::ConnectPorts(WeakPtr<LevelInfo>(object.GetNode()), root, resolver,
                                world ? WeakPtr<Object>(world->GetEditorServer()) : WeakPtr<Object>(), ports);
        if (root) mLevelInfo = object;
    }
}

namespace {

bool HoldsContent(const LevelStateData& content) {
    return !content.savedObjects.IsEmpty() || !content.movedObjects.IsEmpty() || !content.deletedObjects.IsEmpty();
}

// One creation pass run to its end: list null takes the list the kind
// selects. Answers the pass's result.
SmartPtr<LevelLoadResult> RunPass(RegionMgrImpl& region, const LevelCreateRequest& request, int32 kind,
                                  const Array<ObjectRecord>* list, bool useList, int32 kindFilter, bool merge,
                                  const Array<ScopedName>* removed, int32 forcedRole = 0) {
    SmartPtr<LevelLoadResult> result = NewObject<LevelLoadResult>(nullptr);
    result->mResource = request.mResource;
    result->mName = request.mNamePrefix;
    result->mMerge = merge;
    result->mRemovedNames = removed;
    // A merge resolves names against, and relinks, what the region holds.
    if (merge) region.CollectObjects(result->mObjects);
    SmartPtr<CreateExFSM> pass = NewObject<CreateExFSM>(nullptr);
    pass->Init(request, kind, request.mScopeType, merge, WeakPtr<LevelLoadResult>(result), WeakPtr<CreateExFSM>(pass));
    if (useList) pass->SetObjectList(list, kindFilter);
    pass->SetForcedRole(forcedRole);
    pass->Advance(Deadline::Never(), region);
    result->mRemovedNames = nullptr;
    return result;
}

}  // namespace

bool RegionMgrImpl::LoadResourceObjects(const TypeRes& level, Array<SmartPtr<Object>>& out, const String& prefix,
                                        const Matrix44& transform) {
    if (!EnsureLoaded(level)) return false;
    LevelCreateRequest request;
    request.mResource = level;
    request.mKind = 3;
    if (Level* resource = level.GetAs<Level>()) request.mScopeType = resource->GetScopeType();
    request.mNamePrefix = prefix;
    request.mTransform = transform;
    // The level's instance list, every object taking the side's own role:
    // a server's own copy (3) or a client's (4).
    const int32 role = mSide == 2 ? 3 : 4;
    SmartPtr<LevelLoadResult> result = RunPass(*this, request, 3, nullptr, false, 0, false, nullptr, role);
    for (const SmartPtr<Object>& o : result->mNewObjects) out.PushBack(o);
    if (prefix.IsEmpty() && result->mLevelInfo) mLevelInfo = result->mLevelInfo;
    mNamedObjectAdded = true;
    ResolvePendingReferences();
    return true;
}

void RegionMgrImpl::LoadLayerObjects(const TypeRes& level, const Array<ObjectRecord>* list, ObjectType* packageType,
                                     const LevelStateData& content, const String& prefix, const Matrix44& transform) {
    const bool holds = HoldsContent(content);
    if (holds) mContentRestored = true;
    LevelCreateRequest request;
    request.mResource = level;
    request.mKind = 3;
    request.mScopeType = packageType;
    request.mContent = &content;
    request.mNamePrefix = prefix;
    request.mTransform = transform;
    SmartPtr<LevelLoadResult> records, saved;
    if (list && !list->IsEmpty())
        records = RunPass(*this, request, 3, list, true, holds ? 2 : 0, holds, &content.deletedObjects);
    if (holds) {
        request.mScopeType = nullptr;
        saved = RunPass(*this, request, 5, nullptr, false, 0, true, nullptr);
    } else if (prefix.IsEmpty() && level.IsLive()) {
        mCurrentLevel = level;
    }
    if (prefix.IsEmpty())
        for (const SmartPtr<LevelLoadResult>& result : {records, saved})
            if (result && result->mLevelInfo && Contains(mObjects, result->mLevelInfo.Get()))
                mLevelInfo = result->mLevelInfo;
    mNamedObjectAdded = true;
    ResolvePendingReferences();
}

bool RegionMgrImpl::LoadLevel(const TypeRes& level, const LevelStateData* content) {
    Level* resource = level.GetAs<Level>();
    if (!resource || resource->GetState() != kResourceLoaded) return false;
    mAutoChildren.Clear();
    static const LevelStateData sNone;
    LoadLayerObjects(level, &resource->GetInstances(), resource->GetScopeType(), content ? *content : sNone, String(),
                     Matrix44());
    return true;
}

bool RegionMgrImpl::SpawnPrefabContent(const String& levelName, const SmartPtr<Object>& owner) {
    ObjectType* levelType = ObjectTypeRegistry::Get().FindType(levelName);
    TypeRes level = ResolveLevelRes(levelType);
    if (Prefab* prefab = ObjectCast<Prefab>(owner.Get())) prefab->SetLevel(levelType);
    ResourceBase* resource = ObjectCast<ResourceBase>(level.GetObject());
    if (resource && resource->GetState() == kResourceLoading) {
        // Still on its way: the content follows once it is loaded, without
        // stalling this frame on it.
        mWaitingContent.PushBack(WaitingContent{level, WeakPtr<Object>(owner)});
        return true;
    }
    Matrix44 transform;
    String prefix;
    if (Entity* entity = ObjectCast<Entity>(owner.Get())) transform = entity->GetWorldMatrix();
    Array<SmartPtr<Object>> made;
    // A prepared list comes in whole; a plain level's records come under
    // the prefab's name, so that a reload finds and replaces them.
    Level* levelResource = level.GetAs<Level>();
    if (levelResource && EnsureLoaded(level) && !levelResource->GetCompiledObjects().IsEmpty())
        return InstantiatePrefab(owner, level, made, transform, false, 1.0f);
    // The records' scopes ("/" at the top of the file) follow the name.
    if (owner) prefix = owner->GetFullName();
    if (!LoadResourceObjects(level, made, prefix, transform)) return false;
    if (Prefab* prefab = ObjectCast<Prefab>(owner.Get())) prefab->ApplyOverridesNow();
    // The content dies with its prefab.
    if (owner)
        for (const SmartPtr<Object>& object : made) {
            if (!object || RegionMgr::IsPendingDestruction(object.Get())) continue;
            object->mFlags[2] = 1;
            RecordCreated(WeakPtr<Object>(owner), object);
        }
    return true;
}

bool RegionMgrImpl::InstantiatePrefab(const SmartPtr<Object>& owner, const TypeRes& level,
                                      Array<SmartPtr<Object>>& out, const Matrix44& transform, bool noCreator,
                                      float scale) {
    Level* resource = level.GetAs<Level>();
    if (!resource || !EnsureLoaded(level)) return false;
    const int32 kind = mSide == 2 ? 3 : 4;
    const Array<CompiledObject>& list = resource->GetCompiledObjects();
    // Indexed like the list, for the objects that name others by index.
    Array<SmartPtr<Object>> instances;
    Array<SmartPtr<Object>> made;
    RegistryLock::Get().PushLoadingSuspended(true);
    for (const CompiledObject& entry : list) {
        SmartPtr<Object> object;
        ObjectTypeRegistry::Get().CreateInstance(object, entry.type, &gHeapBase, &entry.properties);
        instances.PushBack(object);
        if (!object) continue;
        if (HitProxy* proxy = ObjectCast<HitProxy>(object.Get())) proxy->mScale = scale;
        AddObject(*object, kind, true);
        if (Entity* entity = ObjectCast<Entity>(object.Get())) {
            Matrix44 placed;
            Matrix44::Multiply(placed, entity->GetWorldMatrix(), transform);
            const Vector position(placed.row[3].x, placed.row[3].y, placed.row[3].z);
            entity->SetTransform(position, placed.GetQuaternion(), Vector(0, 0, 0, 0), Vector(0, 0, 0, 0));
        }
        if (!noCreator && owner) {
            object->mFlags[2] = 1;
            RecordCreated(WeakPtr<Object>(owner), object);
        }
        RegisterObject(object);
        made.PushBack(object);
    }
    for (const SmartPtr<Object>& object : made)
        if (PrefabIndexLinks* links = dynamic_cast<PrefabIndexLinks*>(object.Get())) links->LinkPrefabObjects(instances);
    RegistryLock::Get().PopLoadingSuspended();
    for (const SmartPtr<Object>& object : made) {
        if (!object || RegionMgr::IsPendingDestruction(object.Get())) continue;
        if (mSide == 2) AddLiveObject(WeakPtr<Object>(object));
        out.PushBack(object);
    }
    return true;
}

void RegionMgrImpl::SpawnWaitingContent() {
    for (uint32 i = 0; i < mWaitingContent.Size();) {
        const WaitingContent waiting = mWaitingContent[i];
        ResourceBase* resource = ObjectCast<ResourceBase>(waiting.mLevel.GetObject());
        const SmartPtr<Object> owner = waiting.mOwner.Lock();
        if (resource && owner && resource->GetState() == kResourceLoading) {
            ++i;
            continue;
        }
        mWaitingContent.Erase(mWaitingContent.begin() + i, mWaitingContent.begin() + i + 1);
        if (!owner || RegionMgr::IsPendingDestruction(owner.Get())) continue;  // nothing left to fill
        const String path = waiting.mLevel.GetType() ? waiting.mLevel.GetType()->GetPath() : String();
        if (resource && resource->GetState() == kResourceLoaded && SpawnPrefabContent(path, owner)) {
            LinkLevelInfos();
            continue;
        }
        String text(path);
        text += " did not load correctly.";
        ShowLevelMessage(MSGBOX_ERROR, owner->GetFullName(), text);
    }
}
