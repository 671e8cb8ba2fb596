#pragma once
// Cinematic ("/NE/Types/Game/Cinematic"): a scripted scene played in the
// world. The least the world framework needs of it: whether it leaves the
// player's camera alone (mFreeCam); such a cinematic never becomes the
// region's playing cinematic.
#include "world/Entity.h"

class Cinematic : public Entity {
    NS_DECLARE_CLASS(Cinematic, Entity)
public:
    Cinematic() = default;

    bool mFreeCam = false;
};

inline ObjectType* Cinematic::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Cinematic, false>("/NE/Types/Game/", "Cinematic", &Entity::GetTypeDesc);
}
