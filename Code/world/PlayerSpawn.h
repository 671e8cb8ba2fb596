#pragma once
// PlayerSpawn ("/NE/Types/Engine/PlayerSpawn"): a placed start point for a
// player's avatar. It says which avatars may start there and with what
// (avatar type, inventory, team, costume, spawn animation, movement
// restrictions) and whether it is available; the game rules choose among
// the spawns and call OnPlayerSpawned once an avatar was spawned here.
//
// A spawn made by a checkpoint names it in mCreatedByCheckPoint (the name
// part holds the checkpoint's class name). Its spawned avatars keep their own
// movement restrictions, and the checkpoint's "OnCheckpointLoaded" fires
// once the region runs: at once, or when the level has started.
#include "Base/NamedHandle.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "world/AvatarProperties.h"
#include "world/Entity.h"

class PlayerSpawn : public Entity {
    NS_DECLARE_CLASS(PlayerSpawn, Entity)
public:
    PlayerSpawn();
    ~PlayerSpawn() override;
    void RegisterPorts() override;
    // Joins and leaves the region's list of spawns.
    void AddToWorld(const EntityWorldArgs& args) override;
    void RemoveFromWorld() override;
    void SerializeProperties(Archive& archive) override;

    // Finishes a spawn: avatar restrictions or the checkpoint event,
    // "OnSpawned", a companion avatar, the post-spawn hook and the spawn
    // animation.
    virtual void OnPlayerSpawned(const SmartPtr<Object>& avatar);
    // Fires the creating checkpoint's "OnCheckpointLoaded".
    void NotifyCheckpointLoaded();

    bool IsInitial() const { return mInitial; }
    void SetInitial(bool initial) { mInitial = initial; }
    bool IsSpawnEnabled() const { return mEnabled; }
    void Enable() { mEnabled = true; }
    void Disable() { mEnabled = false; }
    const TypeRes* GetAcceptType() const { return &mAcceptType; }
    const Symbol* GetTeam() const { return &mTeam; }
    bool OverridesInventory() const { return mOverrideInventory; }
    const Array<NamedHandle>* GetInventory() const { return &mInventory; }
    const Array<NamedHandle>* GetAdditionalInventory() const { return &mAdditionalInventory; }
    void SetAdditionalInventory(Array<NamedHandle>& items);
    const TypeRes* GetAvatarType() const { return &mAvatarType; }
    void SetAvatarType(const TypeRes& type) { mAvatarType = type; }
    void SetAttachAvatar(const TypeRes& type) {
        mAttachAvatar = true;
        mAttachAvatarType = type;
    }
    bool IsCreatedByCheckPoint() const { return !mCreatedByCheckPoint.mName.IsEmpty(); }
    bool IsCheckpointEventPending() const { return mCheckpointEventPending; }

    ScopedName mCreatedByCheckPoint;
    bool mInitial = false;
    bool mEnabled = true;
    TypeRes mAcceptType;
    bool mOverrideInventory = false;
    Array<NamedHandle> mInventory;
    Array<NamedHandle> mAdditionalInventory;
    TypeRes mAvatarType;
    Symbol mTeam;
    TypeRes mSpawnAnimation;
    bool mAttachAvatar = false;
    TypeRes mAttachAvatarType;
    TypeRes mCostume;
    AvatarProperties mAvatarProperties;

private:
    bool mCheckpointEventPending = false;
};
