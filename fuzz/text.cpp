// Feeds arbitrary bytes to the text routines that meet outside input: UTF-8
// decoding, path normalisation and pieces, token splitting and the log sink's
// line splitting. Checks the invariants each promises.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/Array.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static bool quiet = [] {
        SetLogOutput(&LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    const char* bytes = reinterpret_cast<const char*>(data);
    const String text(bytes, bytes + size);
    if (text.mLength != size || text.mData[size] != 0) __builtin_trap();

    Array<uint16> units;
    text.ToUtf16(units);
    if (units.Size() == 0 || units.Size() > size + 1 || units.Back() != 0) __builtin_trap();

    // Paths: text up to its first NUL.
    const String path(text.CStr());
    const char* name = FindFileName(path.CStr());
    const char* ext = FindExtension(path.CStr());
    if (name < path.CStr() || name > path.CStr() + path.mLength) __builtin_trap();
    if (ext < path.CStr() || ext > path.CStr() + path.mLength) __builtin_trap();
    char small[16];
    if (CopyDirectory(small, sizeof(small), path.CStr()) >= sizeof(small)) __builtin_trap();
    if (CopyWithoutExtension(small, sizeof(small), path.CStr()) >= sizeof(small)) __builtin_trap();
    if (GetDirectory(path).mLength > path.mLength) __builtin_trap();

    String normal = path;
    NormalisePath(normal, String("C:\\base\\dir"));
    if (std::strstr(normal.CStr(), "\\.\\") || std::strstr(normal.CStr(), "\\..\\")) __builtin_trap();

    Array<String> tokens;
    SplitTokens(text, String(" ,\t"), tokens);
    size_t total = 0;
    for (const String& t : tokens) {
        if (t.mLength == 0) __builtin_trap();
        total += t.mLength;
    }
    if (total > size) __builtin_trap();

    LogCaptureList captured;
    PushLogCapture(&captured);
    LogWrite(kLogError, path.CStr());
    DropLogCapture();
    if (captured.Count() != 1 || !(captured[0] == path)) __builtin_trap();

    char number[8];
    FloatToText(number, sizeof(number), 6, size ? float(int8_t(data[0])) / 7.0f : 0.0f);
    if (std::strlen(number) >= sizeof(number)) __builtin_trap();
    return 0;
}
