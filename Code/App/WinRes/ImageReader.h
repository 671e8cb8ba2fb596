#pragma once
// Image file readers of the WinRes module: Windows bitmaps (".bmp"), baseline
// JPEG (".jpg"), icon directories (".ico") and cursor directories (".cur").
//
// Every reader takes the whole file in memory, checks each size and offset
// against the bytes it was given, and gives a decoded image of 32-bit pixels
// (B, G, R, A bytes per pixel, rows top to bottom). A file that is truncated,
// malformed, uses a feature not read here or exceeds the size limits is
// refused: the reader returns false after one error line on the "WinRes" log
// channel, and the output image is left empty.
#include "Base/Array.h"
#include "Base/Types.h"

class LogChannel;
extern LogChannel gLogWinRes;  // "WinRes"

struct DecodedImage {
    int32 mWidth = 0;
    int32 mHeight = 0;
    // Hot spot of a cursor image (0, 0 for other images).
    int32 mHotSpotX = 0;
    int32 mHotSpotY = 0;
    // Bits per pixel of the stored image (1, 4, 8, 16, 24, 32; 8 or 24 for JPEG).
    int32 mSourceBpp = 0;
    Array<uint8> mPixels;  // mWidth * mHeight * 4 bytes: B, G, R, A

    void Reset();
    bool IsEmpty() const { return mWidth == 0 || mHeight == 0; }
    // Pixel (x, y) as 0xAARRGGBB; 0 outside the image.
    uint32 GetPixel(int32 x, int32 y) const;
};

enum ImageFormat : int32 {
    kImageUnknown = 0,
    kImageBmp = 1,
    kImageJpeg = 2,
    kImageIcon = 3,
    kImageCursor = 4,
};

// Largest width or height accepted, and largest pixel count.
constexpr int32 kMaxImageSide = 16384;
constexpr uint32 kMaxImagePixels = 64u * 1024u * 1024u;

// The format told by the file's first bytes (kImageUnknown when none fits).
ImageFormat DetectImageFormat(const uint8* data, uint32 size);

// A ".bmp" file (file header, then an info header of 12, 40, 52, 56, 108 or
// 124 bytes). Bit depths 1, 4, 8, 16, 24, 32; uncompressed or bit fields;
// bottom-up and top-down rows. Run-length compression is refused.
bool ReadBmpImage(const uint8* data, uint32 size, DecodedImage& out);

// A baseline (or extended sequential, 8-bit) Huffman JPEG with one (grey) or
// three (YCbCr) components, sampling factors 1 or 2, restart markers
// allowed. Progressive and arithmetic-coded files are refused.
bool ReadJpegImage(const uint8* data, uint32 size, DecodedImage& out);

// The best image of an icon (cursor = false) or cursor (cursor = true)
// directory: the largest, then the deepest. Images are stored as a device
// independent bitmap (with its AND mask) or as embedded PNG; PNG entries are
// refused. A cursor image carries its hot spot.
bool ReadIconImage(const uint8* data, uint32 size, bool cursor, DecodedImage& out);

// Dispatches on DetectImageFormat (BMP and JPEG; icon and cursor
// directories by their type word).
bool ReadImage(const uint8* data, uint32 size, DecodedImage& out);
