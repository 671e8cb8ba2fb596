// The debug interface (stack levels, activation records, locals, upvalues,
// hooks) and loading from files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/ScriptTestState.h"

namespace {

std::string gReport;

int Where(lua_State* L) {
    lua_Debug ar;
    gReport.clear();
    for (int level = 0; lua_getstack(L, level, &ar); level++) {
        lua_getinfo(L, "nSl", &ar);
        gReport += std::string(ar.what) + ":" + (ar.name ? ar.name : "-") + ":" + ar.namewhat + ":" +
                   std::to_string(ar.currentline) + ":" + ar.short_src + ";";
    }
    return 0;
}

int Locals(lua_State* L) {
    lua_Debug ar;
    gReport.clear();
    if (!lua_getstack(L, 1, &ar)) return 0;
    const char* name;
    for (int i = 1; (name = lua_getlocal(L, &ar, i)) != nullptr; i++) {
        gReport += std::string(name) + "=" + ValueText(L, -1) + ";";
        lua_pop(L, 1);
    }
    lua_pushstring(L, "changed");
    lua_setlocal(L, &ar, 1);
    return 0;
}

TEST(Debug, StackLevelsNameFunctionsAndLines) {
    ScriptTestState s;
    lua_register(s.L(), "where", Where);
    EXPECT_EQ(s.Run("local function inner()\n where()\n end\nfunction outer()\n inner()\n end\nouter()", "@file.lua"), "");
    EXPECT_EQ(gReport, "C:where:global:-1:[C];Lua:inner:upvalue:2:file.lua;Lua:outer:global:5:file.lua;"
                       "main:-::7:file.lua;");
    EXPECT_EQ(s.Run("local function w() where() end local function t() return w() end t()", "=tc"), "");
    EXPECT_EQ(gReport, "C:where:global:-1:[C];Lua:-::1:tc;tail:::-1:(tail call);main:-::1:tc;");
}

TEST(Debug, LocalsAreListedAndSet) {
    ScriptTestState s;
    lua_register(s.L(), "locals", Locals);
    EXPECT_EQ(s.Run("local a, b = 1, 'two' do local c = true locals() end return a"), "changed");
    EXPECT_EQ(gReport, "a=1;b=two;c=true;");
}

TEST(Debug, UpvaluesOfScriptAndCFunctions) {
    ScriptTestState s;
    lua_State* L = s.L();
    ASSERT_EQ(luaL_loadstring(L, "local x, y = 5, 6 return function() return x + y end"), 0);
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_getupvalue(L, -1, 2), "y");
    EXPECT_EQ(ValueText(L, -1), "6");
    lua_pop(L, 1);
    lua_pushinteger(L, 10);
    EXPECT_STREQ(lua_setupvalue(L, -2, 1), "x");
    EXPECT_EQ(lua_getupvalue(L, -1, 3), nullptr);
    EXPECT_EQ(s.Call(), "16");
    lua_pushinteger(L, 1);
    lua_pushcclosure(L, Where, 1);
    EXPECT_STREQ(lua_getupvalue(L, -1, 1), "");
    lua_settop(L, 0);
}

int gLines = 0, gCalls = 0, gReturns = 0, gCounts = 0;

void Hook(lua_State*, lua_Debug* ar) {
    switch (ar->event) {
        case LUA_HOOKLINE: gLines++; break;
        case LUA_HOOKCALL: gCalls++; break;
        case LUA_HOOKRET: gReturns++; break;
        case LUA_HOOKCOUNT: gCounts++; break;
        default: break;
    }
}

TEST(Debug, HooksSeeLinesCallsReturnsAndCounts) {
    ScriptTestState s;
    lua_State* L = s.L();
    gLines = gCalls = gReturns = gCounts = 0;
    lua_sethook(L, Hook, LUA_MASKLINE | LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 10);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKLINE | LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT);
    EXPECT_EQ(lua_gethookcount(L), 10);
    EXPECT_EQ(s.Run("local function f(x)\n return x + 1\n end\n local s = 0\n for i = 1, 10 do\n s = f(s)\n end\n return s"),
              "10");
    lua_sethook(L, nullptr, 0, 0);
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_GE(gLines, 30);
    EXPECT_EQ(gCalls, 11);  // the chunk and ten calls of f
    EXPECT_EQ(gReturns, 11);
    EXPECT_GT(gCounts, 5);
}

TEST(Debug, CountHookCanStopARunawayScript) {
    ScriptTestState s;
    lua_sethook(s.L(), [](lua_State* L, lua_Debug*) { luaL_error(L, "budget spent"); }, LUA_MASKCOUNT, 1000);
    EXPECT_EQ(s.Run("while true do end"), "error: budget spent");
}

TEST(LoadFile, SkipsTheFirstLineHashAndReportsMissingFiles) {
    ScriptTestState s;
    lua_State* L = s.L();
    char path[] = "/tmp/script_loadfile_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "#!/usr/bin/env script\nreturn 40 + 2, debugline()\n";
    ASSERT_EQ(write(fd, text, sizeof(text) - 1), ssize_t(sizeof(text) - 1));
    close(fd);
    lua_register(L, "debugline", [](lua_State* L) -> int {
        luaL_where(L, 1);
        return 1;
    });
    ASSERT_EQ(luaL_loadfile(L, path), 0) << ValueText(L, -1);
    EXPECT_EQ(s.Call(), "42," + std::string(path) + ":2: ");
    unlink(path);
    EXPECT_EQ(luaL_loadfile(L, path), LUA_ERRFILE);
    EXPECT_EQ(ValueText(L, -1), "cannot open " + std::string(path) + ": No such file or directory");
    lua_settop(L, 0);
}

}  // namespace
