#pragma once
// Text formatting into fixed-size buffers, path pieces and token lists.
//
// Buffer functions take (destination, size in bytes including the terminator)
// and never write past size bytes; a size of 0 writes nothing. Unless stated
// otherwise they return the number of characters written (terminator not
// counted). Path functions accept both "/" and "\" as separators.
#include <cstdarg>

#include "Base/Types.h"

class String;
class StringStream;
template <typename T>
class Array;

#if defined(__GNUC__)
#define NS_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define NS_PRINTF_FORMAT(fmt, args)
#endif

// printf into buf. A result that does not fit is cut to size - 1 characters
// and size - 1 is returned. An empty format or a size below 2 writes nothing.
uint32 FormatString(char* buf, uint32 size, const char* format, ...) NS_PRINTF_FORMAT(3, 4);
uint32 FormatStringV(char* buf, uint32 size, const char* format, va_list args) NS_PRINTF_FORMAT(3, 0);

// Copies at most size - 1 bytes of src and always terminates (size > 0).
uint32 SafeStrCopy(char* dst, uint32 size, const char* src);

// Integer in base 2..36 (digits 0-9, A-Z); digits that do not fit are left out
// from the least significant end. Another base writes the empty text.
uint32 IntToText(char* buf, uint32 size, int32 value, int32 base);
uint32 UIntToText(char* buf, uint32 size, uint32 value, uint32 base);

// Decimal digits grouped by "," (1,234,567); writes nothing and returns 0 when
// the text and its terminator do not fit.
uint32 FormatThousands(char* buf, uint32 size, uint64 value);
uint32 FormatThousandsSigned(char* buf, uint32 size, int64 value);

// Decimal text without exponent: every digit of the integer part, then
// fraction digits (truncated) up to `digits` significant digits in all.
uint32 FloatToText(char* buf, uint32 size, int32 digits, float value);

// Two upper-case hex digits per source byte, as many bytes as fit.
uint32 ToHexText(char* dst, uint32 dstSize, const uint8* src, uint32 srcSize);

void StrToUpper(char* buf, uint32 size);
void StrToLower(char* buf, uint32 size);

// Non-null, non-empty and starting with a decimal digit or "-".
bool LooksNumeric(const char* text);

// x to the power n by repeated squaring; negative n gives 1 / x^-n.
float PowInt(float x, int32 n);

// ---------------------------------------------------------------------------
// Path pieces on character buffers

// The character after the last separator, or the first character.
const char* FindFileName(const char* path);
inline char* FindFileName(char* path) { return const_cast<char*>(FindFileName(static_cast<const char*>(path))); }
// The "." that starts the extension, or the terminator when there is none.
const char* FindExtension(const char* path);
inline char* FindExtension(char* path) { return const_cast<char*>(FindExtension(static_cast<const char*>(path))); }

uint32 CopyFileName(char* dst, uint32 size, const char* path);
// The folder part without its last separator (a/b/c.txt -> a/b); empty when
// the path has no separator or only a leading one.
uint32 CopyDirectory(char* dst, uint32 size, const char* path);
uint32 CopyWithoutExtension(char* dst, uint32 size, const char* path);

// ---------------------------------------------------------------------------
// Path pieces on Strings

String GetFileName(const String& path);
String GetDirectory(const String& path);
String RemoveExtension(const String& path);
String GetExtension(const String& path);  // with its "."; empty when none
bool HasExtension(const String& path);
void ChangeExtension(String& path, const char* extension);  // extension without "."
void ToBackslashes(String& path);
void ToForwardSlashes(String& path);
// Makes a "\" path absolute against base and removes "." and ".." steps.
void NormalisePath(String& path, const String& base);

// ---------------------------------------------------------------------------
// Token lists

// Pieces of text between delimiter characters; runs of delimiters give no
// empty pieces; double quotes protect delimiters and stay in the pieces.
void SplitTokens(const String& text, const String& delimiters, Array<String>& out);

// ---------------------------------------------------------------------------
// A 64-bit number streamed with "," between groups of three digits
// (1,234,567): the signed reading of the bits, or the unsigned one.
//
//     out << GroupedInt64::Unsigned(bytes) << " / " << GroupedInt64::Signed(delta);
//
// A field width set on the stream (StringStream::Width) pads the whole text.

struct GroupedInt64 {
    int64 mValue = 0;
    bool mSigned = false;

    GroupedInt64() = default;
    GroupedInt64(int64 value, bool isSigned) : mValue(value), mSigned(isSigned) {}
    static GroupedInt64 Signed(int64 value) { return GroupedInt64(value, true); }
    static GroupedInt64 Unsigned(uint64 value) { return GroupedInt64(static_cast<int64>(value), false); }
};

StringStream& operator<<(StringStream& out, const GroupedInt64& number);

// ---------------------------------------------------------------------------
// Allocator summary: "[Heap: <bytes in use>/<footprint>]" with "," groups.

void AppendHeapReport(StringStream& out);
void AppendHeapReport(StringStream& out, uint64 bytesInUse, uint64 footprint);
