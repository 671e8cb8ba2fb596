// The region manager's level content: registering existing objects,
// re-reading references, the end of a load, and the one-call loads of a
// level's records and of a prefab's content.
#include <cstring>

#include "Base/Math/Matrix.h"
#include "Base/RunEnv.h"
#include "graphics/GraphicsSys.h"
#include "resources/ResourceMgr.h"
#include "types/NameResolveArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/ResourceBase.h"
#include "world/EditorLink.h"
#include "world/Entity.h"
#include "world/LayerPrefab.h"
#include "world/LevelInfo.h"
#include "world/LevelLoading.h"
#include "world/LevelRes.h"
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
    if (Layer* layer = ObjectCast<Layer>(object)) layer->SetContext(mContext.Lock());
    if (LevelInfo* info = ObjectCast<LevelInfo>(object)) info->SetContext(mContext.Lock());
    AddToRegion(handle, nullptr);
    if (ObjectCast<RegionConfig>(object)) mRegionConfig = handle;
    if (ObjectCast<Zone>(object)) AssignZoneColor(handle);
    if (object->mNamedRefCount != 0) mPendingReferences.PushBack(WeakPtr<Object>(handle));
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

bool RegionMgrImpl::LoadResourceObjects(const TypeRes& level, Array<SmartPtr<Object>>& out, const String& prefix,
                                        const Matrix44& transform) {
    if (!EnsureLoaded(level)) return false;
    LevelCreateRequest request;
    request.mResource = level;
    request.mKind = mSide == 2 ? 3 : 4;
    request.mNamePrefix = prefix;
    request.mTransform = transform;
    SmartPtr<LevelLoadResult> result = NewObject<LevelLoadResult>(nullptr);
    result->mResource = level;
    result->mName = prefix;
    SmartPtr<CreateExFSM> pass = NewObject<CreateExFSM>(nullptr);
    pass->Init(request, request.mKind, nullptr, false, WeakPtr<LevelLoadResult>(result), WeakPtr<CreateExFSM>(pass));
    pass->Advance(Deadline::Never(), *this);
    for (const SmartPtr<Object>& o : result->mNewObjects) out.PushBack(o);
    if (prefix.IsEmpty() && result->mLevelInfo) mLevelInfo = result->mLevelInfo;
    mNamedObjectAdded = true;
    ResolvePendingReferences();
    return true;
}

bool RegionMgrImpl::SpawnPrefabContent(const String& levelName, const SmartPtr<Object>& owner) {
    ObjectType* levelType = ObjectTypeRegistry::Get().FindType(levelName);
    TypeRes level = ResolveLevelRes(levelType);
    if (Prefab* prefab = ObjectCast<Prefab>(owner.Get())) prefab->SetLevel(levelType);
    Matrix44 transform;
    String prefix;
    if (Entity* entity = ObjectCast<Entity>(owner.Get())) transform = entity->GetWorldMatrix();
    // The records' scopes ("/" at the top of the file) follow the name.
    if (owner) prefix = owner->GetFullName();
    Array<SmartPtr<Object>> made;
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
