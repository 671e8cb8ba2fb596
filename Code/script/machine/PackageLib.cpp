// The package library: require over modules registered in the registry,
// module and package.seeall. There is no file search and no dynamic
// library loading.
#include <cstring>

#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

namespace pkglib {

constexpr const char* kLibPrefix = "LOADLIB: ";
constexpr const char* kPathDefault = ".\\?.lua;!\\lua\\?.lua;!\\lua\\?\\init.lua;!\\?.lua;!\\?\\init.lua";
constexpr const char* kCPathDefault = ".\\?.dll;!\\?.dll;!\\loadall.dll";
constexpr const char* kConfig = "\\\n;\n?\n!\n-";

// A unique address marking a module whose loading is in progress.
const char kSentinelKey = 's';
void* Sentinel() { return const_cast<char*>(&kSentinelKey); }

// Handle records of package.loadlib; no library is ever opened, so the
// handle stays null.
void** HandleRecord(lua_State* L, const char* path) {
    lua_pushfstring(L, "%s%s", kLibPrefix, path);
    lua_gettable(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) return static_cast<void**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    auto** plib = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *plib = nullptr;
    luaL_getmetatable(L, "_LOADLIB");
    lua_setmetatable(L, -2);
    lua_pushfstring(L, "%s%s", kLibPrefix, path);
    lua_pushvalue(L, -2);
    lua_settable(L, LUA_REGISTRYINDEX);
    return plib;
}

int HandleGc(lua_State* L) {
    auto** lib = static_cast<void**>(luaL_checkudata(L, 1, "_LOADLIB"));
    *lib = nullptr;
    return 0;
}

int Loadlib(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    void** reg = HandleRecord(L, path);
    lua_pushnil(L);
    lua_pushliteral(L, "dynamic libraries not enabled; check your Lua installation");
    lua_pushstring(L, *reg == nullptr ? "absent" : "init");
    return 3;
}

// The one loader: the value the registry holds under the module name.
int LoaderRegistry(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    return 1;
}

int Require(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");  // slot 2
    lua_getfield(L, 2, name);
    if (lua_toboolean(L, -1)) {
        if (lua_touserdata(L, -1) == Sentinel()) luaL_error(L, "loop or previous error loading module '%s'", name);
        return 1;
    }
    lua_getfield(L, LUA_ENVIRONINDEX, "loaders");
    if (!lua_istable(L, -1)) luaL_error(L, "'package.loaders' must be a table");
    lua_pushliteral(L, "");  // the collected messages
    for (int i = 1;; i++) {
        lua_rawgeti(L, -2, i);
        if (lua_isnil(L, -1)) luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, -2));
        lua_pushstring(L, name);
        lua_call(L, 1, 1);
        if (lua_isfunction(L, -1)) break;
        if (lua_isstring(L, -1)) lua_concat(L, 2);
        else lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, Sentinel());
    lua_setfield(L, 2, name);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    if (!lua_isnil(L, -1)) lua_setfield(L, 2, name);
    lua_getfield(L, 2, name);
    if (lua_touserdata(L, -1) == Sentinel()) {
        lua_pushboolean(L, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, 2, name);
    }
    return 1;
}

void SetFunctionEnv(lua_State* L) {
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "f", &ar) == 0 || lua_iscfunction(L, -1))
        luaL_error(L, "'module' not called from a Lua function");
    lua_pushvalue(L, -2);
    lua_setfenv(L, -2);
    lua_pop(L, 1);
}

void DoOptions(lua_State* L, int n) {
    for (int i = 2; i <= n; i++) {
        lua_pushvalue(L, i);
        lua_pushvalue(L, -2);
        lua_call(L, 1, 0);
    }
}

void ModuleInit(lua_State* L, const char* modname) {
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_M");
    lua_pushstring(L, modname);
    lua_setfield(L, -2, "_NAME");
    const char* dot = strrchr(modname, '.');
    dot = dot == nullptr ? modname : dot + 1;
    lua_pushlstring(L, modname, size_t(dot - modname));
    lua_setfield(L, -2, "_PACKAGE");
}

int Module(lua_State* L) {
    const char* modname = luaL_checkstring(L, 1);
    int loaded = lua_gettop(L) + 1;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, loaded, modname);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        if (luaL_findtable(L, LUA_GLOBALSINDEX, modname, 1) != nullptr)
            return luaL_error(L, "name conflict for module '%s'", modname);
        lua_pushvalue(L, -1);
        lua_setfield(L, loaded, modname);
    }
    lua_getfield(L, -1, "_NAME");
    if (!lua_isnil(L, -1)) {
        lua_pop(L, 1);  // already initialised
    } else {
        lua_pop(L, 1);
        ModuleInit(L, modname);
    }
    lua_pushvalue(L, -1);
    SetFunctionEnv(L);
    DoOptions(L, loaded - 1);
    return 0;
}

int Seeall(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (!lua_getmetatable(L, 1)) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, 1);
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    return 0;
}

const luaL_Reg kPkgFuncs[] = {{"loadlib", Loadlib}, {"seeall", Seeall}, {nullptr, nullptr}};
const luaL_Reg kLibFuncs[] = {{"module", Module}, {"require", Require}, {nullptr, nullptr}};

}  // namespace pkglib

int luaopen_package(lua_State* L) {
    using namespace pkglib;
    luaL_newmetatable(L, "_LOADLIB");
    lua_pushcfunction(L, HandleGc);
    lua_setfield(L, -2, "__gc");
    luaL_register(L, LUA_LOADLIBNAME, kPkgFuncs);
    // the package table is the environment of its functions
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_ENVIRONINDEX);
    lua_createtable(L, 1, 0);
    lua_pushcfunction(L, LoaderRegistry);
    lua_rawseti(L, -2, 1);
    lua_setfield(L, -2, "loaders");
    lua_pushstring(L, kPathDefault);
    lua_setfield(L, -2, "LUA_PATH");
    lua_pushstring(L, kCPathDefault);
    lua_setfield(L, -2, "LUA_CPATH");
    lua_pushstring(L, kConfig);
    lua_setfield(L, -2, "config");
    luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 2);
    lua_setfield(L, -2, "loaded");
    lua_newtable(L);
    lua_setfield(L, -2, "preload");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, kLibFuncs);
    lua_pop(L, 1);
    return 1;
}
