#include "physics/descriptors/Attributes.h"

#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(CollisionAttribs, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(ControllerAttribs, Object, "/NE/Types/Physics/")
NS_IMPLEMENT_CLASS(ContactFilter, Object, "/NE/Types/Physics/")

CollisionAttribs::CollisionAttribs() = default;
CollisionAttribs::~CollisionAttribs() = default;

void CollisionAttribs::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    NS_PROPERTY(archive, mResponsiveness, "Responsiveness RESPONSIVE (reporting collisions) NONRESPONSIVE",
                PropEnum(kCollisionResponseNames));
    NS_PROPERTY(archive, mDetection, "Detecting for TOUCH (blocking), OVERLAP (nonblocking), NONE (no events)",
                PropEnum(kCollisionDetectionNames));
    NS_PROPERTY(archive, mAvatarsWalkThrough,
                "Avatars are able to walk through this object - normal collision otherwise");
    NS_PROPERTY(archive, mOnlyBlockAvatars, "Only block avatars");
    NS_PROPERTY(archive, mSpecialCollisionGroup,
                "Special collision groups keep members from colliding against each other",
                PropEnum(kSpecialCollisionGroupNames));
    NS_PROPERTY(archive, mRagdollsGoThrough, "Set to true to ignore avoid ragdoll collisions");
    NS_PROPERTY(archive, mIgnoreCamera, "Set to true to ignore avoid camera collisions");
    NS_PROPERTY(archive, mKinematicTriggerWithCollision,
                "If this is a kinematic trigger, register extra collision shape for collision");
}

ControllerAttribs::ControllerAttribs() = default;
ControllerAttribs::~ControllerAttribs() = default;

void ControllerAttribs::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    NS_PROPERTY(archive, mCapsuleRadius, "Radius of controller capsule (movement volume) [m]");
    NS_PROPERTY(archive, mCapsuleHeight, "Total height of controller capsule (movement volume) [m]");
    NS_PROPERTY(archive, mCapsuleCrouchRadius, "Radius of controller capsule when crouched (movement volume) [m]");
    NS_PROPERTY(archive, mCapsuleCrouchHeight,
                "Total height of controller capsule when crouched (movement volume) [m]");
    NS_PROPERTY(archive, mSkinWidth, "Controller skin width [m]");
    NS_PROPERTY(archive, mStepHeight, "Controller step height");
    NS_PROPERTY(archive, mSlopeLimit, "Controller slope limit");
    NS_PROPERTY(archive, mMaxSpeed, "Max movement speed of controlled entity");
    NS_PROPERTY(archive, mWalkSpeedFraction, "Walk speed as a fraction of run speed");
    NS_PROPERTY(archive, mJogSpeedFraction, "Jog speed as a fraction of run speed");
    NS_PROPERTY(archive, mCoverWalkSpeedFraction, "Cover walk speed as a fraction of run speed");
    NS_PROPERTY(archive, mCrouchCoverWalkSpeedFraction, "Crouch cover walk speed as a fraction of run speed");
    NS_PROPERTY(archive, mRaycastCapsule, "Raycasts hit controller capsule (movement volume)");
    NS_PROPERTY(archive, mFlyer, "Flying controller");
    NS_PROPERTY(archive, mGhost, "Controller without collision");
    NS_PROPERTY(archive, mAcceleration, "Acceleration [0 = instant]", PropRange(0.0f, 20.0f));
    NS_PROPERTY(archive, mAccelDrag, "Acceleration change drag [0 = instant]", PropRange(0.0f, 20.0f));
    NS_PROPERTY(archive, mDecelDrag, "Stopping friction [0 = instant]", PropRange(0.0f, 20.0f));
    NS_PROPERTY(archive, mAirAcceleration, "Acceleration [0 = instant]", PropRange(0.0f, 20.0f));
    NS_PROPERTY(archive, mAirAccelDrag, "Acceleration change drag [0 = instant]", PropRange(0.0f, 20.0f));
    NS_PROPERTY(archive, mAirDecelDrag, "Stopping friction [0 = instant]", PropRange(0.0f, 20.0f));
    NS_PROPERTY(archive, mSlopeThreshold, "Floor angle threshold to consider avatar to be on a slope",
                PropRange(0.0f, 45.0f));
    NS_PROPERTY(archive, mJumpHeight, "");
    NS_PROPERTY(archive, mAdditionalGravity, "Additional gravity on top of scenes gravity");
    NS_PROPERTY(archive, mFreeFallSpeedThreshold,
                "Vertical speed threshold required to consider the avatar in free fall");
    NS_PROPERTY(archive, mSpecialControllerGroup, "Special controller collision groups",
                PropEnum(kSpecialCollisionGroupNames));
}

void ControllerAttribs::GetCapsuleSize(float& radius, float& height) const {
    // Written as "greater than" so that NaN takes the floor as well.
    radius = mCapsuleRadius > 0.01f ? mCapsuleRadius : 0.01f;
    const float cylinder = mCapsuleHeight - 2.0f * radius;
    height = cylinder > 0.01f ? cylinder : 0.01f;
}

ContactFilter::ContactFilter() = default;
ContactFilter::~ContactFilter() = default;

void ContactFilter::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    NS_PROPERTY(archive, mAllowStart, "Allow start contact event");
    NS_PROPERTY(archive, mAllowEnd, "Allow end contact event");
    NS_PROPERTY(archive, mAllowTouch, "Allow touch contact event");
    if (!mAllowStart && !mAllowEnd && !mAllowTouch)
        mPairFlags = kIgnorePair;
    else
        mPairFlags = (mAllowStart ? kNotifyOnStartTouch : 0u) | (mAllowEnd ? kNotifyOnEndTouch : 0u) |
                     (mAllowTouch ? kNotifyOnTouch : 0u);
    NS_PROPERTY(archive, mRestThreshold, "Threshold below which is filtered as resting contact force");
    NS_PROPERTY(archive, mRestSlideThreshold, "Threshold below which is filtered as resting contact force");
    NS_PROPERTY(archive, mSlideThreshold, "Threshold below which is considered a sliding contact");
}
