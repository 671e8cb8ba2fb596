#pragma once
// Small value records shared by avatars, triggers and enemy behaviours.
//
// PushBackArgs: the parameters of a push-back (knock-back) impulse. Owners
// hold it as a member mPushBackArgs and present it as one property whose
// value is a block of its own:
//
//     PushBackArgs={
//         Force=600
//         Time=0.3
//         DecelForce=100
//         MaxVelocity=12
//     }
//
// (SerializePushBackArgsProperty). In binary archives it is 16 bytes: four
// little-endian floats in the order Force, Time, DecelForce, MaxVelocity.
//
// AvatarProps: the movement permissions of an avatar. Owners call Serialize
// among their own properties, so AllowSprint, AllowJump, AllowCrouch and
// SpeedMultiplier appear as properties of the owner itself. In binary
// archives it is 7 bytes: three one-byte flags and a float.
#include "Base/Types.h"

class Archive;
struct PropertyDecl;

struct PushBackArgs {
    // No defaults: owners set the values.
    float mForce;
    float mTime;
    float mDecelForce;
    float mMaxVelocity;

    // The four members, each a property followed by its float.
    void Serialize(Archive& archive);
};

// The property `decl` (declared by the owner, e.g. mPushBackArgs with the
// owner's help text) with property info kind 11; then, when the archive has
// a value for it or is saving, the record inside BeginBlock ... EndBlock.
Archive& SerializePushBackArgsProperty(Archive& archive, PropertyDecl& decl, PushBackArgs& args);

struct AvatarProps {
    bool mAllowSprint;
    bool mAllowJump;
    bool mAllowCrouch;
    float mSpeedMultiplier;

    // Everything allowed, speed multiplier 1.
    AvatarProps();

    // The three flags, then the multiplier, each after its property name.
    void Serialize(Archive& archive);
    // The same values declared under the owner-qualified member names
    // ("mAvatarProps.mAllowSprint" ...), as the avatar modifier presents
    // them; the names shown are the same.
    void SerializeQualified(Archive& archive);
};
