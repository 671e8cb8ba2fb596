// Script text run through the C interface: values, tables, closures,
// varargs, metatables and method calls, errors and coroutines.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "support/ScriptTestState.h"

namespace {

struct LanguageCase {
    const char* name;
    const char* source;
    const char* expected;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class ScriptRun : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ScriptRun, GivesExpectedResults) {
    ScriptTestState s;
    EXPECT_EQ(s.Run(GetParam().source), GetParam().expected) << GetParam().source;
    EXPECT_EQ(lua_gettop(s.L()), 0);
}

const LanguageCase kNumbers[] = {
    {"third", "return tostring(1/3)", "0.3333333"},
    {"ten_thirds", "return tostring(10/3)", "3.333333"},
    {"big_exponent", "return tostring(1e15)", "1e+15"},
    {"tenth", "return tostring(0.1)", "0.1"},
    {"negative_zero", "return tostring(-0)", "-0"},
    {"above_float_precision", "return tostring(16777217)", "1.677722e+07"},
    {"floor_mod_negative_divisor", "return 7 % -3", "-2"},
    {"floor_mod_negative_dividend", "return -7 % 3", "2"},
    {"floor_mod_runtime", "local a, b = 7, -3 return a % b, -a % -b", "-2,2"},
    {"hex_numeral", "return 0x1F", "31"},
    {"pow_folded", "return 2^0.5 == 1.4142135", "true"},
    {"division_by_zero_not_folded", "local x = 1/0 return x > 1e30, -1/0 < 0", "true,true"},
    {"string_arith", "return '10' + 1, '0x10' * 1", "11,16"},
    {"concat_numbers", "return 1 .. 2, 0.5 .. ''", "12,0.5"},
    {"int_and_float_key_same", "local t = {} t[1] = 'a' t[1.0] = 'b' return t[1], #t", "b,1"},
    {"fractional_key_hash", "local t = {} t[1.5] = 'x' return t[1.5], #t", "x,0"},
    {"nan_key", "local t = {} t[0/0] = 1", "error: test:1: table index is NaN"},
    {"nil_key", "local t = {} t[nil] = 1", "error: test:1: table index is nil"},
};
INSTANTIATE_TEST_SUITE_P(Numbers, ScriptRun, ::testing::ValuesIn(kNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

const LanguageCase kLanguage[] = {
    {"arith_precedence", "return 2 + 3 * 4 ^ 2 / 2, -2 ^ 2, 2 ^ 3 ^ 2", "26,-4,512"},
    {"comparisons", "return 1 < 2, 'a' < 'b', 2 <= 2, 'x' ~= 'y', not nil", "true,true,true,true,true"},
    {"and_or", "return nil or 'd', false and 1, 1 and 2, nil and nil or 3", "d,false,2,3"},
    {"while_loop", "local i, s = 0, 0 while i < 10 do i = i + 1 s = s + i end return s", "55"},
    {"numeric_for", "local s = 0 for i = 10, 1, -2 do s = s + i end return s", "30"},
    {"generic_for", "local s = '' for i, v in ipairs({'a','b','c'}) do s = s .. i .. v end return s", "1a2b3c"},
    {"pairs_sum", "local t = {x=1, y=2, 3} local s = 0 for k, v in pairs(t) do s = s + v end return s", "6"},
    {"repeat_loop", "local i = 0 repeat i = i + 1 until i >= 3 return i", "3"},
    {"break", "local i = 0 while true do i = i + 1 if i == 5 then break end end return i", "5"},
    {"table_constructor", "local t = {1, 2, 3, n = 'x', [10] = 'y'} return #t, t.n, t[10]", "3,x,y"},
    {"big_constructor", "local t = {" 
        "1,2,3,4,5,6,7,8,9,10,1,2,3,4,5,6,7,8,9,10,1,2,3,4,5,6,7,8,9,10,1,2,3,4,5,6,7,8,9,10,"
        "1,2,3,4,5,6,7,8,9,10,1,2,3,4,5,6,7,8,9,10} return #t, t[60]", "60,10"},
    {"multiple_assign", "local a, b, c = 1, 2 a, b = b, a return a, b, c", "2,1,nil"},
    {"closures_counter", "local function mk() local n = 0 return function() n = n + 1 return n end end "
                         "local c1, c2 = mk(), mk() c1() c1() return c1(), c2()", "3,1"},
    {"closures_per_iteration", "local fs = {} for i = 1, 3 do fs[i] = function() return i end end "
                               "return fs[1](), fs[2](), fs[3]()", "1,2,3"},
    {"shared_upvalue", "local x = 1 local function get() return x end local function set(v) x = v end "
                       "set(5) return get(), x", "5,5"},
    {"nested_upvalues", "local a = 1 local function f() local b = 2 return function() return a + b end end "
                        "return f()()", "3"},
    {"varargs", "local function f(...) return select('#', ...), ... end return f(1, nil, 3)", "3,1,nil,3"},
    {"varargs_in_table", "local function f(...) local t = {...} return #t end return f(1, 2, 3, 4)", "4"},
    {"arg_table", "local function f(...) return arg.n, arg[2] end return f('a', 'b')", "2,b"},
    {"tail_call", "local function loop(n) if n == 0 then return 'done' end return loop(n - 1) end "
                  "return loop(100000)", "done"},
    {"recursion", "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end return fib(20)",
     "6765"},
    {"string_escapes", "return '\\65\\t' == 'A\\t', #'a\\0b', [[x]] .. [==[]]]==]", "true,3,x]]"},
    {"long_comment", "--[[ comment\nmore ]] return 1", "1"},
    {"len_of_string", "return #'hello'", "5"},
    {"globals", "x = 5 function g() return x * 2 end return g()", "10"},
    {"method_def", "local obj = {v = 3} function obj:get() return self.v end return obj:get()", "3"},
    {"index_metamethod", "local t = setmetatable({}, {__index = function(t, k) return k .. '!' end}) return t.hi",
     "hi!"},
    {"newindex_metamethod", "local log = {} local t = setmetatable({}, {__newindex = log}) t.a = 1 "
                            "return rawget(t, 'a'), log.a", "nil,1"},
    {"arith_metamethods", "local mt = {__add = function(a, b) return 'add' end, __unm = function() return 'neg' end,"
                          "__concat = function() return 'cat' end, __len = function() return 'len' end}"
                          "local t = setmetatable({}, mt) return t + 1, 1 + t, -t, t .. 'x', 'x' .. t",
     "add,add,neg,cat,cat"},
    {"comparison_metamethods", "local mt = {__lt = function(a, b) return a.v < b.v end, "
                               "__le = function(a, b) return a.v <= b.v end, __eq = function() return true end}"
                               "local a, b = setmetatable({v=1}, mt), setmetatable({v=2}, mt) "
                               "return a < b, b <= a, a == b, a ~= b", "true,false,true,false"},
    {"call_metamethod", "local t = setmetatable({}, {__call = function(self, x) return x * 2 end}) return t(21)",
     "42"},
    {"method_uses_method_event", "local mt = {__method = {f = function() return 'method' end}, "
                                 "__index = {f = function() return 'index' end}} local o = setmetatable({}, mt) "
                                 "return o:f(), o.f()", "method,index"},
    {"index_serves_method_calls", "local o = setmetatable({}, {__index = {f = function(self) return 'idx' end}}) "
                                  "return o:f()", "idx"},
    {"method_function_handler", "local o = setmetatable({}, {__method = function(t, k) return function() return k end end}) "
                                "return o:hello()", "hello"},
    {"method_on_nil_global", "obj:f()", "error: test:1: attempt to method global 'obj' (a nil value)"},
    {"method_on_nil_local", "local obj obj:f()", "error: test:1: attempt to method local 'obj' (a nil value)"},
    {"method_on_nil_field", "local t = {} t.obj:f()", "error: test:1: attempt to method field 'obj' (a nil value)"},
    {"call_nil_global", "undefinedFn()", "error: test:1: attempt to call global 'undefinedFn' (a nil value)"},
    {"index_nil_upvalue", "local u local function f() return u.x end return f()",
     "error: test:1: attempt to index upvalue 'u' (a nil value)"},
    {"arith_on_table", "local t = {} return t + 1", "error: test:1: attempt to perform arithmetic on local 't' (a table value)"},
    {"compare_mixed", "return 1 < 'x'", "error: test:1: attempt to compare number with string"},
    {"compare_tables", "return {} < {}", "error: test:1: attempt to compare two table values"},
    {"concat_table", "return 'a' .. {}", "error: test:1: attempt to concatenate a table value"},
    {"for_errors", "for i = 'x', 2 do end", "error: test:1: 'for' initial value must be a number"},
    {"for_limit_error", "for i = 1, {} do end", "error: test:1: 'for' limit must be a number"},
    {"pcall_catches", "local ok, e = pcall(error, 'boom') return ok, e", "false,boom"},
    {"pcall_error_position", "local ok, e = pcall(function() error('bad') end) return e", "test:1: bad"},
    {"pcall_table_error", "local ok, e = pcall(error, {code = 7}) return e.code", "7"},
    {"pcall_success", "return pcall(function(a) return a, 2 end, 1)", "true,1,2"},
    {"nested_pcall", "return pcall(function() local ok, e = pcall(error, 'in') error('out: ' .. e, 0) end)",
     "false,out: in"},
    {"coroutine_basic", "local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) "
                        "local d, e = coroutine.yield(c * 2) return d + e end) "
                        "local _, r1 = coroutine.resume(co, 1, 2) local _, r2 = coroutine.resume(co, 10) "
                        "local _, r3 = coroutine.resume(co, 3, 4) return r1, r2, r3, coroutine.status(co)",
     "3,20,7,dead"},
    {"coroutine_generator", "local function gen(n) return coroutine.create(function() for i = 1, n do "
                            "coroutine.yield(i) end end) end local co, s = gen(4), 0 "
                            "while true do local ok, v = coroutine.resume(co) if not v then break end s = s + v end "
                            "return s", "10"},
    {"coroutine_error", "local co = coroutine.create(function() error('oops') end) "
                        "return coroutine.resume(co)", "false,test:1: oops"},
    {"coroutine_dead_resume", "local co = coroutine.create(function() end) coroutine.resume(co) "
                              "return coroutine.resume(co)", "false,cannot resume dead coroutine"},
    {"coroutine_resume_running", "local co co = coroutine.create(function() return coroutine.resume(co) end) "
                                 "return coroutine.resume(co)", "true,false,cannot resume non-suspended coroutine"},
    {"yield_across_pcall", "local co = coroutine.create(function() return pcall(coroutine.yield, 1) end) "
                           "return coroutine.resume(co)",
     "true,false,attempt to yield across metamethod/C-call boundary"},
    {"yield_from_main", "return pcall(coroutine.yield, 1)",
     "false,attempt to yield across metamethod/C-call boundary"},
    {"coroutine_status", "local co co = coroutine.create(function() return coroutine.status(co) end) "
                         "local s0 = coroutine.status(co) local _, s1 = coroutine.resume(co) return s0, s1",
     "suspended,running"},
    {"loadstring_syntax_error", "return loadstring('x = = 1', '=chunk')", "nil,chunk:1: unexpected symbol near '='"},
    {"unfinished_string", "return loadstring('x = \"abc', '=c')", "nil,c:1: unfinished string near '<eof>'"},
    {"missing_end", "return loadstring('while true do\\n\\n', '=c')", "nil,c:3: 'end' expected (to close 'while' at line 1) near '<eof>'"},
    {"malformed_number", "return loadstring('x = 3x', '=c')", "nil,c:1: malformed number near '3x'"},
    {"nested_long_string", "return loadstring('x = [[ [[ ]]', '=c')", "nil,c:1: nesting of [[...]] is deprecated near '['"},
    {"chunk_id_of_source", "return loadstring('x = = 2')", "nil,[string \"x = = 2\"]:1: unexpected symbol near '='"},
    {"index_chain_100", "local t = {v = 'end'} for i = 1, 99 do t = setmetatable({}, {__index = t}) end return t.v",
     "end"},
};
INSTANTIATE_TEST_SUITE_P(Language, ScriptRun, ::testing::ValuesIn(kLanguage),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers become text as "%.7g" prints them, whole numbers included (they
// take a shorter path): around zero, at the edges of seven digits and of the
// float's exact integers, signed zeros and fractions.
TEST(ScriptNumbers, TextMatchesTheSevenDigitFormat) {
    ScriptTestState s;
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 9999999.0f, -9999999.0f, 1e7f, -1e7f, 10000001.0f,
                                 16777216.0f, 2147483648.0f, -2147483648.0f, 1e15f, 123456.5f, 1e-3f};
    for (int v = -20000; v <= 20000; v++) values.push_back(float(v));
    for (int v = 9999000; v <= 10001000; v += 7) values.push_back(float(v));
    for (float f : values) {
        lua_pushnumber(s.L(), f);
        const char* text = lua_tostring(s.L(), -1);
        char expected[64];
        snprintf(expected, sizeof expected, "%.7g", double(f));
        EXPECT_STREQ(text, expected) << f;
        lua_pop(s.L(), 1);
    }
}

// Lookup chains: 100 handlers are followed, the 101st is a loop.
TEST(ScriptChains, LoopLimitForIndexAndMethod) {
    ScriptTestState s;
    const char* build = "local base = {f = function() return 'found' end} local t = base "
                        "for i = 1, N do t = setmetatable({}, {EV = t}) end ";
    auto run = [&](int n, const char* ev, const char* use) {
        std::string src = std::string(build) + use;
        src.replace(src.find("N"), 1, std::to_string(n));
        src.replace(src.find("EV"), 2, ev);
        return s.Run(src);
    };
    // N wrappers over the base table make a chain of N + 1 tables
    EXPECT_EQ(run(99, "__index", "return t.f()"), "found");
    EXPECT_EQ(run(100, "__index", "return t.f()"), "error: test:1: loop in gettable");
    EXPECT_EQ(run(99, "__method", "return t:f()"), "found");
    EXPECT_EQ(run(100, "__method", "return t:f()"), "error: test:1: loop in getmethod");
    EXPECT_EQ(run(100, "__newindex", "t.x = 1"), "error: test:1: loop in settable");
}

}  // namespace
