#pragma once
// A scalable font face opened through FreeType, sized to a character height
// in pixels, that rasterises single glyphs into 8-bit coverage bitmaps.
// Font files are found by face name through a table of known faces; a face
// that is not in the table falls back to the default font file.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Types.h"

struct GlyphBitmap {
    int32 mWidth = 0;
    int32 mHeight = 0;
    int32 mLeft = 0;     // pen position to the bitmap's left edge
    int32 mTop = 0;      // baseline to the bitmap's top edge (up is positive)
    int32 mAdvance = 0;  // pen advance in whole pixels
    Array<uint8> mCoverage;  // mWidth * mHeight, rows top to bottom
};

class FontFace {
public:
    FontFace() = default;
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Opens a font file (system path). False (logged) when it cannot be read
    // or is not a font.
    bool Open(const String& systemPath);
    // Sizes the face so that its em is pixelHeight pixels (1 to 1024).
    bool SetCharHeight(int32 pixelHeight);
    // Weight 100..900; above 550 glyphs are emboldened.
    void SetWeight(int32 weight) { mWeight = weight; }
    bool IsOpen() const { return mFace != nullptr; }
    int32 GetCharHeight() const { return mCharHeight; }
    const String& GetFamilyName() const { return mFamily; }
    // Renders the glyph of a code point; false when the face has no glyph
    // for it or rendering failed.
    bool RenderGlyph(uint32 codePoint, GlyphBitmap& out);

    // Face name to font file (system path) table; a later entry of the same
    // name replaces the earlier one. Names match case-insensitively.
    static void RegisterFontFile(const char* faceName, const String& systemPath);
    // The file of a face, or the default file when the face is unknown.
    static String FindFontFile(const char* faceName);
    // The fallback font file ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").
    static void SetDefaultFontFile(const String& systemPath);

private:
    void* mFace = nullptr;  // FT_Face
    int32 mCharHeight = 0;
    int32 mWeight = 400;
    String mFamily;
};
