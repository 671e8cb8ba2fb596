#pragma once
// The views of a stopped script thread that the debugger window reads
// through ScriptStopInfo::Serialize: upvalues, data-driven arguments,
// locals and the per-level table _T, each variable a property named after
// it with its type as help. Reading archives write edited booleans, numbers
// and strings back into the stopped thread.
#include "Base/String.h"
#include "Base/Types.h"
#include "script/machine/lua.h"

class Archive;

struct ScriptValueContext {
    enum Origin : int32 { kLocal = 0, kUpvalue = 1, kTableField = 2 };
    Archive* mArchive = nullptr;
    lua_State* mLua = nullptr;
    const lua_Debug* mDebug = nullptr;
    String mName;
    int32 mIndex = 0;
    int mTable = 0;  // stack index of the enclosing table (fields), else 0
    int mFunction = 0;  // stack index of the frame's function (upvalues), else 0
    int32 mOrigin = kLocal;
};

// Every character outside [A-Za-z0-9_] becomes "_"; when any was replaced,
// "_" and the index follow.
String SanitizeVariableName(const char* name, int32 index);
// Writes the value on top of the stack under the context's name; leaves the
// stack as it found it.
void WriteScriptValue(const ScriptValueContext& context, bool skipFunctions);
