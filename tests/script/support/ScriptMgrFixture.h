#pragma once
// A running script manager over a scratch root folder: the manager is
// installed and started like the server frame does; scripts are made from
// source text (no resource manager) and announced to the manager as loaded.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Base/Memory.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "script/LuaDebugger.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/ScriptModule.h"
#include "script/ScriptVM.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "types/Object.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "../../support/TempFolder.h"

// The script module's classes in the registry, once per test program.
inline void RegisterScriptTypesOnce() {
    static bool sDone = false;
    if (sDone) return;
    sDone = true;
    TypeList list;
    list.AddType(Object::GetTypeDesc());
    AddScriptTypes(list);
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
}

class ScriptMgrFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterScriptTypesOnce();
        ASSERT_TRUE(mRoot.IsValid());
        SetRootDirForTesting(String(mRoot.Path().c_str()));
        SetStrippedInstallationForTesting(0);
        CreateDirectoryPath(String((mRoot.Path() + "Tools/wscite/").c_str()));
        InstallScriptMgr(true);
        mMgr = ScriptMgrImpl::GetImpl();
        ASSERT_NE(mMgr, nullptr);
        TypeList list;
        AddScriptTypes(list);
        ASSERT_TRUE(mMgr->Init(list));
        L = mMgr->GetState();
    }
    void TearDown() override {
        mScripts.Clear();
        if (mMgr) mMgr->Shutdown();
        InstallScriptMgr(false);
        Script::SetFinder(nullptr);
    }

    // A loaded Script made from source text under the engine path.
    SmartPtr<Script> MakeScript(const char* path, const std::string& source, bool announce = true) {
        SmartPtr<Script> script = NewObject<Script>(Script::GetTypeDesc());
        script->SetSourcePath(String(path));
        const bool built = script->BuildFromSource(String(source.c_str()), MakeSystemPath(String(path)));
        EXPECT_TRUE(built) << path << ": " << mMgr->GetDebugger()->GetLastError().CStr();
        script->SetState(kResourceLoaded);
        if (announce) mMgr->OnScriptLoaded(*script);
        mScripts.PushBack(script);
        return script;
    }

    // Starts function of script through a ScriptCall and resumes it.
    bool Start(ScriptCall& call, const SmartPtr<Script>& script, const char* function) {
        call.SetScript(script);
        call.SetFunction(Symbol(function));
        if (!mMgr->Run(call)) return false;
        return mMgr->Resume(call.GetThreadHandle());
    }

    // Runs a statement on the main state; the error text or "".
    std::string Exec(const char* code) {
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return e;
        }
        return "";
    }
    double Global(const char* name) {
        lua_getglobal(L, name);
        const double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    std::string ReadRootFile(const char* relative) {
        std::ifstream in(mRoot.Path() + relative);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempFolder mRoot;
    ScriptMgrImpl* mMgr = nullptr;
    lua_State* L = nullptr;
    Array<SmartPtr<Script>> mScripts;
};
