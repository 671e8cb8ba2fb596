#pragma once
// LuaDebugger: watches the script threads. Its line hook stops a thread that
// runs more than 20,000 lines in one resume and stops at breakpoints the
// outside editor writes into "Tools/wscite/novaspire.dbg"; stops and compile
// failures are appended to "Tools/wscite/novaspire.stk", and every successful
// compile adds a one-line report there.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "script/machine/lua.h"

class Archive;
class Script;
struct CompileRecord;

struct ScriptBreakpoint {
    String mFile;               // the script's name as the file writes it
    SmartPtr<Script> mScript;   // resolved when the file is read
    Array<int32> mLines;
};

// One stop: the place, the message and how to report it.
class ScriptStopInfo {
public:
    enum Flags : int32 {
        kCompileStop = 0x01,
        kBreakpointStop = 0x02,
        kTraceback = 0x04,
        kTracebackToFile = 0x08,
        kCompileFailure = 0x10,
        kBreakpoint = 0x20,
    };
    static constexpr int32 kBreakpointFlags = 0x2E;
    static constexpr int32 kCompileFailureFlags = 0x11;

    virtual ~ScriptStopInfo() = default;
    // Writes the stop's views (see ScriptStopViews.cpp).
    virtual void Serialize(Archive& archive);
    virtual const String& GetPath() const { return mPath; }
    virtual int32 GetLine() const { return mDebug.currentline; }
    virtual const String& GetMessage() const { return mMessage; }
    virtual bool HasStack() const { return (mFlags & kCompileFailure) == 0; }
    virtual bool IsBreakpoint() const { return (mFlags & kBreakpoint) != 0; }

    lua_State* mLua = nullptr;
    lua_Debug mDebug{};
    String mPath;
    String mMessage;
    String mFunction;
    String mWhere;
    int32 mFlags = 0;
    String mTraceback;  // built when 0x04 or 0x08 is set
};

class LuaDebugger {
public:
    static constexpr const char* kStackFile = "Tools/wscite/novaspire.stk";
    static constexpr const char* kBreakpointFile = "Tools/wscite/novaspire.dbg";
    static constexpr const char* kLoadedFile = "Tools/wscite/novaspire.loaded";
    // A stack file larger than this starts empty at start-up.
    static constexpr uint64 kMaxStackFileBytes = 1u << 20;

    LuaDebugger();
    ~LuaDebugger();

    void Init(lua_State* mainState);
    // Once per frame: reads the breakpoint file again when its folder changed.
    void Update();
    void LoadBreakpoints();
    const Array<ScriptBreakpoint>& GetBreakpoints() const { return mBreakpoints; }

    static void OnLine(lua_State* state, lua_Debug* record);
    static int DebugBreak(lua_State* state);

    // Reports the error message on top of state (popped) for the function.
    void ReportError(lua_State* state, const char* function, const String& path, const String& where);
    static void OnCompileFailure(void* debugger, const CompileRecord& record);
    static void WriteCompileReport(void* debugger, const CompileRecord& record);

    void StopAt(lua_State* state, lua_Debug* record, const String& path);
    bool HitBreakpoint(lua_State* state, lua_Debug* record, String& path);
    void FillStopInfo(ScriptStopInfo& info, lua_State* state, const lua_Debug* record, const String& message,
                      const String& function, const String& path, int32 flags, const String& where);
    void Show(ScriptStopInfo& info);
    void ShowScriptLog();

    // The last reported error text (log and tests).
    const String& GetLastError() const { return mLastError; }
    uint32 GetStopCount() const { return mStopCount; }
    uint32 GetScriptLogCount() const { return mScriptLogCount; }
    bool IsStepMode() const { return mStepMode; }

    // Appends text to the stack file under the root folder.
    static void AppendToStackFile(const String& text);
    static String RootFile(const char* relative);

    // Splits a compiler message into line and message ("[string ...]:12:
    // text" gives 12 and " text").
    static void ParseCompileMessage(const String& text, int32& line, String& message);

private:
    lua_State* mLua = nullptr;
    Array<ScriptBreakpoint> mBreakpoints;
    int64 mBreakpointFileTime = 0;
    bool mStepMode = false;
    int mWatch = -1;        // inotify descriptor (polled per frame), -1 when none
    int mWatchFolder = -1;
    String mLastError;
    uint32 mStopCount = 0;
    uint32 mScriptLogCount = 0;
};
