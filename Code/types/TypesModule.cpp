#include "types/TypesModule.h"

#include "types/Applet.h"
#include "types/BaseEntity.h"
#include "types/Config.h"
#include "types/Group.h"
#include "types/Object.h"
#include "types/RecentDatabase.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"

void AddCoreTypes(TypeList& list) {
    list.AddType(Applet::GetTypeDesc());
    list.AddType(BaseEntity::GetTypeDesc());
    list.AddType(Config::GetTypeDesc());
    list.AddType(EditHistory::GetTypeDesc());
    list.AddType(EditOps::GetTypeDesc());
    list.AddType(Group::GetTypeDesc());
    list.AddType(Object::GetTypeDesc());
    list.AddType(RecentDatabase::GetTypeDesc());
    list.AddType(ResourceBase::GetTypeDesc());
}
