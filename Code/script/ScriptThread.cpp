#include "script/ScriptThread.h"

#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/ScriptVM.h"
#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "types/Object.h"

ScriptThread::ScriptThread() = default;

ScriptThread::~ScriptThread() { ReleaseState(); }

void ScriptThread::ReleaseState() {
    if (!mLua) return;
    lua_State* main = ScriptVM::Get().GetState();
    if (main) {
        if (mOwnsEnvRef && mEnvRef != -2) luaL_unref(main, LUA_REGISTRYINDEX, mEnvRef);
        SetStateOwner(mLua, nullptr);
        if (mThreadRef != -2) luaL_unref(main, LUA_REGISTRYINDEX, mThreadRef);
    }
    mEnvRef = -2;
    mThreadRef = -2;
    mLua = nullptr;
}

bool ScriptThread::IsRunnable() {
    mPendingArgs.Clear();
    if (!mLua || lua_status(mLua) == LUA_YIELD || mEnvRef == -2) return false;
    lua_settop(mLua, 0);
    lua_rawgeti(mLua, LUA_REGISTRYINDEX, mEnvRef);
    if (!lua_istable(mLua, -1)) {
        lua_settop(mLua, 0);
        return false;
    }
    lua_getfield(mLua, -1, mFunction.GetText());
    lua_remove(mLua, -2);
    return lua_isfunction(mLua, -1);
}

void ScriptThread::PushArg(float number) {
    if (!mLua) return;
    lua_pushnumber(mLua, number);
    PendingArg& a = mPendingArgs.EmplaceBack();
    a.mKind = PendingArg::kNumber;
    a.mNumber = number;
}

void ScriptThread::PushArg(const String& text) {
    if (!mLua) return;
    lua_pushlstring(mLua, text.CStr(), text.Length());
    PendingArg& a = mPendingArgs.EmplaceBack();
    a.mKind = PendingArg::kText;
    a.mText = text;
}

void ScriptThread::PushArg(bool boolean) {
    if (!mLua) return;
    lua_pushboolean(mLua, boolean);
    PendingArg& a = mPendingArgs.EmplaceBack();
    a.mKind = PendingArg::kBoolean;
    a.mBoolean = boolean;
}

void ScriptThread::PushArg(const SmartPtr<Object>& object) {
    if (!mLua) return;
    PushObjectHandle(mLua, object);
    PendingArg& a = mPendingArgs.EmplaceBack();
    a.mKind = PendingArg::kObject;
    a.mObject = object;
}

void ScriptThread::ReplayArgs() {
    Array<PendingArg> records;
    records.Swap(mPendingArgs);
    for (const PendingArg& a : records) {
        switch (a.mKind) {
            case PendingArg::kNumber: PushArg(a.mNumber); break;
            case PendingArg::kText: PushArg(a.mText); break;
            case PendingArg::kBoolean: PushArg(a.mBoolean); break;
            case PendingArg::kObject: PushArg(a.mObject); break;
        }
    }
}

String ScriptThread::GetFirstObjectName() const {
    for (const PendingArg& a : mPendingArgs)
        if (a.mObject) return a.mObject->GetFullName();
    return String();
}

float ScriptThread::GetNumberResult() {
    if (!mLua || lua_gettop(mLua) == 0) return 1.17549435e-38f;
    const float value = lua_tonumber(mLua, -1);
    lua_pop(mLua, 1);
    return value;
}

bool ScriptThread::GetBoolResult() {
    if (!mLua || lua_gettop(mLua) == 0) return false;
    const bool value = lua_toboolean(mLua, -1) != 0;
    lua_pop(mLua, 1);
    return value;
}

ScriptCall::~ScriptCall() = default;

void ScriptCall::SetScript(const SmartPtr<Script>& script) { mScript = script; }

bool ScriptCall::SyncArgs() {
    Script* script = mScript.Get();
    if (!script) return false;
    if (script->GetState() == kResourceUnloaded || script->GetState() == kResourceLoading) script->Load();
    if (script->GetState() != kResourceLoaded) return false;
    Array<ScriptArg> old;
    old.Swap(mArgs);
    mArgs = script->mArgs;
    size_t matches = 0;
    for (const ScriptArg& o : old)
        for (ScriptArg& n : mArgs)
            if (n.mName == o.mName && n.mArgType == o.mArgType) {
                n = o;
                ++matches;
            }
    return !(matches == old.Size() && old.Size() == mArgs.Size());
}
