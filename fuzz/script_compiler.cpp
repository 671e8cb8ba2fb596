// Feeds arbitrary bytes to the script compiler as source text. What compiles
// is dumped, loaded back and dumped again: both dumps must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"

namespace {

void* Alloc(void*, void* ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

int Append(lua_State*, const void* p, size_t sz, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    lua_State* L = lua_newstate(Alloc, nullptr);
    if (L == nullptr) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] == '\x1b') text[0] = ' ';  // source text only; chunks have their own target
    if (luaL_loadbuffer(L, text.data(), text.size(), "=fuzz") == 0) {
        std::string first, second;
        if (lua_dump(L, Append, &first) != 0) __builtin_trap();
        lua_pop(L, 1);
        if (luaL_loadbuffer(L, first.data(), first.size(), "=fuzz") != 0) __builtin_trap();
        if (lua_dump(L, Append, &second) != 0) __builtin_trap();
        if (first != second) __builtin_trap();
    }
    lua_settop(L, 0);
    lua_close(L);
    return 0;
}
