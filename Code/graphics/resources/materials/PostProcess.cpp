#include "graphics/resources/materials/PostProcess.h"

#include "graphics/resources/materials/Material.h"
#include "graphics/resources/textures/Texture.h"
#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(PostEffect, Object, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(PostProcess, Object, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(SuperPostProcess, PostProcess, "/NE/Types/GraphicsRes/")

void PostEffect::Apply(int32, TypeRes*, SmartPtr<Object>) {}

void PostProcess::SerializeProperties(Archive& archive) {
    archive.BeginGroup("Object", 2);
    Object::SerializeProperties(archive);
    archive.EndGroup();
    static constinit PropertyDecl effects = PropertyDecl::Member("mPostEffects", "Chain of post-processing effects");
    archive.SetPropertyName(&effects);
    // Each element in the typed reference form (by name in texts, by type
    // in a named type's compiled properties, whose archive carries no
    // references of its own).
    SerializeArray(archive, mPostEffects, false, [](Archive& a, TypeRes& effect) {
        PropertyInfo hint(PropertyInfo::kTypePtr, PostEffect::GetTypeDesc());
        a.SetPropertyInfo(&hint);
        SerializeGraphicsResRef(a, effect, PostEffect::GetTypeDesc());
    });
}

void PostProcess::Apply(int32 context, SmartPtr<Object> handle) {
    for (TypeRes& reference : mPostEffects)
        if (PostEffect* effect = reference.GetAs<PostEffect>()) effect->Apply(context, mTargets, handle);
}

void PostProcess::SetTarget(uint32 index, const TypeRes& target) {
    if (index < kTargetCount) mTargets[index] = target;
}

bool PostProcess::UsesTarget(uint32 index) const { return index == 0; }

void SuperPostProcess::SerializeProperties(Archive& archive) {
    archive.BeginGroup("PostProcess", 2);
    PostProcess::SerializeProperties(archive);
    archive.EndGroup();
    struct TextureRow {
        PropertyDecl decl;
        TypeRes SuperPostProcess::*member;
    };
    static constinit TextureRow textures[] = {
        {PropertyDecl::Member("mBloomExtract", "Bloom extract target"), &SuperPostProcess::mBloomExtract},
        {PropertyDecl::Member("mBloomResult", "Bloom result target"), &SuperPostProcess::mBloomResult},
        {PropertyDecl::Member("mAuxTarget", "Aux target"), &SuperPostProcess::mAuxTarget},
        {PropertyDecl::Member("mDofResult", "Dof target"), &SuperPostProcess::mDofResult},
    };
    static constinit TextureRow materials[] = {
        {PropertyDecl::Member("mHotFilter", "Extracts hot pixels"), &SuperPostProcess::mHotFilter},
        {PropertyDecl::Member("mVerticalFilter", "Vertical seperable gaussian"), &SuperPostProcess::mVerticalFilter},
        {PropertyDecl::Member("mHorizontalFilter", ""), &SuperPostProcess::mHorizontalFilter},
        {PropertyDecl::Member("mSuperPostProcess", "Final shader"), &SuperPostProcess::mSuperPostProcess},
        {PropertyDecl::Member("mHeatAdd", "Heat adding"), &SuperPostProcess::mHeatAdd},
    };
    for (TextureRow& row : textures) {
        archive.SetPropertyName(&row.decl);
        SerializeGraphicsResRef(archive, this->*row.member, Texture::GetTypeDesc());
    }
    for (TextureRow& row : materials) {
        archive.SetPropertyName(&row.decl);
        ReadMaterialRes(this->*row.member, archive);
    }
    NS_PROPERTY(archive, mDoHeatPass, "Heat pass on/off", PropRange(0.0f, 1.0f));
}

void SuperPostProcess::Apply(int32, SmartPtr<Object>) {}

bool SuperPostProcess::UsesTarget(uint32) const { return true; }
