#include "Base/Format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Array.h"
#include "Base/Memory.h"
#include "Base/String.h"

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Writes the digits of value, most significant first, into at most `room`
// characters at *out; digits that do not fit are dropped from the least
// significant end. Returns the characters written.
uint32 WriteDigits(char* out, uint32 room, uint64 value, uint32 base) {
    char tmp[64];
    uint32 n = 0;
    do {
        tmp[n++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    const uint32 take = n < room ? n : room;
    for (uint32 i = 0; i < take; ++i) out[i] = tmp[n - 1 - i];
    return take;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffer formatting

uint32 FormatString(char* buf, uint32 size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const uint32 n = FormatStringV(buf, size, format, args);
    va_end(args);
    return n;
}

uint32 FormatStringV(char* buf, uint32 size, const char* format, va_list args) {
    if (!buf || !format || format[0] == 0 || size < 2) return 0;
    // The C library returns the length the whole text needs (it always
    // terminates within size); a text that does not fit is cut to size - 1
    // characters, and size - 1 is the result.
    const int n = std::vsnprintf(buf, size, format, args);
    if (n < 0) {
        buf[0] = 0;  // encoding error: nothing usable was written
        return 0;
    }
    if (static_cast<uint32>(n) >= size - 1) {
        buf[size - 1] = 0;
        return size - 1;
    }
    return static_cast<uint32>(n);
}

uint32 SafeStrCopy(char* dst, uint32 size, const char* src) {
    if (!dst || size == 0) return 0;
    uint32 n = 0;
    if (src)
        while (n + 1 < size && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = 0;
    return n;
}

uint32 IntToText(char* buf, uint32 size, int32 value, int32 base) {
    if (!buf || size == 0) return 0;
    if (base < 2 || base > 36 || size < 2) {
        buf[0] = 0;
        return 0;
    }
    if (value == 0) {
        buf[0] = '0';
        buf[1] = 0;
        return 1;
    }
    uint32 room = size - 1;
    if (value == INT32_MIN) return SafeStrCopy(buf, size - 1, "-2147483648");
    uint32 n = 0;
    if (value < 0) {
        buf[n++] = '-';
        --room;
        value = -value;
    }
    n += WriteDigits(buf + n, room, static_cast<uint32>(value), static_cast<uint32>(base));
    buf[n] = 0;
    return n;
}

uint32 UIntToText(char* buf, uint32 size, uint32 value, uint32 base) {
    if (!buf || size == 0) return 0;
    if (base < 2 || base > 36 || size < 2) {
        buf[0] = 0;
        return 0;
    }
    if (value == 0) {
        buf[0] = '0';
        buf[1] = 0;
        return 1;
    }
    const uint32 n = WriteDigits(buf, size - 1, value, base);
    buf[n] = 0;
    return n;
}

namespace {

// Grouped decimal text of a non-zero magnitude, with an optional "-".
uint32 WriteThousands(char* buf, uint32 size, uint64 magnitude, bool negative) {
    char tmp[32];  // reversed: 20 digits, 6 commas
    uint32 n = 0;
    uint32 digits = 0;
    while (magnitude != 0) {
        tmp[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        if (++digits % 3 == 0 && magnitude != 0) tmp[n++] = ',';
    }
    const uint32 total = n + (negative ? 1 : 0);
    if (!buf || static_cast<uint64>(total) + 1 > size) return 0;
    uint32 w = 0;
    if (negative) buf[w++] = '-';
    while (n) buf[w++] = tmp[--n];
    buf[w] = 0;
    return w;
}

}  // namespace

uint32 FormatThousands(char* buf, uint32 size, uint64 value) {
    if (value == 0) return SafeStrCopy(buf, size, "0");
    return WriteThousands(buf, size, value, false);
}

uint32 FormatThousandsSigned(char* buf, uint32 size, int64 value) {
    if (value == 0) return SafeStrCopy(buf, size, "0");
    // The magnitude of the most negative value only fits unsigned.
    const uint64 magnitude = value < 0 ? 0 - static_cast<uint64>(value) : static_cast<uint64>(value);
    return WriteThousands(buf, size, magnitude, value < 0);
}

float PowInt(float x, int32 n) {
    uint32 e = n < 0 ? 0u - static_cast<uint32>(n) : static_cast<uint32>(n);
    float result = 1.0f;
    float base = x;
    while (e) {
        if (e & 1) result *= base;
        base *= base;
        e >>= 1;
    }
    return n < 0 ? 1.0f / result : result;
}

uint32 FloatToText(char* buf, uint32 size, int32 digits, float value) {
    if (!buf || size == 0) return 0;
    if (std::fabs(value) <= 1e-6f) return SafeStrCopy(buf, size, "0");
    std::memset(buf, 0, size);
    uint32 room = size - 1;
    uint32 n = 0;
    if (value < 0 && room) {
        buf[n++] = '-';
        --room;
    }
    float whole = 0.0f;
    const float fraction = std::modf(std::fabs(value), &whole);
    // Every digit of the integer part; the C library prints a truncated
    // float's integer value exactly, however large.
    char intText[64];
    int intLen = whole == 0.0f ? 0 : std::snprintf(intText, sizeof(intText), "%.0f", static_cast<double>(whole));
    if (intLen <= 0) {
        intText[0] = '0';
        intLen = 1;
    }
    int32 d = digits;
    if (whole != 0.0f) d -= intLen;
    for (int i = 0; i < intLen && room; ++i, --room) buf[n++] = intText[i];
    if (d > 0 && std::isfinite(fraction)) {
        if (d > 18) d = 18;  // beyond a float's precision, and the limit of 64-bit digits
        double scaled = std::trunc(static_cast<double>(PowInt(10.0f, d) * fraction));
        const double limit = std::pow(10.0, d) - 1.0;
        if (scaled > limit) scaled = limit;
        const uint64 f = static_cast<uint64>(scaled);
        if (f != 0 && room >= 2) {
            buf[n++] = '.';
            --room;
            char fracText[32];
            std::snprintf(fracText, sizeof(fracText), "%0*llu", static_cast<int>(d),
                          static_cast<unsigned long long>(f));
            for (int32 i = 0; i < d && room; ++i, --room) buf[n++] = fracText[i];
        }
    }
    return n;
}

uint32 ToHexText(char* dst, uint32 dstSize, const uint8* src, uint32 srcSize) {
    if (!dst || dstSize == 0) return 0;
    uint32 bytes = (dstSize - 1) / 2;
    if (bytes > srcSize) bytes = srcSize;
    if (!src) bytes = 0;
    for (uint32 i = 0; i < bytes; ++i) {
        dst[2 * i] = kDigits[src[i] >> 4];
        dst[2 * i + 1] = kDigits[src[i] & 15];
    }
    dst[2 * bytes] = 0;
    return 2 * bytes;
}

void StrToUpper(char* buf, uint32 size) {
    if (!buf) return;
    for (uint32 i = 0; i < size && buf[i]; ++i)
        buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[i])));
}

void StrToLower(char* buf, uint32 size) {
    if (!buf) return;
    for (uint32 i = 0; i < size && buf[i]; ++i)
        buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(buf[i])));
}

bool LooksNumeric(const char* text) {
    return text && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-');
}

// ---------------------------------------------------------------------------
// Path pieces on character buffers. Paths of any length are searched whole.

const char* FindFileName(const char* path) {
    if (!path) return path;
    const char* end = path + std::strlen(path);
    for (const char* p = end; p > path; --p)
        if (IsSeparator(p[-1])) return p;
    return path;
}

const char* FindExtension(const char* path) {
    if (!path) return path;
    const char* end = path + std::strlen(path);
    if (end == path) return end;
    for (const char* p = end - 1;; --p) {
        if (*p == '.') return p;
        if (p == path || IsSeparator(*p)) return end;
    }
}

uint32 CopyFileName(char* dst, uint32 size, const char* path) {
    return SafeStrCopy(dst, size, path ? FindFileName(path) : nullptr);
}

namespace {

uint32 CopyPrefix(char* dst, uint32 size, const char* text, size_t n) {
    if (!dst || size == 0) return 0;
    const uint32 take = n < size - 1 ? static_cast<uint32>(n) : size - 1;
    if (take) std::memcpy(dst, text, take);
    dst[take] = 0;
    return take;
}

// Length of the folder part: up to the last separator; 0 without one or with
// only a leading one.
size_t DirectoryLength(const char* path) {
    const char* name = FindFileName(path);
    return name > path ? static_cast<size_t>(name - path - 1) : 0;
}

}  // namespace

uint32 CopyDirectory(char* dst, uint32 size, const char* path) {
    if (!path) return SafeStrCopy(dst, size, nullptr);
    return CopyPrefix(dst, size, path, DirectoryLength(path));
}

uint32 CopyWithoutExtension(char* dst, uint32 size, const char* path) {
    if (!path) return SafeStrCopy(dst, size, nullptr);
    return CopyPrefix(dst, size, path, static_cast<size_t>(FindExtension(path) - path));
}

// ---------------------------------------------------------------------------
// Path pieces on Strings (built from the real lengths, never cut).

String GetFileName(const String& path) { return String(FindFileName(path.mData)); }

String GetDirectory(const String& path) {
    return String(path.mData, path.mData + DirectoryLength(path.mData));
}

String RemoveExtension(const String& path) { return String(path.mData, FindExtension(path.mData)); }

String GetExtension(const String& path) { return String(FindExtension(path.mData)); }

bool HasExtension(const String& path) { return *FindExtension(path.mData) != 0; }

void ChangeExtension(String& path, const char* extension) {
    String result = RemoveExtension(path);
    result.AppendChar('.');
    result.AppendCStr(extension);
    path = static_cast<String&&>(result);
}

void ToBackslashes(String& path) { path.ReplaceChar('/', '\\'); }

void ToForwardSlashes(String& path) { path.ReplaceChar('\\', '/'); }

namespace {

// Index of `needle` in text at or after `from`, or -1.
int64 FindFrom(const String& text, const char* needle, uint32 from) {
    if (from > text.mLength) return -1;
    const char* hit = std::strstr(text.mData + from, needle);
    return hit ? hit - text.mData : -1;
}

}  // namespace

void NormalisePath(String& path, const String& base) {
    if (path.mLength == 0) return;
    path.MakeOwned();
    const bool absolute = path.mData[0] == '\\' || (path.mLength >= 2 && path.mData[1] == ':');
    if (!absolute && base.mLength != 0) {
        String joined = base;
        if (base.mData[base.mLength - 1] != '\\') joined.AppendChar('\\');
        joined.Append(path);
        path = static_cast<String&&>(joined);
    }
    // "\.\" -> "\"
    int64 at = FindFrom(path, "\\.\\", 0);
    while (at >= 0) {
        path.Erase(static_cast<uint32>(at), 2);
        at = FindFrom(path, "\\.\\", static_cast<uint32>(at));
    }
    // "folder\..\" -> "", keeping the "\" that followed "..".
    for (at = FindFrom(path, "\\..\\", 0); at >= 0; at = FindFrom(path, "\\..\\", 0)) {
        const uint32 b = static_cast<uint32>(at);
        int64 r = b == 0 ? -1 : path.FindLastChar('\\', static_cast<int32>(b) - 1);
        if (r >= 0) {
            path.Erase(static_cast<uint32>(r), b + 3 - static_cast<uint32>(r));
        } else if (b == 0 || path.mData[b - 1] == ':') {
            path.Erase(b + 1, 3);  // "\..\x", "C:\..\x": nothing above the root
        } else {
            path.Erase(0, b + 4);  // "a\..\x" with no folder before "a": "x"
        }
    }
}

// ---------------------------------------------------------------------------
// Allocator summary

StringStream& operator<<(StringStream& out, const GroupedInt64& number) {
    // The longest text (a sign, 19 digits and six separators, or 20 digits
    // and six separators) needs 27 bytes with its terminator.
    char text[32];
    const uint32 length = number.mSigned ? FormatThousandsSigned(text, sizeof(text), number.mValue)
                                         : FormatThousands(text, sizeof(text), static_cast<uint64>(number.mValue));
    return out.Write(text, length);
}

void AppendHeapReport(StringStream& out, uint64 bytesInUse, uint64 footprint) {
    out << "[Heap: " << GroupedInt64::Unsigned(bytesInUse) << "/" << GroupedInt64::Unsigned(footprint) << "]";
}

void AppendHeapReport(StringStream& out) {
    MemStats stats{};
    MemGetStats(nullptr, &stats);
    AppendHeapReport(out, stats.bytesInUse, stats.footprint);
}

// ---------------------------------------------------------------------------
// Token lists

void SplitTokens(const String& text, const String& delimiters, Array<String>& out) {
    out.Clear();
    String piece;
    bool quoted = false;
    for (uint32 i = 0; i < text.mLength; ++i) {
        const char c = text.mData[i];
        if (c == '"') quoted = !quoted;
        const bool delimiter = c != 0 && std::memchr(delimiters.mData, c, delimiters.mLength) != nullptr;
        if (quoted || c == '"' || !delimiter) {
            piece.AppendChar(c);
        } else if (piece.mLength != 0) {
            out.PushBack(static_cast<String&&>(piece));
            piece.Clear();
        }
    }
    if (piece.mLength != 0) out.PushBack(static_cast<String&&>(piece));
}
