// The incremental collector. A cycle marks from the roots in steps (gray
// objects are traversed one at a time), finishes marking in one atomic step,
// then sweeps strings, objects and userdata in steps and runs the pending
// finalizers one per step. Barriers keep the invariant that no black object
// refers to a white one while marking: tables turn gray again when they
// change, upvalues, closures and userdata mark what they are given.
#include <initializer_list>

#include "script/machine/Machine.h"

namespace sm {

namespace {

constexpr int kSweepMax = 40;
constexpr int kSweepCost = 10;
constexpr int kFinalizeCost = 100;
constexpr size_t kStepSize = 1024;

lu_byte otherWhite(GlobalState* g) { return lu_byte(g->currentwhite ^ kWhiteBits); }
void white2gray(GCObject* o) { o->marked &= lu_byte(~kWhiteBits); }
void gray2black(GCObject* o) { o->marked |= kBlackBit; }
void black2gray(GCObject* o) { o->marked &= lu_byte(~kBlackBit); }
void makeWhite(GlobalState* g, GCObject* o) {
    o->marked = lu_byte((o->marked & ~(kBlackBit | kWhiteBits)) | g->currentwhite);
}

void markObject(GlobalState* g, GCObject* o);

void markValue(GlobalState* g, const Value* v) {
    if (iscollectable(v) && v->tt <= kTagUpval && isWhite(v->gc)) markObject(g, v->gc);
}

void markIfWhite(GlobalState* g, GCObject* o) {
    if (o != nullptr && isWhite(o)) markObject(g, o);
}

void markObject(GlobalState* g, GCObject* o) {
    white2gray(o);
    switch (o->tt) {
        case LUA_TSTRING: return;
        case LUA_TUSERDATA: {
            Udata* u = static_cast<Udata*>(o);
            gray2black(o);
            markIfWhite(g, u->metatable);
            markIfWhite(g, u->env);
            return;
        }
        case kTagUpval: {
            UpVal* uv = static_cast<UpVal*>(o);
            markValue(g, uv->v);
            if (uv->v == &uv->value) gray2black(o);  // open upvalues stay gray
            return;
        }
        default:
            o->gclist = g->gray;
            g->gray = o;
    }
}

// Returns true when the table is weak (it then stays gray).
bool traverseTable(lua_State* L, GlobalState* g, Table* h) {
    markIfWhite(g, h->metatable);
    bool weakkey = false, weakvalue = false;
    const Value* mode = h->metatable ? fastTM(L, h->metatable, TM_MODE) : nullptr;
    if (mode && ttisstring(mode)) {
        weakkey = strchr(tsvalue(mode)->str(), 'k') != nullptr;
        weakvalue = strchr(tsvalue(mode)->str(), 'v') != nullptr;
        if (weakkey || weakvalue) {
            h->marked = lu_byte((h->marked & ~(kWeakKeyBit | kWeakValueBit)) | (weakkey ? kWeakKeyBit : 0) |
                                (weakvalue ? kWeakValueBit : 0));
            h->gclist = g->weak;
            g->weak = h;
        }
    }
    if (!weakvalue)
        for (int i = 0; i < h->sizearray; i++) markValue(g, &h->array[i]);
    for (int i = sizenode(h) - 1; i >= 0; i--) {
        Node* n = &h->node[i];
        if (ttisnil(&n->val)) {
            if (iscollectable(&n->key)) n->key.tt = kTagDeadKey;
        } else {
            if (!weakkey) markValue(g, &n->key);
            if (!weakvalue) markValue(g, &n->val);
        }
    }
    return weakkey || weakvalue;
}

void traverseProto(GlobalState* g, Proto* f) {
    markIfWhite(g, f->source);
    for (int i = 0; i < f->sizek; i++) markValue(g, &f->k[i]);
    for (int i = 0; i < f->sizeupvalues; i++) markIfWhite(g, f->upvalues[i]);
    for (int i = 0; i < f->sizep; i++) markIfWhite(g, f->p[i]);
    for (int i = 0; i < f->sizelocvars; i++) markIfWhite(g, f->locvars[i].varname);
}

void traverseClosure(GlobalState* g, Closure* cl) {
    markIfWhite(g, cl->env);
    if (cl->isC) {
        for (int i = 0; i < cl->nupvalues; i++) markValue(g, &cl->cupvalues()[i]);
    } else {
        markIfWhite(g, cl->p);
        for (int i = 0; i < cl->nupvalues; i++) markIfWhite(g, cl->upvals()[i]);
    }
}

// Halves the call records and the stack of a thread that uses little of them.
void checkStackSizes(lua_State* l) {
    if (l->size_ci > kMaxCalls) return;  // handling a stack overflow
    int ciUsed = int(l->ci - l->base_ci);
    if (4 * ciUsed < l->size_ci && l->size_ci > 2 * kBasicCiSize) ciRealloc(l, l->size_ci / 2);
    Value* top = l->ci->top > l->top ? l->ci->top : l->top;
    int used = int(top - l->stack);
    if (4 * used < l->stacksize && 2 * (kBasicStackSize + kExtraStack) < l->stacksize)
        stackRealloc(l, l->stacksize / 2);
}

void traverseThread(GlobalState* g, lua_State* l) {
    markValue(g, &l->l_gt);
    markValue(g, &l->env);
    Value* o = l->stack;
    if (o == nullptr) return;
    for (; o < l->top; o++) markValue(g, o);
    // slots above the top hold nothing a later cycle must see
    for (Value* end = l->stack + l->stacksize; o < end; o++) setnil(o);
    for (UpVal* uv = l->openupval; uv; uv = uv->openNext) markIfWhite(g, uv);
}

size_t propagateMark(lua_State* L, GlobalState* g) {
    GCObject* o = g->gray;
    g->gray = o->gclist;
    gray2black(o);
    switch (o->tt) {
        case LUA_TTABLE: {
            Table* h = static_cast<Table*>(o);
            if (traverseTable(L, g, h)) black2gray(o);
            return sizeof(Table) + sizeof(Value) * size_t(h->sizearray) + sizeof(Node) * size_t(sizenode(h));
        }
        case LUA_TFUNCTION: {
            Closure* cl = static_cast<Closure*>(o);
            traverseClosure(g, cl);
            return sizeof(Closure) + (cl->isC ? sizeof(Value) : sizeof(UpVal*)) * cl->nupvalues;
        }
        case LUA_TTHREAD: {
            lua_State* th = static_cast<lua_State*>(o);
            // threads stay gray and are traversed again in the atomic step
            th->gclist = g->grayagain;
            g->grayagain = o;
            black2gray(o);
            traverseThread(g, th);
            if (g->gcstate == GCSpropagate) checkStackSizes(th);
            return sizeof(lua_State) + sizeof(Value) * size_t(th->stacksize) + sizeof(CallInfo) * size_t(th->size_ci);
        }
        case kTagProto: {
            Proto* p = static_cast<Proto*>(o);
            traverseProto(g, p);
            return sizeof(Proto) + sizeof(Instruction) * size_t(p->sizecode) + sizeof(Value) * size_t(p->sizek);
        }
        default: return 0;
    }
}

void propagateAll(lua_State* L, GlobalState* g) {
    while (g->gray) propagateMark(L, g);
}

bool isCleared(const Value* o, bool iskey) {
    if (!iscollectable(o) || o->tt > kTagUpval) return false;
    if (o->tt == LUA_TSTRING) {
        white2gray(o->gc);  // strings are values, never weak references
        return false;
    }
    return isWhite(o->gc) || (o->tt == LUA_TUSERDATA && !iskey && (o->gc->marked & kFinalizedBit));
}

void clearWeak(GCObject* l) {
    for (; l; l = l->gclist) {
        Table* h = static_cast<Table*>(l);
        bool weakkey = (h->marked & kWeakKeyBit) != 0;
        bool weakvalue = (h->marked & kWeakValueBit) != 0;
        if (weakvalue)
            for (int i = 0; i < h->sizearray; i++)
                if (isCleared(&h->array[i], false)) setnil(&h->array[i]);
        for (int i = sizenode(h) - 1; i >= 0; i--) {
            Node* n = &h->node[i];
            if (ttisnil(&n->val)) continue;
            if ((weakkey && isCleared(&n->key, true)) || (weakvalue && isCleared(&n->val, false))) {
                setnil(&n->val);
                if (iscollectable(&n->key)) n->key.tt = kTagDeadKey;
            }
        }
    }
}

void freeObject(lua_State* L, GCObject* o) {
    switch (o->tt) {
        case kTagProto: protoFree(L, static_cast<Proto*>(o)); break;
        case LUA_TFUNCTION: {
            Closure* c = static_cast<Closure*>(o);
            size_t size = sizeof(Closure) + (c->isC ? sizeof(Value) : sizeof(UpVal*)) * c->nupvalues;
            memRealloc(L, c, size, 0);
            break;
        }
        case kTagUpval: memRealloc(L, o, sizeof(UpVal), 0); break;
        case LUA_TTABLE: tableFree(L, static_cast<Table*>(o)); break;
        case LUA_TTHREAD: threadFree(L, static_cast<lua_State*>(o)); break;
        case LUA_TUSERDATA: memRealloc(L, o, sizeof(Udata) + static_cast<Udata*>(o)->len, 0); break;
        case LUA_TSTRING:
            G(L)->strt.nuse--;
            memRealloc(L, o, sizeof(TString) + static_cast<TString*>(o)->len + 1, 0);
            break;
    }
}

// Frees up to count dead objects of a list (all when count < 0) and turns
// the survivors white for the next cycle; returns where it stopped.
GCObject** sweepList(lua_State* L, GCObject** p, int count) {
    GlobalState* g = G(L);
    lu_byte dead = otherWhite(g);
    GCObject* curr;
    while ((curr = *p) != nullptr && count-- != 0) {
        if ((curr->marked & kFixedBit) || !(curr->marked & dead)) {
            makeWhite(g, curr);
            p = &curr->next;
        } else {
            *p = curr->next;
            freeObject(L, curr);
        }
    }
    return p;
}

bool hasFinalizer(lua_State* L, Udata* u) {
    return (u->marked & kFinalizedBit) == 0 && fastTM(L, u->metatable, TM_GC) != nullptr;
}

// Moves userdata with a pending finalizer (all, or only the unreached ones)
// to the finalizer list.
void separateUdata(lua_State* L, bool all) {
    GlobalState* g = G(L);
    GCObject** p = &g->udata;
    GCObject* curr;
    GCObject** last = &g->tmudata;
    while (*last) last = &(*last)->next;
    while ((curr = *p) != nullptr) {
        if ((all || isWhite(curr)) && hasFinalizer(L, static_cast<Udata*>(curr))) {
            *p = curr->next;
            curr->marked |= kFinalizedBit;
            curr->next = nullptr;
            *last = curr;
            last = &curr->next;
        } else {
            p = &curr->next;
        }
    }
}

void markMainThread(GlobalState* g) {
    GCObject* o = g->mainthread;
    o->gclist = g->gray;
    g->gray = o;
}

void markRoot(lua_State* L) {
    GlobalState* g = G(L);
    g->gray = g->grayagain = g->weak = nullptr;
    markMainThread(g);
    markValue(g, &g->l_registry);
    for (int i = 0; i < kNumTags; i++) markIfWhite(g, g->mt[i]);
    g->gcstate = GCSpropagate;
}

void atomic(lua_State* L) {
    GlobalState* g = G(L);
    // values of open upvalues of threads that were not reached
    for (lua_State* th = g->threads; th; th = th->threadNext) {
        if (!isWhite(th)) continue;
        for (UpVal* uv = th->openupval; uv; uv = uv->openNext)
            if (!isWhite(uv)) markValue(g, uv->v);
    }
    propagateAll(L, g);
    g->gray = g->weak;  // weak tables are traversed again
    g->weak = nullptr;
    // Threads traversed while marking sit on the grayagain list already;
    // relinking one onto the gray list would cut that list short.
    markIfWhite(g, g->mainthread);
    markIfWhite(g, L);
    markValue(g, &g->l_registry);
    for (int i = 0; i < kNumTags; i++) markIfWhite(g, g->mt[i]);
    propagateAll(L, g);
    g->gray = g->grayagain;
    g->grayagain = nullptr;
    propagateAll(L, g);
    separateUdata(L, false);
    for (GCObject* u = g->tmudata; u; u = u->next) {
        makeWhite(g, u);
        markObject(g, u);
    }
    propagateAll(L, g);
    clearWeak(g->weak);
    g->weak = nullptr;
    // threads about to be freed close the upvalues they still hold open
    for (lua_State* th = g->threads; th; th = th->threadNext) {
        if (!isWhite(th)) continue;
        while (UpVal* uv = th->openupval) {
            th->openupval = uv->openNext;
            uv->openNext = nullptr;
            uv->value = *uv->v;
            uv->v = &uv->value;
        }
    }
    g->currentwhite = otherWhite(g);
    g->sweepstrgc = 0;
    g->sweepgc = &g->rootgc;
    g->gcstate = GCSsweepstring;
    g->estimate = g->totalbytes;
}

void callOneFinalizer(lua_State* L) {
    GlobalState* g = G(L);
    GCObject* o = g->tmudata;
    Udata* udata = static_cast<Udata*>(o);
    g->tmudata = o->next;
    o->next = g->udata;  // back to the normal list; it is freed by a later cycle
    g->udata = o;
    makeWhite(g, o);
    const Value* tm = fastTM(L, udata->metatable, TM_GC);
    if (tm != nullptr) {
        lu_byte oldah = L->allowhook;
        size_t oldt = g->GCthreshold;
        L->allowhook = 0;
        g->GCthreshold = 2 * g->totalbytes;  // no collection from inside a finalizer
        stackCheck(L, 2);
        setobj(L->top, tm);
        setudata(L->top + 1, udata);
        L->top += 2;
        struct Restore {
            lua_State* L;
            lu_byte ah;
            size_t t;
            ~Restore() {
                L->allowhook = ah;
                G(L)->GCthreshold = t;
            }
        } restore{L, oldah, oldt};
        doCall(L, L->top - 2, 0);
    }
}

void checkSizes(lua_State* L) {
    GlobalState* g = G(L);
    if (g->strt.nuse < unsigned(g->strt.size / 4) && g->strt.size > kMinStrTabSize * 2)
        strResize(L, g->strt.size / 2);
    if (g->buff.size > size_t(kMinBuffer) * 2) buffResize(L, &g->buff, g->buff.size / 2);
}

// Takes what a sweep freed off the estimate of live bytes.
void lowerEstimate(GlobalState* g, size_t before) {
    size_t freed = before > g->totalbytes ? before - g->totalbytes : 0;
    g->estimate = freed < g->estimate ? g->estimate - freed : 0;
}

size_t singleStep(lua_State* L) {
    GlobalState* g = G(L);
    switch (g->gcstate) {
        case GCSpause: markRoot(L); return 0;
        case GCSpropagate:
            if (g->gray) return propagateMark(L, g);
            atomic(L);
            return 0;
        case GCSsweepstring: {
            size_t old = g->totalbytes;
            sweepList(L, reinterpret_cast<GCObject**>(&g->strt.hash[g->sweepstrgc++]), -1);
            if (g->sweepstrgc >= g->strt.size) g->gcstate = GCSsweep;
            lowerEstimate(g, old);
            return kSweepCost;
        }
        case GCSsweep:
        case GCSsweepudata: {
            // objects first, then userdata
            size_t old = g->totalbytes;
            g->sweepgc = sweepList(L, g->sweepgc, kSweepMax);
            if (*g->sweepgc == nullptr) {
                if (g->gcstate == GCSsweep) {
                    g->sweepgc = &g->udata;
                    g->gcstate = GCSsweepudata;
                } else {
                    checkSizes(L);
                    g->gcstate = GCSfinalize;
                }
            }
            lowerEstimate(g, old);
            return kSweepMax * kSweepCost;
        }
        case GCSfinalize:
            if (g->tmudata) {
                callOneFinalizer(L);
                if (g->estimate > kFinalizeCost) g->estimate -= kFinalizeCost;
                return kFinalizeCost;
            }
            g->gcstate = GCSpause;
            g->gcdept = 0;
            return 0;
    }
    return 0;
}

void setThreshold(GlobalState* g) {
    g->GCthreshold = (g->estimate / 100) * size_t(g->gcpause);
}

}  // namespace

lu_byte gcWhite(GlobalState* g) { return lu_byte(g->currentwhite & kWhiteBits); }

bool gcIsDead(GlobalState* g, const GCObject* o) {
    return (o->marked & otherWhite(g) & kWhiteBits) != 0 && !(o->marked & kFixedBit);
}

void gcLink(lua_State* L, GCObject* o, lu_byte tt) {
    GlobalState* g = G(L);
    o->tt = tt;
    o->marked = gcWhite(g);
    o->gclist = nullptr;
    o->next = g->rootgc;
    g->rootgc = o;
}

void gcLinkUdata(lua_State* L, Udata* u) {
    GlobalState* g = G(L);
    u->tt = LUA_TUSERDATA;
    u->marked = gcWhite(g);
    u->gclist = nullptr;
    u->next = g->udata;
    g->udata = u;
}

void gcLinkThread(lua_State* L, lua_State* th) {
    GlobalState* g = G(L);
    th->threadPrev = nullptr;
    th->threadNext = g->threads;
    if (g->threads) g->threads->threadPrev = th;
    g->threads = th;
}

void gcUnlinkThread(lua_State* L, lua_State* th) {
    GlobalState* g = G(L);
    if (th->threadPrev) th->threadPrev->threadNext = th->threadNext;
    else if (g->threads == th) g->threads = th->threadNext;
    if (th->threadNext) th->threadNext->threadPrev = th->threadPrev;
    th->threadPrev = th->threadNext = nullptr;
}

void gcBarrier(lua_State* L, GCObject* o, const Value* v) {
    GlobalState* g = G(L);
    if (!iscollectable(v) || v->tt > kTagUpval || !isBlack(o) || !isWhite(v->gc)) return;
    if (g->gcstate == GCSpropagate) markObject(g, v->gc);
    else makeWhite(g, o);  // sweeping: o turns white and is re-marked next cycle
}

void gcBarrierBack(lua_State* L, Table* t) {
    if (!isBlack(t)) return;
    GlobalState* g = G(L);
    black2gray(t);
    t->gclist = g->grayagain;
    g->grayagain = t;
}

void gcUpvalClosed(lua_State* L, UpVal* uv) {
    GlobalState* g = G(L);
    if (!isGray(uv)) return;
    if (g->gcstate == GCSpropagate) {
        gray2black(uv);
        gcBarrier(L, uv, uv->v);
    } else {
        makeWhite(g, uv);
    }
}

void gcStep(lua_State* L) {
    GlobalState* g = G(L);
    if (g->gcblocked) return;
    size_t lim = (kStepSize / 100) * size_t(g->gcstepmul);
    if (lim == 0) lim = SIZE_MAX / 2;
    g->gcdept += g->totalbytes - (g->GCthreshold < g->totalbytes ? g->GCthreshold : g->totalbytes);
    long long budget = static_cast<long long>(lim);
    do {
        budget -= static_cast<long long>(singleStep(L));
        if (g->gcstate == GCSpause) break;
    } while (budget > 0);
    if (g->gcstate != GCSpause) {
        if (g->gcdept < kStepSize) {
            g->GCthreshold = g->totalbytes + kStepSize;
        } else {
            g->gcdept -= kStepSize;
            g->GCthreshold = g->totalbytes;
        }
    } else {
        setThreshold(g);
    }
}

int gcStepApi(lua_State* L, int data) {
    GlobalState* g = G(L);
    size_t a = size_t(data < 0 ? 0 : data) << 10;
    g->GCthreshold = a <= g->totalbytes ? g->totalbytes - a : 0;
    while (g->GCthreshold <= g->totalbytes) {
        size_t before = g->GCthreshold;
        gcStep(L);
        if (g->gcstate == GCSpause) return 1;
        if (g->gcblocked && g->GCthreshold == before) break;
    }
    return 0;
}

void gcFullCollect(lua_State* L) {
    GlobalState* g = G(L);
    if (g->gcblocked) return;  // the compiler holds objects nothing else reaches yet
    if (g->gcstate <= GCSpropagate) {
        // drop the marks of the cycle under way: a sweep turns everything white
        g->sweepstrgc = 0;
        g->sweepgc = &g->rootgc;
        g->gray = g->grayagain = g->weak = nullptr;
        g->gcstate = GCSsweepstring;
    }
    while (g->gcstate != GCSfinalize) singleStep(L);
    markRoot(L);
    while (g->gcstate != GCSpause) singleStep(L);
    setThreshold(g);
}

void gcCheck(lua_State* L) {
    GlobalState* g = G(L);
    if (g->totalbytes >= g->GCthreshold && g->gcblocked == 0) gcStep(L);
}

void gcSeparateAllUdata(lua_State* L) { separateUdata(L, true); }

void gcCallAllFinalizers(lua_State* L) {
    while (G(L)->tmudata) callOneFinalizer(L);
}

void gcFreeAll(lua_State* L) {
    GlobalState* g = G(L);
    for (GCObject** list : {&g->tmudata, &g->udata, &g->rootgc}) {
        while (*list) {
            GCObject* o = *list;
            *list = o->next;
            if (o->tt == LUA_TTHREAD) static_cast<lua_State*>(o)->openupval = nullptr;
            freeObject(L, o);
        }
    }
    for (int i = 0; i < g->strt.size; i++) {
        while (g->strt.hash[i]) {
            GCObject* o = g->strt.hash[i];
            g->strt.hash[i] = static_cast<TString*>(o->next);
            freeObject(L, o);
        }
    }
}

}  // namespace sm
