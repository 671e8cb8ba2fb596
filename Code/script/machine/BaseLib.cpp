// The base library (globals) and the coroutine table.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

namespace baselib {

// print converts every argument through the global tostring but writes
// nothing: the program has no console for scripts.
int Print(lua_State* L) {
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (lua_tostring(L, -1) == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
        lua_pop(L, 1);
    }
    return 0;
}

int Tonumber(lua_State* L) {
    int base = luaL_optint(L, 2, 10);
    if (base == 10) {
        luaL_checkany(L, 1);
        if (lua_isnumber(L, 1)) {
            lua_pushnumber(L, lua_tonumber(L, 1));
            return 1;
        }
    } else {
        const char* s1 = luaL_checkstring(L, 1);
        luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        char* s2;
        errno = 0;
        unsigned long n = strtoul(s1, &s2, base);
        if (s1 != s2) {
            while (isspace(static_cast<unsigned char>(*s2))) s2++;
            if (*s2 == '\0') {
                lua_pushnumber(L, lua_Number(static_cast<unsigned int>(n)));
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

int Error(lua_State* L) {
    int level = luaL_optint(L, 2, 1);
    lua_settop(L, 1);
    if (lua_isstring(L, 1) && level > 0) {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int Getmetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetafield(L, 1, "__metatable");
    return 1;  // the protected field when present, else the metatable itself
}

int Setmetatable(lua_State* L) {
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable")) luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// Pushes the function a level or function argument names.
void PushFunctionArg(lua_State* L, bool optional) {
    if (lua_isfunction(L, 1)) {
        lua_pushvalue(L, 1);
        return;
    }
    lua_Debug ar;
    int level = optional ? luaL_optint(L, 1, 1) : luaL_checkint(L, 1);
    luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
    if (lua_getstack(L, level, &ar) == 0) luaL_argerror(L, 1, "invalid level");
    lua_getinfo(L, "f", &ar);
    if (lua_isnil(L, -1)) luaL_error(L, "no function environment for tail call at level %d", level);
}

int Getfenv(lua_State* L) {
    PushFunctionArg(L, true);
    if (lua_iscfunction(L, -1)) lua_pushvalue(L, LUA_GLOBALSINDEX);  // C functions share the globals
    else lua_getfenv(L, -1);
    return 1;
}

int Setfenv(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    PushFunctionArg(L, false);
    lua_pushvalue(L, 2);
    if (lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0) {
        // level 0 changes the running thread's globals
        lua_pushthread(L);
        lua_insert(L, -2);
        lua_setfenv(L, -2);
        return 0;
    }
    if (lua_iscfunction(L, -2) || lua_setfenv(L, -2) == 0)
        luaL_error(L, "'setfenv' cannot change environment of given object");
    return 1;
}

int Rawequal(lua_State* L) {
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

int Rawget(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int Rawset(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int Gcinfo(lua_State* L) {
    lua_pushinteger(L, lua_getgccount(L));
    return 1;
}

int Collectgarbage(lua_State* L) {
    static const char* const opts[] = {"stop", "restart", "collect", "count", "step", "setpause", "setstepmul", nullptr};
    static const int optsnum[] = {LUA_GCSTOP,  LUA_GCRESTART, LUA_GCCOLLECT,  LUA_GCCOUNT,
                                  LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
    int o = luaL_checkoption(L, 1, "collect", opts);
    int ex = luaL_optint(L, 2, 0);
    int res = lua_gc(L, optsnum[o], ex);
    switch (optsnum[o]) {
        case LUA_GCCOUNT: {
            int b = lua_gc(L, LUA_GCCOUNTB, 0);
            lua_pushnumber(L, lua_Number(res) + lua_Number(b) / 1024);
            return 1;
        }
        case LUA_GCSTEP: lua_pushboolean(L, res); return 1;
        default: lua_pushnumber(L, lua_Number(res)); return 1;
    }
}

int Type(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

int Next(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    if (lua_next(L, 1)) return 2;
    lua_pushnil(L);
    return 1;
}

int Pairs(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int IpairsStep(lua_State* L) {
    int i = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    i++;
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, i);
    return lua_isnil(L, -1) ? 0 : 2;
}

int Ipairs(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

int LoadResult(lua_State* L, int status) {
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int Loadstring(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    const char* chunkname = luaL_optstring(L, 2, s);
    return LoadResult(L, luaL_loadbuffer(L, s, l, chunkname));
}

int Loadfile(lua_State* L) {
    const char* fname = luaL_optstring(L, 1, nullptr);
    return LoadResult(L, luaL_loadfile(L, fname));
}

// The reader of load: calls the function in slot 1 for each piece and keeps
// the piece in slot 3 so it stays alive while the machine reads it.
const char* ReadPiece(lua_State* L, void*, size_t* size) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        *size = 0;
        return nullptr;
    }
    if (lua_isstring(L, -1)) {
        lua_replace(L, 3);
        return lua_tolstring(L, 3, size);
    }
    luaL_error(L, "reader function must return a string");
    return nullptr;
}

int Load(lua_State* L) {
    const char* cname = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    return LoadResult(L, lua_load(L, ReadPiece, nullptr, cname));
}

int Dofile(lua_State* L) {
    const char* fname = luaL_optstring(L, 1, nullptr);
    int n = lua_gettop(L);
    if (luaL_loadfile(L, fname) != 0) lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - n;
}

int Assert(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_toboolean(L, 1)) return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
    return lua_gettop(L);
}

int Unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optint(L, 2, 1);
    int e = luaL_opt(L, luaL_checkint, 3, int(lua_objlen(L, 1)));
    if (i > e) return 0;
    long long n = static_cast<long long>(e) - i + 1;
    if (n <= 0 || n >= 0x7fffffff || !lua_checkstack(L, static_cast<int>(n)))
        return luaL_error(L, "too many results to unpack");
    lua_rawgeti(L, 1, i);
    while (i++ < e) lua_rawgeti(L, 1, i);
    return static_cast<int>(n);
}

int Select(lua_State* L) {
    int n = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    int i = luaL_checkint(L, 1);
    if (i < 0) i = n + i;
    else if (i > n) i = n;
    luaL_argcheck(L, 1 <= i, 1, "index out of range");
    return n - i;
}

int Pcall(lua_State* L) {
    luaL_checkany(L, 1);
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int Xpcall(lua_State* L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_insert(L, 1);  // the handler below the function
    int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

int Tostring(lua_State* L) {
    luaL_checkany(L, 1);
    if (luaL_callmeta(L, 1, "__tostring")) return 1;
    switch (lua_type(L, 1)) {
        case LUA_TNUMBER: lua_pushstring(L, lua_tostring(L, 1)); break;
        case LUA_TSTRING: lua_pushvalue(L, 1); break;
        case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); break;
        case LUA_TNIL: lua_pushliteral(L, "nil"); break;
        default: lua_pushfstring(L, "%s: %p", luaL_typename(L, 1), lua_topointer(L, 1)); break;
    }
    return 1;
}

// newproxy(false | true | proxy): a zero-sized userdata, optionally with a
// fresh metatable or the metatable of another proxy.
int Newproxy(lua_State* L) {
    lua_settop(L, 1);
    lua_newuserdata(L, 0);
    if (lua_toboolean(L, 1) == 0) return 1;
    if (lua_isboolean(L, 1)) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        lua_rawset(L, lua_upvalueindex(1));  // remember it as a proxy metatable
    } else {
        bool validproxy = false;
        if (lua_getmetatable(L, 1)) {
            lua_rawget(L, lua_upvalueindex(1));
            validproxy = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        luaL_argcheck(L, validproxy, 1, "boolean or proxy expected");
        lua_getmetatable(L, 1);
    }
    lua_setmetatable(L, 2);
    return 1;
}

// Coroutines.

int CoStatusOf(lua_State* L, lua_State* co) {  // 0 running, 1 suspended, 2 normal, 3 dead
    if (L == co) return 0;
    switch (lua_status(co)) {
        case LUA_YIELD: return 1;
        case 0: {
            lua_Debug ar;
            if (lua_getstack(co, 0, &ar) > 0) return 2;
            if (lua_gettop(co) == 0) return 3;
            return 1;  // not started yet
        }
        default: return 3;
    }
}

const char* const kStatusNames[] = {"running", "suspended", "normal", "dead"};

int AuxResume(lua_State* L, lua_State* co, int narg) {
    int st = CoStatusOf(L, co);
    if (!lua_checkstack(co, narg)) luaL_error(L, "too many arguments to resume");
    if (st != 1) {
        lua_pushfstring(L, "cannot resume %s coroutine", kStatusNames[st]);
        return -1;
    }
    lua_xmove(L, co, narg);
    lua_setlevel(L, co);
    int status = lua_resume(co, narg);
    if (status == 0 || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1)) luaL_error(L, "too many results to resume");
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);  // the error message
    return -1;
}

int CoResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    int r = AuxResume(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

int CoWrapStep(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    int r = AuxResume(L, co, lua_gettop(L));
    if (r < 0) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        lua_error(L);
    }
    return r;
}

int CoCreate(lua_State* L) {
    lua_State* NL = lua_newthread(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, NL, 1);
    return 1;
}

int CoWrap(lua_State* L) {
    CoCreate(L);
    lua_pushcclosure(L, CoWrapStep, 1);
    return 1;
}

int CoYield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int CoStatus(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    lua_pushstring(L, kStatusNames[CoStatusOf(L, co)]);
    return 1;
}

int CoRunning(lua_State* L) {
    if (lua_pushthread(L)) lua_pushnil(L);  // the main thread is not a coroutine
    return 1;
}

const luaL_Reg kBaseFuncs[] = {
    {"assert", Assert},       {"collectgarbage", Collectgarbage}, {"dofile", Dofile},
    {"error", Error},         {"gcinfo", Gcinfo},                 {"getfenv", Getfenv},
    {"getmetatable", Getmetatable}, {"loadfile", Loadfile},      {"load", Load},
    {"loadstring", Loadstring}, {"next", Next},                   {"pcall", Pcall},
    {"print", Print},         {"rawequal", Rawequal},             {"rawget", Rawget},
    {"rawset", Rawset},       {"select", Select},                 {"setfenv", Setfenv},
    {"setmetatable", Setmetatable}, {"tonumber", Tonumber},      {"tostring", Tostring},
    {"type", Type},           {"unpack", Unpack},                 {"xpcall", Xpcall},
    {nullptr, nullptr}};

const luaL_Reg kCoFuncs[] = {{"create", CoCreate}, {"resume", CoResume}, {"running", CoRunning},
                             {"status", CoStatus}, {"wrap", CoWrap},     {"yield", CoYield},
                             {nullptr, nullptr}};

void PushIterator(lua_State* L, const char* name, lua_CFunction f, lua_CFunction step) {
    lua_pushcfunction(L, step);
    lua_pushcclosure(L, f, 1);
    lua_setfield(L, -2, name);
}

}  // namespace baselib

int luaopen_base(lua_State* L) {
    using namespace baselib;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setglobal(L, "_G");
    luaL_register(L, "_G", kBaseFuncs);
    lua_pushliteral(L, LUA_VERSION);
    lua_setglobal(L, "_VERSION");
    PushIterator(L, "ipairs", Ipairs, IpairsStep);
    PushIterator(L, "pairs", Pairs, Next);
    // newproxy keeps its metatables in a weak-keyed table
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_pushcclosure(L, Newproxy, 1);
    lua_setglobal(L, "newproxy");
    luaL_register(L, LUA_COLIBNAME, kCoFuncs);
    return 2;
}
