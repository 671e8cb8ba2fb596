#pragma once
// The least of the script manager that the application frame uses. A
// service front (see Base/Seam.h): Get() is the installed one, ScriptMgrSeam
// installs another; until the script machine exists the NullScriptMgr
// (script/NullScriptMgr.h) answers.
#include "Base/Types.h"
#include "types/TypeList.h"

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
    // The per-frame run of the scripts: dt seconds, at most budget seconds
    // of script time.
    virtual void Update(float dt, float budget) {}
};

#include "script/NullScriptMgr.h"
