#include "world/PlayerSpawn.h"

#include "types/Archive.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "world/BaseAvatar.h"
#include "world/LevelInfo.h"
#include "world/ObjectCreateArgs.h"
#include "world/PlayerLink.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldPlayer.h"

NS_IMPLEMENT_CLASS(PlayerSpawn, Entity, "/NE/Types/Engine/")

namespace {

PortDecl sOutOnSpawned("OnSpawned", "Player spawned here");
PortDecl sInEnable("Enable", "Will be available for spawning", &PlayerSpawn::Enable);
PortDecl sInDisable("Disable", "Will not be available for spawning", &PlayerSpawn::Disable);

void SerializeAvatarTypeRes(Archive& archive, PropertyDecl* decl, TypeRes& reference) {
    archive.SetPropertyName(decl);
    SerializeTypeRes(archive, reference, BaseAvatar::GetTypeDesc());
}

void Fire(const WeakPtr<Object>& source, PortDecl* port, Context* world) {
    if (PortConnectionMgr* ports = world ? world->GetPortConnectionMgr() : nullptr) ports->Fire(source, port);
}

// The world's level information: the first live LevelInfo among the region's
// objects.
LevelInfo* FindLevelInfo(const RegionMgrImpl& region) {
    for (const SmartPtr<Object>& object : region.GetObjectRange())
        if (LevelInfo* info = ObjectCast<LevelInfo>(object.Get()); info && !RegionMgr::IsPendingDestruction(info))
            return info;
    return nullptr;
}

}  // namespace

PlayerSpawn::PlayerSpawn() = default;
PlayerSpawn::~PlayerSpawn() = default;

void PlayerSpawn::AddToWorld(const EntityWorldArgs& args) {
    Entity::AddToWorld(args);
    if (RegionMgrImpl* region = GetRegionMgrImpl()) region->AddPlayerSpawn(GetSelf());
}

void PlayerSpawn::RemoveFromWorld() {
    if (RegionMgrImpl* region = GetRegionMgrImpl()) region->RemovePlayerSpawn(this);
    Entity::RemoveFromWorld();
}

void PlayerSpawn::RegisterPorts() {
    Entity::RegisterPorts();
    PortDecl* in[] = {&sInEnable, &sInDisable};
    PortDecl* out[] = {&sOutOnSpawned};
    RegisterClassPorts(this, GetTypeDesc(), in, 2, out, 1);
}

void PlayerSpawn::SerializeProperties(Archive& archive) {
    Entity::SerializeProperties(archive);
    static constinit PropertyDecl sAcceptType =
        PropertyDecl::Member("mAcceptType", "Avatar type able to spawn here [blank = any]");
    static constinit PropertyDecl sAvatarType = PropertyDecl::Member("mAvatarType", "Will spawn as this avatar type.");
    static constinit PropertyDecl sSpawnAnimation = PropertyDecl::Member("mSpawnAnimation", "Spawn animation");
    static constinit PropertyDecl sCostume = PropertyDecl::Member("mCostume", "Costume");
    static constinit PropertyDecl sAttachAvatarType = PropertyDecl::Member("mAttachAvatarType", nullptr);

    NS_PROPERTY(archive, mInitial, "Initial player spawn point");
    NS_PROPERTY(archive, mEnabled, "Enabled spawn point");
    SerializeAvatarTypeRes(archive, &sAcceptType, mAcceptType);
    NS_PROPERTY(archive, mOverrideInventory, "Set to true to enable inventory override, when spawning here.");
    // The list of items is part of the properties only while it is used.
    if (mOverrideInventory) NS_PROPERTY(archive, mInventory, "Items to give to avatar");
    NS_PROPERTY(archive, mAdditionalInventory,
                "Extra items to always give to avatar even if not overriding inventory or changing levels");
    SerializeAvatarTypeRes(archive, &sAvatarType, mAvatarType);
    NS_PROPERTY(archive, mTeam, "Team that is able to spawn here [blank = teamless]");
    archive.SetPropertyName(&sSpawnAnimation);
    SerializeTypeRes(archive, mSpawnAnimation, nullptr);
    archive.SetPropertyName(&sCostume);
    SerializeTypeRes(archive, mCostume, nullptr);
    NS_PROPERTY(archive, mAvatarProperties, "AvatarModifier-style properties that affect the spawned avatar",
                PropBlocks());
    NS_PROPERTY(archive, mAttachAvatar, nullptr);
    SerializeAvatarTypeRes(archive, &sAttachAvatarType, mAttachAvatarType);
    NS_PROPERTY(archive, mCreatedByCheckPoint, nullptr);
}

void PlayerSpawn::SetAdditionalInventory(Array<NamedHandle>& items) {
    mAdditionalInventory.Clear();
    mAdditionalInventory.Swap(items);
}

void PlayerSpawn::OnPlayerSpawned(const SmartPtr<Object>& avatarHandle) {
    BaseAvatar* avatar = ObjectCast<BaseAvatar>(avatarHandle.Get());
    RegionMgrImpl* region = GetRegionMgrImpl();
    if (IsCreatedByCheckPoint()) {
        if (region && region->HasStateFlags(RegionMgr::kStateEntityPasses)) {
            NotifyCheckpointLoaded();
        } else {
            mCheckpointEventPending = true;
            if (LevelInfo* info = region ? FindLevelInfo(*region) : nullptr)
                info->AddLevelStartedListener(
                    SmartCallback0<void>(WeakPtr<PlayerSpawn>(GetSelf().GetNode()), &PlayerSpawn::NotifyCheckpointLoaded));
        }
    } else if (avatar) {
        avatar->ApplyAvatarProperties(mAvatarProperties);
    }

    Fire(GetSelf(), &sOutOnSpawned, GetContextPtr());

    WeakPtr<Object> player;
    if (avatar) avatar->GetPlayer(player);
    PlayerLink* human = GetWorldPlayer(player.Get()) ? GetPlayerLink(player.Get()) : nullptr;
    if (human && mAttachAvatar && region && avatar) {
        EntityCreateArgs args(mAttachAvatarType.GetType(), avatar->GetPosition(), Quaternion(0, 0, 0, 1));
        SmartPtr<Object> companion = region->CreateEntityHandle(args);
        if (BaseAvatar* made = ObjectCast<BaseAvatar>(companion.Get())) {
            made->PrepareController();
            made->PrepareControllerInput();
        }
        human->SetAttachedAvatar(companion);
    }
    if (avatar) avatar->OnPostSpawn();
    if (human && mSpawnAnimation.GetType()) human->SetSpawnAnimation(mSpawnAnimation);
}

void PlayerSpawn::NotifyCheckpointLoaded() {
    if (mCreatedByCheckPoint.mName.IsEmpty()) return;
    RegionMgrImpl* region = GetRegionMgrImpl();
    if (!region) return;
    Object* checkpoint = nullptr;
    for (const Array<SmartPtr<Object>>* list : {&region->GetObjectRange(), &region->GetEntityRange()}) {
        for (const SmartPtr<Object>& object : *list) {
            const Object* candidate = object.Get();
            if (!candidate || RegionMgr::IsPendingDestruction(candidate)) continue;
            const ScopedName name = candidate->GetScopedName();
            if (name.mScope == mCreatedByCheckPoint.mScope && name.mName == mCreatedByCheckPoint.mName &&
                name.mIndex == mCreatedByCheckPoint.mIndex) {
                checkpoint = object.Get();
                break;
            }
        }
        if (checkpoint) break;
    }
    if (!checkpoint) return;
    PortDecl* port = nullptr;
    if (!FindOutPort(checkpoint->GetType(), Symbol("OnCheckpointLoaded"), port)) return;
    mCheckpointEventPending = false;
    Fire(checkpoint->GetSelf(), port, GetContextPtr());
}
