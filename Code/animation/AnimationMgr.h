#pragma once
// AnimationMgr: a world's animation playback. Worlds create it by the path
// "/NE/Types/Animation/AnimationMgrImpl"; until the animation system is
// built NullAnimationMgr answers there, animates nothing and makes no
// players.
#include "types/TypeDecl.h"

class AnimPlayer;

class AnimationMgr : public Object {
    NS_DECLARE_CLASS(AnimationMgr, Object)
public:
    ~AnimationMgr() override = default;
    virtual void Update(float dt) = 0;
    // A new animation player bound to the entity (the caller owns it and
    // keeps it in the entity's animation-player slot); null: none is made.
    virtual AnimPlayer* CreatePlayer(const WeakPtr<Object>& entity) = 0;
};

inline ObjectType* AnimationMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<AnimationMgr, true>("/NE/Types/Animation/", "AnimationMgrInterface",
                                                              &Object::GetTypeDesc);
}

class NullAnimationMgr : public AnimationMgr {
    NS_DECLARE_CLASS(NullAnimationMgr, AnimationMgr)
public:
    NullAnimationMgr() = default;
    void Update(float) override {}
    AnimPlayer* CreatePlayer(const WeakPtr<Object>&) override { return nullptr; }
};

inline ObjectType* NullAnimationMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullAnimationMgr, false>("/NE/Types/Animation/", "AnimationMgrImpl",
                                                                   &AnimationMgr::GetTypeDesc);
}
