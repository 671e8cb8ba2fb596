// Opens the standard libraries in their fixed order.
#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

void OpenScriptLibraries(lua_State* L) {
    static const luaL_Reg libs[] = {{"", luaopen_base},
                                    {LUA_TABLIBNAME, luaopen_table},
                                    {LUA_STRLIBNAME, luaopen_string},
                                    {LUA_MATHLIBNAME, luaopen_math},
                                    {LUA_DBLIBNAME, luaopen_debug},
                                    {LUA_LOADLIBNAME, luaopen_package},
                                    {nullptr, nullptr}};
    for (const luaL_Reg* lib = libs; lib->func; lib++) {
        lua_pushcfunction(L, lib->func);
        lua_pushstring(L, lib->name);
        lua_call(L, 1, 0);
    }
}
