#include "Base/String.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Array.h"
#include "Base/Format.h"
#include "Base/Memory.h"

NS_DEFINE_HEAP(gHeapString, "String");

namespace {

// Largest block the allocator can hand out; longer texts are a fatal error.
constexpr uint64 kMaxBlock = 0xFFFFFFBFull;

[[noreturn]] void StringOutOfMemory(uint64 size) {
    // The callback reports the failure (heap statistics); a String cannot go on.
    CallOutOfMemory(gHeapString.mName, static_cast<size_t>(size));
    std::abort();
}

char* AllocBlock(uint64 size) {
    if (size > kMaxBlock) StringOutOfMemory(size);
    void* p = MemAlloc(&gHeapString, static_cast<size_t>(size), true);
    if (!p) std::abort();  // the allocator has already called the out-of-memory callback
    return static_cast<char*>(p);
}

char* ReallocBlock(char* block, uint64 size) {
    if (size > kMaxBlock) StringOutOfMemory(size);
    void* p = MemRealloc(&gHeapString, block, static_cast<size_t>(size), true);
    if (!p) std::abort();
    return static_cast<char*>(p);
}

// Block size (terminator included) for a text of `need` bytes plus terminator,
// chosen so that block and allocator header fill a power of two:
// S = next power of two strictly above (need + h), less h.
uint64 GrowthBlockSize(uint64 x) {
    const uint64 h = x < 4000 ? 4 : 12;
    uint64 v = x + h;
    uint64 p = 1;
    while (p <= v) p <<= 1;
    return p - h;
}

// Append/insert rule: based on L + 1.  Replace rule: based on L.
inline uint64 AppendBlockSize(uint64 newLength) { return GrowthBlockSize(newLength + 1); }
inline uint64 ReplaceBlockSize(uint64 newLength) { return GrowthBlockSize(newLength); }

inline uint32 CheckedLength(uint64 length) {
    if (length >= String::kBorrowed) StringOutOfMemory(length + 1);
    return static_cast<uint32>(length);
}

inline uint32 ClipCount(uint32 length, uint32 pos, uint32 count) {
    const uint32 left = length - pos;
    return count < left ? count : left;
}

inline bool PointsInto(const char* p, const char* block, uint32 size) {
    return p >= block && p < block + size;
}

// UTF-8 bytes of one 16-bit unit; returns the byte count (1..3).
inline uint32 EncodeUnit(uint16 u, char* out) {
    static const uint8 kMark[3] = {0x00, 0xC0, 0xE0};
    const uint32 c = u < 0x80 ? 0 : (u < 0x800 ? 1 : 2);
    out[0] = static_cast<char>((u >> (6 * c)) | kMark[c]);
    for (uint32 i = 0; i < c; ++i)
        out[1 + i] = static_cast<char>(((u >> (6 * (c - 1 - i))) & 0x3F) | 0x80);
    return c + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

String::String(const char* text) : String() {
    if (text) Assign(text, static_cast<uint32>(std::strlen(text)));
}

String::String(const char* first, const char* last) : String() {
    if (first && last > first) Assign(first, CheckedLength(static_cast<uint64>(last - first)));
}

String::String(const char* text, uint32 n) : String() {
    if (text && n) Assign(text, n);
}

String::String(const String& other) : String() { Assign(other.mData, other.mLength); }

String::String(String&& other) noexcept : String() {
    if (other.mData == other.mInline) {
        std::memcpy(mInline, other.mInline, sizeof(mInline));
        mLength = other.mLength;
    } else {
        mData = other.mData;
        mLength = other.mLength;
        mCapacity = other.mCapacity;
    }
    other.mData = other.mInline;
    other.mLength = 0;
    other.mCapacity = kInlineCapacity;
    other.mInline[0] = 0;
}

String::String(size_t count, char ch) : String() {
    const uint32 n = CheckedLength(count);
    Reserve(n);
    std::memset(mData, static_cast<unsigned char>(ch), n);
    mData[n] = 0;
    mLength = n;
}

String::String(const char16_t* text) : String() {
    if (!text) return;
    for (; *text; ++text) AppendCodePoint(static_cast<uint16>(*text));
    mData[mLength] = 0;
}

String::String(const char16_t* first, const char16_t* last) : String() {
    if (!first || last <= first) return;
    const uint64 n = static_cast<uint64>(last - first);
    Reserve(CheckedLength(n + n / 2));
    for (; first != last; ++first) AppendCodePoint(static_cast<uint16>(*first));
    mData[mLength] = 0;
}

String::String(const wchar_t* text) : String() {
    if (!text) return;
    for (; *text; ++text) {
        const uint32 cp = static_cast<uint32>(*text);
        if (cp < 0x10000) {
            AppendCodePoint(static_cast<uint16>(cp));
        } else if (cp <= 0x10FFFF) {
            char bytes[4] = {static_cast<char>(0xF0 | (cp >> 18)),
                             static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                             static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (cp & 0x3F))};
            mData[mLength] = 0;
            Append(bytes, 4);
        } else {
            AppendCodePoint(0xFFFD);
        }
    }
    mData[mLength] = 0;
}

String::~String() { FreeStorage(); }

String String::Borrow(const char* text) {
    if (!text) return String();
    return String(BorrowTag{}, text, static_cast<uint32>(std::strlen(text)));
}

String String::Borrow(const char* text, uint32 n) {
    if (!text) return String();
    return String(BorrowTag{}, text, n);
}

void String::FreeStorage() {
    if (mData != mInline && mCapacity != kBorrowed) MemFree(&gHeapString, mData);
}

void DestroyStrings(String* first, String* last) {
    for (; first != last; ++first) first->~String();
}

// ---------------------------------------------------------------------------
// Assignment and storage

String& String::operator=(const String& source) {
    if (&source == this) return *this;
    if (source.mCapacity == kBorrowed) {
        FreeStorage();
        mData = source.mData;
        mLength = source.mLength;
        mCapacity = kBorrowed;
        return *this;
    }
    Assign(source.mData, source.mLength);
    return *this;
}

String& String::operator=(String&& source) noexcept {
    if (&source == this) return *this;
    FreeStorage();
    mData = mInline;
    mCapacity = kInlineCapacity;
    if (source.mData == source.mInline) {
        std::memcpy(mInline, source.mInline, sizeof(mInline));
        mLength = source.mLength;
    } else {
        mData = source.mData;
        mLength = source.mLength;
        mCapacity = source.mCapacity;
    }
    source.mData = source.mInline;
    source.mLength = 0;
    source.mCapacity = kInlineCapacity;
    source.mInline[0] = 0;
    return *this;
}

void String::Assign(const char* text, uint32 n) {
    if (mCapacity == kBorrowed) {
        // Drop the borrowed text; nothing is copied.
        mData = mInline;
        mCapacity = kInlineCapacity;
        mInline[0] = 0;
    }
    if (n == 0 || !text) {
        mLength = 0;
        mData[0] = 0;
        return;
    }
    // A source inside our own storage stays valid: Reserve(n) cannot move a
    // block that already holds n bytes.
    mLength = 0;
    Reserve(n);
    std::memmove(mData, text, n);
    mData[n] = 0;
    mLength = n;
}

void String::AssignCStr(const char* text) { Assign(text, text ? static_cast<uint32>(std::strlen(text)) : 0); }

void String::MakeOwned() {
    if (mCapacity != kBorrowed) return;
    const char* text = mData;
    const uint32 n = mLength;
    mData = mInline;
    mCapacity = kInlineCapacity;
    mLength = 0;
    mInline[0] = 0;
    Assign(text, n);
}

void String::Clear() {
    FreeStorage();
    mData = mInline;
    mLength = 0;
    mCapacity = kInlineCapacity;
    mInline[0] = 0;
}

void String::Reserve(uint32 n) {
    MakeOwned();
    if (mCapacity >= n) return;
    CheckedLength(n);
    if (mData == mInline) {
        char* block = AllocBlock(static_cast<uint64>(n) + 1);
        std::memcpy(block, mInline, mLength + 1);
        mData = block;
    } else {
        mData = ReallocBlock(mData, static_cast<uint64>(n) + 1);
    }
    mCapacity = n;
}

void String::Resize(uint32 n) {
    Reserve(n);
    mLength = n;
    mData[n] = 0;
}

// Makes room for newLength bytes by the growth rule; an owned block is
// resized in place (MemRealloc), an inline text moves to a new block.
void String::GrowFor(uint32 newLength) {
    if (newLength <= mCapacity) return;
    const uint64 size = AppendBlockSize(newLength);
    const uint32 capacity = CheckedLength(size - 1);
    if (mData == mInline) {
        char* block = AllocBlock(size);
        std::memcpy(block, mInline, mLength);
        block[mLength] = 0;
        mData = block;
    } else {
        mData = ReallocBlock(mData, size);
    }
    mCapacity = capacity;
}

// Replaces `removed` bytes at pos by a gap of `added` bytes and returns the
// gap.  Growing always takes a new block: the part before pos and the rest
// after the removed bytes are copied around the gap.  Without growth the
// rest (terminator included) moves within the block.  mLength is updated.
char* String::OpenGap(uint32 pos, uint32 removed, uint32 added, bool replaceRule) {
    const uint32 tail = mLength - pos - removed;
    const uint32 newLength = CheckedLength(static_cast<uint64>(mLength) - removed + added);
    if (newLength > mCapacity) {
        const uint64 size = replaceRule ? ReplaceBlockSize(newLength) : AppendBlockSize(newLength);
        if (size < static_cast<uint64>(newLength) + 1) StringOutOfMemory(size);
        char* block = AllocBlock(size);
        std::memcpy(block, mData, pos);
        std::memcpy(block + pos + added, mData + pos + removed, tail);
        block[newLength] = 0;
        if (mData != mInline) MemFree(&gHeapString, mData);
        mData = block;
        mCapacity = CheckedLength(size - 1);
    } else {
        std::memmove(mData + pos + added, mData + pos + removed, static_cast<size_t>(tail) + 1);
    }
    mLength = newLength;
    return mData + pos;
}

// ---------------------------------------------------------------------------
// Appending and editing

void String::Append(const char* text, uint32 n) {
    if (n == 0 || !text) return;
    MakeOwned();
    const uint32 newLength = CheckedLength(static_cast<uint64>(mLength) + n);
    if (PointsInto(text, mData, mLength + 1)) {
        const size_t offset = static_cast<size_t>(text - mData);
        GrowFor(newLength);
        text = mData + offset;
    } else {
        GrowFor(newLength);
    }
    std::memmove(mData + mLength, text, n);
    mLength = newLength;
    mData[newLength] = 0;
}

void String::AppendCStr(const char* text) {
    if (text) Append(text, static_cast<uint32>(std::strlen(text)));
}

void String::AppendChar(char ch) {
    MakeOwned();
    const uint32 newLength = CheckedLength(static_cast<uint64>(mLength) + 1);
    GrowFor(newLength);
    mData[mLength] = ch;
    mLength = newLength;
    mData[newLength] = 0;
}

void String::AppendCodePoint(uint16 unit) {
    MakeOwned();
    char bytes[3];
    const uint32 n = EncodeUnit(unit, bytes);
    const uint32 newLength = CheckedLength(static_cast<uint64>(mLength) + n);
    GrowFor(newLength);
    std::memcpy(mData + mLength, bytes, n);
    mLength = newLength;
}

void String::AppendWideChar(uint16 unit) {
    AppendCodePoint(unit);
    mData[mLength] = 0;
}

void String::Insert(uint32 pos, const char* text, uint32 n) {
    if (n == 0 || !text) return;
    MakeOwned();
    if (pos > mLength) pos = mLength;
    if (PointsInto(text, mData, mCapacity + 1)) {
        const String copy(text, n);  // the gap would move the source
        Insert(pos, copy.mData, n);
        return;
    }
    std::memcpy(OpenGap(pos, 0, n, false), text, n);
}

void String::InsertChars(uint32 pos, uint32 count, char ch) {
    if (count == 0) return;
    MakeOwned();
    if (pos > mLength) pos = mLength;
    std::memset(OpenGap(pos, 0, count, false), static_cast<unsigned char>(ch), count);
}

void String::Replace(uint32 pos, uint32 count, const String& text) {
    MakeOwned();
    if (pos > mLength) pos = mLength;
    if (&text == this || PointsInto(text.mData, mData, mCapacity + 1)) {
        const String copy(text);
        Replace(pos, count, copy);
        return;
    }
    const uint32 removed = ClipCount(mLength, pos, count);
    if (removed == 0 && text.mLength == 0) return;
    std::memcpy(OpenGap(pos, removed, text.mLength, true), text.mData, text.mLength);
}

void String::Erase(uint32 pos, uint32 count) {
    MakeOwned();
    if (pos > mLength) return;
    const uint32 removed = ClipCount(mLength, pos, count);
    if (removed == 0) return;
    std::memmove(mData + pos, mData + pos + removed, static_cast<size_t>(mLength - pos - removed) + 1);
    mLength -= removed;
}

void String::ReplaceChar(char from, char to) {
    if (from == to) return;
    MakeOwned();
    for (char* p = mData; *p; ++p)
        if (*p == from) *p = to;
}

void String::ToUpper() {
    MakeOwned();
    for (uint32 i = 0; i < mLength; ++i)
        mData[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mData[i])));
}

void String::ToLower() {
    MakeOwned();
    for (uint32 i = 0; i < mLength; ++i)
        mData[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mData[i])));
}

void String::swap(String& other) {
    if (&other == this) return;
    MakeOwned();
    other.MakeOwned();
    String held(static_cast<String&&>(*this));
    *this = static_cast<String&&>(other);
    other = static_cast<String&&>(held);
}

// ---------------------------------------------------------------------------
// Reading

String String::Substr(uint32 pos, uint32 count) const {
    if (pos > mLength) return String();
    return String(mData + pos, ClipCount(mLength, pos, count));
}

void String::SubstrInto(String& out, uint32 pos, uint32 count) const {
    if (pos > mLength) pos = mLength;
    out.Assign(mData + pos, ClipCount(mLength, pos, count));
}

void String::AppendSubstrTo(String& out, uint32 pos, uint32 count) const {
    if (pos > mLength) pos = mLength;
    const uint32 n = ClipCount(mLength, pos, count);
    if (n == 0) return;
    const uint32 newLength = CheckedLength(static_cast<uint64>(out.mLength) + n);
    out.Reserve(newLength);  // exact; may move our own storage when out is this
    std::memmove(out.mData + out.mLength, mData + pos, n);
    out.mLength = newLength;
    out.mData[newLength] = 0;
}

String String::RemoveSpaces() const {
    String result;
    result.Reserve(mLength);
    uint32 n = 0;
    for (uint32 i = 0; i < mLength; ++i)
        if (mData[i] != ' ') result.mData[n++] = mData[i];
    result.mData[n] = 0;
    result.mLength = n;
    return result;
}

int32 String::FindLastChar(char ch, int32 pos) const {
    if (mLength == 0) return -1;
    int64 i = (pos < 0 || static_cast<uint32>(pos) > mLength) ? mLength : pos;
    for (; i >= 0; --i)
        if (mData[i] == ch) return static_cast<int32>(i);
    return -1;
}

int32 String::FindLast(const String& sub, int32 pos) const {
    if (mLength == 0 || sub.mLength == 0 || sub.mLength > mLength) return -1;
    int64 start = (pos < 0 || static_cast<uint32>(pos) >= mLength) ? int64(mLength) - 1 : pos;
    // A match must end within the text, never across the terminator.
    const int64 lastFit = int64(mLength) - sub.mLength;
    if (start > lastFit) start = lastFit;
    for (int64 i = start; i >= 0; --i)
        if (std::memcmp(mData + i, sub.mData, sub.mLength) == 0) return static_cast<int32>(i);
    return -1;
}

int32 String::FindLastOf(const char* set, int32 pos) const {
    if (mLength == 0 || !set) return -1;
    int64 i = (pos < 0 || static_cast<uint32>(pos) >= mLength) ? int64(mLength) - 1 : pos;
    for (; i >= 0; --i)
        if (mData[i] && std::strchr(set, mData[i])) return static_cast<int32>(i);
    return -1;
}

bool String::EqualsCStr(const char* text) const {
    if (!text) return mLength == 0;
    return std::strlen(text) == mLength && std::memcmp(mData, text, mLength) == 0;
}

void String::ToUtf16(Array<uint16>& out) const {
    // Continuation bytes per lead byte, and what the summed sequence carries
    // of its marker bits.
    static const uint32 kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                       0x03C82080u, 0xFA082080u, 0x82082080u};
    out.Clear();
    out.Reserve(mLength + 1);
    const uint8* p = reinterpret_cast<const uint8*>(mData);
    const uint8* end = p + mLength;
    while (p < end && *p) {
        const uint8 lead = *p;
        const uint32 t = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
        if (static_cast<uint32>(end - p) <= t) break;  // cut short by the end of the text
        bool cut = false;
        for (uint32 i = 1; i <= t; ++i)
            if (p[i] == 0) cut = true;
        if (cut) break;
        uint32 value = 0;
        for (uint32 i = 0; i < t; ++i) value = (value + p[i]) << 6;
        value += p[t];
        value -= kOffsets[t];
        out.PushBack(static_cast<uint16>(value));
        p += t + 1;
    }
    out.PushBack(uint16(0));
}

bool operator==(const String& a, const String& b) {
    return a.mLength == b.mLength && std::memcmp(a.mData, b.mData, a.mLength) == 0;
}

bool operator<(const String& a, const String& b) {
    const uint32 n = a.mLength < b.mLength ? a.mLength : b.mLength;
    const int c = std::memcmp(a.mData, b.mData, n);  // compares as unsigned bytes
    if (c != 0) return c < 0;
    return a.mLength < b.mLength;
}

// ---------------------------------------------------------------------------
// Concatenation

namespace {

String Concat(const char* a, uint32 na, const char* b, uint32 nb) {
    String r;
    const uint32 n = CheckedLength(static_cast<uint64>(na) + nb);
    r.Reserve(n);
    if (na) std::memcpy(r.mData, a, na);
    if (nb) std::memcpy(r.mData + na, b, nb);
    r.mData[n] = 0;
    r.mLength = n;
    return r;
}

inline uint32 CLen(const char* text) { return text ? static_cast<uint32>(std::strlen(text)) : 0; }

template <typename T>
String ConcatNumber(const String& a, const char* format, T value) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), format, value);
    return a + static_cast<const char*>(buf);
}

}  // namespace

String operator+(const String& a, const String& b) { return Concat(a.mData, a.mLength, b.mData, b.mLength); }
String operator+(const String& a, const char* b) { return Concat(a.mData, a.mLength, b, CLen(b)); }
String operator+(const char* a, const String& b) { return Concat(a, CLen(a), b.mData, b.mLength); }
String operator+(const String& a, char b) { return Concat(a.mData, a.mLength, &b, 1); }
String operator+(const String& a, int b) { return ConcatNumber(a, "%d", b); }
String operator+(const String& a, unsigned int b) { return ConcatNumber(a, "%u", b); }
String operator+(const String& a, long b) { return ConcatNumber(a, "%ld", b); }
String operator+(const String& a, unsigned long b) { return ConcatNumber(a, "%lu", b); }
String operator+(const String& a, long long b) { return ConcatNumber(a, "%lld", b); }
String operator+(const String& a, unsigned long long b) { return ConcatNumber(a, "%llu", b); }
String operator+(const String& a, float b) { return ConcatNumber(a, "%g", static_cast<double>(b)); }
String operator+(const String& a, double b) { return ConcatNumber(a, "%g", b); }

// ---------------------------------------------------------------------------
// StringStream

StringStream& StringStream::Write(const char* text, uint32 n) {
    const uint32 pad = mWidth > n ? mWidth - n : 0;
    const uint32 take = text ? static_cast<uint32>(strnlen(text, n)) : 0;
    if (mPadLeft == 0) {
        Append(text, take);
        InsertChars(mLength, pad, ' ');
    } else {
        InsertChars(mLength, pad, ' ');
        Append(text, take);
    }
    mPadLeft = 0;
    mWidth = 0;
    return *this;
}

StringStream& StringStream::operator<<(const char* text) { return Write(text, CLen(text)); }

namespace {
template <typename T>
StringStream& WriteNumber(StringStream& s, const char* format, T value) {
    char buf[32];
    const uint32 n = FormatString(buf, sizeof(buf), format, value);
    return s.Write(buf, n);
}
}  // namespace

StringStream& StringStream::operator<<(short value) { return WriteNumber(*this, "%hd", value); }
StringStream& StringStream::operator<<(int value) { return WriteNumber(*this, "%d", value); }
StringStream& StringStream::operator<<(unsigned int value) { return WriteNumber(*this, "%u", value); }
StringStream& StringStream::operator<<(long value) { return WriteNumber(*this, "%ld", value); }
StringStream& StringStream::operator<<(unsigned long value) { return WriteNumber(*this, "%lu", value); }
StringStream& StringStream::operator<<(long long value) { return WriteNumber(*this, "%lld", value); }
StringStream& StringStream::operator<<(unsigned long long value) { return WriteNumber(*this, "%llu", value); }
StringStream& StringStream::operator<<(float value) { return WriteNumber(*this, "%g", static_cast<double>(value)); }
StringStream& StringStream::operator<<(double value) { return WriteNumber(*this, "%g", value); }
