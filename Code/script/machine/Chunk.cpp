// Input streams, the protected parser and precompiled chunks: the dumper and
// the loader, which reads chunks of either byte order and verifies them.
#include "script/machine/Machine.h"

namespace sm {

// ---- input streams --------------------------------------------------------

int zFill(ZIO* z) {
    size_t size;
    const char* buff = z->reader(z->L, z->data, &size);
    if (buff == nullptr || size == 0) {
        z->n = 0;
        return EOF;
    }
    z->n = size - 1;
    z->p = buff;
    return static_cast<unsigned char>(*(z->p++));
}

int zLookahead(ZIO* z) {
    if (z->n == 0) {
        if (zFill(z) == EOF) return EOF;
        z->n++;
        z->p--;
    }
    return static_cast<unsigned char>(*z->p);
}

// ---- protected parser -----------------------------------------------------

namespace {

struct SParser {
    ZIO* z;
    Buffer buff;
    const char* name;
};

struct GcBlock {
    GlobalState* g;
    explicit GcBlock(GlobalState* gs) : g(gs) { g->gcblocked++; }
    ~GcBlock() { g->gcblocked--; }
};

void fParser(lua_State* L, void* ud) {
    SParser* p = static_cast<SParser*>(ud);
    Closure* cl;
    {
        GcBlock block(G(L));
        int c = zLookahead(p->z);
        Proto* tf = (c == 0x1B) ? undump(L, p->z, &p->buff, p->name) : parse(L, p->z, &p->buff, p->name);
        cl = closureNewL(L, tf->nups, hvalue(&L->l_gt));
        cl->p = tf;
        for (int i = 0; i < tf->nups; i++) cl->upvals()[i] = upvalNew(L);
        setclosure(L->top, cl);
        incrTop(L);
    }
    gcCheck(L);
}

}  // namespace

int protectedParser(lua_State* L, lua_Reader reader, void* data, const char* name) {
    ZIO z;
    z.L = L;
    z.reader = reader;
    z.data = data;
    z.n = 0;
    z.p = nullptr;
    SParser p;
    p.z = &z;
    p.name = name;
    p.buff.buffer = nullptr;
    p.buff.n = 0;
    p.buff.size = 0;
    int status;
    try {
        status = pCall(L, fParser, &p, saveStack(L, L->top), L->errfunc);
    } catch (...) {
        buffResize(L, &p.buff, 0);
        throw;
    }
    buffResize(L, &p.buff, 0);
    return status;
}

// ---- header ---------------------------------------------------------------

void makeHeader(char* h) {
    const unsigned char header[12] = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 4, 4, 4, 0};
    memcpy(h, header, 12);
}

// ---- dumper ---------------------------------------------------------------

namespace {

struct DumpState {
    lua_State* L;
    lua_Writer writer;
    void* data;
    int strip;
    int status;
};

void dumpBlock(const void* b, size_t size, DumpState* D) {
    if (D->status == 0) D->status = D->writer(D->L, b, size, D->data);
}

void dumpChar(int y, DumpState* D) {
    char x = static_cast<char>(y);
    dumpBlock(&x, 1, D);
}

void dumpU32(uint32_t v, DumpState* D) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    dumpBlock(b, 4, D);
}

void dumpInt(int x, DumpState* D) { dumpU32(static_cast<uint32_t>(x), D); }

void dumpNumber(lua_Number x, DumpState* D) {
    uint32_t bits;
    memcpy(&bits, &x, 4);
    dumpU32(bits, D);
}

void dumpString(const TString* s, DumpState* D) {
    if (s == nullptr) {
        dumpU32(0, D);
    } else {
        size_t size = s->len + 1;
        dumpU32(static_cast<uint32_t>(size), D);
        dumpBlock(s->str(), size, D);
    }
}

void dumpFunction(const Proto* f, const TString* p, DumpState* D) {
    dumpString((f->source == p || D->strip) ? nullptr : f->source, D);
    dumpInt(f->linedefined, D);
    dumpInt(f->lastlinedefined, D);
    dumpChar(f->nups, D);
    dumpChar(f->numparams, D);
    dumpChar(f->is_vararg, D);
    dumpChar(f->maxstacksize, D);
    dumpInt(f->sizecode, D);
    for (int i = 0; i < f->sizecode; i++) dumpU32(f->code[i], D);
    dumpInt(f->sizek, D);
    for (int i = 0; i < f->sizek; i++) {
        const Value* o = &f->k[i];
        dumpChar(o->tt, D);
        switch (o->tt) {
            case LUA_TNIL: break;
            case LUA_TBOOLEAN: dumpChar(o->b, D); break;
            case LUA_TNUMBER: dumpNumber(o->n, D); break;
            case LUA_TSTRING: dumpString(tsvalue(o), D); break;
            default: break;
        }
    }
    dumpInt(f->sizep, D);
    for (int i = 0; i < f->sizep; i++) dumpFunction(f->p[i], f->source, D);
    int n = D->strip ? 0 : f->sizelineinfo;
    dumpInt(n, D);
    for (int i = 0; i < n; i++) dumpInt(f->lineinfo[i], D);
    n = D->strip ? 0 : f->sizelocvars;
    dumpInt(n, D);
    for (int i = 0; i < n; i++) {
        dumpString(f->locvars[i].varname, D);
        dumpInt(f->locvars[i].startpc, D);
        dumpInt(f->locvars[i].endpc, D);
    }
    n = D->strip ? 0 : f->sizeupvalues;
    dumpInt(n, D);
    for (int i = 0; i < n; i++) dumpString(f->upvalues[i], D);
}

}  // namespace

int dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip) {
    DumpState D{L, w, data, strip, 0};
    char h[12];
    makeHeader(h);
    dumpBlock(h, 12, &D);
    dumpFunction(f, nullptr, &D);
    return D.status;
}

// ---- loader ---------------------------------------------------------------

namespace {

struct LoadState {
    lua_State* L;
    const unsigned char* p;
    size_t remaining;
    const char* name;
    bool swap;
    int depth;
};

[[noreturn]] void loadError(LoadState* S, const char* why) {
    pushFString(S->L, "%s: %s in precompiled chunk", S->name, why);
    doThrow(S->L, LUA_ERRSYNTAX);
}

const unsigned char* take(LoadState* S, size_t n) {
    if (n > S->remaining) loadError(S, "unexpected end");
    const unsigned char* b = S->p;
    S->p += n;
    S->remaining -= n;
    return b;
}

// One element of 2, 4 or 8 bytes, byte-reversed in swap mode.
void loadElement(LoadState* S, void* out, size_t size) {
    if (size != 2 && size != 4 && size != 8) loadError(S, "bad size");
    const unsigned char* b = take(S, size);
    unsigned char tmp[8];
    // stored little-endian (or reversed); the machine is little-endian
    for (size_t i = 0; i < size; i++) tmp[i] = S->swap ? b[size - 1 - i] : b[i];
    memcpy(out, tmp, size);
}

int loadChar(LoadState* S) { return *take(S, 1); }

int loadInt(LoadState* S) {
    int32_t x;
    loadElement(S, &x, 4);
    if (x < 0) loadError(S, "bad integer");
    return x;
}

uint32_t loadU32(LoadState* S) {
    uint32_t x;
    loadElement(S, &x, 4);
    return x;
}

// A count of elements of at least minBytes each that the input can still hold.
int loadCount(LoadState* S, size_t minBytes) {
    int n = loadInt(S);
    if (size_t(n) > S->remaining / minBytes) loadError(S, "unexpected end");
    return n;
}

TString* loadString(LoadState* S) {
    uint32_t size = loadU32(S);
    if (size == 0) return nullptr;
    const unsigned char* b = take(S, size);
    return strNew(S->L, reinterpret_cast<const char*>(b), size - 1);
}

Proto* loadFunction(LoadState* S, TString* p) {
    lua_State* L = S->L;
    if (++S->depth > kMaxCCalls) loadError(S, "code too deep");
    Proto* f = protoNew(L);
    f->source = loadString(S);
    if (f->source == nullptr) f->source = p;
    f->linedefined = loadInt(S);
    f->lastlinedefined = loadInt(S);
    f->nups = lu_byte(loadChar(S));
    f->numparams = lu_byte(loadChar(S));
    f->is_vararg = lu_byte(loadChar(S));
    f->maxstacksize = lu_byte(loadChar(S));

    int n = loadCount(S, 4);
    f->code = memNewVector<Instruction>(L, size_t(n));
    f->sizecode = n;
    for (int i = 0; i < n; i++) f->code[i] = loadU32(S);

    n = loadCount(S, 1);
    f->k = memNewVector<Value>(L, size_t(n));
    f->sizek = n;
    for (int i = 0; i < n; i++) setnil(&f->k[i]);
    for (int i = 0; i < n; i++) {
        Value* o = &f->k[i];
        int t = loadChar(S);
        switch (t) {
            case LUA_TNIL: setnil(o); break;
            case LUA_TBOOLEAN: setbool(o, loadChar(S) != 0); break;
            case LUA_TNUMBER: {
                lua_Number x;
                loadElement(S, &x, 4);
                setnum(o, x);
                break;
            }
            case LUA_TSTRING: {
                TString* s = loadString(S);
                if (s == nullptr) loadError(S, "bad constant");
                setstr(o, s);
                break;
            }
            default: loadError(S, "bad constant");
        }
    }
    n = loadCount(S, 1);
    f->p = memNewVector<Proto*>(L, size_t(n));
    f->sizep = n;
    for (int i = 0; i < n; i++) f->p[i] = nullptr;
    for (int i = 0; i < n; i++) f->p[i] = loadFunction(S, f->source);

    n = loadCount(S, 4);
    f->lineinfo = memNewVector<int>(L, size_t(n));
    f->sizelineinfo = n;
    for (int i = 0; i < n; i++) {
        int32_t x;
        loadElement(S, &x, 4);
        f->lineinfo[i] = x;
    }
    n = loadCount(S, 12);
    f->locvars = memNewVector<LocVar>(L, size_t(n));
    f->sizelocvars = n;
    for (int i = 0; i < n; i++) f->locvars[i].varname = nullptr;
    for (int i = 0; i < n; i++) {
        f->locvars[i].varname = loadString(S);
        f->locvars[i].startpc = loadInt(S);
        f->locvars[i].endpc = loadInt(S);
    }
    n = loadCount(S, 4);
    f->upvalues = memNewVector<TString*>(L, size_t(n));
    f->sizeupvalues = n;
    for (int i = 0; i < n; i++) f->upvalues[i] = nullptr;
    for (int i = 0; i < n; i++) f->upvalues[i] = loadString(S);
    if (!verifyCode(L, f)) loadError(S, "bad code");
    S->depth--;
    return f;
}

}  // namespace

Proto* undump(lua_State* L, ZIO* Z, Buffer* buff, const char* name) {
    const char* shown;
    if (*name == '@' || *name == '=') shown = name + 1;
    else if (*name == 0x1B) shown = "binary string";
    else shown = name;
    // The chunk is read whole first, so every count can be checked against
    // the bytes that really follow before anything is allocated for it.
    size_t n = 0;
    for (;;) {
        if (Z->n == 0 && zLookahead(Z) == EOF) break;
        if (n + Z->n > buff->size) {
            size_t want = buff->size < 256 ? 256 : buff->size;
            while (want < n + Z->n) {
                if (want > SIZE_MAX / 2) memTooBig(L);
                want *= 2;
            }
            buffResize(L, buff, want);
        }
        memcpy(buff->buffer + n, Z->p, Z->n);
        n += Z->n;
        Z->p += Z->n;
        Z->n = 0;
    }
    LoadState S{L, reinterpret_cast<const unsigned char*>(buff->buffer), n, shown, false, 0};
    unsigned char h[12];
    memcpy(h, take(&S, 12), 12);
    char expected[12];
    makeHeader(expected);
    S.swap = h[6] != 1;
    h[6] = 1;
    if (memcmp(h, expected, 12) != 0) loadError(&S, "bad header");
    return loadFunction(&S, strNew(L, "=?"));
}

}  // namespace sm
