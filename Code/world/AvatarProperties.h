#pragma once
// The movement restrictions a player spawn hands to the avatar spawned there.
#include "types/Archive.h"
#include "types/Serializers.h"

struct AvatarProperties {
    void Serialize(Archive& archive) {
        NS_PROPERTY(archive, mAllowSprint, "Allow Sprint");
        NS_PROPERTY(archive, mAllowJump, "Allow Jump");
        NS_PROPERTY(archive, mAllowCrouch, "Allow Crouch");
        NS_PROPERTY(archive, mSpeedMultiplier, "Speed Multiplier");
    }
    bool operator==(const AvatarProperties&) const = default;

    bool mAllowSprint = true;
    bool mAllowJump = true;
    bool mAllowCrouch = true;
    float mSpeedMultiplier = 1.0f;
};
