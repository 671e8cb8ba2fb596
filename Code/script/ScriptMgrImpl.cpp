#include "script/ScriptMgrImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "resources/ResourceMgr.h"
#include "script/LuaDebugger.h"
#include "script/Script.h"
#include "script/ScriptVM.h"
#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "script/machine/lualib.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"

NS_IMPLEMENT_CLASS(ScriptDriver, ResourceDriver, "/NE/Types/Script/")

extern LogChannel gLogScript;

namespace {

const char kCheckGlobalChunk[] =
    "print(\"Installed CheckGlobal...\")function CheckGlobal(x)return _G[x]~=nil or string.sub(x,1,1)==\"g\"end";

ScriptMgrImpl* Impl() { return ScriptMgrImpl::GetImpl(); }

int ScriptSleep(lua_State* L) {
    const float seconds = luaL_checknumber(L, 1);
    if (ScriptMgrImpl* m = Impl()) return m->SleepCurrent(L, seconds);
    return luaL_error(L, "attempt to yield from outside a coroutine");
}
int ScriptTime(lua_State* L) {
    lua_pushnumber(L, Impl() ? float(Impl()->GetTime()) : 0.0f);
    return 1;
}
int ScriptRealTime(lua_State* L) {
    lua_pushnumber(L, Impl() ? float(Impl()->GetRealTime()) : 0.0f);
    return 1;
}
int ScriptDeltaTime(lua_State* L) {
    lua_pushnumber(L, Impl() ? Impl()->GetDeltaTime() : 0.0f);
    return 1;
}
int ScriptRealDeltaTime(lua_State* L) {
    lua_pushnumber(L, Impl() ? Impl()->GetRealDeltaTime() : 0.0f);
    return 1;
}

bool IsLive(const WeakPtr<ScriptThread>& w) { return w.IsValid(); }

template <class T>
void PruneDead(Array<WeakPtr<T>>& list) {
    size_t out = 0;
    for (size_t i = 0; i < list.Size(); ++i)
        if (list[i].IsValid()) {
            if (out != i) list[out] = list[i];
            ++out;
        }
    while (list.Size() > out) list.PopBack();
}

String SystemPathOf(const Script* script) { return script ? MakeSystemPath(script->GetSourcePath()) : String(); }

String FirstObjectName(const ScriptThread& thread) { return thread.GetFirstObjectName(); }

}  // namespace

// ---------------------------------------------------------------------------
// ScriptDriver

void ScriptDriver::RegisterResourceHandlers(ResourceHandlerMap& map) {
    RegisterDriverCallback(map, WeakPtr<Object>(GetSelfNode()), &ScriptDriver::OnResourceEvent, Script::GetTypeDesc(),
                           -1);
}

bool ScriptDriver::OnResourceEvent(ResourceEvent event, const WeakPtr<ResourceBase>& resource) {
    Script* script = ObjectCast<Script>(resource.Get());
    ScriptMgrImpl* m = ScriptMgrImpl::GetImpl();
    if (!script || !m) return true;
    if (event == kResourceLoadedEvent) m->OnScriptLoaded(*script);
    else if (event == kResourceUnloadedEvent) m->OnScriptUnloaded(*script);
    return true;
}

// ---------------------------------------------------------------------------
// ScriptCallback

namespace {

// Runs the callback's function on a child of its thread with the arguments
// the push function gives it.
template <class PushArgs>
void InvokeCallback(const ScriptCallback& callback, PushArgs push) {
    SmartPtr<ScriptThread> thread = callback.mThread.Lock();
    ScriptMgrImpl* m = Impl();
    if (!thread || !m) return;
    if (SmartPtr<ScriptThread> child = m->CreateChildThread(thread, callback.mFunction, true)) {
        push(*child);
        m->Resume(child);
    }
}

}  // namespace

void ScriptCallback::Invoke() {
    InvokeCallback(*this, [](ScriptThread&) {});
}
void ScriptCallback::Invoke(bool a) {
    InvokeCallback(*this, [a](ScriptThread& t) { t.PushArg(a); });
}
void ScriptCallback::Invoke(bool a, bool b) {
    InvokeCallback(*this, [a, b](ScriptThread& t) {
        t.PushArg(a);
        t.PushArg(b);
    });
}
void ScriptCallback::Invoke(const SmartPtr<Object>& object) {
    InvokeCallback(*this, [&object](ScriptThread& t) { t.PushArg(object); });
}

// ---------------------------------------------------------------------------
// ScriptMgrImpl: start and stop

namespace {
ScriptMgrImpl*& InstalledImpl() {
    static ScriptMgrImpl* sImpl = nullptr;
    return sImpl;
}
}  // namespace

void InstallScriptMgr(bool install) {
    // The machine's owner outlives the manager at process exit.
    (void)ScriptVM::Get();
    static ScriptMgrImpl sManager;
    InstalledImpl() = install ? &sManager : nullptr;
    ScriptMgrSeam::Install(install ? &sManager : nullptr);
}

ScriptMgrImpl* ScriptMgrImpl::GetImpl() {
    ScriptMgrImpl* impl = InstalledImpl();
    return impl && ScriptMgrSeam::IsInstalled() && &ScriptMgrSeam::Get() == impl ? impl : nullptr;
}

ScriptMgrImpl::ScriptMgrImpl() = default;

ScriptMgrImpl::~ScriptMgrImpl() {
    if (mLua) Shutdown();
}

void ScriptMgrImpl::OpenStandardLibs() {
    OpenScriptLibraries(mLua);
    lua_pushcfunction(mLua, OpenLuaScript);
    lua_call(mLua, 0, 0);
    lua_register(mLua, "Sleep", ScriptSleep);
    lua_register(mLua, "Time", ScriptTime);
    lua_register(mLua, "RealTime", ScriptRealTime);
    lua_register(mLua, "DeltaTime", ScriptDeltaTime);
    lua_register(mLua, "RealDeltaTime", ScriptRealDeltaTime);
    lua_register(mLua, "DebugBreak", LuaDebugger::DebugBreak);
    lua_pushnumber(mLua, 3.40282347e38f);
    lua_setglobal(mLua, "INF");
}

bool ScriptMgrImpl::Init(const TypeList& list) {
    if (mLua) return true;
    mOpenerCount = list.ScriptModuleOpeners.Size();
    mDriver = NewObject<ScriptDriver>(ScriptDriver::GetTypeDesc());
    if (!ScriptVM::Get().Open()) {
        gLogScript.Print(kLogError, "The script machine could not be started");
        return false;
    }
    mLua = ScriptVM::Get().GetState();
    mStopped = false;
    mTime = mRealTime = 0;
    mDeltaTime = mRealDeltaTime = 0;
    OpenStandardLibs();
    lua_newtable(mLua);
    lua_setglobal(mLua, "_T");
    lua_sethook(mLua, LuaDebugger::OnLine, LUA_MASKLINE, 0);
    if (luaL_loadstring(mLua, kCheckGlobalChunk) == 0)
        lua_pcall(mLua, 0, LUA_MULTRET, 0);
    lua_settop(mLua, 0);
    for (ScriptModuleOpener opener : list.ScriptModuleOpeners) {
        lua_pushcfunction(mLua, opener);
        if (lua_pcall(mLua, 0, 0, 0) != 0) {
            gLogScript.Print(kLogError, "A script module failed to open: %s", lua_tostring(mLua, -1));
            lua_pop(mLua, 1);
        }
    }
    InstallBindingEquals(mLua, "Object");
    for (ObjectType* type : list.Types)
        if (type && FindBindingClass(type->GetClassName())) InstallBindingEquals(mLua, type->GetClassName());
    if (gResourceMgr && gResourceMgr != &GetNullResourceMgr()) LoadAllNow(mDriver);
    mDebugger = MakeSmart<LuaDebugger>();
    mDebugger->Init(mLua);
    CompileDelegate onCompiled{&LuaDebugger::WriteCompileReport, mDebugger.Get()};
    CompileDelegate onFailed{&LuaDebugger::OnCompileFailure, mDebugger.Get()};
    ScriptVM::Get().SetCompileDelegates(&onCompiled, &onFailed);
    return true;
}

void ScriptMgrImpl::Shutdown() {
    mDriver.Reset();
    // Stopped first: finalizers that run while the state closes find no
    // manager to call into.
    mStopped = true;
    for (const WeakPtr<ScriptThread>& w : mThreads)
        if (SmartPtr<ScriptThread> t = w.Lock()) t->ReleaseState();
    mThreads.Clear();
    mHeld.Clear();
    mHandlerThreads.Clear();
    mRunning.Clear();
    mTestObjects.Clear();
    lua_State* state = mLua;
    mLua = nullptr;
    if (state) ScriptVM::Get().Close();
    mDebugger.Reset();
    mBroadcasts.Clear();
    mLoadedScripts.Clear();
    mOpenerCount = 0;
}

void ScriptMgrImpl::ResetTempTable() {
    if (!mLua) return;
    lua_newtable(mLua);
    lua_setglobal(mLua, "_T");
}

void ScriptMgrImpl::SetGlobal(const SmartPtr<Object>& object, const char* name) {
    if (!mLua || !name) return;
    PushObjectHandle(mLua, object);
    lua_setglobal(mLua, name);
}

void ScriptMgrImpl::SetGlobalValue(const void* value, const char* className, const ScriptValueMethod* methods,
                                   const char* name) {
    if (!mLua || !name || !value) return;
    const BindingClass* cls = FindBindingClass(className);
    if (!cls) {
        gLogScript.Print(kLogError, "Script global '%s': no script class '%s'", name, className ? className : "");
        return;
    }
    PushForeignValue(mLua, cls, value, methods);
    lua_setglobal(mLua, name);
}

// ---------------------------------------------------------------------------
// Loaded scripts

void ScriptMgrImpl::OnScriptLoaded(Script& script) {
    if (!mLua || script.mBytecode.IsEmpty()) return;
    if (luaL_loadbuffer(mLua, reinterpret_cast<const char*>(script.mBytecode.Data()), script.mBytecode.Size(),
                        nullptr) != 0) {
        if (mDebugger) mDebugger->ReportError(mLua, "Main Chunk", SystemPathOf(&script), String());
        lua_settop(mLua, 0);
        return;
    }
    const String module = ScriptModuleName(script.GetSourcePath().CStr());
    lua_setfield(mLua, LUA_REGISTRYINDEX, module.CStr());

    // Restart the threads running this script: from the start of their
    // function, with the same data-driven and call arguments.
    Array<SmartPtr<ScriptThread>> affected;
    for (const WeakPtr<ScriptThread>& w : mThreads)
        if (SmartPtr<ScriptThread> t = w.Lock())
            if (t->mScript.Get() == &script) affected.PushBack(t);
    for (const SmartPtr<ScriptThread>& t : affected) {
        t->ReleaseState();
        AttachCoroutine(*t);
        if (!PrepareThread(*t)) continue;
        Array<ScriptArg> args = t->mArgs;
        t->mArgs.Clear();
        SetThreadArgs(*t, args);
        t->ReplayArgs();
        t->mWaitThread.Reset();
        t->mSuspend = 0;
        Resume(t);
    }

    const String name = script.GetSourcePath();
    for (const String& s : mLoadedScripts)
        if (s.EqualsCStr(name.CStr())) return;
    mLoadedScripts.PushBack(name);
    std::sort(mLoadedScripts.begin(), mLoadedScripts.end(),
              [](const String& a, const String& b) { return std::strcmp(a.CStr(), b.CStr()) < 0; });
    WriteLoadedScripts();
}

void ScriptMgrImpl::OnScriptUnloaded(Script& script) {
    if (!mLua) return;
    const String module = ScriptModuleName(script.GetSourcePath().CStr());
    lua_pushnil(mLua);
    lua_setfield(mLua, LUA_REGISTRYINDEX, module.CStr());
    lua_getfield(mLua, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(mLua, -1)) {
        lua_getfield(mLua, -1, module.CStr());
        const bool set = !lua_isnil(mLua, -1);
        lua_pop(mLua, 1);
        if (set) {
            lua_pushnil(mLua);
            lua_setfield(mLua, -2, module.CStr());
        }
    }
    lua_pop(mLua, 1);
    const String name = script.GetSourcePath();
    for (size_t i = 0; i < mLoadedScripts.Size(); ++i) {
        if (mLoadedScripts[i].EqualsCStr(name.CStr())) {
            mLoadedScripts.Erase(mLoadedScripts.begin() + i);
            WriteLoadedScripts();
            return;
        }
    }
}

void ScriptMgrImpl::WriteLoadedScripts() const {
    if (IsStrippedInstallation()) return;
    const String path = LuaDebugger::RootFile(LuaDebugger::kLoadedFile);
    FILE* f = std::fopen(path.CStr(), "w");
    if (!f) return;
    for (const String& name : mLoadedScripts) {
        const String line = MakeSystemPath(name);
        std::fprintf(f, "%s\n", line.CStr());
    }
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// Threads

ScriptThread* ScriptMgrImpl::GetThreadOfState(lua_State* state) {
    return static_cast<ScriptThread*>(GetStateOwner(state));
}

void ScriptMgrImpl::AttachCoroutine(ScriptThread& thread) {
    lua_State* co = lua_newthread(mLua);
    thread.mThreadRef = luaL_ref(mLua, LUA_REGISTRYINDEX);
    SetStateOwner(co, &thread);
    thread.mLua = co;
}

SmartPtr<ScriptThread> ScriptMgrImpl::CreateThread() {
    if (!mLua) return SmartPtr<ScriptThread>();
    SmartPtr<ScriptThread> thread = MakeSmart<ScriptThread>();
    AttachCoroutine(*thread);
    ++mThreadCount;
    // Forget the threads that are gone before the list doubles.
    static size_t sPruneAt = 64;
    if (mThreads.Size() >= sPruneAt) {
        PruneDead(mThreads);
        PruneDead(mHandlerThreads);
        sPruneAt = std::max<size_t>(64, mThreads.Size() * 2);
    }
    mThreads.PushBack(WeakPtr<ScriptThread>(thread));
    return thread;
}

bool ScriptMgrImpl::PrepareThread(ScriptThread& thread) {
    lua_State* L = thread.mLua;
    if (!L || !thread.mScript) return false;
    lua_settop(L, 0);
    thread.mLineCount = 0;  // the module's main chunk counts on its own
    const String path = thread.mScript->GetSourcePath();
    RunScriptModule(L, path.CStr());
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -1);
        thread.mEnvRef = luaL_ref(L, LUA_REGISTRYINDEX);
        thread.mOwnsEnvRef = true;
        lua_getfield(L, -1, thread.mFunction.GetText());
        if (lua_isfunction(L, -1)) {
            lua_replace(L, 1);
            lua_settop(L, 1);
            thread.mWaitTime = -1;
            thread.mState = 0;
            return true;
        }
    }
    if (lua_isstring(L, -1) && mDebugger)
        mDebugger->ReportError(L, thread.mFunction.GetText(), SystemPathOf(thread.mScript.Get()),
                               FirstObjectName(thread));
    else if (lua_isnil(L, -1) && mDebugger) {
        lua_pushfstring(L, "function '%s' not found", thread.mFunction.GetText());
        mDebugger->ReportError(L, thread.mFunction.GetText(), SystemPathOf(thread.mScript.Get()),
                               FirstObjectName(thread));
    }
    lua_settop(L, 0);
    return false;
}

SmartPtr<ScriptThread> ScriptMgrImpl::CreateCallThread(const SmartPtr<Script>& script, Symbol function) {
    if (!script || !mLua) return SmartPtr<ScriptThread>();
    if (!script->AreRequiresLoaded()) return SmartPtr<ScriptThread>();
    if (script->GetState() == kResourceUnloaded || script->GetState() == kResourceLoading) script->Load();
    if (script->GetState() != kResourceLoaded) return SmartPtr<ScriptThread>();
    if (!script->DeclaresFunction(function)) return SmartPtr<ScriptThread>();
    SmartPtr<ScriptThread> thread = CreateThread();
    thread->mFunction = function;
    thread->mScript = script;
    if (!PrepareThread(*thread)) return SmartPtr<ScriptThread>();
    return thread;
}

SmartPtr<ScriptThread> ScriptMgrImpl::CreateChildThread(const SmartPtr<ScriptThread>& parent, Symbol function,
                                                        bool useParentHandlers) {
    if (!parent || !parent->mScript || !mLua || parent->mEnvRef == -2) return SmartPtr<ScriptThread>();
    SmartPtr<ScriptThread> child = CreateThread();
    child->mFunction = function;
    child->mScript = parent->mScript;
    // The child shares the parent's environment through a reference of its
    // own, so a restart of the parent cannot pull it away.
    lua_rawgeti(mLua, LUA_REGISTRYINDEX, parent->mEnvRef);
    child->mEnvRef = luaL_ref(mLua, LUA_REGISTRYINDEX);
    child->mOwnsEnvRef = true;
    child->mState = 0;
    child->mParent = parent;
    child->mUseParentHandlers = useParentHandlers;
    if (!child->IsRunnable()) return SmartPtr<ScriptThread>();
    return child;
}

bool ScriptMgrImpl::Run(ScriptCall& call) {
    SmartPtr<ScriptThread> thread = CreateCallThread(call.GetScript(), call.GetFunction());
    call.SetThread(thread);
    if (!thread) return false;
    SetThreadArgs(*thread, call.mArgs);
    return true;
}

void ScriptMgrImpl::Hold(const SmartPtr<ScriptThread>& thread) {
    if (thread->mHeldByManager) return;
    thread->mHeldByManager = true;
    mHeld.PushBack(thread);
}

void ScriptMgrImpl::Unhold(const ScriptThread* thread) {
    if (!thread->mHeldByManager) return;
    for (size_t i = 0; i < mHeld.Size(); ++i) {
        if (mHeld[i].Get() == thread) {
            const_cast<ScriptThread*>(thread)->mHeldByManager = false;
            SmartPtr<ScriptThread> keep = mHeld[i];  // released after the list is consistent
            mHeld.EraseUnordered(mHeld.begin() + i);
            return;
        }
    }
}

bool ScriptMgrImpl::Resume(const SmartPtr<ScriptThread>& handle) {
    SmartPtr<ScriptThread> thread = handle;  // kept while it runs
    if (!thread || thread->mStopped || !thread->mLua || mStopped) return false;
    lua_State* co = thread->mLua;
    const int nargs = std::max(0, lua_gettop(co) - 1);
    if (thread->mState == 1) thread->mState = 2;
    lua_State* from = mRunning.IsEmpty() ? mLua : mRunning.Back()->mLua;
    mRunning.PushBack(thread);
    thread->mLineCount = 0;
    lua_setlevel(from, co);
    const int status = lua_resume(co, nargs);
    mRunning.PopBack();
    if (status == LUA_YIELD) {
        if (thread->mState == 1) Hold(thread);
        else Unhold(thread.Get());
        return true;
    }
    if (status == 0) {
        thread->mState = 2;
        Unhold(thread.Get());
        if (thread->mOnFinished) thread->mOnFinished(thread->mOnFinishedContext, *thread);
        return true;
    }
    const bool quiet = (thread->mScript && thread->mScript->GetState() == kResourceFailed) || thread->mStopped;
    if (!quiet && mDebugger)
        mDebugger->ReportError(co, thread->mFunction.GetText(), SystemPathOf(thread->mScript.Get()),
                               FirstObjectName(*thread));
    thread->mState = 3;
    Unhold(thread.Get());
    RestartThread(*thread);
    return false;
}

void ScriptMgrImpl::SetThreadArgs(ScriptThread& thread, const Array<ScriptArg>& args) {
    if (!thread.mLua || args.IsEmpty()) return;
    thread.mArgs = args;
    lua_State* L = thread.mLua;
    if (!lua_isfunction(L, -1)) return;
    lua_getfenv(L, -1);
    for (const ScriptArg& arg : args) {
        arg.Push(L);
        lua_setfield(L, -2, arg.mName.GetText());
    }
    lua_pop(L, 1);
}

void ScriptMgrImpl::RestartThread(ScriptThread& thread) {
    if (!mLua) return;
    thread.ReleaseState();
    AttachCoroutine(thread);
    PrepareThread(thread);
}

SmartPtr<ScriptThread> ScriptMgrImpl::GetCurrentThread() const {
    return mRunning.IsEmpty() ? SmartPtr<ScriptThread>() : mRunning.Back();
}

uint32 ScriptMgrImpl::GetLiveThreadCount() const {
    uint32 n = 0;
    for (const WeakPtr<ScriptThread>& w : mThreads)
        if (IsLive(w)) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Waits

int ScriptMgrImpl::YieldCurrent(lua_State* state, ScriptThread* thread) {
    (void)thread;
    return lua_yield(state, 0);
}

int ScriptMgrImpl::SleepCurrent(lua_State* state, float seconds) {
    ScriptThread* thread = GetThreadOfState(state);
    if (!thread) {
        // A coroutine no thread owns yields like coroutine.yield(); the main
        // state cannot yield at all.
        if (state == mLua || !mLua) return luaL_error(state, "attempt to yield from outside a coroutine");
        return lua_yield(state, 0);
    }
    thread->Sleep(seconds);
    return YieldCurrent(state, thread);
}

int ScriptMgrImpl::WaitForObject(lua_State* state, const SmartPtr<Object>& object) {
    ScriptThread* thread = GetThreadOfState(state);
    if (!thread) return 0;
    thread->mWaitObject = WeakPtr<Object>(object);
    thread->mWaitingForObject = true;
    thread->mState = 1;
    return YieldCurrent(state, thread);
}

int ScriptMgrImpl::SuspendCurrent(lua_State* state) {
    ScriptThread* thread = GetThreadOfState(state);
    if (!thread) return 0;
    thread->mSuspend = 1;
    thread->mState = 1;
    return YieldCurrent(state, thread);
}

int ScriptMgrImpl::WaitForThread(lua_State* state, const SmartPtr<ScriptThread>& waiter,
                                 const SmartPtr<ScriptThread>& thread) {
    if (!waiter || !thread || !waiter->mScript || !thread->mScript || waiter == thread) return 0;
    for (ScriptThread* t = thread.Get(); t; t = t->mWaitThread.Get())
        if (t == waiter.Get()) return 0;  // a circular wait
    waiter->mWaitThread = thread;
    waiter->mState = 1;
    if (state && GetThreadOfState(state) == waiter.Get()) return YieldCurrent(state, waiter.Get());
    return 0;
}

void ScriptMgrImpl::ReleaseSuspended(const SmartPtr<ScriptThread>& thread) {
    if (thread) thread->mSuspend = 2;
}

void ScriptMgrImpl::Update(float dt, float realDt) {
    mBroadcasts.Clear();
    if (!mLua || mStopped) return;
    if (mDebugger) mDebugger->Update();
    mDeltaTime = dt;
    mRealDeltaTime = realDt;
    mTime += double(dt);
    mRealTime += double(realDt);

    // Walk a snapshot: the threads resumed here may make or release others.
    Array<SmartPtr<ScriptThread>> waiting = mHeld;
    for (const SmartPtr<ScriptThread>& t : waiting) {
        if (t->mState != 1 || t->mStopped) continue;
        bool wake = false;
        if (t->mWaitThread) {
            if (t->mWaitThread->mState != 1) {
                t->mWaitThread.Reset();
                wake = true;
            }
        } else if (t->mSuspend == 2) {
            t->mSuspend = 0;
            wake = true;
        } else if (t->mSuspend == 1) {
        } else if (t->mWaitingForObject) {
            if (!t->mWaitObject.IsValid()) {
                t->mWaitObject.Reset();
                t->mWaitingForObject = false;
                wake = true;
            }
        } else if (t->mWaitTime >= 0) {
            t->mWaitTime -= dt;
            if (t->mWaitTime <= 0) {
                t->mWaitTime = -1;
                wake = true;
            }
        }
        if (wake) Resume(t);
    }
    PruneDead(mThreads);
    PruneDead(mHandlerThreads);
    lua_gc(mLua, LUA_GCSTEP, 1);
}

// ---------------------------------------------------------------------------
// Port handlers, callbacks, test objects

void ScriptMgrImpl::AddPortHandler(ObjectType* type, const SmartPtr<Object>& object, Symbol port) {
    SmartPtr<ScriptThread> thread = GetCurrentThread();
    while (thread && thread->mUseParentHandlers && thread->mParent) thread = thread->mParent;
    if (!thread) return;
    if (!type && !object) return;
    if (thread->mPortHandlers.IsEmpty()) mHandlerThreads.PushBack(WeakPtr<ScriptThread>(thread));
    PortHandlerRecord record;
    record.mType = type;
    if (!type) record.mObject = WeakPtr<Object>(object);
    record.mPort = port;
    thread->AddPortHandler(record);
}

void ScriptMgrImpl::DispatchPortEvent(const SmartPtr<Object>& source, const Symbol& port) {
    if (!mLua || mStopped) return;
    Array<SmartPtr<ScriptThread>> handlers;
    for (const WeakPtr<ScriptThread>& w : mHandlerThreads)
        if (SmartPtr<ScriptThread> t = w.Lock()) handlers.PushBack(t);
    for (const SmartPtr<ScriptThread>& thread : handlers) {
        const Array<PortHandlerRecord> records = thread->mPortHandlers;  // handlers may add more
        for (const PortHandlerRecord& r : records) {
            if (r.mPort != port) continue;
            const bool match = r.mType ? (source && source->IsA(r.mType)) : (r.mObject.Get() == source.Get() && source);
            if (!match) continue;
            SmartPtr<ScriptThread> child = CreateChildThread(thread, port, true);
            if (!child) continue;
            child->PushArg(source);
            Resume(child);
        }
    }
}

SmartPtr<ScriptCallback> ScriptMgrImpl::MakeCallback(Symbol function) {
    SmartPtr<ScriptThread> thread = GetCurrentThread();
    while (thread && thread->mUseParentHandlers && thread->mParent) thread = thread->mParent;
    if (!thread || !thread->mScript) return SmartPtr<ScriptCallback>();
    SmartPtr<ScriptCallback> callback = MakeSmart<ScriptCallback>();
    callback->mThread = WeakPtr<ScriptThread>(thread);
    callback->mFunction = function;
    thread->mCallbacks.PushBack(callback);
    return callback;
}

SmartPtr<Object> ScriptMgrImpl::CreateTestObject(ObjectType* type) {
    SmartPtr<Object> object;
    if (type) ObjectTypeRegistry::Get().CreateInstance(object, type);
    if (object) mTestObjects.PushBack(object);
    return object;
}

void ScriptMgrImpl::DestroyTestObject(Object* object) {
    for (size_t i = 0; i < mTestObjects.Size(); ++i) {
        if (mTestObjects[i].Get() == object) {
            mTestObjects.Erase(mTestObjects.begin() + i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Arguments of bound functions

void ParseObjectCallArgs(lua_State* L, const BindingClass* expected, Object*& object, String& function,
                         Array<ScriptArg>& values) {
    object = nullptr;
    if (lua_gettop(L) < 2) luaL_error(L, "Expected at least 2 arguments!");
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_type(L, 2) != LUA_TSTRING)
        luaL_error(L, "Incorrect arguments, expected object and string!");
    object = ToBindingObject(L, 1, expected);
    if (!object) luaL_error(L, "Unexpected object type/dead object!");
    function = String(lua_tostring(L, 2));
    values.Clear();
    const int top = lua_gettop(L);
    for (int i = 3; i <= top; ++i) {
        ScriptArg arg;
        switch (lua_type(L, i)) {
            case LUA_TBOOLEAN:
                arg.mArgType = AT_BOOLEAN;
                arg.mValue.mBoolean = lua_toboolean(L, i) != 0;
                break;
            case LUA_TNUMBER:
                arg.mArgType = AT_NUMBER;
                arg.mValue.mNumber = lua_tonumber(L, i);
                break;
            case LUA_TSTRING:
                arg.mArgType = AT_STRING;
                arg.mValue.mString = String(lua_tostring(L, i));
                break;
            default:
                arg.mArgType = AT_STRING;
                if (Symbol* s = ToSymbol(L, i)) arg.mValue.mString = String(s->GetText());
                break;
        }
        values.PushBack(arg);
    }
}
