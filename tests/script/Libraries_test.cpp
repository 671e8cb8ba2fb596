// The standard libraries: what each table holds, the number rules of this
// build, require over registered chunks, and every library failure message.
#include <gtest/gtest.h>
#include <pthread.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "script/machine/lualib.h"
#include "support/ScriptTestState.h"

namespace {

// A bare state with the standard libraries (and nothing else) open.
class LibState {
public:
    LibState() {
        mL = lua_newstate(&CountingAllocator::Alloc, &mMemory);
        OpenScriptLibraries(mL);
    }
    ~LibState() { lua_close(mL); }
    LibState(const LibState&) = delete;
    LibState& operator=(const LibState&) = delete;

    lua_State* L() const { return mL; }
    CountingAllocator& Memory() { return mMemory; }

    // Runs source; results joined by ","; an error gives "error: <message>".
    std::string Run(const std::string& source) {
        int base = lua_gettop(mL);
        if (luaL_loadbuffer(mL, source.data(), source.size(), "=lib") != 0 ||
            lua_pcall(mL, 0, LUA_MULTRET, 0) != 0) {
            std::string msg = "error: " + ValueText(mL, -1);
            lua_settop(mL, base);
            return msg;
        }
        std::string out;
        for (int i = base + 1; i <= lua_gettop(mL); i++) {
            if (i > base + 1) out += ",";
            out += ValueText(mL, i);
        }
        lua_settop(mL, base);
        return out;
    }

    // Registers source as the chunk of a module name in the registry.
    void RegisterModule(const char* name, const std::string& source) {
        ASSERT_EQ(luaL_loadbuffer(mL, source.data(), source.size(), name), 0);
        lua_setfield(mL, LUA_REGISTRYINDEX, name);
    }

private:
    CountingAllocator mMemory;
    lua_State* mL = nullptr;
};

std::set<std::string> Keys(lua_State* L, const char* global) {
    std::set<std::string> keys;
    lua_getglobal(L, global);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return keys;
    }
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pop(L, 1);
        keys.insert(ValueText(L, -1));
    }
    lua_pop(L, 1);
    return keys;
}

TEST(ScriptLibraries, TablesHoldExactlyTheirFunctionsAndValues) {
    LibState s;
    const std::map<std::string, std::set<std::string>> expected = {
        {"_G",
         {"assert", "collectgarbage", "dofile", "error", "gcinfo", "getfenv", "getmetatable", "loadfile", "load",
          "loadstring", "next", "pcall", "print", "rawequal", "rawget", "rawset", "select", "setfenv", "setmetatable",
          "tonumber", "tostring", "type", "unpack", "xpcall", "ipairs", "pairs", "newproxy", "_G", "_VERSION",
          "coroutine", "table", "string", "math", "debug", "package", "module", "require"}},
        {"coroutine", {"create", "resume", "running", "status", "wrap", "yield"}},
        {"table", {"concat", "foreach", "foreachi", "getn", "maxn", "insert", "remove", "setn", "sort"}},
        {"string",
         {"byte", "char", "dump", "find", "format", "gfind", "gmatch", "gsub", "len", "lower", "match", "rep",
          "reverse", "sub", "upper"}},
        {"math",
         {"abs", "acos", "asin", "atan2", "atan", "ceil", "cosh", "cos", "deg", "exp", "floor", "fmod", "frexp",
          "ldexp", "log10", "log", "max", "min", "modf", "pow", "rad", "random", "randomseed", "sinh", "sin", "sqrt",
          "tanh", "tan", "pi", "huge", "mod"}},
        {"debug",
         {"debug", "getfenv", "gethook", "getinfo", "getlocal", "getregistry", "getmetatable", "getupvalue",
          "setfenv", "sethook", "setlocal", "setmetatable", "setupvalue", "traceback"}},
        {"package", {"loadlib", "seeall", "loaders", "LUA_PATH", "LUA_CPATH", "config", "loaded", "preload"}},
    };
    for (const auto& [table, keys] : expected) EXPECT_EQ(Keys(s.L(), table.c_str()), keys) << table;
    EXPECT_EQ(s.Run("return io, os, loadlib, package.path, package.cpath, #package.loaders, next(package.preload)"),
              "nil,nil,nil,nil,nil,1,nil");
    EXPECT_EQ(s.Run("return _VERSION, _G == getfenv(0), math.huge == 1/0, math.huge > 0, math.pi"),
              "Lua 5.1,true,true,true,3.141593");
    EXPECT_EQ(s.Run("return string.gfind == string.gmatch, math.mod == math.fmod, package.loaded == "
                    "debug.getregistry()._LOADED, package.loaded.string == string, ('x'):upper()"),
              "true,true,true,true,X");
}

struct EdgeCase {
    const char* source;
    const char* expected;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.source; }

class ScriptLibraryEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ScriptLibraryEdges, GivesTheResult) {
    LibState s;
    EXPECT_EQ(s.Run(GetParam().source), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptLibraryEdges,
    ::testing::Values(
        EdgeCase{"return select('#', print(1, nil, {}, 'x'))", "0"},
        EdgeCase{"tostring = function() return {} end print(1)", "error: lib:1: 'tostring' must return a string to 'print'"},
        EdgeCase{"return print(setmetatable({}, {__tostring = function() return {} end}))",
                 "error: lib:1: 'tostring' must return a string to 'print'"},
        EdgeCase{"return string.format('%d|%d|%x|%5.2f', 3.99, -3.99, -1, 1/3)", "3|-3|ffffffff| 0.33"},
        EdgeCase{"return string.format('%5s|%-5s|%q|%c%c', 'ab', 'ab', 'a\\n\"\\0', 72, 105)",
                 "   ab|ab   |\"a\\\n\\\"\\000\"|Hi"},
        EdgeCase{"return string.format('%.3s|%s|%%|%g|%e', 'abcdef', 12, 1e15, 1.5)", "abc|12|%|1e+15|1.500000e+00"},
        EdgeCase{"return #string.format('%s', string.rep('x', 300)), #string.format('%.300s', 'a')",
                 "error: lib:1: invalid format (width or precision too long)"},
        EdgeCase{"return pcall(string.format, '%-+ #0-d', 1)", "false,invalid format (repeated flags)"},
        EdgeCase{"return pcall(string.format, '%y', 1)", "false,invalid option '%y' to 'format'"},
        EdgeCase{"for i = 1, 200 do local r = math.random(3.9) assert(r == 1 or r == 2 or r == 3, r) end "
                 "return math.floor(math.random(3.9)) == math.random(3.9) or true",
                 "true"},
        EdgeCase{"return pcall(math.random, 0)", "false,bad argument #1 to '?' (interval is empty)"},
        EdgeCase{"return pcall(math.random, 5, 4)", "false,bad argument #2 to '?' (interval is empty)"},
        EdgeCase{"return pcall(math.random, 1, 2, 3)", "false,wrong number of arguments"},
        EdgeCase{"for i = 1, 200 do local r = math.random() assert(r >= 0 and r < 1) "
                 "r = math.random(-2, 2) assert(r >= -2 and r <= 2 and r == math.floor(r)) end return 'ok'",
                 "ok"},
        EdgeCase{"return tostring(10/3), tostring(1e15), tostring(-0.5), tostring(true)",
                 "3.333333,1e+15,-0.5,true"},
        EdgeCase{"return select(-1, 'a', 'b', 'c'), select(2, 'a', 'b', 'c')", "c,b,c"},
        EdgeCase{"return pcall(select, 0, 'a')", "false,bad argument #1 to '?' (index out of range)"},
        EdgeCase{"return table.maxn({[2.5] = true}), table.maxn({}), table.maxn({1, 2, [-7] = 1, x = 9})",
                 "2.5,0,2"},
        EdgeCase{"return package.LUA_PATH",
                 ".\\?.lua;!\\lua\\?.lua;!\\lua\\?\\init.lua;!\\?.lua;!\\?\\init.lua"},
        EdgeCase{"return package.LUA_CPATH, package.config", ".\\?.dll;!\\?.dll;!\\loadall.dll,\\\n;\n?\n!\n-"},
        EdgeCase{"return package.loadlib('x.dll', 'f')",
                 "nil,dynamic libraries not enabled; check your Lua installation,absent"},
        EdgeCase{"return tonumber('ff', 16), tonumber('  11  ', 2), tonumber('8', 8), tonumber('1e1'), tonumber({})",
                 "255,3,nil,10,nil"},
        EdgeCase{"return pcall(tonumber, '1', 99)", "false,bad argument #2 to '?' (base out of range)"},
        EdgeCase{"return collectgarbage('step', 1e6), type(collectgarbage('count')), collectgarbage(), gcinfo() >= 0",
                 "true,number,0,true"},
        EdgeCase{"return unpack({1, 2, 3}, 2), unpack({1, 2}, 2, 3)", "2,2,nil"},
        EdgeCase{"return string.sub('hello', 2, -2), ('x'):rep(3), ('abc'):reverse(), string.byte('abc', -2, -1)",
                 "ell,xxx,cba,98,99"},
        EdgeCase{"return math.floor(-3.5), math.ceil(-3.5), math.fmod(7, 3), math.modf(-3.25)",
                 "-4,-3,1,-3,-0.25"},
        EdgeCase{"return math.max(1, 7, -2), math.min(4, 2, 9), math.deg(math.pi), math.frexp(8)",
                 "7,2,180,0.5,4"},
        EdgeCase{"local t = {} table.insert(t, 'a') table.insert(t, 1, 'b') table.insert(t, 5, 'c') "
                 "return t[1], t[2], t[5], table.remove(t, 1), table.remove({}), table.concat({1, 'x', 2.5}, '-')",
                 "b,a,c,b,nil,1-x-2.5"},
        EdgeCase{"return table.concat({}, ','), table.concat({1, 2, 3}, ', ', 2, 3), table.concat({'a'}, 'x', 3, 2), "
                 "table.concat({2.5, 1e15, 'z'}, ' '), table.concat({'a', 'b'}, '', 2, 2)",
                 ",2, 3,,2.5 1e+15 z,b"},
        EdgeCase{"local t = {} for i = 1, 3000 do t[i] = i % 10 end local s = table.concat(t, '--') "
                 "return #s, s:sub(1, 9), s:sub(-5)",
                 "8998,1--2--3--,-9--0"}));

// Reads and writes of present keys and globals, and number comparisons, take
// short paths in the interpreter; the metamethods must still fire wherever a
// key is absent or holds nil, and comparisons keep their rules.
const EdgeCase kTableAccess[] = {
    {"local log = {} "
     "local t = setmetatable({}, {__newindex = function(t, k, v) log[#log + 1] = k rawset(t, k, v) end}) "
     "t.a = 1 t.a = nil t.a = 2 t[1] = 1 t[1] = nil t[1] = 3 t.a = 4 return table.concat(log, ','), t.a, t[1]",
     "a,a,1,1,4,3"},
    {"local t = setmetatable({1, 2, 3}, {__index = function(t, k) return 'idx' .. k end}) t[2] = nil "
     "return t[1], t[2], t[4], t.x",
     "1,idx2,idx4,idxx"},
    {"setmetatable(_G, {__index = function(_, k) return 'g_' .. k end, "
     "__newindex = function(t, k, v) rawset(t, k, v .. '!') end}) "
     "local a = undefinedName x = 'v' local r1 = x x = 'w' local r2 = x x = nil x = 'z' local r3 = x "
     "setmetatable(_G, nil) return a, r1, r2, r3",
     "g_undefinedName,v!,w,z!"},
    {"local t = {10, 20} t[2^40] = 'big' return t[1.5], t[2.0], t[0], t[-1], t[2^40], t[3]",
     "nil,20,nil,nil,big,nil"},
    {"local n = 0/0 return n == n, n < n, n <= n, not (n < 1), -0 == 0, 1 < 2, 2 <= 1",
     "false,false,false,true,true,true,false"},
    {"return 1 < 'x'", "error: lib:1: attempt to compare number with string"},
    {"return {} <= {}", "error: lib:1: attempt to compare two table values"},
};
INSTANTIATE_TEST_SUITE_P(TableAccess, ScriptLibraryEdges, ::testing::ValuesIn(kTableAccess));

// print converts every argument but sends the text nowhere: standard output
// and standard error stay empty while it runs.
TEST(ScriptLibraries, PrintWritesNothing) {
    LibState s;
    FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    dup2(fileno(capture), 1);
    dup2(fileno(capture), 2);
    std::string result = s.Run(
        "local seen = 0 "
        "local t = setmetatable({}, {__tostring = function() seen = seen + 1 return 'shown' end}) "
        "print('text', 1, nil, true, t) print() print(string.rep('x', 10000), t) "
        "return select('#', print(t)), seen");
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    long written = ftell(capture) >= 0 ? (fseek(capture, 0, SEEK_END), ftell(capture)) : -1;
    fclose(capture);
    EXPECT_EQ(result, "0,3");
    EXPECT_EQ(written, 0);
}

TEST(ScriptLibraries, RequireRunsARegisteredChunkOnce) {
    LibState s;
    s.RegisterModule("Scripts.Counter", "runs = (runs or 0) + 1 return {name = ...}");
    EXPECT_EQ(s.Run("local a = require('Scripts.Counter') local b = require('Scripts.Counter') "
                    "return runs, a == b, a.name, package.loaded['Scripts.Counter'] == a"),
              "1,true,Scripts.Counter,true");
    // a chunk that returns nothing is stored as true
    s.RegisterModule("Quiet", "quietRuns = (quietRuns or 0) + 1");
    EXPECT_EQ(s.Run("return require('Quiet'), require('Quiet'), quietRuns"), "true,true,1");
    EXPECT_EQ(s.Run("return pcall(require, 'Nope')"), "false,module 'Nope' not found:");
    s.RegisterModule("Self", "require('Self')");
    EXPECT_EQ(s.Run("return pcall(require, 'Self')"),
              "false,[string \"Self\"]:1: loop or previous error loading module 'Self'");
    EXPECT_EQ(s.Run("package.loaders = nil return pcall(require, 'Other')"),
              "false,'package.loaders' must be a table");
}

TEST(ScriptLibraries, ModuleBuildsAnEnvironmentTable) {
    LibState s;
    s.RegisterModule("a.b.mod", "module(..., package.seeall) value = 3 function get() return value + #tostring(1) end");
    EXPECT_EQ(s.Run("local m = require('a.b.mod') "
                    "return m == a.b.mod, m._NAME, m._PACKAGE, m._M == m, m.get(), value"),
              "true,a.b.mod,a.b.,true,4,nil");
    EXPECT_EQ(s.Run("x = 1 return pcall(module, 'x.y')"), "false,name conflict for module 'x.y'");
}

// Every message of the libraries' failure list, produced by a script.
TEST(ScriptLibraries, FailureMessagesAreExact) {
    const EdgeCase cases[] = {
        {"assert(false)", "assertion failed!"},
        {"assert(nil, 'given %d')", "given %d"},
        {"setmetatable({}, 1)", "bad argument #2 to 'setmetatable' (nil or table expected)"},
        {"setmetatable(setmetatable({}, {__metatable = 1}), {})", "cannot change a protected metatable"},
        {"getfenv(-1)", "bad argument #1 to 'getfenv' (level must be non-negative)"},
        {"getfenv(50)", "bad argument #1 to 'getfenv' (invalid level)"},
        {"local function f() return getfenv(2) end local function g() local e = f() return e end g()", "__OK__"},
        {"local function f() return getfenv(2) end return (function() return f() end)()",
         "no function environment for tail call at level 2"},
        {"setfenv(print, {})", "'setfenv' cannot change environment of given object"},
        {"local once = 'return 1' load(function() local p = once once = nil return p end)()", "__OK__"},
        {"assert(not load(function() return {} end))", "__OK__"},
        {"error(select(2, load(function() return {} end)))", "reader function must return a string"},
        {"unpack({}, 1, 1e8)", "too many results to unpack"},
        {"newproxy(1)", "bad argument #1 to 'newproxy' (boolean or proxy expected)"},
        {"coroutine.resume(1)", "bad argument #1 to 'resume' (coroutine expected)"},
        {"coroutine.create(print)", "bad argument #1 to 'create' (Lua function expected)"},
        {"table.insert({}, 1, 2, 3)", "wrong number of arguments to 'insert'"},
        {"table.setn({}, 1)", "'setn' is obsolete"},
        {"table.sort({3, 2, 1, 4, 5}, function(a, b) return true end)", "invalid order function for sorting"},
        {"table.concat({1, {}})", "invalid value (table) at index 2 in table for 'concat'"},
        {"string.find('a', '%')", "malformed pattern (ends with '%')"},
        {"string.find('a', '[a')", "malformed pattern (missing ']')"},
        {"string.find('a', '%f')", "missing '[' after '%f' in pattern"},
        {"string.find('a', '%b')", "unbalanced pattern"},
        {"string.find('a', '%1')", "invalid capture index"},
        {"string.match('a', 'a)')", "invalid pattern capture"},
        {"string.find('a', '(a')", "unfinished capture"},
        {"string.find('a', string.rep('()', 33))", "too many captures"},
        {"string.gsub('a', 'a', true)", "bad argument #3 to 'gsub' (string/function/table expected)"},
        {"string.gsub('a', 'a', {a = {}})", "invalid replacement value (a table)"},
        {"string.char(256)", "bad argument #1 to 'char' (invalid value)"},
        {"string.dump(print)", "unable to dump given function"},
        {"collectgarbage('nope')", "bad argument #1 to 'collectgarbage' (invalid option 'nope')"},
        {"debug.getinfo({})", "bad argument #1 to 'getinfo' (function or level expected)"},
        {"debug.getinfo(1, 'q')", "bad argument #2 to 'getinfo' (invalid option)"},
        {"debug.getlocal(50, 1)", "bad argument #1 to 'getlocal' (level out of range)"},
        {"require('Missing')", "module 'Missing' not found:"},
    };
    for (const EdgeCase& c : cases) {
        LibState s;
        std::string got = s.Run(std::string("return pcall(function() ") + c.source + " end)");
        std::string want = c.expected;
        if (want == "__OK__") {
            EXPECT_EQ(got.substr(0, 4), "true") << c.source << " -> " << got;
        } else {
            EXPECT_NE(got.find(want), std::string::npos) << c.source << " -> " << got;
            EXPECT_EQ(got.substr(0, 6), "false,") << c.source << " -> " << got;
        }
    }
}

// A pattern matches as deep as a few thousand branch points; a deeper one is
// refused with an error instead of overflowing the C stack, and the state
// goes on working. Both limits hold from inside nested C calls too.
TEST(ScriptLibraries, DeepPatternsMatchOrAreRefused) {
    LibState s;
    EXPECT_EQ(s.Run("return string.match(('a'):rep(4500), ('a?'):rep(4500)) == ('a'):rep(4500)"), "true");
    // each kind of branch point: optional, longest run, shortest run, capture
    const char* tooDeep[] = {
        "string.match(('a'):rep(200000), ('a?'):rep(200000))",
        "string.find(('a'):rep(10), ('a*'):rep(100000) .. 'b')",
        "string.find(('a'):rep(10), ('a-'):rep(100000) .. 'b')",
        "string.gsub(('a'):rep(20000), ('a?'):rep(20000), 'x')",
    };
    for (const char* call : tooDeep)
        EXPECT_EQ(s.Run(std::string("return pcall(function() return ") + call + " end)"),
                  "false,lib:1: C stack overflow")
            << call;
    // 150 nested C calls (sort comparators) still leave room for a deep match
    EXPECT_EQ(s.Run("local function nest(n) if n == 0 then return string.match(('a'):rep(3000), ('a?'):rep(3000)) end "
                    "local r table.sort({2, 1}, function(a, b) r = r or nest(n - 1) return a < b end) return r end "
                    "return #nest(150)"),
              "3000");
    EXPECT_EQ(s.Run("return string.match('key = value', '(%w+)%s*=%s*(%w+)')"), "key,value");

    // On a thread with a small stack the same match is refused, not overflowed.
    struct SmallStackRun {
        LibState* state;
        std::string result;
        static void* Main(void* self) {
            SmallStackRun* run = static_cast<SmallStackRun*>(self);
            run->result = run->state->Run("return pcall(string.match, ('a'):rep(4500), ('a?'):rep(4500))");
            return nullptr;
        }
    } run{&s, ""};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, &SmallStackRun::Main, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(run.result, "false,C stack overflow");
}

// Opening the libraries inside a protected call, then finishing a collection
// cycle step by step, must keep every library function reachable.
TEST(ScriptLibraries, OpenedTablesSurviveAnIncrementalCycle) {
    CountingAllocator memory;
    lua_State* L = lua_newstate(&CountingAllocator::Alloc, &memory);
    lua_pushcfunction(L, [](lua_State* L) -> int {
        OpenScriptLibraries(L);
        for (int i = 0; i < 400; i++) lua_gc(L, LUA_GCSTEP, 0);
        return 0;
    });
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    ASSERT_EQ(luaL_loadstring(L, "local n = 0 for k, v in pairs(math) do n = n + 1 end "
                                 "return n, math.tan ~= nil, math.mod ~= nil, string.upper('a')"),
              0);
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << ValueText(L, -1);
    EXPECT_EQ(ValueText(L, 1) + ValueText(L, 2) + ValueText(L, 3) + ValueText(L, 4), "31truetrueA");
    lua_close(L);
}

TEST(ScriptLibraries, StringBuildingAndGsubStayUnderAFixedPeak) {
    LibState s;
    lua_gc(s.L(), LUA_GCCOLLECT, 0);
    size_t base = s.Memory().inUse;
    EXPECT_EQ(s.Run("local n = 0 for i = 1, 1000000 do "
                    "local t = 'item' .. i .. ':' .. (i % 7) "
                    "local r, c = string.gsub(t, '%d', '#') n = n + c end return n > 0"),
              "true");
    EXPECT_LT(s.Memory().peak - base, size_t(2) * 1024 * 1024);
}

}  // namespace
