#pragma once
// Textures as the world framework refers to them, until the texture
// resources bring their images: Texture ("/NE/Types/GraphicsRes/Texture") is
// the base; CubeMap ("/NE/Types/GraphicsRes/CubeMap") is what a zone's
// reflection map names, VolumeTexture ("/NE/Types/GraphicsRes/VolumeTexture")
// a colour-correction volume, LightMap ("/NE/Types/GraphicsRes/LightMap") one
// of an entity's baked basis light maps. They claim no source files and hold
// no image data: a reference names the texture and nothing more.
#include "types/ResourceBase.h"

class Texture : public ResourceBase {
    NS_DECLARE_CLASS(Texture, ResourceBase)
public:
    Texture() = default;
};

class CubeMap : public Texture {
    NS_DECLARE_CLASS(CubeMap, Texture)
public:
    CubeMap() = default;
};

class VolumeTexture : public Texture {
    NS_DECLARE_CLASS(VolumeTexture, Texture)
public:
    VolumeTexture() = default;
};

class LightMap : public Texture {
    NS_DECLARE_CLASS(LightMap, Texture)
public:
    LightMap() = default;
};

inline ObjectType* Texture::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Texture, false>("/NE/Types/GraphicsRes/", "Texture",
                                                          &ResourceBase::GetTypeDesc);
}

inline ObjectType* CubeMap::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<CubeMap, false>("/NE/Types/GraphicsRes/", "CubeMap", &Texture::GetTypeDesc);
}

inline ObjectType* VolumeTexture::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<VolumeTexture, false>("/NE/Types/GraphicsRes/", "VolumeTexture",
                                                                &Texture::GetTypeDesc);
}

inline ObjectType* LightMap::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<LightMap, false>("/NE/Types/GraphicsRes/", "LightMap", &Texture::GetTypeDesc);
}
