#pragma once
// Character and text helpers shared across the engine. ASCII only: no locale,
// so they behave the same for every user.
#include <cstddef>

// Space, tab or a line break (CR, LF).
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Any of the six white-space characters of the C locale.
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// White space within a line: space, tab, form feed, vertical tab.
inline bool IsInlineSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Space or tab only.
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Whole strings equal ignoring ASCII case; a null string only equals null.
inline bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

// The name after the last '/' or '\\' of a path ("" for null).
inline const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; p && *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name ? name : "";
}
