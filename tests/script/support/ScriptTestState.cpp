#include "ScriptTestState.h"

#include <cstdlib>
#include <cstring>

void* CountingAllocator::Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* self = static_cast<CountingAllocator*>(ud);
    if (ptr != nullptr) self->inUse -= osize;
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    void* p = realloc(ptr, nsize);
    if (p != nullptr) {
        self->inUse += nsize;
        if (self->inUse > self->peak) self->peak = self->inUse;
    } else if (ptr != nullptr) {
        self->inUse += osize;
    }
    return p;
}

std::string ValueText(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNIL: return "nil";
        case LUA_TNONE: return "none";
        case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "true" : "false";
        case LUA_TNUMBER: {
            lua_pushvalue(L, idx);
            std::string s = lua_tostring(L, -1);
            lua_pop(L, 1);
            return s;
        }
        case LUA_TSTRING: {
            size_t len;
            const char* s = lua_tolstring(L, idx, &len);
            return std::string(s, len);
        }
        default: return lua_typename(L, lua_type(L, idx));
    }
}

namespace {

int Tostring(lua_State* L) {
    luaL_checkany(L, 1);
    std::string s = ValueText(L, 1);
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

int Type(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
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

int Pcall(lua_State* L) {
    luaL_checkany(L, 1);
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int Setmetatable(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

int Getmetatable(lua_State* L) {
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    return 1;
}

int Rawget(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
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

int IpairsAux(lua_State* L) {
    int i = luaL_checkint(L, 2) + 1;
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, i);
    return lua_isnil(L, -1) ? 0 : 2;
}

int Ipairs(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, IpairsAux);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

int Loadstring(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    const char* name = luaL_optstring(L, 2, s);
    if (luaL_loadbuffer(L, s, l, name) == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int Collectgarbage(lua_State* L) {
    static const char* const opts[] = {"stop", "restart", "collect", "count", "step", nullptr};
    static const int optsnum[] = {LUA_GCSTOP, LUA_GCRESTART, LUA_GCCOLLECT, LUA_GCCOUNT, LUA_GCSTEP};
    int o = luaL_checkoption(L, 1, "collect", opts);
    int res = lua_gc(L, optsnum[o], 0);
    if (optsnum[o] == LUA_GCCOUNT) {
        lua_pushnumber(L, lua_Number(res) + lua_Number(lua_gc(L, LUA_GCCOUNTB, 0)) / 1024);
        return 1;
    }
    lua_pushinteger(L, res);
    return 1;
}

// newud(metatable): a full userdata with that metatable
int NewUd(lua_State* L) {
    lua_newuserdata(L, 8);
    if (lua_istable(L, 1)) {
        lua_pushvalue(L, 1);
        lua_setmetatable(L, -2);
    }
    return 1;
}

int CoCreate(lua_State* L) {
    lua_State* NL = lua_newthread(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, NL, 1);
    return 1;
}

int CoResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    int narg = lua_gettop(L) - 1;
    if (lua_status(co) == 0 && lua_gettop(co) == 0) {
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "cannot resume dead coroutine");
        return 2;
    }
    if (!lua_checkstack(co, narg)) luaL_error(L, "too many arguments to resume");
    lua_xmove(L, co, narg);
    lua_setlevel(L, co);
    int status = lua_resume(co, narg);
    if (status == 0 || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1)) luaL_error(L, "too many results to resume");
        lua_pushboolean(L, 1);
        lua_xmove(co, L, nres);
        return nres + 1;
    }
    lua_xmove(co, L, 1);
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

int CoYield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int CoStatus(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    if (L == co) {
        lua_pushliteral(L, "running");
        return 1;
    }
    switch (lua_status(co)) {
        case LUA_YIELD: lua_pushliteral(L, "suspended"); break;
        case 0: {
            lua_Debug ar;
            if (lua_getstack(co, 0, &ar) > 0) lua_pushliteral(L, "normal");
            else if (lua_gettop(co) == 0) lua_pushliteral(L, "dead");
            else lua_pushliteral(L, "suspended");
            break;
        }
        default: lua_pushliteral(L, "dead"); break;
    }
    return 1;
}

}  // namespace

void OpenTestFunctions(lua_State* L) {
    static const luaL_Reg base[] = {
        {"tostring", Tostring}, {"type", Type}, {"error", Error}, {"pcall", Pcall},
        {"setmetatable", Setmetatable}, {"getmetatable", Getmetatable}, {"rawget", Rawget},
        {"select", Select}, {"next", Next}, {"ipairs", Ipairs}, {"loadstring", Loadstring},
        {"collectgarbage", Collectgarbage}, {"newud", NewUd}, {nullptr, nullptr}};
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, base);
    lua_pop(L, 1);
    lua_pushcfunction(L, Next);
    lua_pushcclosure(L, Pairs, 1);
    lua_setglobal(L, "pairs");
    static const luaL_Reg co[] = {{"create", CoCreate}, {"resume", CoResume}, {"yield", CoYield},
                                  {"status", CoStatus}, {nullptr, nullptr}};
    luaL_register(L, "coroutine", co);
    lua_pop(L, 1);
}

ScriptTestState::ScriptTestState() {
    mL = lua_newstate(&CountingAllocator::Alloc, &mMemory);
    OpenTestFunctions(mL);
}

ScriptTestState::~ScriptTestState() { Close(); }

void ScriptTestState::Close() {
    if (mL) lua_close(mL);
    mL = nullptr;
}

std::string ScriptTestState::Call(int nargs) {
    int base = lua_gettop(mL) - nargs - 1;
    if (lua_pcall(mL, nargs, LUA_MULTRET, 0) != 0) {
        std::string msg = "error: " + ValueText(mL, -1);
        lua_settop(mL, base);
        return msg;
    }
    std::string out;
    for (int i = base + 1; i <= lua_gettop(mL); i++) {
        if (i > base + 1) out += ",";
        out += ValueText(mL, i);
    }
    lua_settop(mL, base);
    return out;
}

std::string ScriptTestState::Run(const std::string& source, const char* chunkName) {
    if (luaL_loadbuffer(mL, source.data(), source.size(), chunkName) != 0) {
        std::string msg = "error: " + ValueText(mL, -1);
        lua_pop(mL, 1);
        return msg;
    }
    return Call(0);
}
