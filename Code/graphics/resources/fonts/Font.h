#pragma once
// Font ("/NE/Types/GraphicsRes/Font") and SyntheticFont
// ("/NE/Types/GraphicsRes/SyntheticFont"): everything the text renderer
// needs to draw text in every language the game supports. The content-cache
// build (WriteCacheHeaders) rasterises, per language, the characters the
// language's texts use with that language's TrueType face, packs them into
// one glyph atlas written as "/Temp" + font path + "Glyph" + suffix +
// "_f.tga" (a FontTexture the texture cooker cooks), and keeps per glyph its
// texture rectangle and layout metrics, plus the face's kerning for "A" to
// "z". Glyph (and drop-shadow) materials are made from the font's templates
// under "/Temp" and name the "_en" textures. At run time only the cooked
// form is read (graphics/resources/fonts/FontCooked.h), and the glyph and
// kerning queries answer for the running language.
//
// A SyntheticFont takes its face, size and style from its own name:
// Serif_24_b_i_hjp is the face Serif (a TrueType file of a project's
// "Menus/Fonts" folder) at 24 pixels, bold, italic, Japanese only.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "graphics/resources/fonts/FontCooked.h"
#include "graphics/resources/fonts/FontRules.h"
#include "resources/ResourceRef.h"
#include "types/ResourceBase.h"

class Archive;
class CacheHandle;
class TTF;

// The drop shadow's filter settings.
struct DropShadowProps {
    uint32 mSize = 0;       // pixels the glyph coverage grows by
    float mRadius = 0.0f;   // blur radius, pixels
    int32 mXOffset = 0;
    int32 mYOffset = 0;
    Color mColor{0, 0, 0, 255};

    void Serialize(Archive& archive);
};

// What FindGlyph answers.
struct FontGlyph {
    int32 mLanguage = 0;
    uint32 mGlyph = kNoGlyph;
};

class Font : public ResourceBase {
    NS_DECLARE_CLASS(Font, ResourceBase)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + 199;  // 201

    Font();
    ~Font() override;

    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // none
    uint32 GetDataMemorySize(int32 category) const override;
    int32 GetLoadPriority() const override;  // 20
    bool IsCached() const override;          // true
    uint32 GetVersion() const override;      // 201
    // The TrueType files of every language, "/Temp/LocCache.lch" and the
    // font's own language files.
    bool GatherSourceFiles(Array<ScopedPath>& files) override;
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;
    // Builds in memory and reads the result as a cached entry is read (the
    // loader's way when no cache entry can be used); false when the build
    // fails.
    bool LoadFromSource() override;
    bool CooksAtLoad() const override { return true; }
    // A font is made from its property text (and the files it names).
    bool CooksFromTypeText() const override { return true; }
    const Array<uint8>& GetCookedCacheBody(uint32) const override { return mCookedBody; }

    // ---- run-time queries ----
    // The running language and the glyph of code in it: its position in the
    // language's codes, else the language's fallback (the glyph of "*";
    // kNoGlyph when the language has no glyphs).
    FontGlyph FindGlyph(uint16 code) const;
    // Pixels between two codes of "A".."z"; 0 otherwise or without kerning.
    float GetKerning(uint16 left, uint16 right) const;
    bool HasDropShadow() const { return mDropShadow; }
    void GetDropShadowOffset(int32& x, int32& y) const;
    // Glyph material, shadow material, glyph texture, shadow texture (those
    // of "_en").
    void GetRenderResources(TypeRes*& glyphMaterial, TypeRes*& shadowMaterial, TypeRes*& glyphTexture,
                            TypeRes*& shadowTexture);
    // The tables of a language (for the text renderer and tests).
    const Array<GlyphRect>& GetGlyphRects(uint32 language) const;
    const Array<GlyphMetrics>& GetGlyphMetrics(uint32 language) const;
    const Array<uint16>& GetCharacterCodes(uint32 language) const;
    int32 GetCurrentLanguage() const { return mCurrentLanguage; }
    const Array<Symbol>& GetLanguages() const { return mLanguages; }
    const FontData& GetFontData() const { return mFontData; }
    const Array<int16>& GetKerningTable() const { return mTables.mKerning; }

    // ---- the build ----
    // A synthetic font reads its face and style from its name; a plain font
    // keeps its properties.
    virtual void ResolveTTF();
    // Fills the code tables of the languages.
    void CollectCharacterCodes();
    // The texture type "/Temp" + font path + name + "_f.tga" (a FontTexture).
    ObjectType* CreateFontTexture(const String& name);
    ObjectType* CreateGlyphMaterial(ObjectType* texture);
    // Null when the template is missing or the type is not one of it.
    ObjectType* CreateShadowMaterial(ObjectType* texture);
    bool IsLanguageSkipped(uint32 language) const;
    bool GenerateLanguage(uint32 language, int32 face, ObjectType* glyphTexture, ObjectType* shadowTexture);

    // Properties.
    Array<String> mSpecificLanguageFiles;
    uint32 mSize = 10;
    DropShadowProps mDropShadowProps;
    bool mBold = false;
    bool mItalic = false;
    bool mOnlyJP = false;
    bool mDropShadow = false;
    bool mAntialiased = true;
    bool mGenerateDebugCharacters = true;
    bool mEnableExtendedCharacters = true;
    TypeRes mGlyphMaterialTemplate;
    TypeRes mDropShadowMaterialTemplate;
    TypeRes mCharacterCodesCache;
    TypeRes mTTF;

protected:
    TTF* GetTTF() const;

private:
    String GetFontPath() const;
    String GetFacePathOf(int32 face) const;
    void ClearTables();

    FontData mFontData;
    Array<Symbol> mLanguages;
    FontTables mTables;
    int32 mCurrentLanguage = 0;
    Array<uint8> mCookedBody;
    Array<uint8> mPendingBody;
};

class SyntheticFont : public Font {
    NS_DECLARE_CLASS(SyntheticFont, Font)
public:
    SyntheticFont();
    ~SyntheticFont() override;
    const char* const* GetSourceExtensions() const override;  // ".syn"
    void ResolveTTF() override;
};

// The drop shadow of a glyph atlas: the same layout, white, its alpha the
// atlas's grown by size pixels and blurred over radius pixels.
void MakeDropShadowAtlas(const Bitmap& atlas, uint32 size, float radius, Bitmap& out);
