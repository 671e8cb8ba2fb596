#include "resources/MovementRecords.h"

#include "types/Archive.h"
#include "types/Serializers.h"

void PushBackArgs::Serialize(Archive& archive) {
    NS_PROPERTY(archive, mForce, "");
    NS_PROPERTY(archive, mTime, "");
    NS_PROPERTY(archive, mDecelForce, "");
    NS_PROPERTY(archive, mMaxVelocity, "");
}

Archive& SerializePushBackArgsProperty(Archive& archive, PropertyDecl& decl, PushBackArgs& args) {
    archive.SetPropertyName(&decl);
    PropertyInfo info(PropertyInfo::kBlock);
    archive.SetPropertyInfo(&info);
    if (archive.HasValue() || archive.IsSaving()) {
        archive.BeginBlock();
        args.Serialize(archive);
        archive.EndBlock();
    }
    return archive;
}

AvatarProps::AvatarProps() : mAllowSprint(true), mAllowJump(true), mAllowCrouch(true), mSpeedMultiplier(1.0f) {}

void AvatarProps::Serialize(Archive& archive) {
    NS_PROPERTY(archive, mAllowSprint, "Allow Sprint");
    NS_PROPERTY(archive, mAllowJump, "Allow Jump");
    NS_PROPERTY(archive, mAllowCrouch, "Allow Crouch");
    NS_PROPERTY(archive, mSpeedMultiplier, "Speed Multiplier");
}

void AvatarProps::SerializeQualified(Archive& archive) {
    AvatarProps& mAvatarProps = *this;
    NS_PROPERTY(archive, mAvatarProps.mAllowSprint, "Allow Sprint");
    NS_PROPERTY(archive, mAvatarProps.mAllowJump, "Allow Jump");
    NS_PROPERTY(archive, mAvatarProps.mAllowCrouch, "Allow Crouch");
    NS_PROPERTY(archive, mAvatarProps.mSpeedMultiplier, "Speed Multiplier");
}
