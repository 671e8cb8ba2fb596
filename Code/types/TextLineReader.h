#pragma once
// TextLineReader: one text held in memory with a read position, walked line
// by line. Users hold it through a strong handle (MakeSmart).
//
//     TextLineReader reader(path);
//     String line;
//     while (reader.ReadLine(line, TextLineReader::kStripBreak)) ...
//
// A line ends at "\n", "\r" or "\r\n"; a text ending in a line break gives
// no empty extra line.
#include "Base/String.h"
#include "Base/Types.h"

class ByteBuffer;

class TextLineReader {
public:
    enum ReadFlags : uint32 {
        kStripBreak = 1,   // the line without its break (else it ends in "\n")
        kSkipBlanks = 2,   // skip blanks, tabs, form feeds and vertical tabs first
    };

    // Reads the file (ReadFileText); IsOpen is false when that fails.
    explicit TextLineReader(const String& path);
    // A copy of the text (the integer is not used).
    TextLineReader(int32 unused, const String& text);

    bool IsOpen() const { return mPosition != -1; }
    // The next line into out; false (out empty) once the text is used up.
    bool ReadLine(String& out, uint32 flags);
    uint32 GetLength() const { return mText.Length(); }
    // Appends up to count bytes of the text from position (fewer at its end)
    // to out; returns how many were appended.
    uint32 CopyBytes(ByteBuffer& out, uint32 position, uint32 count) const;

    const String& GetText() const { return mText; }
    int32 GetPosition() const { return mPosition; }

private:
    int32 mPosition;  // next character; -1 when not open or after the last line
    String mText;
};
