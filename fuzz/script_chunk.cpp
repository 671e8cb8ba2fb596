// Feeds arbitrary bytes to the precompiled-chunk loader. Chunks that load
// also run, under an instruction budget enforced by a count hook; errors are
// fine, reaching outside the frame is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"

namespace {

void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    size_t* used = static_cast<size_t*>(ud);
    if (nsize == 0) {
        if (ptr) *used -= osize;
        free(ptr);
        return nullptr;
    }
    // keep runaway scripts small
    if (*used - (ptr ? osize : 0) + nsize > (size_t(64) << 20)) return nullptr;
    void* p = realloc(ptr, nsize);
    if (p) *used = *used - (ptr ? osize : 0) + nsize;
    return p;
}

void Budget(lua_State* L, lua_Debug*) { luaL_error(L, "instruction budget spent"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    size_t used = 0;
    lua_State* L = lua_newstate(Alloc, &used);
    if (L == nullptr) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes.insert(0, "\x1bLua\x51\x00\x01\x04\x04\x04\x04\x00", size > 0 && data[0] == 0x1b ? 0 : 12);
    if (luaL_loadbuffer(L, bytes.data(), bytes.size(), "=fuzz") == 0) {
        lua_sethook(L, Budget, LUA_MASKCOUNT, 100000);
        lua_pcall(L, 0, 0, 0);
    }
    lua_settop(L, 0);
    lua_close(L);
    return 0;
}
