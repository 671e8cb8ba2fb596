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
#include "resources/ResourceRef.h"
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
// Render target types and size rules ("mTargetSpec.mTargetType" and
// "mTargetSpec.mTargetSize").
enum RenderTargetType : int32 {
    TT_DEFAULT = 0,
    TT_FRAME = 1,
    TT_FLOATING_POINT = 2,
    TT_SINGLE_FLOATING_POINT = 3,
    TT_HDR = 4,
    TT_GBUFFER = 5,
    TT_SHADOW_MAP = 6,
    TT_OMNI_SHADOW_MAP = 7,
    TT_CPARTICLE_BUFFER = 8,
    TT_DEPTH = 9,
    TT_VSDCT = 10,
    TT_AUX_LO = 11,
    TT_AUX_HI = 12,
    TT_AUX_HALF = 13,
};
enum RenderTargetSizeRule : int32 { TS_SCREEN_SPACE = 0, TS_EXPLICIT = 1, TS_IMPLICIT = 2 };

// A surface the renderer draws into; the driver owns the device surface and
// reads this description. GetDataMemorySize estimates the surface's bytes
// for a platform.
class RenderTarget : public Texture {
    NS_DECLARE_CLASS(RenderTarget, Texture)
public:
    RenderTarget();
    // The texture's options in a group "Texture", then the target's
    // description (the explicit size and the alias at edit level 1 unless
    // the size is explicit).
    void SerializeProperties(Archive& archive) override;
    bool IsCached() const override { return false; }
    const char* const* GetSourceExtensions() const override;
    uint32 GetDataMemorySize(int32 platform) const override;
    // The physical target's priority plus 1; 0 without one.
    int32 GetLoadPriority() const override;

    RenamedRes mPhysicalTarget;  // the target really rendered to
    RenamedRes mBoundTarget;
    int32 mTargetType = TT_DEFAULT;
    int32 mTargetSize = TS_SCREEN_SPACE;
    uint32 mTargetWidth = 256;
    uint32 mTargetHeight = 256;
    uint32 mTilingOffset = 0xFFFFFFFFu;
    bool mAntiAlias = false;
    TypeRes mAliasTexture;  // a texture this target aliases
    int32 mResolutionBias = 0;  // size adjustment in mip levels
};

// One frame of an animated texture: its texture, its start (0: spread
// evenly) and, in frame-rate mode, how many frame numbers it lasts.
struct TextureFrame {
    RenamedRes mTexture;
    float mTime = 0.0f;
    uint32 mNumFrames = 0;

    // "tf.mTexture", "tf.mTime" (0..1), "tf.mNumFrames".
    void Serialize(Archive& archive);
};

// The frame an animated texture shows at a time, the frame after it and the
// cross-fade weight of the first (1 at its start, 0 at the next frame's).
struct TextureFrameChoice {
    int32 mCurrent = 0;
    int32 mNext = 0;
    float mBlend = 0.0f;
};
// False (nothing chosen) with fewer than two frames. Frame-rate mode counts
// frame numbers at frameRate per second (the time scale is not applied; no
// frame numbers or a rate of 0 or less stay on frame 0); time mode wraps
// time x timeScale to 0..1 and walks the frames' starts. A cross-fade ratio
// of 0 turns blending off; frame-rate mode never blends.
bool ChooseTextureFrames(const Array<TextureFrame>& frames, float time, float timeScale, bool useFrameRate,
                         float frameRate, float crossFadeRatio, TextureFrameChoice& out);

// The flip-book behaviour the three animated kinds share.
class AnimatedFrames {
public:
    // a = current frame's texture, b = the next one's, blend its weight; with
    // fewer than two frames b is null, blend 0 and a is left as it was.
    void GetBlendFrames(float time, RenamedRes& a, RenamedRes& b, float& blend) const;
    // The current frame only (a is left as it was without frames).
    void GetFrame(float time, RenamedRes& out) const;
    // The current frame's texture; without a frame out is set to null when
    // clearWhenNone, else left as it was.
    void GetFrameAtTime(float time, Texture*& out, bool clearWhenNone) const;

    Array<TextureFrame> mFrames;
    float mTimeScale = 1.0f;
    bool mUseFrameRate = false;  // frame-rate mode (AnimatedTexture only)
    float mFrameRate = 24.0f;
    float mCrossFadeRatio = 0.0f;
};

// The animated kinds' properties follow their parent's, which sit in a
// group named after the parent.
class AnimatedTexture : public DiffuseMap, public AnimatedFrames {
    NS_DECLARE_CLASS(AnimatedTexture, DiffuseMap)
public:
    void SerializeProperties(Archive& archive) override;
    bool IsCached() const override { return false; }
    // The current frame's texture, or null without one.
    void GetFrameAtTime(float time, Texture*& out) const { AnimatedFrames::GetFrameAtTime(time, out, true); }
    const char* const* GetSourceExtensions() const override;
    int32 GetLoadPriority() const override { return 90; }
    uint32 GetDataMemorySize(int32) const override { return 0; }
    virtual Array<TextureFrame>* GetFrames() { return &mFrames; }
};

class AnimatedNormalMap : public NormalMap, public AnimatedFrames {
    NS_DECLARE_CLASS(AnimatedNormalMap, NormalMap)
public:
    void SerializeProperties(Archive& archive) override;
    bool IsCached() const override { return false; }
    // The current frame's texture; left as it was without one.
    void GetFrameAtTime(float time, Texture*& out) const { AnimatedFrames::GetFrameAtTime(time, out, false); }
    const char* const* GetSourceExtensions() const override;
    int32 GetLoadPriority() const override { return 90; }
    uint32 GetDataMemorySize(int32) const override { return 0; }
};

class AnimatedEmissiveMap : public EmissiveMap, public AnimatedFrames {
    NS_DECLARE_CLASS(AnimatedEmissiveMap, EmissiveMap)
public:
    void SerializeProperties(Archive& archive) override;
    bool IsCached() const override { return false; }
    // The current frame's texture; left as it was without one.
    void GetFrameAtTime(float time, Texture*& out) const { AnimatedFrames::GetFrameAtTime(time, out, false); }
    const char* const* GetSourceExtensions() const override;
    int32 GetLoadPriority() const override { return 90; }
    uint32 GetDataMemorySize(int32) const override { return 0; }
};

// A texture whose pixels the CPU writes: LockLevel sizes the buffer to the
// source size in mFormat on the first lock and answers the address of pixel
// (x, y); UnlockLevel frees it, so the pixels are handed on before.
// Outside the size, or for a block format, the answer is null.
class DynamicTexture : public Texture {
    NS_DECLARE_CLASS(DynamicTexture, Texture)
public:
    DynamicTexture();
    bool IsCached() const override { return false; }
    const char* const* GetSourceExtensions() const override;
    int32 GetLoadPriority() const override { return 90; }
    uint8* LockLevel(uint32 level, uint32 x, uint32 y);
    void UnlockLevel();

    Array<uint8> mPixels;
};

// The same with one buffer per cube face (face 0..5).
class DynamicCubeTexture : public Texture {
    NS_DECLARE_CLASS(DynamicCubeTexture, Texture)
public:
    DynamicCubeTexture();
    bool IsCached() const override { return false; }
    const char* const* GetSourceExtensions() const override;
    int32 GetLoadPriority() const override { return 90; }
    uint8* LockLevel(uint32 face, uint32 x, uint32 y);
    void UnlockLevel();

    Array<uint8> mFacePixels[6];
};

// A new CPU-written cube texture of its own named type
// ("/Textures/DynamicCubeTexture<n>", n counting up from 0 per process),
// uncompressed, of the size and format given; the driver's way to make the
// cube it needs. Null when the type cannot be made.
void CreateDynamicCubeTexture(RenamedRes& out, uint32 width, uint32 height, int32 format);

// DynamicVolumeTexture: graphics/resources/textures/ColorCorrection.h.

// Which volume controls a video's sound ("mVolumeType").
enum VideoVolumeType : int32 { VT_EFFECTS = 0, VT_VOICE = 1 };

// A video played into a texture by the render system and the driver, which
// read the options below. Its cache entry holds the video file's bytes:
// the header is the version (7), the streaming flag (which must equal
// "mEnableStreaming", else the entry is outdated) and, when not streamed,
// the byte count; the body holds the bytes. A streamed video keeps no bytes
// and is played from its file.
class VideoTexture : public Texture {
    NS_DECLARE_CLASS(VideoTexture, Texture)
public:
    VideoTexture();
    ~VideoTexture() override;
    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // ".bik"
    uint32 GetVersion() const override;                       // 7
    int32 GetLoadPriority() const override;                   // 80
    const bool* GetPlatformFlags() const override;            // those of every resource
    uint32 GetDataMemorySize(int32 platform) const override;  // the bytes held, every platform
    bool SerializeCacheHeader(Archive& archive) override;
    // Reads the header's byte count from the body; a body shorter than
    // that is refused (logged) before anything is allocated.
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;
    void ReleaseData() override;
    // The entry is made from the video file itself: header and, unless
    // streamed, the file's bytes as the body.
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    const Array<uint8>& GetCookedCacheBody(uint32 platform) const override;
    // Without a cache the file's bytes are read directly (none when
    // streamed).
    bool LoadFromSource() override;

    bool IsAutoPlay() const { return mAutoPlay; }
    bool IsLooping() const { return mLoop; }
    bool IsAudioEnabled() const { return mEnableAudio; }
    bool IsMuteGameAudio() const { return mMuteGameAudio; }
    bool IsPauseOnLastFrame() const { return mPauseOnLastFrame; }
    bool IsAllowSkip() const { return mAllowSkip; }
    bool IsGrayscale() const { return mGrayscale; }
    bool IsAllowPlayDuringPause() const { return mAllowPlayDuringPause; }
    void SetAllowPlayDuringPause(bool allow) { mAllowPlayDuringPause = allow; }
    float GetAutoStopDelay() const { return mAutoStopDelay; }
    uint32 GetFrameRateOverride() const { return mFrameRateOverride; }
    uint32 GetDataSize() const { return mDataSize; }
    const uint8* GetData() const { return mData; }

    bool mAutoPlay = true;
    bool mLoop = true;
    bool mEnableAudio = false;
    bool mMuteGameAudio = true;
    bool mPauseOnLastFrame = false;
    bool mAllowSkip = true;
    bool mGrayscale = false;
    bool mAllowPlayDuringPause = false;
    bool mLocalized = false;
    float mAutoStopDelay = 60.0f;
    int32 mVolumeType = VT_EFFECTS;
    uint32 mFrameRateOverride = 0;
    uint32 mPlaybackWord = 0;  // the render system's
    uint32 mDataSize = 0;      // bytes of the video file held in memory
    uint8* mData = nullptr;    // the file's bytes (16-byte aligned)
    bool mOwnsData = true;

private:
    void FreeVideoData();
    bool ReadVideoSource(Array<uint8>& out) const;

    Array<uint8> mCookedBody;  // the body of the last WriteCacheHeaders
    bool mBodyRead = false;    // ReadCacheBody filled mData
};

class VideoTextureSlow : public VideoTexture {
    NS_DECLARE_CLASS(VideoTextureSlow, VideoTexture)
public:
    const char* const* GetSourceExtensions() const override;  // "_slow.bik"
    int32 GetLoadPriority() const override;                   // 81
};

struct TypeList;
// Adds Texture and its twenty-two kinds.
void AddTextureTypes(TypeList& list);
