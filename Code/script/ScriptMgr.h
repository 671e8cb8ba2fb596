#pragma once
// The script manager front. A service front (see Base/Seam.h): Get() is the
// installed one, ScriptMgrSeam installs another; without one the
// NullScriptMgr (script/NullScriptMgr.h) answers. The real manager is
// ScriptMgrImpl (script/ScriptMgrImpl.h), installed by InstallScriptMgr.
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/TypeList.h"

struct lua_State;
class Object;
class ScriptCall;
class ScriptThread;

// A read-only accessor of an engine value published to scripts that is not
// an engine object: scripts call it as a method (value:Name()) and get a
// boolean.
struct ScriptValueMethod {
    const char* mName;
    bool (*mRead)(const void* value);
};

class ScriptMgr {
public:
    virtual ~ScriptMgr() = default;
    static ScriptMgr& Get();
    // Creates the script machine, opens the standard libraries, then the
    // modules of list.ScriptModuleOpeners in order. True on success.
    virtual bool Init(const TypeList& list) = 0;
    virtual void Shutdown() = 0;
    virtual bool IsInitialised() const = 0;
    // The number of module openers Init was given.
    virtual size_t GetOpenerCount() const = 0;
    // Once per world frame: the world's time step and the real time step.
    virtual void Update(float dt, float realDt) = 0;
    // An output-port event of source on the port of that name.
    virtual void DispatchPortEvent(const SmartPtr<Object>& source, const Symbol& port) = 0;
    // Sets the script global _T to a new empty table (a level was opened).
    virtual void ResetTempTable() = 0;
    // Publishes an object to scripts as the global name.
    virtual void SetGlobal(const SmartPtr<Object>& object, const char* name) = 0;
    // Publishes a value that is not an engine object as the global name, a
    // script value of the binding class className with the given methods
    // (the list ends with a null name). Scripts do not own the value: it
    // must outlive the manager (process-wide values such as the command
    // line). Nothing happens for a class the bindings do not know.
    virtual void SetGlobalValue(const void* value, const char* className, const ScriptValueMethod* methods,
                                const char* name) = 0;
    // Starts a call on a thread of its own; true when it started. Without
    // a script machine nothing runs.
    virtual bool Run(ScriptCall& call) { return false; }
    // Runs a started thread on from where it waits; true when it ran.
    virtual bool Resume(const SmartPtr<ScriptThread>& thread) { return false; }

    // ---- threads, for the bound functions of other folders ----
    // Whether this manager has a script machine that runs calls (false for
    // the null manager and for stand-ins).
    virtual bool RunsScripts() const { return false; }
    // Whether a bound function called from the coroutine may make it wait
    // (the coroutine is one of this manager's threads).
    virtual bool CanWaitIn(lua_State* state) const { return false; }
    // The thread running now (null outside a script).
    virtual SmartPtr<ScriptThread> GetCurrentThread() const;
    // A thread that runs function of the parent's script (null: none made).
    virtual SmartPtr<ScriptThread> CreateChildThread(const SmartPtr<ScriptThread>& parent, Symbol function,
                                                     bool useParentHandlers);
    // Waits of the calling coroutine; each answers what the bound function
    // returns (it yields the coroutine when the wait starts).
    virtual int SleepCurrent(lua_State* state, float seconds) { return 0; }
    virtual int WaitForObject(lua_State* state, const SmartPtr<Object>& object) { return 0; }
    virtual int WaitForThread(lua_State* state, const SmartPtr<ScriptThread>& waiter,
                              const SmartPtr<ScriptThread>& thread) {
        return 0;
    }
};

// Installs (true) or removes (false) the process's ScriptMgrImpl as the
// script manager front.
void InstallScriptMgr(bool install);

#include "script/NullScriptMgr.h"
