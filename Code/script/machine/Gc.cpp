// The collector: mark from the roots, finalize unreachable userdata with a
// "__gc" event, clear weak tables and sweep. A cycle runs when the counted
// bytes reach the threshold at a collection point; the next threshold is the
// surviving bytes times the pause.
#include "script/machine/Machine.h"

namespace sm {

namespace {

struct Marker {
    lua_State* L;
    GlobalState* g;
    GCObject* gray = nullptr;
    GCObject* weak = nullptr;

    void markObject(GCObject* o) {
        if (o == nullptr || (o->marked & kMarkBit)) return;
        o->marked |= kMarkBit;
        switch (o->tt) {
            case LUA_TSTRING: break;
            case LUA_TUSERDATA: {
                Udata* u = static_cast<Udata*>(o);
                markObject(u->metatable);
                markObject(u->env);
                break;
            }
            case kTagUpval: markValue(static_cast<UpVal*>(o)->v); break;
            default:
                o->gclist = gray;
                gray = o;
        }
    }
    void markValue(const Value* v) {
        if (iscollectable(v) && v->tt <= kTagUpval) markObject(v->gc);
    }

    void traverseTable(Table* h) {
        markObject(h->metatable);
        bool weakkey = false, weakvalue = false;
        const Value* mode = h->metatable ? fastTM(L, h->metatable, TM_MODE) : nullptr;
        if (mode && ttisstring(mode)) {
            weakkey = strchr(tsvalue(mode)->str(), 'k') != nullptr;
            weakvalue = strchr(tsvalue(mode)->str(), 'v') != nullptr;
            if (weakkey || weakvalue) {
                h->marked = lu_byte((h->marked & ~(kFinalizedBit | kSeparatedBit)) |
                                    (weakkey ? kFinalizedBit : 0) | (weakvalue ? kSeparatedBit : 0));
                h->gclist = weak;
                weak = h;
            }
        }
        if (!weakvalue)
            for (int i = 0; i < h->sizearray; i++) markValue(&h->array[i]);
        for (int i = sizenode(h) - 1; i >= 0; i--) {
            Node* n = &h->node[i];
            if (ttisnil(&n->val)) {
                if (iscollectable(&n->key)) n->key.tt = kTagDeadKey;
            } else {
                if (!weakkey) markValue(&n->key);
                if (!weakvalue) markValue(&n->val);
            }
        }
    }

    void traverseProto(Proto* f) {
        markObject(f->source);
        for (int i = 0; i < f->sizek; i++) markValue(&f->k[i]);
        for (int i = 0; i < f->sizeupvalues; i++) markObject(f->upvalues[i]);
        for (int i = 0; i < f->sizep; i++) markObject(f->p[i]);
        for (int i = 0; i < f->sizelocvars; i++) markObject(f->locvars[i].varname);
    }

    void traverseClosure(Closure* cl) {
        markObject(cl->env);
        if (cl->isC) {
            for (int i = 0; i < cl->nupvalues; i++) markValue(&cl->cupvalues()[i]);
        } else {
            markObject(cl->p);
            for (int i = 0; i < cl->nupvalues; i++) markObject(cl->upvals()[i]);
        }
    }

    void traverseThread(lua_State* l) {
        markValue(&l->l_gt);
        markValue(&l->env);
        Value* o = l->stack;
        if (o == nullptr) return;
        for (; o < l->top; o++) markValue(o);
        // slots above the top hold nothing a later cycle must see
        for (Value* end = l->stack + l->stacksize; o < end; o++) setnil(o);
        for (UpVal* uv = l->openupval; uv; uv = uv->openNext) markObject(uv);
    }

    void propagate() {
        while (gray) {
            GCObject* o = gray;
            gray = o->gclist;
            switch (o->tt) {
                case LUA_TTABLE: traverseTable(static_cast<Table*>(o)); break;
                case LUA_TFUNCTION: traverseClosure(static_cast<Closure*>(o)); break;
                case LUA_TTHREAD: traverseThread(static_cast<lua_State*>(o)); break;
                case kTagProto: traverseProto(static_cast<Proto*>(o)); break;
                default: break;
            }
        }
    }

    static bool isCleared(const Value* o) {
        if (!iscollectable(o) || o->tt > kTagUpval) return false;
        if (o->tt == LUA_TSTRING) {
            o->gc->marked |= kMarkBit;  // strings are values, never weak references
            return false;
        }
        return (o->gc->marked & kMarkBit) == 0;
    }

    void clearWeak() {
        for (GCObject* l = weak; l; l = l->gclist) {
            Table* h = static_cast<Table*>(l);
            bool weakkey = (h->marked & kFinalizedBit) != 0;
            bool weakvalue = (h->marked & kSeparatedBit) != 0;
            h->marked &= lu_byte(~(kFinalizedBit | kSeparatedBit));
            if (weakvalue)
                for (int i = 0; i < h->sizearray; i++)
                    if (isCleared(&h->array[i])) setnil(&h->array[i]);
            for (int i = sizenode(h) - 1; i >= 0; i--) {
                Node* n = &h->node[i];
                if (ttisnil(&n->val)) continue;
                if ((weakkey && isCleared(&n->key)) || (weakvalue && isCleared(&n->val))) {
                    setnil(&n->val);
                    if (iscollectable(&n->key)) n->key.tt = kTagDeadKey;
                }
            }
        }
    }
};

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

bool hasFinalizer(lua_State* L, Udata* u) {
    return (u->marked & kFinalizedBit) == 0 && fastTM(L, u->metatable, TM_GC) != nullptr;
}

// Moves userdata with a pending finalizer from the object list to the
// finalizer list (all of them, or only the unmarked ones).
void separateUdata(lua_State* L, bool all) {
    GlobalState* g = G(L);
    GCObject** p = &g->rootgc;
    GCObject* curr;
    GCObject** last = &g->tmudata;
    while (*last) last = &(*last)->next;
    while ((curr = *p) != nullptr) {
        if (curr->tt == LUA_TUSERDATA && (all || !(curr->marked & kMarkBit)) &&
            hasFinalizer(L, static_cast<Udata*>(curr))) {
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

// Frees the unmarked objects of a list and clears the marks of the others.
void sweepList(lua_State* L, GCObject** p) {
    GCObject* curr;
    while ((curr = *p) != nullptr) {
        if (curr->marked & (kMarkBit | kFixedBit)) {
            curr->marked &= ~kMarkBit;
            p = &curr->next;
        } else {
            *p = curr->next;
            freeObject(L, curr);
        }
    }
}

void collect(lua_State* L) {
    GlobalState* g = G(L);
    Marker m{L, g};
    m.markObject(g->mainthread);
    m.markValue(&g->l_registry);
    for (int i = 0; i < kNumTags; i++) m.markObject(g->mt[i]);
    for (GCObject* u = g->tmudata; u; u = u->next) m.markObject(u);
    m.propagate();
    separateUdata(L, false);
    for (GCObject* u = g->tmudata; u; u = u->next) {
        u->marked &= ~kMarkBit;
        m.markObject(u);
    }
    m.propagate();
    m.clearWeak();

    // Threads about to be freed close their captured upvalues first.
    for (GCObject* o = g->rootgc; o; o = o->next) {
        if (o->tt == LUA_TTHREAD && !(o->marked & kMarkBit)) {
            lua_State* th = static_cast<lua_State*>(o);
            while (UpVal* uv = th->openupval) {
                th->openupval = uv->openNext;
                uv->openNext = nullptr;
                uv->value = *uv->v;
                uv->v = &uv->value;
            }
        }
    }

    for (int i = 0; i < g->strt.size; i++) sweepList(L, reinterpret_cast<GCObject**>(&g->strt.hash[i]));
    sweepList(L, &g->rootgc);
    for (GCObject* u = g->tmudata; u; u = u->next) u->marked &= ~kMarkBit;
    g->mainthread->marked &= ~kMarkBit;
    g->mainthread->gclist = nullptr;

    if (g->strt.nuse < unsigned(g->strt.size / 4) && g->strt.size > kMinStrTabSize * 2)
        strResize(L, g->strt.size / 2);
    if (g->buff.size > size_t(kMinBuffer) * 2) buffResize(L, &g->buff, g->buff.size / 2);
}

void callOneFinalizer(lua_State* L) {
    GlobalState* g = G(L);
    GCObject* o = g->tmudata;
    Udata* udata = static_cast<Udata*>(o);
    g->tmudata = o->next;
    o->next = g->rootgc;  // back to the normal list; it is freed by a later cycle
    g->rootgc = o;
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

void setThreshold(GlobalState* g) {
    g->GCthreshold = (g->estimate / 100) * size_t(g->gcpause);
}

}  // namespace

void gcLink(lua_State* L, GCObject* o, lu_byte tt) {
    GlobalState* g = G(L);
    o->tt = tt;
    o->marked = 0;
    o->gclist = nullptr;
    o->next = g->rootgc;
    g->rootgc = o;
}

void gcFullCollect(lua_State* L) {
    GlobalState* g = G(L);
    if (g->gcblocked) return;  // the compiler holds objects nothing else reaches yet
    collect(L);
    g->estimate = g->totalbytes;
    setThreshold(g);
    while (g->tmudata) callOneFinalizer(L);
    g->estimate = g->totalbytes;
    setThreshold(g);
}

void gcStep(lua_State* L) { gcFullCollect(L); }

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
    while (g->tmudata) {
        GCObject* o = g->tmudata;
        g->tmudata = o->next;
        freeObject(L, o);
    }
    while (g->rootgc) {
        GCObject* o = g->rootgc;
        g->rootgc = o->next;
        if (o->tt == LUA_TTHREAD) static_cast<lua_State*>(o)->openupval = nullptr;
        freeObject(L, o);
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
