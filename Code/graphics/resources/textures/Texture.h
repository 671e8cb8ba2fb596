#pragma once
// Texture ("/NE/Types/GraphicsRes/Texture"): the loadable image resource and
// the base of every texture kind (textures/TextureTypes.h).
//
// A texture's pixels come from its cooked cache entry. The header (after the
// resource version) holds the level count, the pixel format, the sizes and
// the settings the levels were cooked with; the body holds the levels,
// smallest first, without padding (a cube map: six such chains, face after
// face). The texture cannot cook itself: WriteCacheHeaders answers false and
// the content tools' converter builds the entry (resources/SourceCooker.h).
// When the current properties no longer match the cooked settings the header
// reads as outdated (archive error 2) and the entry is cooked again.
//
// Cooked headers are outside input: a format code outside 0..20, a level
// count above 13 or above what the largest side allows, block levels whose
// sides are not whole blocks, or counts larger than the bytes left are
// refused as damaged (archive error 3, logged) before anything is allocated.
//
// Without a graphics driver's data object the texture keeps its levels in a
// TextureLevelData of its own, read through ReadTextureLevels, the one level
// reader every consumer uses.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "types/ResourceBase.h"

class Archive;
class LogChannel;

extern LogChannel gLogTextures;  // "Textures"

// ---- pixel formats ----------------------------------------------------------

enum TextureFormat : int32 {
    FMT_DXT1 = 0,
    FMT_DXT1A = 1,
    FMT_DXT3 = 2,
    FMT_DXT5 = 3,
    FMT_ALPHA4_SHARP = 4,
    FMT_ALPHA4_SMOOTH = 5,
    FMT_NORMAL4 = 6,
    FMT_NORMAL8 = 7,
    FMT_GRAY4 = 8,
    FMT_GRAY_ALPHA8 = 9,
    FMT_A8R8G8B8 = 10,
    FMT_A8 = 11,
    FMT_L8 = 12,
    FMT_NORMAL16 = 13,
    FMT_A8L8 = 14,
    FMT_G16R16 = 15,
    FMT_A16B16G16R16F = 16,
    FMT_PVRTC2_RGB = 17,
    FMT_PVRTC2_RGBA = 18,
    FMT_PVRTC4_RGB = 19,
    FMT_PVRTC4_RGBA = 20,
};
constexpr int32 kTextureFormatCount = 21;
// Codes 0 to 9 are 4 x 4 block formats.
inline bool IsBlockFormat(int32 code) { return code >= 0 && code <= 9; }

// The values of "mCompression".
namespace TexCompression {
enum : int32 {
    OPTIMIZED_COLOR = 0,
    COLOR = 1,
    COLOR_MASK_ALPHA = 2,
    COLOR_SMOOTH_ALPHA = 3,
    COLOR_SHARP_ALPHA = 4,
    GRAYSCALE = 5,
    GRAYSCALE_MASK_ALPHA = 6,
    GRAYSCALE_SMOOTH_ALPHA = 7,
    SMOOTH_ALPHA = 8,
    SHARP_ALPHA = 9,
    COLOR_YCoCg = 10,
    DISABLED = 11,
};
}
enum TextureColorSpace : int32 { CS_SRGB = 0, CS_LINEAR = 1, CS_NORMAL_MAP = 2 };
enum TexturePreprocessFilter : int32 { PF_KAISER = 0, PF_BOX = 1, PF_BARTLETT = 2, PF_GAUSSIAN = 3 };
enum TextureCompressionMetric : int32 { CM_PERCEPTUAL = 0, CM_UNIFORM = 1 };
enum TextureMaxResolution : int32 {
    MR_4096 = 0,
    MR_2048 = 1,
    MR_1024 = 2,
    MR_512 = 3,
    MR_256 = 4,
    MR_128 = 5,
    MR_64 = 6,
};
enum TextureFilterMode : int32 { TF_NONE = 0, TF_POINT, TF_BILINEAR, TF_TRILINEAR, TF_BILINEAR_ANISOTROPIC, TF_TRILINEAR_ANISOTROPIC };
enum TextureClampMode : int32 { TC_WRAP = 0, TC_CLAMP = 1 };

// Most levels a chain has (4096 down to 1).
constexpr uint32 kMaxTextureLevels = 13;

// Bits per pixel of a format; 0 for a code outside 0..20.
uint32 GetFormatBitsPerPixel(int32 code);
// Bytes of one level; all bits set for a code outside 0..20.
uint32 GetLevelByteSize(int32 code, uint32 width, uint32 height);
// Bytes of a level chain for a platform kind (1 "Xbox360" tiles, 2 "PS3"
// rounds the sum up to 128); 0 when a side is 0.
uint32 GetChainByteSize(uint32 width, uint32 height, int32 code, bool withMips, int32 platformKind);
// Halves each side above 1.
void HalveDimensions(uint32& width, uint32& height);
uint32 RoundUpToMultiple(uint32 value, uint32 multiple);
// |a - b| <= 1e-6 x max(1, |a|, |b|).
bool NearlyEqualSetting(float a, float b);
bool NearlyEqualVector4(const Vector& a, const Vector& b, float epsilon);
// Halvings for a negative bias (see the cpp); the number made.
int32 ReduceForBias(int32 bias, uint32& width, uint32& height);

// The level cap the loaders honour (13 at start; larger values store 13).
void SetMaxTextureLevels(uint32 levels);
uint32 GetMaxTextureLevels();

// One entry of the standard level layouts: sizes of the levels 1 (1 x 1) to
// 13 (the largest) for a format class and an aspect ratio.
struct TextureLayout {
    int32 formatClass = 0;
    float ratio = 1.0f;
    uint32 chainSize[kMaxTextureLevels + 1] = {};  // [i]: bytes of levels 1..i
    uint32 levelWidth[kMaxTextureLevels + 1] = {};
    uint32 levelHeight[kMaxTextureLevels + 1] = {};
};
constexpr uint32 kTextureLayoutCount = 45;
// The table (built once, on first use).
const TextureLayout* GetTextureLayouts();
// The layout for a size and format; null when none fits.
const TextureLayout* FindTextureLayout(uint32 width, int32 code, uint32 height);
// The highest level whose 8-bit block chain stays within 64 KiB (8).
uint32 GetDefaultStreamLevel();

// Byte-order layout of cooked level data: block bytes and element sizes
// (count 0: the stream's default layout).
struct BlockSwapLayout {
    uint32 blockBytes = 0;
    uint32 count = 0;
    uint32 sizes[4] = {};
};
BlockSwapLayout GetBlockSwapLayout(int32 code);

// ---- cooked settings ---------------------------------------------------------

// The options cooked data were made with, stored in the cooked header.
struct TextureCookSettings {
    Vector mNormalDeepenVector{1.0f, 1.0f, 1.0f, 1.0f};
    int32 mMaxResolution = MR_1024;
    bool mEnableMips = true;
    bool mEnableStreaming = true;
    int32 mCompression = TexCompression::OPTIMIZED_COLOR;
    int32 mColorSpace = CS_SRGB;
    int32 mPreprocessFilter = PF_KAISER;
    int32 mCompressionMetric = CM_PERCEPTUAL;
    float mGammaCorrectionRGB = 1.0f;
    float mContrastRGB = 1.0f;
    float mGammaCorrectionAlpha = 1.0f;
    float mContrastAlpha = 1.0f;
    int32 mNormalQuality = 0;
    bool mSoftenMips = false;
    String mPerturbName;
    float mHeightScale = 0.0f;
    float mNormalDeepen = 1.0f;

    // Field by field in the cooked order.
    void Serialize(Archive& archive);
};

// ---- the resource -------------------------------------------------------------

class Texture : public ResourceBase {
    NS_DECLARE_CLASS(Texture, ResourceBase)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + 157;  // 159
    // Bytes of the fixed fields after the resource version (without level
    // words and perturbation name).
    static constexpr uint32 kFixedHeaderBytes = 159;

    Texture();
    ~Texture() override;

    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // ".tga", ".png"
    uint32 GetDataMemorySize(int32 platform) const override;
    int32 GetLoadPriority() const override;  // 95
    const bool* GetPlatformFlags() const override;
    bool IsCached() const override;  // true
    uint32 GetVersion() const override;
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;  // false
    // Loading reads and checks the cooked header; saving writes it from the
    // members and the current settings (what the cooker stores).
    bool SerializeCacheHeader(Archive& archive) override;
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;
    void ReleaseData() override;
    bool CooksAtLoad() const override;  // true
    // Cooks the sources in memory through the installed converter and reads
    // the result as a cached entry would be read (the loader's path when an
    // asynchronous load follows a rebuild); false without a converter.
    bool LoadFromSource() override;

    // ---- texture operations ----
    // Writes the compression option ("mCompression"); kinds replace it.
    virtual void SerializeExtra(Archive& archive);
    virtual int32 GetPlatformFormat(int32 platform) const;
    virtual uint32 GetLayoutChainSize(uint32 level) const;
    virtual uint32 GetHeaderSize(int32) const { return 12; }
    virtual int32 GetDxtFormat(int32 compression) const;
    virtual int32 ChooseDeviceFormat(uint32 width, uint32 height, int32 format, int32 compression) const;
    virtual int32 GetPvrtcFormat(uint32 width, uint32 height, int32 compression) const;
    virtual bool MatchesSettings(const TextureCookSettings& settings) const;
    // The settings record of the current properties (kinds add theirs).
    virtual void GetCookSettings(TextureCookSettings& out) const;
    // Chains stored in the body (six for a cube map).
    virtual uint32 GetFaceCount() const { return 1; }

    void GetLevelDimensions(uint32& outWidth, uint32& outHeight) const;
    float GetAspectRatio() const;
    void GetLayoutDimensions(uint32& outWidth, uint32& outHeight, uint32 level) const;
    uint32 GetStreamedSize(uint32 level) const;
    void SetAlphaKill(bool value);
    void SetFilter(int32 value);
    bool IsStreamingEnabled() const { return mEnableStreaming; }
    // The compression a cooker uses for this texture's settings.
    int32 GetCompression() const { return mCompression; }

    // Streaming state (the texture prioritiser's).
    int32 mStreamMode = 0;
    uint8 mStreamFlags = 0;
    uint8 mStreamLevelA = 0;
    uint8 mStreamLevelB = 0;
    float mStreamPriority = 0.0f;
    int32 mStreamWordA = 0;
    int32 mStreamWordB = 0;
    // Cooked header.
    uint8 mResidentLevels = 0;
    uint8 mHeaderFlag = 0;
    uint8 mHeaderByte2 = 1;
    int8 mFormat = 0;
    Array<uint32> mLevelWords;
    uint8 mPlatformFormats[8] = {};
    uint16 mSourceWidth = 0;
    uint16 mSourceHeight = 0;
    uint16 mWidth = 0;
    uint16 mHeight = 0;
    Vector mCookVectors[4];
    const TextureLayout* mLayout = nullptr;
    uint8 mResidentTop = 0;
    // Properties.
    bool mEnableMips = true;
    bool mEnableStreaming = true;
    int32 mMaxResolution = MR_1024;
    int32 mCompression = TexCompression::OPTIMIZED_COLOR;
    int32 mFilter = TF_BILINEAR;
    int32 mClamp = TC_WRAP;
    bool mAlphaKill = false;
    int32 mColorSpace = CS_SRGB;
    int32 mPreprocessFilter = PF_KAISER;
    int32 mCompressionMetric = CM_PERCEPTUAL;
    float mGammaCorrectionRGB = 1.0f;
    float mContrastRGB = 1.0f;
    float mGammaCorrectionAlpha = 1.0f;
    float mContrastAlpha = 1.0f;

protected:
    // The cooked fields after the version up to the settings; loading
    // answers false (logged, archive error 3) for a damaged header.
    bool TransferCookedFields(Archive& archive);

private:
    Array<uint8> mPendingBody;  // the body read, until FinishCacheLoad
    bool mOwnLevels = false;    // the body is read into mPendingBody
};

// ---- levels -------------------------------------------------------------------

// One level of a loaded chain.
struct TextureLevel {
    uint32 face = 0;
    uint32 width = 0;
    uint32 height = 0;
    const uint8* data = nullptr;
    uint32 size = 0;
};

// The levels a reader loads from a cooked body of size bytes, smallest first
// (face after face): the resident levels, capped by GetMaxTextureLevels, or
// only the largest level when the texture is neither streamed nor mipped.
// False (with the reason) when the body does not hold exactly the levels the
// header promises. The levels point into bytes.
bool ReadTextureLevels(const Texture& texture, const uint8* bytes, uint64 size, Array<TextureLevel>& out,
                       String* reason = nullptr);
// The same for a streamed texture whose larger levels are in its extra
// stream ("F."): the body holds the smallest mResidentLevels levels of each
// chain, the extra stream (extraSize bytes) the levels above them in the
// same form, smallest first, face after face. False (with the reason) when
// either does not hold exactly what the header promises.
bool ReadTextureLevels(const Texture& texture, const uint8* bytes, uint64 size, const uint8* extra,
                       uint64 extraSize, Array<TextureLevel>& out, String* reason = nullptr);
// The same for the body and the extra stream read one after the other into
// one array.
bool ReadTextureLevelBytes(const Texture& texture, const Array<uint8>& bytes, Array<TextureLevel>& out,
                           String* reason = nullptr);
// Levels of each cooked chain: for a streamed, mipped texture the whole
// chain down to 1 x 1 (the smallest mResidentLevels in the body, the rest
// in the extra stream), otherwise the mResidentLevels of the body.
uint32 GetCookedLevelCount(const Texture& texture);
// Bytes the body of a texture's cooked entry must hold; 0 with an invalid
// header.
uint64 GetCookedBodySize(const Texture& texture);
// Bytes its extra stream must hold; 0 when it has none (or an invalid
// header).
uint64 GetCookedExtraSize(const Texture& texture);

// The levels of a texture loaded without a graphics driver.
class TextureLevelData : public ResourceData {
public:
    Array<uint8> mBytes;
    Array<TextureLevel> mLevels;
    uint32 GetMemorySize(int32 category) const override;
};
