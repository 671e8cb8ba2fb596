// Value operations with their events, and the interpreter loop.
#include <cstdio>

#include "script/machine/Machine.h"
#include "script/machine/Opcodes.h"

namespace sm {

const Value* toNumber(const Value* obj, Value* n) {
    lua_Number num;
    if (ttisnumber(obj)) return obj;
    if (ttisstring(obj) && str2number(tsvalue(obj)->str(), &num)) {
        setnum(n, num);
        return n;
    }
    return nullptr;
}

bool toString(lua_State* L, Value* obj) {
    if (!ttisnumber(obj)) return false;
    char s[32];
    int l = number2str(obj->n, s);
    setstr(obj, strNew(L, s, size_t(l)));
    return true;
}

static void callTMres(lua_State* L, Value* res, const Value* f, const Value* p1, const Value* p2) {
    ptrdiff_t result = saveStack(L, res);
    Value fv = *f, a = *p1, b = *p2;
    stackCheck(L, 3);
    setobj(L->top, &fv);
    setobj(L->top + 1, &a);
    setobj(L->top + 2, &b);
    L->top += 3;
    doCall(L, L->top - 3, 1);
    res = restoreStack(L, result);
    L->top--;
    setobj(res, L->top);
}

static void callTM(lua_State* L, const Value* f, const Value* p1, const Value* p2, const Value* p3) {
    Value fv = *f, a = *p1, b = *p2, c = *p3;
    stackCheck(L, 4);
    setobj(L->top, &fv);
    setobj(L->top + 1, &a);
    setobj(L->top + 2, &b);
    setobj(L->top + 3, &c);
    L->top += 4;
    doCall(L, L->top - 4, 0);
}

// Indexing (object.name) consults "__index"; method lookup (object:name)
// consults "__method" first and "__index" second.
static void lookup(lua_State* L, const Value* t, Value* key, Value* val, bool method) {
    Value cur = *t;
    for (int loop = 0; loop < kMaxTagLoop; loop++) {
        const Value* tm = nullptr;
        if (ttistable(&cur)) {
            Table* h = hvalue(&cur);
            const Value* res = tableGet(h, key);
            if (!ttisnil(res)) {
                setobj(val, res);
                return;
            }
            if (method) tm = fastTM(L, h->metatable, TM_METHOD);
            if (tm == nullptr) tm = fastTM(L, h->metatable, TM_INDEX);
            if (tm == nullptr) {
                setnil(val);
                return;
            }
        } else {
            if (method) tm = metaOf(L, &cur, TM_METHOD);
            if (tm == nullptr || ttisnil(tm)) tm = metaOf(L, &cur, TM_INDEX);
            if (ttisnil(tm)) typeError(L, loop == 0 ? t : &cur, method ? "method" : "index");
        }
        if (ttisfunction(tm)) {
            callTMres(L, val, tm, &cur, key);
            return;
        }
        cur = *tm;
    }
    runError(L, method ? "loop in getmethod" : "loop in gettable");
}

void getTable(lua_State* L, const Value* t, Value* key, Value* val) { lookup(L, t, key, val, false); }

void getMethod(lua_State* L, const Value* t, Value* key, Value* val) { lookup(L, t, key, val, true); }

void setTable(lua_State* L, const Value* t, Value* key, Value* val) {
    Value cur = *t;
    for (int loop = 0; loop < kMaxTagLoop; loop++) {
        const Value* tm;
        if (ttistable(&cur)) {
            Table* h = hvalue(&cur);
            Value v = *val;
            Value* oldval = tableSet(L, h, key);
            if (!ttisnil(oldval) || (tm = fastTM(L, h->metatable, TM_NEWINDEX)) == nullptr) {
                setobj(oldval, &v);
                return;
            }
        } else if (ttisnil(tm = metaOf(L, &cur, TM_NEWINDEX))) {
            typeError(L, loop == 0 ? t : &cur, "index");
        }
        if (ttisfunction(tm)) {
            callTM(L, tm, &cur, key, val);
            return;
        }
        cur = *tm;
    }
    runError(L, "loop in settable");
}

static bool callBinTM(lua_State* L, const Value* p1, const Value* p2, Value* res, TMS event) {
    const Value* tm = metaOf(L, p1, event);
    if (ttisnil(tm)) tm = metaOf(L, p2, event);
    if (ttisnil(tm)) return false;
    callTMres(L, res, tm, p1, p2);
    return true;
}

static const Value* getCompTM(lua_State* L, Table* mt1, Table* mt2, TMS event) {
    const Value* tm1 = fastTM(L, mt1, event);
    if (tm1 == nullptr) return nullptr;
    if (mt1 == mt2) return tm1;
    const Value* tm2 = fastTM(L, mt2, event);
    if (tm2 == nullptr) return nullptr;
    if (rawEqualObj(tm1, tm2)) return tm1;
    return nullptr;
}

static int callOrderTM(lua_State* L, const Value* p1, const Value* p2, TMS event) {
    const Value* tm1 = metaOf(L, p1, event);
    if (ttisnil(tm1)) return -1;
    const Value* tm2 = metaOf(L, p2, event);
    if (!rawEqualObj(tm1, tm2)) return -1;
    callTMres(L, L->top, tm1, p1, p2);
    return !isfalse(L->top);
}

static int strCompare(const TString* ls, const TString* rs) {
    const char* l = ls->str();
    size_t ll = ls->len;
    const char* r = rs->str();
    size_t lr = rs->len;
    for (;;) {
        int temp = strcoll(l, r);
        if (temp != 0) return temp;
        size_t len = strlen(l);
        if (len == lr) return (len == ll) ? 0 : 1;
        if (len == ll) return -1;
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

bool lessThan(lua_State* L, const Value* l, const Value* r) {
    if (l->tt != r->tt) orderError(L, l, r);
    if (ttisnumber(l)) return l->n < r->n;
    if (ttisstring(l)) return strCompare(tsvalue(l), tsvalue(r)) < 0;
    int res = callOrderTM(L, l, r, TM_LT);
    if (res != -1) return res != 0;
    orderError(L, l, r);
}

static bool lessEqual(lua_State* L, const Value* l, const Value* r) {
    if (l->tt != r->tt) orderError(L, l, r);
    if (ttisnumber(l)) return l->n <= r->n;
    if (ttisstring(l)) return strCompare(tsvalue(l), tsvalue(r)) <= 0;
    int res = callOrderTM(L, l, r, TM_LE);
    if (res != -1) return res != 0;
    res = callOrderTM(L, r, l, TM_LT);
    if (res != -1) return res == 0;
    orderError(L, l, r);
}

bool rawEqualObj(const Value* t1, const Value* t2) {
    if (t1->tt != t2->tt) return false;
    switch (t1->tt) {
        case LUA_TNIL: return true;
        case LUA_TNUMBER: return t1->n == t2->n;
        case LUA_TBOOLEAN: return t1->b == t2->b;
        case LUA_TLIGHTUSERDATA: return t1->p == t2->p;
        default: return t1->gc == t2->gc;
    }
}

bool equalObj(lua_State* L, const Value* t1, const Value* t2) {
    if (t1->tt != t2->tt) return false;
    const Value* tm;
    switch (t1->tt) {
        case LUA_TUSERDATA:
            if (uvalue(t1) == uvalue(t2)) return true;
            tm = getCompTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
            break;
        case LUA_TTABLE:
            if (hvalue(t1) == hvalue(t2)) return true;
            tm = getCompTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
            break;
        default: return rawEqualObj(t1, t2);
    }
    if (tm == nullptr) return false;
    callTMres(L, L->top, tm, t1, t2);
    return !isfalse(L->top);
}

void concat(lua_State* L, int total, int last) {
    do {
        Value* top = L->base + last + 1;
        int n = 2;
        if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !(ttisstring(top - 1) || toString(L, top - 1))) {
            if (!callBinTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) concatError(L, top - 2, top - 1);
        } else if (tsvalue(top - 1)->len == 0) {
            toString(L, top - 2);
        } else {
            size_t tl = tsvalue(top - 1)->len;
            for (n = 1; n < total && (ttisstring(top - n - 1) || toString(L, top - n - 1)); n++) {
                size_t l = tsvalue(top - n - 1)->len;
                if (l >= SIZE_MAX / 2 - tl) runError(L, "string length overflow");
                tl += l;
            }
            char* buffer = buffOpenSpace(L, &G(L)->buff, tl);
            tl = 0;
            for (int i = n; i > 0; i--) {
                size_t l = tsvalue(top - i)->len;
                memcpy(buffer + tl, tsvalue(top - i)->str(), l);
                tl += l;
            }
            setstr(top - n, strNew(L, buffer, tl));
        }
        total -= n - 1;
        last -= n - 1;
    } while (total > 1);
}

static void arith(lua_State* L, Value* ra, const Value* rb, const Value* rc, TMS op) {
    Value tempb, tempc;
    const Value *b, *c;
    if ((b = toNumber(rb, &tempb)) != nullptr && (c = toNumber(rc, &tempc)) != nullptr) {
        setnum(ra, arithOp(op, b->n, c->n));
    } else if (!callBinTM(L, rb, rc, ra, op)) {
        arithError(L, rb, rc);
    }
}

void objLength(lua_State* L, Value* ra, const Value* rb) {
    switch (rb->tt) {
        case LUA_TTABLE: setnum(ra, static_cast<lua_Number>(tableGetn(hvalue(rb)))); break;
        case LUA_TSTRING: setnum(ra, static_cast<lua_Number>(tsvalue(rb)->len)); break;
        default: {
            const Value* tm = metaOf(L, rb, TM_LEN);
            if (ttisnil(tm)) typeError(L, rb, "get length of");
            callTMres(L, ra, tm, rb, &G(L)->nilobject);
        }
    }
}

static int fb2int(int x) {
    int e = (x >> 3) & 31;
    if (e == 0) return x;
    return ((x & 7) + 8) << (e - 1);
}

static void traceExec(lua_State* L, const Instruction* pc) {
    lu_byte mask = L->hookmask;
    const Instruction* oldpc = L->savedpc;
    L->savedpc = pc;
    if ((mask & LUA_MASKCOUNT) && L->hookcount == 0) {
        L->hookcount = L->basehookcount;
        callHook(L, LUA_HOOKCOUNT, -1);
    }
    if (mask & LUA_MASKLINE) {
        Proto* p = ciFunc(L->ci)->p;
        int npc = int(pc - p->code) - 1;
        int opc = int(oldpc - p->code) - 1;
        auto line = [p](int q) { return (p->lineinfo && q >= 0 && q < p->sizelineinfo) ? p->lineinfo[q] : 0; };
        int newline = line(npc);
        if (npc == 0 || pc <= oldpc || newline != line(opc)) callHook(L, LUA_HOOKLINE, newline);
    }
}

// Fast paths of the interpreter loop. The slot of a string key present in the
// hash part (strings are interned, so the pointers compare), or nullptr.
static inline Value* presentStrSlot(Table* t, TString* key) {
    for (Node* n = &t->node[key->hash & unsigned(sizenode(t) - 1)]; n; n = n->next)
        if (n->key.tt == LUA_TSTRING && n->key.gc == key) return &n->val;
    return nullptr;
}

// The array slot of a number key that is an integer within the array part,
// or nullptr.
static inline Value* arraySlot(Table* t, lua_Number n) {
    if (!(n >= 1.0f && n < 2147483648.0f)) return nullptr;
    int k = static_cast<int>(n);
    if (static_cast<lua_Number>(k) != n || unsigned(k - 1) >= unsigned(t->sizearray)) return nullptr;
    return &t->array[k - 1];
}

// The slot a plain read or write of t[key] touches without any metamethod
// or new key, or nullptr when the full path must decide.
static inline Value* directSlot(Table* t, const Value* key) {
    if (ttisstring(key)) return presentStrSlot(t, tsvalue(key));
    if (ttisnumber(key)) return arraySlot(t, key->n);
    return nullptr;
}

// Stores into a slot found by directSlot, with the collector's barrier.
static inline void storeDirect(lua_State* L, Table* t, Value* slot, const Value* val) {
    setobj(slot, val);
    t->flags = 0;
    if (iscollectable(val) && isBlack(t)) gcBarrierBack(L, t);
}

void execute(lua_State* L) {
reentry:
    Closure* cl = ciFunc(L->ci);
    Value* base = L->base;
    Value* k = cl->p->k;
    const Instruction* pc = L->savedpc;
    for (;;) {
        const Instruction i = *pc++;
        if ((L->hookmask & (LUA_MASKLINE | LUA_MASKCOUNT)) &&
            (--L->hookcount == 0 || (L->hookmask & LUA_MASKLINE))) {
            traceExec(L, pc);
            base = L->base;
        }
        Value* ra = base + GETARG_A(i);
#define RB(i) (base + GETARG_B(i))
#define RKB(i) (ISK(GETARG_B(i)) ? k + INDEXK(GETARG_B(i)) : base + GETARG_B(i))
#define RKC(i) (ISK(GETARG_C(i)) ? k + INDEXK(GETARG_C(i)) : base + GETARG_C(i))
#define KBx(i) (k + GETARG_Bx(i))
#define PROTECT(x) \
    {                    \
        L->savedpc = pc; \
        x;               \
        base = L->base;  \
    }
#define DOJUMP(n) (pc += (n))
#define ARITH(op, tm)                                                  \
    {                                                                  \
        Value* rb = RKB(i);                                            \
        Value* rc = RKC(i);                                            \
        if (ttisnumber(rb) && ttisnumber(rc)) {                        \
            lua_Number nb = rb->n, nc = rc->n;                         \
            setnum(ra, op);                                            \
        } else {                                                       \
            PROTECT(arith(L, ra, rb, rc, tm));                         \
        }                                                              \
        continue;                                                      \
    }
        switch (GET_OPCODE(i)) {
            case OP_MOVE: setobj(ra, RB(i)); continue;
            case OP_LOADK: setobj(ra, KBx(i)); continue;
            case OP_LOADBOOL:
                setbool(ra, GETARG_B(i));
                if (GETARG_C(i)) pc++;
                continue;
            case OP_LOADNIL: {
                Value* rb = RB(i);
                do {
                    setnil(rb--);
                } while (rb >= ra);
                continue;
            }
            case OP_GETUPVAL: setobj(ra, cl->upvals()[GETARG_B(i)]->v); continue;
            case OP_GETGLOBAL: {
                const Value* slot = presentStrSlot(cl->env, tsvalue(KBx(i)));
                if (slot != nullptr && !ttisnil(slot)) {
                    setobj(ra, slot);
                    continue;
                }
                Value g;
                settable(&g, cl->env);
                PROTECT(getTable(L, &g, KBx(i), ra));
                continue;
            }
            case OP_GETTABLE: {
                Value* rb = RB(i);
                Value* rc = RKC(i);
                if (ttistable(rb)) {
                    Table* h = hvalue(rb);
                    const Value* slot = directSlot(h, rc);
                    if (slot != nullptr && (!ttisnil(slot) || h->metatable == nullptr)) {
                        setobj(ra, slot);
                        continue;
                    }
                }
                PROTECT(getTable(L, rb, rc, ra));
                continue;
            }
            case OP_SETGLOBAL: {
                Value* slot = presentStrSlot(cl->env, tsvalue(KBx(i)));
                if (slot != nullptr && (!ttisnil(slot) || cl->env->metatable == nullptr)) {
                    storeDirect(L, cl->env, slot, ra);
                    continue;
                }
                Value g;
                settable(&g, cl->env);
                PROTECT(setTable(L, &g, KBx(i), ra));
                continue;
            }
            case OP_SETUPVAL: {
                UpVal* uv = cl->upvals()[GETARG_B(i)];
                setobj(uv->v, ra);
                gcBarrier(L, uv, ra);
                continue;
            }
            case OP_SETTABLE: {
                Value* rb = RKB(i);
                Value* rc = RKC(i);
                if (ttistable(ra)) {
                    Table* h = hvalue(ra);
                    Value* slot = directSlot(h, rb);
                    if (slot != nullptr && (!ttisnil(slot) || h->metatable == nullptr)) {
                        storeDirect(L, h, slot, rc);
                        continue;
                    }
                }
                PROTECT(setTable(L, ra, rb, rc));
                continue;
            }
            case OP_NEWTABLE: {
                int b = GETARG_B(i), c = GETARG_C(i);
                PROTECT(settable(ra, tableNew(L, fb2int(b), fb2int(c))); gcCheck(L));
                continue;
            }
            case OP_SELF: {
                Value* rb = RB(i);
                Value obj = *rb;
                setobj(ra + 1, &obj);
                PROTECT(getMethod(L, rb, RKC(i), ra));
                continue;
            }
            case OP_ADD: ARITH(nb + nc, TM_ADD)
            case OP_SUB: ARITH(nb - nc, TM_SUB)
            case OP_MUL: ARITH(nb * nc, TM_MUL)
            case OP_DIV: ARITH(nb / nc, TM_DIV)
            case OP_MOD: ARITH(arithOp(TM_MOD, nb, nc), TM_MOD)
            case OP_POW: ARITH(arithOp(TM_POW, nb, nc), TM_POW)
            case OP_UNM: {
                Value* rb = RB(i);
                if (ttisnumber(rb)) {
                    setnum(ra, -rb->n);
                } else {
                    PROTECT(arith(L, ra, rb, rb, TM_UNM));
                }
                continue;
            }
            case OP_NOT: {
                bool res = isfalse(RB(i));
                setbool(ra, res);
                continue;
            }
            case OP_LEN: PROTECT(objLength(L, ra, RB(i))); continue;
            case OP_CONCAT: {
                int b = GETARG_B(i), c = GETARG_C(i);
                PROTECT(concat(L, c - b + 1, c); gcCheck(L));
                setobj(base + GETARG_A(i), base + b);
                continue;
            }
            case OP_JMP: DOJUMP(GETARG_sBx(i)); continue;
            case OP_EQ: {
                Value* rb = RKB(i);
                Value* rc = RKC(i);
                bool res;
                if (ttisnumber(rb) && ttisnumber(rc)) {
                    res = rb->n == rc->n;
                } else {
                    L->savedpc = pc;
                    res = equalObj(L, rb, rc);
                    base = L->base;
                }
                if (res == (GETARG_A(i) != 0)) DOJUMP(GETARG_sBx(*pc));
                pc++;
                continue;
            }
            case OP_LT: {
                Value* rb = RKB(i);
                Value* rc = RKC(i);
                bool res;
                if (ttisnumber(rb) && ttisnumber(rc)) {
                    res = rb->n < rc->n;
                } else {
                    L->savedpc = pc;
                    res = lessThan(L, rb, rc);
                    base = L->base;
                }
                if (res == (GETARG_A(i) != 0)) DOJUMP(GETARG_sBx(*pc));
                pc++;
                continue;
            }
            case OP_LE: {
                Value* rb = RKB(i);
                Value* rc = RKC(i);
                bool res;
                if (ttisnumber(rb) && ttisnumber(rc)) {
                    res = rb->n <= rc->n;
                } else {
                    L->savedpc = pc;
                    res = lessEqual(L, rb, rc);
                    base = L->base;
                }
                if (res == (GETARG_A(i) != 0)) DOJUMP(GETARG_sBx(*pc));
                pc++;
                continue;
            }
            case OP_TEST:
                if (isfalse(ra) != (GETARG_C(i) != 0)) DOJUMP(GETARG_sBx(*pc));
                pc++;
                continue;
            case OP_TESTSET: {
                Value* rb = RB(i);
                if (isfalse(rb) != (GETARG_C(i) != 0)) {
                    setobj(ra, rb);
                    DOJUMP(GETARG_sBx(*pc));
                }
                pc++;
                continue;
            }
            case OP_CALL: {
                int b = GETARG_B(i);
                int nresults = GETARG_C(i) - 1;
                if (b != 0) L->top = ra + b;
                else if (L->top <= ra) L->top = ra + 1;  // no open result list below the function
                L->savedpc = pc;
                switch (preCall(L, ra, nresults)) {
                    case PCRLUA: goto reentry;
                    case PCRC:
                        if (nresults >= 0) L->top = L->ci->top;
                        base = L->base;
                        continue;
                    default: return;  // yielded
                }
            }
            case OP_TAILCALL: {
                int b = GETARG_B(i);
                if (b != 0) L->top = ra + b;
                else if (L->top <= ra) L->top = ra + 1;
                L->savedpc = pc;
                switch (preCall(L, ra, LUA_MULTRET)) {
                    case PCRLUA: {
                        // move the new frame down over the caller's
                        CallInfo* ci = L->ci - 1;
                        Value* func = ci->func;
                        Value* pfunc = (ci + 1)->func;
                        if (L->openupval) upvalClose(L, ci->base);
                        L->base = ci->base = ci->func + ((ci + 1)->base - pfunc);
                        int aux;
                        for (aux = 0; pfunc + aux < L->top; aux++) setobj(func + aux, pfunc + aux);
                        ci->top = L->top = func + aux;
                        ci->savedpc = L->savedpc;
                        ci->tailcalls++;
                        L->ci--;
                        goto reentry;
                    }
                    case PCRC: base = L->base; continue;
                    default: return;
                }
            }
            case OP_RETURN: {
                int b = GETARG_B(i);
                if (b != 0) L->top = ra + b - 1;
                if (L->openupval) upvalClose(L, base);
                L->savedpc = pc;
                bool fresh = L->ci->fresh;
                b = posCall(L, ra);
                if (fresh) return;
                if (b) L->top = L->ci->top;
                goto reentry;
            }
            case OP_FORLOOP: {
                if (!ttisnumber(ra) || !ttisnumber(ra + 1) || !ttisnumber(ra + 2)) {
                    L->savedpc = pc;
                    runError(L, "'for' initial value must be a number");
                }
                lua_Number step = (ra + 2)->n;
                lua_Number idx = ra->n + step;
                lua_Number limit = (ra + 1)->n;
                if (0 < step ? idx <= limit : limit <= idx) {
                    DOJUMP(GETARG_sBx(i));
                    setnum(ra, idx);
                    setnum(ra + 3, idx);
                }
                continue;
            }
            case OP_FORPREP: {
                Value* init = ra;
                Value* plimit = ra + 1;
                Value* pstep = ra + 2;
                L->savedpc = pc;
                Value tmp;
                const Value* r;
                if ((r = toNumber(init, &tmp)) == nullptr) runError(L, "'for' initial value must be a number");
                setobj(ra, r);
                if ((r = toNumber(plimit, &tmp)) == nullptr) runError(L, "'for' limit must be a number");
                setobj(plimit, r);
                if ((r = toNumber(pstep, &tmp)) == nullptr) runError(L, "'for' step must be a number");
                setobj(pstep, r);
                setnum(ra, ra->n - pstep->n);
                DOJUMP(GETARG_sBx(i));
                continue;
            }
            case OP_TFORLOOP: {
                Value* cb = ra + 3;
                setobj(cb + 2, ra + 2);
                setobj(cb + 1, ra + 1);
                setobj(cb, ra);
                L->top = cb + 3;
                PROTECT(doCall(L, cb, GETARG_C(i)));
                L->top = L->ci->top;
                cb = base + GETARG_A(i) + 3;
                if (!ttisnil(cb)) {
                    setobj(cb - 1, cb);
                    DOJUMP(GETARG_sBx(*pc));
                }
                pc++;
                continue;
            }
            case OP_SETLIST: {
                int n = GETARG_B(i);
                int c = GETARG_C(i);
                if (n == 0) {
                    n = int(L->top - ra) - 1;
                    L->top = L->ci->top;
                }
                if (c == 0) c = int(*pc++);
                if (!ttistable(ra)) {
                    L->savedpc = pc;
                    runError(L, "bad table in list constructor");
                }
                Table* h = hvalue(ra);
                long long lastll = (static_cast<long long>(c) - 1) * kFieldsPerFlush + n;
                if (c <= 0 || lastll > INT_MAX) {
                    L->savedpc = pc;
                    runError(L, "table overflow");
                }
                int last = int(lastll);
                if (last > h->sizearray) PROTECT(tableResizeArray(L, h, last));
                ra = base + GETARG_A(i);
                h = hvalue(ra);
                for (; n > 0; n--) {
                    Value* val = ra + n;
                    setobj(tableSetNum(L, h, last--), val);
                }
                continue;
            }
            case OP_CLOSE: upvalClose(L, ra); continue;
            case OP_CLOSURE: {
                Proto* p = cl->p->p[GETARG_Bx(i)];
                int nup = p->nups;
                L->savedpc = pc;
                Closure* ncl = closureNewL(L, nup, cl->env);
                ncl->p = p;
                for (int j = 0; j < nup; j++, pc++) {
                    if (GET_OPCODE(*pc) == OP_GETUPVAL) {
                        ncl->upvals()[j] = cl->upvals()[GETARG_B(*pc)];
                    } else {
                        ncl->upvals()[j] = upvalFind(L, base + GETARG_B(*pc));
                    }
                }
                setclosure(ra, ncl);
                PROTECT(gcCheck(L));
                continue;
            }
            case OP_VARARG: {
                int b = GETARG_B(i) - 1;
                int n = int(base - L->ci->func) - cl->p->numparams - 1;
                if (n < 0) n = 0;
                if (b == LUA_MULTRET) {
                    PROTECT(stackCheck(L, n));
                    ra = base + GETARG_A(i);
                    b = n;
                    L->top = ra + n;
                }
                for (int j = 0; j < b; j++) {
                    if (j < n) {
                        setobj(ra + j, base - n + j);
                    } else {
                        setnil(ra + j);
                    }
                }
                continue;
            }
            default: L->savedpc = pc; runError(L, "bad opcode");
        }
    }
}

}  // namespace sm
