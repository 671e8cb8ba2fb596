#include "world/RegionMgrImpl.h"

#include "animation/AnimationMgr.h"
#include "effects/EffectsMgr.h"
#include "graphics/GraphicsSys.h"
#include "physics/PhysicsMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "world/ConnectivityMgr.h"
#include "world/EngineNpcMgr.h"
#include "world/EventScheduler.h"
#include "world/HandleCast.h"
#include "world/WorldFlags.h"
#include "world/WorldHeaps.h"

NS_IMPLEMENT_CLASS(RegionMgrImpl, RegionMgr, "/NE/Types/Framework/")

namespace {

FloatSetting gGraphicsFieldOfView("Graphics", "FOV", 0, RegionMgrImpl::kDefaultFieldOfView);

// The silence gain (dB) and occlusion (dB per radian) that a new spatial
// database starts from.
constexpr float kSoundMinGain = -48.0f;
constexpr float kSoundOcclusionCoefficient = 1.5f;

template <class T>
SmartPtr<T> CreateManager(const char* path, MemHeap* heap) {
    return HandleCast<T>(Registry::Create(String(path), heap));
}

}  // namespace

RegionMgrImpl::~RegionMgrImpl() = default;

void RegionMgrImpl::SerializeProperties(Archive& archive) {
    RegionMgr::SerializeProperties(archive);
    static constinit PropertyDecl sDefaultPhysics =
        PropertyDecl::Member("mDefaultPhysics", "The default zone physics attributes for the region");
    static constinit PropertyDecl sPhysicsMgrDesc =
        PropertyDecl::Member("mPhysicsMgrDesc", "The physics manager descriptor for initializing physics sub-system");
    static constinit PropertyDecl sSubtitlesFont = PropertyDecl::Member("mSubtitlesFont", nullptr);
    archive.SetPropertyName(&sDefaultPhysics);
    SerializeTypeRes(archive, mDefaultPhysics, nullptr);
    archive.SetPropertyName(&sPhysicsMgrDesc);
    SerializeTypeRes(archive, mPhysicsMgrDesc, PhysicsMgrDesc::GetTypeDesc());
    archive.SetPropertyName(&sSubtitlesFont);
    SerializeTypeRes(archive, mSubtitlesFont, nullptr);
}

bool RegionMgrImpl::CreatePhysics(Context& world) {
    SmartPtr<PhysicsMgr> physics;
    if (ObjectType* descType = mPhysicsMgrDesc.GetType()) {
        SmartPtr<Object> made;
        Registry::Create(made, descType, &gHeapFramework);
        PhysicsMgrDesc* desc = ObjectCast<PhysicsMgrDesc>(made.Get());
        if (!desc) return false;
        desc->mRole = mRole;
        physics = desc->BuildPhysicsMgr();
        if (!physics) return false;
        for (int axis = 0; axis < 4; ++axis) {
            mWorldMin[axis] = -desc->mMaxWorldExtent[axis];
            mWorldMax[axis] = desc->mMaxWorldExtent[axis];
        }
    } else {
        // No description: a world without physics simulation.
        SmartPtr<Object> made;
        Registry::Create(made, NullPhysicsMgr::GetTypeDesc(), &gHeapPhysics);
        physics = HandleCast<PhysicsMgr>(made);
        if (!physics) return false;
    }
    world.SetPhysicsMgr(physics);
    return true;
}

bool RegionMgrImpl::Init(const WeakPtr<Context>& worldHandle, int32 side, int32 flags) {
    mContext = worldHandle;
    mSide = side;
    SetStateFlags(kStateInitialised, true);
    mRole = side == 2 ? 1 : 2;

    SmartPtr<Context> world = worldHandle.Lock();
    if (world) {
        if ((flags & kInitPhysics) && !CreatePhysics(*world)) return false;
        if (flags & kInitRangeSearching) {
            SmartPtr<RangeSearchingSrvc> ranges =
                CreateManager<RangeSearchingSrvc>("/NE/Types/Physics/RangeSearchingSrvc", &gHeapFramework);
            if (ranges) {
                PhysicsMgr* physics = (flags & kInitPhysics) ? world->GetPhysicsMgr() : nullptr;
                ranges->Bind(physics ? WeakPtr<PhysicsMgr>(physics->GetSelfNode()) : WeakPtr<PhysicsMgr>());
            }
            world->SetRangeSearchingSrvc(ranges);
        }
        if (flags & kInitConnectivity) {
            SmartPtr<ConnectivityMgr> spatial =
                CreateManager<ConnectivityMgr>("/NE/Types/Connectivity/ConnectivityMgr", &gHeapConnectivity);
            if (spatial) spatial->SetSoundSettings(kSoundMinGain, kSoundOcclusionCoefficient);
            world->SetConnectivityMgr(spatial);
        }
        if (flags & kInitEventQueue) world->SetEventScheduler(CreateEventScheduler());
        if (flags & kInitPortConnections) {
            SmartPtr<PortConnectionMgr> ports;
            CreatePortConnectionMgr(ports);
            world->SetPortConnectionMgr(ports);
        }
        if (flags & kInitAnimation)
            world->SetAnimationMgr(CreateManager<AnimationMgr>("/NE/Types/Animation/AnimationMgrImpl", &gHeapAnimation));
        if (flags & kInitNpcs) {
            SmartPtr<EngineNpcMgr> npcs = CreateManager<EngineNpcMgr>("/NE/Types/Npc/NpcManager", &gHeapFramework);
            if (npcs) npcs->Init(worldHandle);
            world->SetNpcMgr(npcs);
        }
        if (flags & kInitEffects) {
            SmartPtr<EffectsMgr> effects = CreateManager<EffectsMgr>("/NE/Types/Effects/EffectsMgrImpl", &gHeapEngine);
            if (effects) effects->Init(worldHandle);
            world->SetEffectsMgr(effects);
        }
    }

    mIlluminationMgr = CreateManager<IlluminationMgr>("/NE/Types/Engine/IlluminationMgr", &gHeapFramework);
    mIlluminationMgrWeak = mIlluminationMgr;
    CreateDefaultCamera();
    return true;
}

void RegionMgrImpl::CreateDefaultCamera() {
    uint32 width = 0;
    uint32 height = 0;
    if (Context* world = mContext.Get())
        if (GraphicsSys* graphics = world->GetGraphicsSys()) graphics->GetTargetSize(width, height, nullptr);
    // A target without pixels (no display) keeps a square view.
    const float aspect = (width && height) ? float(width) / float(height) : 1.0f;

    mDefaultCameraHeld = CreateManager<Camera>("/NE/Types/Engine/Camera", &gHeapFramework);
    mDefaultCamera = mDefaultCameraHeld;
    if (!mDefaultCameraHeld) return;
    // The level's far plane comes with its level information, once levels
    // bring one; until then every world sees as far as the default.
    mDefaultCameraHeld->SetProjection(gGraphicsFieldOfView.Get(), aspect, kDefaultNearPlane, kDefaultFarPlane);
}

void RegionMgrImpl::Shutdown() {
    SetStateFlags(kStateInitialised, false);
    // Destroying may run hooks that change the list: walk a copy.
    Array<SmartPtr<Object>> objects = mObjects;
    for (const SmartPtr<Object>& object : objects) DestroyObject(object);
    objects.Clear();
    mIlluminationMgr.Reset();
    mDefaultCamera.Reset();
    mDefaultCameraHeld.Reset();
    FlushDestroyedObjects();
    mObjects.Clear();
    mCreatedObjects.Clear();
}

int32 RegionMgrImpl::RoleForKind(int32 kind, bool local) const {
    if (mSide != 2) {
        if (local && kind == 2) return 4;
        return IsSharedWorld() ? 2 : 6;
    }
    if (IsSharedReplicaPass() && IsSharedWorld() && mRole != 6 && (kind == 1 || kind == 4)) return 5;
    switch (kind) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 5;
    default:
        return 0;
    }
}

void RegionMgrImpl::AddObject(Object& object, int32 kind, bool local) {
    object.mRequestedKind = uint8(kind);
    const int32 role = RoleForKind(kind, local);
    if (role == 0) return;
    object.mRole = role;
    object.OnAddedToRegion();
}

namespace {

bool IsBeingDestroyed(const Object* object) {
    return object && object->mFlags[RegionMgr::kPendingDestructionFlag] != 0;
}

}  // namespace

void RegionMgrImpl::CreateObject(SmartPtr<Object>& out, const ObjectCreateArgs& args) {
    out.Reset();
    ObjectType* type = args.mType.GetType();
    if (!HasStateFlags(kStateInitialised) || !type) return;
    Object* creator = args.mCreator.Get();
    if (IsBeingDestroyed(creator)) return;

    SmartPtr<Object> made;
    ObjectTypeRegistry::Get().CreateInstance(made, type);
    if (!made) return;
    if (!args.mScope.IsEmpty()) {
        made->SetScope(args.mScope);
        made->SetInstanceId(ObjectTypeRegistry::Get().AllocateInstanceId(args.mScope, type->mName, true, true));
    }
    AddObject(*made, made->GetReplicationRole(), false);
    if (made->mRole == 0) return;  // refused: the only handle goes, and the object with it

    ObjectCreateArgs used(type);
    used.mScope = args.mScope;
    used.mCreator = args.mCreator;
    AddToRegion(made, &used);
    if (creator && args.mCreator.Get()) {
        CreatedBy* entry = nullptr;
        for (CreatedBy& by : mCreatedObjects)
            if (by.mCreator.Get() == creator) entry = &by;
        if (!entry) {
            mCreatedObjects.PushBack(CreatedBy{args.mCreator, {}});
            entry = &mCreatedObjects[mCreatedObjects.Size() - 1];
        }
        entry->mCreated.PushBack(WeakPtr<Object>(made));
        Array<WeakPtr<Object>>& list = entry->mCreated;
        for (size_t i = list.Size(); i-- > 0;)
            if (!list[i] || IsBeingDestroyed(list[i].Get())) list.Erase(&list[i], &list[i] + 1);
    }
    out = made;
}

void RegionMgrImpl::AddToRegion(const SmartPtr<Object>& handle, const ObjectCreateArgs*) {
    Object* object = handle.Get();
    if (!object) return;
    if (object->mRole == 0) AddObject(*object, object->GetReplicationRole(), false);
    mObjects.PushBack(handle);
    object->OnRegistered();

    const bool masterSide = object->mRole == 1 || object->mRole == 3 || object->mRole == 5;
    if (mSide == 2 && masterSide) {
        // A master object starts only where something replicates it.
        if (!mReplicationMgr) return;
        object->StartMaster();
        if (IsSharedWorld() && mRole != 6) {
            SharedReplicaPassScope pass;
            object->StartReplica();
        }
    } else {
        object->StartReplica();
    }
}

Array<WeakPtr<Object>> RegionMgrImpl::GetCreatedObjects(const Object* creator) const {
    Array<WeakPtr<Object>> live;
    for (const CreatedBy& by : mCreatedObjects) {
        if (!creator || by.mCreator.Get() != creator) continue;
        for (const WeakPtr<Object>& made : by.mCreated)
            if (made && !IsBeingDestroyed(made.Get())) live.PushBack(made);
    }
    return live;
}

void RegionMgrImpl::DestroyObject(const SmartPtr<Object>& handle) {
    Object* object = handle.Get();
    if (!object || IsBeingDestroyed(object)) return;
    // Marked before its creations go, so a creation loop ends here.
    object->mFlags[kPendingDestructionFlag] = 1;
    DestroyCreatedBy(*object);
    mPendingDestroy.PushBack(handle);
}

void RegionMgrImpl::DestroyCreatedBy(const Object& creator) {
    for (size_t i = 0; i < mCreatedObjects.Size(); ++i) {
        if (mCreatedObjects[i].mCreator.Get() != &creator) continue;
        Array<WeakPtr<Object>> created = std::move(mCreatedObjects[i].mCreated);
        mCreatedObjects.Erase(&mCreatedObjects[i], &mCreatedObjects[i] + 1);
        for (const WeakPtr<Object>& made : created) DestroyObject(made.Lock());
        return;
    }
}

void RegionMgrImpl::RemoveObject(Object& object) {
    object.OnRemoving();
    const bool masterSide = object.mRole == 1 || object.mRole == 3 || object.mRole == 5;
    if (mSide == 2 && masterSide) {
        object.OnDestroying();
        if (IsSharedWorld() && mRole != 6) {
            SharedReplicaPassScope pass;
            object.OnRemovedFromRegion();
        }
    } else {
        object.OnRemovedFromRegion();
    }
    if (Context* world = mContext.Get())
        if (PortConnectionMgr* ports = world->GetPortConnectionMgr()) ports->DisconnectAll(object.GetSelf());
}

void RegionMgrImpl::FlushDestroyedObjects() {
    bool flushed = false;
    // Hooks may queue more objects: take the queue as it stands, flush it,
    // and go again until nothing new was queued.
    while (!mPendingDestroy.IsEmpty()) {
        Array<SmartPtr<Object>> batch = std::move(mPendingDestroy);
        mPendingDestroy.Clear();
        for (SmartPtr<Object>& object : batch)
            if (object) RemoveObject(*object);
        for (SmartPtr<Object>& object : batch) object.ResetOwned();
        flushed = true;
    }
    if (Context* world = mContext.Get())
        if (auto* spatial = ObjectCast<ConnectivityMgr>(world->GetConnectivityMgr())) spatial->Update();
    if (!flushed) return;
    for (size_t i = mObjects.Size(); i-- > 0;)
        if (!mObjects[i]) mObjects.EraseUnordered(&mObjects[i]);
    for (size_t i = mCreatedObjects.Size(); i-- > 0;)
        if (!mCreatedObjects[i].mCreator) mCreatedObjects.EraseUnordered(&mCreatedObjects[i]);
}
