// scriptrun <file> [arguments]: runs one script file on a bare script state
// with the standard libraries, printing to standard output. The arguments
// reach the script as its varargs and as the global table "arg" (arg[0] is
// the file). Exit code 0, or 1 with the error message on standard error.
//
// scriptrun -game <file> [arguments]: runs the file on a state opened as the
// game opens its own (the script manager's libraries, the module "Script",
// CheckGlobal and the engine globals), compiled as the game compiles its
// scripts. When the file declares a function Main, Main runs on a script
// thread with the arguments, and frames of 1/30 s pass until it finishes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/LuaDebugger.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/ScriptVM.h"
#include "types/TypeList.h"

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

bool ReadFile(const char* path, std::string& out) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return true;
}

int RunGame(const char* file, int argc, char** argv) {
    std::string source;
    if (!ReadFile(file, source)) {
        fprintf(stderr, "scriptrun: cannot read %s\n", file);
        return 1;
    }
    InstallScriptMgr(true);
    ScriptMgrImpl* manager = ScriptMgrImpl::GetImpl();
    TypeList types;
    if (!manager->Init(types)) {
        fprintf(stderr, "scriptrun: the script manager did not start\n");
        return 1;
    }
    lua_State* L = manager->GetState();
    lua_register(L, "print", PrintToStdout);
    int code = 0;
    {
        SmartPtr<Script> script = NewObject<Script>(Script::GetTypeDesc());
        script->SetSourcePath(String(file));
        if (!script->BuildFromSource(String(source.c_str(), uint32(source.size())), String(file))) {
            fprintf(stderr, "%s\n", manager->GetDebugger()->GetLastError().CStr());
            code = 1;
        } else {
            script->SetState(kResourceLoaded);
            manager->OnScriptLoaded(*script);
            if (script->DeclaresFunction(Symbol("Main"))) {
                ScriptCall call;
                call.SetScript(script);
                call.SetFunction(Symbol("Main"));
                call.mArgs = script->mArgs;
                bool ok = manager->Run(call);
                for (int i = 0; ok && i < argc; i++) call.PushArg(String(argv[i]));
                ok = ok && manager->Resume(call.GetThreadHandle());
                for (int frame = 0; ok && call.GetState() == 1 && frame < 1000000; frame++) {
                    manager->Update(1.0f / 30, 1.0f / 30);
                    ok = call.GetState() != 3 && call.GetState() != 0;
                }
                if (!ok || call.GetState() != 2) {
                    fprintf(stderr, "%s\n", manager->GetDebugger()->GetLastError().CStr());
                    code = 1;
                }
            } else {
                lua_getfield(L, LUA_REGISTRYINDEX, ScriptModuleName(file).CStr());
                for (int i = 0; i < argc; i++) lua_pushstring(L, argv[i]);
                if (lua_pcall(L, argc, 0, 0) != 0) {
                    const char* msg = lua_tostring(L, -1);
                    fprintf(stderr, "%s\n", msg ? msg : "(error object is not a string)");
                    code = 1;
                }
            }
        }
    }
    fflush(stdout);
    manager->Shutdown();
    InstallScriptMgr(false);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "-game") == 0) return RunGame(argv[2], argc - 3, argv + 3);
    if (argc < 2) {
        fprintf(stderr, "usage: scriptrun [-game] <file> [arguments]\n");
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
