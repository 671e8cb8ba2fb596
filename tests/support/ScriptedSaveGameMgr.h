#pragma once
// A save-game manager whose busy flag the test sets, installed for the
// lifetime of the object.
#include "Base/Seam.h"
#include "world/NullSaveGameMgr.h"

class ScriptedSaveGameMgr : public NullSaveGameMgr {
public:
    ScriptedSaveGameMgr() : mScope(this) {}
    bool IsBusy() const override { return mBusy; }
    SmartPtr<Object> GetCurrentSaveGame() const override { return mCurrent; }

    bool mBusy = false;
    SmartPtr<Object> mCurrent;

private:
    SeamScope<SaveGameMgrSeam> mScope;
};
