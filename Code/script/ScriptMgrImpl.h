#pragma once
// ScriptMgrImpl: the one owner of the script machine. Init opens the main
// state with the libraries, the module "Script" and every module opener,
// defines CheckGlobal and the engine globals; the manager keeps the compiled
// chunk of every loaded Script in the registry under its module name,
// restarts the threads of a reloaded script, lists the loaded scripts for
// the outside editor, and creates, resumes, puts to sleep and wakes the
// script threads.
//
// Thread lifetime: the manager knows every thread weakly and holds one
// strongly only while it runs or waits; otherwise a ScriptCall, a parent, a
// waiter or a callback keeps it.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/ResourceDriver.h"
#include "script/ScriptMgr.h"
#include "script/ScriptThread.h"

struct lua_State;
class LuaDebugger;
class Script;
class ScriptCall;
struct BindingClass;

// The resource driver through which the resource manager announces loaded
// and unloaded scripts ("/NE/Types/Script/ScriptDriver").
class ScriptDriver : public ResourceDriver {
    NS_DECLARE_CLASS(ScriptDriver, ResourceDriver)
public:
    void RegisterResourceHandlers(ResourceHandlerMap& map) override;
    bool OnResourceEvent(ResourceEvent event, const WeakPtr<ResourceBase>& resource);
};

// A script function to run later on behalf of the thread that made it.
class ScriptCallback {
public:
    WeakPtr<ScriptThread> mThread;
    Symbol mFunction;
    void Invoke();
    void Invoke(bool a);
    void Invoke(bool a, bool b);
    void Invoke(const SmartPtr<Object>& object);
};

class ScriptMgrImpl : public ScriptMgr {
public:
    static constexpr int32 kMaxLinesPerResume = 20000;

    ScriptMgrImpl();
    ~ScriptMgrImpl() override;
    // The installed manager when it is a ScriptMgrImpl, else null.
    static ScriptMgrImpl* GetImpl();

    bool Init(const TypeList& list) override;
    void Shutdown() override;
    bool IsInitialised() const override { return mLua != nullptr; }
    size_t GetOpenerCount() const override { return mOpenerCount; }
    void Update(float dt, float realDt) override;
    void DispatchPortEvent(const SmartPtr<Object>& source, const Symbol& port) override;
    void ResetTempTable() override;
    void SetGlobal(const SmartPtr<Object>& object, const char* name) override;
    void SetGlobalValue(const void* value, const char* className, const ScriptValueMethod* methods,
                        const char* name) override;

    lua_State* GetState() const { return mLua; }
    LuaDebugger* GetDebugger() const { return mDebugger.Get(); }

    // ---- scripts ----
    void OnScriptLoaded(Script& script);
    void OnScriptUnloaded(Script& script);
    const Array<String>& GetLoadedScripts() const { return mLoadedScripts; }

    // ---- threads ----
    SmartPtr<ScriptThread> CreateThread();
    bool PrepareThread(ScriptThread& thread);
    SmartPtr<ScriptThread> CreateCallThread(const SmartPtr<Script>& script, Symbol function);
    SmartPtr<ScriptThread> CreateChildThread(const SmartPtr<ScriptThread>& parent, Symbol function,
                                             bool useParentHandlers) override;
    bool Run(ScriptCall& call) override;
    bool Resume(const SmartPtr<ScriptThread>& thread) override;
    void SetThreadArgs(ScriptThread& thread, const Array<ScriptArg>& args);
    void RestartThread(ScriptThread& thread);
    SmartPtr<ScriptThread> GetCurrentThread() const override;
    bool RunsScripts() const override { return true; }
    bool CanWaitIn(lua_State* state) const override { return GetThreadOfState(state) != nullptr; }
    // The thread of a coroutine (its owner word), or null.
    static ScriptThread* GetThreadOfState(lua_State* state);

    // Wait operations on the current thread; each yields the coroutine when
    // called from a bound function (state is the calling coroutine).
    int SleepCurrent(lua_State* state, float seconds) override;
    int WaitForObject(lua_State* state, const SmartPtr<Object>& object) override;
    int SuspendCurrent(lua_State* state);
    int WaitForThread(lua_State* state, const SmartPtr<ScriptThread>& waiter,
                      const SmartPtr<ScriptThread>& thread) override;
    void ReleaseSuspended(const SmartPtr<ScriptThread>& thread);

    // ---- port handlers, broadcasts, callbacks, test objects ----
    void AddPortHandler(ObjectType* type, const SmartPtr<Object>& object, Symbol port);
    void Broadcast(const String& name) { mBroadcasts.PushBack(name); }
    const Array<String>& GetBroadcasts() const { return mBroadcasts; }
    SmartPtr<ScriptCallback> MakeCallback(Symbol function);
    SmartPtr<Object> CreateTestObject(ObjectType* type);
    void DestroyTestObject(Object* object);

    // ---- counters for tests and statistics ----
    uint32 GetLiveThreadCount() const;
    uint32 GetHeldThreadCount() const { return uint32(mHeld.Size()); }
    int32 GetThreadCount() const { return mThreadCount; }
    double GetTime() const { return mTime; }
    double GetRealTime() const { return mRealTime; }
    float GetDeltaTime() const { return mDeltaTime; }
    float GetRealDeltaTime() const { return mRealDeltaTime; }

private:
    void Hold(const SmartPtr<ScriptThread>& thread);
    void Unhold(const ScriptThread* thread);
    void AttachCoroutine(ScriptThread& thread);
    void WriteLoadedScripts() const;
    void OpenStandardLibs();
    int YieldCurrent(lua_State* state, ScriptThread* thread);

    lua_State* mLua = nullptr;
    bool mStopped = true;
    size_t mOpenerCount = 0;
    SmartPtr<ScriptDriver> mDriver;
    int32 mThreadCount = 0;
    Array<WeakPtr<ScriptThread>> mThreads;
    Array<SmartPtr<ScriptThread>> mHeld;  // running or waiting
    Array<WeakPtr<ScriptThread>> mHandlerThreads;
    Array<SmartPtr<ScriptThread>> mRunning;
    Array<String> mBroadcasts;
    Array<String> mLoadedScripts;
    Array<SmartPtr<Object>> mTestObjects;
    SmartPtr<LuaDebugger> mDebugger;
    double mTime = 0;
    double mRealTime = 0;
    float mDeltaTime = 0;
    float mRealDeltaTime = 0;
};


// The argument reader of bound functions with the script signature
// (object, function name, values...): raises a script error for wrong
// arguments; the values become data-driven arguments by kind.
void ParseObjectCallArgs(lua_State* state, const BindingClass* expected, Object*& object, String& function,
                         Array<ScriptArg>& values);
