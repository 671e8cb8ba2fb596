#include "world/WorldTypes.h"

#include "types/Ports.h"
#include "types/TypeList.h"
#include "world/AvatarModifier.h"
#include "world/WeaponBase.h"

// Abstract: no create operation; weapons derive from it.
NS_IMPLEMENT_ABSTRACT_CLASS(WeaponBase, Item, "/NE/Types/Engine/")

namespace {

// "Deactivate" runs the target's own Deactivate (a virtual operation, so a
// derived modifier's override); a target that is no AvatarModifier is left
// alone. "Activate" runs AvatarModifier's own.
PortDecl sAvatarModifierActivate("Activate", String("Activates modifier"), &AvatarModifier::Activate);
PortDecl sAvatarModifierDeactivate("Deactivate", String("Deactivates modifier"), &AvatarModifier::Deactivate);
PortDecl sAvatarModifierOnActivated("OnActivated", String("Fires after activation is completed"));

}  // namespace

void AvatarModifier::RegisterPorts() {
    Entity::RegisterPorts();
    PortDecl* in[] = {&sAvatarModifierActivate, &sAvatarModifierDeactivate};
    PortDecl* out[] = {&sAvatarModifierOnActivated};
    RegisterClassPorts(this, GetTypeDesc(), in, 2, out, 1);
}

void AddWorldHelperTypes(TypeList& list) {
    list.AddType(Item::GetTypeDesc());
    list.AddType(WeaponBase::GetTypeDesc());
    list.AddType(AvatarModifier::GetTypeDesc());
}
