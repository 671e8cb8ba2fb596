#pragma once
// WeaponBase ("/NE/Types/Engine/WeaponBase"): the abstract parent of the
// weapon families; weapon, inventory, damage and progression code test
// objects against its descriptor. Registered without a create operation by
// the world framework (world/WorldTypes.cpp).
#include "world/Item.h"

class WeaponBase : public Item {
    NS_DECLARE_CLASS(WeaponBase, Item)
public:
    ~WeaponBase() override = default;
};
