// The C interface: conversions, stack discipline, argument errors,
// registration, references, panics and nesting limits.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "support/ScriptTestState.h"

// The published signatures of the functions this interface leaves out.
int lua_equal(lua_State* L, int idx1, int idx2) __attribute__((weak));
lua_CFunction lua_tocfunction(lua_State* L, int idx) __attribute__((weak));
int lua_cpcall(lua_State* L, lua_CFunction func, void* ud) __attribute__((weak));
lua_Alloc lua_getallocf(lua_State* L, void** ud) __attribute__((weak));
void lua_setallocf(lua_State* L, lua_Alloc f, void* ud) __attribute__((weak));
int luaL_typerror(lua_State* L, int narg, const char* tname) __attribute__((weak));
lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def) __attribute__((weak));
void luaL_addstring(luaL_Buffer* B, const char* s) __attribute__((weak));
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r) __attribute__((weak));
lua_State* luaL_newstate() __attribute__((weak));
void luaL_openlibs(lua_State* L) __attribute__((weak));

namespace {

struct ApiCase {
    const char* name;
    std::function<std::string(lua_State*)> body;
    const char* expected;
};

void PrintTo(const ApiCase& c, std::ostream* os) { *os << c.name; }

// Runs a C body inside a protected call so raised errors show as text.
std::string Protected(lua_State* L, const std::function<std::string(lua_State*)>& body) {
    struct Ctx {
        const std::function<std::string(lua_State*)>* body;
        std::string out;
    } ctx{&body, {}};
    lua_pushcfunction(L, [](lua_State* L) -> int {
        auto* c = static_cast<Ctx*>(lua_touserdata(L, 1));
        lua_remove(L, 1);
        c->out = (*c->body)(L);
        return 0;
    });
    lua_pushlightuserdata(L, &ctx);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        std::string msg = "error: " + ValueText(L, -1);
        lua_pop(L, 1);
        return msg;
    }
    return ctx.out;
}

int ArgTwoInteger(lua_State* L) {
    lua_pushinteger(L, luaL_checkinteger(L, 2));
    return 1;
}

int BadArgument(lua_State* L) {
    return luaL_argerror(L, luaL_checkint(L, lua_gettop(L)), "custom");
}

const ApiCase kCases[] = {
    {"pushinteger_rounds_to_float", [](lua_State* L) {
         lua_pushinteger(L, 16777217);
         return std::to_string(lua_tointeger(L, -1));
     }, "16777216"},
    {"tointeger_truncates", [](lua_State* L) {
         lua_pushnumber(L, -2.7f);
         lua_pushstring(L, "10");
         lua_newtable(L);
         lua_pushnumber(L, 2.9f);
         return std::to_string(lua_tointeger(L, -4)) + "," + std::to_string(lua_tointeger(L, -3)) + "," +
                std::to_string(lua_tointeger(L, -2)) + "," + std::to_string(lua_tointeger(L, -1));
     }, "-2,10,0,2"},
    {"tointeger_out_of_range", [](lua_State* L) {
         lua_pushnumber(L, 1e10f);
         lua_pushnumber(L, NAN);
         lua_pushnumber(L, -3e9f);
         return std::to_string(lua_tointeger(L, -3) == INT_MIN) + std::to_string(lua_tointeger(L, -2) == INT_MIN) +
                std::to_string(lua_tointeger(L, -1) == INT_MIN);
     }, "111"},
    {"tolstring_converts_slot", [](lua_State* L) {
         lua_pushnumber(L, 0.5f);
         size_t len;
         std::string s = lua_tolstring(L, -1, &len);
         return s + "," + std::to_string(len) + "," + std::to_string(lua_type(L, -1));
     }, "0.5,3,4"},
    {"objlen_kinds", [](lua_State* L) {
         lua_pushnumber(L, 123.5f);
         size_t n = lua_objlen(L, -1);
         int t = lua_type(L, -1);
         lua_pushboolean(L, 1);
         return std::to_string(n) + "," + std::to_string(t) + "," + std::to_string(lua_objlen(L, -1));
     }, "5,4,0"},
    {"number_text_in_c_locale_rules", [](lua_State* L) {
         lua_pushnumber(L, 1e10f);
         lua_pushnumber(L, 100.25f);
         return std::string(lua_tostring(L, -2)) + " " + lua_tostring(L, -1);
     }, "1e+10 100.25"},
    {"isnumber_isstring", [](lua_State* L) {
         lua_pushstring(L, " 0x10 ");
         lua_pushstring(L, "1e");
         lua_pushnumber(L, 1);
         return std::to_string(lua_isnumber(L, -3)) + std::to_string(lua_isnumber(L, -2)) +
                std::to_string(lua_isstring(L, -1)) + "," + std::to_string(lua_tonumber(L, -3));
     }, "101,16.000000"},
    {"typenames", [](lua_State* L) {
         return std::string(lua_typename(L, LUA_TNONE)) + "," + lua_typename(L, LUA_TLIGHTUSERDATA) + "," +
                std::to_string(lua_type(L, 5));
     }, "no value,userdata,-1"},
    {"pushfstring_formats", [](lua_State* L) {
         return std::string(lua_pushfstring(L, "%d|%s|%f|%c|%%|%q|%s", 42, "txt", 0.25, 'x', (const char*)nullptr));
     }, "42|txt|0.25|x|%|%q|(null)"},
    {"concat_counts", [](lua_State* L) {
         lua_concat(L, 0);
         lua_pushnumber(L, 1);
         lua_pushstring(L, "a");
         lua_pushnumber(L, 2);
         lua_concat(L, 3);
         return ValueText(L, -2) + "|" + ValueText(L, -1) + "|" + std::to_string(lua_gettop(L));
     }, "|1a2|2"},
    {"stack_operations", [](lua_State* L) {
         for (int i = 1; i <= 4; i++) lua_pushinteger(L, i);
         lua_insert(L, 1);   // 4 1 2 3
         lua_remove(L, 2);   // 4 2 3
         lua_pushinteger(L, 9);
         lua_replace(L, -2); // 4 2 9
         lua_pushvalue(L, 1);
         std::string out;
         for (int i = 1; i <= lua_gettop(L); i++) out += ValueText(L, i);
         lua_settop(L, 1);
         return out + "," + std::to_string(lua_gettop(L));
     }, "4294,1"},
    {"checkstack_limit", [](lua_State* L) {
         return std::to_string(lua_checkstack(L, 100)) + std::to_string(lua_checkstack(L, 8001));
     }, "10"},
    {"gc_unknown_option", [](lua_State* L) { return std::to_string(lua_gc(L, 99, 0)); }, "-1"},
    {"gc_options", [](lua_State* L) {
         int old = lua_gc(L, LUA_GCSETPAUSE, 150);
         int back = lua_gc(L, LUA_GCSETPAUSE, old);
         int steps = 1;
         while (lua_gc(L, LUA_GCSTEP, 0) == 0 && steps < 10000) steps++;  // small steps end a cycle
         return std::to_string(old) + "," + std::to_string(back) + "," + std::to_string(steps < 10000) + "," +
                std::to_string(lua_gc(L, LUA_GCSTEP, 100000)) + "," + std::to_string(lua_gc(L, LUA_GCCOUNT, 0) > 0);
     }, "200,150,1,1,1"},
    {"getinfo_unknown_option", [](lua_State* L) {
         lua_Debug ar;
         lua_pushcfunction(L, ArgTwoInteger);
         int r = lua_getinfo(L, ">Sz", &ar);
         return std::to_string(r) + "," + ar.what + "," + ar.source;
     }, "0,C,=[C]"},
    {"metatable_absent_pushes_nothing", [](lua_State* L) {
         lua_newtable(L);
         int r = lua_getmetatable(L, -1);
         return std::to_string(r) + "," + std::to_string(lua_gettop(L));
     }, "0,1"},
    {"setfenv_refuses_numbers", [](lua_State* L) {
         lua_pushnumber(L, 1);
         lua_newtable(L);
         return std::to_string(lua_setfenv(L, -2));
     }, "0"},
    {"ref_of_nil", [](lua_State* L) {
         lua_pushnil(L);
         int r = luaL_ref(L, LUA_REGISTRYINDEX);
         return std::to_string(r) + "," + std::to_string(lua_gettop(L));
     }, "-1,0"},
    {"unref_reuses_key", [](lua_State* L) {
         lua_newtable(L);
         int refs[4];
         for (int& r : refs) {
             lua_pushboolean(L, 1);
             r = luaL_ref(L, 1);
         }
         luaL_unref(L, 1, 3);
         lua_pushstring(L, "again");
         int again = luaL_ref(L, 1);
         lua_rawgeti(L, 1, again);
         return std::to_string(refs[0]) + std::to_string(refs[3]) + "," + std::to_string(again) + "," +
                ValueText(L, -1);
     }, "14,3,again"},
    {"register_name_conflict", [](lua_State* L) {
         lua_pushnumber(L, 5);
         lua_setglobal(L, "lib");
         static const luaL_Reg regs[] = {{"f", ArgTwoInteger}, {nullptr, nullptr}};
         luaL_register(L, "lib.sub", regs);
         return std::string("registered");
     }, "error: name conflict for module 'lib.sub'"},
    {"register_dotted_name", [](lua_State* L) {
         static const luaL_Reg regs[] = {{"f", ArgTwoInteger}, {nullptr, nullptr}};
         luaL_register(L, "a.b.c", regs);
         lua_getglobal(L, "a");
         lua_getfield(L, -1, "b");
         lua_getfield(L, -1, "c");
         lua_getfield(L, -1, "f");
         lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
         lua_getfield(L, -1, "a.b.c");
         return std::to_string(lua_iscfunction(L, -3)) + std::to_string(lua_rawequal(L, -1, -4));
     }, "11"},
    {"findtable_stops_at_non_table", [](lua_State* L) {
         lua_newtable(L);
         lua_pushnumber(L, 1);
         lua_setfield(L, -2, "x");
         const char* rest = luaL_findtable(L, -1, "x.y", 0);
         return std::string(rest ? rest : "null");
     }, "x.y"},
    {"buffer_grows_over_pieces", [](lua_State* L) {
         luaL_Buffer b;
         luaL_buffinit(L, &b);
         for (int i = 0; i < 3000; i++) luaL_addchar(&b, char('a' + i % 26));
         lua_pushstring(L, "|tail");
         luaL_addvalue(&b);
         luaL_addlstring(&b, "end", 3);
         luaL_pushresult(&b);
         size_t len;
         const char* s = lua_tolstring(L, -1, &len);
         return std::to_string(len) + "," + std::string(s + 2998, 10) + "," + std::to_string(lua_gettop(L));
     }, "3008,ij|tailend,1"},
    {"checkoption_invalid", [](lua_State* L) {
         static const char* const opts[] = {"a", "b", nullptr};
         lua_pushstring(L, "zz");
         return std::to_string(luaL_checkoption(L, 1, nullptr, opts));
     }, "error: bad argument #1 to '?' (invalid option 'zz')"},
    {"checkstack_message", [](lua_State* L) {
         luaL_checkstack(L, 9000, "too many");
         return std::string("fits");
     }, "error: stack overflow (too many)"},
};

class ApiRun : public ::testing::TestWithParam<ApiCase> {};

TEST_P(ApiRun, GivesExpectedResults) {
    ScriptTestState s;
    EXPECT_EQ(Protected(s.L(), GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Api, ApiRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApiErrors, ArgumentErrorsNameTheFunctionAndCaller) {
    ScriptTestState s;
    lua_register(s.L(), "f", ArgTwoInteger);
    lua_register(s.L(), "check", BadArgument);
    EXPECT_EQ(s.Run("\n f(1, nil)"), "error: test:2: bad argument #2 to 'f' (number expected, got nil)");
    EXPECT_EQ(s.Run("local obj = {m = check} obj:m(1)"), "error: test:1: calling 'm' on bad self (custom)");
    EXPECT_EQ(s.Run("local obj = {m = check} obj:m(2)"), "error: test:1: bad argument #1 to 'm' (custom)");
    EXPECT_EQ(s.Run("check(3)"), "error: test:1: bad argument #3 to 'check' (custom)");
}

TEST(ApiErrors, ProtectedCallsRunTheErrorHandler) {
    ScriptTestState s;
    lua_State* L = s.L();
    lua_pushcfunction(L, [](lua_State* L) -> int {
        lua_pushfstring(L, "handled: %s", lua_tostring(L, 1));
        return 1;
    });
    ASSERT_EQ(luaL_loadstring(L, "local x = nil + 1"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
    EXPECT_EQ(ValueText(L, -1), "handled: [string \"local x = nil + 1\"]:1: attempt to perform arithmetic on a nil value");
    lua_settop(L, 0);
    lua_pushinteger(L, 5);  // not a function
    ASSERT_EQ(luaL_loadstring(L, "error('x')"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    EXPECT_EQ(ValueText(L, -1), "error in error handling");
    lua_settop(L, 0);
    ASSERT_EQ(luaL_loadstring(L, "return ..."), 0);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    EXPECT_EQ(lua_pcall(L, 2, LUA_MULTRET, 0), 0);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

// Every error outside a protected call reaches the panic function; the
// thread is reset and the state stays usable.
TEST(ApiPanic, UnprotectedErrorCallsPanicAndTheProcessCarriesOn) {
    ScriptTestState s;
    lua_State* L = s.L();
    static std::string seen;
    seen.clear();
    lua_atpanic(L, [](lua_State* L) -> int {
        seen = ValueText(L, -1);
        return 0;
    });
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    ASSERT_EQ(luaL_loadstring(L, "error('unprotected', 0)"), 0);
    bool thrown = false;
    try {
        lua_call(L, 0, 0);
    } catch (const lua_PanicError& e) {
        thrown = true;
        EXPECT_EQ(e.Status(), LUA_ERRRUN);
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(seen, "unprotected");
    EXPECT_EQ(lua_gettop(L), 1);  // reset to the base with the error object
    lua_settop(L, 0);
    EXPECT_EQ(s.Run("return 1 + 1"), "2");
    EXPECT_EQ(lua_atpanic(L, nullptr) != nullptr, true);
}

TEST(ApiPanic, WithoutPanicFunctionTheEngineStillGetsControlBack) {
    ScriptTestState s;
    lua_State* co = lua_newthread(s.L());
    lua_newtable(co);
    EXPECT_THROW(lua_replace(co, LUA_ENVIRONINDEX), lua_PanicError);
    EXPECT_EQ(ValueText(co, -1), "no calling environment");
    EXPECT_EQ(s.Run("return 'alive'"), "alive");
}

int Nest(lua_State* L) {
    lua_getglobal(L, "nest");
    lua_call(L, 0, 0);
    return 0;
}

TEST(ApiLimits, NestingEndsInStackOverflowErrors) {
    ScriptTestState s;
    lua_register(s.L(), "nest", Nest);
    EXPECT_EQ(s.Run("local ok, e = pcall(nest) return e"), "C stack overflow");
    EXPECT_EQ(s.Run("local function f() return 1 + f() end local ok, e = pcall(f) return e"),
              "test:1: stack overflow");
    EXPECT_EQ(s.Run("local t = setmetatable({}, {__index = function(t, k) return t[k] end}) "
                    "local ok, e = pcall(function() return t.x end) return e"),
              "test:1: C stack overflow");
    EXPECT_EQ(s.Run("local function deep() local co = coroutine.create(deep) local ok, e = coroutine.resume(co) "
                    "if not ok then error(e, 0) end return e end local ok, e = pcall(deep) return e"),
              "C stack overflow");
    // the state still works after each of them
    EXPECT_EQ(s.Run("local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(5000)"),
              "5000");
}

TEST(ApiThreads, HostWordIsClearedForEveryThread) {
    ScriptTestState s;
    EXPECT_EQ(lua_hostword(s.L()), nullptr);
    lua_hostword(s.L()) = &s;
    lua_State* co = lua_newthread(s.L());
    EXPECT_EQ(lua_hostword(co), nullptr);
    lua_hostword(co) = &s;
    lua_gc(s.L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(lua_hostword(co), &s);
    EXPECT_EQ(lua_pushthread(co), 0);
    EXPECT_EQ(lua_pushthread(s.L()), 1);
}

// A bound function that leaves the coroutine suspended has yielded, whatever
// count it returns.
TEST(ApiThreads, SuspendedStatusAfterBoundFunctionCountsAsYield) {
    ScriptTestState s;
    lua_State* L = s.L();
    lua_register(L, "wait", [](lua_State* L) -> int {
        lua_pushstring(L, "waiting");
        lua_yield(L, 1);
        return 0;
    });
    lua_State* co = lua_newthread(L);
    ASSERT_EQ(luaL_loadstring(co, "local r = wait() return 'resumed', r"), 0);
    EXPECT_EQ(lua_resume(co, 0), LUA_YIELD);
    EXPECT_EQ(ValueText(co, -1), "waiting");
    lua_settop(co, 0);
    lua_pushstring(co, "value");
    EXPECT_EQ(lua_resume(co, 1), 0);
    EXPECT_EQ(ValueText(co, 1) + "," + ValueText(co, 2), "resumed,value");
}

TEST(ApiInterface, DroppedFunctionsAreNotPartOfTheMachine) {
    // Weak declarations with the published signatures: a definition anywhere
    // in the machine would give a non-null address.
    const void* dropped[] = {reinterpret_cast<const void*>(&lua_equal), reinterpret_cast<const void*>(&lua_tocfunction),
                             reinterpret_cast<const void*>(&lua_cpcall), reinterpret_cast<const void*>(&lua_getallocf),
                             reinterpret_cast<const void*>(&lua_setallocf), reinterpret_cast<const void*>(&luaL_typerror),
                             reinterpret_cast<const void*>(&luaL_optnumber), reinterpret_cast<const void*>(&luaL_addstring),
                             reinterpret_cast<const void*>(&luaL_gsub), reinterpret_cast<const void*>(&luaL_newstate),
                             reinterpret_cast<const void*>(&luaL_openlibs)};
    for (const void* p : dropped) EXPECT_EQ(p, nullptr);
}

}  // namespace
