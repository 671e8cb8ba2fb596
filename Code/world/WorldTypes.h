#pragma once
// Registrations kept with the world framework for classes of other
// subsystems: the abstract WeaponBase type and the in-ports of
// AvatarModifier.
struct TypeList;

void AddWorldHelperTypes(TypeList& list);
