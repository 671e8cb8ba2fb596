// The scanner: source bytes to tokens.
#include <cctype>

#include "script/machine/Lexer.h"

namespace sm {

const char* const tokenNames[] = {
    "and", "break", "continue", "do", "else", "elseif", "end", "false", "for", "function", "if",
    "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while",
    "..", "...", "==", ">=", "<=", "~=", "<number>", "<name>", "<string>", "<eof>"};

void internReserved(lua_State* L) {
    for (int i = 0; i < kNumReserved; i++) {
        TString* ts = strNew(L, tokenNames[i]);
        ts->marked |= kFixedBit;
        ts->reserved = lu_byte(i + 1);
    }
}

static void save(LexState* ls, int c) {
    Buffer* b = ls->buff;
    if (b->n + 1 > b->size) {
        if (b->size >= SIZE_MAX / 4) lexError(ls, "lexical element too long", 0);
        size_t newsize = b->size * 2;
        if (newsize < size_t(kMinBuffer)) newsize = kMinBuffer;
        buffResize(ls->L, b, newsize);
    }
    b->buffer[b->n++] = static_cast<char>(c);
}

static inline void next(LexState* ls) { ls->current = zGetc(ls->z); }
static inline void saveAndNext(LexState* ls) {
    save(ls, ls->current);
    next(ls);
}
static inline bool currIsNewline(LexState* ls) { return ls->current == '\n' || ls->current == '\r'; }

const char* token2str(LexState* ls, int token) {
    if (token < kFirstReserved) {
        return iscntrl(token) ? pushFString(ls->L, "char(%d)", token) : pushFString(ls->L, "%c", token);
    }
    return tokenNames[token - kFirstReserved];
}

static const char* txtToken(LexState* ls, int token) {
    switch (token) {
        case TK_NAME:
        case TK_STRING:
        case TK_NUMBER:
            save(ls, 0);
            return ls->buff->buffer;
        default: return token2str(ls, token);
    }
}

void lexError(LexState* ls, const char* msg, int token) {
    char buff[80];
    chunkId(buff, ls->source->str(), sizeof(buff));
    msg = pushFString(ls->L, "%s:%d: %s", buff, ls->linenumber, msg);
    if (token) pushFString(ls->L, "%s near '%s'", msg, txtToken(ls, token));
    doThrow(ls->L, LUA_ERRSYNTAX);
}

void syntaxError(LexState* ls, const char* msg) { lexError(ls, msg, ls->t.token); }

static void incLineNumber(LexState* ls) {
    int old = ls->current;
    next(ls);
    if (currIsNewline(ls) && ls->current != old) next(ls);
    if (++ls->linenumber >= INT_MAX - 2) syntaxError(ls, "chunk has too many lines");
}

void lexSetInput(lua_State* L, LexState* ls, ZIO* z, TString* source) {
    ls->lookahead.token = TK_EOS;
    ls->L = L;
    ls->z = z;
    ls->fs = nullptr;
    ls->linenumber = 1;
    ls->lastline = 1;
    ls->source = source;
    buffResize(L, ls->buff, kMinBuffer);
    next(ls);
}

static bool checkNext(LexState* ls, const char* set) {
    if (!strchr(set, ls->current) || ls->current == 0) return false;
    saveAndNext(ls);
    return true;
}

static void readNumeral(LexState* ls, SemInfo* seminfo) {
    do {
        saveAndNext(ls);
    } while (isdigit(ls->current) || ls->current == '.');
    if (checkNext(ls, "Ee")) checkNext(ls, "+-");
    while (isalnum(ls->current) || ls->current == '_') saveAndNext(ls);
    save(ls, 0);
    if (!str2number(ls->buff->buffer, &seminfo->r)) lexError(ls, "malformed number", TK_NUMBER);
}

static int skipSep(LexState* ls) {
    int count = 0;
    int s = ls->current;
    saveAndNext(ls);
    while (ls->current == '=') {
        saveAndNext(ls);
        count++;
    }
    return (ls->current == s) ? count : (-count) - 1;
}

static void readLongString(LexState* ls, SemInfo* seminfo, int sep) {
    saveAndNext(ls);
    if (currIsNewline(ls)) incLineNumber(ls);
    for (;;) {
        switch (ls->current) {
            case EOF:
                lexError(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
            case '[':
                if (skipSep(ls) == sep) {
                    saveAndNext(ls);
                    if (sep == 0) lexError(ls, "nesting of [[...]] is deprecated", '[');
                }
                break;
            case ']':
                if (skipSep(ls) == sep) {
                    saveAndNext(ls);
                    goto endloop;
                }
                break;
            case '\n':
            case '\r':
                save(ls, '\n');
                incLineNumber(ls);
                if (!seminfo) ls->buff->n = 0;
                break;
            default:
                if (seminfo) saveAndNext(ls);
                else next(ls);
        }
    }
endloop:
    if (seminfo)
        seminfo->ts = strNew(ls->L, ls->buff->buffer + (2 + sep), ls->buff->n - 2 * size_t(2 + sep));
}

static void readString(LexState* ls, int del, SemInfo* seminfo) {
    saveAndNext(ls);
    while (ls->current != del) {
        switch (ls->current) {
            case EOF: lexError(ls, "unfinished string", TK_EOS);
            case '\n':
            case '\r': lexError(ls, "unfinished string", TK_STRING);
            case '\\': {
                int c;
                next(ls);
                switch (ls->current) {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'v': c = '\v'; break;
                    case '\n':
                    case '\r':
                        save(ls, '\n');
                        incLineNumber(ls);
                        continue;
                    case EOF: continue;
                    default:
                        if (!isdigit(ls->current)) {
                            saveAndNext(ls);
                        } else {
                            int i = 0;
                            c = 0;
                            do {
                                c = 10 * c + (ls->current - '0');
                                next(ls);
                            } while (++i < 3 && isdigit(ls->current));
                            if (c > UCHAR_MAX) lexError(ls, "escape sequence too large", TK_STRING);
                            save(ls, c);
                        }
                        continue;
                }
                save(ls, c);
                next(ls);
                continue;
            }
            default: saveAndNext(ls);
        }
    }
    saveAndNext(ls);
    seminfo->ts = strNew(ls->L, ls->buff->buffer + 1, ls->buff->n - 2);
}

static int llex(LexState* ls, SemInfo* seminfo) {
    ls->buff->n = 0;
    for (;;) {
        switch (ls->current) {
            case '\n':
            case '\r': incLineNumber(ls); continue;
            case '-': {
                next(ls);
                if (ls->current != '-') return '-';
                next(ls);
                if (ls->current == '[') {
                    int sep = skipSep(ls);
                    ls->buff->n = 0;
                    if (sep >= 0) {
                        readLongString(ls, nullptr, sep);
                        ls->buff->n = 0;
                        continue;
                    }
                }
                while (!currIsNewline(ls) && ls->current != EOF) next(ls);
                continue;
            }
            case '[': {
                int sep = skipSep(ls);
                if (sep >= 0) {
                    readLongString(ls, seminfo, sep);
                    return TK_STRING;
                }
                if (sep == -1) return '[';
                lexError(ls, "invalid long string delimiter", TK_STRING);
            }
            case '=':
                next(ls);
                if (ls->current != '=') return '=';
                next(ls);
                return TK_EQ;
            case '<':
                next(ls);
                if (ls->current != '=') return '<';
                next(ls);
                return TK_LE;
            case '>':
                next(ls);
                if (ls->current != '=') return '>';
                next(ls);
                return TK_GE;
            case '~':
                next(ls);
                if (ls->current != '=') return '~';
                next(ls);
                return TK_NE;
            case '"':
            case '\'': readString(ls, ls->current, seminfo); return TK_STRING;
            case '.':
                saveAndNext(ls);
                if (checkNext(ls, ".")) {
                    if (checkNext(ls, ".")) return TK_DOTS;
                    return TK_CONCAT;
                }
                if (!isdigit(ls->current)) return '.';
                readNumeral(ls, seminfo);
                return TK_NUMBER;
            case EOF: return TK_EOS;
            default: {
                if (isspace(ls->current)) {
                    next(ls);
                    continue;
                }
                if (isdigit(ls->current)) {
                    readNumeral(ls, seminfo);
                    return TK_NUMBER;
                }
                if (isalpha(ls->current) || ls->current == '_') {
                    do {
                        saveAndNext(ls);
                    } while (isalnum(ls->current) || ls->current == '_');
                    TString* ts = strNew(ls->L, ls->buff->buffer, ls->buff->n);
                    if (ts->reserved > 0) return ts->reserved - 1 + kFirstReserved;
                    seminfo->ts = ts;
                    return TK_NAME;
                }
                int c = ls->current;
                next(ls);
                return c;
            }
        }
    }
}

void lexNext(LexState* ls) {
    ls->lastline = ls->linenumber;
    if (ls->lookahead.token != TK_EOS) {
        ls->t = ls->lookahead;
        ls->lookahead.token = TK_EOS;
    } else {
        ls->t.token = llex(ls, &ls->t.seminfo);
    }
}

void lexLookahead(LexState* ls) { ls->lookahead.token = llex(ls, &ls->lookahead.seminfo); }

}  // namespace sm
