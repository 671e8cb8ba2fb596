#pragma once
// Bitmap: the in-memory image of captures, glyphs, tools and the texture
// cooker: a width, a height and pixels of one of four kinds, rows top to
// bottom, pixel (x, y) at x + y * width.
//
//   BITMAP_BGRA8    four bytes B, G, R, A per pixel (a uint32)
//   BITMAP_RGBA16   four uint16 R, G, B, A
//   BITMAP_RGBA32F  four floats R, G, B, A (linear)
//   BITMAP_ALPHA8   one byte
//
// Files are read and written by the bitmap plug-in of their extension
// (images/BitmapPlugin.h): ".bmp", ".tga", ".png", ".jpg" (reading only).
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "Base/Types.h"

enum BitmapKind : int32 {
    BITMAP_BGRA8 = 0,
    BITMAP_RGBA16 = 1,
    BITMAP_RGBA32F = 2,
    BITMAP_ALPHA8 = 3,
};

struct BitmapRgba16 {
    uint16 r = 0, g = 0, b = 0, a = 0;
    bool operator==(const BitmapRgba16&) const = default;
};

class Bitmap {
public:
    // Largest side the plug-ins accept.
    static constexpr int32 kMaxSide = 16384;

    Bitmap() = default;
    virtual ~Bitmap();

    // Sets kind and size; the kind's array holds width x height zero pixels.
    void Allocate(int32 kind, int32 width, int32 height);
    // As Allocate, with the pixels left unset: for decoders that write
    // every pixel.
    void AllocateForWriting(int32 kind, int32 width, int32 height);
    // Empty image (the kind stays; the arrays keep their storage).
    void Clear();

    // Reads the file through the plug-in of its extension; false (the image
    // left empty) when the file is missing, no plug-in reads it or it is
    // refused.
    bool Load(const String& path);
    // Writes the file through the plug-in of its extension, converting the
    // pixels when the plug-in cannot take the kind. The file's content is
    // replaced as a whole (a failure leaves the old file). False for an
    // empty image or an extension without plug-in.
    bool Save(const String& path) const;

    bool operator==(const Bitmap& other) const;
    bool operator!=(const Bitmap& other) const { return !(*this == other); }

    // Copies the rectangle (bounds inclusive) of a kind-0 image into out;
    // false for another kind, an empty image or a rectangle that is not
    // inside the image.
    bool CopyRect(int32 top, int32 left, int32 bottom, int32 right, Bitmap& out) const;
    // The rectangle whose pixels differ from the colour at (1, 1) by more
    // than 8 in a channel (the one-pixel frame is skipped); an image under
    // 3 x 3 or without content gives the whole image. False for another
    // kind than 0 or an empty image.
    bool FindContentRect(int32& top, int32& left, int32& bottom, int32& right) const;
    // Every alpha to full.
    void MakeOpaque();

    int32 GetWidth() const { return mWidth; }
    int32 GetHeight() const { return mHeight; }
    int32 GetKind() const { return mKind; }
    bool IsEmpty() const { return mWidth == 0 || mHeight == 0; }
    uint32 GetPixelCount() const { return uint32(mWidth) * uint32(mHeight); }

    int32 mWidth = 0;
    int32 mHeight = 0;
    Array<uint32> mPixels8;
    Array<BitmapRgba16> mPixels16;
    Array<Vector> mPixelsFloat;
    Array<uint8> mPixelsAlpha;
    Array<uint8> mSpare;
    int32 mKind = BITMAP_BGRA8;

private:
    void Size(int32 kind, int32 width, int32 height, bool zeroed);
};

// The gamma applied to colour channels when float pixels become integers.
constexpr float kBitmapSaveGamma = 0.45454544f;

// Conversions of a whole image into out (which takes the target kind).
void ConvertRgba16ToBgra8(const Bitmap& in, Bitmap& out);
void ConvertFloatToBgra8(const Bitmap& in, Bitmap& out);
void ConvertFloatToRgba16(const Bitmap& in, Bitmap& out);

// A kind-0 pixel's bytes.
inline uint32 PackBgra(uint8 b, uint8 g, uint8 r, uint8 a) {
    return uint32(b) | (uint32(g) << 8) | (uint32(r) << 16) | (uint32(a) << 24);
}
