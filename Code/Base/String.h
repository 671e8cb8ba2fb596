#pragma once
// String: the engine's byte-string type, and StringStream, a String with a
// one-shot field width for building log lines and reports.
//
// Storage states:
//  - inline:   mData == mInline, mCapacity == 15 (texts of up to 15 bytes);
//  - owned:    mData is a block of mCapacity + 1 bytes from the "String" heap;
//  - borrowed: mCapacity == kBorrowed, mData points at text that outlives the
//              String (literal text); it is never written nor freed, and every
//              change first makes the String own a copy (MakeOwned).
// An inline String points into itself, so it must never be relocated by
// copying its bytes: use the copy/move constructors, operator= or swap.
#include "Base/Types.h"

struct MemHeap;
extern MemHeap gHeapString;  // the "String" heap

template <typename T>
class Array;

class String {
public:
    static constexpr uint32 kInlineCapacity = 15;
    static constexpr uint32 kBorrowed = 0xFFFFFFFFu;

    char* mData;
    uint32 mLength;
    uint32 mCapacity;
    char mInline[16];

    // Construction: every constructor starts from the empty inline state.
    String() noexcept : mData(mInline), mLength(0), mCapacity(kInlineCapacity) { mInline[0] = 0; }
    String(const char* text);                      // NOLINT: implicit by design
    String(const char* first, const char* last);   // bytes [first, last)
    String(const char* text, uint32 n);            // n bytes of text
    String(const String& other);                   // a borrowed source is copied
    String(String&& other) noexcept;               // takes the other's state, leaves it empty
    String(size_t count, char ch);
    explicit String(const char16_t* text);                          // UTF-16 units -> UTF-8
    String(const char16_t* first, const char16_t* last);
    explicit String(const wchar_t* text);  // wide text: UTF-8 of each code point
    ~String();

    // A String that borrows text living for the whole run (no copy until changed).
    static String Borrow(const char* text);
    static String Borrow(const char* text, uint32 n);

    // Assignment and storage.
    String& operator=(const String& source);  // a borrowed source is shared
    String& operator=(String&& source) noexcept;
    String& operator=(const char* text) { AssignCStr(text); return *this; }
    void Assign(const char* text, uint32 n);
    void AssignCStr(const char* text);
    void MakeOwned();
    void Clear();
    void Reserve(uint32 n);
    void Resize(uint32 n);

    // Appending and editing.
    void Append(const char* text, uint32 n);
    void AppendCStr(const char* text);
    void Append(const String& text) { Append(text.mData, text.mLength); }
    void AppendChar(char ch);
    void AppendCodePoint(uint16 unit);  // does not write the terminator
    void AppendWideChar(uint16 unit);   // AppendCodePoint, then the terminator
    void Insert(uint32 pos, const char* text, uint32 n);
    void InsertChars(uint32 pos, uint32 count, char ch);
    void Replace(uint32 pos, uint32 count, const String& text);
    void Erase(uint32 pos, uint32 count);
    void ReplaceChar(char from, char to);
    void ToUpper();
    void ToLower();
    void swap(String& other);
    String& operator+=(const String& text) { Append(text.mData, text.mLength); return *this; }
    String& operator+=(const char* text) { AppendCStr(text); return *this; }
    String& operator+=(char ch) { AppendChar(ch); return *this; }

    // Reading.
    const char* CStr() const { return mData; }
    const char* c_str() const { return mData; }
    uint32 Length() const { return mLength; }
    bool IsEmpty() const { return mLength == 0; }
    bool IsBorrowed() const { return mCapacity == kBorrowed; }
    bool IsInline() const { return mData == mInline; }
    char operator[](uint32 i) const { return mData[i]; }

    String Substr(uint32 pos, uint32 count) const;
    void SubstrInto(String& out, uint32 pos, uint32 count) const;
    void AppendSubstrTo(String& out, uint32 pos, uint32 count) const;
    String RemoveSpaces() const;
    int32 FindLastChar(char ch, int32 pos = -1) const;
    int32 FindLast(const String& sub, int32 pos = -1) const;
    int32 FindLastOf(const char* set, int32 pos = -1) const;
    bool EqualsCStr(const char* text) const;
    bool DiffersCStr(const char* text) const { return !EqualsCStr(text); }
    // out is emptied, then gets one 16-bit unit per UTF-8 sequence and a final 0.
    void ToUtf16(Array<uint16>& out) const;

private:
    struct BorrowTag {};
    String(BorrowTag, const char* text, uint32 n) noexcept
        : mData(const_cast<char*>(text)), mLength(n), mCapacity(kBorrowed) { mInline[0] = 0; }
    void GrowFor(uint32 newLength);                    // growth rule, realloc in place
    char* OpenGap(uint32 pos, uint32 removed, uint32 added, bool replaceRule);
    void FreeStorage();
};

bool operator==(const String& a, const String& b);
inline bool operator!=(const String& a, const String& b) { return !(a == b); }
bool operator<(const String& a, const String& b);
inline bool operator==(const String& a, const char* b) { return a.EqualsCStr(b); }
inline bool operator!=(const String& a, const char* b) { return !a.EqualsCStr(b); }

// Concatenation: the result is reserved exactly for the sum of both lengths.
String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);
String operator+(const String& a, char b);
String operator+(const String& a, int b);
String operator+(const String& a, unsigned int b);
String operator+(const String& a, long b);
String operator+(const String& a, unsigned long b);
String operator+(const String& a, long long b);
String operator+(const String& a, unsigned long long b);
String operator+(const String& a, float b);
String operator+(const String& a, double b);

inline void swap(String& a, String& b) { a.swap(b); }

// Destroys each String of the contiguous array [first, last).
void DestroyStrings(String* first, String* last);

struct StringPair {
    String first;
    String second;
};

class StringStream : public String {
public:
    int32 mPadLeft = 0;  // non-zero: fill spaces go before the next item
    uint32 mWidth = 0;   // minimum characters of the next item, 0 for none

    StringStream() = default;
    explicit StringStream(const String& text) : String(text) {}

    // Sets the field width of the next item only.
    StringStream& Width(uint32 width, bool padLeft = false) {
        mWidth = width;
        mPadLeft = padLeft ? 1 : 0;
        return *this;
    }

    StringStream& Write(const char* text, uint32 n);
    StringStream& operator<<(const String& text) { return Write(text.mData, text.mLength); }
    StringStream& operator<<(const char* text);
    StringStream& operator<<(char ch) {
        const char text[2] = {ch, 0};
        return Write(text, 1);
    }
    StringStream& operator<<(short value);
    StringStream& operator<<(int value);
    StringStream& operator<<(unsigned int value);
    StringStream& operator<<(long value);
    StringStream& operator<<(unsigned long value);
    StringStream& operator<<(long long value);
    StringStream& operator<<(unsigned long long value);
    StringStream& operator<<(float value);
    StringStream& operator<<(double value);
};
