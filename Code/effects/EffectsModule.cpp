#include "effects/EffectsModule.h"

#include "effects/EffectsMgr.h"
#include "types/TypeList.h"

void AddEffectsTypes(TypeList& list) {
    list.AddType(EffectsMgr::GetTypeDesc());
    list.AddType(NullEffectsMgr::GetTypeDesc());
}
