#pragma once
// The rules fonts share: which characters a language needs, the settings a
// synthetic font reads from its name, and the run-time glyph and kerning
// look-ups over a language's tables.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Types.h"

// A glyph index meaning "no glyph" (the fallback of a language without codes).
constexpr uint32 kNoGlyph = 0xFFFFFFFFu;

// Collects the character codes of texts (UTF-8) into a sorted list: every
// code point, taken as its low 16 bits, once; codes from 128 on only when
// extended. With debug the codes 32 to 127 are added, otherwise "*" (42)
// when missing. One collector builds one list: a code met once is never
// taken again, so a code left out of a plain list stays out through later
// texts.
class CharacterCodeCollector {
public:
    CharacterCodeCollector();
    void AddText(const char* text, uint32 length, bool extended);
    // The sorted list; the collector is left finished.
    void Finish(bool debug, Array<uint16>& out);

private:
    Array<uint8> mSeen;
    Array<uint16> mCodes;
};

// The settings a synthetic font takes from its file name without extension,
// split at "_" (empty pieces dropped): piece 0 the face name, piece 1 the
// pixel size (leading digits; 0 without), further pieces "b" bold, "i"
// italic, "hjp" Japanese only. The styles are cleared first; a name of one
// piece keeps the size. Antialiased when the size is above 12.
struct SyntheticFontStyle {
    String mFaceName;
    uint32 mSize = 10;
    bool mBold = false;
    bool mItalic = false;
    bool mOnlyJP = false;
    bool mAntialiased = true;
};
void ParseSyntheticFontName(const String& name, SyntheticFontStyle& style);

// The position of code in the ascending codes, or fallback when it is not
// there (bisection for the first code not less than it; inline, as the text
// renderer asks once per character).
inline uint32 FindGlyphIndex(const uint16* codes, uint32 count, uint16 code, uint32 fallback) {
    if (count == 0) return fallback;
    // Halving without a branch on the comparison (the codes asked for follow
    // the text, so a branch would be mispredicted half the time).
    const uint16* base = codes;
    for (uint32 left = count; left > 1;) {
        const uint32 half = left / 2;
        base = base[half] < code ? base + half : base;
        left -= half;
    }
    const uint32 at = uint32(base - codes) + (*base < code ? 1u : 0u);
    return at < count && codes[at] == code ? at : fallback;
}
// Pixels of kerning between two codes from a 26.6 table of 58 x 58 entries
// ('A'..'z'); 0 for an empty table or codes outside 'A'..'z'.
float GetKerningFromTable(const int16* table, uint32 entries, uint16 left, uint16 right);
