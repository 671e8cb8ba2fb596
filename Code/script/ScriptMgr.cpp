// The script manager front's answers for a manager without a script machine.
#include "script/ScriptMgr.h"

#include "script/ScriptThread.h"

SmartPtr<ScriptThread> ScriptMgr::GetCurrentThread() const { return SmartPtr<ScriptThread>(); }

SmartPtr<ScriptThread> ScriptMgr::CreateChildThread(const SmartPtr<ScriptThread>&, Symbol, bool) {
    return SmartPtr<ScriptThread>();
}
