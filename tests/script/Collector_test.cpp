// The collector: bounded memory under churn, finalizers and weak tables.
#include <gtest/gtest.h>

#include <string>

#include "support/ScriptTestState.h"

namespace {

const char* kChurn =
    "local keep = {} for i = 1, 1000 do keep[i] = {i} end "
    "for i = 1, N do local t = {i, i + 1} local s = 'str' .. i keep[i % 1000 + 1] = {s} end "
    "return #keep";

std::string Churn(int n) {
    std::string src = kChurn;
    src.replace(src.find("N"), 1, std::to_string(n));
    return src;
}

TEST(Collector, ChurnStaysUnderAFixedPeak) {
    ScriptTestState s;
    s.Memory().peak = s.Memory().inUse;
    EXPECT_EQ(s.Run(Churn(1000000)), "1000");
    // A million tables and strings passed through; the live set is about a
    // thousand small tables.
    EXPECT_LT(s.Memory().peak, 1024u * 1024u);
}

TEST(Collector, StoppedCollectorGrowsWithTheChurn) {
    ScriptTestState s;
    lua_gc(s.L(), LUA_GCSTOP, 0);
    s.Memory().peak = s.Memory().inUse;
    EXPECT_EQ(s.Run(Churn(100000)), "1000");
    EXPECT_GT(s.Memory().peak, 8u * 1024u * 1024u);
    lua_gc(s.L(), LUA_GCRESTART, 0);
    lua_gc(s.L(), LUA_GCCOLLECT, 0);
    EXPECT_LT(s.Memory().inUse, 2u * 1024u * 1024u);
}

int gFinalized = 0;

int CountFinalizer(lua_State*) {
    gFinalized++;
    return 0;
}

TEST(Collector, EveryFinalizerRunsByCloseAndErrorsSkipToTheNext) {
    gFinalized = 0;
    {
        ScriptTestState s;
        lua_register(s.L(), "count", CountFinalizer);
        EXPECT_EQ(s.Run("local mt = {__gc = count} local bad = {__gc = function() error('in gc') end} "
                        "keep = {} for i = 1, 10 do keep[i] = newud(mt) end "
                        "for i = 1, 5 do newud(mt) end collectgarbage() "
                        "for i = 11, 15 do keep[i] = newud(bad) end return 1"),
                  "1");
        EXPECT_EQ(gFinalized, 5);  // the unreachable ones
    }
    EXPECT_EQ(gFinalized, 15);  // the rest at close
}

TEST(Collector, WeakTablesDropCollectedEntries) {
    ScriptTestState s;
    EXPECT_EQ(s.Run("local wk = setmetatable({}, {__mode = 'k'}) local wv = setmetatable({}, {__mode = 'v'}) "
                    "local kept = {} wk[kept] = 1 wk[{}] = 2 wk['str'] = 3 "
                    "wv[1] = kept wv[2] = {} wv[3] = 'str' "
                    "collectgarbage() "
                    "local nk, nv = 0, 0 for _ in pairs(wk) do nk = nk + 1 end for _ in pairs(wv) do nv = nv + 1 end "
                    "return nk, nv, wk[kept], wv[1] == kept, wv[3]"),
              "2,2,1,true,str");
}

TEST(Collector, ClosuresAndCoroutinesSurviveCollections) {
    ScriptTestState s;
    EXPECT_EQ(s.Run("local co = coroutine.create(function(a) local t = {a} "
                    "for i = 1, 3 do collectgarbage() coroutine.yield(t[1] .. i) end return 'end' end) "
                    "local out = '' for i = 1, 4 do local ok, v = coroutine.resume(co, 'x') out = out .. v .. ' ' "
                    "collectgarbage() end "
                    "local function mk() local n = {0} return function() n[1] = n[1] + 1 return n[1] end end "
                    "local c = mk() collectgarbage() c() collectgarbage() return out .. c()"),
              "x1 x2 x3 end 2");
    EXPECT_EQ(s.Run("local t = {} for i = 1, 200 do t[i] = coroutine.create(function() coroutine.yield(i) end) "
                    "coroutine.resume(t[i]) end t = nil collectgarbage() return collectgarbage('count') < 512"),
              "true");
}

TEST(Collector, StacksShrinkAfterDeepRecursion) {
    ScriptTestState s;
    lua_gc(s.L(), LUA_GCCOLLECT, 0);
    size_t before = s.Memory().inUse;
    EXPECT_EQ(s.Run("local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(10000)"),
              "10000");
    size_t grown = s.Memory().peak;
    for (int i = 0; i < 12; i++) lua_gc(s.L(), LUA_GCCOLLECT, 0);  // each cycle halves what is unused
    EXPECT_GT(grown, before + 500u * 1024u);
    EXPECT_LT(s.Memory().inUse, before + 32u * 1024u);
    EXPECT_EQ(s.Run("local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(3000)"), "3000");
}

// Old objects receive new ones while a slow cycle is under way: stores into
// tables, upvalues, metatables and coroutine stacks must keep them alive.
TEST(Collector, StoresIntoOldObjectsDuringACycleKeepTheirValues) {
    ScriptTestState s;
    lua_gc(s.L(), LUA_GCSETPAUSE, 100);
    lua_gc(s.L(), LUA_GCSETSTEPMUL, 50);
    EXPECT_EQ(s.Run("local old = {} for i = 1, 2000 do old[i] = {} end "
                    "local up = {} local function set(v) up = v end local function get() return up end "
                    "local co = coroutine.create(function() while true do local t = {'co'} coroutine.yield(t) end end) "
                    "local weak = setmetatable({}, {__mode = 'v'}) "
                    "for round = 1, 150 do "
                    "  for i = 1, 2000, 7 do old[i].child = {round, 'r' .. round} end "
                    "  set({round}) "
                    "  local ok, t = coroutine.resume(co) old[1].co = t "
                    "  setmetatable(old[2], {__index = {v = round}}) "
                    "  old[3].u = newud({__index = {}}) "
                    "  weak[round] = old[4] "
                    "  local sum = 0 for i = 1, 2000, 7 do sum = sum + old[i].child[1] "
                    "    if old[i].child[2] ~= 'r' .. round then error('lost string') end end "
                    "  if sum ~= round * 286 or get()[1] ~= round or old[2].v ~= round or old[1].co[1] ~= 'co' then "
                    "    error('lost value in round ' .. round) end "
                    "  local junk = {} for j = 1, 200 do junk[j] = {j} end "
                    "end return weak[150] == old[4]"),
              "true");
}

}  // namespace
