#include "world/LevelLoading.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Base/Digest.h"
#include "Base/Log.h"
#include "Base/Platform/MessageBox.h"
#include "Base/RunEnv.h"
#include "graphics/GraphicsSys.h"
#include "graphics/resources/Level.h"
#include "net/BitStream.h"
#include "net/ReplicationMgr.h"
#include "physics/PhysicsMgr.h"
#include "resources/LevelFile.h"
#include "resources/ResourceMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextUtil.h"
#include "types/RegistryLock.h"
#include "world/ConnectivityMgr.h"
#include "world/Context.h"
#include "world/EditorLink.h"
#include "world/Entity.h"
#include "world/LayerPrefab.h"
#include "world/LevelInfo.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldFlags.h"

namespace {

LogChannel gLogLevelLoad("LevelLoad");

void (*gStateObserver)(int32) = nullptr;
void (*gWorkObserver)(uint32) = nullptr;
LevelMessageObserver gMessageObserver = nullptr;
std::atomic<int32> gLocksHeld{0};

const LevelSaveState& EmptyContent() {
    static const LevelSaveState sEmpty;
    return sEmpty;
}

bool IsEmptyContent(const LevelSaveState& content) {
    return content.savedObjects.IsEmpty() && content.movedObjects.IsEmpty() && content.deletedObjects.IsEmpty();
}

// Symbols compare by identity: interned, so equal text is an equal pointer.
bool NameLess(const ScopedName& a, const ScopedName& b) {
    if (a.mScope != b.mScope) return a.mScope.c_str() < b.mScope.c_str();
    if (a.mName != b.mName) return a.mName.c_str() < b.mName.c_str();
    return a.mIndex < b.mIndex;
}

bool ObjectNameLess(const SmartPtr<Object>& a, const SmartPtr<Object>& b) {
    if (!a || !b) return bool(b) && !a;  // nulls first
    return NameLess(a->GetScopedName(), b->GetScopedName());
}

// The types the creation pass looks up once per run.
struct PassTypes {
    ObjectType* mLayer = nullptr;
    ObjectType* mCsgZone = nullptr;
    ObjectType* mZone = nullptr;
};

const PassTypes& GetPassTypes() {
    static PassTypes sTypes;
    static bool sLookedUp = false;
    if (!sLookedUp) {
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        sTypes.mLayer = registry.FindType(String("/NE/Types/Engine/Layer"));
        sTypes.mCsgZone = registry.FindType(String("/NE/Types/Engine/CsgZone"));
        sTypes.mZone = registry.FindType(String("/NE/Types/Engine/Zone"));
        sLookedUp = sTypes.mLayer != nullptr;  // a registry not filled yet is asked again
    }
    return sTypes;
}

bool IsNamedIn(const Array<ScopedName>* names, const ScopedName& name) {
    if (!names) return false;
    for (const ScopedName& n : *names)
        if (n == name) return true;
    return false;
}

// Destroys an object made by the pass that the region does not hold: every
// handle to it reads null afterwards.
void DestroyNow(SmartPtr<Object> object) {
    if (object) object.ResetOwned();
}

ReplicationMgr* GetReplication(Context* world) {
    return world ? world->GetReplicationMgr() : nullptr;
}

void ReportLoadWork(uint32 items) {
    if (gWorkObserver) gWorkObserver(items);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------

const LevelSaveState& LevelCreateRequest::GetContent() const { return mContent ? *mContent : EmptyContent(); }

String ScopedNameText(const ScopedName& name) { return name.ToString(); }

bool IsPrefabScope(const char* scope) {
    auto prefabAt = [](const char* text) {
        return std::strncmp(text, "/Prefab", 7) == 0 && text[7] >= '0' && text[7] <= '9';
    };
    if (!scope) return false;
    if (prefabAt(scope)) return true;
    if (std::strncmp(scope, "/Layer", 6) != 0) return false;
    const char* p = scope + 6;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return prefabAt(p);
}

void SetLevelMessageObserver(LevelMessageObserver observer) { gMessageObserver = observer; }

void ShowLevelMessage(int32 kind, const String& caption, const String& text) {
    gLogLevelLoad.Print(kind == MSGBOX_ERROR ? kLogError : kLogWarning, "%s: %s", caption.CStr(), text.CStr());
    if (gMessageObserver) gMessageObserver(kind, caption, text);
    ShowMessageBox(FindTopLevelWindow(), kind, caption, text);
}

void ReportBrokenType(ObjectType* type, Symbol scope) {
    String text("This level contains a broken or unknown type called ");
    text += type->GetPath();
    text += " within ";
    text += scope.c_str();
    text += ".\n";
    const RunSwitches& switches = GetRunSwitches();
    if (switches.mSilent || switches.mRebuild) {
        gLogLevelLoad.Print(kLogWarning, "%s", text.CStr());
        return;
    }
    ShowLevelMessage(MSGBOX_WARNING, String("Loading Level"), text);
}

const Array<ObjectRecord>* GetLevelObjectList(const TypeRes& level, int32 which) {
    Level* resource = level.GetAs<Level>();
    if (!resource) return nullptr;
    return which == 0 ? &resource->GetInstances() : &resource->GetNamedInstances();
}

// ---- loading lock -------------------------------------------------------------------------

void LevelLoadingLock::Acquire() {
    if (mHeld) return;
    RegistryLock::Get().PushLoadingSuspended(true);
    ResourceMgr::Get().BeginDeferredLoading();
    mHeld = true;
    ++gLocksHeld;
}

void LevelLoadingLock::Release() {
    if (!mHeld) return;
    mHeld = false;
    --gLocksHeld;
    ResourceMgr::Get().EndDeferredLoading();
    RegistryLock::Get().PopLoadingSuspended();
}

int32 LevelLoadingLock::GetHeldCount() { return gLocksHeld.load(); }

// ---- result -------------------------------------------------------------------------------

void LevelLoadResult::SortByName() {
    std::stable_sort(mObjects.begin(), mObjects.end(), ObjectNameLess);
    mSorted = true;
}

Object* LevelLoadResult::FindByName(const ScopedName& name) const {
    auto usable = [](const SmartPtr<Object>& o) { return o && !RegionMgr::IsPendingDestruction(o.Get()); };
    if (mSorted) {
        auto it = std::lower_bound(mObjects.begin(), mObjects.end(), name,
                                   [](const SmartPtr<Object>& o, const ScopedName& n) {
                                       return !o || NameLess(o->GetScopedName(), n);
                                   });
        for (; it != mObjects.end() && *it && (*it)->GetScopedName() == name; ++it)
            if (usable(*it)) return it->Get();
        return nullptr;
    }
    for (const SmartPtr<Object>& o : mObjects)
        if (usable(o) && o->GetScopedName() == name) return o.Get();
    return nullptr;
}

// ---- sliced name sort ---------------------------------------------------------------------

void SlicedNameSort::Reset() {
    mPhase = 0;
    mSize = 0;
    mCursor = 0;
    mKeys.clear();
    mSpare.clear();
    mSorted.Clear();
}

// The order of ObjectNameLess, with the position making equal names keep
// their order.
bool SlicedNameSort::KeyLess(const Key& a, const Key& b) {
    if (a.mLive != b.mLive) return !a.mLive;
    if (a.mLive) {
        if (a.mScope != b.mScope) return a.mScope < b.mScope;
        if (a.mName != b.mName) return a.mName < b.mName;
        if (a.mIndex != b.mIndex) return a.mIndex < b.mIndex;
    }
    return a.mPosition < b.mPosition;
}

// One slice of the merge under way: at most kLevelLoadSliceItems keys move.
bool SlicedNameSort::MergeSlice() {
    const uint32 lo = mCursor;
    const uint32 mid = uint32(std::min<uint64>(mSize, uint64(lo) + mWidth));
    const uint32 hi = uint32(std::min<uint64>(mSize, uint64(lo) + 2 * uint64(mWidth)));
    const uint32 start = mOut;
    const uint32 stop = std::min(hi, mOut + kLevelLoadSliceItems);
    while (mOut < stop) {
        if (mRight < hi && (mLeft >= mid || KeyLess(mKeys[mRight], mKeys[mLeft])))
            mSpare[mOut++] = mKeys[mRight++];
        else
            mSpare[mOut++] = mKeys[mLeft++];
    }
    ReportLoadWork(mOut - start);
    if (mOut < hi) return false;
    mCursor = hi;
    if (mCursor >= mSize) {  // one pass over the list done: the runs double
        mKeys.swap(mSpare);
        mWidth = uint32(std::min<uint64>(uint64(mWidth) * 2, 0xffffffffu));
        mCursor = 0;
    }
    mLeft = mCursor;
    mRight = uint32(std::min<uint64>(mSize, uint64(mCursor) + mWidth));
    mOut = mCursor;
    return true;
}

bool SlicedNameSort::Run(const Deadline& deadline, Array<SmartPtr<Object>>& objects) {
    if (mPhase != 0 && objects.Size() != mSize) Reset();
    for (;;) {
        if (deadline.HasPassed()) return false;
        switch (mPhase) {
        case 0:  // start
            mSize = uint32(objects.Size());
            mKeys.resize(mSize);
            mSpare.resize(mSize);
            mCursor = 0;
            mPhase = 1;
            break;
        case 1: {  // take the keys
            const uint32 end = std::min(mSize, mCursor + kLevelLoadSliceItems);
            const uint32 start = mCursor;
            for (; mCursor < end; ++mCursor) {
                Key& key = mKeys[mCursor];
                key.mPosition = mCursor;
                const Object* o = objects[mCursor].Get();
                key.mLive = o != nullptr;
                key.mScope = key.mName = nullptr;
                key.mIndex = 0;
                if (o) {
                    const ScopedName& name = o->GetScopedName();
                    key.mScope = name.mScope.c_str();
                    key.mName = name.mName.c_str();
                    key.mIndex = name.mIndex;
                }
            }
            ReportLoadWork(end - start);
            if (mCursor == mSize) {
                mCursor = 0;
                mPhase = 2;
            }
            break;
        }
        case 2: {  // sort runs of one slice each
            const uint32 end = std::min(mSize, mCursor + kLevelLoadSliceItems);
            std::sort(mKeys.begin() + mCursor, mKeys.begin() + end, KeyLess);
            ReportLoadWork(end - mCursor);
            mCursor = end;
            if (mCursor == mSize) {
                mWidth = kLevelLoadSliceItems;
                mCursor = 0;
                mLeft = 0;
                mRight = std::min(mSize, mWidth);
                mOut = 0;
                mPhase = 3;
            }
            break;
        }
        case 3:  // merge runs pairwise until one is left
            if (mWidth >= mSize) {
                mCursor = 0;
                mSorted.Clear();
                mSorted.Reserve(mSize);
                mPhase = 4;
                break;
            }
            MergeSlice();
            break;
        default: {  // rewrite the list in the sorted order
            const uint32 end = std::min(mSize, mCursor + kLevelLoadSliceItems);
            ReportLoadWork(end - mCursor);
            for (; mCursor < end; ++mCursor) mSorted.PushBack(objects[mKeys[mCursor].mPosition]);
            if (mCursor < mSize) break;
            objects = std::move(mSorted);
            Reset();
            return true;
        }
        }
    }
}

// ---- CreateExFSM --------------------------------------------------------------------------

void CreateExFSM::SetStateObserver(void (*observer)(int32)) { gStateObserver = observer; }
void CreateExFSM::SetWorkObserver(void (*observer)(uint32)) { gWorkObserver = observer; }

CreateExFSM::CreateExFSM() = default;
CreateExFSM::~CreateExFSM() = default;  // the lock goes with the machine

void CreateExFSM::Init(const LevelCreateRequest& request, int32 kind, ObjectType* scopeType, bool merge,
                       const WeakPtr<LevelLoadResult>& result, const WeakPtr<CreateExFSM>& self) {
    GetPassTypes();
    mRequest = request;
    mKind = kind;
    mScopeType = scopeType;
    mMerge = merge;
    mIndex = 0;
    mProgress = 0;
    mSaved.Clear();
    mCreated.Clear();
    mContentKeys.Clear();
    mContentKeysBuilt = false;
    mFirstGroups[0].clear();
    mFirstGroups[1].clear();
    mGroupOf.clear();
    mNameSort.Reset();
    mSelf = self;
    mResult = result;
    mResolver = NameResolver(self, &CreateExFSM::ResolveName);
    Enter(CS_PREPARE);
}

void CreateExFSM::SetObjectList(const Array<ObjectRecord>* list, int32 kindFilter) {
    mList = list;
    mHasList = true;
    mKindFilter = kindFilter;
}

void CreateExFSM::Enter(State state) {
    mState = state;
    mIndex = 0;
    mProgress = 0;
    if (gStateObserver) gStateObserver(int32(state));
}

void CreateExFSM::ResolveName(NameResolveRequest& request) {
    LevelLoadResult* result = mResult.Get();
    if (!result || !request.mHandle) return;
    Object* found = result->FindByName(ScopedName(request.mScope, request.mName, request.mIndex));
    if (found && request.mRequired && !found->IsA(request.mRequired)) found = nullptr;
    if (found) *request.mHandle = found->GetSelf();
}

bool CreateExFSM::Advance(const Deadline& deadline, RegionMgr& regionFront) {
    RegionMgrImpl* region = ObjectCast<RegionMgrImpl>(&regionFront);
    LevelLoadResult* result = mResult.Get();
    if (!region || !result) {
        // Nothing to load into: the pass ends and lets go of the lock.
        mLock.Release();
        Enter(CS_COMPLETE);
        return true;
    }
    Context* world = region->GetContext();
    while (mState != CS_COMPLETE) {
        if (deadline.HasPassed()) return false;
        switch (mState) {
        case CS_PREPARE:
            mLock.Acquire();
            Enter(CS_CLEAR_LINKS);
            break;
        case CS_CLEAR_LINKS:
            mSaved.Clear();
            if (mMerge) {
                region->PurgeDeadLinks();
                for (const SmartPtr<Object>& o : result->mObjects) mSaved.PushBack(o);
            }
            mTransformed = !Matrix44::NearlyEqual(mRequest.mTransform, Matrix44::Identity());
            if (world && world->GetPhysicsMgr()) world->GetPhysicsMgr()->SetRuntimeChecks(false);
            Enter(CS_CREATE_OBJECTS);
            break;
        case CS_CREATE_OBJECTS:
            if (!StepCreateObjects(deadline, *region)) return false;
            Enter(CS_PREFAB_OVERRIDES);
            break;
        case CS_PREFAB_OVERRIDES:
            if (mKind != 5 && !StepOverrides(deadline, true)) return false;
            Enter(CS_LAYER_OVERRIDES);
            break;
        case CS_LAYER_OVERRIDES:
            if (mKind != 5 && !StepOverrides(deadline, false)) return false;
            Enter(CS_REGISTRATION);
            break;
        case CS_REGISTRATION:
            if (!StepRegistration(deadline, *region)) return false;
            Enter(CS_RESOLVE_INSTANCES);
            break;
        case CS_RESOLVE_INSTANCES:
            if (!StepResolve(deadline)) return false;
            Enter(CS_FULL_UPDATE);
            break;
        case CS_FULL_UPDATE:
            if (!StepFullUpdate(deadline, *region)) return false;
            Enter(CS_POST_LINK);
            break;
        case CS_POST_LINK:
            if (!StepPostLink(deadline, *region)) return false;
            Enter(CS_FIND_LEVEL_INFO);
            break;
        case CS_FIND_LEVEL_INFO:
            if (!StepFindLevelInfo(deadline, *region)) return false;
            mLock.Release();
            Enter(CS_PHYSICS_UPDATE);
            break;
        case CS_PHYSICS_UPDATE:
            if (world && world->GetPhysicsMgr()) world->GetPhysicsMgr()->Simulate(0.0f);
            Enter(CS_COMPLETE);
            break;
        default:
            Enter(CS_COMPLETE);
            break;
        }
    }
    return true;
}

const Array<ObjectRecord>* CreateExFSM::ChooseList(RegionMgrImpl& region) const {
    switch (mKind) {
    case 1:
    case 2: {
        Context* world = region.GetContext();
        if (!world) return nullptr;
        EditorLink* server = world->GetEditorServer().Get();
        if (mKind == 2) return server ? server->GetObjectList(1) : nullptr;
        if (IsSharedWorld() && server) return server->GetObjectList(0);
        EditorLink* client = world->GetEditorClient().Get();
        return client ? client->GetObjectList(0) : nullptr;
    }
    case 3:
    case 6:
        return GetLevelObjectList(mRequest.mResource, 0);
    case 4:
        return GetLevelObjectList(mRequest.mResource, 1);
    case 5:
        return &mRequest.GetContent().savedObjects;
    default:
        return nullptr;
    }
}

bool CreateExFSM::IsContentKey(const ObjectRecord& entry) {
    if (!mContentKeysBuilt) {
        const LevelSaveState& content = mRequest.GetContent();
        for (const ObjectRecord& r : content.savedObjects)
            if (r.type) mContentKeys.PushBack(ScopedName(r.scope, r.type->GetName(), r.instanceNumber));
        for (const PlacedObjectRecord& r : content.movedObjects)
            if (r.type) mContentKeys.PushBack(ScopedName(r.scope, r.type->GetName(), r.instanceNumber));
        std::sort(mContentKeys.begin(), mContentKeys.end(), NameLess);
        mContentKeysBuilt = true;
    }
    if (!entry.type) return false;
    const ScopedName key(entry.scope, entry.type->GetName(), entry.instanceNumber);
    return std::binary_search(mContentKeys.begin(), mContentKeys.end(), key, NameLess);
}

SmartPtr<Object> CreateExFSM::CreateOne(ObjectType* type, Symbol scope, bool skip, bool& named) {
    named = false;
    if (!type) return SmartPtr<Object>();
    if (skip && (type->mTypeFlags & ObjectType::kFlagEditor)) return SmartPtr<Object>();
    SmartPtr<Object> object;
    ObjectTypeRegistry::Get().CreateInstance(object, type);
    if (!object) {
        ReportBrokenType(type, scope);
        return object;
    }
    if (!scope.IsEmpty()) {
        const PassTypes& types = GetPassTypes();
        const bool csgZone = IsA(object.Get(), types.mCsgZone);
        if (csgZone && (IsPrefabScope(scope.c_str()) || IsPrefabScope(mRequest.mNamePrefix.CStr()))) {
            DestroyNow(object);
            return SmartPtr<Object>();
        }
        if (!mRequest.mNamePrefix.IsEmpty()) {
            String full(mRequest.mNamePrefix);
            full += scope.c_str();
            const Symbol prefixed(full);
            if (csgZone && IsLayerScope(prefixed.c_str()) && std::strcmp(scope.c_str(), "/") == 0) {
                DestroyNow(object);
                return SmartPtr<Object>();
            }
            object->SetScope(prefixed);
        } else {
            object->SetScope(scope);
        }
        named = true;
    }
    if (mScopeType) object->SetApplyingType(mScopeType);
    return object;
}

bool CreateExFSM::ReadText(const SmartPtr<Object>& object, const String& text) {
    const String* used = &text;
    String moved;
    if (mTransformed && ObjectCast<Entity>(object.Get())) {
        moved = text;
        TransformPropertyText(moved, mRequest.mTransform);
        used = &moved;
    }
    PropertyTextReader reader;
    // A merge brings saved state: objects read their run-time state too.
    reader.SetRestore(mMerge && mKind != 6);
    reader.Begin(*used, 0, 3);
    SerializeObject(object.Get(), reader, true);
    reader.Finish();
    const int32 error = reader.GetError();
    return error == kArchiveOk || error == 4;
}

void CreateExFSM::AddCreated(const SmartPtr<Object>& object, bool named, RegionMgrImpl& region) {
    LevelLoadResult* result = mResult.Get();
    Object* o = object.Get();
    o->SetApplyingType(nullptr);
    if (named && o->GetInstanceId() == -1) ObjectTypeRegistry::Get().AssignInstanceId(o, true);
    if (IsNamedIn(result->mRemovedNames, o->GetScopedName())) {
        DestroyNow(object);
        return;
    }
    const int32 role = mForcedRole != 0 ? mForcedRole : o->GetReplicationRole();
    if (mKindFilter != 0 && role != mKindFilter &&
        (mMerge || (o->GetType() && (o->GetType()->mTypeFlags & ObjectType::kFlagSaveInSaveGame)))) {
        DestroyNow(object);
        return;
    }
    Context* world = region.GetContext();
    if (region.GetSide() == 2) {
        if (!IsSharedWorld() && role == 4) {
            DestroyNow(object);
            return;
        }
    } else {
        if (role == 1) {
            if (ReplicationMgr* replication = GetReplication(world))
                replication->AddPendingObject(ReplicationMgr::MakeObjectKey(*o), object);
            return;
        }
        if (role == 3) {
            DestroyNow(object);
            return;
        }
    }
    region.AddObject(*o, role, true);
    const int32 assigned = o->mRole;
    if (assigned == 0 || (mKind == 6 && (assigned == 3 || assigned == 4))) {
        DestroyNow(object);
        return;
    }
    if (mMerge && (assigned == 3 || assigned == 4)) {
        Object* old = result->FindByName(o->GetScopedName());
        if (old && old != o) region.DestroyObject(old->GetSelf().Lock());
    }
    mCreated.PushBack(object);
    result->mObjects.PushBack(object);
    result->mNewObjects.PushBack(object);
    result->mSorted = false;
    // A physics description placed by the level gives the world its scene.
    if (ObjectCast<PhysicsMgrDesc>(o)) region.AdoptPhysicsDescription(WeakPtr<PhysicsMgrDesc>(object.GetNode()).Lock());
    // Merged state counts as changed for replication: the members' trackers
    // report to the object's changed word from now on.
    if (mMerge && (assigned == 1 || assigned == 2) && !RegionMgr::IsPendingDestruction(o)) {
        ReplicationMaskStream mask(-1, &o->mDirty);
        ReplicateObject(mask, o);
    }
}

bool CreateExFSM::StepCreateObjects(const Deadline& deadline, RegionMgrImpl& region) {
    LevelLoadResult* result = mResult.Get();
    const bool editing = region.IsInEditMode();
    const Array<ObjectRecord>* list = mHasList ? mList : ChooseList(region);
    const uint32 count = list ? list->Size() : 0;
    while (mIndex < count) {
        if (deadline.HasPassed()) return false;
        const ObjectRecord& entry = (*list)[mIndex++];
        bool skip = editing;
        if (mKind == 6) {
            // Only what the world lacks, never what the content removed.
            if (!entry.type) continue;
            const ScopedName name(entry.scope, entry.type->GetName(), entry.instanceNumber);
            if (IsNamedIn(result->mRemovedNames, name) || result->FindByName(name)) continue;
            skip = false;
        } else if (mMerge && mKind == 3 && entry.instanceNumber != -1 && IsContentKey(entry)) {
            continue;  // the content brings this one in the second pass
        }
        bool named = false;
        SmartPtr<Object> object = CreateOne(entry.type, entry.scope, skip, named);
        if (!object) continue;
        // The record's number; a text naming "Instance" still wins.
        if (entry.instanceNumber != -1) object->SetInstanceId(entry.instanceNumber);
        if (!ReadText(object, entry.text)) {
            DestroyNow(object);
            continue;
        }
        AddCreated(object, named, region);
    }
    if (mKind == 5) {
        for (const PlacedObjectRecord& placed : mRequest.GetContent().movedObjects) {
            bool named = false;
            SmartPtr<Object> object = CreateOne(placed.type, placed.scope, editing, named);
            Entity* entity = ObjectCast<Entity>(object.Get());
            if (!entity) {
                DestroyNow(object);
                continue;
            }
            entity->SetInstanceId(placed.instanceNumber);
            entity->SetTransform(placed.position, placed.rotation, Vector(0, 0, 0, 0), Vector(0, 0, 0, 0));
            entity->mSaveFlags = Entity::SF_MINIMAL_SAVE;
            AddCreated(object, named, region);
        }
    }
    return true;
}

bool CreateExFSM::StepOverrides(const Deadline& deadline, bool prefabs) {
    LevelLoadResult* result = mResult.Get();
    Array<SmartPtr<Object>>& objects = result->mObjects;
    for (; mIndex < objects.Size(); ++mIndex) {
        Object* object = objects[mIndex].Get();
        if (prefabs) {
            Prefab* prefab = ObjectCast<Prefab>(object);
            if (!prefab) continue;
            if (!prefab->ApplyOverrides(deadline, objects, mProgress, mMerge)) return false;
        } else {
            Layer* layer = ObjectCast<Layer>(object);
            if (!layer || layer->GetScope() != GetRootScope()) continue;
            if (!layer->ApplyOverrides(mMerge, deadline, objects, mProgress)) return false;
        }
        mProgress = 0;
    }
    return true;
}

// Level infos register first, then zones, then everything else, each group
// in the order made. mProgress: 0 while the groups are taken (a slice of
// objects at a time), 1 while the first two register, 2 for the rest.
bool CreateExFSM::StepRegistration(const Deadline& deadline, RegionMgrImpl& region) {
    const uint32 count = mCreated.Size();
    if (mProgress == 0) {
        const PassTypes& types = GetPassTypes();
        mGroupOf.resize(count);
        while (mIndex < count) {
            if (deadline.HasPassed()) return false;
            const uint32 start = mIndex;
            const uint32 end = std::min(count, mIndex + kLevelLoadSliceItems);
            for (; mIndex < end; ++mIndex) {
                Object* o = mCreated[mIndex].Get();
                uint8 group = 2;
                if (ObjectCast<LevelInfo>(o))
                    group = 0;
                else if (IsA(o, types.mZone))
                    group = 1;
                mGroupOf[mIndex] = group;
                if (group < 2) mFirstGroups[group].push_back(mIndex);
            }
            ReportLoadWork(end - start);
        }
        mFirstGroups[0].insert(mFirstGroups[0].end(), mFirstGroups[1].begin(), mFirstGroups[1].end());
        mFirstGroups[1].clear();
        mProgress = 1;
        mIndex = 0;
    }
    Context* world = region.GetContext();
    auto registerOne = [&](const SmartPtr<Object>& object) {
        ReportLoadWork(1);
        if (!object || RegionMgr::IsPendingDestruction(object.Get())) return;
        const int32 role = mForcedRole != 0 ? mForcedRole : object->GetReplicationRole();
        if (role == 4 || IsSharedReplicaPass()) {
            SharedReplicaPassScope pass;
            region.RegisterObject(object);
        } else {
            region.RegisterObject(object);
        }
        if (object->mRole == 3 || object->mRole == 4)
            if (ReplicationMgr* replication = GetReplication(world)) replication->AddNamedObject(object);
    };
    if (mProgress == 1) {
        const std::vector<uint32>& first = mFirstGroups[0];
        while (mIndex < first.size()) {
            if (deadline.HasPassed()) return false;
            registerOne(mCreated[first[mIndex++]]);
        }
        mProgress = 2;
        mIndex = 0;
    }
    while (mIndex < count) {
        const uint32 i = mIndex;
        if (i < mGroupOf.size() && mGroupOf[i] != 2) {
            ++mIndex;
            continue;
        }
        if (deadline.HasPassed()) return false;
        ++mIndex;
        registerOne(mCreated[i]);
    }
    mFirstGroups[0].clear();
    mGroupOf.clear();
    if (world && world->IsInEditMode())
        if (EditorLink* client = world->GetEditorClient().Get()) client->Refresh();
    return true;
}

bool CreateExFSM::StepResolve(const Deadline& deadline) {
    LevelLoadResult* result = mResult.Get();
    if (!result->mSorted) {
        if (!mNameSort.Run(deadline, result->mObjects)) return false;
        result->mSorted = true;
    }
    while (mIndex < result->mObjects.Size()) {
        if (deadline.HasPassed()) return false;
        Object* object = result->mObjects[mIndex++].Get();
        if (!object || object->mNamedRefCount == 0) continue;
        const uint32 before = object->mNamedRefCount;
        NameResolveArchive archive(mResolver);
        SerializeObject(object, archive, true);
        object->mNamedRefCount = archive.GetUnresolvedCount();
        if (object->mNamedRefCount != before) object->OnPropertiesLoaded();
    }
    return true;
}

// mProgress: 0 while the new entities update, 1 while an editing server's
// region takes them live.
bool CreateExFSM::StepFullUpdate(const Deadline& deadline, RegionMgrImpl& region) {
    LevelLoadResult* result = mResult.Get();
    Context* world = region.GetContext();
    GraphicsSys* graphics = world ? world->GetGraphicsSys() : nullptr;
    ConnectivityMgr* spatial = world ? world->GetConnectivityMgr() : nullptr;
    const Array<SmartPtr<Object>>& made = result->mNewObjects;
    if (mProgress == 0) {
        while (mIndex < made.Size()) {
            Entity* entity = ObjectCast<Entity>(made[mIndex].Get());
            if (!entity || !(entity->mTransformChanged || entity->mBoundsChanged)) {
                ++mIndex;
                continue;
            }
            if (deadline.HasPassed()) return false;
            ++mIndex;
            ReportLoadWork(1);
            entity->ResetBounds();
            entity->mBoundsChanged = false;
            if (graphics) graphics->UpdateRenderObject(entity->GetSelf());
            if (spatial) spatial->AddObject(entity->GetSelf(), 1);
        }
        mProgress = 1;
        mIndex = 0;
    }
    if (region.GetSide() == 2 && world && world->IsInEditMode()) {
        while (mIndex < made.Size()) {
            if (deadline.HasPassed()) return false;
            ReportLoadWork(1);
            region.AddLiveObject(made[mIndex++]);
        }
    }
    return true;
}

bool CreateExFSM::StepPostLink(const Deadline& deadline, RegionMgrImpl& region) {
    if (!mMerge) return true;
    while (mIndex < mSaved.Size()) {
        if (deadline.HasPassed()) return false;
        region.RelinkObject(mSaved[mIndex++], true);
    }
    return true;
}

bool CreateExFSM::StepFindLevelInfo(const Deadline& deadline, RegionMgrImpl& region) {
    LevelLoadResult* result = mResult.Get();
    Context* world = region.GetContext();
    while (mIndex < result->mObjects.Size()) {
        if (deadline.HasPassed()) return false;
        const SmartPtr<Object>& object = result->mObjects[mIndex++];
        LevelInfo* info = ObjectCast<LevelInfo>(object.Get());
        if (!info || RegionMgr::IsPendingDestruction(info)) continue;
        const bool root = info->GetScope() == GetRootScope();
        WeakPtr<PortConnectionMgr> ports;
        if (world && world->GetPortConnectionMgr()) world->GetPortConnectionMgr()->GetSelf(ports);
        LevelInfo::ConnectPorts(WeakPtr<LevelInfo>(object.GetNode()), root, mResolver,
                                world ? WeakPtr<Object>(world->GetEditorServer()) : WeakPtr<Object>(), ports);
        // The first root level info is the level's; the region refuses a second.
        if (root && !result->mLevelInfo) result->mLevelInfo = object;
    }
    return true;
}

// ---- LevelLoadFSM -------------------------------------------------------------------------

LevelLoadFSM::LevelLoadFSM() = default;
LevelLoadFSM::~LevelLoadFSM() = default;

void LevelLoadFSM::NewResult() {
    mResult = NewObject<LevelLoadResult>(nullptr);
    mRequestIndex = 0;
}

void LevelLoadFSM::Enqueue(const LevelCreateMessage& message) {
    mQueue.PushBack(message);
    if (mQueue.Size() == 1) NewResult();
}

void LevelLoadFSM::FinishMessage() {
    LevelCreateMessage done = mQueue[0];
    mQueue.Erase(mQueue.begin(), mQueue.begin() + 1);
    mResult.Reset();
    mCreateEx.Reset();
    if (!mQueue.IsEmpty()) {
        NewResult();
        mState = LS_PREPARE;
    } else {
        mState = LS_COMPLETE;
    }
    // The callback runs once the message is off the queue, before the next
    // message's first request is prepared.
    done.mCallback.Call();
}

bool LevelLoadFSM::Advance(const Deadline& deadline, RegionMgr& region) {
    RegionMgrImpl* impl = ObjectCast<RegionMgrImpl>(&region);
    while (!mQueue.IsEmpty()) {
        if (deadline.HasPassed()) return false;
        // A message without requests is done at once: left queued, it would
        // end the machine with the messages behind it.
        if (mQueue[0].mRequests.IsEmpty()) {
            FinishMessage();
            continue;
        }
        if (mState == LS_COMPLETE) {
            if (mRequestIndex < mQueue[0].mRequests.Size()) {
                mMerge = false;
                mState = LS_PREPARE;
            } else {
                FinishMessage();
            }
            continue;
        }
        const LevelCreateRequest& request = mQueue[0].mRequests[mRequestIndex];
        const LevelSaveState& content = request.GetContent();
        switch (mState) {
        case LS_PREPARE:
            mMerge = !(IsEmptyContent(content) && request.mKind != 6);
            mResult->mResource = request.mResource;
            mResult->mName = request.mNamePrefix;
            mResult->mMerge = mMerge;
            if ((!request.mResource.GetType() || request.mKind == 6) && impl) {
                impl->CollectObjects(mResult->mObjects);
                mResult->mSorted = false;
            }
            mState = LS_CREATE_EX;
            break;
        case LS_CREATE_EX:
            if (request.mKind == 0 || request.mKind == 6) {
                mState = LS_CREATE_EX_SAVE;
                break;
            }
            if (!mCreateEx) {
                mResult->mRemovedNames = &content.deletedObjects;
                mCreateEx = NewObject<CreateExFSM>(nullptr);
                mCreateEx->Init(request, request.mKind, request.mScopeType, mMerge, WeakPtr<LevelLoadResult>(mResult),
                                WeakPtr<CreateExFSM>(mCreateEx));
            }
            if (!mCreateEx->Advance(deadline, region)) return false;
            mCreateEx.Reset();
            mResult->mRemovedNames = nullptr;
            mState = LS_CREATE_EX_SAVE;
            break;
        case LS_CREATE_EX_SAVE:
            if (!mMerge) {
                mState = LS_POST_CREATE;
                break;
            }
            if (!mCreateEx) {
                const bool refill = request.mKind == 6;
                if (refill) mResult->mRemovedNames = &content.deletedObjects;
                mCreateEx = NewObject<CreateExFSM>(nullptr);
                mCreateEx->Init(request, refill ? 6 : 5, refill ? request.mScopeType : nullptr, mMerge,
                                WeakPtr<LevelLoadResult>(mResult), WeakPtr<CreateExFSM>(mCreateEx));
            }
            if (!mCreateEx->Advance(deadline, region)) return false;
            mCreateEx.Reset();
            mResult->mRemovedNames = nullptr;
            mState = LS_POST_CREATE;
            break;
        case LS_POST_CREATE:
            if (impl) impl->OnLevelCreated(WeakPtr<LevelLoadResult>(mResult));
            ++mRequestIndex;
            mState = LS_COMPLETE;
            break;
        default:
            mState = LS_COMPLETE;
            break;
        }
    }
    return mState == LS_COMPLETE;
}

float LevelLoadFSM::GetProgress() const {
    float base = 0.0f;
    switch (mState) {
    case LS_PREPARE:
        return 0.0f;
    case LS_POST_CREATE:
    case LS_COMPLETE:
        return 1.0f;
    case LS_CREATE_EX:
        base = 0.0f;
        break;
    case LS_CREATE_EX_SAVE:
        base = 0.5f;
        break;
    }
    if (mCreateEx) base += 0.5f * (float(mCreateEx->GetState()) * 0.09090909f);
    return base;
}

// ---- LevelUpdateFSM ------------------------------------------------------------------------

LevelUpdateFSM::LevelUpdateFSM() = default;
LevelUpdateFSM::~LevelUpdateFSM() = default;

void LevelUpdateFSM::SetRequest(const LevelCreateRequest& request) { mRequest = request; }

bool LevelUpdateFSM::Advance(const Deadline& deadline, RegionMgr& regionFront) {
    RegionMgrImpl* region = ObjectCast<RegionMgrImpl>(&regionFront);
    if (!region) return true;
    const LevelSaveState& content = mRequest.GetContent();
    while (!deadline.HasPassed()) {
        if (mPhase == 0) {
            while (mIndex < content.deletedObjects.Size()) {
                if (deadline.HasPassed()) return false;
                WeakPtr<Object> found;
                region->FindObject(found, content.deletedObjects[mIndex++].ToString(), nullptr);
                if (found) region->DestroyObject(found.Lock());
            }
            mPhase = 1;
            mIndex = 0;
        } else if (mPhase == 1) {
            while (mIndex < content.savedObjects.Size()) {
                if (deadline.HasPassed()) return false;
                const ObjectRecord& entry = content.savedObjects[mIndex++];
                if (!entry.type) continue;
                WeakPtr<Object> found;
                region->FindObject(found, ScopedName(entry.scope, entry.type->GetName(), entry.instanceNumber).ToString(),
                                   nullptr);
                Object* object = found.Get();
                if (!object) continue;
                PropertyTextReader reader;
                reader.SetRestore(true);
                reader.Begin(entry.text, 0, 3);
                SerializeObject(object, reader, true);
                reader.Finish();
            }
            mPhase = 2;
            mIndex = 0;
        } else {
            return true;
        }
    }
    return mPhase >= 2;
}
