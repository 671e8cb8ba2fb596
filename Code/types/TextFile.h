#pragma once
// Whole-file text functions: read a file into a String, write a String to a
// file. Paths are system paths as the file layer takes them
// (Base/Platform/FileSystem.h).
#include "Base/Types.h"

class String;

// Largest file these functions read (bytes); larger files are refused.
constexpr uint64 kMaxTextFileSize = 0x40000000ull;  // 1 GiB

// Reads the whole file, byte for byte (no line-break conversion). A file of
// size 0 gives an empty String and true; false when the file cannot be
// opened, is larger than kMaxTextFileSize or cannot be read whole (out is
// then left unchanged).
bool ReadFileText(const String& path, String& out);

// Reads the file as text: every carriage return directly followed by a line
// feed is dropped, so files with CR LF line ends read the same as files with
// LF ones (lone carriage returns are kept). out is emptied first; false when
// the file cannot be opened or read.
bool ReadTextFile(String& out, const String& path);

// Creates or truncates the file and writes the text as it stands. False when
// the file cannot be opened or the text cannot be written whole.
bool WriteTextFile(const String& text, const String& path);
