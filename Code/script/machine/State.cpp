// States and threads, the stack and call records, calls, errors, protected
// calls, coroutines and hooks.
#include <exception>
#include <new>

#include "script/machine/Machine.h"
#include "script/machine/Opcodes.h"

namespace sm {

// Largest stack a thread may grow to; beyond it calls fail with "stack overflow".
constexpr int kMaxStackSlots = 1000000;

// ---- errors ---------------------------------------------------------------

void setErrorObj(lua_State* L, int errcode, Value* oldtop) {
    switch (errcode) {
        case LUA_ERRMEM: setstr(oldtop, G(L)->memerrmsg); break;
        case LUA_ERRERR: setstr(oldtop, strNew(L, "error in error handling")); break;
        case LUA_ERRSYNTAX:
        case LUA_ERRRUN: setobj(oldtop, L->top - 1); break;
    }
    L->top = oldtop + 1;
}

static void restoreStackLimit(lua_State* L) {
    if (L->size_ci > kMaxCalls) {
        int inuse = int(L->ci - L->base_ci);
        if (inuse + 1 < kMaxCalls) ciRealloc(L, kMaxCalls);
    }
}

static void resetThread(lua_State* L, int status) {
    L->ci = L->base_ci;
    L->base = L->ci->base;
    upvalClose(L, L->base);
    setErrorObj(L, status, L->base);
    L->nCcalls = L->baseCcalls;
    L->allowhook = 1;
    restoreStackLimit(L);
    L->errfunc = 0;
    L->errorJmp = 0;
}

void doThrow(lua_State* L, int errcode) {
    if (L->errorJmp > 0) throw LuaThrow{errcode};
    L->status = lu_byte(errcode);
    if (G(L)->panic) {
        resetThread(L, errcode);
        G(L)->panic(L);
    }
    throw lua_PanicError(errcode);
}

// Runs f; a machine error becomes its status, any other exception is handed
// back through *foreign after the caller had the chance to restore its state.
static int runProtected(lua_State* L, Pfunc f, void* ud, std::exception_ptr* foreign) {
    L->errorJmp++;
    int status = 0;
    try {
        f(L, ud);
    } catch (const LuaThrow& e) {
        status = e.status;
    } catch (...) {
        *foreign = std::current_exception();
        status = LUA_ERRRUN;
    }
    L->errorJmp--;
    return status;
}

int rawRunProtected(lua_State* L, Pfunc f, void* ud) {
    std::exception_ptr foreign;
    int status = runProtected(L, f, ud, &foreign);
    if (foreign) std::rethrow_exception(foreign);
    return status;
}

int pCall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
    unsigned short oldnCcalls = L->nCcalls;
    ptrdiff_t old_ci = L->ci - L->base_ci;
    lu_byte old_allowhooks = L->allowhook;
    ptrdiff_t old_errfunc = L->errfunc;
    L->errfunc = ef;
    std::exception_ptr foreign;
    int status = runProtected(L, func, u, &foreign);
    if (status != 0) {
        Value* oldtop = restoreStack(L, old_top);
        upvalClose(L, oldtop);
        if (foreign) {
            L->top = oldtop;
        } else {
            setErrorObj(L, status, oldtop);
        }
        L->nCcalls = oldnCcalls;
        L->ci = L->base_ci + old_ci;
        L->base = L->ci->base;
        L->savedpc = L->ci->savedpc;
        L->allowhook = old_allowhooks;
        restoreStackLimit(L);
    }
    L->errfunc = old_errfunc;
    if (foreign) std::rethrow_exception(foreign);
    return status;
}

// ---- stack and call records -----------------------------------------------

void stackRealloc(lua_State* L, int newsize) {
    int realsize = newsize + 1 + kExtraStack;
    Value* oldstack = L->stack;
    Value* ns = memNewVector<Value>(L, size_t(realsize));
    int used = L->stacksize < realsize ? L->stacksize : realsize;
    for (int i = 0; i < used; i++) ns[i] = oldstack[i];
    for (int i = used; i < realsize; i++) setnil(&ns[i]);
    auto fix = [&](Value* p) { return ns + (p - oldstack); };
    L->top = fix(L->top);
    for (UpVal* up = L->openupval; up; up = up->openNext) up->v = fix(up->v);
    for (CallInfo* ci = L->base_ci; ci <= L->ci; ci++) {
        ci->top = fix(ci->top);
        ci->base = fix(ci->base);
        ci->func = fix(ci->func);
    }
    L->base = fix(L->base);
    memFreeVector(L, oldstack, L->stacksize);
    L->stack = ns;
    L->stacksize = realsize;
    L->stack_last = L->stack + newsize;
}

void ciRealloc(lua_State* L, int newsize) {
    CallInfo* oldci = L->base_ci;
    memReallocVector(L, L->base_ci, L->size_ci, newsize);
    L->size_ci = newsize;
    L->ci = L->base_ci + (L->ci - oldci);
    L->end_ci = L->base_ci + L->size_ci - 1;
}

static void growStack(lua_State* L, int n) {
    int cur = L->stacksize - kExtraStack - 1;
    if (cur > kMaxStackSlots) doThrow(L, LUA_ERRERR);  // overflow while handling overflow
    if (n > kMaxStackSlots) runError(L, "stack overflow");
    int want = n <= cur ? 2 * cur : cur + n;
    stackRealloc(L, want);
    if (want > kMaxStackSlots) runError(L, "stack overflow");
}

void stackCheck(lua_State* L, int n) {
    if (L->stack_last - L->top <= n) growStack(L, n);
}

static CallInfo* growCI(lua_State* L) {
    if (L->size_ci > kMaxCalls) doThrow(L, LUA_ERRERR);
    ciRealloc(L, 2 * L->size_ci);
    if (L->size_ci > kMaxCalls) runError(L, "stack overflow");
    return ++L->ci;
}

static inline CallInfo* incCi(lua_State* L) { return L->ci == L->end_ci ? growCI(L) : ++L->ci; }

// ---- hooks ----------------------------------------------------------------

void callHook(lua_State* L, int event, int line) {
    lua_Hook hook = L->hook;
    if (hook && L->allowhook) {
        ptrdiff_t top = saveStack(L, L->top);
        ptrdiff_t ci_top = saveStack(L, L->ci->top);
        lua_Debug ar;
        ar.event = event;
        ar.currentline = line;
        ar.i_ci = event == LUA_HOOKTAILRET ? 0 : int(L->ci - L->base_ci);
        stackCheck(L, LUA_MINSTACK);
        L->ci->top = L->top + LUA_MINSTACK;
        L->allowhook = 0;
        hook(L, &ar);
        L->allowhook = 1;
        L->ci->top = restoreStack(L, ci_top);
        L->top = restoreStack(L, top);
    }
}

// ---- calls ----------------------------------------------------------------

static Value* adjustVarargs(lua_State* L, Proto* p, int actual) {
    int nfixargs = p->numparams;
    for (; actual < nfixargs; ++actual) setnil(L->top++);
    Table* htab = nullptr;
    if (p->is_vararg & kVarargNeedsArg) {
        int nvar = actual - nfixargs;
        htab = tableNew(L, nvar, 1);
        for (int i = 0; i < nvar; i++) setobj(tableSetNum(L, htab, i + 1), L->top - nvar + i);
        Value n;
        setnum(&n, static_cast<lua_Number>(nvar));
        setobj(tableSetStr(L, htab, strNew(L, "n")), &n);
    }
    Value* fixed = L->top - actual;
    Value* base = L->top;
    for (int i = 0; i < nfixargs; i++) {
        setobj(L->top++, fixed + i);
        setnil(fixed + i);
    }
    if (htab) {
        settable(L->top++, htab);
    }
    return base;
}

static Value* tryFuncTM(lua_State* L, Value* func) {
    const Value* tm = metaOf(L, func, TM_CALL);
    ptrdiff_t funcr = saveStack(L, func);
    if (!ttisfunction(tm)) typeError(L, func, "call");
    for (Value* p = L->top; p > func; p--) setobj(p, p - 1);
    incrTop(L);
    func = restoreStack(L, funcr);
    setobj(func, tm);
    return func;
}

int preCall(lua_State* L, Value* func, int nresults) {
    if (!ttisfunction(func)) func = tryFuncTM(L, func);
    ptrdiff_t funcr = saveStack(L, func);
    Closure* cl = clvalue(func);
    L->ci->savedpc = L->savedpc;
    if (!cl->isC) {
        Proto* p = cl->p;
        stackCheck(L, p->maxstacksize + (p->is_vararg ? p->numparams + 2 : 0));
        func = restoreStack(L, funcr);
        Value* base;
        if (!p->is_vararg) {
            base = func + 1;
            if (L->top > base + p->numparams) L->top = base + p->numparams;
        } else {
            int nargs = int(L->top - func) - 1;
            base = adjustVarargs(L, p, nargs);
            func = restoreStack(L, funcr);
        }
        CallInfo* ci = incCi(L);
        ci->func = func;
        L->base = ci->base = base;
        ci->top = L->base + p->maxstacksize;
        L->savedpc = p->code;
        ci->tailcalls = 0;
        ci->nresults = nresults;
        ci->fresh = false;
        for (Value* st = L->top; st < ci->top; st++) setnil(st);
        L->top = ci->top;
        if (L->hookmask & LUA_MASKCALL) {
            L->savedpc++;
            callHook(L, LUA_HOOKCALL, -1);
            L->savedpc--;
        }
        return PCRLUA;
    }
    stackCheck(L, LUA_MINSTACK);
    CallInfo* ci = incCi(L);
    ci->func = restoreStack(L, funcr);
    L->base = ci->base = ci->func + 1;
    ci->top = L->top + LUA_MINSTACK;
    ci->nresults = nresults;
    ci->tailcalls = 0;
    ci->fresh = false;
    if (L->hookmask & LUA_MASKCALL) callHook(L, LUA_HOOKCALL, -1);
    int n = clvalue(L->ci->func)->f(L);
    // A bound function that left the thread suspended yielded, whatever it returned.
    if (L->status == LUA_YIELD) return PCRYIELD;
    int avail = int(L->top - L->base);
    if (n < 0) n = 0;
    if (n > avail) n = avail;
    posCall(L, L->top - n);
    return PCRC;
}

static Value* callRetHooks(lua_State* L, Value* firstResult) {
    ptrdiff_t fr = saveStack(L, firstResult);
    callHook(L, LUA_HOOKRET, -1);
    if (isLuaCi(L->ci)) {
        while ((L->hookmask & LUA_MASKRET) && L->ci->tailcalls--) callHook(L, LUA_HOOKTAILRET, -1);
    }
    return restoreStack(L, fr);
}

int posCall(lua_State* L, Value* firstResult) {
    if (L->hookmask & LUA_MASKRET) firstResult = callRetHooks(L, firstResult);
    CallInfo* ci = L->ci--;
    Value* res = ci->func;
    int wanted = ci->nresults;
    L->base = L->ci->base;
    L->savedpc = L->ci->savedpc;
    int i;
    for (i = wanted; i != 0 && firstResult < L->top; i--) setobj(res++, firstResult++);
    while (i-- > 0) setnil(res++);
    L->top = res;
    return wanted - LUA_MULTRET;
}

void doCall(lua_State* L, Value* func, int nResults) {
    if (++L->nCcalls >= kMaxCCalls) {
        if (L->nCcalls == kMaxCCalls) runError(L, "C stack overflow");
        else if (L->nCcalls >= kMaxCCalls + (kMaxCCalls >> 3)) doThrow(L, LUA_ERRERR);
    }
    if (preCall(L, func, nResults) == PCRLUA) {
        L->ci->fresh = true;
        execute(L);
    }
    L->nCcalls--;
    gcCheck(L);
}

// ---- coroutines -------------------------------------------------------------

static void resumeBody(lua_State* L, void* ud) {
    Value* firstArg = static_cast<Value*>(ud);
    CallInfo* ci = L->ci;
    if (L->status == 0) {
        if (preCall(L, firstArg - 1, LUA_MULTRET) != PCRLUA) return;
        L->ci->fresh = true;
    } else {
        L->status = 0;
        if (!isLuaCi(ci)) {
            // finish the call of the function that yielded
            if (posCall(L, firstArg)) L->top = L->ci->top;
            if (L->ci == L->base_ci) return;
        } else {
            L->base = L->ci->base;
        }
    }
    execute(L);
}

static int resumeError(lua_State* L, const char* msg) {
    L->top = L->ci->base;
    setstr(L->top, strNew(L, msg));
    incrTop(L);
    return LUA_ERRRUN;
}

}  // namespace sm

using namespace sm;

int lua_resume(lua_State* L, int nargs) {
    if (L->status != LUA_YIELD && (L->status != 0 || L->ci != L->base_ci || L->top - nargs <= L->base))
        return resumeError(L, "cannot resume non-suspended coroutine");
    if (L->nCcalls >= kMaxCCalls) return resumeError(L, "C stack overflow");
    L->baseCcalls = ++L->nCcalls;
    std::exception_ptr foreign;
    int status = runProtected(L, resumeBody, L->top - nargs, &foreign);
    if (status != 0) {
        if (foreign) {
            // an engine exception crossed the coroutine: it is dead
            L->status = LUA_ERRRUN;
            L->ci = L->base_ci;
            L->base = L->ci->base;
            upvalClose(L, L->base);
            L->top = L->base;
            L->nCcalls--;
            std::rethrow_exception(foreign);
        }
        L->status = lu_byte(status);
        setErrorObj(L, status, L->top);
        L->ci->top = L->top;
    } else {
        status = L->status;
    }
    --L->nCcalls;
    return status;
}

int lua_yield(lua_State* L, int nresults) {
    if (L->nCcalls > L->baseCcalls) runError(L, "attempt to yield across metamethod/C-call boundary");
    L->base = L->top - nresults;
    L->status = LUA_YIELD;
    return -1;
}

namespace sm {

// ---- states and threads ---------------------------------------------------

static void stackInit(lua_State* L1, lua_State* L) {
    L1->base_ci = memNewVector<CallInfo>(L, kBasicCiSize);
    L1->ci = L1->base_ci;
    L1->size_ci = kBasicCiSize;
    L1->end_ci = L1->base_ci + L1->size_ci - 1;
    int realsize = kBasicStackSize + kExtraStack;
    L1->stack = memNewVector<Value>(L, size_t(realsize));
    L1->stacksize = realsize;
    for (int i = 0; i < realsize; i++) setnil(L1->stack + i);
    L1->top = L1->stack;
    L1->stack_last = L1->stack + (L1->stacksize - kExtraStack) - 1;
    L1->ci->func = L1->top;
    setnil(L1->top++);
    L1->base = L1->ci->base = L1->top;
    L1->ci->top = L1->top + LUA_MINSTACK;
    L1->ci->savedpc = nullptr;
    L1->ci->nresults = 0;
    L1->ci->tailcalls = 0;
    L1->ci->fresh = false;
}

static void freeStack(lua_State* L, lua_State* L1) {
    memFreeVector(L, L1->base_ci, L1->size_ci);
    memFreeVector(L, L1->stack, L1->stacksize);
}

static void preinitState(lua_State* L, GlobalState* g) {
    L->l_G = g;
    L->stack = nullptr;
    L->stacksize = 0;
    L->errorJmp = 0;
    L->hook = nullptr;
    L->hookmask = 0;
    L->basehookcount = 0;
    L->allowhook = 1;
    L->hookcount = 0;
    L->openupval = nullptr;
    L->size_ci = 0;
    L->nCcalls = L->baseCcalls = 0;
    L->status = 0;
    L->base_ci = L->ci = nullptr;
    L->end_ci = nullptr;
    L->savedpc = nullptr;
    L->errfunc = 0;
    L->threadPrev = L->threadNext = nullptr;
    L->top = L->base = L->stack_last = nullptr;
    setnil(&L->l_gt);
    setnil(&L->env);
    L->gclist = nullptr;
}

static constexpr size_t kHostWord = sizeof(void*);

lua_State* threadNew(lua_State* L) {
    char* block = static_cast<char*>(memRealloc(L, nullptr, 0, kHostWord + sizeof(lua_State)));
    *reinterpret_cast<void**>(block) = nullptr;
    lua_State* L1 = new (block + kHostWord) lua_State;
    preinitState(L1, G(L));
    gcLink(L, L1, LUA_TTHREAD);
    gcLinkThread(L, L1);
    stackInit(L1, L);
    setobj(&L1->l_gt, &L->l_gt);
    L1->hookmask = L->hookmask;
    L1->basehookcount = L->basehookcount;
    L1->hook = L->hook;
    L1->hookcount = L1->basehookcount;
    return L1;
}

void threadFree(lua_State* L, lua_State* L1) {
    gcUnlinkThread(L, L1);
    upvalClose(L1, L1->stack);
    freeStack(L, L1);
    memRealloc(L, reinterpret_cast<char*>(L1) - kHostWord, kHostWord + sizeof(lua_State), 0);
}

static void openState(lua_State* L, void*) {
    GlobalState* g = G(L);
    stackInit(L, L);
    settable(&L->l_gt, tableNew(L, 0, 2));
    settable(&g->l_registry, tableNew(L, 0, 2));
    strResize(L, kMinStrTabSize);
    static const char* const eventNames[TM_N] = {
        "__method", "__index", "__newindex", "__gc", "__mode", "__eq", "__add", "__sub", "__mul",
        "__div", "__mod", "__pow", "__unm", "__len", "__lt", "__le", "__concat", "__call"};
    for (int i = 0; i < TM_N; i++) {
        g->tmname[i] = strNew(L, eventNames[i]);
        g->tmname[i]->marked |= kFixedBit;
    }
    internReserved(L);
    g->memerrmsg = strNew(L, "not enough memory");
    g->memerrmsg->marked |= kFixedBit;
    g->GCthreshold = 4 * g->totalbytes;
}

static constexpr size_t kStateBlock = kHostWord + sizeof(lua_State) + sizeof(GlobalState);

static void closeState(lua_State* L) {
    GlobalState* g = G(L);
    upvalClose(L, L->stack);
    gcFreeAll(L);
    if (g->strt.hash) memFreeVector(L, g->strt.hash, g->strt.size);
    buffResize(L, &g->buff, 0);
    if (L->stack) freeStack(L, L);
    lua_Alloc f = g->frealloc;
    void* ud = g->ud;
    f(ud, reinterpret_cast<char*>(L) - kHostWord, kStateBlock, 0);
}

}  // namespace sm

lua_State* lua_newstate(lua_Alloc f, void* ud) {
    char* block = static_cast<char*>(f(ud, nullptr, 0, kStateBlock));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<void**>(block) = nullptr;
    lua_State* L = new (block + kHostWord) lua_State;
    GlobalState* g = new (block + kHostWord + sizeof(lua_State)) GlobalState;
    L->tt = LUA_TTHREAD;
    L->marked = kFixedBit;
    L->next = nullptr;
    preinitState(L, g);
    g->frealloc = f;
    g->ud = ud;
    g->mainthread = L;
    setnil(&g->l_registry);
    setnil(&g->nilobject);
    g->strt.size = 0;
    g->strt.nuse = 0;
    g->strt.hash = nullptr;
    g->buff.buffer = nullptr;
    g->buff.n = 0;
    g->buff.size = 0;
    g->panic = nullptr;
    g->rootgc = nullptr;
    g->udata = nullptr;
    g->tmudata = nullptr;
    g->threads = nullptr;
    g->gray = g->grayagain = g->weak = nullptr;
    g->sweepgc = &g->rootgc;
    g->sweepstrgc = 0;
    g->gcdept = 0;
    g->currentwhite = kWhite0Bit;
    g->gcstate = GCSpause;
    g->totalbytes = kStateBlock;
    g->estimate = 0;
    g->GCthreshold = SIZE_MAX;  // no collection while the state is being built
    g->gcpause = kGcPause;
    g->gcstepmul = kGcStepMul;
    g->gcblocked = 0;
    g->memerrmsg = nullptr;
    for (int i = 0; i < kNumTags; i++) g->mt[i] = nullptr;
    for (int i = 0; i < TM_N; i++) g->tmname[i] = nullptr;
    bool ok;
    try {
        ok = rawRunProtected(L, openState, nullptr) == 0;
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        closeState(L);
        return nullptr;
    }
    return L;
}

static void callAllFinalizers(lua_State* L, void*) { gcCallAllFinalizers(L); }

void lua_close(lua_State* L) {
    L = G(L)->mainthread;
    upvalClose(L, L->stack);
    gcSeparateAllUdata(L);
    L->errfunc = 0;
    for (;;) {
        L->ci = L->base_ci;
        L->base = L->top = L->ci->base;
        L->nCcalls = L->baseCcalls = 0;
        L->status = 0;
        int status;
        try {
            status = rawRunProtected(L, callAllFinalizers, nullptr);
        } catch (...) {
            status = LUA_ERRRUN;  // an engine exception in a finalizer skips to the next one
        }
        if (status == 0) break;
    }
    closeState(L);
}

lua_State* lua_newthread(lua_State* L) {
    gcCheck(L);
    lua_State* L1 = threadNew(L);
    setthread(L->top, L1);
    incrTop(L);
    return L1;
}
