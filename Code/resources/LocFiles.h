#pragma once
// The localisation's source files: "*.loc" files under the "Language/"
// folders, read record by record. The font resources collect the characters
// of every language from them; the string tables are built from the same
// rows.
//
// A file is UTF-16 text with a byte-order mark (a big-endian file is swapped
// unit by unit); a file of odd length or without the mark gives no rows.
// One record:
//
//     [Key]
//     En=Plain text up to the line end
//     Fr="Quoted text, ""quotes"" doubled,
//     line breaks kept"
//     Translated=1
//
// The key is the text between "[" and "]"; the record runs to the end of the
// first blank line (line feeds inside double quotes do not count). A
// language's field is its suffix's first letter upper-cased, the second
// lower-cased and "=" ("_en" gives "En="); a record without it has the empty
// value for that language.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

// One record of a source file: the key and, per language of the list the
// file was read with (in its order), the value as UTF-8 (each UTF-16 unit
// one to three bytes).
struct LocRow {
    String mKey;
    Array<String> mValues;
    bool mTranslated = true;
};

// Parses the bytes of a source file for the languages (suffixes such as
// "_en"). False (rows left empty) when the bytes are not UTF-16 with a mark.
bool ParseLocFileBytes(const uint8* bytes, size_t size, const Symbol* languages, size_t languageCount,
                       Array<LocRow>& rows);
// Reads and parses one file (system path); an unreadable file gives no rows.
bool LoadLocFile(const String& path, const Symbol* languages, size_t languageCount, Array<LocRow>& rows);
// The same for the configured language list of the content cache.
bool LoadLocFile(const String& path, Array<LocRow>& rows);

// The text of a row in language index: its own value, or the value of
// the default language (englishIndex, -1 when the list has none) when its
// own is empty, as the string tables show it.
const String& GetEntryText(const LocRow& row, uint32 language, int32 englishIndex);

// Appends the system paths of the "*.loc" files of the "Language/" folder of
// the given project (a folder name below the root), or of every content
// folder of the root when project is empty, and then those of the root's
// own "Language/" folder. Each folder's files in byte order of their names.
// A project name that would leave the root is ignored.
void CollectLocFiles(Array<String>& out, const String& project);
