#include "resources/LocFiles.h"

#include <algorithm>
#include <cstring>

#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "resources/cache/CacheMgr.h"

namespace {

constexpr uint16 kLocMark = 0xFEFF;
constexpr uint16 kLocSwappedMark = 0xFFFE;
constexpr uint16 kLocQuote = '"';
constexpr uint16 kLocLineFeed = '\n';
constexpr uint16 kLocReturn = '\r';
// Source files larger than this are not read.
constexpr uint64 kLocMaxFileBytes = 64ull << 20;

struct LocUnits {
    const uint16* mUnits;
    size_t mCount;
};

size_t FindLocUnit(const LocUnits& text, size_t from, uint16 unit) {
    for (size_t i = from; i < text.mCount; ++i)
        if (text.mUnits[i] == unit) return i;
    return text.mCount;
}

// The end of the record that starts at from: just after the line feed that
// directly follows another one (carriage returns ignored, line feeds inside
// double quotes not counted), or the end of the text.
size_t FindLocRecordEnd(const LocUnits& text, size_t from) {
    bool quoted = false;
    bool lineFeed = false;
    for (size_t i = from; i < text.mCount; ++i) {
        const uint16 unit = text.mUnits[i];
        if (unit == kLocReturn) continue;
        if (unit == kLocQuote) {
            quoted = !quoted;
            lineFeed = false;
        } else if (unit == kLocLineFeed && !quoted) {
            if (lineFeed) return i + 1;
            lineFeed = true;
        } else {
            lineFeed = false;
        }
    }
    return text.mCount;
}

bool IsLocTrailingSpace(uint16 unit) {
    return unit == ' ' || unit == '\t' || unit == '\v' || unit == '\f';
}

// The value of a field ("En=") inside [begin, end): found outside double
// quotes by a running comparison that restarts after a mismatch; empty
// when the record lacks it.
void ReadLocField(const LocUnits& text, size_t begin, size_t end, const char* name, String& out) {
    out.Clear();
    while (begin < end && (text.mUnits[begin] == kLocReturn || text.mUnits[begin] == kLocLineFeed)) ++begin;
    const size_t nameLength = std::strlen(name);
    bool quoted = false;
    size_t matched = 0;
    size_t value = end;
    for (size_t i = begin; i < end; ++i) {
        const uint16 unit = text.mUnits[i];
        if (unit == kLocQuote) {
            quoted = !quoted;
            matched = 0;
            continue;
        }
        if (quoted) continue;
        if (unit == uint8(name[matched])) {
            if (++matched == nameLength) {
                value = i + 1;
                break;
            }
        } else {
            matched = 0;
        }
    }
    if (value >= end) return;
    if (text.mUnits[value] == kLocQuote) {
        for (size_t i = value + 1; i < end; ++i) {
            const uint16 unit = text.mUnits[i];
            if (unit == kLocQuote) {
                if (i + 1 < end && text.mUnits[i + 1] == kLocQuote) {
                    out.AppendWideChar(kLocQuote);
                    ++i;
                    continue;
                }
                break;
            }
            out.AppendWideChar(unit);
        }
        return;
    }
    size_t stop = value;
    while (stop < end && text.mUnits[stop] != kLocReturn && text.mUnits[stop] != kLocLineFeed) ++stop;
    while (stop > value && text.mUnits[stop - 1] <= 128 && IsLocTrailingSpace(text.mUnits[stop - 1])) --stop;
    for (size_t i = value; i < stop; ++i) out.AppendWideChar(text.mUnits[i]);
}

// "_en" gives "En=".
struct LocFieldName {
    char mText[8] = {};
};

void MakeLocFieldName(Symbol suffix, LocFieldName& name) {
    char* out = name.mText;
    const char* text = suffix.GetText();
    const size_t length = text ? std::strlen(text) : 0;
    size_t at = 0;
    if (length >= 2) out[at++] = char(text[1] >= 'a' && text[1] <= 'z' ? text[1] - 32 : text[1]);
    if (length >= 3) out[at++] = char(text[2] >= 'A' && text[2] <= 'Z' ? text[2] + 32 : text[2]);
    out[at++] = '=';
    out[at] = 0;
}

void AppendSortedLocFiles(const String& folder, Array<String>& out) {
    List<String> found;
    FindFiles(folder, String("*.loc"), found, false);
    Array<String> files;
    for (const String& path : found) files.PushBack(path);
    std::sort(files.begin(), files.end(),
              [](const String& a, const String& b) { return std::strcmp(a.CStr(), b.CStr()) < 0; });
    for (const String& path : files) out.PushBack(path);
}

}  // namespace

bool ParseLocFileBytes(const uint8* bytes, size_t size, const Symbol* languages, size_t languageCount,
                       Array<LocRow>& rows) {
    rows.Clear();
    if (!bytes || size < 2 || (size & 1)) return false;
    Array<uint16> units;
    units.Resize(size / 2);
    for (size_t i = 0; i < units.Size(); ++i) units[i] = uint16(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (units[0] == kLocSwappedMark)
        for (uint16& unit : units) unit = uint16((unit >> 8) | (unit << 8));
    if (units[0] != kLocMark) return false;

    Array<LocFieldName> fields;
    fields.Resize(languageCount);
    for (size_t i = 0; i < languageCount; ++i) MakeLocFieldName(languages[i], fields[i]);

    const LocUnits text{units.Data() + 1, units.Size() - 1};
    size_t at = 0;
    for (;;) {
        const size_t open = FindLocUnit(text, at, '[');
        if (open >= text.mCount) break;
        const size_t close = FindLocUnit(text, open + 1, ']');
        if (close >= text.mCount) break;
        const size_t end = FindLocRecordEnd(text, close + 1);
        at = end;
        if (close == open + 1) continue;
        LocRow& row = rows.EmplaceBack();
        for (size_t i = open + 1; i < close; ++i) row.mKey.AppendWideChar(text.mUnits[i]);
        row.mValues.Resize(languageCount);
        for (size_t i = 0; i < languageCount; ++i) ReadLocField(text, close + 1, end, fields[i].mText, row.mValues[i]);
        String translated;
        ReadLocField(text, close + 1, end, "Translated=", translated);
        row.mTranslated = translated.IsEmpty() || translated.CStr()[0] == '1';
    }
    return true;
}

bool LoadLocFile(const String& path, const Symbol* languages, size_t languageCount, Array<LocRow>& rows) {
    rows.Clear();
    FileHandle file = OpenFile(path, 0);
    if (!file) return false;
    const uint64 size = GetFileSizeByHandle(file);
    Array<uint8> bytes;
    bool read = size > 0 && size <= kLocMaxFileBytes;
    if (read) {
        bytes.Resize(size_t(size));
        read = ReadFileExact(file, bytes.Data(), size);
    }
    CloseHandleAndClear(file);
    return read && ParseLocFileBytes(bytes.Data(), bytes.Size(), languages, languageCount, rows);
}

bool LoadLocFile(const String& path, Array<LocRow>& rows) {
    const CacheSymbolList& languages = GetLanguageSuffixes();
    return LoadLocFile(path, languages.Data(), languages.Size(), rows);
}

const String& GetEntryText(const LocRow& row, uint32 language, int32 englishIndex) {
    static const String kNoLocText;
    if (language < row.mValues.Size() && !row.mValues[language].IsEmpty()) return row.mValues[language];
    if (englishIndex >= 0 && uint32(englishIndex) < row.mValues.Size()) return row.mValues[uint32(englishIndex)];
    return kNoLocText;
}

void CollectLocFiles(Array<String>& out, const String& project) {
    const String& root = GetRootDir();
    if (project.IsEmpty()) {
        List<String> found;
        GetContentFolders(found);
        Array<String> folders;
        for (const String& folder : found) folders.PushBack(folder);
        std::sort(folders.begin(), folders.end(),
                  [](const String& a, const String& b) { return std::strcmp(a.CStr(), b.CStr()) < 0; });
        for (const String& folder : folders) {
            String language = folder;
            language.AppendCStr("/Language");
            AppendSortedLocFiles(language, out);
        }
    } else if (IsContainedPath(project.CStr()) && project.CStr()[0] != '/') {
        String language = root;
        language.Append(project);
        language.AppendCStr("/Language");
        AppendSortedLocFiles(language, out);
    }
    String own = root;
    own.AppendCStr("Language");
    AppendSortedLocFiles(own, out);
}
