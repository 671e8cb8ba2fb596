// Runs string.find, string.match, string.gsub, string.gmatch and
// string.format with fuzzed patterns, subjects and formats. The input is
// split at the first two zero bytes into pattern, subject and format (the
// subject keeps any later zero bytes). Errors are fine; crashes, unbounded
// recursion and sanitizer reports are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

namespace {

void* PatternFuzzAlloc(void*, void* ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

constexpr const char* kDriver =
    "local p, s, f = ... "
    "pcall(string.find, s, p) pcall(string.find, s, p, -3) pcall(string.match, s, p) "
    "pcall(string.gsub, s, p, '<%0>') pcall(string.gsub, s, p, '%1') "
    "pcall(string.gsub, s, p, {a = 'x'}) pcall(string.gsub, s, p, function(...) return select('#', ...) end) "
    "pcall(function() local n = 0 for a in string.gmatch(s, p) do n = n + 1 if n > 1000 then break end end end) "
    "pcall(string.format, f, 1.5, s, -7, p, 3e9, 0) pcall(string.format, p, s, 2, 3) "
    "pcall(string.format, '%q', s)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const char* end = text + size;
    const char* z1 = static_cast<const char*>(memchr(text, 0, size));
    const char* z2 = z1 ? static_cast<const char*>(memchr(z1 + 1, 0, size_t(end - z1 - 1))) : nullptr;
    std::string pattern(text, z1 ? z1 : end);
    std::string subject = z1 ? std::string(z1 + 1, z2 ? z2 : end) : std::string("hello (world) 123");
    std::string format = z2 ? std::string(z2 + 1, end) : std::string("%d %s");
    lua_State* L = lua_newstate(PatternFuzzAlloc, nullptr);
    if (L == nullptr) return 0;
    lua_pushcfunction(L, [](lua_State* L) -> int {
        OpenScriptLibraries(L);
        return 0;
    });
    if (lua_pcall(L, 0, 0, 0) == 0 && luaL_loadstring(L, kDriver) == 0) {
        lua_pushlstring(L, pattern.data(), pattern.size());
        lua_pushlstring(L, subject.data(), subject.size());
        lua_pushlstring(L, format.data(), format.size());
        lua_pcall(L, 3, 0, 0);
    }
    lua_close(L);
    return 0;
}
