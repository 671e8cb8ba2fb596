#pragma once
// AvatarModifier ("/NE/Types/Game/AvatarModifier"): an entity that changes
// what an avatar may do while it is active. Its in-ports "Activate" and
// "Deactivate" switch it; "Deactivate" runs the Deactivate the target's own
// class decides on (a derived modifier may do more than clear the flag),
// "Activate" always this class's. The ports are declared with the world
// framework (world/WorldTypes.cpp).
#include "types/ReplicatedVar.h"
#include "world/Entity.h"

class AvatarModifier : public Entity {
    NS_DECLARE_CLASS(AvatarModifier, Entity)
public:
    AvatarModifier() = default;
    void RegisterPorts() override;
    virtual void Deactivate() { mActive.AssignBool(false); }
    void Activate() { mActive.AssignBool(true); }
    bool IsActive() const { return mActive.Get(); }

    ReplicatedVar<bool> mActive;
};

inline ObjectType* AvatarModifier::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<AvatarModifier, false>("/NE/Types/Game/", "AvatarModifier",
                                                                 &Entity::GetTypeDesc);
}
