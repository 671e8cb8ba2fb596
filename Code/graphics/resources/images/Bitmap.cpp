#include "graphics/resources/images/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Platform/FileSystem.h"
#include "Base/SmartPtr.h"
#include "graphics/resources/images/BitmapPlugin.h"

Bitmap::~Bitmap() = default;

void Bitmap::Clear() {
    mWidth = 0;
    mHeight = 0;
    // The storage stays for the next image read into the same bitmap.
    mPixels8.Resize(0);
    mPixels16.Resize(0);
    mPixelsFloat.Resize(0);
    mPixelsAlpha.Resize(0);
}

namespace {

// Sizes the kind's array to count pixels, zeroed or left unset.
template <class T>
void SizePixels(Array<T>& pixels, size_t count, bool zeroed) {
    if (zeroed)
        pixels.Resize(count);
    else
        pixels.Grow(count);
}

}  // namespace

void Bitmap::Size(int32 kind, int32 width, int32 height, bool zeroed) {
    Clear();
    mKind = kind;
    if (width <= 0 || height <= 0) return;
    mWidth = width;
    mHeight = height;
    const size_t count = size_t(width) * size_t(height);
    switch (kind) {
        case BITMAP_BGRA8: SizePixels(mPixels8, count, zeroed); break;
        case BITMAP_RGBA16: SizePixels(mPixels16, count, zeroed); break;
        case BITMAP_RGBA32F: mPixelsFloat.Resize(count); break;
        case BITMAP_ALPHA8: SizePixels(mPixelsAlpha, count, zeroed); break;
        default: mWidth = mHeight = 0; break;
    }
}

void Bitmap::Allocate(int32 kind, int32 width, int32 height) { Size(kind, width, height, true); }

void Bitmap::AllocateForWriting(int32 kind, int32 width, int32 height) { Size(kind, width, height, false); }

bool Bitmap::Load(const String& path) {
    Clear();
    if (path.IsEmpty() || !Exists(path)) return false;
    SmartPtr<Object> handle;
    BitmapPlugin* plugin = CreateBitmapPlugin(path, handle);
    if (!plugin) return false;
    if (plugin->Load(*this)) return true;
    Clear();
    return false;
}

bool Bitmap::Save(const String& path) const {
    if (IsEmpty()) return false;
    SmartPtr<Object> handle;
    BitmapPlugin* plugin = CreateBitmapPlugin(path, handle);
    if (!plugin) return false;
    CreateDirectoryPath(path);
    Bitmap converted;
    const Bitmap* source = this;
    switch (mKind) {
        case BITMAP_BGRA8:
            break;
        case BITMAP_ALPHA8: {
            converted.Allocate(BITMAP_BGRA8, mWidth, mHeight);
            for (uint32 i = 0; i < GetPixelCount(); ++i) converted.mPixels8[i] = PackBgra(255, 255, 255, mPixelsAlpha[i]);
            source = &converted;
            break;
        }
        case BITMAP_RGBA32F:
            if (plugin->SupportsFloat()) break;
            if (plugin->Supports16Bit())
                ConvertFloatToRgba16(*this, converted);
            else
                ConvertFloatToBgra8(*this, converted);
            source = &converted;
            break;
        case BITMAP_RGBA16:
            if (plugin->Supports16Bit()) break;
            ConvertRgba16ToBgra8(*this, converted);
            source = &converted;
            break;
        default:
            return false;
    }
    return plugin->Save(*source);
}

bool Bitmap::operator==(const Bitmap& other) const {
    if (mKind != other.mKind || mWidth != other.mWidth || mHeight != other.mHeight) return false;
    auto same = [](const auto& a, const auto& b) {
        if (a.Size() != b.Size()) return false;
        for (size_t i = 0; i < a.Size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    };
    switch (mKind) {
        case BITMAP_BGRA8: return same(mPixels8, other.mPixels8);
        case BITMAP_RGBA16: return same(mPixels16, other.mPixels16);
        case BITMAP_RGBA32F: {
            if (mPixelsFloat.Size() != other.mPixelsFloat.Size()) return false;
            for (size_t i = 0; i < mPixelsFloat.Size(); ++i) {
                const Vector& a = mPixelsFloat[i];
                const Vector& b = other.mPixelsFloat[i];
                if (a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w) return false;
            }
            return true;
        }
        case BITMAP_ALPHA8: return same(mPixelsAlpha, other.mPixelsAlpha);
        default: return false;
    }
}

bool Bitmap::CopyRect(int32 top, int32 left, int32 bottom, int32 right, Bitmap& out) const {
    if (mKind != BITMAP_BGRA8 || IsEmpty() || mPixels8.IsEmpty()) return false;
    if (top < 0 || left < 0 || bottom < top || right < left || bottom >= mHeight || right >= mWidth) return false;
    const int32 width = right - left + 1;
    const int32 height = bottom - top + 1;
    out.Allocate(BITMAP_BGRA8, width, height);
    for (int32 y = 0; y < height; ++y)
        std::memcpy(&out.mPixels8[size_t(y) * width], &mPixels8[size_t(top + y) * mWidth + left],
                    size_t(width) * 4);
    return true;
}

namespace {

bool DiffersFrom(uint32 pixel, uint32 reference) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int32 a = int32((pixel >> shift) & 0xFF);
        const int32 b = int32((reference >> shift) & 0xFF);
        if (std::abs(a - b) > 8) return true;
    }
    return false;
}

}  // namespace

bool Bitmap::FindContentRect(int32& top, int32& left, int32& bottom, int32& right) const {
    if (mKind != BITMAP_BGRA8 || IsEmpty() || mPixels8.IsEmpty()) return false;
    top = 0;
    left = 0;
    bottom = mHeight - 1;
    right = mWidth - 1;
    if (mWidth < 3 || mHeight < 3) return true;
    const uint32 reference = mPixels8[size_t(mWidth) + 1];
    // The bounding box of the content pixels inside the one-pixel frame.
    int32 minX = mWidth, minY = mHeight, maxX = -1, maxY = -1;
    for (int32 y = 1; y < mHeight - 1; ++y) {
        const uint32* row = &mPixels8[size_t(y) * mWidth];
        for (int32 x = 1; x < mWidth - 1; ++x) {
            if (!DiffersFrom(row[x], reference)) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (maxX < 0) return true;
    top = minY;
    left = minX;
    bottom = maxY;
    right = maxX;
    return true;
}

void Bitmap::MakeOpaque() {
    if (mKind == BITMAP_RGBA32F && !mPixelsFloat.IsEmpty()) {
        for (Vector& pixel : mPixelsFloat) pixel.w = 1.0f;
    } else if (mKind == BITMAP_RGBA16 && !mPixels16.IsEmpty()) {
        for (BitmapRgba16& pixel : mPixels16) pixel.a = 65535;
    } else {
        for (uint32& pixel : mPixels8) pixel |= 0xFF000000u;
    }
}

// ---- conversions --------------------------------------------------------------

namespace {

uint8 Channel16To8(uint16 value) { return uint8(std::min<uint32>(255, (uint32(value) * 255 + 32895) >> 16)); }

float Scaled(float value, float scale) {
    if (!(value > 0.0f)) value = 0.0f;  // NaN and negatives to 0
    return std::min(value * scale, scale) + 0.5f;
}

float Gamma(float value) { return value > 0.0f ? std::pow(value, kBitmapSaveGamma) : 0.0f; }

}  // namespace

void ConvertRgba16ToBgra8(const Bitmap& in, Bitmap& out) {
    out.Allocate(BITMAP_BGRA8, in.mWidth, in.mHeight);
    for (uint32 i = 0; i < out.GetPixelCount() && i < in.mPixels16.Size(); ++i) {
        const BitmapRgba16& p = in.mPixels16[i];
        out.mPixels8[i] = PackBgra(Channel16To8(p.b), Channel16To8(p.g), Channel16To8(p.r), Channel16To8(p.a));
    }
}

void ConvertFloatToBgra8(const Bitmap& in, Bitmap& out) {
    out.Allocate(BITMAP_BGRA8, in.mWidth, in.mHeight);
    for (uint32 i = 0; i < out.GetPixelCount() && i < in.mPixelsFloat.Size(); ++i) {
        const Vector& p = in.mPixelsFloat[i];
        out.mPixels8[i] = PackBgra(uint8(Scaled(Gamma(p.z), 255.0f)), uint8(Scaled(Gamma(p.y), 255.0f)),
                                   uint8(Scaled(Gamma(p.x), 255.0f)), uint8(Scaled(p.w, 255.0f)));
    }
}

void ConvertFloatToRgba16(const Bitmap& in, Bitmap& out) {
    out.Allocate(BITMAP_RGBA16, in.mWidth, in.mHeight);
    for (uint32 i = 0; i < out.GetPixelCount() && i < in.mPixelsFloat.Size(); ++i) {
        const Vector& p = in.mPixelsFloat[i];
        BitmapRgba16& q = out.mPixels16[i];
        q.r = uint16(Scaled(Gamma(p.x), 65535.0f));
        q.g = uint16(Scaled(Gamma(p.y), 65535.0f));
        q.b = uint16(Scaled(Gamma(p.z), 65535.0f));
        q.a = uint16(Scaled(p.w, 65535.0f));
    }
}
