// The debug library: stack and function information, locals and upvalues,
// environments and metatables, hooks, tracebacks and the debug prompt.
#include <cstdio>
#include <cstring>

#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

namespace dblib {

constexpr int kLevels1 = 12;  // levels shown at the top of a long traceback
constexpr int kLevels2 = 10;  // levels shown at its bottom

int Getregistry(lua_State* L) {
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

int Getmetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    return 1;
}

int Setmetatable(lua_State* L) {
    int t = lua_type(L, 2);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    lua_pushboolean(L, lua_setmetatable(L, 1));
    return 1;
}

int Getfenv(lua_State* L) {
    lua_getfenv(L, 1);
    return 1;
}

int Setfenv(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    if (lua_setfenv(L, 1) == 0) luaL_error(L, "'setfenv' cannot change environment of given object");
    return 1;
}

void SetField(lua_State* L, const char* i, const char* v) {
    lua_pushstring(L, v);
    lua_setfield(L, -2, i);
}

void SetField(lua_State* L, const char* i, int v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, i);
}

// The thread argument of the debug functions: *arg is 1 when one was given.
lua_State* GetThread(lua_State* L, int* arg) {
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

// Moves the value on top of L1's stack (or L's) into the table on top of L.
void TreatStackOption(lua_State* L, lua_State* L1, const char* fname) {
    if (L == L1) {
        lua_pushvalue(L, -2);
        lua_remove(L, -3);
    } else {
        lua_xmove(L1, L, 1);
    }
    lua_setfield(L, -2, fname);
}

int Getinfo(lua_State* L) {
    lua_Debug ar;
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    const char* options = luaL_optstring(L, arg + 2, "flnSu");
    if (lua_isnumber(L, arg + 1)) {
        if (!lua_getstack(L1, int(lua_tointeger(L, arg + 1)), &ar)) {
            lua_pushnil(L);  // a level beyond the stack
            return 1;
        }
    } else if (lua_isfunction(L, arg + 1)) {
        lua_pushfstring(L, ">%s", options);
        options = lua_tostring(L, -1);
        lua_pushvalue(L, arg + 1);
        lua_xmove(L, L1, 1);
    } else {
        return luaL_argerror(L, arg + 1, "function or level expected");
    }
    if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, arg + 2, "invalid option");
    lua_createtable(L, 0, 2);
    if (strchr(options, 'S')) {
        SetField(L, "source", ar.source);
        SetField(L, "short_src", ar.short_src);
        SetField(L, "linedefined", ar.linedefined);
        SetField(L, "lastlinedefined", ar.lastlinedefined);
        SetField(L, "what", ar.what);
    }
    if (strchr(options, 'l')) SetField(L, "currentline", ar.currentline);
    if (strchr(options, 'u')) SetField(L, "nups", ar.nups);
    if (strchr(options, 'n')) {
        SetField(L, "name", ar.name);
        SetField(L, "namewhat", ar.namewhat);
    }
    if (strchr(options, 'L')) TreatStackOption(L, L1, "activelines");
    if (strchr(options, 'f')) TreatStackOption(L, L1, "func");
    return 1;
}

int Getlocal(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    const char* name = lua_getlocal(L1, &ar, luaL_checkint(L, arg + 2));
    if (name) {
        lua_xmove(L1, L, 1);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        return 2;
    }
    lua_pushnil(L);
    return 1;
}

int Setlocal(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    luaL_checkany(L, arg + 3);
    lua_settop(L, arg + 3);
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, luaL_checkint(L, arg + 2)));
    return 1;
}

int AuxUpvalue(lua_State* L, bool get) {
    int n = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1)) return 0;  // C upvalues stay hidden
    const char* name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
    if (name == nullptr) return 0;
    lua_pushstring(L, name);
    lua_insert(L, -(get ? 2 : 1));
    return get ? 2 : 1;
}

int Getupvalue(lua_State* L) { return AuxUpvalue(L, true); }

int Setupvalue(lua_State* L) {
    luaL_checkany(L, 3);
    return AuxUpvalue(L, false);
}

// Hooks: the registry holds a table under this key's address, indexed by
// thread, with the script hook function of each thread.
const char kHookKey = 'h';

void HookTable(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kHookKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushlightuserdata(L, const_cast<char*>(&kHookKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

void CallHook(lua_State* L, lua_Debug* ar) {
    static const char* const kHookNames[] = {"call", "return", "line", "count", "tail return"};
    HookTable(L);
    lua_pushlightuserdata(L, L);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, kHookNames[ar->event]);
        if (ar->currentline >= 0) lua_pushinteger(L, ar->currentline);
        else lua_pushnil(L);
        lua_call(L, 2, 0);
    }
}

int MakeMask(const char* smask, int count) {
    int mask = 0;
    if (strchr(smask, 'c')) mask |= LUA_MASKCALL;
    if (strchr(smask, 'r')) mask |= LUA_MASKRET;
    if (strchr(smask, 'l')) mask |= LUA_MASKLINE;
    if (count > 0) mask |= LUA_MASKCOUNT;
    return mask;
}

char* UnmakeMask(int mask, char* smask) {
    int i = 0;
    if (mask & LUA_MASKCALL) smask[i++] = 'c';
    if (mask & LUA_MASKRET) smask[i++] = 'r';
    if (mask & LUA_MASKLINE) smask[i++] = 'l';
    smask[i] = '\0';
    return smask;
}

int Sethook(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    int mask, count;
    lua_Hook func;
    if (lua_isnoneornil(L, arg + 1)) {
        lua_settop(L, arg + 1);
        func = nullptr;
        mask = 0;
        count = 0;
    } else {
        const char* smask = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = luaL_optint(L, arg + 3, 0);
        func = CallHook;
        mask = MakeMask(smask, count);
    }
    HookTable(L);
    lua_pushlightuserdata(L, L1);
    lua_pushvalue(L, arg + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_sethook(L1, func, mask, count);
    return 0;
}

int Gethook(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    char buff[5];
    int mask = lua_gethookmask(L1);
    lua_Hook hook = lua_gethook(L1);
    if (hook != nullptr && hook != CallHook) {
        lua_pushliteral(L, "external hook");
    } else {
        HookTable(L);
        lua_pushlightuserdata(L, L1);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_pushstring(L, UnmakeMask(mask, buff));
    lua_pushinteger(L, lua_gethookcount(L1));
    return 3;
}

int Debug(lua_State* L) {
    for (;;) {
        char buffer[250];
        fputs("lua_debug> ", stderr);
        fflush(stderr);
        if (fgets(buffer, sizeof(buffer), stdin) == nullptr || strcmp(buffer, "cont\n") == 0) return 0;
        if (luaL_loadbuffer(L, buffer, strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
            fputs(lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object)", stderr);
            fputs("\n", stderr);
            fflush(stderr);
        }
        lua_settop(L, 0);
    }
}

int Traceback(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    int level;
    bool firstpart = true;
    lua_Debug ar;
    if (lua_isnumber(L, arg + 2)) {
        level = int(lua_tointeger(L, arg + 2));
        lua_pop(L, 1);
    } else {
        level = (L == L1) ? 1 : 0;
    }
    if (lua_gettop(L) == arg) {
        lua_pushliteral(L, "");
    } else if (!lua_isstring(L, arg + 1)) {
        return 1;  // a message that is not a string comes back unchanged
    } else {
        lua_pushliteral(L, "\n");
    }
    lua_pushliteral(L, "stack traceback:");
    while (lua_getstack(L1, level++, &ar)) {
        if (level > kLevels1 && firstpart) {
            // skip to the last levels when many remain
            if (!lua_getstack(L1, level + kLevels2, &ar)) {
                level--;
            } else {
                lua_pushliteral(L, "\n\t...");
                while (lua_getstack(L1, level + kLevels2, &ar)) level++;
            }
            firstpart = false;
            continue;
        }
        lua_pushliteral(L, "\n\t");
        lua_getinfo(L1, "Snl", &ar);
        lua_pushfstring(L, "%s:", ar.short_src);
        if (ar.currentline > 0) lua_pushfstring(L, "%d:", ar.currentline);
        if (*ar.namewhat != '\0') {
            lua_pushfstring(L, " in function '%s'", ar.name);
        } else if (*ar.what == 'm') {
            lua_pushliteral(L, " in main chunk");
        } else if (*ar.what == 'C' || *ar.what == 't') {
            lua_pushliteral(L, " ?");
        } else {
            lua_pushfstring(L, " in function <%s:%d>", ar.short_src, ar.linedefined);
        }
        lua_concat(L, lua_gettop(L) - arg);
    }
    lua_concat(L, lua_gettop(L) - arg);
    return 1;
}

const luaL_Reg kDbFuncs[] = {{"debug", Debug},           {"getfenv", Getfenv},       {"gethook", Gethook},
                             {"getinfo", Getinfo},       {"getlocal", Getlocal},     {"getregistry", Getregistry},
                             {"getmetatable", Getmetatable}, {"getupvalue", Getupvalue}, {"setfenv", Setfenv},
                             {"sethook", Sethook},       {"setlocal", Setlocal},     {"setmetatable", Setmetatable},
                             {"setupvalue", Setupvalue}, {"traceback", Traceback},   {nullptr, nullptr}};

}  // namespace dblib

int luaopen_debug(lua_State* L) {
    luaL_register(L, LUA_DBLIBNAME, dblib::kDbFuncs);
    return 1;
}
