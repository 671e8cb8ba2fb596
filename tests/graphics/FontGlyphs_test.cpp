#include "graphics/resources/fonts/GlyphAtlas.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "graphics/resources/fonts/FontRules.h"

namespace fontglyphtest {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

bool HaveSystemFace(const char* path) { return std::ifstream(path).good(); }

std::vector<uint16> Collect(const std::vector<std::string>& texts, bool extended, bool debug) {
    CharacterCodeCollector collector;
    for (const std::string& text : texts) collector.AddText(text.data(), uint32(text.size()), extended);
    Array<uint16> codes;
    collector.Finish(debug, codes);
    return std::vector<uint16>(codes.begin(), codes.end());
}

// ---- character codes -------------------------------------------------------

TEST(FontCharacterCodes, ListsFollowTheExtendedAndDebugSwitches) {
    std::vector<uint16> debugAll;
    for (uint16 c = 32; c < 128; ++c) debugAll.push_back(c);
    struct Case {
        std::vector<std::string> texts;
        bool extended;
        bool debug;
        std::vector<uint16> expected;
    };
    const Case cases[] = {
        {{"Hello"}, false, false, {42, 72, 101, 108, 111}},
        {{"Hello", "Hello*"}, false, false, {42, 72, 101, 108, 111}},  // "*" once
        {{"Hello"}, false, true, debugAll},
        {{"Hello"}, true, true, debugAll},
        {{"caf\xc3\xa9"}, true, false, {42, 97, 99, 102, 233}},
        {{"caf\xc3\xa9"}, false, false, {42, 97, 99, 102}},
        // A code met once stays out of a plain list through later texts.
        {{"\xc3\xa9", "\xc3\xa9"}, false, false, {42}},
        // Four-byte characters: the low 16 bits of the code point.
        {{"\xf0\x9f\x98\x80"}, true, false, {42, 0xF600}},
        // Cut and stray sequence bytes stand for themselves.
        {{"a\xc3"}, true, false, {42, 97, 0xC3}},
        {{"\x80"}, true, false, {42, 0x80}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Collect(c.texts, c.extended, c.debug), c.expected) << c.texts[0] << " " << c.extended << c.debug;
}

// ---- synthetic font names --------------------------------------------------

TEST(FontSyntheticNames, SizeAndStylesComeFromTheName) {
    struct Case {
        const char* name;
        const char* face;
        uint32 size;
        bool bold, italic, onlyJP, antialiased;
    };
    const Case cases[] = {
        {"Serif_24_b_hjp", "Serif", 24, true, false, true, true},
        {"Serif_12", "Serif", 12, false, false, false, false},
        {"Serif_13_i", "Serif", 13, false, true, false, true},
        {"Serif__30__b", "Serif", 30, true, false, false, true},  // empty pieces dropped
        {"Serif_x_b", "Serif", 0, true, false, false, false},     // no digits: 0
        {"Serif_24_B_bold", "Serif", 24, false, false, false, true},  // pieces compared exactly
        {"Serif", "Serif", 17, false, false, false, true},        // the size is kept
    };
    for (const Case& c : cases) {
        SyntheticFontStyle style;
        style.mSize = 17;
        style.mBold = style.mItalic = style.mOnlyJP = true;
        ParseSyntheticFontName(String(c.name), style);
        EXPECT_STREQ(style.mFaceName.CStr(), c.face) << c.name;
        EXPECT_EQ(style.mSize, c.size) << c.name;
        EXPECT_EQ(style.mBold, c.bold) << c.name;
        EXPECT_EQ(style.mItalic, c.italic) << c.name;
        EXPECT_EQ(style.mOnlyJP, c.onlyJP) << c.name;
        EXPECT_EQ(style.mAntialiased, c.antialiased) << c.name;
    }
}

// ---- glyph and kerning look-ups --------------------------------------------

TEST(FontLookups, FindGlyphAnswersThePositionOrTheFallback) {
    const uint16 codes[] = {32, 42, 65, 66, 233};
    EXPECT_EQ(FindGlyphIndex(codes, 5, 65, 1), 2u);
    EXPECT_EQ(FindGlyphIndex(codes, 5, 233, 1), 4u);
    EXPECT_EQ(FindGlyphIndex(codes, 5, 67, 1), 1u);    // absent: the "*" position
    EXPECT_EQ(FindGlyphIndex(codes, 5, 999, 1), 1u);   // past the end
    EXPECT_EQ(FindGlyphIndex(codes, 0, 65, kNoGlyph), kNoGlyph);
}

TEST(FontLookups, KerningReadsTheTableOnlyForLettersAToZ) {
    std::vector<int16> table(kKerningEntries, 0);
    table[('V' - 65) * 58 + ('A' - 65)] = -2 * 64 - 10;  // 26.6: shifted arithmetically
    table[('z' - 65) * 58 + ('z' - 65)] = 3 * 64;
    EXPECT_EQ(GetKerningFromTable(table.data(), kKerningEntries, 'A', 'V'), -3.0f);
    EXPECT_EQ(GetKerningFromTable(table.data(), kKerningEntries, 'V', 'A'), 0.0f);
    EXPECT_EQ(GetKerningFromTable(table.data(), kKerningEntries, 'z', 'z'), 3.0f);
    EXPECT_EQ(GetKerningFromTable(table.data(), kKerningEntries, '@', 'V'), 0.0f);
    EXPECT_EQ(GetKerningFromTable(table.data(), kKerningEntries, 'A', '{'), 0.0f);
    EXPECT_EQ(GetKerningFromTable(nullptr, 0, 'A', 'V'), 0.0f);
    EXPECT_EQ(GetKerningFromTable(table.data(), 10, 'A', 'V'), 0.0f);  // a short table is not read
}

// ---- packing -----------------------------------------------------------------

Array<Bitmap> MakeGlyphImages(uint32 count, int32 width, int32 height) {
    Array<Bitmap> images;
    images.Resize(count);
    for (Bitmap& image : images) image.Allocate(BITMAP_BGRA8, width, height);
    return images;
}

TEST(FontGlyphPacking, AtlasSizesGrowUntilWideEnough) {
    struct Case {
        uint32 count;
        int32 width, height;
        int32 atlasWidth, atlasHeight;
    };
    const Case cases[] = {
        {100, 20, 30, 1024, 128},
        {1, 10, 10, 128, 16},
        {0, 0, 0, 128, 2},
        {1, 4000, 10, 4096, 16},  // the widest atlas
    };
    for (const Case& c : cases) {
        Array<Bitmap> images = MakeGlyphImages(c.count, c.width, c.height);
        Array<int32> positions;
        int32 width = 0, height = 0;
        String error;
        ASSERT_TRUE(PackGlyphImages(images, positions, width, height, error)) << error.CStr();
        EXPECT_EQ(width, c.atlasWidth) << c.count << " of " << c.width << "x" << c.height;
        EXPECT_EQ(height, c.atlasHeight) << c.count << " of " << c.width << "x" << c.height;
        for (uint32 i = 0; i < c.count; ++i) {
            EXPECT_LE(positions[i * 2] + c.width, width);
            EXPECT_LE(positions[i * 2 + 1] + c.height, height);
        }
    }
}

TEST(FontGlyphPacking, GlyphsOutsideTheLargestAtlasFailTheLanguage) {
    Array<int32> positions;
    int32 width = 0, height = 0;
    String error;
    Array<Bitmap> wide = MakeGlyphImages(1, 4096, 4);
    EXPECT_FALSE(PackGlyphImages(wide, positions, width, height, error));
    EXPECT_NE(std::string(error.CStr()).find("wide"), std::string::npos) << error.CStr();
    Array<Bitmap> tall = MakeGlyphImages(1, 1, 5000);
    error = String();
    EXPECT_FALSE(PackGlyphImages(tall, positions, width, height, error));
    EXPECT_NE(std::string(error.CStr()).find("tall"), std::string::npos) << error.CStr();
}

TEST(FontGlyphPacking, TheAtlasHoldsEveryImageAtItsRectangle) {
    Array<Bitmap> images = MakeGlyphImages(3, 5, 7);
    images[2].Allocate(BITMAP_BGRA8, 4, 9);  // taller: placed first
    for (uint32 i = 0; i < 3; ++i)
        for (uint32& pixel : images[i].mPixels8) pixel = PackBgra(255, 255, 255, uint8(10 + i));
    Array<int32> positions;
    int32 width = 0, height = 0;
    String error;
    ASSERT_TRUE(PackGlyphImages(images, positions, width, height, error));
    EXPECT_EQ(positions[4], 0);  // the tallest at the row's start
    EXPECT_EQ(positions[5], 0);
    EXPECT_EQ(positions[0], 4 + 3);  // then a gap of 3
    EXPECT_EQ(positions[2], 4 + 3 + 5 + 3);
    Bitmap atlas;
    Array<GlyphRect> rects;
    BuildGlyphAtlas(images, positions, width, height, atlas, rects);
    ASSERT_EQ(atlas.GetWidth(), 128);
    ASSERT_EQ(atlas.GetHeight(), 16);
    EXPECT_EQ(atlas.mPixels8[0], PackBgra(255, 255, 255, 12));
    EXPECT_EQ(atlas.mPixels8[4], PackBgra(255, 255, 255, 0));  // the gap stays transparent white
    EXPECT_EQ(atlas.mPixels8[7 + 6 * 128], PackBgra(255, 255, 255, 10));
    EXPECT_EQ(atlas.mPixels8[7 + 7 * 128], PackBgra(255, 255, 255, 0));
    EXPECT_FLOAT_EQ(rects[0].mLeft, 6.5f / 128.0f);
    EXPECT_FLOAT_EQ(rects[0].mTop, -0.5f / 16.0f);
    EXPECT_FLOAT_EQ(rects[0].mRight, 12.5f / 128.0f);
    EXPECT_FLOAT_EQ(rects[0].mBottom, 7.5f / 16.0f);
}

// ---- rasterising ------------------------------------------------------------

uint64 AlphaSum(const Bitmap& image) {
    uint64 sum = 0;
    for (uint32 pixel : image.mPixels8) sum += pixel >> 24;
    return sum;
}

RasterisedGlyphs Rasterise(const char* face, const std::vector<uint16>& codes, GlyphRasterSettings settings) {
    RasterisedGlyphs out;
    EXPECT_TRUE(RasteriseGlyphs(String(face), codes.data(), uint32(codes.size()), settings, out));
    return out;
}

TEST(FontRasterising, GlyphsCarryTheFacesCoverage) {
    if (!HaveSystemFace(kDejaVuSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    GlyphRasterSettings settings;
    settings.mPixelSize = 24;
    RasterisedGlyphs glyphs = Rasterise(kDejaVuSans, {32, 'A', 'g', 0xFFFF}, settings);
    ASSERT_EQ(glyphs.mImages.Size(), 4u);
    const Bitmap& a = glyphs.mImages[1];
    EXPECT_EQ(uint32(a.GetHeight()), glyphs.mCellHeight);
    EXPECT_TRUE(glyphs.mImages[3].IsEmpty());  // a code the face lacks
    EXPECT_GT(glyphs.mMetrics[1].mAdvance, 10.0f);
    EXPECT_GT(glyphs.mMetrics[1].mBaseline, 0.5f);
    EXPECT_EQ(glyphs.mMetrics[0].mLeftOffset, 0.0f);  // the space: no outline width

    // The same coverage as a direct FreeType render of 'A'.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kDejaVuSans, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 24);
    ASSERT_EQ(FT_Load_Char(face, 'A', FT_LOAD_RENDER), 0);
    uint64 direct = 0;
    for (uint32 r = 0; r < face->glyph->bitmap.rows; ++r)
        for (uint32 c = 0; c < face->glyph->bitmap.width; ++c)
            direct += face->glyph->bitmap.buffer[r * uint32(face->glyph->bitmap.pitch) + c];
    EXPECT_EQ(uint32(a.GetWidth()), face->glyph->bitmap.width);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_EQ(AlphaSum(a), direct);

    // Kerning: DejaVu Sans pulls A and V together; the mono face has none.
    EXPECT_LT(GetKerningFromTable(glyphs.mKerning.Data(), uint32(glyphs.mKerning.Size()), 'A', 'V'), 0.0f);
    RasterisedGlyphs mono = Rasterise(kDejaVuSansMono, {'A', 'V'}, settings);
    EXPECT_TRUE(mono.mKerning.IsEmpty());
    for (uint16 left = 60; left < 128; ++left)
        for (uint16 right = 60; right < 128; ++right)
            ASSERT_EQ(GetKerningFromTable(mono.mKerning.Data(), uint32(mono.mKerning.Size()), left, right), 0.0f);
}

TEST(FontRasterising, AntialiasingOffGivesOnlyOpaqueOrClearPixels) {
    if (!HaveSystemFace(kDejaVuSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    for (bool antialiased : {false, true}) {
        GlyphRasterSettings settings;
        settings.mPixelSize = 12;
        settings.mAntialiased = antialiased;
        RasterisedGlyphs glyphs = Rasterise(kDejaVuSans, {'A', 'g', 'W'}, settings);
        bool between = false, opaque = false;
        for (const Bitmap& image : glyphs.mImages)
            for (uint32 pixel : image.mPixels8) {
                uint32 alpha = pixel >> 24;
                between |= alpha != 0 && alpha != 255;
                opaque |= alpha == 255;
            }
        EXPECT_EQ(between, antialiased) << antialiased;
        EXPECT_TRUE(opaque) << antialiased;
    }
}

TEST(FontRasterising, BoldAndItalicChangeTheOutline) {
    if (!HaveSystemFace(kDejaVuSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    GlyphRasterSettings plain;
    plain.mPixelSize = 24;
    GlyphRasterSettings bold = plain;
    bold.mBold = true;
    GlyphRasterSettings italic = plain;
    italic.mItalic = true;
    RasterisedGlyphs p = Rasterise(kDejaVuSans, {'l'}, plain);
    RasterisedGlyphs b = Rasterise(kDejaVuSans, {'l'}, bold);
    RasterisedGlyphs i = Rasterise(kDejaVuSans, {'l'}, italic);
    EXPECT_GT(AlphaSum(b.mImages[0]), AlphaSum(p.mImages[0]));
    // A slanted upright stroke is wider than the stroke.
    EXPECT_GT(i.mImages[0].GetWidth(), p.mImages[0].GetWidth() + 2);
}

TEST(FontRasterising, AMissingFaceProducesNothing) {
    RasterisedGlyphs out;
    const uint16 code = 'A';
    EXPECT_FALSE(RasteriseGlyphs(String("/nonexistent/face.ttf"), &code, 1, GlyphRasterSettings(), out));
    EXPECT_TRUE(out.mImages.IsEmpty());
}

}  // namespace fontglyphtest
