#include "script/ScriptThread.h"

#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/ScriptVM.h"
#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "Base/Log.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/Serializers.h"

extern LogChannel gLogScript;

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

namespace {

// Loads a script that waits for it; whether it is loaded now.
bool IsLoadedNow(Script& script) {
    if (script.GetState() == kResourceUnloaded || script.GetState() == kResourceLoading) script.Load();
    return script.GetState() == kResourceLoaded;
}

// "Script": the script's path. Loading resolves the path read; false when
// it names no script (logged; the call keeps its script).
bool ExchangeScript(Archive& archive, SmartPtr<Script>& script) {
    static constinit PropertyDecl decl = PropertyDecl::Member("mScript", "Script to run");
    archive.SetPropertyName(&decl);
    if (archive.GetMode() == kArchiveOther) return true;
    String path = script ? script->GetSourcePath() : String();
    const uint32 mark = archive.RefusedMark();
    archive.SerializeString(path);
    if (!archive.IsLoading() || !archive.LoadDelivered(mark)) return true;
    if (path.IsEmpty()) {
        script.Reset();
        return true;
    }
    SmartPtr<Script> found = Script::Find(path);
    if (!found) {
        gLogScript.Print(kLogError, "Script call: no script '%s'; the call keeps its script, function and arguments",
                         path.CStr());
        archive.Warn();
        return false;
    }
    script = found;
    return true;
}

// "Function": the index of the call's function among the script's
// functions, as an enumeration over their names. A function the script does
// not declare (or none) becomes the first one.
void ChooseFunction(Archive& archive, const Script& script, Symbol& function) {
    const Array<Symbol>& functions = script.mFunctions;
    if (functions.IsEmpty()) return;
    int32 found = -1;
    String names;
    for (size_t i = 0; i < functions.Size(); ++i) {
        if (functions[i] == function && found < 0) found = int32(i);
        if (i) names.Append(", ");
        names.Append(functions[i].c_str());
    }
    const int32 before = found < 0 ? 0 : found;
    int32 index = before;
    static constinit PropertyDecl decl{PropertyDecl::kPlainName, "Function", "Function to execute"};
    archive.SetPropertyName(&decl);
    EnumValue view(&index, uint32(functions.Size()), names.CStr());
    const uint32 mark = archive.RefusedMark();
    archive.SerializeEnum(view);
    if (archive.IsLoading() && !archive.LoadDelivered(mark)) index = before;
    if (index == before && !function.IsEmpty() && found >= 0) return;
    if (index >= 0 && size_t(index) < functions.Size()) {
        function = functions[size_t(index)];
        archive.mStructureChanged = true;
    }
}

}  // namespace

void ScriptCall::Serialize(Archive& archive, bool useMasks) {
    const SmartPtr<Script> kept = mScript;
    PropertyInfo blockInfo(PropertyInfo::kBlock);
    archive.SetPropertyInfo(&blockInfo);
    if (archive.IsSaving() || (archive.IsLoading() && archive.HasValue())) {
        archive.BeginBlock();
        if (ExchangeScript(archive, mScript) && mScript) {
            Script& script = *mScript;
            if (!IsLoadedNow(script)) {
                // Kept as they are until the script loads again.
                static constinit PropertyDecl functionDecl = PropertyDecl::Member("mFunction", "Function to execute");
                archive.PushLevel(0);
                archive.SetPropertyName(&functionDecl).SerializeSymbol(mFunction);
                static constinit PropertyDecl argsDecl = PropertyDecl::Member("mArgs", "Arguments");
                archive.SetPropertyName(&argsDecl);
                SerializeScriptArgArray(archive, mArgs, true);
                archive.PopLevel();
                if (script.GetState() == kResourceNew || script.GetState() == kResourceFailed)
                    archive.mStructureChanged = true;
            } else {
                ChooseFunction(archive, script, mFunction);
                if (SyncArgs()) archive.mStructureChanged = true;
                if (!mArgs.IsEmpty()) {
                    const uint64 mask = useMasks ? script.GetFunctionArgMask(mFunction) : 0xFFFFFFFFull;
                    for (size_t i = 0; i < mArgs.Size(); ++i) {
                        const bool used = i < 64 && (mask >> i) & 1;
                        archive.PushLevel(used ? 5 : 1);
                        mArgs[i].SerializeValue(archive);
                        archive.PopLevel();
                    }
                }
            }
        }
        archive.EndBlock();
    }
    if (archive.IsLoading() && mScript.Get() != kept.Get()) archive.mStructureChanged = true;
}
