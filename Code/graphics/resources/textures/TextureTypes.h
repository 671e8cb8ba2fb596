#pragma once
// The texture kinds, all under "/NE/Types/GraphicsRes/". A kind differs from
// Texture in its source suffixes (how the resource manager recognises its
// images: Rock_n.tga is a NormalMap), its default options, its data version
// and, for a few, memory accounting, properties and the cooked header.
//
//   DiffuseMap "_d"   NormalMap "_n"   OcclusionMap "_o"   YCoCgMap "_y"
//   SpecularMap "_s"  EmissiveMap "_e" FontTexture "_f"    HeightfieldTexture "_h"
//   LightMap (none; not cached)  LightMapLuma "_l1"  LightMapChroma "_l0"
//   CubeMap "_cube0" (six faces "_cube0".."_cube5", one file each)
//   VolumeTexture "_v" (source: the S slices of a cube of side S stacked
//   into an S x S*S image; cooked as S single-level slices)
//   RenderTarget, AnimatedTexture, AnimatedNormalMap, AnimatedEmissiveMap,
//   DynamicTexture, DynamicCubeTexture, DynamicVolumeTexture: no sources
//   VideoTexture ".bik", VideoTextureSlow "_slow.bik"
#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "graphics/resources/textures/Texture.h"

class DiffuseMap : public Texture {
    NS_DECLARE_CLASS(DiffuseMap, Texture)
public:
    const char* const* GetSourceExtensions() const override;
};

enum NormalQuality : int32 { NQ_OPTIMIZED = 0, NQ_HIGH_QUALITY = 1, NQ_UNCOMPRESSED = 2 };
enum OcclusionMapQuality : int32 { OMQ_QUICK = 0, OMQ_NORMAL = 1, OMQ_HIGHEST_QUALITY = 2 };

class NormalMap : public Texture {
    NS_DECLARE_CLASS(NormalMap, Texture)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + 178;  // 180

    NormalMap();
    void SerializeProperties(Archive& archive) override;
    void SerializeExtra(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;
    uint32 GetVersion() const override;
    int32 GetDxtFormat(int32 compression) const override;
    bool MatchesSettings(const TextureCookSettings& settings) const override;
    void GetCookSettings(TextureCookSettings& out) const override;
    bool GatherSourceFiles(Array<ScopedPath>& files) override;
    // The scoped name of the perturbation height field (empty when none).
    String GetPerturbName() const;

    int32 mNormalQuality = NQ_OPTIMIZED;
    bool mSoftenMips = false;
    Vector mNormalDeepenVector{1.0f, 1.0f, 1.0f, 1.0f};
    ObjectType* mNormalMapPerturb = nullptr;
    float mHeightScale = 1.0f;
    float mNormalDeepen = 1.0f;
    ObjectType* mOcclusionMapHeightField = nullptr;
    float mOcclusionMapScale = 1.0f;
    float mOcclusionMapBias = 0.3f;
    float mOcclusionMapPower = 3.0f;
    float mOcclusionMapSmooth = 0.1f;
    float mOcclusionMaxDistance = 0.35f;
    int32 mOcclusionMapQuality = OMQ_NORMAL;
};

class OcclusionMap : public Texture {
    NS_DECLARE_CLASS(OcclusionMap, Texture)
public:
    OcclusionMap();
    const char* const* GetSourceExtensions() const override;
};

class YCoCgMap : public Texture {
    NS_DECLARE_CLASS(YCoCgMap, Texture)
public:
    YCoCgMap();
    const char* const* GetSourceExtensions() const override;
    uint32 GetVersion() const override;  // 162
};

class SpecularMap : public DiffuseMap {
    NS_DECLARE_CLASS(SpecularMap, DiffuseMap)
public:
    const char* const* GetSourceExtensions() const override;
};

class EmissiveMap : public DiffuseMap {
    NS_DECLARE_CLASS(EmissiveMap, DiffuseMap)
public:
    const char* const* GetSourceExtensions() const override;
};

class FontTexture : public DiffuseMap {
    NS_DECLARE_CLASS(FontTexture, DiffuseMap)
public:
    FontTexture();
    const char* const* GetSourceExtensions() const override;
};

// A baked light map: made by the tools in memory, never read from the cache.
class LightMap : public Texture {
    NS_DECLARE_CLASS(LightMap, Texture)
public:
    const char* const* GetSourceExtensions() const override;  // none
    int32 GetLoadPriority() const override;                   // 90
    bool IsCached() const override;                           // false
};

class LightMapLuma : public LightMap {
    NS_DECLARE_CLASS(LightMapLuma, LightMap)
public:
    LightMapLuma();
    const char* const* GetSourceExtensions() const override;
    int32 GetLoadPriority() const override;  // 95
    bool IsCached() const override;          // true
};

class LightMapChroma : public LightMap {
    NS_DECLARE_CLASS(LightMapChroma, LightMap)
public:
    LightMapChroma();
    const char* const* GetSourceExtensions() const override;
    int32 GetLoadPriority() const override;  // 95
    bool IsCached() const override;          // true
};

class CubeMap : public Texture {
    NS_DECLARE_CLASS(CubeMap, Texture)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + 169;  // 171
    const char* const* GetSourceExtensions() const override;
    uint32 GetVersion() const override;
    uint32 GetDataMemorySize(int32 platform) const override;  // six faces
    uint32 GetLayoutChainSize(uint32 level) const override;
    uint32 GetFaceCount() const override { return 6; }
    // The six face files ("_cube0" .. "_cube5" with the first face's
    // extension): an edit of any face makes the entry outdated. False
    // unless all six exist.
    bool GatherSourceFiles(Array<ScopedPath>& files) override;
    // The face file names beside the resource's own (face 0 is its own).
    static bool MakeFaceName(const char* name, uint32 face, String& out);
};

class VolumeTexture : public Texture {
    NS_DECLARE_CLASS(VolumeTexture, Texture)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + 164;  // 166
    VolumeTexture();
    const char* const* GetSourceExtensions() const override;
    uint32 GetVersion() const override;
    bool SerializeCacheHeader(Archive& archive) override;
    uint32 GetDataMemorySize(int32 platform) const override;
    uint32 GetLayoutChainSize(uint32 level) const override;
    // One single-level chain per slice: the depth equals the width.
    uint32 GetFaceCount() const override { return mWidth; }
    virtual void GetDimensions(uint32& outWidth, uint32& outHeight, uint32& outDepth) const;
    virtual Array<Color>* GetVoxels() { return &mVoxels; }

    bool mVolumeFlag = true;
    Array<Color> mVoxels;
};

class HeightfieldTexture : public Texture {
    NS_DECLARE_CLASS(HeightfieldTexture, Texture)
public:
    const char* const* GetSourceExtensions() const override;
};

// Kinds made at run time (no source images).
class RenderTarget : public Texture {
    NS_DECLARE_CLASS(RenderTarget, Texture)
public:
    RenderTarget();
    const char* const* GetSourceExtensions() const override;
};

class AnimatedTexture : public DiffuseMap {
    NS_DECLARE_CLASS(AnimatedTexture, DiffuseMap)
public:
    const char* const* GetSourceExtensions() const override;
};

class AnimatedNormalMap : public NormalMap {
    NS_DECLARE_CLASS(AnimatedNormalMap, NormalMap)
public:
    const char* const* GetSourceExtensions() const override;
};

class AnimatedEmissiveMap : public EmissiveMap {
    NS_DECLARE_CLASS(AnimatedEmissiveMap, EmissiveMap)
public:
    const char* const* GetSourceExtensions() const override;
};

class DynamicTexture : public Texture {
    NS_DECLARE_CLASS(DynamicTexture, Texture)
public:
    DynamicTexture();
    const char* const* GetSourceExtensions() const override;
};

class DynamicCubeTexture : public Texture {
    NS_DECLARE_CLASS(DynamicCubeTexture, Texture)
public:
    DynamicCubeTexture();
    const char* const* GetSourceExtensions() const override;
};

class DynamicVolumeTexture : public VolumeTexture {
    NS_DECLARE_CLASS(DynamicVolumeTexture, VolumeTexture)
public:
    const char* const* GetSourceExtensions() const override;
};

class VideoTexture : public Texture {
    NS_DECLARE_CLASS(VideoTexture, Texture)
public:
    VideoTexture();
    const char* const* GetSourceExtensions() const override;  // ".bik"
    uint32 GetVersion() const override;                       // 7
};

class VideoTextureSlow : public VideoTexture {
    NS_DECLARE_CLASS(VideoTextureSlow, VideoTexture)
public:
    const char* const* GetSourceExtensions() const override;  // "_slow.bik"
};

struct TypeList;
// Adds Texture and its twenty-two kinds.
void AddTextureTypes(TypeList& list);
