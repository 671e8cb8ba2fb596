#include "animation/AnimationModule.h"

#include "animation/AnimationMgr.h"
#include "types/TypeList.h"

void AddAnimationTypes(TypeList& list) {
    list.AddType(AnimationMgr::GetTypeDesc());
    list.AddType(NullAnimationMgr::GetTypeDesc());
}
