// The compile service: module names, the temporary declarations of a
// compile, and the two compile delegates.
#include <gtest/gtest.h>

#include "script/ScriptVM.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "script/machine/lualib.h"

TEST(ScriptModuleName, PathsBecomeDottedNames) {
    struct Case {
        const char* mPath;
        const char* mName;
    };
    const Case kCases[] = {
        {"/Scripts/Weapons/Gun.lua", "Scripts.Weapons.Gun"},
        {"Scripts\\Weapons\\Gun.lua", "Scripts.Weapons.Gun"},
        {"\\Scripts/Weapons\\Gun.lua", "Scripts.Weapons.Gun"},
        {"Gun.LUA", "Gun.LUA"},  // the suffix test is case-sensitive
        {"a/b.lua", "a.b"},
        {".lua", ""},
        {"//x.lua", ".x"},  // only one leading separator is dropped
        {"", ""},
    };
    for (const Case& c : kCases) EXPECT_STREQ(ScriptModuleName(c.mPath).CStr(), c.mName) << c.mPath;
}

TEST(ScriptModuleName, LongPathsAreNotCut) {
    // Two paths that only differ past 259 characters keep different names.
    std::string a = "/" + std::string(300, 'd') + "/A.lua";
    std::string b = "/" + std::string(300, 'd') + "/B.lua";
    EXPECT_STRNE(ScriptModuleName(a.c_str()).CStr(), ScriptModuleName(b.c_str()).CStr());
}

namespace {

struct DelegateLog {
    int mCompiled = 0;
    int mFailed = 0;
    std::string mError;
    static void OnCompiled(void* self, const CompileRecord& r) {
        static_cast<DelegateLog*>(self)->mCompiled++;
        EXPECT_TRUE(r.mSucceeded);
    }
    static void OnFailed(void* self, const CompileRecord& r) {
        auto* log = static_cast<DelegateLog*>(self);
        log->mFailed++;
        const char* e = lua_tostring(r.mCoroutine, -1);
        log->mError = e ? e : "";
    }
};

const char kCheckGlobal[] =
    "function CheckGlobal(x)return _G[x]~=nil or string.sub(x,1,1)==\"g\"end";

class CompileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vm.Open());
        L = vm.GetState();
        OpenScriptLibraries(L);
        ASSERT_EQ(luaL_dostring(L, kCheckGlobal), 0);
        CompileDelegate ok{&DelegateLog::OnCompiled, &log};
        CompileDelegate failed{&DelegateLog::OnFailed, &log};
        vm.SetCompileDelegates(&ok, &failed);
    }
    void TearDown() override { vm.Close(); }

    bool Compile(const char* source, std::initializer_list<const char*> decls = {},
                 std::initializer_list<const char*> modules = {}) {
        Array<String> d, m;
        for (const char* s : decls) d.PushBack(String(s));
        for (const char* s : modules) m.PushBack(String(s));
        return vm.Compile(String("/x/test.lua"), &source, d, m, out);
    }
    std::string GlobalType(const char* name) {
        lua_getglobal(L, name);
        std::string t = lua_typename(L, lua_type(L, -1));
        lua_pop(L, 1);
        return t;
    }

    ScriptVM vm;
    lua_State* L = nullptr;
    DelegateLog log;
    Array<uint8> out;
};

}  // namespace

TEST_F(CompileTest, DeclaredArgumentsCompileAndAreClearedAfterwards) {
    EXPECT_TRUE(Compile("function F() return Speed end", {"Speed"}));
    EXPECT_EQ(GlobalType("Speed"), "nil");
    EXPECT_GT(out.Size(), 12u);
    EXPECT_EQ(log.mCompiled, 1);
    // The same source without the declaration fails the global check.
    Array<uint8> before = out;
    EXPECT_FALSE(Compile("function F() return Speed end"));
    EXPECT_EQ(log.mFailed, 1);
    EXPECT_NE(log.mError.find("Speed"), std::string::npos) << log.mError;
    EXPECT_EQ(out.Size(), before.Size()) << "a failed compile leaves the output as it was";
}

TEST_F(CompileTest, GlobalsThatExistedKeepTheirValues) {
    ASSERT_EQ(luaL_dostring(L, "Speed = 'fast'; Scripts = {keep = 1}"), 0);
    EXPECT_TRUE(Compile("function F() return Speed, Scripts.Weapons end", {"Speed"}, {"/Scripts/Weapons/Gun.lua"}));
    EXPECT_EQ(GlobalType("Speed"), "string");
    ASSERT_EQ(luaL_dostring(L, "assert(Scripts.keep == 1)"), 0) << "the module root that existed is not wiped";
}

TEST_F(CompileTest, ModuleRootsExistOnlyDuringTheCompile) {
    EXPECT_TRUE(Compile("function F() return Weapons.Gun end", {}, {"Weapons/Gun.lua"}));
    EXPECT_EQ(GlobalType("Weapons"), "nil");
}

TEST_F(CompileTest, WithoutDelegatesTheCompileStillFillsTheOutput) {
    vm.SetCompileDelegates(nullptr, nullptr);
    EXPECT_TRUE(Compile("local a = 1 return a"));
    EXPECT_GT(out.Size(), 0u);
    EXPECT_EQ(log.mCompiled, 0);
    EXPECT_FALSE(Compile("local = "));
    EXPECT_EQ(log.mFailed, 0);
}

TEST_F(CompileTest, ChunkRunsAsAModuleInItsOwnEnvironment) {
    ASSERT_TRUE(Compile("Count = 3 function Get() return Count end", {"Count"}));
    ASSERT_EQ(luaL_loadbuffer(L, reinterpret_cast<const char*>(out.Data()), out.Size(), nullptr), 0);
    lua_setfield(L, LUA_REGISTRYINDEX, "Mods.Counter");
    RunScriptModule(L, "/Mods/Counter.lua");
    ASSERT_EQ(lua_gettop(L), 1);
    ASSERT_TRUE(lua_istable(L, 1));
    lua_getfield(L, 1, "Count");
    EXPECT_EQ(lua_tonumber(L, -1), 3.0f);
    lua_settop(L, 0);
    EXPECT_EQ(GlobalType("Count"), "nil") << "module variables stay in the module's environment";
    RunScriptModule(L, "/Mods/Missing.lua");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

TEST_F(CompileTest, StateMemoryIsCountedOnTheLuaHeap) {
    FoldHeapCounters();
    EXPECT_GT(gHeapLua.mBytesInUse, 0u);
    vm.Close();
    FoldHeapCounters();
    EXPECT_EQ(gHeapLua.mLiveAllocs, 0u);
}
