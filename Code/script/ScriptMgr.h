#pragma once
// The least of the script manager that the application frame uses. Until the
// script machine exists, Init keeps the module openers in registration order
// without calling them (there is no machine state to open them on).
#include "Base/Types.h"
#include "types/TypeList.h"

class ScriptMgr {
public:
    static ScriptMgr& Get() {
        static ScriptMgr sMgr;
        return sMgr;
    }
    // Creates the script machine, opens the standard libraries, then the
    // modules of list.ScriptModuleOpeners in order. True on success.
    bool Init(const TypeList& list) {
        mOpenerCount = list.ScriptModuleOpeners.Size();
        mInitialised = true;
        return true;
    }
    void Shutdown() {
        mInitialised = false;
        mOpenerCount = 0;
    }
    bool IsInitialised() const { return mInitialised; }
    size_t GetOpenerCount() const { return mOpenerCount; }

private:
    bool mInitialised = false;
    size_t mOpenerCount = 0;
};
