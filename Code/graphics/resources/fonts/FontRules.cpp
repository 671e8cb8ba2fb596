#include "graphics/resources/fonts/FontRules.h"

#include <algorithm>
#include <cstring>

#include "graphics/resources/fonts/GlyphAtlas.h"

namespace {

constexpr uint32 kCodeFlagCount = 65536;
constexpr uint16 kFallbackCode = 42;  // "*"

// One UTF-8 sequence at text[at]: its code point and length (a lone or
// cut sequence byte counts as one character of its own value).
uint32 DecodeFontUtf8(const uint8* text, uint32 length, uint32 at, uint32& size) {
    const uint8 lead = text[at];
    const uint32 need = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    size = 1;
    if (need == 0 || at + need >= length) return lead;
    uint32 code = lead & (0x3Fu >> need);
    for (uint32 i = 1; i <= need; ++i) {
        if ((text[at + i] & 0xC0) != 0x80) return lead;
        code = (code << 6) | (text[at + i] & 0x3Fu);
    }
    size = need + 1;
    return code;
}

}  // namespace

CharacterCodeCollector::CharacterCodeCollector() {
    mSeen.Resize(kCodeFlagCount);
    std::fill(mSeen.begin(), mSeen.end(), uint8(0));
}

void CharacterCodeCollector::AddText(const char* text, uint32 length, bool extended) {
    const uint8* bytes = reinterpret_cast<const uint8*>(text);
    for (uint32 at = 0; at < length;) {
        uint32 size = 1;
        uint16 code = uint16(DecodeFontUtf8(bytes, length, at, size));
        at += size;
        if (mSeen[code]) continue;
        mSeen[code] = 1;
        if (code < 128 || extended) mCodes.PushBack(code);
    }
}

void CharacterCodeCollector::Finish(bool debug, Array<uint16>& out) {
    if (debug) {
        for (uint16 code = 32; code < 128; ++code) {
            if (mSeen[code]) continue;
            mSeen[code] = 1;
            mCodes.PushBack(code);
        }
    } else if (!mSeen[kFallbackCode]) {
        mSeen[kFallbackCode] = 1;
        mCodes.PushBack(kFallbackCode);
    }
    std::sort(mCodes.begin(), mCodes.end());
    out = mCodes;
}

void ParseSyntheticFontName(const String& name, SyntheticFontStyle& style) {
    style.mBold = false;
    style.mItalic = false;
    style.mOnlyJP = false;
    Array<String> pieces;
    const char* text = name.CStr();
    const char* end = text + name.Length();
    for (const char* at = text; at < end;) {
        const char* stop = static_cast<const char*>(std::memchr(at, '_', size_t(end - at)));
        if (!stop) stop = end;
        if (stop > at) pieces.PushBack(String(at, stop));
        at = stop + 1;
    }
    style.mFaceName = pieces.IsEmpty() ? String() : pieces[0];
    if (pieces.Size() >= 2) {
        uint32 size = 0;
        for (const char* digit = pieces[1].CStr(); *digit >= '0' && *digit <= '9'; ++digit)
            size = size * 10 + uint32(*digit - '0');
        style.mSize = size;
        for (size_t i = 2; i < pieces.Size(); ++i) {
            if (pieces[i] == "b") style.mBold = true;
            else if (pieces[i] == "i") style.mItalic = true;
            else if (pieces[i] == "hjp") style.mOnlyJP = true;
        }
    }
    style.mAntialiased = style.mSize > 12;
}

float GetKerningFromTable(const int16* table, uint32 entries, uint16 left, uint16 right) {
    if (entries != kKerningEntries || !table) return 0.0f;
    const uint32 last = kKerningFirstCode + kKerningSide - 1;
    if (left < kKerningFirstCode || left > last || right < kKerningFirstCode || right > last) return 0.0f;
    return float(table[(right - kKerningFirstCode) * kKerningSide + (left - kKerningFirstCode)] >> 6);
}
