#include "graphics/resources/materials/GfxDriverObj.h"

#include "graphics/resources/MeshBase.h"
#include "graphics/resources/materials/MaterialTypes.h"
#include "graphics/resources/shaders/Shader.h"
#include "graphics/resources/textures/ColorCorrection.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(GfxDriverObj, Object, "/NE/Types/Drivers/")

namespace {

// The class each reference kind of the property table requires.
ObjectType* GfxDriverRequired_RT() { return RenderTarget::GetTypeDesc(); }
ObjectType* GfxDriverRequired_RT_TYPE() { return RenderTarget::GetTypeDesc(); }
ObjectType* GfxDriverRequired_TEX() { return Texture::GetTypeDesc(); }
ObjectType* GfxDriverRequired_SHADER() { return Shader::GetTypeDesc(); }
ObjectType* GfxDriverRequired_MATERIAL() { return Material::GetTypeDesc(); }
ObjectType* GfxDriverRequired_MESH() { return MeshBase::GetTypeDesc(); }
ObjectType* GfxDriverRequired_POSTFX() { return PostFXMaterial::GetTypeDesc(); }
ObjectType* GfxDriverRequired_VOLUME() { return DynamicVolumeTexture::GetTypeDesc(); }

void SerializeGfxDriverMember(Archive& archive, TypeRes& reference, const ObjectType* required) {
    SerializeGraphicsResRef(archive, reference, required);
}
void SerializeGfxDriverMember(Archive& archive, ObjectType*& type, const ObjectType* required) {
    SerializeTypePtr(archive, type, required);
}

// The table holds exactly the driver object's properties.
#define NS_GFX_DRIVER_PROPERTY(kind, member, help) +1
#define NS_GFX_DRIVER_PROPERTY_AT(kind, member, index, help) +1
#define NS_GFX_DRIVER_FALLBACKS_LOADED
constexpr uint32 kGfxDriverTableRows = 0
#include "graphics/resources/materials/GfxDriverObjProperties.inl"
    ;
#undef NS_GFX_DRIVER_PROPERTY
#undef NS_GFX_DRIVER_PROPERTY_AT
#undef NS_GFX_DRIVER_FALLBACKS_LOADED
static_assert(kGfxDriverTableRows == GfxDriverObj::kPropertyCount, "one row per property");

}  // namespace

void GfxDriverObj::SerializeProperties(Archive& archive) {
    archive.BeginGroup("Object", 2);
    Object::SerializeProperties(archive);
    archive.EndGroup();

#define NS_GFX_DRIVER_PROPERTY(kind, member, help)                                          \
    {                                                                                       \
        static constinit PropertyDecl decl = PropertyDecl::Member(#member, help);           \
        archive.SetPropertyName(&decl);                                                     \
        SerializeGfxDriverMember(archive, member, GfxDriverRequired_##kind());              \
    }
#define NS_GFX_DRIVER_PROPERTY_AT(kind, member, index, help)                                        \
    {                                                                                               \
        static constinit PropertyDecl decl = PropertyDecl::Member(#member "[" #index "]", help); \
        archive.SetPropertyName(&decl);                                                             \
        SerializeGfxDriverMember(archive, member[index], GfxDriverRequired_##kind());               \
    }
// Each load refills the fallback table from what was just read; the kinds
// without a fallback (0, 8 and 10) stay null.
#define NS_GFX_DRIVER_FALLBACKS_LOADED                 \
    if (archive.IsLoading()) {                         \
        mFallbackTextures[1] = mFallbackDiffuse;       \
        mFallbackTextures[2] = mFallbackDiffuse;       \
        mFallbackTextures[3] = mFallbackNormal;        \
        mFallbackTextures[4] = mFallbackOcclusion;     \
        mFallbackTextures[5] = mFallbackSpecular;      \
        mFallbackTextures[6] = mFallbackEmissive;      \
        mFallbackTextures[7] = mFallbackYCOCG;         \
        mFallbackTextures[9] = mFallbackCube;          \
    }
#include "graphics/resources/materials/GfxDriverObjProperties.inl"
#undef NS_GFX_DRIVER_PROPERTY
#undef NS_GFX_DRIVER_PROPERTY_AT
#undef NS_GFX_DRIVER_FALLBACKS_LOADED
}
