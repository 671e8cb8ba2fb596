// Numbers, memory accounting, interned strings, tables, closures, upvalues
// and prototypes.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>

#include "script/machine/Machine.h"
#include "script/machine/Opcodes.h"

namespace sm {

const char* const typeNames[] = {"nil", "boolean", "userdata", "number", "string", "table",
                                 "function", "userdata", "thread", "proto", "upval"};

#define OPI(m, a, t, b, c) {m, a != 0, t != 0, b, c}
const OpInfo opInfo[NUM_OPCODES] = {
    OPI(iABC, 1, 0, OpArgR, OpArgN),  OPI(iABx, 1, 0, OpArgK, OpArgN),  OPI(iABC, 1, 0, OpArgU, OpArgU),
    OPI(iABC, 1, 0, OpArgR, OpArgN),  OPI(iABC, 1, 0, OpArgU, OpArgN),  OPI(iABx, 1, 0, OpArgK, OpArgN),
    OPI(iABC, 1, 0, OpArgR, OpArgK),  OPI(iABx, 0, 0, OpArgK, OpArgN),  OPI(iABC, 0, 0, OpArgU, OpArgN),
    OPI(iABC, 0, 0, OpArgK, OpArgK),  OPI(iABC, 1, 0, OpArgU, OpArgU),  OPI(iABC, 1, 0, OpArgR, OpArgK),
    OPI(iABC, 1, 0, OpArgK, OpArgK),  OPI(iABC, 1, 0, OpArgK, OpArgK),  OPI(iABC, 1, 0, OpArgK, OpArgK),
    OPI(iABC, 1, 0, OpArgK, OpArgK),  OPI(iABC, 1, 0, OpArgK, OpArgK),  OPI(iABC, 1, 0, OpArgK, OpArgK),
    OPI(iABC, 1, 0, OpArgR, OpArgN),  OPI(iABC, 1, 0, OpArgR, OpArgN),  OPI(iABC, 1, 0, OpArgR, OpArgN),
    OPI(iABC, 1, 0, OpArgR, OpArgR),  OPI(iAsBx, 0, 0, OpArgR, OpArgN), OPI(iABC, 0, 1, OpArgK, OpArgK),
    OPI(iABC, 0, 1, OpArgK, OpArgK),  OPI(iABC, 0, 1, OpArgK, OpArgK),  OPI(iABC, 1, 1, OpArgR, OpArgU),
    OPI(iABC, 1, 1, OpArgR, OpArgU),  OPI(iABC, 1, 0, OpArgU, OpArgU),  OPI(iABC, 1, 0, OpArgU, OpArgU),
    OPI(iABC, 0, 0, OpArgU, OpArgN),  OPI(iAsBx, 1, 0, OpArgR, OpArgN), OPI(iAsBx, 1, 0, OpArgR, OpArgN),
    OPI(iABC, 0, 1, OpArgN, OpArgU),  OPI(iABC, 0, 0, OpArgU, OpArgU),  OPI(iABC, 0, 0, OpArgN, OpArgN),
    OPI(iABx, 1, 0, OpArgU, OpArgN),  OPI(iABC, 1, 0, OpArgU, OpArgN),
};
#undef OPI

// ---- numbers --------------------------------------------------------------

int num2int(lua_Number n) {
    if (n >= -2147483648.0f && n < 2147483648.0f) return static_cast<int>(n);
    return INT_MIN;
}

bool str2number(const char* s, lua_Number* result) {
    const char* p = s;
    while (isspace(static_cast<unsigned char>(*p))) p++;
    char* end;
    double d;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (!isxdigit(static_cast<unsigned char>(p[2]))) return false;
        unsigned long long u = strtoull(p, &end, 16);
        if (u > 0xFFFFFFFFull) u = 0xFFFFFFFFull;
        d = static_cast<double>(static_cast<uint32_t>(u));
    } else {
        // Only plain decimal numerals: the C library also reads words such as
        // "inf" or hexadecimal fractions, which numbers here never are.
        const char* q = p;
        if (*q == '+' || *q == '-') q++;
        bool digits = false;
        while (isdigit(static_cast<unsigned char>(*q))) q++, digits = true;
        if (*q == '.') {
            q++;
            while (isdigit(static_cast<unsigned char>(*q))) q++, digits = true;
        }
        if (!digits) return false;
        if (*q == 'e' || *q == 'E') {
            q++;
            if (*q == '+' || *q == '-') q++;
            if (!isdigit(static_cast<unsigned char>(*q))) return false;
            while (isdigit(static_cast<unsigned char>(*q))) q++;
        }
        // Parse the validated text with '.' whatever the process locale says.
        char buf[128];
        size_t n = size_t(q - p);
        if (n >= sizeof(buf)) {
            d = strtod(p, &end);  // very long numerals: locale decimal point cannot appear before q
        } else {
            memcpy(buf, p, n);
            buf[n] = 0;
            const char* dp = localeconv()->decimal_point;
            if (dp[0] != '.' && dp[0] != 0) {
                char* dot = strchr(buf, '.');
                if (dot) *dot = dp[0];
            }
            d = strtod(buf, nullptr);
        }
        end = const_cast<char*>(q);
    }
    while (isspace(static_cast<unsigned char>(*end))) end++;
    if (*end != 0) return false;
    *result = static_cast<lua_Number>(d);
    return true;
}

int number2str(lua_Number n, char* buf) {
    // Whole numbers below 10^7 in magnitude print as their digits under
    // "%.7g"; writing them directly spares the general formatter.
    if (n > -1e7f && n < 1e7f && n == static_cast<lua_Number>(static_cast<int>(n)) && !(n == 0 && std::signbit(n))) {
        int v = static_cast<int>(n);
        unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
        char digits[12];
        int nd = 0;
        do {
            digits[nd++] = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        int len = 0;
        if (v < 0) buf[len++] = '-';
        while (nd > 0) buf[len++] = digits[--nd];
        buf[len] = 0;
        return len;
    }
    int len = snprintf(buf, 32, "%.7g", static_cast<double>(n));
    const char* dp = localeconv()->decimal_point;
    if (dp[0] != '.' && dp[0] != 0)
        for (int i = 0; i < len; i++)
            if (buf[i] == dp[0]) buf[i] = '.';
    return len;
}

lua_Number arithOp(int op, lua_Number a, lua_Number b) {
    switch (op) {
        case TM_ADD: return a + b;
        case TM_SUB: return a - b;
        case TM_MUL: return a * b;
        case TM_DIV: return a / b;
        case TM_MOD: {
            lua_Number q = a / b;
            return a - std::floor(q) * b;
        }
        case TM_POW: return static_cast<lua_Number>(std::pow(static_cast<double>(a), static_cast<double>(b)));
        case TM_UNM: return -a;
        default: return 0;
    }
}

bool tonumberValue(const Value* obj, Value* n) {
    lua_Number num;
    if (ttisnumber(obj)) {
        *n = *obj;
        return true;
    }
    if (ttisstring(obj) && str2number(tsvalue(obj)->str(), &num)) {
        setnum(n, num);
        return true;
    }
    return false;
}

// ---- memory ---------------------------------------------------------------

void* memRealloc(lua_State* L, void* block, size_t osize, size_t nsize) {
    GlobalState* g = G(L);
    void* nb = g->frealloc(g->ud, block, osize, nsize);
    if (nb == nullptr && nsize > 0) doThrow(L, LUA_ERRMEM);
    g->totalbytes = g->totalbytes - osize + nsize;
    return nb;
}

void memTooBig(lua_State* L) { runError(L, "memory allocation error: block too big"); }

template <class T>
void memGrowVector(lua_State* L, T*& v, int nelems, int& size, int limit, const char* what) {
    if (nelems + 1 <= size) return;
    int newsize;
    if (size >= limit / 2) {
        if (size >= limit) runError(L, "%s", what);
        newsize = limit;
    } else {
        newsize = size * 2;
        if (newsize < 4) newsize = 4;
    }
    memReallocVector(L, v, size, newsize);
    size = newsize;
}

// ---- strings --------------------------------------------------------------

// The language's classic string hash, seeded with the length; a long string
// is sampled at about 32 bytes, from its end. Table iteration order follows
// from it, so scripts see keys in the same order as the reference machine.
static unsigned hashString(const char* s, size_t l) {
    unsigned h = static_cast<unsigned>(l);
    size_t step = (l >> 5) + 1;
    for (size_t l1 = l; l1 >= step; l1 -= step) h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(s[l1 - 1]));
    return h;
}

void strResize(lua_State* L, int newsize) {
    GlobalState* g = G(L);
    if (g->gcstate == GCSsweepstring) return;  // the sweep walks the buckets by index
    TString** newhash = memNewVector<TString*>(L, size_t(newsize));
    for (int i = 0; i < newsize; i++) newhash[i] = nullptr;
    StringTable* tb = &g->strt;
    for (int i = 0; i < tb->size; i++) {
        GCObject* p = tb->hash[i];
        while (p) {
            GCObject* next = p->next;
            unsigned h = static_cast<TString*>(p)->hash;
            int h1 = int(h & unsigned(newsize - 1));
            p->next = newhash[h1];
            newhash[h1] = static_cast<TString*>(p);
            p = next;
        }
    }
    memFreeVector(L, tb->hash, tb->size);
    tb->size = newsize;
    tb->hash = newhash;
}

TString* strNew(lua_State* L, const char* str, size_t l) {
    GlobalState* g = G(L);
    unsigned h = hashString(str, l);
    for (GCObject* o = g->strt.hash[h & unsigned(g->strt.size - 1)]; o != nullptr; o = o->next) {
        TString* ts = static_cast<TString*>(o);
        if (ts->len == l && memcmp(str, ts->str(), l) == 0) {
            if (gcIsDead(g, ts)) ts->marked ^= kWhiteBits;  // found again before the sweep reached it
            return ts;
        }
    }
    if (l + 1 > SIZE_MAX - sizeof(TString)) memTooBig(L);
    TString* ts = static_cast<TString*>(memRealloc(L, nullptr, 0, sizeof(TString) + l + 1));
    ts->len = l;
    ts->hash = h;
    ts->marked = gcWhite(g);
    ts->tt = LUA_TSTRING;
    ts->reserved = 0;
    ts->gclist = nullptr;
    memcpy(ts->data(), str, l);
    ts->data()[l] = 0;
    StringTable* tb = &g->strt;
    unsigned idx = h & unsigned(tb->size - 1);
    ts->next = tb->hash[idx];
    tb->hash[idx] = ts;
    tb->nuse++;
    if (tb->nuse > unsigned(tb->size) && tb->size <= INT_MAX / 2) strResize(L, tb->size * 2);
    return ts;
}

Udata* udataNew(lua_State* L, size_t s, Table* e) {
    if (s > SIZE_MAX - sizeof(Udata)) memTooBig(L);
    Udata* u = static_cast<Udata*>(memRealloc(L, nullptr, 0, s + sizeof(Udata)));
    u->metatable = nullptr;
    u->env = e;
    u->len = s;
    gcLinkUdata(L, u);
    return u;
}

void chunkId(char* out, const char* source, size_t bufflen) {
    if (*source == '=') {
        strncpy(out, source + 1, bufflen);
        out[bufflen - 1] = 0;
    } else if (*source == '@') {
        source++;
        bufflen -= sizeof(" '...' ");
        size_t l = strlen(source);
        strcpy(out, "");
        if (l > bufflen) {
            source += (l - bufflen);
            strcat(out, "...");
        }
        strcat(out, source);
    } else {
        size_t len = strcspn(source, "\n\r");
        bufflen -= sizeof(" [string \"...\"] ");
        if (len > bufflen) len = bufflen;
        strcpy(out, "[string \"");
        if (source[len] != 0) {
            strncat(out, source, len);
            strcat(out, "...");
        } else {
            strcat(out, source);
        }
        strcat(out, "\"]");
    }
}

static void pushStr(lua_State* L, const char* s, size_t l) {
    setstr(L->top, strNew(L, s, l));
    incrTop(L);
}

const char* pushVFString(lua_State* L, const char* fmt, va_list argp) {
    int n = 1;
    pushStr(L, "", 0);
    for (;;) {
        const char* e = strchr(fmt, '%');
        if (e == nullptr) break;
        pushStr(L, fmt, size_t(e - fmt));
        switch (e[1]) {
            case 's': {
                const char* s = va_arg(argp, char*);
                if (s == nullptr) s = "(null)";
                pushStr(L, s, strlen(s));
                break;
            }
            case 'c': {
                char buff[1] = {static_cast<char>(va_arg(argp, int))};
                pushStr(L, buff, 1);
                break;
            }
            case 'd': {
                char buff[16];
                int len = snprintf(buff, sizeof(buff), "%d", va_arg(argp, int));
                pushStr(L, buff, size_t(len));
                break;
            }
            case 'f': {
                char buff[32];
                int len = number2str(static_cast<lua_Number>(va_arg(argp, double)), buff);
                pushStr(L, buff, size_t(len));
                break;
            }
            case 'p': {
                char buff[4 * sizeof(void*) + 8];
                int len = snprintf(buff, sizeof(buff), "%p", va_arg(argp, void*));
                pushStr(L, buff, size_t(len));
                break;
            }
            case '%': pushStr(L, "%", 1); break;
            default: {
                char buff[2] = {'%', e[1]};
                pushStr(L, buff, e[1] ? 2 : 1);
                if (e[1] == 0) {
                    n += 2;
                    fmt = e + 1;
                    goto done;
                }
                break;
            }
        }
        n += 2;
        fmt = e + 2;
    }
done:
    pushStr(L, fmt, strlen(fmt));
    concat(L, n + 1, int(L->top - L->base) - 1);
    L->top -= n;
    return tsvalue(L->top - 1)->str();
}

const char* pushFString(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    const char* msg = pushVFString(L, fmt, argp);
    va_end(argp);
    return msg;
}

void buffResize(lua_State* L, Buffer* b, size_t size) {
    b->buffer = static_cast<char*>(memRealloc(L, b->buffer, b->size, size));
    b->size = size;
}

char* buffOpenSpace(lua_State* L, Buffer* b, size_t n) {
    if (n > b->size) {
        if (n < size_t(kMinBuffer)) n = kMinBuffer;
        buffResize(L, b, n);
    }
    return b->buffer;
}

// ---- tables ---------------------------------------------------------------

static const Node dummyNode = {{{nullptr}, LUA_TNIL}, {{nullptr}, LUA_TNIL}, nullptr};
static Node* const dummy = const_cast<Node*>(&dummyNode);
static const Value nilValue = {{nullptr}, LUA_TNIL};

static Node* hashPow2(const Table* t, unsigned n) { return &t->node[n & unsigned(sizenode(t) - 1)]; }
static Node* hashMod(const Table* t, size_t n) { return &t->node[n % size_t((sizenode(t) - 1) | 1)]; }

static Node* hashNum(const Table* t, lua_Number n) {
    if (n == 0) return &t->node[0];
    uint32_t bits;
    memcpy(&bits, &n, sizeof(bits));
    return hashMod(t, bits);
}

static Node* mainPosition(const Table* t, const Value* key) {
    switch (key->tt) {
        case LUA_TNUMBER: return hashNum(t, key->n);
        case LUA_TSTRING: return hashPow2(t, tsvalue(key)->hash);
        case LUA_TBOOLEAN: return hashPow2(t, unsigned(key->b));
        // objects by the low 32 bits of their address (the odd modulus spreads aligned addresses)
        case LUA_TLIGHTUSERDATA: return hashMod(t, unsigned(reinterpret_cast<uintptr_t>(key->p)));
        default: return hashMod(t, unsigned(reinterpret_cast<uintptr_t>(key->gc)));
    }
}

// Integer value of a number key that holds an integer, else false.
static bool arrayIndex(const Value* key, int* k) {
    if (!ttisnumber(key)) return false;
    int i = num2int(key->n);
    if (static_cast<lua_Number>(i) != key->n) return false;
    *k = i;
    return true;
}

static int findIndex(lua_State* L, Table* t, Value* key) {
    if (ttisnil(key)) return -1;
    int i;
    if (arrayIndex(key, &i) && i > 0 && i <= t->sizearray) return i - 1;
    Node* n = mainPosition(t, key);
    do {
        if (rawEqualObj(&n->key, key) ||
            (n->key.tt == kTagDeadKey && iscollectable(key) && n->key.gc == key->gc)) {
            return int(n - t->node) + t->sizearray;
        }
        n = n->next;
    } while (n);
    runError(L, "invalid key to 'next'");
}

int tableNext(lua_State* L, Table* t, Value* key) {
    int i = findIndex(L, t, key);
    for (i++; i < t->sizearray; i++) {
        if (!ttisnil(&t->array[i])) {
            setnum(key, static_cast<lua_Number>(i + 1));
            setobj(key + 1, &t->array[i]);
            return 1;
        }
    }
    for (i -= t->sizearray; i < sizenode(t); i++) {
        if (!ttisnil(&t->node[i].val)) {
            setobj(key, &t->node[i].key);
            setobj(key + 1, &t->node[i].val);
            return 1;
        }
    }
    return 0;
}

static int ceilLog2(unsigned x) {
    int l = 0;
    x--;
    while (x >= 1) l++, x >>= 1;
    return l;
}

static int computeSizes(int nums[], int* narray) {
    int a = 0, na = 0, n = 0;
    for (int i = 0, twotoi = 1; twotoi / 2 < *narray; i++, twotoi *= 2) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a > twotoi / 2) {
                n = twotoi;
                na = a;
            }
        }
        if (twotoi >= (1 << kMaxBits)) break;
    }
    *narray = n;
    return na;
}

static int countInt(const Value* key, int* nums) {
    int k;
    if (arrayIndex(key, &k) && k > 0 && k <= (1 << kMaxBits)) {
        nums[ceilLog2(unsigned(k))]++;
        return 1;
    }
    return 0;
}

static int numUseArray(const Table* t, int* nums) {
    int ause = 0;
    int i = 1;
    for (int lg = 0, ttlg = 1; lg <= kMaxBits; lg++, ttlg *= 2) {
        int lc = 0;
        int lim = ttlg;
        if (lim > t->sizearray) {
            lim = t->sizearray;
            if (i > lim) break;
        }
        for (; i <= lim; i++)
            if (!ttisnil(&t->array[i - 1])) lc++;
        nums[lg] += lc;
        ause += lc;
    }
    return ause;
}

static int numUseHash(const Table* t, int* nums, int* pnasize) {
    int totaluse = 0, ause = 0;
    int i = sizenode(t);
    while (i--) {
        Node* n = &t->node[i];
        if (!ttisnil(&n->val)) {
            ause += countInt(&n->key, nums);
            totaluse++;
        }
    }
    *pnasize += ause;
    return totaluse;
}

static void setArrayVector(lua_State* L, Table* t, int size) {
    memReallocVector(L, t->array, t->sizearray, size);
    for (int i = t->sizearray; i < size; i++) setnil(&t->array[i]);
    t->sizearray = size;
}

static void setNodeVector(lua_State* L, Table* t, int size) {
    int lsize;
    if (size == 0) {
        t->node = dummy;
        lsize = 0;
    } else {
        lsize = ceilLog2(unsigned(size));
        if (lsize > kMaxBits) runError(L, "table overflow");
        size = 1 << lsize;
        t->node = memNewVector<Node>(L, size_t(size));
        for (int i = 0; i < size; i++) {
            t->node[i].next = nullptr;
            setnil(&t->node[i].key);
            setnil(&t->node[i].val);
        }
    }
    t->lsizenode = lu_byte(lsize);
    t->lastfree = &t->node[size];
}

void tableResize(lua_State* L, Table* t, int nasize, int nhsize) {
    int oldasize = t->sizearray;
    int oldhsize = t->lsizenode;
    Node* nold = t->node;
    if (nasize > oldasize) setArrayVector(L, t, nasize);
    setNodeVector(L, t, nhsize);
    if (nasize < oldasize) {
        t->sizearray = nasize;
        for (int i = nasize; i < oldasize; i++)
            if (!ttisnil(&t->array[i])) setobj(tableSetNum(L, t, i + 1), &t->array[i]);
        memReallocVector(L, t->array, oldasize, nasize);
    }
    for (int i = (1 << oldhsize) - 1; i >= 0; i--) {
        Node* old = nold + i;
        if (!ttisnil(&old->val)) setobj(tableSet(L, t, &old->key), &old->val);
    }
    if (nold != dummy) memFreeVector(L, nold, 1 << oldhsize);
}

void tableResizeArray(lua_State* L, Table* t, int nasize) {
    tableResize(L, t, nasize, t->node == dummy ? 0 : sizenode(t));
}

static void rehash(lua_State* L, Table* t, const Value* ek) {
    int nums[kMaxBits + 1];
    for (int i = 0; i <= kMaxBits; i++) nums[i] = 0;
    int nasize = numUseArray(t, nums);
    int totaluse = nasize;
    totaluse += numUseHash(t, nums, &nasize);
    nasize += countInt(ek, nums);
    totaluse++;
    int na = computeSizes(nums, &nasize);
    tableResize(L, t, nasize, totaluse - na);
}

Table* tableNew(lua_State* L, int narray, int nhash) {
    Table* t = static_cast<Table*>(memRealloc(L, nullptr, 0, sizeof(Table)));
    gcLink(L, t, LUA_TTABLE);
    t->metatable = nullptr;
    t->flags = lu_byte(~0);
    t->array = nullptr;
    t->sizearray = 0;
    t->lsizenode = 0;
    t->node = dummy;
    t->lastfree = dummy;
    setArrayVector(L, t, narray);
    setNodeVector(L, t, nhash);
    return t;
}

void tableFree(lua_State* L, Table* t) {
    if (t->node != dummy) memFreeVector(L, t->node, sizenode(t));
    memFreeVector(L, t->array, t->sizearray);
    memRealloc(L, t, sizeof(Table), 0);
}

static Node* getFreePos(Table* t) {
    while (t->lastfree > t->node) {
        t->lastfree--;
        if (ttisnil(&t->lastfree->key)) return t->lastfree;
    }
    return nullptr;
}

static Value* newKey(lua_State* L, Table* t, const Value* key) {
    Node* mp = mainPosition(t, key);
    if (!ttisnil(&mp->val) || mp == dummy) {
        Node* n = getFreePos(t);
        if (n == nullptr) {
            rehash(L, t, key);
            return tableSet(L, t, key);
        }
        Node* othern = mainPosition(t, &mp->key);
        if (othern != mp) {
            // The occupant is out of its main position: move it to the free node.
            while (othern->next != mp) othern = othern->next;
            othern->next = n;
            *n = *mp;
            mp->next = nullptr;
            setnil(&mp->val);
        } else {
            n->next = mp->next;
            mp->next = n;
            mp = n;
        }
    }
    mp->key = *key;
    return &mp->val;
}

const Value* tableGetNum(Table* t, int key) {
    if (unsigned(key) - 1u < unsigned(t->sizearray)) return &t->array[key - 1];
    lua_Number nk = static_cast<lua_Number>(key);
    for (Node* n = hashNum(t, nk); n; n = n->next)
        if (ttisnumber(&n->key) && n->key.n == nk) return &n->val;
    return &nilValue;
}

const Value* tableGetStr(Table* t, TString* key) {
    for (Node* n = hashPow2(t, key->hash); n; n = n->next)
        if (ttisstring(&n->key) && tsvalue(&n->key) == key) return &n->val;
    return &nilValue;
}

const Value* tableGet(Table* t, const Value* key) {
    switch (key->tt) {
        case LUA_TNIL: return &nilValue;
        case LUA_TSTRING: return tableGetStr(t, tsvalue(key));
        case LUA_TNUMBER: {
            int k;
            if (arrayIndex(key, &k)) return tableGetNum(t, k);
        }
            [[fallthrough]];
        default:
            for (Node* n = mainPosition(t, key); n; n = n->next)
                if (rawEqualObj(&n->key, key)) return &n->val;
            return &nilValue;
    }
}

Value* tableSet(lua_State* L, Table* t, const Value* key) {
    const Value* p = tableGet(t, key);
    t->flags = 0;
    gcBarrierBack(L, t);
    if (p != &nilValue) return const_cast<Value*>(p);
    if (ttisnil(key)) runError(L, "table index is nil");
    if (ttisnumber(key) && key->n != key->n) runError(L, "table index is NaN");
    int k;
    if (arrayIndex(key, &k)) {
        // Integral keys are stored as numbers whatever form they came in.
        Value nk;
        setnum(&nk, static_cast<lua_Number>(k));
        return newKey(L, t, &nk);
    }
    return newKey(L, t, key);
}

Value* tableSetNum(lua_State* L, Table* t, int key) {
    const Value* p = tableGetNum(t, key);
    t->flags = 0;
    gcBarrierBack(L, t);
    if (p != &nilValue) return const_cast<Value*>(p);
    Value k;
    setnum(&k, static_cast<lua_Number>(key));
    return newKey(L, t, &k);
}

Value* tableSetStr(lua_State* L, Table* t, TString* key) {
    const Value* p = tableGetStr(t, key);
    t->flags = 0;
    gcBarrierBack(L, t);
    if (p != &nilValue) return const_cast<Value*>(p);
    Value k;
    setstr(&k, key);
    return newKey(L, t, &k);
}

static int unboundSearch(Table* t, unsigned j) {
    unsigned i = j;
    j++;
    while (!ttisnil(tableGetNum(t, int(j)))) {
        i = j;
        if (j > unsigned(INT_MAX) / 2) {
            i = 1;
            while (!ttisnil(tableGetNum(t, int(i)))) i++;
            return int(i - 1);
        }
        j *= 2;
    }
    while (j - i > 1) {
        unsigned m = (i + j) / 2;
        if (ttisnil(tableGetNum(t, int(m)))) j = m;
        else i = m;
    }
    return int(i);
}

int tableGetn(Table* t) {
    unsigned j = unsigned(t->sizearray);
    if (j > 0 && ttisnil(&t->array[j - 1])) {
        unsigned i = 0;
        while (j - i > 1) {
            unsigned m = (i + j) / 2;
            if (ttisnil(&t->array[m - 1])) j = m;
            else i = m;
        }
        return int(i);
    }
    if (t->node == dummy) return int(j);
    return unboundSearch(t, j);
}

const Value* metaFast(GlobalState* g, Table* events, TMS event) {
    const Value* tm = tableGetStr(events, g->tmname[event]);
    if (ttisnil(tm)) {
        events->flags |= lu_byte(1u << event);
        return nullptr;
    }
    return tm;
}

const Value* metaOf(lua_State* L, const Value* o, TMS event) {
    Table* mt;
    switch (o->tt) {
        case LUA_TTABLE: mt = hvalue(o)->metatable; break;
        case LUA_TUSERDATA: mt = uvalue(o)->metatable; break;
        default: mt = G(L)->mt[o->tt];
    }
    return mt ? tableGetStr(mt, G(L)->tmname[event]) : &nilValue;
}

// ---- closures, upvalues, prototypes ---------------------------------------

static Closure* closureNew(lua_State* L, bool isC, int nelems, size_t slot, Table* e) {
    Closure* c = static_cast<Closure*>(memRealloc(L, nullptr, 0, sizeof(Closure) + slot * size_t(nelems)));
    gcLink(L, c, LUA_TFUNCTION);
    c->isC = isC;
    c->env = e;
    c->nupvalues = lu_byte(nelems);
    c->p = nullptr;
    c->f = nullptr;
    return c;
}

Closure* closureNewC(lua_State* L, int nelems, Table* e) {
    Closure* c = closureNew(L, true, nelems, sizeof(Value), e);
    for (int i = 0; i < nelems; i++) setnil(&c->cupvalues()[i]);
    return c;
}

Closure* closureNewL(lua_State* L, int nelems, Table* e) {
    Closure* c = closureNew(L, false, nelems, sizeof(UpVal*), e);
    for (int i = 0; i < nelems; i++) c->upvals()[i] = nullptr;
    return c;
}

UpVal* upvalNew(lua_State* L) {
    UpVal* uv = static_cast<UpVal*>(memRealloc(L, nullptr, 0, sizeof(UpVal)));
    gcLink(L, uv, kTagUpval);
    uv->v = &uv->value;
    setnil(uv->v);
    uv->openNext = nullptr;
    return uv;
}

UpVal* upvalFind(lua_State* L, Value* level) {
    UpVal** pp = &L->openupval;
    UpVal* p;
    while ((p = *pp) != nullptr && p->v >= level) {
        if (p->v == level) return p;
        pp = &p->openNext;
    }
    UpVal* uv = static_cast<UpVal*>(memRealloc(L, nullptr, 0, sizeof(UpVal)));
    gcLink(L, uv, kTagUpval);
    uv->v = level;
    uv->openNext = *pp;
    *pp = uv;
    return uv;
}

void upvalClose(lua_State* L, Value* level) {
    UpVal* uv;
    while ((uv = L->openupval) != nullptr && uv->v >= level) {
        L->openupval = uv->openNext;
        uv->openNext = nullptr;
        uv->value = *uv->v;
        uv->v = &uv->value;
        gcUpvalClosed(L, uv);
    }
}

Proto* protoNew(lua_State* L) {
    Proto* f = static_cast<Proto*>(memRealloc(L, nullptr, 0, sizeof(Proto)));
    gcLink(L, f, kTagProto);
    f->k = nullptr;
    f->sizek = 0;
    f->p = nullptr;
    f->sizep = 0;
    f->code = nullptr;
    f->sizecode = 0;
    f->sizelineinfo = 0;
    f->sizeupvalues = 0;
    f->nups = 0;
    f->upvalues = nullptr;
    f->numparams = 0;
    f->is_vararg = 0;
    f->maxstacksize = 0;
    f->lineinfo = nullptr;
    f->sizelocvars = 0;
    f->locvars = nullptr;
    f->linedefined = 0;
    f->lastlinedefined = 0;
    f->source = nullptr;
    return f;
}

void protoFree(lua_State* L, Proto* f) {
    memFreeVector(L, f->code, f->sizecode);
    memFreeVector(L, f->p, f->sizep);
    memFreeVector(L, f->k, f->sizek);
    memFreeVector(L, f->lineinfo, f->sizelineinfo);
    memFreeVector(L, f->locvars, f->sizelocvars);
    memFreeVector(L, f->upvalues, f->sizeupvalues);
    memRealloc(L, f, sizeof(Proto), 0);
}

const char* localName(const Proto* f, int local_number, int pc) {
    for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
        if (pc < f->locvars[i].endpc) {
            local_number--;
            if (local_number == 0) return f->locvars[i].varname->str();
        }
    }
    return nullptr;
}

template void memGrowVector<Instruction>(lua_State*, Instruction*&, int, int&, int, const char*);
template void memGrowVector<int>(lua_State*, int*&, int, int&, int, const char*);
template void memGrowVector<Value>(lua_State*, Value*&, int, int&, int, const char*);
template void memGrowVector<Proto*>(lua_State*, Proto**&, int, int&, int, const char*);
template void memGrowVector<LocVar>(lua_State*, LocVar*&, int, int&, int, const char*);
template void memGrowVector<TString*>(lua_State*, TString**&, int, int&, int, const char*);

}  // namespace sm
