#pragma once
// The null save-game manager: never busy, no current save game.
#include "Base/Seam.h"
#include "session/Session.h"

class NullSaveGameMgr : public SaveGameMgr {
public:
    bool IsBusy() const override { return false; }
    SmartPtr<Object> GetCurrentSaveGame() const override { return SmartPtr<Object>(); }
};

using SaveGameMgrSeam = Seam<SaveGameMgr, NullSaveGameMgr>;

// The save-game manager in use.
inline SaveGameMgr& GetSaveGameMgr() { return SaveGameMgrSeam::Get(); }

// The save-game manager's busy flag (a save or load in progress).
inline bool IsSaveGameBusy() { return GetSaveGameMgr().IsBusy(); }
