#include "graphics/resources/fonts/GlyphAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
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

// Loads, styles and renders the glyph of a code: false for a code the face
// lacks or a glyph that does not load.
bool RenderStyledGlyph(FT_Face face, uint16 code, const GlyphRasterSettings& settings, FT_Render_Mode mode) {
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
    ApplyGlyphStyle(face->glyph, settings);
    return FT_Render_Glyph(face->glyph, mode) == 0;
}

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

    // Measuring pass: the face's extent over the codes (26.6 fixed point).
    float ascent = 0.0f, descent = 0.0f;
    for (uint32 k = 0; k < count; ++k) {
        if (!RenderStyledGlyph(face, codes[k], settings, FT_RENDER_MODE_NORMAL)) continue;
        FT_Glyph glyph = nullptr;
        if (FT_Get_Glyph(face->glyph, &glyph) != 0) continue;
        FT_BBox box;
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_UNSCALED, &box);
        FT_Done_Glyph(glyph);
        ascent = std::max({ascent, float(box.yMax), float(face->glyph->metrics.horiBearingY)});
        descent = std::min(descent, float(box.yMin));
    }
    const uint32 cellHeight = (uint32(ascent - descent) >> 6) + 1;
    const float baseline = ascent != 0.0f ? 1.0f - std::fabs(descent) / std::fabs(ascent) : 0.0f;
    out.mCellHeight = cellHeight;

    // Rendering pass.
    const FT_Render_Mode mode = settings.mAntialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    for (uint32 k = 0; k < count; ++k) {
        if (!RenderStyledGlyph(face, codes[k], settings, mode)) continue;
        FT_GlyphSlot slot = face->glyph;
        FT_Bitmap converted;
        FT_Bitmap_Init(&converted);
        const FT_Bitmap* coverage = &slot->bitmap;
        const bool mono = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        if (mono) {
            if (FT_Bitmap_Convert(library, &slot->bitmap, &converted, 1) != 0) {
                FT_Bitmap_Done(library, &converted);
                continue;
            }
            coverage = &converted;
        }
        const int32 bitmapWidth = int32(coverage->width);
        const int32 bitmapRows = int32(coverage->rows);
        const int32 pitch = std::abs(coverage->pitch);
        int64 top = (int64(ascent) - int64(slot->metrics.horiBearingY)) >> 6;
        if (top < 0 || top > int64(cellHeight)) top = 0;
        Bitmap& image = out.mImages[k];
        image.Allocate(BITMAP_BGRA8, std::max(bitmapWidth, 1), int32(cellHeight));
        for (int32 r = 0; r < bitmapRows && top + r < int64(cellHeight); ++r) {
            const uint8* row = coverage->buffer + size_t(r) * size_t(pitch);
            uint32* target = image.mPixels8.Data() + size_t(top + r) * size_t(image.GetWidth());
            for (int32 c = 0; c < bitmapWidth; ++c) {
                uint8 alpha = mono ? (row[c] ? 255 : 0) : row[c];
                target[c] = PackBgra(255, 255, 255, alpha);
            }
        }
        FT_Bitmap_Done(library, &converted);

        GlyphMetrics& metrics = out.mMetrics[k];
        const float imageWidth = float(image.GetWidth());
        const float widthScale = float(bitmapWidth) / imageWidth;
        // A glyph without outline width (the space) has no bearing to scale.
        metrics.mLeftOffset = slot->metrics.width != 0
                                  ? -(float(slot->metrics.horiBearingX) / float(slot->metrics.width)) * widthScale
                                  : 0.0f;
        metrics.mBaseline = baseline;
        metrics.mWidthScale = widthScale;
        metrics.mHeightScale = float(cellHeight) / float(image.GetHeight());
        metrics.mXOffset = 0.0f;
        metrics.mAdvance = float(slot->advance.x >> 6);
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
