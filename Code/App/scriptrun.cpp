// scriptrun <file> [arguments]: runs one script file on a bare script state
// with the standard libraries, printing to standard output. The arguments
// reach the script as its varargs and as the global table "arg" (arg[0] is
// the file). Exit code 0, or 1 with the error message on standard error.
#include <cstdio>
#include <cstdlib>

#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

namespace {

void* RunnerAlloc(void*, void* ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

// print for the runner: tostring of every argument, tabs between, newline.
int PrintToStdout(lua_State* L) {
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len;
        const char* s = lua_tolstring(L, -1, &len);
        if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) fputc('\t', stdout);
        fwrite(s, 1, len, stdout);
        lua_pop(L, 1);
    }
    fputc('\n', stdout);
    return 0;
}

struct RunArgs {
    int argc;
    char** argv;
};

int RunMain(lua_State* L) {
    auto* args = static_cast<RunArgs*>(lua_touserdata(L, 1));
    OpenScriptLibraries(L);
    lua_register(L, "print", PrintToStdout);
    lua_createtable(L, args->argc - 2, 1);
    for (int i = 1; i < args->argc; i++) {
        lua_pushstring(L, args->argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");
    // the chunk is named "@" + the path
    if (luaL_loadfile(L, args->argv[1]) != 0) return lua_error(L);
    int nargs = args->argc - 2;
    luaL_checkstack(L, nargs, "too many arguments to script");
    for (int i = 2; i < args->argc; i++) lua_pushstring(L, args->argv[i]);
    lua_call(L, nargs, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: scriptrun <file> [arguments]\n");
        return 1;
    }
    lua_State* L = lua_newstate(RunnerAlloc, nullptr);
    if (L == nullptr) {
        fprintf(stderr, "scriptrun: cannot create the script state\n");
        return 1;
    }
    RunArgs args{argc, argv};
    lua_pushcfunction(L, RunMain);
    lua_pushlightuserdata(L, &args);
    int status = lua_pcall(L, 1, 0, 0);
    int code = 0;
    if (status != 0) {
        const char* msg = lua_tostring(L, -1);
        fprintf(stderr, "%s\n", msg ? msg : "(error object is not a string)");
        code = 1;
    }
    fflush(stdout);
    lua_close(L);
    return code;
}
