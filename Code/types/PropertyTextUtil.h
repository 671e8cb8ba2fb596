#pragma once
// Editing property text as text, without building objects: finding one
// entry, replacing or removing it, comparing entries, reducing a text to the
// entries that differ from a reference text, moving an object by rewriting
// its "Position" and "Rotation" entries.
//
// An entry is a line Name=value or a block Name={...} whose value runs to
// the matching brace (braces nest; quoted runs do not count). An entry's
// span starts at the beginning of its line (its indentation included) and
// ends after the line break that follows its value, so spans laid end to end
// give the text back. Names are compared without the white space around
// them. Everything here reads the text as the reader would (quoted runs,
// escaped quotes) and never reads outside the given range.
#include "Base/Types.h"

class String;
struct Matrix44;
struct Vector;
struct Quaternion;

// One entry of a text, as offsets into it.
struct PropertyTextEntry {
    uint32 begin = 0;       // start of the entry's line
    uint32 nameBegin = 0;   // the name, without surrounding white space
    uint32 nameEnd = 0;
    uint32 valueBegin = 0;  // the value, without surrounding white space
    uint32 valueEnd = 0;    //   (a block value with its braces)
    uint32 end = 0;         // after the line break(s) that follow the value
    bool block = false;     // the value is braced
    bool nested = false;    // a block holding "Name=" entries at its first level
    bool closed = true;     // a block value whose closing brace was found
};

// The entry that starts at or after `cursor` in text[0, length): skips white
// space, takes the name up to the first "=" outside quotes and braces, then
// the value. False when no "=" follows (cursor at the end of the entries).
bool FindNextEntry(const char* text, uint32 length, uint32 cursor, PropertyTextEntry& entry);
// The same over a String, moving the cursor to the entry's end.
bool NextEntry(const String& text, uint32& cursor, PropertyTextEntry& entry);

// The two entries have the same name.
bool SameEntryName(const String& a, const PropertyTextEntry& ea, const String& b, const PropertyTextEntry& eb);
// The two entries are the same: same name and same value, where a run of
// white space that holds a line break counts the same as any other such run
// (indentation does not matter outside quoted runs) and trailing white
// space is ignored.
bool SameEntry(const String& a, const PropertyTextEntry& ea, const String& b, const PropertyTextEntry& eb);

// Splits an entry: value = its value without trailing white space, prefix =
// the entry's text before the value (indentation, name, "="), suffix = the
// entry's text after it (the line break).
void SplitEntry(const String& text, const PropertyTextEntry& entry, String& value, String& prefix, String& suffix);

// The value of the first entry named `name` at the text's first level: for a
// block the text between its braces (empty when the block is not closed),
// else the value to the end of its line. Empty when there is none; the
// result tells whether the entry was found.
bool GetEntryValue(const String& text, const char* name, String& value);

// Puts an entry "Name=value" into the text: replaces the value of the entry
// of that name (a whole block for a block entry), removes the entry (its
// whole line) when the new value is empty, or appends the entry and a line
// break when the text holds no entry of that name. With inBlock, entries
// inside block values are searched as well (in text order); with matchAll,
// every entry of that name is replaced or removed, else only the first.
// Returns false, text unchanged, when `entry` holds no "=" or names nothing.
bool SetEntry(String& text, const String& entry, bool inBlock, bool matchAll);

// Replaces every occurrence of word. With wholeWord, only occurrences
// preceded by a blank, tab, double quote, "<" or "=" and followed by a blank,
// tab, line feed, carriage return, double quote, "," or ">" (or the end of
// the text) count. True when something was replaced. An empty word replaces
// nothing.
bool ReplaceWord(String& text, const char* word, const char* replacement, bool wholeWord);

// The entries of text that differ from the entry of the same name in
// reference, in text order: an entry the reference lacks is written whole;
// two blocks that both hold named entries are compared entry by entry and
// only the differing inner entries are written, inside the block's own
// opening and closing; equal entries are left out. Entries are written as
// they stand in layout (the entry of the same name there; text itself when
// layout is null or lacks the entry), each ending its line. Equal texts
// give the empty result.
void DiffPropertyText(const String& text, const String& reference, String& result, const String* layout = nullptr);

// Reads "Position" (a vector) and "Rotation" (a rotation) from the text,
// moves them by the parent transform (the position transformed as a point;
// the rotation that of the parent matrix times the read rotation) and writes
// both entries back into the text. Absent entries read as the origin and the
// identity rotation. The new values are also given back when asked for.
void TransformPropertyText(String& text, const Matrix44& parent, Vector* position = nullptr, Quaternion* rotation = nullptr);
