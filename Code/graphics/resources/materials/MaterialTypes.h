#pragma once
// The registered kinds of material:
//   AnimatedMaterial    shows a sequence of other materials over time
//   ProceduralMaterial  drawn by itself in the drivers' immediate draws
//   ParticleMaterial    a procedural material whose first shader must offer
//                       the particle vertex type
//   DynamicMaterial     its user flag is always on
//   PostFXMaterial, TerrainMaterial
//                       types of their own (post-process and terrain ask for
//                       them) whose objects are ProceduralMaterial objects;
//                       only their types tell them apart
#include "graphics/resources/materials/Material.h"

struct TypeList;

// One frame of an animated material.
struct MaterialFrame {
    TypeRes mMaterial;
    float mTime = 0.0f;  // seconds, scaled by the material's time scale

    void Serialize(Archive& archive);
};

class AnimatedMaterial : public Material {
    NS_DECLARE_CLASS(AnimatedMaterial, Material)
public:
    void SerializeProperties(Archive& archive) override;
    void GetFrameAtTime(float time, Material*& out) override;
    // The material of the last frame at or before the fractional part of
    // mTimeScale x time; the reference keeps its value when there are no
    // frames or the first frame comes later.
    virtual void GetFrameTexture(float time, TypeRes& inOut);

    // In increasing time order (the lookup stops at the first later frame).
    Array<MaterialFrame> mFrames;
    float mTimeScale = 1.0f;
};

class ProceduralMaterial : public Material {
    NS_DECLARE_CLASS(ProceduralMaterial, Material)
};

class ParticleMaterial : public ProceduralMaterial {
    NS_DECLARE_CLASS(ParticleMaterial, ProceduralMaterial)
public:
    // The material's header, refused when slot 0's shader lacks "_VT_PARTICLE".
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
};

class DynamicMaterial : public Material {
    NS_DECLARE_CLASS(DynamicMaterial, Material)
public:
    DynamicMaterial();
    void SetUserFlag(bool on) override;
};

// Types whose objects are ProceduralMaterial objects.
struct PostFXMaterial {
    static ObjectType* GetTypeDesc();
};
struct TerrainMaterial {
    static ObjectType* GetTypeDesc();
};

// Whether the drivers' immediate draws draw the material itself: its
// registered type is ProceduralMaterial or derives from it (ParticleMaterial;
// not PostFXMaterial or TerrainMaterial, whose registered parent is
// Material). Any other material goes through the driver object's
// procedural material.
bool DrawsItselfImmediately(const Material& material);

// Registers the material kinds after Material.
void AddMaterialTypes(TypeList& list);
