#include "world/RegionMgrImpl.h"

#include "net/ReplicationMgr.h"

#include <cmath>

#include "Base/Log.h"
#include "animation/AnimationMgr.h"
#include "effects/EffectsMgr.h"
#include "graphics/GraphicsSys.h"
#include "physics/NullMgr.h"
#include "physics/PhysicsMgr.h"
#include "physics/PhysicsObject.h"
#include "physics/ZonePhysics.h"
#include "types/ObjectRole.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/PropertyDecl.h"
#include "types/PropertyTextReader.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "world/ConnectivityMgr.h"
#include "world/EngineNpcMgr.h"
#include "world/Entity.h"
#include "world/EventScheduler.h"
#include "world/GameRules.h"
#include "world/GameState.h"
#include "world/HandleCast.h"
#include "world/LayerPrefab.h"
#include "world/LevelInfo.h"
#include "world/NullSaveGameMgr.h"
#include "world/WorldFlags.h"
#include "world/WorldHeaps.h"
#include "world/WorldPlayer.h"
#include "world/Zone.h"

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

RegionMgrImpl::RegionMgrImpl() = default;

RegionMgrImpl::~RegionMgrImpl() = default;

void RegionMgrImpl::SerializeProperties(Archive& archive) {
    RegionMgr::SerializeProperties(archive);
    static constinit PropertyDecl sDefaultPhysics =
        PropertyDecl::Member("mDefaultPhysics", "The default zone physics attributes for the region");
    static constinit PropertyDecl sPhysicsMgrDesc =
        PropertyDecl::Member("mPhysicsMgrDesc", "The physics manager descriptor for initializing physics sub-system");
    static constinit PropertyDecl sSubtitlesFont = PropertyDecl::Member("mSubtitlesFont", nullptr);
    archive.SetPropertyName(&sDefaultPhysics);
    SerializeTypeRes(archive, mDefaultPhysics, ZonePhysics::GetTypeDesc());
    archive.SetPropertyName(&sPhysicsMgrDesc);
    SerializeTypeRes(archive, mPhysicsMgrDesc, PhysicsMgrDesc::GetTypeDesc());
    archive.SetPropertyName(&sSubtitlesFont);
    SerializeTypeRes(archive, mSubtitlesFont, nullptr);
}

bool RegionMgrImpl::CreatePhysics(Context& world) {
    // With a description a simulating manager (none when it cannot be made:
    // the world then fails to start); without one the null manager.
    SmartPtr<PhysicsMgrDesc> desc;
    if (ObjectType* descType = mPhysicsMgrDesc.GetType()) {
        SmartPtr<Object> made;
        Registry::Create(made, descType, &gHeapFramework);
        desc = HandleCast<PhysicsMgrDesc>(made);
        if (!desc) return false;
        desc->mRole = mRole;
    }
    SmartPtr<PhysicsMgr> physics = CreatePhysicsMgr(desc);
    if (!physics) return false;
    if (desc) TakeWorldBounds(*desc);
    world.SetPhysicsMgr(physics);
    return true;
}

void RegionMgrImpl::TakeWorldBounds(const PhysicsMgrDesc& desc) {
    for (int axis = 0; axis < 4; ++axis) {
        mWorldMin[axis] = -desc.mMaxWorldExtent[axis];
        mWorldMax[axis] = desc.mMaxWorldExtent[axis];
    }
}

bool RegionMgrImpl::AdoptPhysicsDescription(const SmartPtr<PhysicsMgrDesc>& desc) {
    Context* world = mContext.Get();
    if (!world || !desc) return false;
    PhysicsMgr* current = world->GetPhysicsMgr();
    if (!current || !ObjectCast<NullMgr>(current)) return false;
    desc->mRole = mRole;
    SmartPtr<PhysicsMgr> physics = CreatePhysicsMgr(desc);
    if (!physics) {
        gLogSys.Print(kLogError, "The level's physics description could not be simulated; the world stays without simulation");
        return false;
    }
    TakeWorldBounds(*desc);
    world->SetPhysicsMgr(physics);
    if (RangeSearchingSrvc* ranges = world->GetRangeSearchingSrvc())
        ranges->Bind(WeakPtr<PhysicsMgr>(physics->GetSelfNode()));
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
            // The connectivity module's database when it is registered, else
            // the front's "nothing found" form.
            SmartPtr<ConnectivityMgr> spatial =
                CreateManager<ConnectivityMgr>("/NE/Types/Connectivity/ConnectivityMgrImpl", &gHeapConnectivity);
            if (!spatial)
                spatial = CreateManager<ConnectivityMgr>("/NE/Types/Connectivity/ConnectivityMgr", &gHeapConnectivity);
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
    // The save-game manager keeps the server's region.
    GetSaveGameMgr().OnRegionInitialised(*this);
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

namespace {


// Object flag bytes kept by the region: created by another object, owned by
// the replication layer.
constexpr int kCreatedByOtherFlag = 2;
constexpr int kReplicationOwnedFlag = 3;

template <class T>
void EraseHandle(Array<T>& list, const Object* object) {
    for (size_t i = list.Size(); i-- > 0;)
        if (list[i].Get() == object) list.Erase(&list[i], &list[i] + 1);
}

template <class T>
void CompactNulls(Array<T>& list) {
    for (size_t i = list.Size(); i-- > 0;)
        if (!list[i]) list.EraseUnordered(&list[i]);
}

// The types the registration looks up once; the paths are absolute. A type
// that is not registered skips its test.
struct RegistrationTypes {
    ObjectType* mEmplacement = nullptr;
    ObjectType* mPickUpAction = nullptr;
    ObjectType* mIlluminationVolume = nullptr;
    ObjectType* mCamera = nullptr;
    ObjectType* mAvatar = nullptr;
    ObjectType* mRagdoll = nullptr;
    bool mLookedUp = false;
};

RegistrationTypes& GetRegistrationTypes() {
    static RegistrationTypes sTypes;
    if (!sTypes.mLookedUp) {
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        sTypes.mAvatar = registry.FindType(String("/NE/Types/Engine/BaseAvatar"));
        sTypes.mRagdoll = registry.FindType(String("/NE/Types/Physics/Ragdoll"));
        sTypes.mEmplacement = registry.FindType(String("/NE/Types/Game/Emplacement"));
        sTypes.mPickUpAction = registry.FindType(String("/NE/Types/Game/PickUpAction"));
        sTypes.mIlluminationVolume = registry.FindType(String("/NE/Types/Engine/IlluminationVolume"));
        sTypes.mCamera = registry.FindType(String("/NE/Types/Engine/Camera"));
        sTypes.mLookedUp = true;
    }
    return sTypes;
}

// Avatars, ragdolls, emplacements and pick-up actions: the entities the
// region tells the NPC manager about.
bool IsKnownToNpcs(const Entity& entity) {
    const RegistrationTypes& types = GetRegistrationTypes();
    for (const ObjectType* type : {types.mAvatar, types.mRagdoll, types.mEmplacement, types.mPickUpAction})
        if (type && entity.IsA(type)) return true;
    return false;
}

}  // namespace

bool RegionMgrImpl::IsInEditMode() const {
    Context* world = mContext.Get();
    return world && world->IsInEditMode();
}

// ---- roles -----------------------------------------------------------------------------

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

// ---- creation ----------------------------------------------------------------------------

void RegionMgrImpl::CreateObject(SmartPtr<Object>& out, const ObjectCreateArgs& args) {
    EntityCreateArgs used(args.mType.GetType());
    used.mScope = args.mScope;
    used.mCreator = args.mCreator;
    CreateFromArgs(out, used, false);
}

void RegionMgrImpl::CreateEntity(SmartPtr<Object>& out, const EntityCreateArgs& args) {
    CreateFromArgs(out, args, true);
    if (out && !out.Get()) out.Reset();
}

void RegionMgrImpl::CreateFromArgs(SmartPtr<Object>& out, const EntityCreateArgs& args, bool entityWanted) {
    out.Reset();
    ObjectType* type = args.mType.GetType();
    if (!HasStateFlags(kStateInitialised) || !type) return;
    Object* creator = args.mCreator.Get();
    if (RegionMgr::IsPendingDestruction(creator)) return;
    if (type->IsA(Entity::GetTypeDesc()) != entityWanted) return;

    SmartPtr<Object> made;
    ObjectTypeRegistry::Get().CreateInstance(made, type);
    if (!made) return;
    const bool withText = !args.mPropertyText.IsEmpty();
    if (withText) {
        ObjectType* previous = args.mPackage ? made->GetApplyingType() : nullptr;
        if (args.mPackage) made->SetApplyingType(args.mPackage);
        PropertyTextReader reader;
        reader.Begin(args.mPropertyText, 2, 3);
        SerializeObject(made.Get(), reader, true);
        reader.Finish();
        if (args.mPackage) made->SetApplyingType(previous);
    }
    if (creator) made->mFlags[kCreatedByOtherFlag] = 1;
    if (!args.mScope.IsEmpty()) {
        made->SetScope(args.mScope);
        made->SetInstanceId(ObjectTypeRegistry::Get().AllocateInstanceId(args.mScope, type->mName, true, true));
    }
    const int32 kind = args.mKind ? args.mKind : made->GetReplicationRole();
    AddObject(*made, kind, false);
    if (made->mRole == 0) return;  // refused: the only handle goes, and the object with it

    if (Entity* entity = ObjectCast<Entity>(made.Get())) {
        if (withText)
            entity->mTransformChanged = false;
        else
            entity->SetTransform(args.mPosition, args.mRotation, Vector(0, 0, 0, 0), Vector(0, 0, 0, 0));
    }
    AddToRegion(made, &args);
    if (!made.Get()) return;
    if (creator && args.mCreator.Get()) RecordCreated(args.mCreator, made);
    out = made;
}

void RegionMgrImpl::RecordCreated(const WeakPtr<Object>& creator, const SmartPtr<Object>& made) {
    CreatedBy* entry = nullptr;
    for (CreatedBy& by : mCreatedObjects)
        if (by.mCreator.Get() == creator.Get()) entry = &by;
    if (!entry) {
        mCreatedObjects.PushBack(CreatedBy{creator, {}});
        entry = &mCreatedObjects[mCreatedObjects.Size() - 1];
    }
    entry->mCreated.PushBack(WeakPtr<Object>(made));
    Array<WeakPtr<Object>>& list = entry->mCreated;
    for (size_t i = list.Size(); i-- > 0;)
        if (!list[i] || RegionMgr::IsPendingDestruction(list[i].Get())) list.Erase(&list[i], &list[i] + 1);
}

void RegionMgrImpl::AddToRegion(const SmartPtr<Object>& handle, const EntityCreateArgs* args) {
    Object* object = handle.Get();
    if (!object) return;
    if (object->mRole == 0) AddObject(*object, object->GetReplicationRole(), false);
    Context* world = mContext.Get();
    // Level infos and layers act on their world; physics objects are ticked
    // by its physics manager.
    if (Layer* layer = ObjectCast<Layer>(object)) layer->SetContext(mContext.Lock());
    if (LevelInfo* info = ObjectCast<LevelInfo>(object)) info->SetContext(mContext.Lock());
    if (ObjectCast<PhysicsObject>(object) && world)
        if (PhysicsMgr* physics = world->GetPhysicsMgr()) physics->AddPhysicsObject(handle);

    if (Entity* entity = ObjectCast<Entity>(object)) {
        mEntities.PushBack(handle);
        if (entity->WantsReplicaUpdate())
            ScheduleUpdate(ObjectCast<Mover>(entity) ? kListMovers : kListReplica, *entity);
        if (entity->WantsMasterUpdate()) ScheduleUpdate(kListMaster, *entity);
        EntityWorldArgs worldArgs;
        worldArgs.mContext = mContext.Lock();
        if (args) {
            worldArgs.mCreator = args->mOwner;
            worldArgs.mAttachParent = args->mAttachParent;
            worldArgs.mAttachBone = args->mAttachBone;
            worldArgs.mLocalPosition = args->mLocalPosition;
            worldArgs.mLocalRotation = args->mLocalRotation;
        }
        // Zones that are backdrops of others (their own property: attributes
        // are adopted only when the render object is built).
        if (Zone* zone = ObjectCast<Zone>(entity); zone && zone->IsBackDrop()) mZones.PushBack(entity->GetSelf());
        entity->AddToWorld(worldArgs);
        const RegistrationTypes& types = GetRegistrationTypes();
        EngineNpcMgr* npcs = world ? ObjectCast<EngineNpcMgr>(world->GetNpcMgr()) : nullptr;
        if (types.mAvatar && entity->IsA(types.mAvatar)) {
            if (npcs) npcs->RegisterAvatar(entity->GetSelf(), true);
            mAvatars.PushBack(entity->GetSelf());
        }
        if (types.mRagdoll && entity->IsA(types.mRagdoll)) {
            if (npcs) npcs->RegisterAvatar(entity->GetSelf(), true);
            mRagdolls.PushBack(entity->GetSelf());
        }
        if (npcs && ((types.mEmplacement && entity->IsA(types.mEmplacement)) ||
                     (types.mPickUpAction && entity->IsA(types.mPickUpAction))))
            npcs->RegisterAvatar(entity->GetSelf(), false);
        if (types.mIlluminationVolume && entity->IsA(types.mIlluminationVolume) && mIlluminationMgr)
            mIlluminationMgr->RequestUpdate();
        if (types.mCamera && entity->IsA(types.mCamera)) mCameras.PushBack(entity->GetSelf());
    } else if (GameRules* rules = ObjectCast<GameRules>(object)) {
        rules->SetContext(mContext);
        mGameRules = handle;
        if (mGameState) rules->SetGameState(mGameState);
        mObjects.PushBack(handle);
    } else if (GameState* state = ObjectCast<GameState>(object)) {
        state->SetContext(mContext);
        mGameState = handle;
        if (GameRules* current = ObjectCast<GameRules>(mGameRules.Get())) current->SetGameState(mGameState);
        mObjects.PushBack(handle);
    } else if (WorldPlayer* player = GetWorldPlayer(object)) {
        player->SetContext(mContext);
        mHumanPlayers.PushBack(handle);
        NotifyPlayerListeners(handle, 0);
    } else if (!object->mFlags[kReplicationOwnedFlag]) {
        mObjects.PushBack(handle);
    }
    // Unresolved references are retried at the end of the frame.
    if (object->mNamedRefCount != 0) mPendingReferences.PushBack(WeakPtr<Object>(handle));
    if (!object->GetScope().IsEmpty()) mNamedObjectAdded = true;
    object->OnRegistered();

    if (mSide == 2 && IsMasterRole(object->mRole)) {
        // A master object starts only where something replicates it.
        if (mReplicationMgr) {
            // Its clients get a replica of it.
            if (ReplicationMgr* replication = ObjectCast<ReplicationMgr>(mReplicationMgr.Get()))
                replication->StartReplicating(handle, 0);
            object->StartMaster();
            if (IsSharedWorld() && mRole != 6) {
                SharedReplicaPassScope pass;
                object->StartReplica();
            }
        }
    } else {
        object->StartReplica();
    }
    if (Entity* entity = ObjectCast<Entity>(handle.Get()))
        if (entity->HasAnimationPlayer() && !entity->mUseParentAnimState) ScheduleUpdate(kListAnimation, *entity);
    (void)world;
}

Array<WeakPtr<Object>> RegionMgrImpl::GetCreatedObjects(const Object* creator) const {
    Array<WeakPtr<Object>> live;
    for (const CreatedBy& by : mCreatedObjects) {
        if (!creator || by.mCreator.Get() != creator) continue;
        for (const WeakPtr<Object>& made : by.mCreated)
            if (made && !RegionMgr::IsPendingDestruction(made.Get())) live.PushBack(made);
    }
    return live;
}

// ---- destruction -----------------------------------------------------------------------

void RegionMgrImpl::DestroyObject(const SmartPtr<Object>& handle) { DestroyStep(handle, false); }

void RegionMgrImpl::DestroyStep(const SmartPtr<Object>& handle, bool sweep) {
    Object* object = handle.Get();
    if (!object || RegionMgr::IsPendingDestruction(object)) return;
    // The save-game manager remembers saveable objects of a server region
    // that go during play (it tests them while they are still unmarked).
    if (mSide == 2) GetSaveGameMgr().OnObjectDestroyed(*object);
    // Marked before its creations go, so a creation loop ends here.
    object->mFlags[kPendingDestructionFlag] = 1;
    DestroyCreatedBy(*object);
    if (!sweep && object->mFlags[kCreatedByOtherFlag]) {
        if (Entity* entity = ObjectCast<Entity>(object)) {
            if (Entity* parent = entity->GetAttachParentEntity()) {
                for (size_t i = 0; i < mCreatedObjects.Size(); ++i) {
                    if (mCreatedObjects[i].mCreator.Get() != parent) continue;
                    EraseHandle(mCreatedObjects[i].mCreated, object);
                    if (mCreatedObjects[i].mCreated.IsEmpty())
                        mCreatedObjects.Erase(&mCreatedObjects[i], &mCreatedObjects[i] + 1);
                    break;
                }
            }
        }
    }
    mPendingDestroy.PushBack(handle);
}

void RegionMgrImpl::DestroyCreatedBy(const Object& creator) {
    for (size_t i = 0; i < mCreatedObjects.Size(); ++i) {
        if (mCreatedObjects[i].mCreator.Get() != &creator) continue;
        Array<WeakPtr<Object>> created = std::move(mCreatedObjects[i].mCreated);
        mCreatedObjects.Erase(&mCreatedObjects[i], &mCreatedObjects[i] + 1);
        for (const WeakPtr<Object>& made : created)
            if (!RegionMgr::IsPendingDestruction(made.Get())) DestroyStep(made.Lock(), true);
        return;
    }
}

void RegionMgrImpl::TransferCreatedObjects(const WeakPtr<Object>& from, const WeakPtr<Object>& to) {
    if (!from.Get() || !to.Get()) return;
    Array<WeakPtr<Object>> moving;
    for (CreatedBy& by : mCreatedObjects) {
        if (by.mCreator.Get() != from.Get()) continue;
        Array<WeakPtr<Object>>& list = by.mCreated;
        for (size_t i = list.Size(); i-- > 0;) {
            Object* made = list[i].Get();
            if (!made || RegionMgr::IsPendingDestruction(made)) continue;
            Entity* entity = ObjectCast<Entity>(made);
            if (entity && entity->mAttachmentType != Entity::AT_INHERIT) continue;
            moving.InsertOne(moving.begin(), list[i]);
            list.Erase(&list[i], &list[i] + 1);
        }
    }
    for (const WeakPtr<Object>& made : moving) RecordCreated(to, made.Lock());
}

void RegionMgrImpl::ReassignCreatedObject(const WeakPtr<Object>& object, const WeakPtr<Object>& creator) {
    for (CreatedBy& by : mCreatedObjects) EraseHandle(by.mCreated, object.Get());
    if (object.Get() && creator.Get()) RecordCreated(creator, object.Lock());
}

void RegionMgrImpl::PurgeDeadLinks() {
    for (size_t i = mCreatedObjects.Size(); i-- > 0;) {
        CreatedBy& by = mCreatedObjects[i];
        CompactNulls(by.mCreated);
        if (!by.mCreator) mCreatedObjects.Erase(&mCreatedObjects[i], &mCreatedObjects[i] + 1);
    }
}

void RegionMgrImpl::AddAutoChild(const WeakPtr<Object>& owner, const WeakPtr<Object>& child) {
    Entity* entity = ObjectCast<Entity>(owner.Get());
    if (!entity || !entity->IsAutoChild(child.Get())) return;
    for (const AutoChild& pair : mAutoChildren)
        if (pair.mOwner.Get() == owner.Get() && pair.mChild.Get() == child.Get()) return;
    mAutoChildren.PushBack(AutoChild{owner.Lock(), child.Lock()});
}

void RegionMgrImpl::RemoveAutoChild(const WeakPtr<Object>& owner, const WeakPtr<Object>& child) {
    for (size_t i = mAutoChildren.Size(); i-- > 0;)
        if (mAutoChildren[i].mOwner.Get() == owner.Get() && mAutoChildren[i].mChild.Get() == child.Get())
            mAutoChildren.Erase(&mAutoChildren[i], &mAutoChildren[i] + 1);
}

void RegionMgrImpl::CheckAutoChildren() {
    for (size_t i = mAutoChildren.Size(); i-- > 0;) {
        Entity* owner = ObjectCast<Entity>(mAutoChildren[i].mOwner.Get());
        Object* child = mAutoChildren[i].mChild.Get();
        if (!owner || !child) {
            mAutoChildren.Erase(&mAutoChildren[i], &mAutoChildren[i] + 1);
        } else if (!owner->IsAutoChild(child)) {
            SmartPtr<Object> doomed = mAutoChildren[i].mChild;
            mAutoChildren.Erase(&mAutoChildren[i], &mAutoChildren[i] + 1);
            DestroyObject(doomed);
        }
    }
}

void RegionMgrImpl::RemoveObject(Object& object) {
    if (object.mFlags[kReplicationOwnedFlag]) return;
    object.OnRemoving();
    if (mSide == 2 && IsMasterRole(object.mRole)) {
        object.OnDestroying();
        if (IsSharedWorld() && mRole != 6) {
            SharedReplicaPassScope pass;
            object.OnRemovedFromRegion();
        }
    } else {
        object.OnRemovedFromRegion();
    }
    if (Entity* entity = ObjectCast<Entity>(&object)) {
        EraseHandle(mAvatars, entity);
        EraseHandle(mRagdolls, entity);
        if (IsKnownToNpcs(*entity))
            if (Context* world = mContext.Get())
                if (EngineNpcMgr* npcs = ObjectCast<EngineNpcMgr>(world->GetNpcMgr()))
                    npcs->UnregisterAvatar(entity->GetSelf());
        EraseHandle(mZones, entity);
        entity->RemoveFromWorld();
    } else if (ObjectCast<Joint>(&object) || ObjectCast<PhysicsObject>(&object)) {
        // A removed joint leaves the scene; a removed physics object is no
        // longer ticked (the manager would otherwise keep it alive).
        if (Context* world = mContext.Get())
            if (PhysicsMgr* physics = world->GetPhysicsMgr()) {
                if (ObjectCast<Joint>(&object)) physics->UnregisterJoint(object.GetSelf().Lock());
                else physics->RemovePhysicsObject(object.GetSelf().Lock());
            }
    } else if (WorldPlayer* player = GetWorldPlayer(&object)) {
        NotifyPlayerListeners(object.GetSelf().Lock(), 1);
        EraseHandle(mHumanPlayers, &object);
        player->SetContext(WeakPtr<Context>());
    }
    if (Context* world = mContext.Get())
        if (PortConnectionMgr* ports = world->GetPortConnectionMgr()) ports->DisconnectAll(object.GetSelf());
}

void RegionMgrImpl::EndPending(Array<SmartPtr<Object>>& batch) {
    for (SmartPtr<Object>& object : batch) object.ResetOwned();
}

void RegionMgrImpl::CompactLists() {
    CompactNulls(mObjects);
    CompactNulls(mEntities);
    CompactNulls(mHumanPlayers);
    CompactNulls(mCameras);
    CompactNulls(mAvatars);
    CompactNulls(mRagdolls);
    CompactNulls(mZones);
    CompactNulls(mAttachmentQueue);
    CompactNulls(mDeferredRegistrations);
    for (size_t i = mCreatedObjects.Size(); i-- > 0;)
        if (!mCreatedObjects[i].mCreator) mCreatedObjects.EraseUnordered(&mCreatedObjects[i]);
    mLists.RemoveDeadNodes();
}

void RegionMgrImpl::FlushDestroyedObjects() {
    bool flushed = false;
    bool spatialUpdated = false;
    // Hooks may queue more objects: take the queue as it stands, flush it,
    // and go again until nothing new was queued. The queue is never walked
    // while it grows.
    do {
        Array<SmartPtr<Object>> batch = std::move(mPendingDestroy);
        mPendingDestroy.Clear();
        for (SmartPtr<Object>& object : batch)
            if (object) RemoveObject(*object);
        if (!spatialUpdated) {
            if (Context* world = mContext.Get())
                if (auto* spatial = world->GetConnectivityMgr())
                    spatial->Update(ConnectivityMgr::kUpdateZoning | ConnectivityMgr::kUpdateQueries);
            spatialUpdated = true;
        }
        flushed |= !batch.IsEmpty();
        EndPending(batch);
    } while (!mPendingDestroy.IsEmpty());
    if (flushed) CompactLists();
}

// ---- sides ------------------------------------------------------------------------------

void RegionMgrImpl::BecomeClient() {
    FlushDestroyedObjects();
    mSide = 1;
    mRole = 2;
    mSoundsSuppressed = false;
    const Array<SmartPtr<Object>> entities = mEntities;
    for (const SmartPtr<Object>& entity : entities)
        if (entity) AddObject(*entity, entity->GetReplicationRole(), false);
}

void RegionMgrImpl::BecomeServer() {
    const Array<SmartPtr<Object>> players = mHumanPlayers;
    for (const SmartPtr<Object>& player : players) DestroyObject(player);
    const Array<SmartPtr<Object>> entities = mEntities;
    for (const SmartPtr<Object>& entity : entities)
        if (entity && entity->GetScope().IsEmpty() && (entity->mRole == 1 || entity->mRole == 2)) DestroyObject(entity);
    FlushDestroyedObjects();
    mSide = 2;
    mRole = 1;
    const Array<SmartPtr<Object>> objects = mObjects;
    for (const SmartPtr<Object>& object : objects) {
        if (!object) continue;
        AddObject(*object, object->GetReplicationRole(), false);
        if (ObjectCast<GameRules>(object.Get())) object->StartReplica();
    }
    const Array<SmartPtr<Object>> kept = mEntities;
    for (const SmartPtr<Object>& entity : kept)
        if (entity) AddObject(*entity, entity->GetReplicationRole(), false);
    mNamedObjectAdded = true;
}

void RegionMgrImpl::Shutdown() {
    mAutoChildren.Clear();
    SetStateFlags(kStateInitialised, false);
    mDeferredRegistrations.Clear();
    mAttachmentQueue.Clear();
    mLists.Clear();
    mRescheduleQueue.Clear();
    mDeferredReschedules.Clear();
    Context* world = mContext.Get();
    if (world && world->GetPhysicsMgr()) world->GetPhysicsMgr()->Shutdown(0);

    for (Array<SmartPtr<Object>>* list : {&mObjects, &mEntities, &mHumanPlayers}) {
        const Array<SmartPtr<Object>> held = *list;
        for (const SmartPtr<Object>& object : held) DestroyObject(object);
    }
    // Removal hooks may destroy more: every round is removed before any
    // object is ended.
    Array<SmartPtr<Object>> removed;
    while (!mPendingDestroy.IsEmpty()) {
        Array<SmartPtr<Object>> batch = std::move(mPendingDestroy);
        mPendingDestroy.Clear();
        for (SmartPtr<Object>& object : batch) {
            if (object) RemoveObject(*object);
            removed.PushBack(object);
        }
    }
    mIlluminationMgr.Reset();
    if (world && world->GetGraphicsSys()) world->GetGraphicsSys()->ClearScene();
    if (world)
        if (auto* spatial = world->GetConnectivityMgr())
            spatial->Update(ConnectivityMgr::kUpdateZoning | ConnectivityMgr::kUpdateQueries);
    if (world && world->GetPhysicsMgr()) world->GetPhysicsMgr()->FinalCleanup();
    EndPending(removed);
    mObjects.Clear();
    mEntities.Clear();
    mHumanPlayers.Clear();
    mCameras.Clear();
    mCreatedObjects.Clear();
    mLists.RemoveDeadNodes();
    mDefaultCamera.Reset();
    mDefaultCameraHeld.Reset();
}

// ---- queries -----------------------------------------------------------------------------

void RegionMgrImpl::GetEntity(WeakPtr<Object>& out, uint32 index) const {
    if (index < mEntities.Size())
        out = mEntities[index];
    else
        out.Reset();
}

void RegionMgrImpl::GetObject(WeakPtr<Object>& out, uint32 index) const {
    if (index < mObjects.Size())
        out = mObjects[index];
    else
        out.Reset();
}

void RegionMgrImpl::FindObject(WeakPtr<Object>& out, const String& name, const ObjectType* filter) const {
    out.Reset();
    if (name.IsEmpty()) return;
    const ScopedName wanted(name, Symbol("/"));
    auto search = [&wanted, &out](const Array<SmartPtr<Object>>& list) {
        for (const SmartPtr<Object>& object : list) {
            if (!object || RegionMgr::IsPendingDestruction(object.Get())) continue;
            if (object->GetScopedName() == wanted) {
                out = object;
                return true;
            }
        }
        return false;
    };
    ObjectType* entityType = Entity::GetTypeDesc();
    const bool entityFilter = filter && filter->IsA(entityType);
    if (!entityFilter && search(mObjects)) return;
    // The filter only chooses the lists: an entity type, or a base of
    // Entity (Object finds entities too).
    if (!filter || entityFilter || entityType->IsA(filter)) search(mEntities);
}

Entity* RegionMgrImpl::FindNearest(const Vector& point, const ObjectType* type, float maxDistance) const {
    if (!type) type = Entity::GetTypeDesc();
    Entity* nearest = nullptr;
    float best = 0.0f;
    for (const SmartPtr<Object>& object : mEntities) {
        Entity* entity = ObjectCast<Entity>(object.Get());
        if (!entity || RegionMgr::IsPendingDestruction(entity) || !entity->IsA(type)) continue;
        const Vector offset = entity->GetPosition() - point;
        const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        if (!(distance < maxDistance)) continue;
        if (!nearest || distance < best) {
            nearest = entity;
            best = distance;
        }
    }
    return nearest;
}

void RegionMgrImpl::FindGameRules() {
    if (mGameRules) return;
    for (const SmartPtr<Object>& object : mObjects) {
        if (!object || !IsMasterRole(object->mRole) || !ObjectCast<GameRules>(object.Get())) continue;
        mGameRules = object;
        return;
    }
}

void RegionMgrImpl::DestroyAllCensoredEntities() {
    const Array<SmartPtr<Object>> entities = mEntities;
    for (const SmartPtr<Object>& entity : entities)
        if (entity && entity->GetType() && (entity->GetType()->mTypeFlags & ObjectType::kFlagCensored)) DestroyObject(entity);
}
