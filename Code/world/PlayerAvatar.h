#pragma once
// Small helpers of the region's player operations: a player's avatar and
// distances between positions (x, y and z; w is ignored).
#include <cmath>

#include "Base/Math/Vector.h"
#include "world/Entity.h"
#include "world/PlayerLink.h"

// The avatar the player drives as an entity (null: none, or no player).
inline Entity* GetPlayerAvatarEntity(Object* player) {
    PlayerLink* link = GetPlayerLink(player);
    if (!link) return nullptr;
    WeakPtr<Object> avatar;
    link->GetAvatar(avatar);
    return ObjectCast<Entity>(avatar.Get());
}

inline float SquaredDistance3(const Vector& a, const Vector& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

inline float Distance3(const Vector& a, const Vector& b) { return std::sqrt(SquaredDistance3(a, b)); }
