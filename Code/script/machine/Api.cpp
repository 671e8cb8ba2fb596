// The lua_ functions over the machine.
#include "script/machine/Machine.h"
#include "script/machine/Opcodes.h"

using namespace sm;

namespace {

Value* index2adr(lua_State* L, int idx) {
    if (idx > 0) {
        Value* o = L->base + (idx - 1);
        if (o >= L->top) return &G(L)->nilobject;
        return o;
    }
    if (idx > LUA_REGISTRYINDEX) return L->top + idx;
    switch (idx) {
        case LUA_REGISTRYINDEX: return &G(L)->l_registry;
        case LUA_ENVIRONINDEX: {
            Closure* func = clvalue(L->ci->func);
            settable(&L->env, func->env);
            return &L->env;
        }
        case LUA_GLOBALSINDEX: return &L->l_gt;
        default: {
            Closure* func = clvalue(L->ci->func);
            idx = LUA_GLOBALSINDEX - idx;
            return (idx <= func->nupvalues) ? &func->cupvalues()[idx - 1] : &G(L)->nilobject;
        }
    }
}

Table* getCurrEnv(lua_State* L) {
    if (L->ci == L->base_ci) return hvalue(&L->l_gt);
    return clvalue(L->ci->func)->env;
}

void apiPush(lua_State* L, const Value* o) {
    setobj(L->top, o);
    incrTop(L);
}

struct CallS {
    Value* func;
    int nresults;
};

void fCall(lua_State* L, void* ud) {
    CallS* c = static_cast<CallS*>(ud);
    doCall(L, c->func, c->nresults);
}

void adjustResults(lua_State* L, int nres) {
    if (nres == LUA_MULTRET && L->top >= L->ci->top) L->ci->top = L->top;
}

}  // namespace

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
    lua_CFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}

int lua_gettop(lua_State* L) { return int(L->top - L->base); }

void lua_settop(lua_State* L, int idx) {
    if (idx >= 0) {
        while (L->top < L->base + idx) setnil(L->top++);
        L->top = L->base + idx;
    } else {
        L->top += idx + 1;
    }
}

void lua_remove(lua_State* L, int idx) {
    Value* p = index2adr(L, idx);
    while (++p < L->top) setobj(p - 1, p);
    L->top--;
}

void lua_insert(lua_State* L, int idx) {
    Value* p = index2adr(L, idx);
    for (Value* q = L->top; q > p; q--) setobj(q, q - 1);
    setobj(p, L->top);
}

void lua_replace(lua_State* L, int idx) {
    if (idx == LUA_ENVIRONINDEX && L->ci == L->base_ci) runError(L, "no calling environment");
    Value* o = index2adr(L, idx);
    if (idx == LUA_ENVIRONINDEX) {
        Closure* func = clvalue(L->ci->func);
        if (!ttistable(L->top - 1)) runError(L, "table expected");
        func->env = hvalue(L->top - 1);
        gcBarrier(L, func, L->top - 1);
    } else {
        setobj(o, L->top - 1);
        if (idx < LUA_GLOBALSINDEX) gcBarrier(L, clvalue(L->ci->func), L->top - 1);  // an upvalue
    }
    L->top--;
}

void lua_pushvalue(lua_State* L, int idx) { apiPush(L, index2adr(L, idx)); }

int lua_checkstack(lua_State* L, int size) {
    if (size > kMaxCStack || (L->top - L->base + size) > kMaxCStack) return 0;
    if (size > 0) {
        stackCheck(L, size);
        if (L->ci->top < L->top + size) L->ci->top = L->top + size;
    }
    return 1;
}

void lua_xmove(lua_State* from, lua_State* to, int n) {
    if (from == to) return;
    stackCheck(to, n);
    from->top -= n;
    for (int i = 0; i < n; i++) setobj(to->top++, from->top + i);
}

void lua_setlevel(lua_State* from, lua_State* to) { to->nCcalls = from->nCcalls; }

int lua_type(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    return (o == &G(L)->nilobject) ? LUA_TNONE : o->tt;
}

const char* lua_typename(lua_State*, int t) {
    if (t < LUA_TNONE || t > LUA_TTHREAD) return "?";
    return typeName(t);
}

int lua_iscfunction(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    return ttisfunction(o) && clvalue(o)->isC;
}

int lua_isnumber(lua_State* L, int idx) {
    Value n;
    return toNumber(index2adr(L, idx), &n) != nullptr;
}

int lua_isstring(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_isuserdata(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    return ttisuserdata(o) || o->tt == LUA_TLIGHTUSERDATA;
}

int lua_rawequal(lua_State* L, int index1, int index2) {
    Value* o1 = index2adr(L, index1);
    Value* o2 = index2adr(L, index2);
    return (o1 == &G(L)->nilobject || o2 == &G(L)->nilobject) ? 0 : rawEqualObj(o1, o2);
}

int lua_lessthan(lua_State* L, int index1, int index2) {
    Value* o1 = index2adr(L, index1);
    Value* o2 = index2adr(L, index2);
    if (o1 == &G(L)->nilobject || o2 == &G(L)->nilobject) return 0;
    Value a = *o1, b = *o2;
    return lessThan(L, &a, &b);
}

lua_Number lua_tonumber(lua_State* L, int idx) {
    Value n;
    const Value* o = toNumber(index2adr(L, idx), &n);
    return o ? o->n : 0;
}

lua_Integer lua_tointeger(lua_State* L, int idx) {
    Value n;
    const Value* o = toNumber(index2adr(L, idx), &n);
    return o ? num2int(o->n) : 0;
}

int lua_toboolean(lua_State* L, int idx) { return !isfalse(index2adr(L, idx)); }

const char* lua_tolstring(lua_State* L, int idx, size_t* len) {
    Value* o = index2adr(L, idx);
    if (!ttisstring(o)) {
        if (!toString(L, o)) {
            if (len) *len = 0;
            return nullptr;
        }
        gcCheck(L);
        o = index2adr(L, idx);
    }
    if (len) *len = tsvalue(o)->len;
    return tsvalue(o)->str();
}

size_t lua_objlen(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    switch (o->tt) {
        case LUA_TSTRING: return tsvalue(o)->len;
        case LUA_TUSERDATA: return uvalue(o)->len;
        case LUA_TTABLE: return size_t(tableGetn(hvalue(o)));
        case LUA_TNUMBER: return toString(L, o) ? tsvalue(o)->len : 0;
        default: return 0;
    }
}

void* lua_touserdata(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    switch (o->tt) {
        case LUA_TUSERDATA: return uvalue(o)->data();
        case LUA_TLIGHTUSERDATA: return o->p;
        default: return nullptr;
    }
}

lua_State* lua_tothread(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    return ttisthread(o) ? thvalue(o) : nullptr;
}

const void* lua_topointer(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    switch (o->tt) {
        case LUA_TTABLE:
        case LUA_TFUNCTION:
        case LUA_TTHREAD: return o->gc;
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
        default: return nullptr;
    }
}

void lua_pushnil(lua_State* L) {
    setnil(L->top);
    incrTop(L);
}

void lua_pushnumber(lua_State* L, lua_Number n) {
    setnum(L->top, n);
    incrTop(L);
}

void lua_pushinteger(lua_State* L, lua_Integer n) {
    setnum(L->top, static_cast<lua_Number>(n));
    incrTop(L);
}

void lua_pushlstring(lua_State* L, const char* s, size_t len) {
    gcCheck(L);
    setstr(L->top, strNew(L, s, len));
    incrTop(L);
}

void lua_pushstring(lua_State* L, const char* s) {
    if (s == nullptr) lua_pushnil(L);
    else lua_pushlstring(L, s, strlen(s));
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
    gcCheck(L);
    return pushVFString(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
    gcCheck(L);
    va_list argp;
    va_start(argp, fmt);
    const char* ret = pushVFString(L, fmt, argp);
    va_end(argp);
    return ret;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
    gcCheck(L);
    if (n < 0 || n > 255 || L->top - L->base < n) runError(L, "bad upvalue count");
    Closure* cl = closureNewC(L, n, getCurrEnv(L));
    cl->f = fn;
    L->top -= n;
    while (n--) setobj(&cl->cupvalues()[n], L->top + n);
    setclosure(L->top, cl);
    incrTop(L);
}

void lua_pushboolean(lua_State* L, int b) {
    setbool(L->top, b);
    incrTop(L);
}

void lua_pushlightuserdata(lua_State* L, void* p) {
    setpvalue(L->top, p);
    incrTop(L);
}

int lua_pushthread(lua_State* L) {
    setthread(L->top, L);
    incrTop(L);
    return G(L)->mainthread == L;
}

void lua_gettable(lua_State* L, int idx) {
    Value t = *index2adr(L, idx);
    getTable(L, &t, L->top - 1, L->top - 1);
}

void lua_getfield(lua_State* L, int idx, const char* k) {
    Value t = *index2adr(L, idx);
    Value key;
    setstr(&key, strNew(L, k));
    setobj(L->top, &key);
    incrTop(L);
    getTable(L, &t, &key, L->top - 1);
}

void lua_rawget(lua_State* L, int idx) {
    Value* t = index2adr(L, idx);
    if (!ttistable(t)) runError(L, "table expected");
    setobj(L->top - 1, tableGet(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n) {
    Value* o = index2adr(L, idx);
    if (!ttistable(o)) runError(L, "table expected");
    setobj(L->top, tableGetNum(hvalue(o), n));
    incrTop(L);
}

void lua_createtable(lua_State* L, int narray, int nrec) {
    gcCheck(L);
    if (narray < 0) narray = 0;
    if (nrec < 0) nrec = 0;
    settable(L->top, tableNew(L, narray, nrec));
    incrTop(L);
}

int lua_getmetatable(lua_State* L, int objindex) {
    Value* obj = index2adr(L, objindex);
    Table* mt;
    switch (obj->tt) {
        case LUA_TTABLE: mt = hvalue(obj)->metatable; break;
        case LUA_TUSERDATA: mt = uvalue(obj)->metatable; break;
        default: mt = obj->tt >= 0 && obj->tt < kNumTags ? G(L)->mt[obj->tt] : nullptr;
    }
    if (mt == nullptr) return 0;
    settable(L->top, mt);
    incrTop(L);
    return 1;
}

void lua_getfenv(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    switch (o->tt) {
        case LUA_TFUNCTION: settable(L->top, clvalue(o)->env); break;
        case LUA_TUSERDATA: settable(L->top, uvalue(o)->env); break;
        case LUA_TTHREAD: setobj(L->top, &thvalue(o)->l_gt); break;
        default: setnil(L->top);
    }
    incrTop(L);
}

void lua_settable(lua_State* L, int idx) {
    Value t = *index2adr(L, idx);
    setTable(L, &t, L->top - 2, L->top - 1);
    L->top -= 2;
}

void lua_setfield(lua_State* L, int idx, const char* k) {
    Value t = *index2adr(L, idx);
    Value key;
    setstr(&key, strNew(L, k));
    setTable(L, &t, &key, L->top - 1);
    L->top--;
}

void lua_rawset(lua_State* L, int idx) {
    Value* t = index2adr(L, idx);
    if (!ttistable(t)) runError(L, "table expected");
    Table* h = hvalue(t);
    Value v = *(L->top - 1);
    setobj(tableSet(L, h, L->top - 2), &v);
    L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n) {
    Value* o = index2adr(L, idx);
    if (!ttistable(o)) runError(L, "table expected");
    Table* h = hvalue(o);
    Value v = *(L->top - 1);
    setobj(tableSetNum(L, h, n), &v);
    L->top--;
}

int lua_setmetatable(lua_State* L, int objindex) {
    Value* obj = index2adr(L, objindex);
    Table* mt;
    if (ttisnil(L->top - 1)) {
        mt = nullptr;
    } else {
        if (!ttistable(L->top - 1)) runError(L, "table expected");
        mt = hvalue(L->top - 1);
    }
    switch (obj->tt) {
        case LUA_TTABLE:
            hvalue(obj)->metatable = mt;
            if (mt) gcBarrierBack(L, hvalue(obj));
            break;
        case LUA_TUSERDATA:
            uvalue(obj)->metatable = mt;
            if (mt) gcBarrier(L, uvalue(obj), L->top - 1);
            break;
        default:
            if (obj->tt >= 0 && obj->tt < kNumTags) G(L)->mt[obj->tt] = mt;
    }
    L->top--;
    return 1;
}

int lua_setfenv(lua_State* L, int idx) {
    Value* o = index2adr(L, idx);
    if (!ttistable(L->top - 1)) runError(L, "table expected");
    int res = 1;
    switch (o->tt) {
        case LUA_TFUNCTION:
            clvalue(o)->env = hvalue(L->top - 1);
            gcBarrier(L, clvalue(o), L->top - 1);
            break;
        case LUA_TUSERDATA:
            uvalue(o)->env = hvalue(L->top - 1);
            gcBarrier(L, uvalue(o), L->top - 1);
            break;
        case LUA_TTHREAD: settable(&thvalue(o)->l_gt, hvalue(L->top - 1)); break;
        default: res = 0;
    }
    L->top--;
    return res;
}

void lua_call(lua_State* L, int nargs, int nresults) {
    Value* func = L->top - (nargs + 1);
    doCall(L, func, nresults);
    adjustResults(L, nresults);
}

int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
    ptrdiff_t func = 0;
    if (errfunc != 0) func = saveStack(L, index2adr(L, errfunc));
    CallS c;
    c.func = L->top - (nargs + 1);
    c.nresults = nresults;
    int status = pCall(L, fCall, &c, saveStack(L, c.func), func);
    adjustResults(L, nresults);
    return status;
}

int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname) {
    if (!chunkname) chunkname = "?";
    return protectedParser(L, reader, data, chunkname);
}

int lua_dump(lua_State* L, lua_Writer writer, void* data) {
    Value* o = L->top - 1;
    if (L->top > L->base && ttisfunction(o) && !clvalue(o)->isC) return dump(L, clvalue(o)->p, writer, data, 0);
    return 1;
}

int lua_status(lua_State* L) { return L->status; }

int lua_gc(lua_State* L, int what, int data) {
    GlobalState* g = G(L);
    switch (what) {
        case LUA_GCSTOP: g->GCthreshold = SIZE_MAX - 2; return 0;
        case LUA_GCRESTART: g->GCthreshold = g->totalbytes; return 0;
        case LUA_GCCOLLECT: gcFullCollect(L); return 0;
        case LUA_GCCOUNT: return int(g->totalbytes >> 10);
        case LUA_GCCOUNTB: return int(g->totalbytes & 0x3ff);
        case LUA_GCSTEP: return gcStepApi(L, data);
        case LUA_GCSETPAUSE: {
            int res = g->gcpause;
            g->gcpause = data;
            return res;
        }
        case LUA_GCSETSTEPMUL: {
            int res = g->gcstepmul;
            g->gcstepmul = data;
            return res;
        }
        default: return -1;
    }
}

int lua_error(lua_State* L) {
    errorMsg(L);
}

int lua_next(lua_State* L, int idx) {
    Value* t = index2adr(L, idx);
    if (!ttistable(t)) runError(L, "table expected");
    int more = tableNext(L, hvalue(t), L->top - 1);
    if (more) incrTop(L);
    else L->top -= 1;
    return more;
}

void lua_concat(lua_State* L, int n) {
    if (n >= 2) {
        gcCheck(L);
        concat(L, n, int(L->top - L->base) - 1);
        L->top -= (n - 1);
    } else if (n == 0) {
        setstr(L->top, strNew(L, "", 0));
        incrTop(L);
    }
}

void* lua_newuserdata(lua_State* L, size_t size) {
    gcCheck(L);
    Udata* u = udataNew(L, size, getCurrEnv(L));
    setudata(L->top, u);
    incrTop(L);
    return u->data();
}

static const char* auxUpvalue(Value* fi, int n, Value** val, GCObject** owner) {
    if (!ttisfunction(fi)) return nullptr;
    Closure* f = clvalue(fi);
    if (f->isC) {
        if (!(1 <= n && n <= f->nupvalues)) return nullptr;
        *val = &f->cupvalues()[n - 1];
        *owner = f;
        return "";
    }
    Proto* p = f->p;
    if (!(1 <= n && n <= p->sizeupvalues) || n > f->nupvalues) return nullptr;
    *val = f->upvals()[n - 1]->v;
    *owner = f->upvals()[n - 1];
    return p->upvalues[n - 1]->str();
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
    Value* val;
    GCObject* owner;
    const char* name = auxUpvalue(index2adr(L, funcindex), n, &val, &owner);
    if (name) apiPush(L, val);
    return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
    Value* val;
    GCObject* owner;
    const char* name = auxUpvalue(index2adr(L, funcindex), n, &val, &owner);
    if (name) {
        L->top--;
        setobj(val, L->top);
        gcBarrier(L, owner, L->top);
    }
    return name;
}
