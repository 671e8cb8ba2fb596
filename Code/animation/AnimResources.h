#pragma once
// Animation resources as the world framework uses them, until the animation
// module brings its own: AnimBase ("/NE/Types/GraphicsRes/AnimBase") holds
// named animations with their play settings and play rates and prepares its
// timeline; AnimScene ("/NE/Types/GraphicsRes/AnimScene") is the scene form
// entities are given; AnimRetarget ("/NE/Types/GraphicsRes/AnimRetarget")
// is a retarget list handed to new players. The bodies here hold no
// animations.
#include "Base/Symbol.h"
#include "types/ResourceBase.h"

// How an animation wants to be played: two time values (blend-in and
// blend-out seconds), two marks, and the bone mask it plays with.
struct AnimPlaySettings {
    float mFirstTime = 0.0f;
    float mSecondTime = 0.0f;
    bool mFirstMark = false;
    bool mSecondMark = false;
    Symbol mMaskName;
    float mMaskWeight = 1.0f;
    bool mMaskFlag = false;
};

class AnimBase : public ResourceBase {
    NS_DECLARE_CLASS(AnimBase, ResourceBase)
public:
    AnimBase() = default;
    // The play settings of the animation of that name; false when the
    // resource has no animation of that name.
    virtual bool FindAnimation(Symbol name, AnimPlaySettings& out) const { return false; }
    // Cycles per second of the named animation; 0 when unknown.
    virtual float GetPlayRate(Symbol name) const { return 0.0f; }
    // Prepares the timeline before the animation is bound to a player.
    virtual void UpdateTimeline() {}
    // Forgets when the timeline ends (its entity left the world).
    virtual void ClearEndTime() {}
};

inline ObjectType* AnimBase::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<AnimBase, false>("/NE/Types/GraphicsRes/", "AnimBase",
                                                           &ResourceBase::GetTypeDesc);
}

class AnimScene : public AnimBase {
    NS_DECLARE_CLASS(AnimScene, AnimBase)
public:
    AnimScene() = default;
};

inline ObjectType* AnimScene::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<AnimScene, false>("/NE/Types/GraphicsRes/", "AnimScene",
                                                            &AnimBase::GetTypeDesc);
}

class AnimRetarget : public ResourceBase {
    NS_DECLARE_CLASS(AnimRetarget, ResourceBase)
public:
    AnimRetarget() = default;
};

inline ObjectType* AnimRetarget::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<AnimRetarget, false>("/NE/Types/GraphicsRes/", "AnimRetarget",
                                                               &ResourceBase::GetTypeDesc);
}
