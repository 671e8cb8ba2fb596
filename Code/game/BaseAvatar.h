#pragma once
// BaseAvatar ("/NE/Types/Engine/BaseAvatar"): the least of a character that
// a player or the AI drives which the world framework uses: its controlling
// player, whether this machine drives it, its damage-scale query, hit parts,
// the movement restrictions a spawn hands it and the spawn hooks. The base
// answers as an avatar without a player, hit parts or restrictions.
#include "Base/Math/Vector.h"
#include "world/Entity.h"

struct AvatarProperties;

class BaseAvatar : public Entity {
    NS_DECLARE_CLASS(BaseAvatar, Entity)
public:
    BaseAvatar() = default;
    // The player controlling the avatar (null: none).
    virtual void GetPlayer(WeakPtr<Object>& out) const { out = mPlayer; }
    void SetPlayer(const WeakPtr<Object>& player) { mPlayer = player; }
    // True when the avatar is driven from this machine.
    virtual bool IsLocallyControlled() const { return false; }
    virtual float GetDamageScale(int32 kind) const { return 1.0f; }
    // The position of a hit part; the avatar's own position without parts.
    virtual Vector GetHitPartPosition(int32 part) const { return GetPosition(); }
    // Fills the query's part index and name; false when no part was met.
    virtual bool ResolveHitPart(HitPartQuery& query) { return false; }
    virtual void ApplyAvatarProperties(const AvatarProperties& properties) {}
    // The spawn hooks: the two controller hooks of a companion avatar and
    // the hook that runs after the avatar was spawned.
    virtual void PrepareController() {}
    virtual void PrepareControllerInput() {}
    virtual void OnPostSpawn() {}

private:
    WeakPtr<Object> mPlayer;
};

inline ObjectType* BaseAvatar::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BaseAvatar, false>("/NE/Types/Engine/", "BaseAvatar", &Entity::GetTypeDesc);
}
