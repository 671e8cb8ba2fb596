#pragma once
// NetRegion ("/NE/Types/Engine/NetRegion"): a box-shaped level entity that
// names a part of the level with a key. While this machine's local player's
// avatar stands inside the box, the key is in the current matchmaking
// session's list of net regions; when the avatar leaves, or the region is
// removed from the world, it is taken out again. Every machine keeps the list
// of its own local player, so the work is done in the replica update; the
// master copy does nothing of its own.
//
// The box is the entity's world transform with half-extents mDimensions / 2.
//
// What it needs of the world and the online services comes through the
// NetRegionServices front (the avatar of the first local player that
// controls one, and the current session's key list), a service front (see
// Base/Seam.h): null while neither exists, so nothing happens.
#include "Base/Math/Vector.h"
#include "Base/Seam.h"
#include "Base/String.h"
#include "world/Entity.h"

// The net-region keys of the current matchmaking session.
class NetRegionKeyList {
public:
    virtual ~NetRegionKeyList() = default;
    virtual bool HasNetRegion(const String& key) const = 0;
    virtual void AddNetRegion(const String& key) = 0;
    virtual void RemoveNetRegion(const String& key) = 0;
};

class NetRegionServices {
public:
    virtual ~NetRegionServices() = default;
    // The position of the avatar of the first local player (in the region
    // manager's order) that controls one; false when none does.
    virtual bool GetLocalAvatarPosition(const Entity& region, Vector& position) = 0;
    // Null without a matching service or a current session.
    virtual NetRegionKeyList* GetSessionKeys() = 0;
};

class NullNetRegionServices : public NetRegionServices {
public:
    bool GetLocalAvatarPosition(const Entity&, Vector&) override { return false; }
    NetRegionKeyList* GetSessionKeys() override { return nullptr; }
};

using NetRegionServicesSeam = Seam<NetRegionServices, NullNetRegionServices>;

class NetRegion : public Entity {
    NS_DECLARE_CLASS(NetRegion, Entity)
public:
    void SerializeProperties(Archive& archive) override;
    void UpdateReplica(float dt) override;
    bool WantsReplicaUpdate() const override { return true; }
    void OnRemoving() override;

    virtual bool IsLocalPlayerInside();
    virtual void SetDimensions(const Vector& dimensions) { mDimensions = dimensions; }

    Vector mDimensions;
    String mKey;
};
