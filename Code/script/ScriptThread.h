#pragma once
// ScriptThread: one script function running on a coroutine of the main
// script state. ScriptCall: the member object engine classes embed to run
// one function of one script with data-driven arguments. The script manager
// creates, prepares, resumes and wakes the threads (ScriptMgrImpl).
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "script/ScriptArg.h"

struct lua_State;
class Archive;
class Object;
class ObjectType;
class Script;
class ScriptThread;
class ScriptCallback;

// The lowest float: a pending-argument record holding it is not a number.
constexpr float kNotANumberArg = -3.4028235e38f;

struct PortHandlerRecord {
    ObjectType* mType = nullptr;  // type handlers: the type (derived types match)
    WeakPtr<Object> mObject;      // object handlers: the object
    Symbol mPort;
};

// A call argument pushed so far, kept to replay it after a script reload.
struct PendingArg {
    enum Kind : uint8 { kNumber, kText, kBoolean, kObject };
    Kind mKind = kNumber;
    float mNumber = kNotANumberArg;
    SmartPtr<Object> mObject;
    String mText;
    bool mBoolean = false;
};

class ScriptThread {
public:
    ScriptThread();
    virtual ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Drops the machine references (environment when owned, coroutine).
    void ReleaseState();
    // Whether the coroutine can start mFunction: not suspended in a yield and
    // the environment holds mFunction as a function (left on the stack).
    bool IsRunnable();

    void PushArg(float number);
    void PushArg(const String& text);
    void PushArg(bool boolean);
    void PushArg(const SmartPtr<Object>& object);
    // Pushes the recorded call arguments again, each with its kind.
    void ReplayArgs();

    void Sleep(float seconds) {
        mWaitTime = seconds;
        mState = 1;
    }
    int32 CountLine() { return ++mLineCount; }
    void SetStopped(bool stopped) { mStopped = stopped; }
    bool IsStopped() const { return mStopped; }
    Symbol GetFunction() const { return mFunction; }
    const SmartPtr<Script>& GetScript() const { return mScript; }
    void AddPortHandler(const PortHandlerRecord& record) { mPortHandlers.PushBack(record); }
    void KeepAlive(const SmartPtr<Object>& handle) { mKeptHandles.PushBack(handle); }
    String GetFirstObjectName() const;
    float GetNumberResult();
    bool GetBoolResult();

    lua_State* mLua = nullptr;
    int32 mThreadRef = -2;
    int32 mEnvRef = -2;
    bool mOwnsEnvRef = true;
    Symbol mFunction;
    SmartPtr<Script> mScript;
    SmartPtr<ScriptThread> mParent;
    bool mUseParentHandlers = false;
    int32 mLineCount = 0;
    bool mStopped = false;
    float mWaitTime = -1;
    SmartPtr<ScriptThread> mWaitThread;
    WeakPtr<Object> mWaitObject;
    bool mWaitingForObject = false;  // mWaitObject was set (it may be gone since)
    int32 mSuspend = 0;
    int32 mState = 0;
    Array<PortHandlerRecord> mPortHandlers;
    Array<SmartPtr<Object>> mKeptHandles;
    Array<SmartPtr<ScriptCallback>> mCallbacks;  // callbacks made by the thread live as long as it
    Array<ScriptArg> mArgs;
    Array<PendingArg> mPendingArgs;
    void (*mOnFinished)(void* context, ScriptThread& thread) = nullptr;
    void* mOnFinishedContext = nullptr;
    bool mHeldByManager = false;  // in the manager's running or waiting list
};

class ScriptCall {
public:
    ScriptCall() = default;
    virtual ~ScriptCall();

    void SetScript(const SmartPtr<Script>& script);
    void SetFunction(Symbol function) { mFunction = function; }
    const SmartPtr<Script>& GetScript() const { return mScript; }
    Symbol GetFunction() const { return mFunction; }

    WeakPtr<ScriptThread> GetThread() const { return WeakPtr<ScriptThread>(mThread); }
    const SmartPtr<ScriptThread>& GetThreadHandle() const { return mThread; }
    void SetThread(const SmartPtr<ScriptThread>& thread) { mThread = thread; }
    int32 GetState() const { return mThread ? mThread->mState : 3; }
    bool IsRunnable() { return mThread && mThread->IsRunnable(); }

    void PushArg(float number) { if (mThread) mThread->PushArg(number); }
    void PushArg(const String& text) { if (mThread) mThread->PushArg(text); }
    void PushArg(bool boolean) { if (mThread) mThread->PushArg(boolean); }
    void PushArg(const SmartPtr<Object>& object) { if (mThread) mThread->PushArg(object); }
    float GetNumberResult() { return mThread ? mThread->GetNumberResult() : 0.0f; }
    bool GetBoolResult() { return mThread ? mThread->GetBoolResult() : false; }
    void ReleaseThread() { mThread.Reset(); }

    // Copies the script's declared arguments, keeping the values of those
    // whose name and kind are unchanged; true when anything changed.
    bool SyncArgs();

    // The editor form of the call, inside one block: "Script" (the script's
    // path), then for a loaded script the "Function" chosen among the
    // script's functions and each argument's value, shown (edit level 5)
    // when the function uses it (with useMasks; else the first 32) and at
    // level 1 otherwise. A script that is not loaded keeps its "Function"
    // and "Args" in plain form so nothing is lost. Loading a script path
    // that does not resolve is logged and refused: the call keeps its
    // script, function and arguments. Corrections (a function the script
    // does not declare, arguments that changed) set mStructureChanged.
    void Serialize(Archive& archive, bool useMasks = true);

    Array<ScriptArg> mArgs;

private:
    SmartPtr<Script> mScript;
    Symbol mFunction;
    SmartPtr<ScriptThread> mThread;
};
