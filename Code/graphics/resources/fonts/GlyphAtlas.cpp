#include "graphics/resources/fonts/GlyphAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H

static_assert(sizeof(GlyphRect) == 16, "glyph rectangles are stored as 16 bytes");
static_assert(sizeof(GlyphMetrics) == 28, "glyph metrics are stored as 28 bytes");

namespace {

constexpr int32 kGlyphGap = 3;
constexpr int32 kGlyphAtlasFirstWidth = 128;

// Bold and italic change the outline, before it is rendered.
void ApplyGlyphStyle(FT_GlyphSlot slot, const GlyphRasterSettings& settings) {
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    if (settings.mBold) FT_GlyphSlot_Embolden(slot);
    if (settings.mItalic) FT_GlyphSlot_Oblique(slot);
}

// A glyph's coverage as rendered (one byte a pixel, rows packed) and the
// metrics its image and layout are made from, kept between rendering and
// building the images (which needs the extent over every glyph).
struct RasterGlyphCoverage {
    bool mPresent = false;
    int32 mWidth = 0;
    int32 mRows = 0;
    FT_Pos mBearingX = 0;
    FT_Pos mBearingY = 0;
    FT_Pos mOutlineWidth = 0;
    FT_Pos mAdvanceX = 0;
    Array<uint8> mAlpha;
};

int32 NextPowerOfTwo(int32 value) {
    int32 side = 1;
    while (side < value) side *= 2;
    return side;
}

// Shelf packing at row width `width`: positions by image index; the packed height.
int32 PackGlyphRows(const Array<Bitmap>& images, const Array<uint32>& order, int32 width, Array<int32>& positions) {
    positions.Resize(images.Size() * 2);
    Array<uint32> remaining = order;
    int32 x = 0, y = 0, rowHeight = 0;
    while (!remaining.IsEmpty()) {
        size_t pick = remaining.Size();
        for (size_t i = 0; i < remaining.Size(); ++i) {
            if (x + images[remaining[i]].GetWidth() < width) {
                pick = i;
                break;
            }
        }
        if (pick == remaining.Size()) {
            y += rowHeight + kGlyphGap;
            x = 0;
            rowHeight = 0;
            pick = 0;
        }
        uint32 image = remaining[pick];
        remaining.Erase(remaining.begin() + pick);
        positions[image * 2] = x;
        positions[image * 2 + 1] = y;
        rowHeight = std::max(rowHeight, images[image].GetHeight());
        x += images[image].GetWidth() + kGlyphGap;
    }
    return y + rowHeight;
}

}  // namespace

bool RasteriseGlyphs(const String& facePath, const uint16* codes, uint32 count, const GlyphRasterSettings& settings,
                     RasterisedGlyphs& out) {
    out.mImages.Clear();
    out.mRects.Clear();
    out.mMetrics.Clear();
    out.mKerning.Clear();
    out.mCellHeight = 0;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, facePath.CStr(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, settings.mPixelSize);
    out.mImages.Resize(count);
    out.mRects.Resize(count);
    out.mMetrics.Resize(count);

    // One pass renders every glyph once, keeping its coverage, and measures
    // the face's extent over the codes (26.6 fixed point). The extent is that
    // of the smooth rendering in either mode: the rendered bitmap's box when
    // antialiased, else the outline's box rounded out to whole pixels, which
    // is the box the smooth renderer gives it.
    const FT_Render_Mode mode = settings.mAntialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    Array<RasterGlyphCoverage> rendered;
    rendered.Resize(count);
    float ascent = 0.0f, descent = 0.0f;
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    for (uint32 k = 0; k < count; ++k) {
        FT_UInt index = FT_Get_Char_Index(face, codes[k]);
        if (index == 0) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        ApplyGlyphStyle(slot, settings);
        FT_BBox smoothBox{0, 0, 0, 0};
        const bool measureOutline = !settings.mAntialiased && slot->format == FT_GLYPH_FORMAT_OUTLINE;
        if (measureOutline) {
            FT_Outline_Get_CBox(&slot->outline, &smoothBox);
            smoothBox.yMin = smoothBox.yMin & ~FT_Pos(63);
            smoothBox.yMax = (smoothBox.yMax + 63) & ~FT_Pos(63);
        }
        if (FT_Render_Glyph(slot, mode) != 0) continue;
        if (!measureOutline) {
            smoothBox.yMax = FT_Pos(slot->bitmap_top) * 64;
            smoothBox.yMin = smoothBox.yMax - FT_Pos(slot->bitmap.rows) * 64;
        }
        ascent = std::max({ascent, float(smoothBox.yMax), float(slot->metrics.horiBearingY)});
        descent = std::min(descent, float(smoothBox.yMin));

        const FT_Bitmap* coverage = &slot->bitmap;
        const bool mono = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        if (mono) {
            if (FT_Bitmap_Convert(library, &slot->bitmap, &converted, 1) != 0) continue;
            coverage = &converted;
        }
        RasterGlyphCoverage& glyph = rendered[k];
        glyph.mPresent = true;
        glyph.mWidth = int32(coverage->width);
        glyph.mRows = int32(coverage->rows);
        glyph.mBearingX = slot->metrics.horiBearingX;
        glyph.mBearingY = slot->metrics.horiBearingY;
        glyph.mOutlineWidth = slot->metrics.width;
        glyph.mAdvanceX = slot->advance.x;
        glyph.mAlpha.Resize(size_t(glyph.mWidth) * size_t(glyph.mRows));
        const int32 pitch = std::abs(coverage->pitch);
        for (int32 r = 0; r < glyph.mRows; ++r) {
            const uint8* row = coverage->buffer + size_t(r) * size_t(pitch);
            uint8* target = glyph.mAlpha.Data() + size_t(r) * size_t(glyph.mWidth);
            if (mono)
                for (int32 c = 0; c < glyph.mWidth; ++c) target[c] = row[c] ? 255 : 0;
            else
                std::copy_n(row, glyph.mWidth, target);
        }
    }
    FT_Bitmap_Done(library, &converted);
    const uint32 cellHeight = (uint32(ascent - descent) >> 6) + 1;
    const float baseline = ascent != 0.0f ? 1.0f - std::fabs(descent) / std::fabs(ascent) : 0.0f;
    out.mCellHeight = cellHeight;

    // The images, one cell high, from the kept coverage.
    for (uint32 k = 0; k < count; ++k) {
        const RasterGlyphCoverage& glyph = rendered[k];
        if (!glyph.mPresent) continue;
        int64 top = (int64(ascent) - int64(glyph.mBearingY)) >> 6;
        if (top < 0 || top > int64(cellHeight)) top = 0;
        Bitmap& image = out.mImages[k];
        image.Allocate(BITMAP_BGRA8, std::max(glyph.mWidth, 1), int32(cellHeight));
        for (int32 r = 0; r < glyph.mRows && top + r < int64(cellHeight); ++r) {
            const uint8* row = glyph.mAlpha.Data() + size_t(r) * size_t(glyph.mWidth);
            uint32* target = image.mPixels8.Data() + size_t(top + r) * size_t(image.GetWidth());
            for (int32 c = 0; c < glyph.mWidth; ++c) target[c] = PackBgra(255, 255, 255, row[c]);
        }

        GlyphMetrics& metrics = out.mMetrics[k];
        const float imageWidth = float(image.GetWidth());
        const float widthScale = float(glyph.mWidth) / imageWidth;
        // A glyph without outline width (the space) has no bearing to scale.
        metrics.mLeftOffset = glyph.mOutlineWidth != 0
                                  ? -(float(glyph.mBearingX) / float(glyph.mOutlineWidth)) * widthScale
                                  : 0.0f;
        metrics.mBaseline = baseline;
        metrics.mWidthScale = widthScale;
        metrics.mHeightScale = float(cellHeight) / float(image.GetHeight());
        metrics.mXOffset = 0.0f;
        metrics.mAdvance = float(glyph.mAdvanceX >> 6);
        metrics.mReserved = 0;
        out.mRects[k] = GlyphRect{0.0f, 0.0f, 1.0f, 1.0f};
    }

    // Kerning of 'A'..'z' pairs.
    if (FT_HAS_KERNING(face)) {
        out.mKerning.Resize(kKerningEntries);
        std::fill(out.mKerning.begin(), out.mKerning.end(), int16(0));
        bool kerned = false;
        for (uint32 left = 0; left < kKerningSide; ++left) {
            FT_UInt leftIndex = FT_Get_Char_Index(face, kKerningFirstCode + left);
            for (uint32 right = 0; right < kKerningSide; ++right) {
                FT_UInt rightIndex = FT_Get_Char_Index(face, kKerningFirstCode + right);
                FT_Vector delta;
                if (FT_Get_Kerning(face, leftIndex, rightIndex, FT_KERNING_DEFAULT, &delta) != 0) continue;
                if (delta.x == 0 && delta.y == 0) continue;
                out.mKerning[left + kKerningSide * right] = int16(std::clamp<FT_Pos>(delta.x, -32767, 32767));
                kerned = true;
            }
        }
        if (!kerned) out.mKerning.Clear();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

bool PackGlyphImages(const Array<Bitmap>& images, Array<int32>& positions, int32& width, int32& height,
                     String& error) {
    Array<uint32> order;
    order.Resize(images.Size());
    for (uint32 i = 0; i < images.Size(); ++i) {
        order[i] = i;
        if (images[i].GetWidth() >= kGlyphAtlasMaxSide) {
            char text[96];
            std::snprintf(text, sizeof(text), "glyph %u is %d pixels wide, wider than an atlas of %d", i,
                          images[i].GetWidth(), kGlyphAtlasMaxSide);
            error = text;
            return false;
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32 a, uint32 b) { return images[a].GetHeight() > images[b].GetHeight(); });
    // Rows at least as wide as the widest glyph, so that every glyph lies
    // inside the atlas.
    int32 widest = 0;
    for (const Bitmap& image : images) widest = std::max(widest, image.GetWidth());
    int32 first = kGlyphAtlasFirstWidth;
    while (first <= widest) first *= 2;
    for (width = first;; width *= 2) {
        height = NextPowerOfTwo(std::max(PackGlyphRows(images, order, width, positions), 2));
        if (width >= 8 * height || width >= kGlyphAtlasMaxSide) break;
    }
    if (height > kGlyphAtlasMaxSide) {
        char text[96];
        std::snprintf(text, sizeof(text), "%u glyphs need an atlas %d pixels tall, more than %d",
                      uint32(images.Size()), height, kGlyphAtlasMaxSide);
        error = text;
        return false;
    }
    return true;
}

void MakeEmptyGlyphAtlas(int32 width, int32 height, Bitmap& atlas) {
    atlas.AllocateForWriting(BITMAP_BGRA8, width, height);
    std::fill(atlas.mPixels8.begin(), atlas.mPixels8.end(), PackBgra(255, 255, 255, 0));
}

void BuildGlyphAtlas(const Array<Bitmap>& images, const Array<int32>& positions, int32 width, int32 height,
                     Bitmap& atlas, Array<GlyphRect>& rects) {
    MakeEmptyGlyphAtlas(width, height, atlas);
    rects.Resize(images.Size());
    for (uint32 i = 0; i < images.Size(); ++i) {
        const Bitmap& image = images[i];
        const int32 x = positions[i * 2], y = positions[i * 2 + 1];
        for (int32 row = 0; row < image.GetHeight(); ++row)
            std::copy_n(image.mPixels8.Data() + size_t(row) * size_t(image.GetWidth()), image.GetWidth(),
                        atlas.mPixels8.Data() + size_t(y + row) * size_t(width) + size_t(x));
        rects[i] = GlyphRect{(float(x) - 0.5f) / float(width), (float(y) - 0.5f) / float(height),
                             (float(x + image.GetWidth()) + 0.5f) / float(width),
                             (float(y + image.GetHeight()) + 0.5f) / float(height)};
    }
}
