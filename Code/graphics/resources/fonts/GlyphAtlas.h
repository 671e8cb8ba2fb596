#pragma once
// The generation side of fonts: rasterising a language's character codes
// with FreeType into glyph images of one cell height, packing them into one
// atlas (shelf packing, 3-pixel gaps, power-of-two sides) and the texture
// rectangles and layout metrics the text renderer reads.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "graphics/resources/images/Bitmap.h"

// 16 bytes: texture coordinates of a glyph in its language's atlas.
struct GlyphRect {
    float mLeft = 0.0f;
    float mTop = 0.0f;
    float mRight = 0.0f;
    float mBottom = 0.0f;
};

// 28 bytes: a glyph's layout.
struct GlyphMetrics {
    float mLeftOffset = 0.0f;  // negated horizontal bearing, as a fraction of the glyph's width
    float mBaseline = 0.0f;    // 1 - |descent| / |ascent|, one value per face
    float mWidthScale = 0.0f;
    float mHeightScale = 0.0f;
    float mXOffset = 0.0f;
    float mAdvance = 0.0f;  // pixels
    uint32 mReserved = 0;
};

// The kerning table covers the codes 'A' (65) to 'z' (122).
constexpr uint32 kKerningFirstCode = 65;
constexpr uint32 kKerningSide = 58;
constexpr uint32 kKerningEntries = kKerningSide * kKerningSide;  // 3364

struct GlyphRasterSettings {
    uint32 mPixelSize = 10;
    bool mBold = false;
    bool mItalic = false;
    bool mAntialiased = true;
};

// What rasterising one language gives: per code an image (white pixels, the
// coverage as alpha; empty for a code the face lacks), a rectangle and its
// metrics, and the face's kerning for 'A'..'z' (26.6 fixed point; empty
// when the face has none).
struct RasterisedGlyphs {
    Array<Bitmap> mImages;
    Array<GlyphRect> mRects;
    Array<GlyphMetrics> mMetrics;
    Array<int16> mKerning;
    uint32 mCellHeight = 0;
};

// Rasterises codes from the face file, rendering each glyph once. Bold and
// italic are applied to the outline before rendering. The cell height comes
// from the extent of the smooth (antialiased) rendering over the codes, also
// when the glyphs are rendered without antialiasing.
// False (out empty) when the face cannot be opened.
bool RasteriseGlyphs(const String& facePath, const uint16* codes, uint32 count, const GlyphRasterSettings& settings,
                     RasterisedGlyphs& out);

// Atlas sides are powers of two up to this.
constexpr int32 kGlyphAtlasMaxSide = 4096;

// Packs the images: positions (x, y per image, in image order) and the
// atlas size. False, with a message naming what, when an image is wider
// than the largest atlas or the atlas would be taller than it.
bool PackGlyphImages(const Array<Bitmap>& images, Array<int32>& positions, int32& width, int32& height,
                     String& error);
// The atlas: width x height white pixels with alpha 0 and every image copied
// to its position; rects get each image's texture rectangle.
void BuildGlyphAtlas(const Array<Bitmap>& images, const Array<int32>& positions, int32 width, int32 height,
                     Bitmap& atlas, Array<GlyphRect>& rects);
// A transparent atlas: width x height pixels white with alpha 0.
void MakeEmptyGlyphAtlas(int32 width, int32 height, Bitmap& atlas);
