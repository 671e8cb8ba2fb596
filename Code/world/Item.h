#pragma once
// Item ("/NE/Types/Engine/Item"): something a player's inventory can hold.
// The least the world framework needs: the type, parent of WeaponBase.
#include "types/TypeDecl.h"

class Item : public Object {
    NS_DECLARE_CLASS(Item, Object)
public:
    Item() = default;
};

inline ObjectType* Item::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Item, false>("/NE/Types/Engine/", "Item", &Object::GetTypeDesc);
}
