#include "types/TextFile.h"

#include <cstring>

#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/String.h"

namespace {

// Opens the file for reading and reads it whole into a fresh String.
bool ReadWhole(const String& path, String& text) {
    FileHandle file = OpenFile(path, 0);
    if (!file) return false;
    uint64 size = GetFileSizeByHandle(file);
    bool ok = size <= kMaxTextFileSize;
    if (ok && size > 0) {
        text.Resize(uint32(size));
        ok = ReadFileExact(file, text.mData, size);
    }
    CloseHandleAndClear(file);
    return ok;
}

}  // namespace

bool ReadFileText(const String& path, String& out) {
    String text;
    if (!ReadWhole(path, text)) return false;
    out.swap(text);
    return true;
}

bool ReadTextFile(String& out, const String& path) {
    out.Clear();
    String text;
    if (!ReadWhole(path, text)) return false;
    // Drop the carriage return of every CR LF pair, in place.
    char* data = text.mData;
    uint32 length = text.Length();
    const char* cr = length ? static_cast<const char*>(std::memchr(data, '\r', length)) : nullptr;
    if (cr) {
        uint32 write = uint32(cr - data);
        for (uint32 read = write; read < length; ++read) {
            char c = data[read];
            if (c == '\r' && read + 1 < length && data[read + 1] == '\n') continue;
            data[write++] = c;
        }
        text.Resize(write);
    }
    out.swap(text);
    return true;
}

bool WriteTextFile(const String& text, const String& path) {
    FileHandle file = OpenFile(path, 1);
    if (!file) return false;
    bool ok = text.IsEmpty() || WriteFileExact(file, text.CStr(), text.Length());
    CloseHandleAndClear(file);
    return ok;
}
