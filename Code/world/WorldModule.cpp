#include "world/WorldModule.h"

#include "types/TypeList.h"
#include "world/NullLevel.h"

void AddWorldTypes(TypeList& list) {
    list.AddType(Level::GetTypeDesc());
    list.AddType(NullLevel::GetTypeDesc());
}
