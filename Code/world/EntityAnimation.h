#pragma once
// An entity's animation state: its animation properties (the "Animation"
// group of its stored form); the player itself is the entity's component in
// the animation slot. Entity holds it as one of its service records
// (world/Entity.h); the code that uses it is EntityAnimation.cpp.
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"

struct EntityAnimationState {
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
