// A script state for tests: counts allocated bytes, offers a handful of test
// functions to scripts (pcall, error, tostring, metatables, coroutines, ...)
// and runs chunks, returning their results as text.
#pragma once

#include <cstddef>
#include <string>

#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"

struct CountingAllocator {
    size_t inUse = 0;
    size_t peak = 0;
    static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize);
};

class ScriptTestState {
public:
    ScriptTestState();
    ~ScriptTestState();
    ScriptTestState(const ScriptTestState&) = delete;
    ScriptTestState& operator=(const ScriptTestState&) = delete;

    lua_State* L() const { return mL; }
    CountingAllocator& Memory() { return mMemory; }

    // Runs source text; results joined by ","; an error gives "error: <message>".
    std::string Run(const std::string& source, const char* chunkName = "=test");
    // The same for a compiled function on top of the stack (popped).
    std::string Call(int nargs = 0);
    void Close();

private:
    CountingAllocator mMemory;
    lua_State* mL = nullptr;
};

// The text a value shows as in test results.
std::string ValueText(lua_State* L, int idx);
// Registers the test functions into the globals of L.
void OpenTestFunctions(lua_State* L);
