#pragma once
// GfxDriverObj ("/NE/Types/Drivers/GfxDriverObj"): the configuration a
// graphics driver renders with (frame and depth targets, the bloom and blur
// chain, shadow-map and light-map targets, full-screen techniques, the
// deferred, compositing, fog-volume and selection materials, fallback
// textures, utility meshes). It has no behaviour of its own: the render
// system obtains the instance as the typed reference of this type (its
// values are the class's stored property data) and hands it to the driver,
// which reads the members. Any member may be null (a property that names no
// existing resource leaves it null); every consumer accepts that.
//
// Loading the properties also fills the fallback table: the texture the
// drivers bind, per texture kind (0..10), in place of a material texture
// that is missing or not loaded. Saving leaves the table as it is.
#include "resources/ResourceRef.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class GfxDriverObj : public Object {
    NS_DECLARE_CLASS(GfxDriverObj, Object)
public:
    // Texture kinds of the fallback table.
    static constexpr uint32 kFallbackKinds = 11;
    static constexpr uint32 kPropertyCount = 108;

    void SerializeProperties(Archive& archive) override;

    // The fallback texture of a texture kind (null outside 0..10).
    const TypeRes* GetFallbackTexture(uint32 kind) const {
        return kind < kFallbackKinds ? &mFallbackTextures[kind] : nullptr;
    }

#define NS_GFX_DRIVER_MEMBER_RT TypeRes
#define NS_GFX_DRIVER_MEMBER_RT_TYPE ObjectType*
#define NS_GFX_DRIVER_MEMBER_TEX TypeRes
#define NS_GFX_DRIVER_MEMBER_SHADER TypeRes
#define NS_GFX_DRIVER_MEMBER_MATERIAL TypeRes
#define NS_GFX_DRIVER_MEMBER_MESH TypeRes
#define NS_GFX_DRIVER_MEMBER_POSTFX TypeRes
#define NS_GFX_DRIVER_MEMBER_VOLUME TypeRes
#define NS_GFX_DRIVER_PROPERTY(kind, member, help) NS_GFX_DRIVER_MEMBER_##kind member{};
// The fixed arrays are declared once, at their first element.
#define NS_GFX_DRIVER_PROPERTY_AT(kind, member, index, help)
#define NS_GFX_DRIVER_FALLBACKS_LOADED
#include "graphics/resources/materials/GfxDriverObjProperties.inl"
#undef NS_GFX_DRIVER_PROPERTY
#undef NS_GFX_DRIVER_PROPERTY_AT
#undef NS_GFX_DRIVER_FALLBACKS_LOADED
#undef NS_GFX_DRIVER_MEMBER_RT
#undef NS_GFX_DRIVER_MEMBER_RT_TYPE
#undef NS_GFX_DRIVER_MEMBER_TEX
#undef NS_GFX_DRIVER_MEMBER_SHADER
#undef NS_GFX_DRIVER_MEMBER_MATERIAL
#undef NS_GFX_DRIVER_MEMBER_MESH
#undef NS_GFX_DRIVER_MEMBER_POSTFX
#undef NS_GFX_DRIVER_MEMBER_VOLUME
    ObjectType* mLightMapTargetFP16[3] = {};
    ObjectType* mLightMapTarget[2] = {};

    // Filled by the drivers from mBlendTarget and mPrepassAttribs when they
    // need those targets loaded; not stored.
    TypeRes mBlendTargetRes;
    TypeRes mPrepassAttribsRes;

private:
    TypeRes mFallbackTextures[kFallbackKinds];
};
