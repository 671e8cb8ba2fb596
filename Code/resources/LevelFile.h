#pragma once
// The level text format (".level"): a header and a list of object blocks.
//
//     [Level]
//     version=40
//     <Entities/Door>
//     Instance=0
//     "Name=\"a\\tb\""
//
// Header: every line up to the first line beginning with "<", trailing white
// space removed. Empty lines and lines beginning with ";" or "//" are
// comments; the first other line may be the section header "[Level]" (any
// case); other lines holding "=" are keys and values, of which only
// "version" (exactly, any case, no space before "=") is used. A version of 0
// (absent or not a number) or above 40 is refused; numbers beyond int32 are
// clamped, never wrapped.
//
// Body: a block starts with a line beginning with "<"; its class path is the
// text up to the last ">" of that line. Its property text is every following
// line up to the next line beginning with "<" or "[" (or the end), each with
// one pair of enclosing quotes removed and its backslash escapes replaced,
// followed by a line feed. Other lines outside blocks are skipped.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class ObjectType;
struct ObjectRecord;

inline constexpr int32 kLevelFileVersion = 40;

struct LevelFileBlock {
    String classPath;  // as written between "<" and the last ">"
    String text;       // property text, every line ending in a line feed
};

struct LevelFile {
    int32 version = 0;
    Array<LevelFileBlock> blocks;
};

// Reads a whole file's text into out. False, with an error naming `name` in
// the log, when the version is refused or a block's first line has no ">";
// out then holds no blocks.
bool ParseLevelFile(const String& text, LevelFile& out, const char* name);

// Writes "[Level]", "version=40" and the blocks so that ParseLevelFile
// gives them back: a line that would read back differently (one beginning
// with "<", "[" or a quote, or holding a backslash or a control character
// other than tab) is written quoted with its specials escaped. A text whose
// last line has no line feed gets one. False (out untouched) for a class path
// that cannot stand on one line (empty, or holding a line break).
bool WriteLevelFile(const LevelFile& file, String& out);

// Finds a block's class: answers the type for the path, or null.
using LevelTypeLookup = ObjectType* (*)(const String& path, void* context);

// Appends one record {class, text, scope, instance -1} per block whose class
// is found, derives from Object and is not abstract. A block whose class is
// null, unknown or abstract gives no record and an error line naming the
// file and the path. Without a lookup the type registry is asked. Answers
// the number of blocks left out.
uint32 BuildLevelRecords(const LevelFile& file, Symbol scope, Array<ObjectRecord>& out, const char* name,
                         LevelTypeLookup lookup = nullptr, void* context = nullptr);

// True for a layer's scope: longer than 7 characters, beginning "/Layer"
// followed by digits whose number fits an int32 (digits beyond int32 are
// no layer).
bool IsLayerScope(const char* scope);
