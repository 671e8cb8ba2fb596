#pragma once
// CharacterCodesCache ("/NE/Types/GraphicsRes/CharacterCodesCache"): the
// characters every language's texts use, collected once per content-cache
// build from the localisation's source files ("*.loc" under the "Language/"
// folders) and kept as four ascending lists per language: plain (codes below
// 128), extended (every code), and the same two with the debug characters 32
// to 127 added. Fonts copy the list their settings ask for.
//
// Cooked form. Header: the language list (count, then each suffix), then the
// CharacterCodesHeader (language count; the four per-language count arrays,
// each a count and the values; the projects; the language files read).
// Body: per language its four lists, each aligned to 16 bytes (an empty list
// adds no padding), 2 bytes per
// code. Both are outside input when read: counts are bounded by the bytes
// left and by the code space, and a damaged entry is logged and refused (the
// loader then builds it again).
//
// The build also writes "/Temp/LocCache.lch" (a UTF-8 byte-order mark and
// property text of the lists), which every font lists among its sources, so
// that a change of the character sets rebuilds the fonts. The file is
// replaced as a whole and only when its text changes.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "types/ResourceBase.h"

class Archive;
struct LocRow;

// The header record of the cooked cache.
struct CharacterCodesHeader {
    uint32 mNumLanguages = 0;
    Array<uint32> mNumGlyphs;
    Array<uint32> mNumGlyphsExt;
    Array<uint32> mNumGlyphsDg;
    Array<uint32> mNumGlyphsDgExt;
    Array<String> mSpecificProjects;
    Array<String> mLangFileNames;

    // Property form (the ".lch" text).
    void Serialize(Archive& archive);
};

// The loaded language files of one build: per file its rows, read for the
// language list languages (in that order).
struct LocFileSet {
    Array<Symbol> mLanguages;
    Array<Array<LocRow>> mFiles;
    int32 mEnglishIndex = -1;
};
// Loads the files (system paths) for the languages.
void LoadLocFileSet(const Array<String>& paths, const Array<Symbol>& languages, LocFileSet& out);
// One list (ascending): every character of every entry's text in the
// language (the "_en" text where the language has none), taken once; codes
// from 128 on only when extended. With debug the codes 32 to 127 are added,
// otherwise "*" when missing. count = its length.
void BuildCharacterCodes(Array<uint16>& out, uint32& count, bool extended, bool debug, uint32 language,
                         const LocFileSet& files);

// Writes or reads the cooked header (language list and header record).
// Loading refuses, with a "damaged" log line naming owner, counts larger
// than the bytes left or the code space and count arrays that do not match
// the language count.
bool SerializeCharacterCodesHeader(Archive& archive, Array<Symbol>& languages, CharacterCodesHeader& header,
                                   const char* owner);
// The body bytes of the four tables (normal, extended, debug, debug-extended:
// [list][language]) as the header counts describe them.
void WriteCharacterCodesBody(const CharacterCodesHeader& header, const Array<Array<uint16>> (&tables)[4],
                             Array<uint8>& out);
// Reads the body; false (tables left empty, a log line naming owner) when
// the bytes are fewer than the counts need.
bool ReadCharacterCodesBody(const uint8* bytes, size_t size, const CharacterCodesHeader& header,
                            Array<Array<uint16>> (&tables)[4], const char* owner);

class CharacterCodesCache : public ResourceBase {
    NS_DECLARE_CLASS(CharacterCodesCache, ResourceBase)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + 15;  // 17
    // The table kinds.
    enum : uint32 { kNormal = 0, kExtended = 1, kDebug = 2, kDebugExtended = 3, kKindCount = 4 };

    CharacterCodesCache();
    ~CharacterCodesCache() override;

    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // ".lch"
    uint32 GetDataMemorySize(int32 category) const override;
    bool IsCached() const override;  // true
    uint32 GetVersion() const override;  // 17
    // The language files, as engine paths.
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
    // The cache is made from the language files its property text names.
    bool CooksFromTypeText() const override { return true; }
    const Array<uint8>& GetCookedCacheBody(uint32) const override { return mCookedBody; }

    // The stored list of a language: normal, extended (extended only),
    // debug (debug only) or debug-extended (both). Empty for a language the
    // cache does not hold.
    void GetCharacterCodes(Array<uint16>& out, Symbol language, bool debug, bool extended) const;

    // The language files of the given projects (all content folders when
    // empty) and the root's own, as system paths.
    static void CollectLanguageFiles(const Array<String>& projects, Array<String>& out);

    Array<String> mSpecificProjects;
    Array<Array<uint16>> mTables[kKindCount];  // [kind][language]
    Array<Symbol> mLanguages;
    CharacterCodesHeader mHeader;

private:
    void ClearTables();
    bool ReadBodyBytes(const uint8* bytes, size_t size);

    Array<uint8> mCookedBody;
    Array<uint8> mPendingBody;
};

// The engine path of the readable copy of the lists.
extern const char* const kLocCacheTextPath;  // "/Temp/LocCache.lch"
