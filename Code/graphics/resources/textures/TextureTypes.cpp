#include "graphics/resources/textures/TextureTypes.h"

#include "graphics/resources/textures/ColorCorrection.h"

#include <cstring>

#include "Base/Platform/FileSystem.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "types/TypeList.h"

NS_IMPLEMENT_CLASS(DiffuseMap, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(NormalMap, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(OcclusionMap, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(YCoCgMap, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(SpecularMap, DiffuseMap, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(EmissiveMap, DiffuseMap, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(FontTexture, DiffuseMap, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(LightMap, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(LightMapLuma, LightMap, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(LightMapChroma, LightMap, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(CubeMap, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(VolumeTexture, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(HeightfieldTexture, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(RenderTarget, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(AnimatedTexture, DiffuseMap, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(AnimatedNormalMap, NormalMap, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(AnimatedEmissiveMap, EmissiveMap, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(DynamicTexture, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(DynamicCubeTexture, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(DynamicVolumeTexture, VolumeTexture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(VideoTexture, Texture, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(VideoTextureSlow, VideoTexture, "/NE/Types/GraphicsRes/")

void AddTextureTypes(TypeList& list) {
    ObjectType* const types[] = {
        Texture::GetTypeDesc(),           DiffuseMap::GetTypeDesc(),          NormalMap::GetTypeDesc(),
        OcclusionMap::GetTypeDesc(),      YCoCgMap::GetTypeDesc(),            SpecularMap::GetTypeDesc(),
        EmissiveMap::GetTypeDesc(),       FontTexture::GetTypeDesc(),         LightMap::GetTypeDesc(),
        LightMapLuma::GetTypeDesc(),      LightMapChroma::GetTypeDesc(),      CubeMap::GetTypeDesc(),
        VolumeTexture::GetTypeDesc(),     HeightfieldTexture::GetTypeDesc(),  RenderTarget::GetTypeDesc(),
        AnimatedTexture::GetTypeDesc(),   AnimatedNormalMap::GetTypeDesc(),   AnimatedEmissiveMap::GetTypeDesc(),
        DynamicTexture::GetTypeDesc(),    DynamicCubeTexture::GetTypeDesc(),  DynamicVolumeTexture::GetTypeDesc(),
        VideoTexture::GetTypeDesc(),      VideoTextureSlow::GetTypeDesc(),
    };
    for (ObjectType* type : types) list.AddType(type);
}

namespace {

const char* const kNoExtensions[] = {nullptr};

}  // namespace

#define NS_TEXTURE_SUFFIXES(Class, ...)                                     \
    const char* const* Class::GetSourceExtensions() const {                 \
        static const char* const kExtensions[] = {__VA_ARGS__, nullptr};    \
        return kExtensions;                                                 \
    }

NS_TEXTURE_SUFFIXES(DiffuseMap, "_d.tga", "_d.bmp", "_d.png")
NS_TEXTURE_SUFFIXES(NormalMap, "_n.tga", "_n.bmp", "_n.png")
NS_TEXTURE_SUFFIXES(OcclusionMap, "_o.tga", "_o.bmp", "_o.png")
NS_TEXTURE_SUFFIXES(YCoCgMap, "_y.tga", "_y.bmp", "_y.png")
NS_TEXTURE_SUFFIXES(SpecularMap, "_s.tga", "_s.bmp", "_s.png")
NS_TEXTURE_SUFFIXES(EmissiveMap, "_e.tga", "_e.bmp", "_e.png")
NS_TEXTURE_SUFFIXES(FontTexture, "_f.tga", "_f.bmp", "_f.png")
NS_TEXTURE_SUFFIXES(LightMapLuma, "_l1.tga", "_l1.bmp", "_l1.png")
NS_TEXTURE_SUFFIXES(LightMapChroma, "_l0.tga", "_l0.bmp", "_l0.png")
NS_TEXTURE_SUFFIXES(CubeMap, "_cube0.tga", "_cube0.bmp", "_cube0.jpg", "_cube0.png")
NS_TEXTURE_SUFFIXES(VolumeTexture, "_v.tga", "_v.bmp", "_v.jpg", "_v.png")
NS_TEXTURE_SUFFIXES(HeightfieldTexture, "_h.tga", "_h.bmp", "_h.png")
NS_TEXTURE_SUFFIXES(VideoTexture, ".bik")
NS_TEXTURE_SUFFIXES(VideoTextureSlow, "_slow.bik")
#undef NS_TEXTURE_SUFFIXES

#define NS_TEXTURE_NO_SOURCES(Class) \
    const char* const* Class::GetSourceExtensions() const { return kNoExtensions; }

NS_TEXTURE_NO_SOURCES(LightMap)
NS_TEXTURE_NO_SOURCES(RenderTarget)
NS_TEXTURE_NO_SOURCES(AnimatedTexture)
NS_TEXTURE_NO_SOURCES(AnimatedNormalMap)
NS_TEXTURE_NO_SOURCES(AnimatedEmissiveMap)
NS_TEXTURE_NO_SOURCES(DynamicTexture)
NS_TEXTURE_NO_SOURCES(DynamicCubeTexture)
NS_TEXTURE_NO_SOURCES(DynamicVolumeTexture)
#undef NS_TEXTURE_NO_SOURCES

// ---- defaults ------------------------------------------------------------------

OcclusionMap::OcclusionMap() {
    mColorSpace = CS_LINEAR;
    mCompressionMetric = CM_UNIFORM;
}

YCoCgMap::YCoCgMap() {
    mCompression = TexCompression::COLOR_YCoCg;
    mCompressionMetric = CM_UNIFORM;
}
uint32 YCoCgMap::GetVersion() const { return ResourceBase::kBaseVersion + 160; }

FontTexture::FontTexture() {
    mColorSpace = CS_LINEAR;
    mCompressionMetric = CM_UNIFORM;
}

int32 LightMap::GetLoadPriority() const { return 90; }
bool LightMap::IsCached() const { return false; }

LightMapLuma::LightMapLuma() {
    mColorSpace = CS_LINEAR;
    mCompressionMetric = CM_UNIFORM;
}
int32 LightMapLuma::GetLoadPriority() const { return 95; }
bool LightMapLuma::IsCached() const { return true; }

LightMapChroma::LightMapChroma() {
    mColorSpace = CS_SRGB;
    mCompressionMetric = CM_UNIFORM;
}
int32 LightMapChroma::GetLoadPriority() const { return 95; }
bool LightMapChroma::IsCached() const { return true; }

RenderTarget::RenderTarget() {
    mEnableMips = false;
    mClamp = TC_CLAMP;
}

DynamicTexture::DynamicTexture() {
    mEnableMips = false;
    mClamp = TC_CLAMP;
}

DynamicCubeTexture::DynamicCubeTexture() {
    mEnableMips = false;
    mClamp = TC_CLAMP;
}


// ---- NormalMap -------------------------------------------------------------------

namespace {

constexpr const char* kNormalQualityNames = "NQ_OPTIMIZED, NQ_HIGH_QUALITY, NQ_UNCOMPRESSED";
constexpr const char* kOcclusionQualityNames = "OMQ_QUICK, OMQ_NORMAL, OMQ_HIGHEST_QUALITY";

}  // namespace

NormalMap::NormalMap() {
    mColorSpace = CS_NORMAL_MAP;
    mCompressionMetric = CM_UNIFORM;
}

uint32 NormalMap::GetVersion() const { return kVersion; }

void NormalMap::SerializeProperties(Archive& archive) {
    Texture::SerializeProperties(archive);
    NS_PROPERTY(archive, mNormalDeepen, "Deepen normals", PropRange(0.1f, 20.0f));
    NS_PROPERTY(archive, mNormalDeepenVector, "Vector-based normal multiplier (can flip axes)");
    NS_PROPERTY(archive, mNormalMapPerturb, "Normal map perturbation (heightfield)",
                PropRequired(Texture::GetTypeDesc()));
    NS_PROPERTY(archive, mHeightScale, "Scale perturbation", PropRange(0.0f, 20.0f));
    NS_PROPERTY(archive, mOcclusionMapHeightField, "Heightfield for self-shadowing raycasts",
                PropRequired(Texture::GetTypeDesc()));
    NS_PROPERTY(archive, mOcclusionMapScale, "Height map scaling for self shadowing", PropRange(0.1f, 10.0f));
    NS_PROPERTY(archive, mOcclusionMapBias, "Add minimum light level [avoid pure black shadows]",
                PropRange(0.0f, 1.0f));
    NS_PROPERTY(archive, mOcclusionMapPower, "Change sharpness of light to dark", PropRange(0.1f, 10.0f));
    NS_PROPERTY(archive, mOcclusionMapSmooth, "Smooth shadow occlusion", PropRange(0.0f, 1.0f));
    NS_PROPERTY(archive, mOcclusionMaxDistance, "Maximum distance (in texture) to cast occlusion rays",
                PropRange(0.0f, 1.0f));
    NS_PROPERTY(archive, mOcclusionMapQuality,
                "Self-shadow quality [better quality requires more preprocessing time]",
                PropEnum(kOcclusionQualityNames));
}

void NormalMap::SerializeExtra(Archive& archive) {
    NS_PROPERTY(archive, mNormalQuality, "Compression method", PropEnum(kNormalQualityNames));
    NS_PROPERTY(archive, mSoftenMips, "Reduces aliasing of noisy normalmaps");
}

int32 NormalMap::GetDxtFormat(int32) const {
    switch (mNormalQuality) {
        case NQ_HIGH_QUALITY: return FMT_DXT5;
        case NQ_UNCOMPRESSED: return FMT_A8R8G8B8;
        default: return FMT_DXT1;
    }
}

String NormalMap::GetPerturbName() const {
    return mNormalMapPerturb ? mNormalMapPerturb->GetScopedName().ToString() : String();
}

void NormalMap::GetCookSettings(TextureCookSettings& out) const {
    Texture::GetCookSettings(out);
    out.mNormalQuality = mNormalQuality;
    out.mSoftenMips = mSoftenMips;
    out.mPerturbName = GetPerturbName();
    out.mHeightScale = mHeightScale;
    out.mNormalDeepen = mNormalDeepen;
    out.mNormalDeepenVector = mNormalDeepenVector;
}

bool NormalMap::MatchesSettings(const TextureCookSettings& settings) const {
    if (!Texture::MatchesSettings(settings)) return false;
    if (settings.mNormalQuality != mNormalQuality || settings.mSoftenMips != mSoftenMips) return false;
    if (!(settings.mPerturbName == GetPerturbName())) return false;
    return NearlyEqualSetting(settings.mHeightScale, mHeightScale) &&
           NearlyEqualSetting(settings.mNormalDeepen, mNormalDeepen) &&
           NearlyEqualSetting(settings.mNormalDeepenVector.x, mNormalDeepenVector.x) &&
           NearlyEqualSetting(settings.mNormalDeepenVector.y, mNormalDeepenVector.y) &&
           NearlyEqualSetting(settings.mNormalDeepenVector.z, mNormalDeepenVector.z);
}

bool NormalMap::GatherSourceFiles(Array<ScopedPath>& files) {
    if (!Texture::GatherSourceFiles(files)) return false;
    if (mNormalMapPerturb) files.PushBack(mNormalMapPerturb->GetScopedName());
    return true;
}

// ---- CubeMap -----------------------------------------------------------------------

uint32 CubeMap::GetVersion() const { return kVersion; }

uint32 CubeMap::GetDataMemorySize(int32 platform) const {
    const uint32 one = Texture::GetDataMemorySize(platform);
    if (platform == 0 || platform == 8) return one;
    return uint64(one) * 6 > 0xFFFFFFFFu ? 0xFFFFFFFFu : one * 6;
}

uint32 CubeMap::GetLayoutChainSize(uint32 level) const { return Texture::GetLayoutChainSize(level) * 6; }

bool CubeMap::MakeFaceName(const char* name, uint32 face, String& out) {
    const char* mark = std::strstr(name, "_cube0");
    if (!mark || face > 5) return false;
    const char* after = mark + 6;
    while (const char* next = std::strstr(after, "_cube0")) {
        mark = next;
        after = next + 6;
    }
    out = String(name, uint32(mark - name));
    char suffix[8] = "_cube0";
    suffix[5] = char('0' + face);
    out += suffix;
    out += after;
    return true;
}

bool CubeMap::GatherSourceFiles(Array<ScopedPath>& files) {
    ObjectType* type = GetType();
    if (!type) return false;
    const ScopedPath own = type->GetScopedName();
    Array<ScopedPath> faces;
    for (uint32 face = 0; face < 6; ++face) {
        String name;
        if (!MakeFaceName(own.mName.c_str(), face, name)) return false;
        const ScopedPath path(own.mScope, Symbol(name.CStr()));
        const String system = MakeSystemPath(path.ToString());
        if (system.IsEmpty() || !Exists(system)) return false;
        faces.PushBack(path);
    }
    for (const ScopedPath& path : faces) files.PushBack(path);
    return true;
}

// ---- VolumeTexture ----------------------------------------------------------------

VolumeTexture::VolumeTexture() {
    mEnableMips = false;
    mClamp = TC_CLAMP;
    mCompression = TexCompression::DISABLED;
}

uint32 VolumeTexture::GetVersion() const { return kVersion; }

bool VolumeTexture::SerializeCacheHeader(Archive& archive) {
    if (!Texture::SerializeCacheHeader(archive)) return false;
    bool flag = mVolumeFlag;
    archive.SerializeBool(flag);
    if (archive.HasFailed()) return false;
    if (flag != mVolumeFlag) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    uint32 count = uint32(mVoxels.Size());
    archive.SerializeUInt32(count);
    if (archive.HasFailed()) return false;
    if (archive.IsLoading()) {
        // Four bytes per voxel must follow.
        if (uint64(count) * 4 > archive.GetElementRoom()) {
            archive.Fail(kArchiveFailed);
            return false;
        }
        mVoxels.Clear();
        mVoxels.Resize(count);
    }
    for (Color& voxel : mVoxels) archive.SerializeColor(voxel);
    return archive.mError == kArchiveOk;
}

uint32 VolumeTexture::GetDataMemorySize(int32 platform) const {
    if (platform == 0 || platform == 8) return Texture::GetDataMemorySize(platform);
    uint64 size = uint64(Texture::GetDataMemorySize(platform)) * mWidth;
    if (mVolumeFlag) size *= 2;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(size);
}

uint32 VolumeTexture::GetLayoutChainSize(uint32 level) const {
    if (!mLayout || level > kMaxTextureLevels) return 0;
    return mLayout->levelWidth[level] * mLayout->chainSize[level];
}

void VolumeTexture::GetDimensions(uint32& outWidth, uint32& outHeight, uint32& outDepth) const {
    outWidth = outHeight = outDepth = mSourceWidth;
}
