#include "types/PropertyText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/String.h"
#include "types/PropertyDecl.h"

// ---------------------------------------------------------------------------
// Lexical rules

const char* SkipQuotedRun(const char* quote, const char* end, bool* closed) {
    const char* lastEscapedQuote = nullptr;
    const char* p = quote + 1;
    while (p < end) {
        char c = *p;
        if (c == '"') {
            *closed = true;
            return p + 1;
        }
        if (c == '\\' && p + 1 < end) {
            if (p[1] == '"') lastEscapedQuote = p + 1;
            p += 2;
            continue;
        }
        ++p;
    }
    *closed = false;
    return lastEscapedQuote ? lastEscapedQuote + 1 : quote + 1;
}

// ---------------------------------------------------------------------------
// Strings

bool PropertyTextNeedsQuotes(const char* text, uint32 length) {
    if (length == 0) return true;
    if (text[0] == '#') return true;
    for (uint32 i = 0; i < length; ++i) {
        switch (text[i]) {
            case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
            case ';': case ',': case '=': case '{': case '}': case '"': case '%': case '|':
                return true;
            default:
                break;
        }
    }
    return false;
}

void AppendPropertyTextString(String& out, const char* text, uint32 length) {
    if (!PropertyTextNeedsQuotes(text, length)) {
        out.Append(text, length);
        return;
    }
    out.AppendChar('"');
    uint32 runStart = 0;
    for (uint32 i = 0; i < length; ++i) {
        char c = text[i];
        if (c != '"' && c != '\\') continue;
        out.Append(text + runStart, i - runStart);
        out.AppendChar('\\');
        out.AppendChar(c);
        runStart = i + 1;
    }
    out.Append(text + runStart, length - runStart);
    out.AppendChar('"');
}

namespace {

// True when the quote at position `quote` is escaped, i.e. preceded by an odd
// number of backslashes that begin after `first`.
bool IsEscapedQuote(const char* first, const char* quote) {
    uint32 backslashes = 0;
    for (const char* p = quote; p > first && p[-1] == '\\'; --p) ++backslashes;
    return (backslashes & 1) != 0;
}

}  // namespace

PropertyTextStringResult ReadPropertyTextString(const char* begin, const char* end, String& out) {
    if (begin >= end) {
        out.Clear();
        return kStringOk;
    }
    bool startQuote = *begin == '"';
    bool endQuote = end - begin >= 2 && end[-1] == '"' && !IsEscapedQuote(begin + 1, end - 1);
    if (startQuote) {
        if (!endQuote) return kStringMissingEndQuote;
        const char* p = begin + 1;
        const char* last = end - 1;
        // Fast path: nothing escaped.
        if (!std::memchr(p, '\\', size_t(last - p))) {
            out.Assign(p, uint32(last - p));
            return kStringOk;
        }
        String text;
        text.Reserve(uint32(last - p));
        const char* runStart = p;
        while (p < last) {
            if (*p == '\\' && p + 1 < last && (p[1] == '"' || p[1] == '\\')) {
                text.Append(runStart, uint32(p - runStart));
                text.AppendChar(p[1]);
                p += 2;
                runStart = p;
                continue;
            }
            ++p;
        }
        text.Append(runStart, uint32(last - runStart));
        out.swap(text);
        return kStringOk;
    }
    if (end[-1] == '"') return kStringMissingStartQuote;
    out.Assign(begin, uint32(end - begin));
    return kStringOk;
}

const char* GetPropertyTextStringProblem(PropertyTextStringResult result) {
    switch (result) {
        case kStringMissingEndQuote: return "unterminated string (quote missing at end)";
        case kStringMissingStartQuote: return "unterminated string (quote missing at start)";
        default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Numbers

void AppendPropertyTextUInt(String& out, uint64 value) {
    char buffer[24];
    char* p = buffer + sizeof(buffer);
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value);
    out.Append(p, uint32(buffer + sizeof(buffer) - p));
}

void AppendPropertyTextInt(String& out, int64 value) {
    if (value < 0) {
        out.AppendChar('-');
        // Negating in unsigned arithmetic keeps the most negative value whole.
        AppendPropertyTextUInt(out, uint64(0) - uint64(value));
    } else {
        AppendPropertyTextUInt(out, uint64(value));
    }
}

uint32 FormatPropertyTextFloat(char* buffer, uint32 size, float value) {
    double widened = value;
    if (std::fabs(widened) <= 1e-6) widened = 0.0;
    int n = std::snprintf(buffer, size, "%g", widened);
    if (n < 0) n = 0;
    if (uint32(n) >= size) n = size ? int(size - 1) : 0;
    return uint32(n);
}

void AppendPropertyTextFloat(String& out, float value) {
    char buffer[32];
    uint32 n = FormatPropertyTextFloat(buffer, sizeof(buffer), value);
    out.Append(buffer, n);
}

const char* ParsePropertyTextInteger(const char* begin, const char* end, int32 base, PropertyTextInteger& out) {
    out = PropertyTextInteger();
    const char* p = begin;
    while (p < end && IsPropertyTextSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    auto digitValue = [](char c) -> uint32 {
        if (c >= '0' && c <= '9') return uint32(c - '0');
        if (c >= 'a' && c <= 'z') return uint32(c - 'a' + 10);
        if (c >= 'A' && c <= 'Z') return uint32(c - 'A' + 10);
        return 99;
    };
    if (base == 0) {
        if (p < end && *p == '0') {
            // "0x" counts as a prefix only when a hexadecimal digit follows;
            // otherwise the "0" is the number and the "x" what follows it.
            if (p + 2 < end && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
                base = 16;
                p += 2;
            } else {
                base = 8;
            }
        } else {
            base = 10;
        }
    } else if (base == 16 && p + 2 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
    }
    const char* digits = p;
    uint64 value = 0;
    bool overflow = false;
    const uint64 limitDiv = ~uint64(0) / uint64(base);
    const uint64 limitMod = ~uint64(0) % uint64(base);
    while (p < end) {
        uint32 d = digitValue(*p);
        if (d >= uint32(base)) break;
        if (!overflow) {
            if (value > limitDiv || (value == limitDiv && d > limitMod)) {
                overflow = true;
                value = ~uint64(0);
            } else {
                value = value * uint64(base) + d;
            }
        }
        ++p;
    }
    if (p == digits) return begin;
    out.magnitude = value;
    out.negative = negative;
    out.overflow = overflow;
    return p;
}

const char* ParsePropertyTextDouble(const char* begin, const char* end, double& out) {
    if (begin >= end) return begin;
    // Plain decimal forms go through from_chars; anything it does not read as
    // strtod would (leading blanks or "+", hexadecimal, out of range) takes
    // the C library's way on a terminated copy.
    const char* p = begin;
    const char* afterSign = p + (*p == '-' ? 1 : 0);
    bool hex = afterSign + 1 < end && afterSign[0] == '0' && (afterSign[1] == 'x' || afterSign[1] == 'X');
    if (!hex && !IsPropertyTextSpace(*p) && *p != '+') {
        double value = 0.0;
        auto result = std::from_chars(begin, end, value);
        if (result.ec == std::errc()) {
            out = value;
            return result.ptr;
        }
        if (result.ec == std::errc::invalid_argument) return begin;
    }
    size_t length = size_t(end - begin);
    char small[128];
    String large;
    char* copy = small;
    if (length >= sizeof(small)) {
        large.Resize(uint32(length));
        copy = large.mData;
    }
    std::memcpy(copy, begin, length);
    copy[length] = 0;
    char* stop = nullptr;
    double value = std::strtod(copy, &stop);
    if (stop == copy) return begin;
    out = value;
    return begin + (stop - copy);
}

// ---------------------------------------------------------------------------
// Compound values

void GetPropertyTextShape(int32 kind, int32 flags, int32& count, int32& limit) {
    switch (kind) {
        case PropertyInfo::kColor:
        case PropertyInfo::kColorF:
        case PropertyInfo::kRotation:
            count = limit = 4;
            return;
        case PropertyInfo::kVector:
            if (flags & PropertyInfo::kFlagType) {
                count = limit = 4;
            } else if (flags & PropertyInfo::kFlagTwoComponents) {
                count = limit = 2;
            } else if (flags & PropertyInfo::kFlagThreeComponents) {
                count = limit = 3;
            } else {
                count = 4;
                limit = 3;
            }
            return;
        case PropertyInfo::kEuler:
            count = limit = 3;
            return;
        case PropertyInfo::kRange:
        case PropertyInfo::kPair:
        case PropertyInfo::kTypedPair:
            count = limit = 2;
            return;
        default:
            count = limit = 1;
            return;
    }
}
