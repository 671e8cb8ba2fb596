#pragma once
// The null script manager: Init keeps the module openers in registration
// order without calling them (there is no machine state to open them on);
// the frame, port-event and global operations do nothing.
#include "Base/Seam.h"
#include "script/ScriptMgr.h"

class NullScriptMgr : public ScriptMgr {
public:
    bool Init(const TypeList& list) override {
        mOpenerCount = list.ScriptModuleOpeners.Size();
        mInitialised = true;
        return true;
    }
    void Shutdown() override {
        mInitialised = false;
        mOpenerCount = 0;
    }
    bool IsInitialised() const override { return mInitialised; }
    size_t GetOpenerCount() const override { return mOpenerCount; }
    void Update(float, float) override {}
    void DispatchPortEvent(const SmartPtr<Object>&, const Symbol&) override {}
    void ResetTempTable() override {}
    void SetGlobal(const SmartPtr<Object>&, const char*) override {}
    void SetGlobalValue(const void*, const char*, const ScriptValueMethod*, const char*) override {}

private:
    bool mInitialised = false;
    size_t mOpenerCount = 0;
};

using ScriptMgrSeam = Seam<ScriptMgr, NullScriptMgr>;

inline ScriptMgr& ScriptMgr::Get() { return ScriptMgrSeam::Get(); }
