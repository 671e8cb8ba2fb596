#include "graphics/resources/materials/MaterialTypes.h"

#include <cmath>

#include "graphics/resources/shaders/Shader.h"
#include "types/Archive.h"
#include "types/Serializers.h"
#include "types/TypeList.h"

NS_IMPLEMENT_CLASS(AnimatedMaterial, Material, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(ProceduralMaterial, Material, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(ParticleMaterial, ProceduralMaterial, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(DynamicMaterial, Material, "/NE/Types/GraphicsRes/")

ObjectType* PostFXMaterial::GetTypeDesc() {
    static ClassType<ProceduralMaterial> sType("/NE/Types/GraphicsRes/", "PostFXMaterial", Material::GetTypeDesc());
    return &sType;
}

ObjectType* TerrainMaterial::GetTypeDesc() {
    static ClassType<ProceduralMaterial> sType("/NE/Types/GraphicsRes/", "TerrainMaterial", Material::GetTypeDesc());
    return &sType;
}

void MaterialFrame::Serialize(Archive& archive) {
    static constinit PropertyDecl material = {PropertyDecl::kPlainName, "tf.mMaterial", "Material"};
    static constinit PropertyDecl time = {PropertyDecl::kPlainName, "tf.mTime", "Time to display [secs w/TimeScale]"};
    archive.SetPropertyName(&material);
    ReadMaterialRes(mMaterial, archive);
    archive.SetPropertyName(&time);
    PropertyInfo range(PropertyInfo::kBounded);
    range.min = 0.0f;
    range.max = 1.0f;
    archive.SetPropertyInfo(&range);
    archive.SerializeFloat(mTime);
}

void AnimatedMaterial::SerializeProperties(Archive& archive) {
    Material::SerializeProperties(archive);
    NS_PROPERTY(archive, mFrames, "Material frames", PropBlocks());
    NS_PROPERTY(archive, mTimeScale, "Frame speed multiplier", PropRange(0.1f, 10.0f));
}

void AnimatedMaterial::GetFrameTexture(float time, TypeRes& inOut) {
    if (mFrames.IsEmpty()) return;
    const double scaled = double(mTimeScale) * double(time);
    // A time that has no fractional part to speak of (infinite, NaN) shows
    // the first frame's time 0.
    double t = std::isfinite(scaled) ? scaled - std::floor(scaled) : 0.0;
    if (t >= 1.0) t = 0.0;
    for (const MaterialFrame& frame : mFrames) {
        if (double(frame.mTime) > t) break;
        inOut = frame.mMaterial;
    }
}

void AnimatedMaterial::GetFrameAtTime(float time, Material*& out) {
    TypeRes frame;
    GetFrameTexture(time, frame);
    if (Material* material = frame.GetAs<Material>()) out = material;
}

bool ParticleMaterial::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    if (!Material::WriteCacheHeaders(writers)) return false;
    if (!mShaders[0].GetType()) return true;
    const Shader* shader = mShaders[0].GetAs<Shader>();
    static const Symbol particle("_VT_PARTICLE");
    return shader && shader->HasOption(particle);
}

DynamicMaterial::DynamicMaterial() { mUserFlag = true; }
void DynamicMaterial::SetUserFlag(bool) {}

bool DrawsItselfImmediately(const Material& material) {
    const ObjectType* type = material.GetType();
    const ObjectType* procedural = ProceduralMaterial::GetTypeDesc();
    for (; type; type = type->GetParent())
        if (type == procedural) return true;
    return false;
}

void AddMaterialTypes(TypeList& list) {
    list.AddType(AnimatedMaterial::GetTypeDesc());
    list.AddType(ProceduralMaterial::GetTypeDesc());
    list.AddType(ParticleMaterial::GetTypeDesc());
    list.AddType(DynamicMaterial::GetTypeDesc());
    list.AddType(PostFXMaterial::GetTypeDesc());
    list.AddType(TerrainMaterial::GetTypeDesc());
}
