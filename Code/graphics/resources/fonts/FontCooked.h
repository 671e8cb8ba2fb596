#pragma once
// The cooked form of a font. The header holds the stored language list and
// the FontData record; the data stream holds, per language, its glyph
// rectangles (16 bytes each), metrics (28 bytes) and reserved records (16
// bytes), each block aligned to 32 and left out when empty, then its codes
// (2 bytes, aligned to 16), and after the last language the kerning table
// (2 bytes per entry, aligned to 16). Block lengths come from the header's
// counts. Both are outside input when read: every count is checked against
// the bytes left before anything is sized, a metrics count must equal the
// glyph count, a kerning count is 0 or 58 x 58, and a damaged header is
// logged and refused (the resource system then rebuilds the font).
#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "graphics/resources/fonts/GlyphAtlas.h"
#include "resources/ResourceRef.h"

class Archive;
class ObjectType;
class ResourceBase;

// Loads a resource that is read from its source by cooking it in memory: its
// own WriteCacheHeaders builds the header and body for platform 0, the header
// is read back through SerializeCacheHeader, the body becomes pendingBody and
// FinishCacheLoad takes it as a cached load would. False when any step fails.
bool LoadThroughOwnCook(ResourceBase& resource, Array<uint8>& pendingBody);

struct FontData {
    uint32 mSize = 0;
    bool mBold = false;
    bool mItalic = false;
    bool mOnlyJP = false;
    bool mDropShadow = false;
    bool mAntialiased = false;
    bool mGenerateDebugCharacters = false;
    Array<String> mLanguageFiles;
    Array<String> mFacePaths;  // per language
    Array<uint32> mGlyphCounts;
    Array<uint32> mMetricsCounts;
    Array<uint32> mReservedCounts;
    Array<uint32> mFallbacks;  // kNoGlyph: no glyph
    TypeRes mGlyphMaterial;
    TypeRes mShadowMaterial;
    TypeRes mGlyphTexture;
    TypeRes mShadowTexture;
    uint32 mShadowSize = 0;
    float mShadowRadius = 0.0f;
    Color mShadowColor;
    uint32 mKerningCount = 0;
};

// A 16-byte record of the reserved table (kept for its place in the format).
struct FontReservedRecord {
    uint8 mBytes[16] = {};
};

// The per-language tables and the kerning table.
struct FontTables {
    Array<Array<GlyphRect>> mRects;
    Array<Array<GlyphMetrics>> mMetrics;
    Array<Array<FontReservedRecord>> mReserved;
    Array<Array<uint16>> mCodes;
    Array<int16> mKerning;
};

// Writes or reads the language list and FontData. Loading refuses (false,
// the archive failed, a "damaged" message naming owner) counts larger than
// the bytes left, per-language tables of another length than the language
// list, a metrics count other than the glyph count and a kerning count other
// than 0 or 3364. Material and texture references are read with their
// required types (null when a type is not registered).
bool SerializeFontHeader(Archive& archive, Array<Symbol>& languages, FontData& data, const ObjectType* owner);

// The data stream of tables as the header's counts describe them.
void WriteFontTables(const FontData& data, const FontTables& tables, Array<uint8>& out);
// Reads the data stream; false (tables left empty, a message naming owner)
// when the bytes are fewer than the counts need.
bool ReadFontTables(const uint8* bytes, size_t size, const FontData& data, FontTables& tables,
                    const ObjectType* owner);
