#pragma once
// ScriptVM: the one script machine state of the process and the compile
// service that turns script source into precompiled chunks.
//
// The state's memory comes from the engine heap "Lua". The script manager
// opens and closes it; the Script resource compiles through Compile. While a
// script compiles, its data-driven arguments and the first names of the
// modules it uses are declared as globals, so that the compiler's check of
// global names (CheckGlobal) accepts them; the declarations are undone
// afterwards.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Types.h"

struct lua_State;
struct MemHeap;
class ScriptArg;

extern MemHeap gHeapLua;     // "Lua": everything of the script machine
extern MemHeap gHeapScript;  // "Script": the script manager's own records

// What a compile delegate receives (valid only during the call).
struct CompileRecord {
    lua_State* mCoroutine = nullptr;  // stack top: the error message when the compile failed
    const String* mIdentity = nullptr;  // passed through: the script's file-system path
    const char* const* mSource = nullptr;
    const Array<uint8>* mOutput = nullptr;
    bool mSucceeded = false;
};

// A compile delegate: a function and one context word. An unbound delegate
// (no function) is not called.
struct CompileDelegate {
    void (*mFunction)(void* context, const CompileRecord& record) = nullptr;
    void* mContext = nullptr;
    bool IsBound() const { return mFunction != nullptr; }
    void operator()(const CompileRecord& record) const { mFunction(mContext, record); }
};

class ScriptVM {
public:
    static ScriptVM& Get();
    virtual ~ScriptVM();

    // Creates the state (no library opened); true on success.
    bool Open();
    void Close();
    lua_State* GetState() const { return mLua; }

    // Each argument may be null (no delegate).
    void SetCompileDelegates(const CompileDelegate* onCompiled, const CompileDelegate* onCompileFailed);

    // Compiles source into output (appended). declarations: the names that
    // become globals for the compile; modulePaths: resource paths of the
    // modules the script uses. False on a compile error (reported to the
    // failure delegate; output unchanged).
    bool Compile(const String& identity, const char* const* source, const Array<String>& declarations,
                 const Array<String>& modulePaths, Array<uint8>& output);

    // Version of the compiled form; the Script resource adds it to its own.
    static uint32 GetVersion() { return 11; }

private:
    lua_State* mLua = nullptr;
    CompileDelegate mOnCompiled;
    CompileDelegate mOnCompileFailed;
};

void* ScriptVMAlloc(void* user, void* block, size_t oldSize, size_t newSize);
int ScriptVMPanic(lua_State* state);

// Ties a coroutine to its owner (a ScriptThread), through the word in front
// of the state; null for none.
void SetStateOwner(lua_State* state, void* owner);
void* GetStateOwner(lua_State* state);

// The module name of a script path: one leading "/" or "\" dropped, "/" and
// "\" turned into ".", a final ".lua" (exact case) removed.
String ScriptModuleName(const char* path);

// Runs the chunk registered under the module name of path in a new
// environment (whose metatable's __index is the global table). Leaves the
// environment and the chunk's results (or the error message) on the stack;
// leaves a non-function registry value alone on the stack.
void RunScriptModule(lua_State* state, const char* path);
