// The string library: byte and slice functions, the pattern matcher
// (classes, sets, captures, anchors, %b and %f), gsub and format.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <pthread.h>

#include "script/machine/Machine.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

namespace strlib {

constexpr int kMaxCaptures = 32;
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr char kEsc = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
// The matcher recurses once per branch point of the pattern. Patterns as deep
// as a few thousand items match; deeper ones, or any recursion that has taken
// more C stack than the match may use (frames are larger in debug and
// sanitizer builds), raise "C stack overflow" instead of overflowing. A match
// may use up to 4 MB of C stack, and at most a quarter of its thread's stack;
// whatever was used before it began, it stops short of the thread's real
// stack end by a margin left for raising the error (and for the sanitizers'
// own use of the stack).
constexpr int kMaxMatchDepth = 5000;
constexpr ptrdiff_t kMatchStackBytes = 4 * 1024 * 1024;
constexpr ptrdiff_t kMatchStackMargin = 256 * 1024;

// The lowest frame address a match starting at `start` may reach.
const char* MatchStackLimit(const char* start) {
    thread_local const char* tLow = nullptr;  // the thread's stack end
    thread_local ptrdiff_t tSize = 0;
    if (tSize == 0) {
        void* low = nullptr;
        size_t size = 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &low, &size);
            pthread_attr_destroy(&attr);
        }
        tLow = static_cast<const char*>(low);
        tSize = size > 0 ? ptrdiff_t(size) : -1;
    }
    if (tSize < 0) return start - 64 * 1024;  // bounds unknown: a small budget
    const ptrdiff_t budget = std::min(kMatchStackBytes, tSize / 4);
    const char* floor = tLow + std::min(kMatchStackMargin, tSize / 4);
    const char* limit = start - budget;
    return limit > floor ? limit : floor;
}

// A relative string position: negative counts from the end.
ptrdiff_t RelPos(ptrdiff_t pos, size_t len) {
    if (pos < 0) pos += ptrdiff_t(len) + 1;
    return pos >= 0 ? pos : 0;
}

int Len(lua_State* L) {
    size_t l;
    luaL_checklstring(L, 1, &l);
    lua_pushinteger(L, int(l));
    return 1;
}

int Sub(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    ptrdiff_t start = RelPos(luaL_checkinteger(L, 2), l);
    ptrdiff_t end = RelPos(luaL_optinteger(L, 3, -1), l);
    if (start < 1) start = 1;
    if (end > ptrdiff_t(l)) end = ptrdiff_t(l);
    if (start <= end) lua_pushlstring(L, s + start - 1, size_t(end - start + 1));
    else lua_pushliteral(L, "");
    return 1;
}

int Reverse(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (l--) luaL_addchar(&b, s[l]);
    luaL_pushresult(&b);
    return 1;
}

int MapCase(lua_State* L, int (*f)(int)) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < l; i++) luaL_addchar(&b, f(static_cast<unsigned char>(s[i])));
    luaL_pushresult(&b);
    return 1;
}
int Lower(lua_State* L) { return MapCase(L, tolower); }
int Upper(lua_State* L) { return MapCase(L, toupper); }

int Rep(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    int n = luaL_checkint(L, 2);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (n-- > 0) luaL_addlstring(&b, s, l);
    luaL_pushresult(&b);
    return 1;
}

int Byte(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    ptrdiff_t posi = RelPos(luaL_optinteger(L, 2, 1), l);
    ptrdiff_t pose = RelPos(luaL_optinteger(L, 3, int(posi)), l);
    if (posi <= 0) posi = 1;
    if (size_t(pose) > l) pose = ptrdiff_t(l);
    if (posi > pose) return 0;
    ptrdiff_t n = pose - posi + 1;
    if (posi + n <= pose || n > INT_MAX) luaL_error(L, "string slice too long");
    luaL_checkstack(L, int(n), "string slice too long");
    for (ptrdiff_t i = 0; i < n; i++) lua_pushinteger(L, static_cast<unsigned char>(s[posi + i - 1]));
    return int(n);
}

int Char(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        int c = luaL_checkint(L, i);
        luaL_argcheck(L, static_cast<unsigned char>(c) == c, i, "invalid value");
        luaL_addchar(&b, static_cast<unsigned char>(c));
    }
    luaL_pushresult(&b);
    return 1;
}

int DumpWriter(lua_State*, const void* p, size_t sz, void* ud) {
    luaL_addlstring(static_cast<luaL_Buffer*>(ud), static_cast<const char*>(p), sz);
    return 0;
}

int Dump(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (lua_dump(L, DumpWriter, &b) != 0) luaL_error(L, "unable to dump given function");
    luaL_pushresult(&b);
    return 1;
}

// ---- pattern matching ------------------------------------------------------

struct MatchState {
    const char* srcInit;  // start of the subject
    const char* srcEnd;   // end ('\0') of the subject
    lua_State* L;
    int level;            // captures opened or closed so far
    int depthLeft;        // recursion left before "C stack overflow"
    const char* stackLimit;  // lowest frame address the match may reach
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

int CheckCapture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

int CaptureToClose(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

const char* ClassEnd(MatchState* ms, const char* p, const char* pend) {
    switch (*p++) {
        case kEsc:
            if (p >= pend) luaL_error(ms->L, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[':
            if (p < pend && *p == '^') p++;
            do {  // look for a ']'
                if (p >= pend) luaL_error(ms->L, "malformed pattern (missing ']')");
                char c = *p++;
                if (c == kEsc && p < pend) p++;  // skip escapes such as '%]'
            } while (p >= pend || *p != ']');
            return p + 1;
        default: return p;
    }
}

bool SingleClass(int c, int cl) {
    bool res;
    switch (tolower(cl)) {
        case 'a': res = isalpha(c); break;
        case 'c': res = iscntrl(c); break;
        case 'd': res = isdigit(c); break;
        case 'l': res = islower(c); break;
        case 'p': res = ispunct(c); break;
        case 's': res = isspace(c); break;
        case 'u': res = isupper(c); break;
        case 'w': res = isalnum(c); break;
        case 'x': res = isxdigit(c); break;
        case 'z': res = (c == 0); break;
        default: return cl == c;
    }
    return isupper(cl) ? !res : res;
}

// p points at '[', ec at the closing ']'.
bool MatchSet(int c, const char* p, const char* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEsc) {
            p++;
            if (SingleClass(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool SingleMatch(int c, const char* p, const char* ep) {
    switch (*p) {
        case '.': return true;
        case kEsc: return SingleClass(c, static_cast<unsigned char>(*(p + 1)));
        case '[': return MatchSet(c, p, ep - 1);
        default: return static_cast<unsigned char>(*p) == c;
    }
}

struct PatternEnd {
    const char* p;
};

const char* DoMatch(MatchState* ms, const char* s, const char* p, const char* pend);

const char* MatchBalance(MatchState* ms, const char* s, const char* p, const char* pend) {
    if (p + 1 >= pend) luaL_error(ms->L, "unbalanced pattern");
    if (*s != *p) return nullptr;
    int b = *p, e = *(p + 1);
    int cont = 1;
    while (++s < ms->srcEnd) {
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep, const char* pend) {
    ptrdiff_t i = 0;
    while (s + i < ms->srcEnd && SingleMatch(static_cast<unsigned char>(s[i]), p, ep)) i++;
    while (i >= 0) {  // try the longest run first
        const char* res = DoMatch(ms, s + i, ep + 1, pend);
        if (res) return res;
        i--;
    }
    return nullptr;
}

const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep, const char* pend) {
    for (;;) {
        const char* res = DoMatch(ms, s, ep + 1, pend);
        if (res != nullptr) return res;
        if (s < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep)) s++;
        else return nullptr;
    }
}

const char* StartCapture(MatchState* ms, const char* s, const char* p, const char* pend, int what) {
    int level = ms->level;
    if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = DoMatch(ms, s, p, pend);
    if (res == nullptr) ms->level--;  // undo the capture
    return res;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p, const char* pend) {
    int l = CaptureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = DoMatch(ms, s, p, pend);
    if (res == nullptr) ms->capture[l].len = kCapUnfinished;
    return res;
}

const char* MatchCapture(MatchState* ms, const char* s, int l) {
    l = CheckCapture(ms, l);
    size_t len = size_t(ms->capture[l].len);
    if (size_t(ms->srcEnd - s) >= len && memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Matches the pattern p..pend at s; returns the end of the match or null.
// Single-item steps loop; only the branch points recurse, and each recursion
// is counted so that a deep pattern raises an error instead of overflowing.
const char* DoMatch(MatchState* ms, const char* s, const char* p, const char* pend) {
    if (ms->depthLeft == 0 || static_cast<const char*>(__builtin_frame_address(0)) < ms->stackLimit)
        luaL_error(ms->L, "C stack overflow");
    ms->depthLeft--;
    struct Restore {
        MatchState* ms;
        ~Restore() { ms->depthLeft++; }
    } restore{ms};
    for (;;) {
        if (p == pend) return s;
        switch (*p) {
            case '(':
                if (p + 1 < pend && *(p + 1) == ')') return StartCapture(ms, s, p + 2, pend, kCapPosition);
                return StartCapture(ms, s, p + 1, pend, kCapUnfinished);
            case ')': return EndCapture(ms, s, p + 1, pend);
            case kEsc:
                if (p + 1 < pend) {
                    if (*(p + 1) == 'b') {
                        s = MatchBalance(ms, s, p + 2, pend);
                        if (s == nullptr) return nullptr;
                        p += 4;
                        continue;
                    }
                    if (*(p + 1) == 'f') {
                        p += 2;
                        if (p >= pend || *p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                        const char* ep = ClassEnd(ms, p, pend);
                        int prev = (s == ms->srcInit) ? 0 : static_cast<unsigned char>(*(s - 1));
                        int cur = (s < ms->srcEnd) ? static_cast<unsigned char>(*s) : 0;
                        if (MatchSet(prev, p, ep - 1) || !MatchSet(cur, p, ep - 1)) return nullptr;
                        p = ep;
                        continue;
                    }
                    if (isdigit(static_cast<unsigned char>(*(p + 1)))) {
                        s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                        if (s == nullptr) return nullptr;
                        p += 2;
                        continue;
                    }
                }
                break;
            case '$':
                if (p + 1 == pend) return (s == ms->srcEnd) ? s : nullptr;
                break;
            default: break;
        }
        const char* ep = ClassEnd(ms, p, pend);
        bool m = s < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep);
        char next = ep < pend ? *ep : '\0';
        switch (next) {
            case '?': {
                if (m) {
                    const char* res = DoMatch(ms, s + 1, ep + 1, pend);
                    if (res != nullptr) return res;
                }
                p = ep + 1;
                continue;
            }
            case '*': return MaxExpand(ms, s, p, ep, pend);
            case '+': return m ? MaxExpand(ms, s + 1, p, ep, pend) : nullptr;
            case '-': return MinExpand(ms, s, p, ep, pend);
            default:
                if (!m) return nullptr;
                s++;
                p = ep;
                continue;
        }
    }
}

void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i == 0) lua_pushlstring(ms->L, s, size_t(e - s));  // the whole match
        else luaL_error(ms->L, "invalid capture index");
        return;
    }
    ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
    if (l == kCapPosition) lua_pushinteger(ms->L, int(ms->capture[i].init - ms->srcInit + 1));
    else lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
}

int PushCaptures(MatchState* ms, const char* s, const char* e) {
    int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++) PushOneCapture(ms, i, s, e);
    return nlevels;
}

void InitMatch(MatchState* ms, lua_State* L, const char* s, size_t ls) {
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->level = 0;
    ms->depthLeft = kMaxMatchDepth;
    ms->stackLimit = MatchStackLimit(static_cast<const char*>(__builtin_frame_address(0)));
}

const char* FindPlain(const char* s1, size_t l1, const char* s2, size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    const void* r = memmem(s1, l1, s2, l2);
    return static_cast<const char*>(r);
}

int FindAux(lua_State* L, bool find) {
    size_t l1, l2;
    const char* s = luaL_checklstring(L, 1, &l1);
    const char* p = luaL_checklstring(L, 2, &l2);
    ptrdiff_t init = RelPos(luaL_optinteger(L, 3, 1), l1) - 1;
    if (init < 0) init = 0;
    else if (size_t(init) > l1) init = ptrdiff_t(l1);
    if (find && (lua_toboolean(L, 4) || strpbrk(p, kSpecials) == nullptr)) {
        const char* s2 = FindPlain(s + init, l1 - size_t(init), p, l2);
        if (s2) {
            lua_pushinteger(L, int(s2 - s + 1));
            lua_pushinteger(L, int(s2 - s + l2));
            return 2;
        }
    } else {
        MatchState ms;
        bool anchor = (l2 > 0 && *p == '^');
        const char* pb = anchor ? p + 1 : p;
        const char* pend = p + l2;
        const char* s1 = s + init;
        InitMatch(&ms, L, s, l1);
        do {
            ms.level = 0;
            const char* res = DoMatch(&ms, s1, pb, pend);
            if (res != nullptr) {
                if (find) {
                    lua_pushinteger(L, int(s1 - s + 1));
                    lua_pushinteger(L, int(res - s));
                    return PushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(&ms, s1, res);
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) { return FindAux(L, true); }
int Match(lua_State* L) { return FindAux(L, false); }

int GmatchStep(lua_State* L) {
    size_t ls, lp;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    MatchState ms;
    InitMatch(&ms, L, s, ls);
    for (const char* src = s + int(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
        ms.level = 0;
        const char* e = DoMatch(&ms, src, p, p + lp);
        if (e != nullptr) {
            int newstart = int(e - s);
            if (e == src) newstart++;  // an empty match moves on by one
            lua_pushinteger(L, newstart);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(&ms, src, e);
        }
    }
    return 0;
}

int Gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GmatchStep, 3);
    return 1;
}

void AddString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l;
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEsc) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;  // a lone '%' at the end escapes the text's terminating zero, which is added
        if (!isdigit(static_cast<unsigned char>(news[i]))) {
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, size_t(e - s));
        } else {
            PushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING: AddString(ms, b, s, e); return;
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            int n = PushCaptures(ms, s, e);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            PushOneCapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default: break;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false keeps the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int Gsub(lua_State* L) {
    size_t srcl, lp;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    int tr = lua_type(L, 3);
    int maxN = luaL_optint(L, 4, int(srcl) + 1);
    bool anchor = (lp > 0 && *p == '^');
    const char* pend = p + lp;
    if (anchor) p++;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    InitMatch(&ms, L, src, srcl);
    int n = 0;
    while (n < maxN) {
        ms.level = 0;
        const char* e = DoMatch(&ms, src, p, pend);
        if (e) {
            n++;
            AddValue(&ms, &b, src, e);
        }
        if (e && e > src) src = e;
        else if (src < ms.srcEnd) luaL_addchar(&b, *src++);
        else break;
        if (anchor) break;
    }
    luaL_addlstring(&b, src, size_t(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

// ---- format ----------------------------------------------------------------

constexpr const char* kFlags = "-+ #0";
constexpr size_t kMaxFormat = 20;  // '%', 5 flags, 2+1+2 digits, 'l', letter, '\0'
constexpr size_t kMaxItem = 512;

void AddQuoted(lua_State* L, luaL_Buffer* b, int arg) {
    size_t l;
    const char* s = luaL_checklstring(L, arg, &l);
    luaL_addchar(b, '"');
    while (l--) {
        switch (*s) {
            case '"':
            case '\\':
            case '\n':
                luaL_addchar(b, '\\');
                luaL_addchar(b, *s);
                break;
            case '\r': luaL_addlstring(b, "\\r", 2); break;
            case '\0': luaL_addlstring(b, "\\000", 4); break;
            default: luaL_addchar(b, *s); break;
        }
        s++;
    }
    luaL_addchar(b, '"');
}

const char* ScanFormat(lua_State* L, const char* strfrmt, char* form) {
    const char* p = strfrmt;
    while (*p != '\0' && strchr(kFlags, *p) != nullptr) p++;
    if (size_t(p - strfrmt) >= strlen(kFlags) + 1) luaL_error(L, "invalid format (repeated flags)");
    if (isdigit(static_cast<unsigned char>(*p))) p++;
    if (isdigit(static_cast<unsigned char>(*p))) p++;
    if (*p == '.') {
        p++;
        if (isdigit(static_cast<unsigned char>(*p))) p++;
        if (isdigit(static_cast<unsigned char>(*p))) p++;
    }
    if (isdigit(static_cast<unsigned char>(*p))) luaL_error(L, "invalid format (width or precision too long)");
    *(form++) = '%';
    memcpy(form, strfrmt, size_t(p - strfrmt + 1));
    form += p - strfrmt + 1;
    *form = '\0';
    return p;
}

// Inserts the "l" length modifier before the conversion letter.
void AddLength(char* form) {
    size_t l = strlen(form);
    char spec = form[l - 1];
    form[l - 1] = 'l';
    form[l] = spec;
    form[l + 1] = '\0';
}

// A number truncated toward zero to 64 bits, saturating outside the range.
int64_t TruncTo64(lua_Number n) {
    if (std::isnan(n)) return 0;
    if (n >= 9.2233720e18f) return INT64_MAX;
    if (n <= -9.2233720e18f) return INT64_MIN;
    return static_cast<int64_t>(n);
}

int Format(lua_State* L) {
    int top = lua_gettop(L);
    int arg = 1;
    size_t sfl;
    const char* strfrmt = luaL_checklstring(L, arg, &sfl);
    const char* strfrmtEnd = strfrmt + sfl;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (strfrmt < strfrmtEnd) {
        if (*strfrmt != '%') {
            luaL_addchar(&b, *strfrmt++);
            continue;
        }
        if (*++strfrmt == '%') {
            luaL_addchar(&b, *strfrmt++);
            continue;
        }
        char form[kMaxFormat + 2];
        char buff[kMaxItem];
        if (++arg > top) luaL_argerror(L, arg, "no value");
        strfrmt = ScanFormat(L, strfrmt, form);
        switch (*strfrmt++) {
            case 'c': snprintf(buff, sizeof buff, form, sm::num2int(luaL_checknumber(L, arg))); break;
            case 'd':
            case 'i':
                AddLength(form);
                snprintf(buff, sizeof buff, form, static_cast<long>(sm::num2int(luaL_checknumber(L, arg))));
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                AddLength(form);
                uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(TruncTo64(luaL_checknumber(L, arg))));
                snprintf(buff, sizeof buff, form, static_cast<unsigned long>(v));
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                snprintf(buff, sizeof buff, form, static_cast<double>(luaL_checknumber(L, arg)));
                break;
            case 'q':
                AddQuoted(L, &b, arg);
                continue;
            case 's': {
                size_t l;
                const char* s = luaL_checklstring(L, arg, &l);
                if (strchr(form, '.') == nullptr && l >= 100) {
                    // no precision and a long string: added whole
                    lua_pushvalue(L, arg);
                    luaL_addvalue(&b);
                    continue;
                }
                snprintf(buff, sizeof buff, form, s);
                break;
            }
            default:
                return luaL_error(L, "invalid option '%%%c' to 'format'", *(strfrmt - 1));
        }
        luaL_addlstring(&b, buff, strlen(buff));
    }
    luaL_pushresult(&b);
    return 1;
}

const luaL_Reg kStrFuncs[] = {
    {"byte", Byte},     {"char", Char},     {"dump", Dump},     {"find", Find},     {"format", Format},
    {"gfind", Gmatch},  {"gmatch", Gmatch}, {"gsub", Gsub},     {"len", Len},       {"lower", Lower},
    {"match", Match},   {"rep", Rep},       {"reverse", Reverse}, {"sub", Sub},     {"upper", Upper},
    {nullptr, nullptr}};

}  // namespace strlib

int luaopen_string(lua_State* L) {
    luaL_register(L, LUA_STRLIBNAME, strlib::kStrFuncs);
    // strings index the string table
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "");
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    // gfind is the very function gmatch is
    lua_getfield(L, -1, "gmatch");
    lua_setfield(L, -2, "gfind");
    return 1;
}
