// The texture kinds that get their pixels at run time: animated flip-books,
// CPU-written dynamic textures and render targets.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "Base/String.h"
#include "graphics/DisplaySettings.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "resources/ResourceRef.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

namespace {

// A reference of a run-time texture's properties: by name in texts, by type
// in a named type's compiled properties (whose archive carries no
// references of its own).
void SerializeRuntimeTextureRef(Archive& archive, RenamedRes& reference, const ObjectType* required) {
    if (archive.mIndexedTypes == 0 || archive.HasObjectMap()) {
        SerializeResourceRef(archive, reference, required);
        return;
    }
    ObjectType* type = reference.GetType();
    SerializeTypePtr(archive, type, required);
    if (!archive.IsLoading()) return;
    TypeRes bound;
    if (type) bound.AssignType(required, type);
    reference = bound;
}

constexpr const char* kRenderTargetTypeNames =
    "TT_DEFAULT, TT_FRAME, TT_FLOATING_POINT, TT_SINGLE_FLOATING_POINT, TT_HDR, TT_GBUFFER, TT_SHADOW_MAP, "
    "TT_OMNI_SHADOW_MAP, TT_CPARTICLE_BUFFER, TT_DEPTH, TT_VSDCT, TT_AUX_LO, TT_AUX_HI, TT_AUX_HALF";
constexpr const char* kRenderTargetSizeNames = "TS_SCREEN_SPACE, TS_EXPLICIT, TS_IMPLICIT";

}  // namespace

// ---- animated textures ------------------------------------------------------

namespace {

constexpr float kFrameTimeEpsilon = 0.000001f;

// A frame's start in time mode: its own time, or spread evenly by index.
float TextureFrameStart(const Array<TextureFrame>& frames, size_t index) {
    const float time = frames[index].mTime;
    return std::fabs(time) <= kFrameTimeEpsilon ? float(index) / float(frames.Size() + 1) : time;
}

}  // namespace

bool ChooseTextureFrames(const Array<TextureFrame>& frames, float time, float timeScale, bool useFrameRate,
                         float frameRate, float crossFadeRatio, TextureFrameChoice& out) {
    out = TextureFrameChoice();
    const size_t count = frames.Size();
    if (count < 2) return false;
    size_t current = 0;
    float position = 0.0f;
    if (useFrameRate) {
        uint64 total = 0;
        for (const TextureFrame& frame : frames) total += frame.mNumFrames;
        // No frame numbers or no rate: nothing to count, stay on frame 0.
        if (total > 0 && frameRate > 0.0f && std::isfinite(time)) {
            const double period = 1.0 / double(frameRate);
            const double k = std::floor(std::fmod(double(time), period * double(total)) / period);
            uint64 running = 0;
            for (size_t i = 0; i < count; ++i) {
                running += frames[i].mNumFrames;
                if (double(running) > k) {
                    current = i;
                    break;
                }
            }
        }
    } else {
        const float scaled = time * timeScale;
        position = std::isfinite(scaled) ? scaled - std::floor(scaled) : 0.0f;
        for (size_t i = 0; i < count; ++i) {
            if (TextureFrameStart(frames, i) < position)
                current = i;
            else
                break;
        }
    }
    const size_t next = current + 1 < count ? current + 1 : 0;
    out.mCurrent = int32(current);
    out.mNext = int32(next);
    if (next != current && std::fabs(crossFadeRatio) > kFrameTimeEpsilon && !useFrameRate) {
        const float start = TextureFrameStart(frames, current);
        const float end = next == 0 ? 1.0f : TextureFrameStart(frames, next);
        out.mBlend = end != start ? (end - position) / (end - start) : 0.0f;
    }
    return true;
}

void AnimatedFrames::GetBlendFrames(float time, RenamedRes& a, RenamedRes& b, float& blend) const {
    b.Reset();
    blend = 0.0f;
    TextureFrameChoice choice;
    if (!ChooseTextureFrames(mFrames, time, mTimeScale, mUseFrameRate, mFrameRate, mCrossFadeRatio, choice)) return;
    a = mFrames[size_t(choice.mCurrent)].mTexture;
    b = mFrames[size_t(choice.mNext)].mTexture;
    blend = choice.mBlend;
}

void AnimatedFrames::GetFrame(float time, RenamedRes& out) const {
    RenamedRes next;
    float blend = 0.0f;
    GetBlendFrames(time, out, next, blend);
}

void AnimatedFrames::GetFrameAtTime(float time, Texture*& out, bool clearWhenNone) const {
    RenamedRes frame;
    GetFrame(time, frame);
    Texture* texture = frame.GetAs<Texture>();
    if (texture || clearWhenNone) out = texture;
}

void TextureFrame::Serialize(Archive& archive) {
    static constinit PropertyDecl texture = {PropertyDecl::kPlainName, "tf.mTexture", "Texture"};
    archive.SetPropertyName(&texture);
    SerializeRuntimeTextureRef(archive, mTexture, Texture::GetTypeDesc());
    NS_PROPERTY_NAMED(archive, "tf.mTime", mTime, "Time to display [secs w/TimeScale]", PropRange(0.0f, 1.0f));
    NS_PROPERTY_NAMED(archive, "tf.mNumFrames", mNumFrames, "Number of frames to display");
}

void AnimatedTexture::SerializeProperties(Archive& archive) {
    archive.BeginGroup("DiffuseMap", 2);
    DiffuseMap::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mFrames, "Texture frames", PropBlocks());
    NS_PROPERTY(archive, mTimeScale, "Frame speed multiplier", PropRange(0.001f, 10.0f));
    NS_PROPERTY(archive, mUseFrameRate, "Use frame-rate and frame-numbers instead of time/time-scale");
    NS_PROPERTY(archive, mFrameRate, "Frame rate in frames per second", PropRange(0.001f, 100.0f));
    NS_PROPERTY(archive, mCrossFadeRatio, "Ratio at which to begin crossfade", PropRange(0.0f, 1.0f));
}

void AnimatedNormalMap::SerializeProperties(Archive& archive) {
    archive.BeginGroup("NormalMap", 2);
    NormalMap::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mFrames, "Texture frames", PropBlocks());
    NS_PROPERTY(archive, mTimeScale, "Frame speed multiplier", PropRange(0.1f, 10.0f));
    NS_PROPERTY(archive, mCrossFadeRatio, "Ratio at which to begin crossfade", PropRange(0.0f, 1.0f));
}

void AnimatedEmissiveMap::SerializeProperties(Archive& archive) {
    archive.BeginGroup("EmissiveMap", 2);
    EmissiveMap::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mFrames, "Texture frames", PropBlocks());
    NS_PROPERTY(archive, mTimeScale, "Frame speed multiplier", PropRange(0.1f, 10.0f));
    NS_PROPERTY(archive, mCrossFadeRatio, "Ratio at which to begin crossfade", PropRange(0.0f, 1.0f));
}

// ---- dynamic textures -------------------------------------------------------

namespace {

// The address of pixel (x, y) in a CPU buffer of the texture's source size
// and format, sizing the buffer on the first lock; null outside the size or
// for formats without whole bytes per pixel.
uint8* LockDynamicPixels(const Texture& texture, Array<uint8>& pixels, uint32 x, uint32 y) {
    if (IsBlockFormat(texture.mFormat)) return nullptr;
    const uint32 bytesPerPixel = GetFormatBitsPerPixel(texture.mFormat) / 8;
    const uint32 width = texture.mSourceWidth;
    const uint32 height = texture.mSourceHeight;
    if (bytesPerPixel == 0 || x >= width || y >= height) return nullptr;
    const size_t bytes = size_t(width) * height * bytesPerPixel;
    if (pixels.Size() != bytes) {
        pixels.Clear();
        pixels.Resize(bytes);
    }
    return pixels.Data() + (size_t(x) + size_t(y) * width) * bytesPerPixel;
}

}  // namespace

uint8* DynamicTexture::LockLevel(uint32, uint32 x, uint32 y) { return LockDynamicPixels(*this, mPixels, x, y); }

void DynamicTexture::UnlockLevel() { mPixels.Clear(); }

uint8* DynamicCubeTexture::LockLevel(uint32 face, uint32 x, uint32 y) {
    return face < 6 ? LockDynamicPixels(*this, mFacePixels[face], x, y) : nullptr;
}

void DynamicCubeTexture::UnlockLevel() {
    for (Array<uint8>& face : mFacePixels) face.Clear();
}

void CreateDynamicCubeTexture(RenamedRes& out, uint32 width, uint32 height, int32 format) {
    static std::atomic<uint32> sCounter{0};
    const String path(("/Textures/DynamicCubeTexture" + std::to_string(sCounter.fetch_add(1))).c_str());
    out.Reset();
    ObjectType* base = DynamicCubeTexture::GetTypeDesc();
    ObjectType* type = ObjectTypeRegistry::Get().FindOrCreateType(path, base, 0, 0, true);
    TypeRes bound;
    if (!type || !bound.AssignType(base, type)) return;
    DynamicCubeTexture* cube = bound.GetAs<DynamicCubeTexture>();
    if (!cube) return;
    cube->mCompression = TexCompression::DISABLED;
    cube->mFormat = int8(format);
    cube->mPlatformFormats[1] = uint8(format);
    cube->mSourceWidth = cube->mWidth = uint16(width);
    cube->mSourceHeight = cube->mHeight = uint16(height);
    out = bound;
}

// ---- render targets ---------------------------------------------------------

void RenderTarget::SerializeProperties(Archive& archive) {
    archive.BeginGroup("Texture", 2);
    Texture::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mTargetType, "Render target type", PropEnum(kRenderTargetTypeNames));
    NS_PROPERTY(archive, mTargetSize, "How the size is calculated", PropEnum(kRenderTargetSizeNames));
    NS_PROPERTY(archive, mAntiAlias, "Anti-Alias rendering to this target");
    static constinit PropertyDecl physical = PropertyDecl::Member("mPhysicalTarget", "Target we really render to");
    archive.SetPropertyName(&physical);
    SerializeRuntimeTextureRef(archive, mPhysicalTarget, RenderTarget::GetTypeDesc());
    // The explicit size is an expert option unless it is what counts.
    if (mTargetSize == TS_EXPLICIT) {
        NS_PROPERTY(archive, mTargetWidth, "Width of dynamic texture", PropRange(8.0f, 2048.0f));
        NS_PROPERTY(archive, mTargetHeight, "Height of dynamic texture", PropRange(8.0f, 2048.0f));
    } else {
        NS_PROPERTY(archive, mTargetWidth, "Width of dynamic texture", PropRange(8.0f, 2048.0f), PropLevel(1));
        NS_PROPERTY(archive, mTargetHeight, "Height of dynamic texture", PropRange(8.0f, 2048.0f), PropLevel(1));
    }
    NS_PROPERTY(archive, mTilingOffset, "Tiling index (Predicated tiling MRT - 360 only)");
    {
        EditLevelScope level(archive, false, 1);
        static constinit PropertyDecl alias =
            PropertyDecl::Member("mAliasTexture", "Alias the current texture to the specified one");
        archive.SetPropertyName(&alias);
        RenamedRes aliased = mAliasTexture;
        SerializeRuntimeTextureRef(archive, aliased, Texture::GetTypeDesc());
        if (archive.IsLoading()) static_cast<RenamedRes&>(mAliasTexture) = aliased;
    }
    NS_PROPERTY(archive, mResolutionBias, "Resolution adjustment [MIP levels]", PropRange(-5.0f, 5.0f));
}

int32 RenderTarget::GetLoadPriority() const {
    const RenderTarget* physical = mPhysicalTarget.GetAs<RenderTarget>();
    return physical && physical != this ? physical->GetLoadPriority() + 1 : 0;
}

namespace {

// The screen a screen-space target covers on a platform.
void RenderTargetScreenSize(int32 platform, uint32& width, uint32& height) {
    switch (platform) {
        case 1: width = 1120, height = 584; break;
        case 2: width = 1152, height = 584; break;
        case 3:
        case 7: width = 1024, height = 768; break;
        case 4: width = 1280, height = 800; break;
        default: width = 1280, height = 720; break;
    }
}

// The second platform's row pitches are widened to its tiling widths.
uint64 WidenTiledPitch(uint64 pitch) {
    switch (pitch) {
        case 576: return 768;
        case 1152: return 1280;
        case 2304: return 2560;
        case 4608: return 5120;
        case 9216: return 10240;
        default: return pitch;
    }
}

uint64 RoundUpTo(uint64 value, uint64 multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

uint32 RenderTarget::GetDataMemorySize(int32 platform) const {
    if (platform == 8 || platform == 0) return 0;
    if ((platform == 1 || platform == 2) && mAliasTexture.GetType()) return 0;
    if (mTargetType == TT_VSDCT) return 0x18000;

    uint32 width = 0, height = 0;
    if (mTargetSize == TS_SCREEN_SPACE)
        RenderTargetScreenSize(platform, width, height);
    else if (mTargetSize == TS_EXPLICIT)
        width = mTargetWidth, height = mTargetHeight;
    ReduceForBias(mResolutionBias, width, height);
    width = std::clamp(width, 8u, 2048u);
    height = std::clamp(height, 8u, 2048u);
    if (platform == 2) {
        width = uint32(RoundUpTo(width, 128));
        height = uint32(RoundUpTo(height, 128));
    }

    uint64 bits = 32;
    uint64 layers = 1;
    switch (mTargetType) {
        case TT_FRAME:
        case TT_HDR: bits = 64; break;
        case TT_FLOATING_POINT: bits = 128; break;
        case TT_OMNI_SHADOW_MAP: layers = 7; break;
        case TT_SHADOW_MAP: {
            const uint32 limit = platform == 5 ? 2048 : 1024;
            width = std::min(width, limit);
            height = std::min(height, limit);
            if (IsCascadedShadowsEnabled()) width *= 2, height *= 2;
            if (platform == 1) return uint32(uint64(width) * 32 * height / 8);
            bits = 16;
            break;
        }
        default: break;
    }
    uint64 bytes = 0;
    if (platform != 2) {
        bytes = uint64(width) * layers * bits * height / 8;
    } else {
        const uint64 pitch = WidenTiledPitch(bits * width / 8);
        bytes = RoundUpTo(pitch * RoundUpTo(height, 32), 65536);
    }
    return uint32(std::min<uint64>(bytes, 0xFFFFFFFFu));
}
