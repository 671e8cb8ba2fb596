#pragma once
// How a body takes part in collisions and how a character controller moves:
//   CollisionAttribs ("/NE/Types/Physics/CollisionAttribs"): whether a body
//     reports collisions, blocks or only overlaps, its special collision
//     group and which movers pass through it;
//   ControllerAttribs ("/NE/Types/Physics/ControllerAttribs"): the capsule,
//     step, slope, speed and acceleration settings of a character controller;
//   ContactFilter ("/NE/Types/Physics/ContactFilter"): which contact events a
//     pair of bodies reports, and the thresholds of resting and sliding
//     contacts.
// Plain data, authored as named instances and referenced by behaviours.
#include "types/TypeDecl.h"

enum CollisionResponse : int32 { RS_NONE, NONRESPONSIVE, RESPONSIVE };
enum CollisionDetection : int32 { DT_NONE, TOUCH, OVERLAP };
enum SpecialCollisionGroup : int32 { SCG_NONE, SCG_ONE, SCG_TWO, SCG_THREE, SCG_FOUR };

inline constexpr const char* kCollisionResponseNames = "RS_NONE, NONRESPONSIVE, RESPONSIVE";
inline constexpr const char* kCollisionDetectionNames = "DT_NONE, TOUCH, OVERLAP";
inline constexpr const char* kSpecialCollisionGroupNames = "SCG_NONE, SCG_ONE, SCG_TWO, SCG_THREE, SCG_FOUR";

class CollisionAttribs : public Object {
    NS_DECLARE_CLASS(CollisionAttribs, Object)
public:
    CollisionAttribs();
    ~CollisionAttribs() override;
    // After Object's: "Responsiveness", "Detection", "AvatarsWalkThrough",
    // "OnlyBlockAvatars", "SpecialCollisionGroup", "RagdollsGoThrough",
    // "IgnoreCamera", "KinematicTriggerWithCollision".
    void SerializeProperties(Archive& archive) override;

    CollisionResponse mResponsiveness = RS_NONE;
    CollisionDetection mDetection = DT_NONE;
    bool mAvatarsWalkThrough = false;
    bool mOnlyBlockAvatars = false;
    SpecialCollisionGroup mSpecialCollisionGroup = SCG_NONE;
    bool mRagdollsGoThrough = false;
    bool mIgnoreCamera = false;
    bool mKinematicTriggerWithCollision = true;
};

class ControllerAttribs : public Object {
    NS_DECLARE_CLASS(ControllerAttribs, Object)
public:
    ControllerAttribs();
    ~ControllerAttribs() override;
    void SerializeProperties(Archive& archive) override;

    // The capsule the controller is built from: the radius (at least 0.01,
    // 0.01 for NaN) and the cylinder height between the caps (the total
    // height less both caps, at least 0.01).
    void GetCapsuleSize(float& radius, float& height) const;

    float mCapsuleRadius = 0.5f;
    float mCapsuleHeight = 2.0f;
    float mCapsuleCrouchRadius = 0.5f;
    float mCapsuleCrouchHeight = 1.0f;
    float mSkinWidth = 0.1f;
    float mStepHeight = 0.5f;
    float mSlopeLimit = 35.0f;
    float mMaxSpeed = 0.0f;
    float mWalkSpeedFraction = 1.0f;
    float mJogSpeedFraction = 1.0f;
    float mCoverWalkSpeedFraction = 1.0f;
    float mCrouchCoverWalkSpeedFraction = 1.0f;
    bool mRaycastCapsule = false;
    bool mFlyer = false;
    bool mGhost = false;
    float mAirAcceleration = 0.0001f;
    float mAirAccelDrag = 0.0001f;
    float mAirDecelDrag = 0.0001f;
    float mAcceleration = 0.0f;
    float mAccelDrag = 0.0f;
    float mDecelDrag = 0.0f;
    float mSlopeThreshold = 15.0f;
    float mJumpHeight = 3.0f;
    float mAdditionalGravity = 0.0f;
    float mFreeFallSpeedThreshold = -2.0f;
    SpecialCollisionGroup mSpecialControllerGroup = SCG_NONE;
};

class ContactFilter : public Object {
    NS_DECLARE_CLASS(ContactFilter, Object)
public:
    // The scene's contact-pair flags.
    static constexpr uint32 kIgnorePair = 1;
    static constexpr uint32 kNotifyOnStartTouch = 2;
    static constexpr uint32 kNotifyOnEndTouch = 4;
    static constexpr uint32 kNotifyOnTouch = 8;

    ContactFilter();
    ~ContactFilter() override;
    // Every pass through an archive also works out mPairFlags from the
    // three switches, whatever the archive's mode.
    void SerializeProperties(Archive& archive) override;

    bool mAllowStart = false;
    bool mAllowEnd = false;
    bool mAllowTouch = false;
    // The pair flags of the switches: kIgnorePair when all three are off;
    // 0 until the filter first passed through an archive.
    uint32 mPairFlags = 0;
    float mRestThreshold = 0.1f;
    float mRestSlideThreshold = 0.1f;
    float mSlideThreshold = 0.3f;
};
