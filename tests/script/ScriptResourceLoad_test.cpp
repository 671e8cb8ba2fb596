// A ".lua" file loaded through the resource manager: the cache build
// compiles it, the script driver announces it, and the script manager
// registers its chunk and lists it for the outside editor.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Base/Platform/FileSystem.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "script/LuaDebugger.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/machine/lua.h"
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
