#pragma once
// An entity's animation state: its animation properties (the "Animation"
// group of its stored form); the player itself is the entity's component in
// the animation slot. Entity holds it as one of its service records
// (world/Entity.h); the code that uses it is EntityAnimation.cpp.
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"

struct EntityAnimationState {
    // The component slot of BaseEntity that holds the animation player.
    static constexpr uint32 kAnimationPlayerSlot = 2;
    // What PlayAnimation plays: an animation of an animation resource, on a
    // layer (-1: the default layer 12), looping or not, with a bone mask (the
    // empty name: the animation's own) and whether the calling script waits.
    struct AnimationRequest {
        TypeRes mResource;
        Symbol mAnimation;
        bool mLoop = false;
        int32 mLayer = -1;
        Symbol mMaskName;
        bool mWait = false;
    };
    // One animation on one layer of the player.
    struct LayerRequest {
        int32 mLayer = 0;
        Symbol mAnimation;
        float mWeight = 1.0f;
        uint32 mFlags = 0;
    };
    static constexpr int32 kDefaultAnimationLayer = 12;

    // Animation
    TypeRes mAnimationScene;
    Symbol mAnimationName;
    bool mRootMotion = false;
    Symbol mRootMotionChannel;
    bool mAnimateMaster = false;
    TypeRes mAnimRetarget;
    bool mAutoFaceNormalBlending = false;
    float mAutoFaceNormalStrength = 1.0f;
};
