#include "animation/AnimationModule.h"

#include "animation/AnimResources.h"
#include "animation/AnimationMgr.h"
#include "types/TypeList.h"

void AddAnimationTypes(TypeList& list) {
    list.AddType(AnimationMgr::GetTypeDesc());
    list.AddType(NullAnimationMgr::GetTypeDesc());
    list.AddType(AnimBase::GetTypeDesc());
    list.AddType(AnimScene::GetTypeDesc());
    list.AddType(AnimRetarget::GetTypeDesc());
}
