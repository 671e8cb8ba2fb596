// The statement continue and the compile-time check of global names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScriptTestState.h"

namespace {

struct Case {
    const char* name;
    const char* source;
    const char* expected;
};

class ContinueRun : public ::testing::TestWithParam<Case> {};

TEST_P(ContinueRun, GivesExpectedResults) {
    ScriptTestState s;
    EXPECT_EQ(s.Run(GetParam().source), GetParam().expected) << GetParam().source;
}

const Case kContinue[] = {
    {"while_retests", "local i, s = 0, 0 while i < 10 do i = i + 1 if i % 2 == 0 then continue end s = s + i end "
                      "return s, i", "25,10"},
    {"repeat_evaluates_until", "local i, s = 0, 0 repeat i = i + 1 if i % 2 == 0 then continue end s = s + i "
                               "until i >= 10 return s, i", "25,10"},
    {"repeat_continue_on_last_round", "local i = 0 repeat i = i + 1 if i == 3 then continue end until i >= 3 return i",
     "3"},
    {"numeric_for_steps", "local s, n = 0, 0 for i = 1, 10 do n = n + 1 if i % 2 == 0 then continue end s = s + i end "
                          "return s, n", "25,10"},
    {"generic_for_calls_iterator", "local s = 0 for _, v in ipairs({1, 2, 3, 4, 5}) do if v % 2 == 0 then continue end "
                                   "s = s + v end return s", "9"},
    {"skipped_local_reads_nil_in_until", "local i = 0 repeat i = i + 1 if i % 2 == 0 then continue end "
                                         "local done = i >= 5 until done return i", "5"},
    {"skipped_local_in_nested_block", "local i = 0 repeat i = i + 1 local a = i do local b = 1 if i < 4 then continue "
                                      "end end local done = a >= 4 until done return i", "4"},
    {"closure_keeps_iteration_value_for", "local fs = {} for i = 1, 3 do local v = i * 10 fs[i] = function() return v end "
                                          "if i < 3 then continue end end return fs[1](), fs[2](), fs[3]()",
     "10,20,30"},
    {"closure_keeps_iteration_value_while", "local fs, i = {}, 0 while i < 3 do i = i + 1 local v = i "
                                            "fs[i] = function() return v end if true then continue end end "
                                            "return fs[1](), fs[2](), fs[3]()", "1,2,3"},
    {"closure_keeps_iteration_value_repeat", "local fs, i = {}, 0 repeat i = i + 1 local v = i "
                                             "fs[i] = function() return v end if i < 3 then continue end until i >= 3 "
                                             "return fs[1](), fs[2](), fs[3]()", "1,2,3"},
    {"inner_loop_only", "local s = 0 for i = 1, 3 do for j = 1, 3 do if j == 2 then continue end s = s + j end end "
                        "return s", "12"},
    {"semicolon_after", "local s = 0 for i = 1, 3 do if i == 2 then continue; end s = s + i end return s", "4"},
    {"name_reserved_local", "local continue = 1", "error: test:1: '<name>' expected near 'continue'"},
    {"name_reserved_field", "local t = {} t.continue = 1", "error: test:1: '<name>' expected near 'continue'"},
    {"name_reserved_parameter", "local function f(continue) end", "error: test:1: <name> or '...' expected near 'continue'"},
    {"statement_after_continue", "while true do continue local x = 1 end",
     "error: test:1: 'end' expected near 'local'"},
    {"outside_loop", "continue", "error: test:1: no loop to continue near '<eof>'"},
    {"function_in_loop", "for i = 1, 2 do local f = function() continue end end",
     "error: test:1: no loop to continue near 'end'"},
};
INSTANTIATE_TEST_SUITE_P(Continue, ContinueRun, ::testing::ValuesIn(kContinue),
                         [](const auto& info) { return std::string(info.param.name); });

// A CheckGlobal that records every name it is asked about and rejects "bad".
class GlobalCheck : public ::testing::Test {
protected:
    void SetUp() override {
        lua_pushlightuserdata(s.L(), &names);
        lua_pushcclosure(s.L(), &Check, 1);
        lua_setglobal(s.L(), "CheckGlobal");
    }
    static int Check(lua_State* L) {
        auto* list = static_cast<std::vector<std::string>*>(lua_touserdata(L, lua_upvalueindex(1)));
        std::string name = lua_tostring(L, 1);
        list->push_back(name);
        lua_pushboolean(L, name != "bad");
        return 1;
    }
    std::string Compile(const char* source) {
        names.clear();
        int status = luaL_loadbuffer(s.L(), source, strlen(source), "=test");
        std::string out = status == 0 ? "ok" : ValueText(s.L(), -1);
        lua_pop(s.L(), 1);
        return out;
    }
    std::string Names() const {
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }
    ScriptTestState s;
    std::vector<std::string> names;
};

TEST_F(GlobalCheck, CountsOneCallPerEnclosingFunctionLevel) {
    EXPECT_EQ(Compile("x = y + bad"), "ok");
    EXPECT_EQ(Names(), "");
    EXPECT_EQ(Compile("function f() return y end"), "ok");
    EXPECT_EQ(Names(), "y");
    EXPECT_EQ(Compile("function f() return function() return y end end"), "ok");
    EXPECT_EQ(Names(), "y,y");
    EXPECT_EQ(Compile("local up function f() up = 1 return function() return up end end"), "ok");
    EXPECT_EQ(Names(), "");
}

TEST_F(GlobalCheck, FunctionStatementsCheckOnlyTheFirstName) {
    EXPECT_EQ(Compile("function f() function t.a:b() end end"), "ok");
    EXPECT_EQ(Names(), "t");
    EXPECT_EQ(Compile("function f() local function g() end local x = ({key = 1}).key end"), "ok");
    EXPECT_EQ(Names(), "");
}

TEST_F(GlobalCheck, RejectionNamesTheNameAndTheFollowingToken) {
    EXPECT_EQ(Compile("local a\nfunction f()\n  return bad + 1\nend"), "test:3: undeclared global(typo?) 'bad' near '+'");
    EXPECT_EQ(Compile("function f() bad = 1 end"), "test:1: undeclared global(typo?) 'bad' near '='");
}

TEST_F(GlobalCheck, ErrorsOfTheCheckEndTheCompilation) {
    ASSERT_EQ(s.Run("function CheckGlobal(n) error('checker failed: ' .. n, 0) end"), "");
    lua_State* L = s.L();
    const char* src = "function f() return y end";
    EXPECT_EQ(luaL_loadbuffer(L, src, strlen(src), "=test"), LUA_ERRRUN);
    EXPECT_EQ(ValueText(L, -1), "checker failed: y");
    lua_pop(L, 1);
    ASSERT_EQ(s.Run("CheckGlobal = 42"), "");
    EXPECT_EQ(luaL_loadbuffer(L, src, strlen(src), "=test"), LUA_ERRRUN);
    lua_pop(L, 1);
}

TEST(GlobalCheckAbsent, EverythingCompiles) {
    ScriptTestState s;
    EXPECT_EQ(s.Run("function f() return bad end return type(f)"), "function");
}

}  // namespace
