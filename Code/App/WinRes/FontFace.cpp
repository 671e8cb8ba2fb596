#include "App/WinRes/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cctype>
#include <map>
#include <string>

#include "App/WinRes/ImageReader.h"
#include "Base/Log.h"

namespace {

FT_Library gLibrary = nullptr;

FT_Library Library() {
    if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0) {
        gLibrary = nullptr;
        gLogWinRes.Print(kLogError, "The font library could not be started");
    }
    return gLibrary;
}

std::string FoldName(const char* name) {
    std::string out;
    for (const char* p = name ? name : ""; *p; ++p) out += char(std::tolower(static_cast<unsigned char>(*p)));
    return out;
}

std::map<std::string, std::string>& FontTable() {
    static auto* sTable = new std::map<std::string, std::string>();
    return *sTable;
}

std::string& DefaultFontFile() {
    static auto* sDefault = new std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return *sDefault;
}

}  // namespace

FontFace::~FontFace() {
    if (mFace) FT_Done_Face(static_cast<FT_Face>(mFace));
}

bool FontFace::Open(const String& systemPath) {
    if (mFace) {
        FT_Done_Face(static_cast<FT_Face>(mFace));
        mFace = nullptr;
    }
    FT_Library library = Library();
    if (!library) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, systemPath.CStr(), 0, &face) != 0 || !face) {
        gLogWinRes.Print(kLogError, "Font file '%s' could not be opened", systemPath.CStr());
        return false;
    }
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        gLogWinRes.Print(kLogError, "Font file '%s' holds no scalable face", systemPath.CStr());
        return false;
    }
    mFace = face;
    mFamily = String(face->family_name ? face->family_name : "");
    mCharHeight = 0;
    return true;
}

bool FontFace::SetCharHeight(int32 pixelHeight) {
    if (!mFace || pixelHeight < 1 || pixelHeight > 1024) return false;
    if (FT_Set_Pixel_Sizes(static_cast<FT_Face>(mFace), 0, FT_UInt(pixelHeight)) != 0) return false;
    mCharHeight = pixelHeight;
    return true;
}

bool FontFace::RenderGlyph(uint32 codePoint, GlyphBitmap& out) {
    out = GlyphBitmap();
    if (!mFace || !mCharHeight) return false;
    FT_Face face = static_cast<FT_Face>(mFace);
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
    if (mWeight > 550 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        const FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
        FT_Outline_Embolden(&face->glyph->outline, strength);
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows && bitmap.width) return false;
    out.mWidth = int32(bitmap.width);
    out.mHeight = int32(bitmap.rows);
    out.mLeft = face->glyph->bitmap_left;
    out.mTop = face->glyph->bitmap_top;
    out.mAdvance = int32(face->glyph->advance.x >> 6);
    out.mCoverage.Resize(size_t(out.mWidth) * size_t(out.mHeight));
    for (int32 y = 0; y < out.mHeight; ++y) {
        const unsigned char* row = bitmap.buffer + (bitmap.pitch >= 0 ? y * bitmap.pitch : (out.mHeight - 1 - y) * -bitmap.pitch);
        for (int32 x = 0; x < out.mWidth; ++x) out.mCoverage[size_t(y) * size_t(out.mWidth) + size_t(x)] = row[x];
    }
    return true;
}

void FontFace::RegisterFontFile(const char* faceName, const String& systemPath) {
    if (!faceName || !faceName[0]) return;
    FontTable()[FoldName(faceName)] = systemPath.CStr();
}

String FontFace::FindFontFile(const char* faceName) {
    auto it = FontTable().find(FoldName(faceName));
    if (it != FontTable().end()) return String(it->second.c_str());
    return String(DefaultFontFile().c_str());
}

void FontFace::SetDefaultFontFile(const String& systemPath) { DefaultFontFile() = systemPath.CStr(); }
