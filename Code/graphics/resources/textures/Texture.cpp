#include "graphics/resources/textures/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Log.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/SourceCooker.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

LogChannel gLogTextures("Textures");

NS_IMPLEMENT_CLASS(Texture, ResourceBase, "/NE/Types/GraphicsRes/")

// ---- formats and sizes -------------------------------------------------------

uint32 GetFormatBitsPerPixel(int32 code) {
    static constexpr uint8 kBits[kTextureFormatCount] = {4, 4, 8, 8, 4, 4, 4, 8, 4, 8, 32, 8, 8, 16, 16, 32, 64, 2, 2, 4, 4};
    return code >= 0 && code < kTextureFormatCount ? kBits[code] : 0;
}

namespace {

uint64 LevelBytes64(int32 code, uint64 width, uint64 height) {
    const uint64 blocks = std::max<uint64>(1, width >> 2) * std::max<uint64>(1, height >> 2);
    switch (code) {
        case FMT_DXT1: case FMT_DXT1A: case FMT_ALPHA4_SHARP: case FMT_ALPHA4_SMOOTH: case FMT_NORMAL4: case FMT_GRAY4:
            return blocks * 8;
        case FMT_DXT3: case FMT_DXT5: case FMT_NORMAL8: case FMT_GRAY_ALPHA8:
            return blocks * 16;
        case FMT_A8R8G8B8: case FMT_G16R16:
            return width * height * 4;
        case FMT_A8: case FMT_L8:
            return width * height;
        case FMT_NORMAL16: case FMT_A8L8:
            return width * height * 2;
        case FMT_A16B16G16R16F:
            return width * height * 8;
        case FMT_PVRTC2_RGB: case FMT_PVRTC2_RGBA:
            return std::max<uint64>(32, std::max<uint64>(1, width >> 3) * std::max<uint64>(1, height >> 2) * 8);
        case FMT_PVRTC4_RGB: case FMT_PVRTC4_RGBA:
            return std::max<uint64>(32, std::max<uint64>(1, width >> 2) * std::max<uint64>(1, height >> 2) * 8);
        default:
            return ~uint64(0);
    }
}

uint32 Clamp32(uint64 value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(value); }

uint8 gMaxTextureLevels = kMaxTextureLevels;

}  // namespace

uint32 GetLevelByteSize(int32 code, uint32 width, uint32 height) { return Clamp32(LevelBytes64(code, width, height)); }

uint32 RoundUpToMultiple(uint32 value, uint32 multiple) {
    if (multiple == 0 || value % multiple == 0) return value;
    return (value / multiple + 1) * multiple;
}

void HalveDimensions(uint32& width, uint32& height) {
    if (width > 1) width >>= 1;
    if (height > 1) height >>= 1;
}

uint32 GetChainByteSize(uint32 width, uint32 height, int32 code, bool withMips, int32 platformKind) {
    if (width == 0 || height == 0) return 0;
    const uint64 alignment = IsBlockFormat(code) ? 128 : 32;
    const uint64 bits = GetFormatBitsPerPixel(code);
    uint64 sum = 0;
    for (;;) {
        if (platformKind == 1) {
            sum += uint64(RoundUpToMultiple(height, uint32(alignment))) * bits *
                   uint64(RoundUpToMultiple(width, uint32(alignment))) / 8;
            if (width <= 16 || height <= 16) break;
        } else {
            const uint64 level = LevelBytes64(code, width, height);
            if (level == ~uint64(0)) return 0xFFFFFFFFu;
            sum += level;
        }
        if (!withMips) break;
        if (width > 1) {
            width >>= 1;
            if (height > 1) height >>= 1;
        } else if (height > 1) {
            height >>= 1;
        } else {
            break;
        }
    }
    if (platformKind == 2) sum = (sum + 127) / 128 * 128;
    return Clamp32(sum);
}

bool NearlyEqualSetting(float a, float b) {
    const float scale = std::max({1.0f, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= scale * 0.000001f;
}

bool NearlyEqualVector4(const Vector& a, const Vector& b, float epsilon) {
    return std::fabs(a.x - b.x) < epsilon && std::fabs(a.y - b.y) < epsilon && std::fabs(a.z - b.z) < epsilon &&
           std::fabs(a.w - b.w) < epsilon;
}

int32 ReduceForBias(int32 bias, uint32& width, uint32& height) {
    int32 halvings = 0;
    for (int32 i = 0; i < -bias; ++i) {
        if ((width <= 64 && height <= 64) || width < 5 || height < 5) break;
        HalveDimensions(width, height);
        ++halvings;
    }
    return halvings;
}

void SetMaxTextureLevels(uint32 levels) { gMaxTextureLevels = uint8(std::min(levels, kMaxTextureLevels)); }
uint32 GetMaxTextureLevels() { return gMaxTextureLevels; }

BlockSwapLayout GetBlockSwapLayout(int32 code) {
    BlockSwapLayout layout;
    if (code == FMT_DXT3 || code == FMT_DXT5 || code == FMT_NORMAL8 || code == FMT_GRAY_ALPHA8) {
        layout.blockBytes = 16;
        layout.count = 4;
        for (uint32& size : layout.sizes) size = 4;
    } else if (IsBlockFormat(code)) {
        layout.blockBytes = 8;
        layout.count = 2;
        layout.sizes[0] = layout.sizes[1] = 4;
    }
    return layout;
}

// ---- standard layouts ----------------------------------------------------------

const TextureLayout* GetTextureLayouts() {
    static const TextureLayout* sTable = [] {
        static TextureLayout table[kTextureLayoutCount];
        static constexpr int32 kClasses[5] = {FMT_PVRTC2_RGB, FMT_PVRTC4_RGB, FMT_DXT1, FMT_DXT5, FMT_A8R8G8B8};
        static constexpr float kRatios[9] = {1.0f, 0.5f, 2.0f, 0.25f, 4.0f, 0.125f, 8.0f, 0.0625f, 16.0f};
        uint32 index = 0;
        for (float ratio : kRatios) {
            for (int32 formatClass : kClasses) {
                TextureLayout& entry = table[index++];
                entry.formatClass = formatClass;
                entry.ratio = ratio;
                uint32 width = ratio >= 1.0f ? 4096 : uint32(4096.0f * ratio);
                uint32 height = ratio >= 1.0f ? uint32(4096.0f / ratio) : 4096;
                for (uint32 level = kMaxTextureLevels; level >= 1; --level) {
                    entry.levelWidth[level] = width;
                    entry.levelHeight[level] = height;
                    HalveDimensions(width, height);
                }
                uint32 sum = 0;
                for (uint32 level = 1; level <= kMaxTextureLevels; ++level) {
                    sum += GetLevelByteSize(formatClass, entry.levelWidth[level], entry.levelHeight[level]);
                    entry.chainSize[level] = sum;
                }
            }
        }
        return table;
    }();
    return sTable;
}

const TextureLayout* FindTextureLayout(uint32 width, int32 code, uint32 height) {
    int32 formatClass = code;
    switch (code) {
        case 0: case 1: case 4: case 5: case 6: case 8: formatClass = 0; break;
        case 2: case 3: case 7: case 9: formatClass = 3; break;
        case 11: case 12: formatClass = 11; break;
        case 13: case 14: formatClass = 13; break;
        case 17: case 18: formatClass = 17; break;
        case 19: case 20: formatClass = 19; break;
        default: break;
    }
    if (height == 0) return nullptr;
    const float ratio = float(width) / float(height);
    const TextureLayout* table = GetTextureLayouts();
    for (uint32 i = 0; i < kTextureLayoutCount; ++i)
        if (table[i].formatClass == formatClass && NearlyEqualSetting(table[i].ratio, ratio)) return &table[i];
    return nullptr;
}

uint32 GetDefaultStreamLevel() {
    static const uint32 sLevel = [] {
        const TextureLayout* entry = FindTextureLayout(1, FMT_DXT5, 1);
        uint32 level = kMaxTextureLevels;
        while (level > 1 && entry->chainSize[level] > 0x10000) --level;
        return level;
    }();
    return sLevel;
}

// ---- cooked settings -----------------------------------------------------------

void TextureCookSettings::Serialize(Archive& archive) {
    archive.SerializeInt32(mMaxResolution);
    archive.SerializeBool(mEnableMips);
    archive.SerializeBool(mEnableStreaming);
    archive.SerializeInt32(mCompression);
    archive.SerializeInt32(mColorSpace);
    archive.SerializeInt32(mPreprocessFilter);
    archive.SerializeInt32(mCompressionMetric);
    archive.SerializeFloat(mGammaCorrectionRGB);
    archive.SerializeFloat(mContrastRGB);
    archive.SerializeFloat(mGammaCorrectionAlpha);
    archive.SerializeFloat(mContrastAlpha);
    archive.SerializeInt32(mNormalQuality);
    archive.SerializeBool(mSoftenMips);
    archive.SerializeString(mPerturbName);
    archive.SerializeFloat(mHeightScale);
    archive.SerializeFloat(mNormalDeepen);
    archive.SerializeVector4(mNormalDeepenVector.x, mNormalDeepenVector.y, mNormalDeepenVector.z,
                             mNormalDeepenVector.w);
}

// ---- Texture ---------------------------------------------------------------------

namespace {

constexpr const char* kMaxResolutionNames = "MR_4096, MR_2048, MR_1024, MR_512, MR_256, MR_128, MR_64";
constexpr const char* kCompressionNames =
    "OPTIMIZED_COLOR, COLOR, COLOR_MASK_ALPHA, COLOR_SMOOTH_ALPHA, COLOR_SHARP_ALPHA, GRAYSCALE, "
    "GRAYSCALE_MASK_ALPHA, GRAYSCALE_SMOOTH_ALPHA, SMOOTH_ALPHA, SHARP_ALPHA, COLOR_YCoCg, DISABLED";
constexpr const char* kFilterNames =
    "NONE, POINT, BILINEAR, TRILINEAR, BILINEAR_ANISOTROPIC, TRILINEAR_ANISOTROPIC";
constexpr const char* kClampNames = "WRAP, CLAMP";
constexpr const char* kColorSpaceNames = "CS_SRGB, CS_LINEAR, CS_NORMAL_MAP";
constexpr const char* kPreprocessNames = "PF_KAISER, PF_BOX, PF_BARTLETT, PF_GAUSSIAN";
constexpr const char* kMetricNames = "CM_PERCEPTUAL, CM_UNIFORM";

// Halves a level side (sides stop at 1).
uint32 LevelSide(uint32 side, uint32 k) { return std::max<uint32>(1, side >> std::min<uint32>(k, 31)); }

// Number of levels a side pair allows (1 + log2 of the larger side).
uint32 MaxLevelsFor(uint32 width, uint32 height) {
    uint32 larger = std::max(width, height);
    uint32 levels = 1;
    while (larger > 1) {
        larger >>= 1;
        ++levels;
    }
    return levels;
}

bool Damaged(Archive& archive, const Texture& texture, const char* what) {
    gLogTextures.Begin(kLogError) << "Texture " << texture.GetFullName() << ": damaged cache header (" << what
                                  << ").\n";
    archive.Fail(kArchiveFailed);
    return false;
}

}  // namespace

Texture::Texture() = default;

Texture::~Texture() {
    mLevelWords.Free();
    mLayout = nullptr;
}

void Texture::SerializeProperties(Archive& archive) {
    archive.BeginGroup("ResourceBase", 2);
    ResourceBase::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mMaxResolution, "Largest size to be used", PropEnum(kMaxResolutionNames));
    NS_PROPERTY(archive, mEnableMips, "Allow MIP-Mapping");
    NS_PROPERTY(archive, mEnableStreaming, "Allow MIP-Streaming");
    SerializeExtra(archive);
    NS_PROPERTY(archive, mFilter, "Minification/Magnification filter mode", PropEnum(kFilterNames));
    NS_PROPERTY(archive, mClamp, "Texture coordinate clamp/wrap", PropEnum(kClampNames));
    NS_PROPERTY(archive, mAlphaKill, "PS3-Only! Only compatible with some formats.", PropLevel(1));
    NS_PROPERTY(archive, mColorSpace,
                "The color-space the source texture is in (SRGB textures are converted to linear for mip-filtering "
                "and back afterwards)",
                PropEnum(kColorSpaceNames));
    NS_PROPERTY(archive, mPreprocessFilter, "The filter kernel used for generating the smaller mipmaps",
                PropEnum(kPreprocessNames));
    NS_PROPERTY(archive, mCompressionMetric, "DXT compressor's error metric for color encoding",
                PropEnum(kMetricNames));
    NS_PROPERTY(archive, mGammaCorrectionRGB, "RGB Gamma correction during preprocess", PropRange(0.2f, 5.0f));
    NS_PROPERTY(archive, mContrastRGB, "RGB Contrast correction during preprocess", PropRange(0.1f, 10.0f));
    NS_PROPERTY(archive, mGammaCorrectionAlpha, "Alpha Gamma correction during preprocess", PropRange(0.2f, 5.0f));
    NS_PROPERTY(archive, mContrastAlpha, "Alpha Contrast correction during preprocess", PropRange(0.1f, 10.0f));
}

void Texture::SerializeExtra(Archive& archive) {
    NS_PROPERTY(archive, mCompression, "Compression method", PropEnum(kCompressionNames));
}

const char* const* Texture::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".tga", ".png", nullptr};
    return kExtensions;
}

uint32 Texture::GetDataMemorySize(int32 platform) const {
    if (platform == 0 || platform == 8) return ResourceBase::GetDataMemorySize(platform);
    if (platform < 1 || platform > 7) return 0;
    return GetChainByteSize(mWidth, mHeight, mPlatformFormats[platform], mEnableMips, platform);
}

int32 Texture::GetLoadPriority() const { return 95; }

const bool* Texture::GetPlatformFlags() const {
    static const bool kFlags[8] = {false, true, true, true, true, true, false, true};
    return kFlags;
}

bool Texture::IsCached() const { return true; }
uint32 Texture::GetVersion() const { return kVersion; }
bool Texture::WriteCacheHeaders(const CacheHeaderWriters&) { return false; }
bool Texture::CooksAtLoad() const { return true; }

int32 Texture::GetPlatformFormat(int32 platform) const {
    return platform >= 0 && platform < 8 ? mPlatformFormats[platform] : 0;
}

uint32 Texture::GetLayoutChainSize(uint32 level) const {
    return mLayout && level <= kMaxTextureLevels ? mLayout->chainSize[level] : 0;
}

int32 Texture::GetDxtFormat(int32 compression) const {
    using namespace TexCompression;
    switch (compression) {
        case OPTIMIZED_COLOR: case COLOR: case GRAYSCALE: return FMT_DXT1;
        case COLOR_MASK_ALPHA: case GRAYSCALE_MASK_ALPHA: return FMT_DXT1A;
        case COLOR_SMOOTH_ALPHA: case GRAYSCALE_SMOOTH_ALPHA: case SMOOTH_ALPHA: case COLOR_YCoCg: return FMT_DXT5;
        case COLOR_SHARP_ALPHA: case SHARP_ALPHA: return FMT_DXT3;
        case DISABLED: return FMT_A8R8G8B8;
        default: return FMT_DXT1;
    }
}

int32 Texture::ChooseDeviceFormat(uint32 width, uint32 height, int32 format, int32 compression) const {
    using namespace TexCompression;
    if (format > 9) return format;
    // The device's own forms of some compressions, each with an
    // uncompressed fallback.
    struct DeviceChoice {
        int32 compression, candidate, fallback;
    };
    static constexpr DeviceChoice kChoices[] = {
        {GRAYSCALE, FMT_GRAY4, FMT_L8},
        {GRAYSCALE_SMOOTH_ALPHA, FMT_GRAY_ALPHA8, FMT_A8L8},
        {SMOOTH_ALPHA, FMT_ALPHA4_SMOOTH, FMT_A8},
        {SHARP_ALPHA, FMT_ALPHA4_SHARP, FMT_A8},
    };
    int32 candidate = format;
    int32 fallback = FMT_A8R8G8B8;
    if (mColorSpace == CS_NORMAL_MAP) {
        candidate = format != 0 ? FMT_NORMAL8 : FMT_NORMAL4;
        fallback = FMT_NORMAL16;
    } else {
        for (const DeviceChoice& choice : kChoices) {
            if (choice.compression != compression) continue;
            candidate = choice.candidate;
            fallback = choice.fallback;
        }
    }
    const uint32 candidateSize = GetChainByteSize(width, height, candidate, mEnableMips, 1);
    const uint32 fallbackSize = GetChainByteSize(width, height, fallback, mEnableMips, 1);
    return fallbackSize <= candidateSize ? fallback : candidate;
}

int32 Texture::GetPvrtcFormat(uint32 width, uint32 height, int32 compression) const {
    using namespace TexCompression;
    if (compression > DISABLED || compression < 0) return FMT_A8R8G8B8;
    int32 format;
    switch (compression) {
        case OPTIMIZED_COLOR: case GRAYSCALE: format = FMT_PVRTC2_RGB; break;
        case COLOR: format = FMT_PVRTC4_RGB; break;
        case COLOR_MASK_ALPHA: case GRAYSCALE_MASK_ALPHA: format = FMT_PVRTC2_RGBA; break;
        case DISABLED: return FMT_A8R8G8B8;
        default: format = FMT_PVRTC4_RGBA; break;
    }
    const bool twoBit = format == FMT_PVRTC2_RGB || format == FMT_PVRTC2_RGBA;
    if (width == height && width >= (twoBit ? 16u : 8u) && height >= 8) return format;
    return FMT_A8R8G8B8;
}

void Texture::GetCookSettings(TextureCookSettings& out) const {
    out = TextureCookSettings();
    out.mMaxResolution = mMaxResolution;
    out.mEnableMips = mEnableMips;
    out.mEnableStreaming = mEnableStreaming;
    out.mCompression = mCompression;
    out.mColorSpace = mColorSpace;
    out.mPreprocessFilter = mPreprocessFilter;
    out.mCompressionMetric = mCompressionMetric;
    out.mGammaCorrectionRGB = mGammaCorrectionRGB;
    out.mContrastRGB = mContrastRGB;
    out.mGammaCorrectionAlpha = mGammaCorrectionAlpha;
    out.mContrastAlpha = mContrastAlpha;
}

bool Texture::MatchesSettings(const TextureCookSettings& settings) const {
    if (settings.mMaxResolution != mMaxResolution) {
        if (settings.mMaxResolution < 0 || settings.mMaxResolution > 12 || mMaxResolution < 0 || mMaxResolution > 12)
            return false;
        const uint32 a = 4096u >> settings.mMaxResolution;
        const uint32 b = 4096u >> mMaxResolution;
        if (std::max(mSourceWidth, mSourceHeight) > std::min(a, b)) return false;
    }
    if (settings.mEnableMips != mEnableMips || settings.mEnableStreaming != mEnableStreaming ||
        settings.mCompression != mCompression || settings.mColorSpace != mColorSpace ||
        settings.mPreprocessFilter != mPreprocessFilter || settings.mCompressionMetric != mCompressionMetric)
        return false;
    return NearlyEqualSetting(settings.mGammaCorrectionRGB, mGammaCorrectionRGB) &&
           NearlyEqualSetting(settings.mContrastRGB, mContrastRGB) &&
           NearlyEqualSetting(settings.mGammaCorrectionAlpha, mGammaCorrectionAlpha) &&
           NearlyEqualSetting(settings.mContrastAlpha, mContrastAlpha);
}

bool Texture::TransferCookedFields(Archive& archive) {
    const bool loading = archive.IsLoading();
    archive.SerializeUInt8(mResidentLevels);
    archive.SerializeUInt8(mHeaderFlag);
    archive.SerializeUInt8(mHeaderByte2);
    archive.SerializeInt8(mFormat);
    uint32 count = uint32(mLevelWords.Size());
    archive.SerializeUInt32(count);
    if (archive.HasFailed()) return false;
    if (loading) {
        if (mFormat < 0 || mFormat >= kTextureFormatCount) return Damaged(archive, *this, "pixel format");
        if (mResidentLevels > kMaxTextureLevels) return Damaged(archive, *this, "level count");
        // Every level word takes four bytes of what is left.
        if (uint64(count) * 4 > archive.GetElementRoom()) return Damaged(archive, *this, "level word count");
        mLevelWords.Clear();
        mLevelWords.Resize(count);
    }
    for (uint32& word : mLevelWords) archive.SerializeUInt32(word);
    for (uint8& code : mPlatformFormats) archive.SerializeUInt8(code);
    archive.SerializeUInt16(mSourceWidth);
    archive.SerializeUInt16(mSourceHeight);
    archive.SerializeUInt16(mWidth);
    archive.SerializeUInt16(mHeight);
    if (archive.HasFailed()) return false;
    if (!loading) return true;
    if (mResidentLevels > MaxLevelsFor(mWidth, mHeight)) return Damaged(archive, *this, "level count for the size");
    if (IsBlockFormat(mFormat)) {
        for (uint32 k = 0; k < GetCookedLevelCount(*this); ++k) {
            const uint32 w = LevelSide(mWidth, k);
            const uint32 h = LevelSide(mHeight, k);
            if ((w >= 4 && w % 4 != 0) || (h >= 4 && h % 4 != 0)) return Damaged(archive, *this, "block level size");
        }
    }
    for (Vector& vector : mCookVectors) vector = Vector();
    return true;
}

bool Texture::SerializeCacheHeader(Archive& archive) {
    if (!archive.IsLoading()) {
        if (!ResourceBase::SerializeCacheHeader(archive) || !TransferCookedFields(archive)) return false;
        TextureCookSettings settings;
        GetCookSettings(settings);
        settings.Serialize(archive);
        for (Vector& vector : mCookVectors) archive.SerializeVector4(vector.x, vector.y, vector.z, vector.w);
        return !archive.HasFailed();
    }
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    if (!TransferCookedFields(archive)) return false;
    TextureCookSettings settings;
    settings.Serialize(archive);
    if (archive.HasFailed() || archive.mError == kArchiveFailed) return false;
    if (!MatchesSettings(settings)) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    if (mEnableStreaming && mEnableMips) {
        if (mHeaderFlag == 0) {
            mStreamMode = 1;
            mLayout = nullptr;
        } else {
            mLayout = FindTextureLayout(mSourceWidth, mFormat, mSourceHeight);
            mStreamMode = 2;
        }
    } else {
        mStreamMode = 0;
        mLayout = nullptr;
    }
    for (Vector& vector : mCookVectors) archive.SerializeVector4(vector.x, vector.y, vector.z, vector.w);
    return archive.mError == kArchiveOk;
}

bool Texture::ReadCacheBody(CacheHandle* body) {
    mPendingBody.Free();
    mOwnLevels = false;
    if (mData) return ResourceBase::ReadCacheBody(body);
    // No driver: the texture keeps its levels itself. The sizes of the body
    // and of the extra stream (the streamed levels) are checked against the
    // header before anything is allocated.
    const uint64 expected = GetCookedBodySize(*this);
    const uint64 size = body ? body->GetSize() : 0;
    if (expected == 0 || size != expected) {
        gLogTextures.Begin(kLogError) << "Texture " << GetFullName() << ": its cached levels hold " << size
                                      << " bytes where the header needs " << expected << ".\n";
        return false;
    }
    const uint64 extraExpected = GetCookedExtraSize(*this);
    CacheHandle* extra = extraExpected ? GetExtraStreamRequest(GetType()) : nullptr;
    const uint64 extraSize = extra ? extra->GetSize() : 0;
    if (extraSize != extraExpected) {
        gLogTextures.Begin(kLogError) << "Texture " << GetFullName() << ": its streamed levels hold " << extraSize
                                      << " bytes where the header needs " << extraExpected << ".\n";
        return false;
    }
    mPendingBody.Resize(size_t(size + extraSize));
    mOwnLevels = true;
    if (body->Read(mPendingBody.Data(), uint32(size)) == kCacheReadFailed) return false;
    return !extra || extra->Read(mPendingBody.Data() + size, uint32(extraSize)) != kCacheReadFailed;
}

bool Texture::FinishCacheLoad() {
    if (!mOwnLevels) return ResourceBase::FinishCacheLoad();
    mOwnLevels = false;
    SmartPtr<TextureLevelData> data(new TextureLevelData());
    data->mBytes = static_cast<Array<uint8>&&>(mPendingBody);
    String reason;
    if (!ReadTextureLevelBytes(*this, data->mBytes, data->mLevels, &reason)) {
        gLogTextures.Begin(kLogError) << "Texture " << GetFullName() << ": " << reason << ".\n";
        return false;
    }
    SetData(SmartPtr<ResourceData>(data));
    return true;
}

bool Texture::LoadFromSource() {
    SourceCooker& cooker = SourceCookerSeam::Get();
    if (mData || !cooker.CanCook(*this)) return false;
    Array<ScopedPath> files;
    if (!GatherSourceFiles(files) || files.IsEmpty()) return false;
    ByteBuffer header;
    ByteArrayWriter writer;
    writer.Begin(header);
    Array<uint8> body;
    Array<uint8> extra;
    // The "Dx9" entry: the levels a driver-less run keeps.
    const bool cooked = cooker.Cook(*this, files, 5, writer, body, extra) && !writer.HasFailed();
    writer.End();
    if (!cooked) return false;
    ByteArrayReader reader;
    reader.SetBuffer(header);
    if (!SerializeCacheHeader(reader)) return false;
    SmartPtr<TextureLevelData> data(new TextureLevelData());
    data->mBytes = static_cast<Array<uint8>&&>(body);
    for (uint8 byte : extra) data->mBytes.PushBack(byte);
    if (!ReadTextureLevelBytes(*this, data->mBytes, data->mLevels)) return false;
    SetData(SmartPtr<ResourceData>(data));
    return true;
}

void Texture::ReleaseData() {
    ResourceBase::ReleaseData();
    mPendingBody.Free();
    mOwnLevels = false;
    mStreamFlags = 0;
    mStreamLevelA = 0;
    mStreamLevelB = 0;
    mStreamPriority = 0.0f;
    mStreamWordA = 0;
    mStreamWordB = 0;
    mLayout = nullptr;
    mResidentTop = 0;
}

void Texture::GetLevelDimensions(uint32& outWidth, uint32& outHeight) const {
    if (mStreamMode == 2 && mResidentTop != 0 && mLayout && mResidentTop <= kMaxTextureLevels) {
        outWidth = mLayout->levelWidth[mResidentTop];
        outHeight = mLayout->levelHeight[mResidentTop];
    } else if (mStreamMode >= 0 && mStreamMode <= 2) {
        outWidth = mWidth;
        outHeight = mHeight;
    }
}

float Texture::GetAspectRatio() const {
    uint32 width = 0;
    uint32 height = 0;
    GetLevelDimensions(width, height);
    return height ? float(width) / float(height) : 0.0f;
}

void Texture::GetLayoutDimensions(uint32& outWidth, uint32& outHeight, uint32 level) const {
    if (!mLayout || level > kMaxTextureLevels) return;
    outWidth = mLayout->levelWidth[level];
    outHeight = mLayout->levelHeight[level];
}

uint32 Texture::GetStreamedSize(uint32 level) const {
    return GetLayoutChainSize(level) - GetLayoutChainSize(mResidentLevels);
}

void Texture::SetAlphaKill(bool value) {
    if (mAlphaKill == value) return;
    mAlphaKill = value;
    ResourceMgr::Get().NotifyChanged(GetType());
}

void Texture::SetFilter(int32 value) {
    if (mFilter == value) return;
    mFilter = value;
    ResourceMgr::Get().NotifyChanged(GetType());
}

// ---- levels ------------------------------------------------------------------------

namespace {

// Levels the reader takes and the top level's index (0 = the cooked top).
void CountLoadedLevels(const Texture& texture, uint32& count, uint32& skipTop) {
    skipTop = 0;
    if (texture.mStreamMode != 0 || texture.mEnableMips) {
        count = GetCookedLevelCount(texture);
        while (count > GetMaxTextureLevels()) {
            --count;
            ++skipTop;
        }
    } else {
        count = texture.mResidentLevels ? 1 : 0;
    }
}

// Bytes of one chain's levels first .. end - 1 (counted from the top).
uint64 LevelRangeBytes(const Texture& texture, uint32 first, uint32 end) {
    uint64 sum = 0;
    for (uint32 k = first; k < end; ++k)
        sum += LevelBytes64(texture.mFormat, LevelSide(texture.mWidth, k), LevelSide(texture.mHeight, k));
    return sum;
}

bool HasValidCookedLevels(const Texture& texture) {
    return texture.mFormat >= 0 && texture.mFormat < kTextureFormatCount && texture.mResidentLevels != 0 &&
           texture.mResidentLevels <= kMaxTextureLevels && texture.mWidth != 0 && texture.mHeight != 0;
}

// Appends the levels first .. end - 1 of every face, stored smallest first
// face after face from bytes, keeping those the reader takes.
void TakeStoredLevels(const Texture& texture, const uint8* bytes, uint32 first, uint32 end,
                      Array<TextureLevel>& out) {
    uint32 count = 0;
    uint32 skipTop = 0;
    CountLoadedLevels(texture, count, skipTop);
    const bool chainTaken = texture.mStreamMode != 0 || texture.mEnableMips;
    uint64 offset = 0;
    for (uint32 face = 0; face < texture.GetFaceCount(); ++face) {
        for (uint32 k = end; k-- > first;) {
            const uint32 width = LevelSide(texture.mWidth, k);
            const uint32 height = LevelSide(texture.mHeight, k);
            const uint64 levelBytes = LevelBytes64(texture.mFormat, width, height);
            // A mipped or streamed texture takes the smallest count levels
            // (the capped top ones are skipped); otherwise only the top.
            if (chainTaken ? k >= skipTop : k == 0) {
                TextureLevel& level = out.EmplaceBack();
                level.face = face;
                level.width = width;
                level.height = height;
                level.data = bytes + offset;
                level.size = uint32(levelBytes);
            }
            offset += levelBytes;
        }
    }
}

}  // namespace

uint32 GetCookedLevelCount(const Texture& texture) {
    if (!texture.mEnableStreaming || !texture.mEnableMips || texture.mWidth == 0 || texture.mHeight == 0)
        return texture.mResidentLevels;
    return std::max<uint32>(MaxLevelsFor(texture.mWidth, texture.mHeight), texture.mResidentLevels);
}

uint64 GetCookedBodySize(const Texture& texture) {
    if (!HasValidCookedLevels(texture)) return 0;
    const uint32 total = GetCookedLevelCount(texture);
    return LevelRangeBytes(texture, total - texture.mResidentLevels, total) * texture.GetFaceCount();
}

uint64 GetCookedExtraSize(const Texture& texture) {
    if (!HasValidCookedLevels(texture)) return 0;
    const uint32 total = GetCookedLevelCount(texture);
    return LevelRangeBytes(texture, 0, total - texture.mResidentLevels) * texture.GetFaceCount();
}

bool ReadTextureLevels(const Texture& texture, const uint8* bytes, uint64 size, const uint8* extra,
                       uint64 extraSize, Array<TextureLevel>& out, String* reason) {
    out.Clear();
    const uint64 expected = GetCookedBodySize(texture);
    if (expected == 0 || size != expected) {
        if (reason) *reason = "its cached levels do not match its header";
        return false;
    }
    if (extraSize != GetCookedExtraSize(texture) || (extraSize != 0 && !extra)) {
        if (reason) *reason = "its streamed levels do not match its header";
        return false;
    }
    // The resident levels (the smallest), then the streamed ones above them.
    const uint32 total = GetCookedLevelCount(texture);
    const uint32 streamed = total - texture.mResidentLevels;
    TakeStoredLevels(texture, bytes, streamed, total, out);
    if (streamed != 0) TakeStoredLevels(texture, extra, 0, streamed, out);
    return true;
}

bool ReadTextureLevels(const Texture& texture, const uint8* bytes, uint64 size, Array<TextureLevel>& out,
                       String* reason) {
    return ReadTextureLevels(texture, bytes, size, nullptr, 0, out, reason);
}

bool ReadTextureLevelBytes(const Texture& texture, const Array<uint8>& bytes, Array<TextureLevel>& out,
                           String* reason) {
    const uint64 bodySize = GetCookedBodySize(texture);
    if (bodySize == 0 || bodySize > bytes.Size()) {
        out.Clear();
        if (reason) *reason = "its cached levels do not match its header";
        return false;
    }
    return ReadTextureLevels(texture, bytes.Data(), bodySize, bytes.Data() + bodySize, bytes.Size() - bodySize, out,
                             reason);
}

uint32 TextureLevelData::GetMemorySize(int32 category) const {
    return category == 0 || category == 8 ? uint32(mBytes.Size()) : 0;
}
