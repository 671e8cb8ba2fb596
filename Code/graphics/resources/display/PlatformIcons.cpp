#include "graphics/resources/display/PlatformIcons.h"

#include "graphics/resources/materials/Material.h"
#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(PlatformIconCollection, Object, "/NE/Types/GraphicsRes/")

void PlatformIcon::Serialize(Archive& archive) {
    static constinit PropertyDecl platform = PropertyDecl::Member("mIconPlatform", "Platform");
    static constinit PropertyDecl material = PropertyDecl::Member("mMaterial", "Material");
    archive.SetPropertyName(&platform);
    // Reference passes (mode 2) skip the enumeration.
    if (archive.GetMode() != kArchiveOther) SerializeEnumMember(archive, mIconPlatform, kDeviceIconTypeNames);
    // The value just read decides: a PS3 or invalid icon keeps no material,
    // even when its text names one.
    if (HasMaterial(mIconPlatform)) {
        archive.SetPropertyName(&material);
        if (archive.GetMode() != kArchiveOther) ReadMaterialRes(mMaterial, archive);
    }
    NS_PROPERTY(archive, mFitScaleX, "Image X-Scale Adjustment");
    NS_PROPERTY(archive, mFitScaleY, "Image Y-Scale Adjustment");
    NS_PROPERTY(archive, mAdvancePosition, "Advance Drawing Position, if false can be background for another object");
    NS_PROPERTY(archive, mPcUseSquareBackground, "Use Square (default) or Wide Keyboard Background Image");
}

void PlatformIconSet::Serialize(Archive& archive) {
    NS_PROPERTY(archive, mName, "Icon Name");
    NS_PROPERTY(archive, mPlatforms, "List Platform Icons", PropBlocks());
}

void PlatformIconCollection::SerializeProperties(Archive& archive) {
    archive.BeginGroup("Object", 2);
    Object::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mIcons, "Icons", PropBlocks());
}

const PlatformIconSet* PlatformIconCollection::FindIcon(Symbol name) const {
    for (const PlatformIconSet& icon : mIcons)
        if (icon.mName == name) return &icon;
    return nullptr;
}
