// A ".lua" file loaded through the resource manager: the cache build
// compiles it, the script driver announces it, and the script manager
// registers its chunk and lists it for the outside editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Platform/FileSystem.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "script/LuaDebugger.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/machine/lua.h"
#include "Base/Log.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FakeCacheBackend.h"
#include "support/FileEnvironment.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"

namespace {

TempFolder* gRoot = nullptr;
CacheThread* MakeFake(const String&, Symbol) { return new FakeCacheBackend(); }

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = CreateDevelopmentRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), ResourceDriver::GetTypeDesc(),
                                       ScriptDriver::GetTypeDesc(), Script::GetTypeDesc()});
    }
    void TearDown() override {
        delete gRoot;
        gRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = AddFileEnvironment(new Environment);

}  // namespace

TEST(ScriptResourceLoad, LoadedScriptsReachTheMachine) {
    gRoot->Write("Tools/wscite/keep", "");
    gRoot->Write("Scripts/Hello.lua", "Greeting = 5 -- how warm\nfunction Hello()\n  return Greeting\nend\n");
    CacheBackendFactory previous = SetCacheBackendFactory(&MakeFake);
    CacheMgr::Get();
    ResourceMgr::Get().Init();
    InstallScriptMgr(true);
    ScriptMgrImpl* manager = ScriptMgrImpl::GetImpl();
    TypeList list;
    ASSERT_TRUE(manager->Init(list));
    {
        ResourceMgr& resources = ResourceMgr::Get();
        TypeRes reference;
        resources.ResolveByPath(reference, String("/Scripts/Hello.lua"), Script::GetTypeDesc());
        ResourceEntry* entry = resources.FindEntry(reference.GetType());
        ASSERT_NE(entry, nullptr);
        resources.Load(entry->mObject, true, false, false, false);
        Script* script = ObjectCast<Script>(entry->mObject.Get());
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->GetState(), kResourceLoaded);
        ASSERT_EQ(script->mArgs.Size(), 1u);
        EXPECT_STREQ(script->mArgs[0].mComment.GetText(), "how warm");
        lua_State* L = manager->GetState();
        lua_getfield(L, LUA_REGISTRYINDEX, "Scripts.Hello");
        EXPECT_TRUE(lua_isfunction(L, -1)) << "the chunk is registered under the module name";
        lua_pop(L, 1);
        std::ifstream in(gRoot->Path() + LuaDebugger::kLoadedFile);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), std::string(MakeSystemPath(String("/Scripts/Hello.lua")).CStr()) + "\n");
        resources.Unload(*entry);
        lua_getfield(L, LUA_REGISTRYINDEX, "Scripts.Hello");
        EXPECT_TRUE(lua_isnil(L, -1)) << "unloading drops the chunk";
        lua_pop(L, 1);
    }
    manager->Shutdown();
    InstallScriptMgr(false);
    ResourceMgr::Get().Shutdown();
    ShutdownCache();
    SetCacheBackendFactory(previous);
}

// Scripts through the content cache: the first run compiles each script into
// the cache, a second run reads every one back (and says so), a changed
// source is compiled again, and a damaged record is refused and rebuilt.
class ScriptCacheTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        gRoot->Write("Tools/wscite/keep", "");
        gRoot->Write("Scripts/Cached/Lib.lua", "function gTwice(x)\n  return 2 * x\nend\n");
        gRoot->Write("Scripts/Cached/Main.lua",
                     "require \"Scripts.Cached.Lib\"\nSpeed = 3 -- fast\nfunction Go()\n  return gTwice(Speed)\nend\n");
        StartMachine();
    }
    void TearDown() override {
        StopMachine();
        CachedResourceTest::TearDown();
    }
    void StartMachine() {
        InstallScriptMgr(true);
        mManager = ScriptMgrImpl::GetImpl();
        TypeList list;
        ASSERT_TRUE(mManager->Init(list));
    }
    void StopMachine() {
        mManager->Shutdown();
        InstallScriptMgr(false);
    }
    // A new run of the program over the same cache: a new resource manager
    // and a new script machine.
    void NewRun() {
        StopMachine();
        Restart();
        StartMachine();
    }
    // Loads both scripts of the "level"; the log lines of the loads.
    std::string LoadBoth() {
        std::string text;
        auto collect = [](void* context, const char* line) { *static_cast<std::string*>(context) += line; };
        AddLogSink(collect, &text);
        Script* main = Loaded<Script>("/Scripts/Cached/Main.lua");
        Script* lib = Loaded<Script>("/Scripts/Cached/Lib.lua");
        RemoveLogSink(collect, &text);
        EXPECT_TRUE(main && main->GetState() == kResourceLoaded) << text;
        EXPECT_TRUE(lib && lib->GetState() == kResourceLoaded) << text;
        return text;
    }
    // What Go returns on the machine: the registered chunks at work.
    std::string RunGo() {
        lua_State* L = mManager->GetState();
        const int top = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, "Scripts.Cached.Lib");
        lua_getfield(L, LUA_REGISTRYINDEX, "Scripts.Cached.Main");
        std::string result = "not registered";
        if (lua_isfunction(L, -1) && lua_isfunction(L, -2) && lua_pcall(L, 0, 0, 0) == 0 &&
            lua_pcall(L, 0, 0, 0) == 0) {
            lua_pushnumber(L, 3);
            lua_setglobal(L, "Speed");
            lua_getglobal(L, "Go");
            result = lua_pcall(L, 0, 1, 0) == 0 ? std::string(lua_tostring(L, -1)) : "failed";
        }
        lua_settop(L, top);
        return result;
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    ScriptMgrImpl* mManager = nullptr;
};

TEST_F(ScriptCacheTest, SecondRunReadsEveryScriptFromTheCache) {
    Script probe;
    EXPECT_TRUE(probe.IsCached());
    const std::string first = LoadBoth();
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 2u);
    EXPECT_EQ(Count(first, "compiled from its source into the cache"), 2u) << first;
    ASSERT_NE(Stored("/Scripts/Cached/Main.lua", kStreamHeader), nullptr);
    EXPECT_EQ(Stored("/Scripts/Cached/Main.lua", kStreamBody), nullptr) << "the chunk follows the record";
    EXPECT_EQ(RunGo(), "6");

    NewRun();
    const std::string second = LoadBoth();
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    EXPECT_EQ(GetResourceLoadCounters().mSourceLoads, 0u);
    EXPECT_EQ(Count(second, "read from the cache"), 2u) << second;
    EXPECT_NE(second.find("Script /Scripts/Cached/Main.lua read from the cache"), std::string::npos) << second;
    Script* main = Loaded<Script>("/Scripts/Cached/Main.lua");
    ASSERT_EQ(main->mArgs.Size(), 1u);
    EXPECT_STREQ(main->mArgs[0].mComment.GetText(), "fast");
    ASSERT_EQ(main->mDependencies.Size(), 1u);
    EXPECT_TRUE(main->AreRequiresLoaded());
    EXPECT_EQ(RunGo(), "6");

    // A changed required script makes both entries out of date.
    gRoot->Write("Scripts/Cached/Lib.lua", "function gTwice(x)\n  return 20 * x\nend\n");
    const auto later = std::filesystem::last_write_time(gRoot->Path() + "Scripts/Cached/Main.lua") + std::chrono::seconds(5);
    std::filesystem::last_write_time(gRoot->Path() + "Scripts/Cached/Lib.lua", later);
    NewRun();
    const std::string third = LoadBoth();
    EXPECT_EQ(Count(third, "compiled from its source into the cache"), 2u) << third;
    EXPECT_EQ(RunGo(), "60");

    // An asynchronous load reads the record as well.
    NewRun();
    Load(Resolve("/Scripts/Cached/Lib.lua"), true);
    Load(Resolve("/Scripts/Cached/Main.lua"), true);
    EXPECT_EQ(GetResourceLoadCounters().mAsyncLoads, 2u);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    EXPECT_EQ(RunGo(), "60");
}

TEST_F(ScriptCacheTest, DamagedRecordsAreRefusedLoggedAndRebuilt) {
    LoadBoth();
    ASSERT_NE(Stored("/Scripts/Cached/Main.lua", kStreamHeader), nullptr);
    const std::vector<uint8> good = *Stored("/Scripts/Cached/Main.lua", kStreamHeader);
    struct DamageCase {
        const char* mName;
        void (*mDamage)(std::vector<uint8>& header);
        const char* mLogged;
    };
    const DamageCase kCases[] = {
        {"cut in the chunk", [](std::vector<uint8>& h) { h.resize(h.size() - 30); }, "cache record is damaged"},
        {"cut to a few bytes", [](std::vector<uint8>& h) { h.resize(12); }, "refused"},
        {"chunk garbled", [](std::vector<uint8>& h) {
             // the chunk's header signature, after the record's size field
             for (size_t i = 0; i + 4 <= h.size(); ++i)
                 if (h[i] == 0x1B && h[i + 1] == 'L' && h[i + 2] == 'u' && h[i + 3] == 'a') h[i + 1] = 'X';
         },
         "the chunk in its cache record is damaged"},
    };
    for (const DamageCase& c : kCases) {
        SCOPED_TRACE(c.mName);
        NewRun();
        *Stored("/Scripts/Cached/Main.lua", kStreamHeader) = good;
        c.mDamage(*Stored("/Scripts/Cached/Main.lua", kStreamHeader));
        const std::string log = LoadBoth();
        EXPECT_NE(log.find(c.mLogged), std::string::npos) << log;
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u) << log;
        EXPECT_EQ(*Stored("/Scripts/Cached/Main.lua", kStreamHeader), good) << "rebuilt from its source";
        EXPECT_EQ(RunGo(), "6");
    }
}
