#include "script/ScriptVM.h"

#include <cstring>

#include "Base/Memory.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"

NS_DEFINE_HEAP(gHeapLua, "Lua");
NS_DEFINE_HEAP(gHeapScript, "Script");

void* ScriptVMAlloc(void*, void* block, size_t, size_t newSize) {
    if (newSize == 0) {
        MemFree(&gHeapLua, block);
        return nullptr;
    }
    return MemRealloc(&gHeapLua, block, newSize, true);
}

int ScriptVMPanic(lua_State* state) {
    (void)lua_tolstring(state, -1, nullptr);
    return 0;
}

void SetStateOwner(lua_State* state, void* owner) {
    if (state) lua_hostword(state) = owner;
}

void* GetStateOwner(lua_State* state) { return state ? lua_hostword(state) : nullptr; }

ScriptVM& ScriptVM::Get() {
    static ScriptVM sVM;
    return sVM;
}

ScriptVM::~ScriptVM() { Close(); }

bool ScriptVM::Open() {
    if (mLua) return true;
    mLua = lua_newstate(ScriptVMAlloc, nullptr);
    if (!mLua) return false;
    lua_atpanic(mLua, ScriptVMPanic);
    SetStateOwner(mLua, nullptr);
    return true;
}

void ScriptVM::Close() {
    if (mLua) lua_close(mLua);
    mLua = nullptr;
    mOnCompiled = CompileDelegate();
    mOnCompileFailed = CompileDelegate();
}

void ScriptVM::SetCompileDelegates(const CompileDelegate* onCompiled, const CompileDelegate* onCompileFailed) {
    if (onCompiled != &mOnCompiled) mOnCompiled = onCompiled ? *onCompiled : CompileDelegate();
    if (onCompileFailed != &mOnCompileFailed) mOnCompileFailed = onCompileFailed ? *onCompileFailed : CompileDelegate();
}

String ScriptModuleName(const char* path) {
    String name;
    if (!path) return name;
    if (*path == '/' || *path == '\\') ++path;
    for (const char* p = path; *p; ++p) name.AppendChar(*p == '/' || *p == '\\' ? '.' : *p);
    const uint32 n = name.Length();
    if (n >= 4 && std::strcmp(name.CStr() + n - 4, ".lua") == 0) name.Resize(n - 4);
    return name;
}

namespace {

int AppendChunkPiece(lua_State*, const void* piece, size_t size, void* user) {
    auto* out = static_cast<Array<uint8>*>(user);
    const auto* bytes = static_cast<const uint8*>(piece);
    for (size_t i = 0; i < size; ++i) out->PushBack(bytes[i]);
    return 0;
}

// The first part of a module name (before the first "."), the name of the
// global table scripts reach the module through.
String ModuleRoot(const String& path) {
    String name = ScriptModuleName(path.CStr());
    const char* dot = std::strchr(name.CStr(), '.');
    if (dot) name.Resize(uint32(dot - name.CStr()));
    return name;
}

}  // namespace

bool ScriptVM::Compile(const String& identity, const char* const* source, const Array<String>& declarations,
                       const Array<String>& modulePaths, Array<uint8>& output) {
    if (!mLua || !source || !*source) return false;
    lua_State* co = lua_newthread(mLua);
    SetStateOwner(co, nullptr);

    // Declarations: remember which names this compile set, so that only those
    // are cleared again (a global that existed keeps its value).
    Array<uint8> declared;
    declared.Resize(declarations.Size());
    for (size_t i = 0; i < declarations.Size(); ++i) {
        lua_getglobal(co, declarations[i].CStr());
        const bool absent = lua_isnil(co, -1);
        lua_pop(co, 1);
        declared[i] = absent ? 1 : 0;
        if (absent) {
            lua_pushnumber(co, 1);
            lua_setglobal(co, declarations[i].CStr());
        }
    }
    Array<String> roots;
    for (const String& path : modulePaths) {
        String root = ModuleRoot(path);
        if (root.IsEmpty()) continue;
        lua_getglobal(co, root.CStr());
        const bool absent = lua_isnil(co, -1);
        lua_pop(co, 1);
        if (!absent) continue;
        lua_newtable(co);
        lua_setglobal(co, root.CStr());
        roots.PushBack(root);
    }

    const bool ok = luaL_loadstring(co, *source) == 0;
    Array<uint8> compiled;
    if (ok) lua_dump(co, AppendChunkPiece, &compiled);
    CompileRecord record;
    record.mCoroutine = co;
    record.mIdentity = &identity;
    record.mSource = source;
    record.mOutput = ok ? &compiled : &output;
    record.mSucceeded = ok;
    if (ok) {
        for (uint8 b : compiled) output.PushBack(b);
        record.mOutput = &output;
        if (mOnCompiled.IsBound()) mOnCompiled(record);
    } else if (mOnCompileFailed.IsBound()) {
        mOnCompileFailed(record);
    }
    lua_settop(co, 0);

    for (size_t i = 0; i < declarations.Size(); ++i) {
        if (!declared[i]) continue;
        lua_getglobal(co, declarations[i].CStr());
        const bool stillNumber = lua_isnumber(co, -1) != 0;
        lua_pop(co, 1);
        if (stillNumber) {
            lua_pushnil(co);
            lua_setglobal(co, declarations[i].CStr());
        }
    }
    for (const String& root : roots) {
        lua_pushnil(co);
        lua_setglobal(co, root.CStr());
    }
    lua_pop(mLua, 1);  // the coroutine
    lua_gc(mLua, LUA_GCCOLLECT, 0);
    return ok;
}

void RunScriptModule(lua_State* state, const char* path) {
    String name = ScriptModuleName(path);
    lua_getfield(state, LUA_REGISTRYINDEX, name.CStr());
    if (!lua_isfunction(state, -1)) return;
    lua_newtable(state);  // the environment
    lua_newtable(state);  // its metatable
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
    lua_insert(state, -2);         // env, function
    lua_pushvalue(state, -2);      // env, function, env
    lua_setfenv(state, -2);        // env, function
    lua_pcall(state, 0, LUA_MULTRET, 0);
}
