#include "types/TextLineReader.h"

#include "Base/ByteBuffer.h"
#include "types/TextFile.h"

TextLineReader::TextLineReader(const String& path) : mPosition(-1) {
    if (ReadFileText(path, mText) && mText.Length() <= 0x7FFFFFFFu) mPosition = 0;
}

TextLineReader::TextLineReader(int32, const String& text) : mPosition(0), mText(text) {
    if (mText.Length() > 0x7FFFFFFFu) mPosition = -1;
}

bool TextLineReader::ReadLine(String& out, uint32 flags) {
    out.Clear();
    if (mPosition < 0) return false;
    const char* text = mText.CStr();
    uint32 length = mText.Length();
    uint32 p = uint32(mPosition);
    if (flags & kSkipBlanks) {
        while (p < length && (text[p] == ' ' || text[p] == '\t' || text[p] == '\f' || text[p] == '\v')) ++p;
        if (p >= length) {
            mPosition = -1;
            return false;
        }
    }
    uint32 lineEnd = p;
    while (lineEnd < length && text[lineEnd] != '\n' && text[lineEnd] != '\r') ++lineEnd;
    if (lineEnd < length) {
        out.Assign(text + p, lineEnd - p);
        if (!(flags & kStripBreak)) out.AppendChar('\n');
        uint32 next = lineEnd + 1;
        if (text[lineEnd] == '\r' && next < length && text[next] == '\n') ++next;
        mPosition = next >= length ? -1 : int32(next);
        return true;
    }
    out.Assign(text + p, length - p);
    mPosition = -1;
    return !out.IsEmpty();
}

uint32 TextLineReader::CopyBytes(ByteBuffer& out, uint32 position, uint32 count) const {
    uint32 length = mText.Length();
    if (position >= length) return 0;
    if (count > length - position) count = length - position;
    out.Append(mText.CStr() + position, count);
    return count;
}
