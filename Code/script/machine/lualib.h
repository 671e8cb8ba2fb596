// The standard libraries of the script language: base (with coroutines),
// table, string, math, debug and package. There is no io and no os library.
#pragma once
#include "script/machine/lua.h"

#define LUA_COLIBNAME "coroutine"
#define LUA_TABLIBNAME "table"
#define LUA_STRLIBNAME "string"
#define LUA_MATHLIBNAME "math"
#define LUA_DBLIBNAME "debug"
#define LUA_LOADLIBNAME "package"

int luaopen_base(lua_State* L);
int luaopen_table(lua_State* L);
int luaopen_string(lua_State* L);
int luaopen_math(lua_State* L);
int luaopen_debug(lua_State* L);
int luaopen_package(lua_State* L);

// Opens every library above in that order: base, table, string, math,
// debug, package (each opener is called as a C function).
void OpenScriptLibraries(lua_State* L);
