#include "tools/cook/TextureCooker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <squish.h>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "graphics/resources/images/Bitmap.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "types/Archive.h"

namespace {

LogChannel gLogTextureCook("TextureCook");

// Sides of a cooked volume stay small: all slices are resident.
constexpr uint32 kMaxVolumeSide = 256;

uint32 NextPowerOfTwo(uint32 value) {
    uint32 result = 1;
    while (result < value) result <<= 1;
    return result;
}

bool Refuse(const Texture& texture, const char* why) {
    gLogTextureCook.Begin(kLogError) << "Texture " << texture.GetFullName() << " cannot be cooked: " << why << ".\n";
    return false;
}

// ---- kernels ----

// Weights of the taps at -n+0.5 .. n-0.5 around a destination pixel's
// centre (in source pixels), normalised to a sum of 1.
struct Kernel {
    uint32 half = 1;
    float weights[8] = {};
};

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 20; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

Kernel MakeKernel(int32 filter) {
    Kernel kernel;
    switch (filter) {
        case PF_BOX: kernel.half = 1; break;
        case PF_BARTLETT: kernel.half = 2; break;
        default: kernel.half = 3; break;
    }
    float sum = 0.0f;
    for (uint32 i = 0; i < kernel.half * 2; ++i) {
        const double x = double(i) - double(kernel.half) + 0.5;  // -2.5 .. 2.5 for half 3
        double w;
        switch (filter) {
            case PF_BOX: w = 1.0; break;
            case PF_BARTLETT: w = 2.0 - std::fabs(x); break;  // 1, 3, 3, 1 (scaled)
            case PF_GAUSSIAN: w = std::exp(-x * x / 2.0); break;
            default: {
                // Kaiser-windowed sinc for a 2:1 reduction (alpha 4, 3 taps a side).
                const double t = x * 0.5;
                const double sinc = t == 0.0 ? 1.0 : std::sin(3.14159265358979 * t) / (3.14159265358979 * t);
                const double r = x / double(kernel.half);
                w = sinc * BesselI0(4.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(4.0);
                break;
            }
        }
        kernel.weights[i] = float(w);
        sum += float(w);
    }
    for (uint32 i = 0; i < kernel.half * 2; ++i) kernel.weights[i] /= sum;
    return kernel;
}

// One axis: halves the count along the axis (or copies when it is 1).
void FilterAxis(const Array<Vector>& in, uint32 width, uint32 height, bool horizontal, const Kernel& kernel,
                Array<Vector>& out, uint32& outWidth, uint32& outHeight) {
    const uint32 length = horizontal ? width : height;
    if (length <= 1) {
        out = in;
        outWidth = width;
        outHeight = height;
        return;
    }
    outWidth = horizontal ? width / 2 : width;
    outHeight = horizontal ? height : height / 2;
    out.Clear();
    out.Resize(size_t(outWidth) * outHeight);
    const int32 taps = int32(kernel.half * 2);
    for (uint32 y = 0; y < outHeight; ++y) {
        for (uint32 x = 0; x < outWidth; ++x) {
            Vector sum(0, 0, 0, 0);
            const int32 centre = int32(horizontal ? x : y) * 2;  // the pair centre - 0.5
            for (int32 t = 0; t < taps; ++t) {
                int32 source = centre + t - int32(kernel.half) + 1;
                source = std::clamp(source, 0, int32(length) - 1);
                const Vector& p = horizontal ? in[size_t(y) * width + source] : in[size_t(source) * width + x];
                sum = sum + p * kernel.weights[t];
            }
            out[size_t(y) * outWidth + x] = sum;
        }
    }
}

// Bilinear resampling to a size (used to reach power-of-two sides).
void Resample(const TextureImage& in, uint32 width, uint32 height, TextureImage& out) {
    out.width = width;
    out.height = height;
    out.pixels.Clear();
    out.pixels.Resize(size_t(width) * height);
    for (uint32 y = 0; y < height; ++y) {
        const float sy = std::clamp((float(y) + 0.5f) * float(in.height) / float(height) - 0.5f, 0.0f,
                                    float(in.height - 1));
        const uint32 y0 = uint32(sy);
        const uint32 y1 = std::min(y0 + 1, in.height - 1);
        const float fy = sy - float(y0);
        for (uint32 x = 0; x < width; ++x) {
            const float sx = std::clamp((float(x) + 0.5f) * float(in.width) / float(width) - 0.5f, 0.0f,
                                        float(in.width - 1));
            const uint32 x0 = uint32(sx);
            const uint32 x1 = std::min(x0 + 1, in.width - 1);
            const float fx = sx - float(x0);
            const Vector top = in.pixels[size_t(y0) * in.width + x0] * (1.0f - fx) + in.pixels[size_t(y0) * in.width + x1] * fx;
            const Vector bottom =
                in.pixels[size_t(y1) * in.width + x0] * (1.0f - fx) + in.pixels[size_t(y1) * in.width + x1] * fx;
            out.pixels[size_t(y) * width + x] = top * (1.0f - fy) + bottom * fy;
        }
    }
}

float Clamp01(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

float GammaContrast(float value, float gamma, float contrast) {
    if (gamma != 1.0f && gamma > 0.0f) value = std::pow(Clamp01(value), 1.0f / gamma);
    if (contrast != 1.0f) value = (value - 0.5f) * contrast + 0.5f;
    return Clamp01(value);
}

uint8 ToByte(float value) { return uint8(Clamp01(value) * 255.0f + 0.5f); }

// Normal maps: deepened (x and y by "mNormalDeepen", each axis by the
// vector) and made unit length again.
void ShapeNormals(TextureImage& image, float deepen, const Vector& axes) {
    for (Vector& p : image.pixels) {
        float x = (p.x * 2.0f - 1.0f) * deepen * axes.x;
        float y = (p.y * 2.0f - 1.0f) * deepen * axes.y;
        float z = (p.z * 2.0f - 1.0f) * axes.z;
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length > 1e-6f) {
            x /= length;
            y /= length;
            z /= length;
        } else {
            x = y = 0.0f;
            z = 1.0f;
        }
        p.x = x * 0.5f + 0.5f;
        p.y = y * 0.5f + 0.5f;
        p.z = z * 0.5f + 0.5f;
    }
}

bool LoadSource(const ScopedPath& source, Bitmap& bitmap) {
    const String path = MakeSystemPath(source.ToString());
    return !path.IsEmpty() && bitmap.Load(path);
}

}  // namespace

float SrgbToLinear(float value) {
    value = Clamp01(value);
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float value) {
    value = Clamp01(value);
    return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

bool BitmapToTextureImage(const Bitmap& bitmap, TextureImage& out) {
    out.width = uint32(bitmap.mWidth);
    out.height = uint32(bitmap.mHeight);
    out.pixels.Clear();
    if (bitmap.IsEmpty()) return false;
    out.pixels.Resize(bitmap.GetPixelCount());
    if (bitmap.mKind == BITMAP_BGRA8 && bitmap.mPixels8.Size() == bitmap.GetPixelCount()) {
        for (uint32 i = 0; i < bitmap.GetPixelCount(); ++i) {
            const uint32 p = bitmap.mPixels8[i];
            out.pixels[i] = Vector(float((p >> 16) & 0xFF) / 255.0f, float((p >> 8) & 0xFF) / 255.0f,
                                   float(p & 0xFF) / 255.0f, float(p >> 24) / 255.0f);
        }
        return true;
    }
    if (bitmap.mKind == BITMAP_RGBA16 && bitmap.mPixels16.Size() == bitmap.GetPixelCount()) {
        for (uint32 i = 0; i < bitmap.GetPixelCount(); ++i) {
            const BitmapRgba16& p = bitmap.mPixels16[i];
            out.pixels[i] = Vector(p.r / 65535.0f, p.g / 65535.0f, p.b / 65535.0f, p.a / 65535.0f);
        }
        return true;
    }
    out.pixels.Clear();
    return false;
}

void DownsampleTextureImage(const TextureImage& in, int32 filter, TextureImage& out) {
    const Kernel kernel = MakeKernel(filter);
    Array<Vector> across;
    uint32 width = 0;
    uint32 height = 0;
    FilterAxis(in.pixels, in.width, in.height, true, kernel, across, width, height);
    FilterAxis(across, width, height, false, kernel, out.pixels, out.width, out.height);
}

bool EncodeTextureLevel(const TextureImage& level, int32 format, int32 metric, Array<uint8>& out) {
    const size_t count = size_t(level.width) * level.height;
    Array<uint8> rgba;
    rgba.Resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const Vector& p = level.pixels[i];
        rgba[i * 4 + 0] = ToByte(p.x);
        rgba[i * 4 + 1] = ToByte(p.y);
        rgba[i * 4 + 2] = ToByte(p.z);
        rgba[i * 4 + 3] = format == FMT_DXT1 ? 255 : ToByte(p.w);
    }
    const uint32 size = GetLevelByteSize(format, level.width, level.height);
    const size_t start = out.Size();
    switch (format) {
        case FMT_A8R8G8B8: {
            out.Resize(start + count * 4);
            uint8* dst = out.Data() + start;
            for (size_t i = 0; i < count; ++i) {
                dst[i * 4 + 0] = rgba[i * 4 + 2];
                dst[i * 4 + 1] = rgba[i * 4 + 1];
                dst[i * 4 + 2] = rgba[i * 4 + 0];
                dst[i * 4 + 3] = rgba[i * 4 + 3];
            }
            return true;
        }
        case FMT_DXT1: case FMT_DXT1A: case FMT_DXT3: case FMT_DXT5: {
            int flags = format == FMT_DXT3 ? squish::kDxt3 : format == FMT_DXT5 ? squish::kDxt5 : squish::kDxt1;
            flags |= squish::kColourClusterFit;
            if (format == FMT_DXT1A) flags |= squish::kWeightColourByAlpha;
            float perceptual[3] = {0.2126f, 0.7152f, 0.0722f};
            if (uint32(squish::GetStorageRequirements(int(level.width), int(level.height), flags)) != size) return false;
            out.Resize(start + size);
            squish::CompressImage(rgba.Data(), int(level.width), int(level.height), out.Data() + start, flags,
                                  metric == CM_PERCEPTUAL ? perceptual : nullptr);
            return true;
        }
        default:
            return false;
    }
}

bool IsCookableTexture(const ResourceBase& resource) {
    const Texture* texture = ObjectCast<Texture>(&resource);
    if (!texture || ObjectCast<VideoTexture>(&resource)) return false;
    const char* const* extensions = texture->GetSourceExtensions();
    return extensions && extensions[0];
}

bool CookTexture(ResourceBase& resource, const Array<ScopedPath>& sources, int32 platform, Archive& header,
                 Array<uint8>& body, Array<uint8>& extra) {
    Texture* texture = ObjectCast<Texture>(&resource);
    if (!texture || !IsCookableTexture(resource)) return false;
    if (platform != 0 && platform != 5) return Refuse(*texture, "entries are made for the platforms 0 and 5 only");
    if (sources.IsEmpty()) return Refuse(*texture, "no source image");
    const bool cube = ObjectCast<CubeMap>(&resource) != nullptr;
    VolumeTexture* volume = ObjectCast<VolumeTexture>(&resource);
    NormalMap* normalMap = ObjectCast<NormalMap>(&resource);
    const uint32 faceCount = cube ? 6 : 1;
    if (sources.Size() < faceCount) return Refuse(*texture, "a cube map needs six faces");

    // Source images as floats, preprocessed.
    Array<TextureImage> faces;
    uint32 sourceWidth = 0;
    uint32 sourceHeight = 0;
    for (uint32 face = 0; face < faceCount; ++face) {
        Bitmap bitmap;
        if (!LoadSource(sources[face], bitmap)) return Refuse(*texture, "a source image cannot be read");
        TextureImage& image = faces.EmplaceBack();
        if (!BitmapToTextureImage(bitmap, image)) return Refuse(*texture, "a source image has no colour pixels");
        if (face == 0) {
            sourceWidth = image.width;
            sourceHeight = image.height;
        } else if (image.width != sourceWidth || image.height != sourceHeight) {
            return Refuse(*texture, "the cube faces differ in size");
        }
        for (Vector& p : image.pixels) {
            p.x = GammaContrast(p.x, texture->mGammaCorrectionRGB, texture->mContrastRGB);
            p.y = GammaContrast(p.y, texture->mGammaCorrectionRGB, texture->mContrastRGB);
            p.z = GammaContrast(p.z, texture->mGammaCorrectionRGB, texture->mContrastRGB);
            p.w = GammaContrast(p.w, texture->mGammaCorrectionAlpha, texture->mContrastAlpha);
            if (texture->mColorSpace == CS_SRGB) {
                p.x = SrgbToLinear(p.x);
                p.y = SrgbToLinear(p.y);
                p.z = SrgbToLinear(p.z);
            }
        }
        if (normalMap) ShapeNormals(image, normalMap->mNormalDeepen, normalMap->mNormalDeepenVector);
    }

    const int32 format = texture->GetDxtFormat(texture->GetCompression());
    if (format != FMT_DXT1 && format != FMT_DXT1A && format != FMT_DXT3 && format != FMT_DXT5 &&
        format != FMT_A8R8G8B8)
        return Refuse(*texture, "its format cannot be made");

    // Sizes: a volume keeps its slices; others go to power-of-two sides
    // within the largest size allowed.
    uint32 width;
    uint32 height;
    uint32 sliceCount = 1;
    if (volume) {
        const uint32 side = sourceWidth;
        if (side == 0 || side > kMaxVolumeSide || NextPowerOfTwo(side) != side || sourceHeight != side * side)
            return Refuse(*texture, "a volume source is S x S*S with S a power of two up to 256");
        width = height = side;
        sliceCount = side;
        sourceHeight = side;
    } else {
        const int32 maxResolution = std::clamp(texture->mMaxResolution, int32(MR_4096), int32(MR_64));
        const uint32 limit = 4096u >> maxResolution;
        width = std::min(NextPowerOfTwo(sourceWidth), limit);
        height = std::min(NextPowerOfTwo(sourceHeight), limit);
        if (sourceWidth > 65535 || sourceHeight > 65535) return Refuse(*texture, "the source image is too large");
    }
    if (volume && texture->mEnableMips) return Refuse(*texture, "a volume texture has no smaller levels");
    const bool mips = texture->mEnableMips;
    uint32 levelCount = 1;
    if (mips)
        for (uint32 larger = std::max(width, height); larger > 1; larger >>= 1) ++levelCount;
    // A streamed texture keeps the smallest levels (up to the default stream
    // level) in its body and the larger ones in its extra stream.
    const uint32 residentCount =
        texture->mEnableStreaming && mips ? std::min(levelCount, GetDefaultStreamLevel()) : levelCount;

    // Levels of each chain (largest first), then stored smallest first.
    body.Clear();
    extra.Clear();
    const int32 metric = texture->mCompressionMetric;
    const uint32 chainCount = volume ? sliceCount : faceCount;
    Array<uint32> levelSizes;
    for (uint32 chain = 0; chain < chainCount; ++chain) {
        TextureImage top;
        if (volume) {
            const TextureImage& strip = faces[0];
            top.width = top.height = width;
            top.pixels.Resize(size_t(width) * height);
            std::memcpy(top.pixels.Data(), strip.pixels.Data() + size_t(chain) * width * height,
                        sizeof(Vector) * width * height);
        } else if (faces[chain].width != width || faces[chain].height != height) {
            Resample(faces[chain], width, height, top);
        } else {
            top = faces[chain];
        }
        Array<TextureImage> levels;
        levels.PushBack(top);
        for (uint32 level = 1; level < levelCount; ++level) {
            TextureImage smaller;
            DownsampleTextureImage(levels.Back(), texture->mPreprocessFilter, smaller);
            if (normalMap) ShapeNormals(smaller, 1.0f, Vector(1.0f, 1.0f, 1.0f, 1.0f));
            levels.PushBack(static_cast<TextureImage&&>(smaller));
        }
        for (uint32 stored = 0; stored < levelCount; ++stored) {
            TextureImage& level = levels[levelCount - 1 - stored];
            if (texture->mColorSpace == CS_SRGB)
                for (Vector& p : level.pixels) {
                    p.x = LinearToSrgb(p.x);
                    p.y = LinearToSrgb(p.y);
                    p.z = LinearToSrgb(p.z);
                }
            Array<uint8>& stream = stored < residentCount ? body : extra;
            const size_t before = stream.Size();
            if (!EncodeTextureLevel(level, format, metric, stream)) return Refuse(*texture, "a level cannot be encoded");
            if (chain == 0) levelSizes.PushBack(uint32(stream.Size() - before));
        }
    }

    // The header: what the levels are, and the settings they were made with.
    texture->mResidentLevels = uint8(residentCount);
    texture->mFormat = int8(format);
    texture->mHeaderByte2 = 1;
    texture->mSourceWidth = uint16(sourceWidth);
    texture->mSourceHeight = uint16(sourceHeight);
    texture->mWidth = uint16(width);
    texture->mHeight = uint16(height);
    texture->mHeaderFlag = FindTextureLayout(sourceWidth, format, sourceHeight) ? 1 : 0;
    texture->mLevelWords.Clear();
    for (uint32 size : levelSizes) texture->mLevelWords.PushBack(size);
    for (int32 p = 0; p < 8; ++p) {
        const bool pvrtc = p == 3 || p == 4 || p == 7;
        texture->mPlatformFormats[p] =
            uint8(pvrtc ? texture->GetPvrtcFormat(width, height, texture->GetCompression()) : format);
    }
    for (Vector& vector : texture->mCookVectors) vector = Vector();
    if (volume) volume->mVoxels.Clear();
    return texture->SerializeCacheHeader(header) && !header.HasFailed();
}
